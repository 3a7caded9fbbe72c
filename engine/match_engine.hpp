// Quelt's match engine: creating a match, scoring a finished round, opening
// the next round with its dealer, hakem and deck, and ending the match.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "engine/types.hpp"

namespace zepo::match_engine {

using types::Card;
using types::MatchState;
using types::MatchWithEvents;
using types::PlayerInfo;
using types::RoundState;
using Players = std::array<PlayerInfo, 4>;

// A match step's outcome: the new match with its events, or a message.
using MatchResult = records::MatchResult<MatchState, types::GameEvent>;

// The round that opens with dealer d, round number r and the given deck.
RoundState open_round(uint8_t dealer, uint32_t round_number, std::vector<Card> deck);

MatchWithEvents create_match(const Players& players);
MatchResult create_match_with_deck(const Players& players, uint8_t dealer,
                                   std::vector<Card> deck);
MatchResult apply_round_result(const MatchState& match);
std::vector<Card> collect_cards_for_next_deck(const RoundState& round);

}  // namespace zepo::match_engine
