/*
 * Turns the hand, match, bot view and event records into JSON, and all but the events and player
 * views back again. A record decoder pairs an array of key names with a callback: read_record
 * passes the callback a key's position in the array, and the callback decodes the member that
 * belongs there. The encoder of the same record writes the same names, so the two halves have to
 * change together. Nested records are reached through the decode and encode overloads: a match
 * calls the one for its round, and the round those for its highest bid and outcome.
 */
#include "engine/boli/json_codec.hpp"

#include <string_view>
#include <type_traits>

namespace boli::types {

using zepo::json::optional_key;
using zepo::json::read_record;

namespace {

// A name's position is the numeric value of its enumerator: decoding casts the index to the enum,
// encoding indexes with the value. "playing" at index 2 therefore means the RoundPhase whose value
// is 2, and reordering the names or the enum alone changes what stored JSON means.
constexpr std::string_view kPhaseNames[] = {"awaiting_cut", "bidding", "playing", "complete", "no_bid"};
constexpr std::string_view kStatusNames[] = {"in_progress", "complete"};

// Finds the text by exact, case-sensitive comparison. N comes from the array's own type, so a
// table can grow without a length to keep in step.
template <class E, std::size_t N>
void decode_enum(Reader& r, E& v, const std::string_view (&names)[N]) {
  // Has to live as long as text does, since the returned view may point into it.
  std::string scratch;
  const std::string_view text = r.read_string(scratch);
  for (std::size_t i = 0; i < N; ++i) {
    if (text == names[i]) {
      v = static_cast<E>(i);
      return;
    }
  }
  // Reached only when no name matched; v still holds what it held before the call.
  r.fail("unknown enumeration value");
}

}  // namespace

void decode(Reader& r, RoundPhase& v) { decode_enum(r, v, kPhaseNames); }
// The value must be a named one: the index is not checked against the length of the table. A new
// enumerator needs its name added at the same position.
void encode(Writer& w, RoundPhase v) { w.string(kPhaseNames[static_cast<unsigned>(v)]); }
void decode(Reader& r, MatchStatus& v) { decode_enum(r, v, kStatusNames); }
void encode(Writer& w, MatchStatus v) { w.string(kStatusNames[static_cast<unsigned>(v)]); }

void decode(Reader& r, Bid& v) {
  static constexpr std::array<std::string_view, 2> keys{"seat", "amount"};
  // The mask 0 marks neither key as optional, since a bid means nothing without both its seat and
  // its amount.
  read_record(r, keys, 0, [&](size_t i) {
    if (i == 0) decode(r, v.seat);
    else decode(r, v.amount);
  });
}

void encode(Writer& w, const Bid& v) {
  w.begin_object();
  w.field("seat", v.seat);
  w.field("amount", v.amount);
  w.end_object();
}

void decode(Reader& r, HandOutcome& v) {
  static constexpr std::array<std::string_view, 3> keys{"awardedTeam", "points", "bidderSucceeded"};
  // Bit 2 is bidderSucceeded, which has no value when the hand ended without a bidder.
  read_record(r, keys, optional_key(2), [&](size_t i) {
    if (i == 0) decode(r, v.awarded_team);
    else if (i == 1) decode(r, v.points);
    else decode(r, v.bidder_succeeded);
  });
}

void encode(Writer& w, const HandOutcome& v) {
  w.begin_object();
  w.field("awardedTeam", v.awarded_team);
  w.field("points", v.points);
  w.field("bidderSucceeded", v.bidder_succeeded);  // null after a hand nobody bid
  w.end_object();
}

void decode(Reader& r, RoundState& v) {
  // The positions tie this list to the mask and the switch below. A key inserted in the middle
  // shifts every later case and optional bit, and one added after "outcome" would land in default
  // unless outcome first gets a case 19 of its own.
  static constexpr std::array<std::string_view, 20> keys{
      "handNumber", "dealerSeat", "phase", "biddingRound", "bidMinimum", "highestBid", "bidOrder",
      "bidStep", "bidTurnSeat", "bidderSeat", "queltSuit", "pendingQueltSeat", "hands", "remainingDeck",
      "turnSeat", "currentTrick", "trickHistory", "tricksWon", "voidSuits", "outcome"};
  // These bits are highestBid, bidderSeat, queltSuit, pendingQueltSeat and outcome. A new hand
  // starts with them empty, and bidding and play fill them in later.
  constexpr uint64_t optional =
      optional_key(5) | optional_key(9) | optional_key(10) | optional_key(11) | optional_key(19);
  read_record(r, keys, optional, [&](size_t i) {
    switch (i) {
      case 0: decode(r, v.hand_number); break;
      case 1: decode(r, v.dealer_seat); break;
      case 2: decode(r, v.phase); break;
      case 3: decode(r, v.bidding_round); break;
      case 4: decode(r, v.bid_minimum); break;
      case 5: decode(r, v.highest_bid); break;
      case 6: decode(r, v.bid_order); break;
      case 7: decode(r, v.bid_step); break;
      case 8: decode(r, v.bid_turn_seat); break;
      case 9: decode(r, v.bidder_seat); break;
      case 10: decode(r, v.quelt_suit); break;
      case 11: decode(r, v.pending_quelt_seat); break;
      case 12: decode(r, v.hands); break;
      case 13: decode(r, v.remaining_deck); break;
      case 14: decode(r, v.turn_seat); break;
      case 15: decode(r, v.current_trick); break;
      case 16: decode(r, v.trick_history); break;
      case 17: decode(r, v.tricks_won); break;
      case 18: decode(r, v.void_suits); break;
      default: decode(r, v.outcome); break;
    }
  });
}

// Writes the complete hand, with the cards of all six seats and the undealt deck. What a single
// seat may see goes through the view encoders further down instead.
void encode(Writer& w, const RoundState& v) {
  w.begin_object();
  w.field("handNumber", v.hand_number);
  w.field("dealerSeat", v.dealer_seat);
  w.field("phase", v.phase);
  w.field("biddingRound", v.bidding_round);
  w.field("bidMinimum", v.bid_minimum);
  w.field("highestBid", v.highest_bid);  // null when empty
  w.field("bidOrder", v.bid_order);
  w.field("bidStep", v.bid_step);
  w.field("bidTurnSeat", v.bid_turn_seat);
  w.field("bidderSeat", v.bidder_seat);              // null when empty
  w.field("queltSuit", v.quelt_suit);                // null when empty
  w.field("pendingQueltSeat", v.pending_quelt_seat);  // null when empty
  w.field("hands", v.hands);
  w.field("remainingDeck", v.remaining_deck);
  w.field("turnSeat", v.turn_seat);
  w.field("currentTrick", v.current_trick);
  w.field("trickHistory", v.trick_history);
  w.field("tricksWon", v.tricks_won);
  w.field("voidSuits", v.void_suits);
  // Bit 19 in the decoder's mask is the counterpart of this omission.
  w.field_if("outcome", v.outcome);  // left out while the hand has none
  w.end_object();
}

void decode(Reader& r, MatchState& v) {
  static constexpr std::array<std::string_view, 8> keys{"players", "dealerSeat", "leadingTeam", "lead",
                                                        "handNumber", "status", "winner", "round"};
  // Bit 6 is winner, which a running match does not have.
  read_record(r, keys, optional_key(6), [&](size_t i) {
    switch (i) {
      case 0: decode(r, v.players); break;
      case 1: decode(r, v.dealer_seat); break;
      case 2: decode(r, v.leading_team); break;
      case 3: decode(r, v.lead); break;
      case 4: decode(r, v.hand_number); break;
      case 5: decode(r, v.status); break;
      case 6: decode(r, v.winner); break;
      default: decode(r, v.round); break;
    }
  });
}

void encode(Writer& w, const MatchState& v) {
  w.begin_object();
  w.field("players", v.players);
  w.field("dealerSeat", v.dealer_seat);
  w.field("leadingTeam", v.leading_team);
  w.field("lead", v.lead);
  w.field("handNumber", v.hand_number);
  w.field("status", v.status);
  w.field_if("winner", v.winner);  // left out while there is none
  w.field("round", v.round);
  w.end_object();
}

namespace {

// std::visit picks the overload for the event held in the variant. Each overload opens the object
// through type() and leaves it open, and encode(GameEvent) closes it. An event type added to the
// variant needs an overload here, or the visit does not compile.
struct EventWriter {
  Writer& w;
  // Has to come first in each overload, because it opens the object that the fields go into.
  void type(std::string_view t) {
    w.begin_object();
    w.field("type", t);
  }
  void operator()(const HandStarted& e) {
    type("hand_started");
    w.field("handNumber", e.hand_number);
    w.field("dealerSeat", e.dealer_seat);
  }
  void operator()(const DeckCut& e) {
    type("deck_cut");
    w.field("seat", e.seat);
    w.field("cutIndex", e.cut_index);
  }
  void operator()(const HandsDealt& e) {
    type("hands_dealt");
    // The whole hands after the deal, not just the new cards: with a full deck the first such
    // event shows 5 cards a seat and the second 8.
    w.field("hands", e.hands);
  }
  void operator()(const BidMade& e) {
    type("bid_made");
    w.field("seat", e.seat);
    w.field("amount", e.amount);
    // The round in which the bid was spoken, even when that bid was the last of its round and the
    // state has already moved on to the next.
    w.field("biddingRound", e.bidding_round);
  }
  void operator()(const BidPassed& e) {
    type("bid_passed");
    w.field("seat", e.seat);
    w.field("biddingRound", e.bidding_round);
  }
  void operator()(const BiddingWon& e) {
    type("bidding_won");
    w.field("seat", e.seat);
    w.field("amount", e.amount);
  }
  void operator()(const NoBid& e) {
    type("no_bid");
    w.field("dealerSeat", e.dealer_seat);
  }
  // The seat is the player who cannot follow suit, not the bidder who has to answer;
  // quelt_declared then carries the bidder's seat.
  void operator()(const QueltAsked& e) {
    type("quelt_asked");
    w.field("seat", e.seat);
  }
  void operator()(const QueltDeclared& e) {
    type("quelt_declared");
    w.field("bidderSeat", e.bidder_seat);
    w.field("suit", e.suit);
  }
  void operator()(const CardPlayed& e) {
    type("card_played");
    w.field("seat", e.seat);
    w.field("card", e.card);
  }
  void operator()(const TrickWon& e) {
    type("trick_won");
    w.field("winnerSeat", e.winner_seat);
    w.field("leadSeat", e.lead_seat);
  }
  void operator()(const HandWon& e) {
    type("hand_won");
    w.field("team", e.team);
    // What this hand is worth to the team, not the match lead after it: a failed bid of 6 gives
    // the other team 12.
    w.field("points", e.points);
    w.field("bidderSucceeded", e.bidder_succeeded);  // null after a hand nobody bid
  }
  void operator()(const MatchWon& e) {
    type("match_won");
    w.field("team", e.team);
  }
};

}  // namespace

void encode(Writer& w, const GameEvent& v) {
  std::visit(EventWriter{w}, v);
  // Closes the object that the chosen overload opened through type().
  w.end_object();
}

}  // namespace boli::types

namespace boli::view {

using zepo::json::optional_key;
using zepo::json::read_record;

void decode(Reader& r, MatchView& v) {
  // The order differs from RoundState's: the seat and its teammates come first, and bidOrder and
  // bidStep are absent. highestBid is position 6 here and 5 there, so neither the mask nor the
  // case numbers can be copied across.
  static constexpr std::array<std::string_view, 21> keys{
      "seat", "teammateSeats", "dealerSeat", "phase", "biddingRound", "bidMinimum", "highestBid",
      "bidTurnSeat", "bidderSeat", "queltSuit", "pendingQueltSeat", "ownHand", "handSizes", "turnSeat",
      "currentTrick", "trickHistory", "tricksWon", "voidSuits", "leadingTeam", "lead", "handNumber"};
  // highestBid, bidderSeat, queltSuit and pendingQueltSeat. A view has no outcome key, so there is
  // no fifth bit.
  constexpr uint64_t optional = optional_key(6) | optional_key(8) | optional_key(9) | optional_key(10);
  read_record(r, keys, optional, [&](size_t i) {
    switch (i) {
      case 0: decode(r, v.seat); break;
      case 1: decode(r, v.teammate_seats); break;
      case 2: decode(r, v.dealer_seat); break;
      case 3: decode(r, v.phase); break;
      case 4: decode(r, v.bidding_round); break;
      case 5: decode(r, v.bid_minimum); break;
      case 6: decode(r, v.highest_bid); break;
      case 7: decode(r, v.bid_turn_seat); break;
      case 8: decode(r, v.bidder_seat); break;
      case 9: decode(r, v.quelt_suit); break;
      case 10: decode(r, v.pending_quelt_seat); break;
      case 11: decode(r, v.own_hand); break;
      case 12: decode(r, v.hand_sizes); break;
      case 13: decode(r, v.turn_seat); break;
      case 14: decode(r, v.current_trick); break;
      case 15: decode(r, v.trick_history); break;
      case 16: decode(r, v.tricks_won); break;
      case 17: decode(r, v.void_suits); break;
      case 18: decode(r, v.leading_team); break;
      case 19: decode(r, v.lead); break;
      default: decode(r, v.hand_number); break;
    }
  });
}

// Shows the cards of one hand only; the other seats appear through handSizes, the tricks and
// voidSuits.
void encode(Writer& w, const MatchView& v) {
  w.begin_object();
  w.field("seat", v.seat);
  w.field("teammateSeats", v.teammate_seats);
  w.field("dealerSeat", v.dealer_seat);
  w.field("phase", v.phase);
  w.field("biddingRound", v.bidding_round);
  w.field("bidMinimum", v.bid_minimum);
  w.field("highestBid", v.highest_bid);
  w.field("bidTurnSeat", v.bid_turn_seat);
  w.field("bidderSeat", v.bidder_seat);
  w.field("queltSuit", v.quelt_suit);
  w.field("pendingQueltSeat", v.pending_quelt_seat);
  w.field("ownHand", v.own_hand);
  w.field("handSizes", v.hand_sizes);
  w.field("turnSeat", v.turn_seat);
  w.field("currentTrick", v.current_trick);
  w.field("trickHistory", v.trick_history);
  w.field("tricksWon", v.tricks_won);
  w.field("voidSuits", v.void_suits);
  w.field("leadingTeam", v.leading_team);
  w.field("lead", v.lead);
  w.field("handNumber", v.hand_number);
  w.end_object();
}

// Narrower than MatchView: teammateSeats, handSizes, trickHistory and voidSuits are left out.
void encode(Writer& w, const PlayerView& v) {
  w.begin_object();
  w.field("seat", v.seat);
  w.field("dealerSeat", v.dealer_seat);
  w.field("phase", v.phase);
  w.field("biddingRound", v.bidding_round);
  w.field("bidMinimum", v.bid_minimum);
  w.field("highestBid", v.highest_bid);
  w.field("bidTurnSeat", v.bid_turn_seat);
  w.field("bidderSeat", v.bidder_seat);
  w.field("queltSuit", v.quelt_suit);
  w.field("pendingQueltSeat", v.pending_quelt_seat);
  w.field("ownHand", v.own_hand);
  w.field("turnSeat", v.turn_seat);
  w.field("currentTrick", v.current_trick);
  w.field("tricksWon", v.tricks_won);
  w.field("leadingTeam", v.leading_team);
  w.field("lead", v.lead);
  w.field("handNumber", v.hand_number);
  w.end_object();
}

}  // namespace boli::view
