// What one seat may know of a Quelt match: the computer players' MatchView and
// the screen's PlayerView. Neither holds another seat's cards or the deck.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/json.hpp"
#include "engine/types.hpp"

namespace zepo::view {

using types::Card;
using types::CompletedTrick;
using types::CurrentTrick;
using types::RoundPhase;
using types::Suit;
using types::SuitSet;

struct MatchView {
  uint8_t seat = 0;
  uint8_t teammate_seat = 0;
  uint8_t dealer_seat = 0;
  uint8_t hakem_seat = 0;
  std::optional<Suit> trump_suit;                  // written as null when none
  std::optional<uint8_t> deferred_trump_position;  // left out when none
  std::vector<Card> own_hand;
  std::array<uint8_t, 4> hand_sizes{};
  RoundPhase phase = RoundPhase::AwaitingCut;
  uint8_t turn_seat = 0;
  CurrentTrick current_trick;
  std::vector<CompletedTrick> trick_history;
  std::array<uint8_t, 2> tricks_won{};
  std::array<uint8_t, 2> round_wins{};
  uint32_t round_number = 0;
  std::array<SuitSet, 4> void_suits{};
  friend bool operator==(const MatchView&, const MatchView&) = default;
};

struct PlayerView {
  uint8_t seat = 0;
  uint8_t dealer_seat = 0;
  uint8_t hakem_seat = 0;
  std::optional<Suit> trump_suit;                  // written as null when none
  std::optional<uint8_t> deferred_trump_position;  // left out when none
  std::vector<Card> own_hand;
  RoundPhase phase = RoundPhase::AwaitingCut;
  uint8_t turn_seat = 0;
  CurrentTrick current_trick;
  std::array<uint8_t, 2> tricks_won{};
  std::array<uint8_t, 2> round_wins{};
  uint32_t round_number = 0;
};

// Both stop the process (malformed input) for a seat above 3.
MatchView get_match_view(const types::MatchState& match, uint8_t seat);
PlayerView get_player_view(const types::MatchState& match, uint8_t seat);

void decode(json::Reader& r, MatchView& v);
void encode(json::Writer& w, const MatchView& v);
void encode(json::Writer& w, const PlayerView& v);

}  // namespace zepo::view
