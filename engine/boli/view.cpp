/*
 * Builds what one seat is shown of a match. A shared template checks the seat and copies the
 * fields both views hold, then the fuller view adds teammates, hand sizes, trick history and void
 * suits. The round's remaining deck and the other seats' hands are never copied, so neither view
 * reveals them.
 */
#include "engine/boli/view.hpp"

#include "engine/stop.hpp"
#include "engine/boli/seats.hpp"

namespace boli::view {

namespace {

void check_seat(uint8_t seat) {
  if (seat >= seats::kSeats) zepo::stop(zepo::stop_text::kBadShape, "seat out of range");
}

}  // namespace

namespace {

// The fields both views take the same way from the match and the seat.
template <class V>
V view_common(const MatchState& match, uint8_t seat) {
  // Must run before hands[seat] is read below, since that array has six entries and indexing is
  // unchecked.
  check_seat(seat);
  const RoundState& r = match.round;
  V v;
  v.seat = seat;
  v.dealer_seat = r.dealer_seat;
  v.phase = r.phase;
  v.bidding_round = r.bidding_round;
  v.bid_minimum = r.bid_minimum;
  v.highest_bid = r.highest_bid;
  v.bid_turn_seat = r.bid_turn_seat;
  v.bidder_seat = r.bidder_seat;
  v.quelt_suit = r.quelt_suit;
  v.pending_quelt_seat = r.pending_quelt_seat;
  v.own_hand = r.hands[seat];
  v.turn_seat = r.turn_seat;
  v.current_trick = r.current_trick;
  v.tricks_won = r.tricks_won;
  v.leading_team = match.leading_team;
  v.lead = match.lead;
  v.hand_number = match.hand_number;
  return v;
}

}  // namespace

MatchView get_match_view(const MatchState& match, uint8_t seat) {
  MatchView v = view_common<MatchView>(match, seat);
  const RoundState& r = match.round;
  const auto mates = seats::teammates_of(seat);
  v.teammate_seats.assign(mates.begin(), mates.end());
  // Only the sizes leave the hands; the cards themselves stay behind.
  for (std::size_t s = 0; s < r.hands.size(); ++s) v.hand_sizes[s] = static_cast<uint32_t>(r.hands[s].size());
  v.trick_history = r.trick_history;
  v.void_suits = r.void_suits;
  return v;
}

PlayerView get_player_view(const MatchState& match, uint8_t seat) { return view_common<PlayerView>(match, seat); }

}  // namespace boli::view
