// What one seat may know of a match: the bots' view and the table's view.
#pragma once

#include <array>
#include <optional>
#include <vector>

#include "engine/boli/types.hpp"

namespace boli::view {

using namespace types;

// The fuller view: unlike PlayerView it also carries teammates, hand sizes, finished tricks and
// void suits. Whatever is added here must also be filled in get_match_view, or it keeps its
// default.
struct MatchView {
  uint8_t seat = 0;
  // Two entries once built, in ascending order; for seat 4 they are 0 and 2.
  std::vector<uint8_t> teammate_seats;
  uint8_t dealer_seat = 0;
  RoundPhase phase = RoundPhase::AwaitingCut;
  uint8_t bidding_round = 1;
  uint32_t bid_minimum = 6;
  std::optional<Bid> highest_bid;
  uint8_t bid_turn_seat = 0;
  std::optional<uint8_t> bidder_seat;
  std::optional<Suit> quelt_suit;
  std::optional<uint8_t> pending_quelt_seat;
  std::vector<Card> own_hand;
  // Indexed by absolute seat, not relative to the viewer, so the size of own_hand appears at
  // hand_sizes[seat].
  std::array<uint32_t, 6> hand_sizes{};
  uint8_t turn_seat = 0;
  CurrentTrick current_trick;
  std::vector<CompletedTrick> trick_history;
  std::array<uint32_t, 2> tricks_won{0, 0};
  std::array<SuitSet, 6> void_suits{};
  uint8_t leading_team = 0;
  uint32_t lead = 0;
  uint32_t hand_number = 1;
};

// Holds the fields that view_common fills, and no others; a field added to both views can be
// copied there once.
struct PlayerView {
  uint8_t seat = 0;
  uint8_t dealer_seat = 0;
  RoundPhase phase = RoundPhase::AwaitingCut;
  uint8_t bidding_round = 1;
  uint32_t bid_minimum = 6;
  std::optional<Bid> highest_bid;
  uint8_t bid_turn_seat = 0;
  std::optional<uint8_t> bidder_seat;
  std::optional<Suit> quelt_suit;
  std::optional<uint8_t> pending_quelt_seat;
  std::vector<Card> own_hand;
  uint8_t turn_seat = 0;
  CurrentTrick current_trick;
  std::array<uint32_t, 2> tricks_won{0, 0};
  uint8_t leading_team = 0;
  uint32_t lead = 0;
  uint32_t hand_number = 1;
};

// The seat must be 0 to 5; a larger one stops the process.
MatchView get_match_view(const MatchState& match, uint8_t seat);
PlayerView get_player_view(const MatchState& match, uint8_t seat);

}  // namespace boli::view
