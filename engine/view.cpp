/*
 * Builds what one seat may see of a match and turns it to and from JSON. Both builders run the
 * same template, which checks the seat before copying the shared fields; the fuller view then adds
 * the partner's seat, hand counts, past tricks and void suits. That fuller view can also be read
 * back, through a key table whose positions select the field to fill. The table, the switch and
 * the writer therefore have to change together.
 */
#include "engine/view.hpp"

#include "engine/stop.hpp"

namespace zepo::view {

using json::optional_key;
using json::Reader;
using json::Writer;

// The seat is unsigned, so one upper bound is enough: 3 passes, 4 stops before it can index
// r.hands.
static void check_seat(uint8_t seat) {
  if (seat > 3) stop(stop_text::kBadShape, "seat out of range for a view");
}

namespace {

// The fields both views take the same way from the match and the seat.
template <class V>
V view_common(const types::MatchState& match, uint8_t seat) {
  check_seat(seat);
  const types::RoundState& r = match.round;
  V v;
  v.seat = seat;
  v.dealer_seat = r.dealer_seat;
  v.hakem_seat = r.hakem_seat;
  v.trump_suit = r.trump_suit;
  v.deferred_trump_position = r.deferred_trump_position;
  v.own_hand = r.hands[seat];
  v.phase = r.phase;
  v.turn_seat = r.turn_seat;
  v.current_trick = r.current_trick;
  v.tricks_won = r.tricks_won;
  v.round_wins = match.round_wins;
  v.round_number = match.round_number;
  return v;
}

}  // namespace

MatchView get_match_view(const types::MatchState& match, uint8_t seat) {
  MatchView v = view_common<MatchView>(match, seat);
  const types::RoundState& r = match.round;
  // Flipping bit 1 pairs opposite seats: 0 with 2, 1 with 3. view_common has checked the seat, so
  // the result stays within 0 to 3 as well.
  v.teammate_seat = seat ^ 2;
  // Only counts are taken from the other hands. The viewer's own seat is counted too, so
  // hand_sizes[seat] matches own_hand.size().
  for (size_t i = 0; i < 4; ++i) v.hand_sizes[i] = static_cast<uint8_t>(r.hands[i].size());
  v.trick_history = r.trick_history;
  v.void_suits = r.void_suits;
  return v;
}

PlayerView get_player_view(const types::MatchState& match, uint8_t seat) {
  return view_common<PlayerView>(match, seat);
}

void decode(Reader& r, MatchView& v) {
  // A key's position here is its case number below; moving one without the other would put values
  // in the wrong field.
  static constexpr std::array<std::string_view, 16> keys = {
      "seat",     "teammateSeat", "dealerSeat",   "hakemSeat", "trumpSuit",  "deferredTrumpPosition",
      "ownHand",  "handSizes",    "phase",        "turnSeat",  "currentTrick", "trickHistory",
      "tricksWon", "roundWins",   "roundNumber",  "voidSuits"};
  // Clears what v held before, so an absent key leaves an empty optional and not an old value.
  v = MatchView{};
  // Keys 4 and 5, trumpSuit and deferredTrumpPosition, are marked as the ones that may be absent.
  json::read_record(r, keys, optional_key(4) | optional_key(5), [&](size_t i) {
    switch (i) {
      case 0: json::decode(r, v.seat); break;
      case 1: json::decode(r, v.teammate_seat); break;
      case 2: json::decode(r, v.dealer_seat); break;
      case 3: json::decode(r, v.hakem_seat); break;
      case 4: json::decode(r, v.trump_suit); break;
      case 5: json::decode(r, v.deferred_trump_position); break;
      case 6: json::decode(r, v.own_hand); break;
      case 7: json::decode(r, v.hand_sizes); break;
      case 8: types::decode(r, v.phase); break;
      case 9: json::decode(r, v.turn_seat); break;
      case 10: types::decode(r, v.current_trick); break;
      case 11: json::decode(r, v.trick_history); break;
      case 12: json::decode(r, v.tricks_won); break;
      case 13: json::decode(r, v.round_wins); break;
      case 14: json::decode(r, v.round_number); break;
      // Index 15, voidSuits. A 17th key without its own case would land here too.
      default: json::decode(r, v.void_suits); break;
    }
  });
}

void encode(Writer& w, const MatchView& v) {
  w.begin_object();
  w.field("seat", v.seat);
  w.field("teammateSeat", v.teammate_seat);
  w.field("dealerSeat", v.dealer_seat);
  w.field("hakemSeat", v.hakem_seat);
  w.field("trumpSuit", v.trump_suit);
  w.field_if("deferredTrumpPosition", v.deferred_trump_position);
  w.field("ownHand", v.own_hand);
  w.field("handSizes", v.hand_sizes);
  w.field("phase", v.phase);
  w.field("turnSeat", v.turn_seat);
  w.field("currentTrick", v.current_trick);
  w.field("trickHistory", v.trick_history);
  w.field("tricksWon", v.tricks_won);
  w.field("roundWins", v.round_wins);
  w.field("roundNumber", v.round_number);
  w.field("voidSuits", v.void_suits);
  w.end_object();
}

// Uses the key names of the MatchView writer but leaves out teammateSeat, handSizes, trickHistory
// and voidSuits, which decode does not mark as optional.
void encode(Writer& w, const PlayerView& v) {
  w.begin_object();
  w.field("seat", v.seat);
  w.field("dealerSeat", v.dealer_seat);
  w.field("hakemSeat", v.hakem_seat);
  w.field("trumpSuit", v.trump_suit);
  w.field_if("deferredTrumpPosition", v.deferred_trump_position);
  w.field("ownHand", v.own_hand);
  w.field("phase", v.phase);
  w.field("turnSeat", v.turn_seat);
  w.field("currentTrick", v.current_trick);
  w.field("tricksWon", v.tricks_won);
  w.field("roundWins", v.round_wins);
  w.field("roundNumber", v.round_number);
  w.end_object();
}

}  // namespace zepo::view
