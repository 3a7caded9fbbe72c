// A match of the six-seat game: one running lead between the two teams, a
// hand after another until a team leads by 50.
#pragma once

#include <array>
#include <vector>

#include "engine/boli/types.hpp"

namespace boli::match_engine {

using types::Card;
using types::MatchResult;
using types::MatchState;
using types::MatchWithEvents;
using types::PlayerInfo;
using types::RoundState;

inline constexpr uint32_t kWinningLead = 50;

MatchWithEvents create_match(const std::array<PlayerInfo, 6>& players);
RoundState begin_hand(uint8_t dealer, uint32_t hand_number, std::vector<Card> deck);
MatchResult apply_hand_result(const MatchState& match);
std::vector<Card> collect_cards_for_next_deck(const RoundState& round);

// The dealer of a new match: a uniform seat 0 to 5 from one 32-bit draw per
// attempt, multiply-and-reject.
template <class Draw32>
uint8_t draw_dealer_with(Draw32&& draw) {
  for (;;) {
    const uint64_t m = static_cast<uint64_t>(draw()) * 6u;
    if (static_cast<uint32_t>(m) < (3u << 30)) return static_cast<uint8_t>(m >> 32);
  }
}

}  // namespace boli::match_engine
