#include "engine/boli/view.hpp"

#include "engine/stop.hpp"
#include "engine/boli/seats.hpp"

namespace boli::view {

namespace {

void check_seat(uint8_t seat) {
  if (seat >= seats::kSeats) zepo::stop(zepo::stop_text::kBadShape, "seat out of range");
}

}  // namespace

MatchView get_match_view(const MatchState& match, uint8_t seat) {
  check_seat(seat);
  const RoundState& r = match.round;
  MatchView v;
  v.seat = seat;
  const auto mates = seats::teammates_of(seat);
  v.teammate_seats.assign(mates.begin(), mates.end());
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
  for (std::size_t s = 0; s < r.hands.size(); ++s) v.hand_sizes[s] = static_cast<uint32_t>(r.hands[s].size());
  v.turn_seat = r.turn_seat;
  v.current_trick = r.current_trick;
  v.trick_history = r.trick_history;
  v.tricks_won = r.tricks_won;
  v.void_suits = r.void_suits;
  v.leading_team = match.leading_team;
  v.lead = match.lead;
  v.hand_number = match.hand_number;
  return v;
}

PlayerView get_player_view(const MatchState& match, uint8_t seat) {
  check_seat(seat);
  const RoundState& r = match.round;
  PlayerView v;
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

}  // namespace boli::view
