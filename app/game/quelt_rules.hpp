// Quelt's rule operations as the application offers them: each writes its
// arguments, calls one engine export through the bridge and reads the reply.
// The application never applies a rule itself. Every operation that returns a
// match puts the names and avatars back by seat.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/game/engine_bridge.hpp"
#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {

inline constexpr const char* kDeferPositionError =
    "Deferred trump position must be the 11th or 13th card.";

// The cards of the hand that may be played, in the engine's order.
std::vector<Card> legalMoves(const std::vector<Card>& hand, std::optional<Suit> leadSuit,
                             EngineBridge& bridge = EngineBridge::shared());
// The play now winning the trick; nullopt when no card has been played.
std::optional<TrickPlay> currentTrickLeader(const CurrentTrick& trick, std::optional<Suit> trumpSuit,
                                            EngineBridge& bridge = EngineBridge::shared());

// A new match for the roster (sent as {"seat", "isBot"} in roster order).
MatchWithEvents createMatch(const std::vector<PlayerInfo>& roster,
                            EngineBridge& bridge = EngineBridge::shared());
// Scores the finished round; a refusal throws StateError with the engine's text.
MatchWithEvents applyRoundResult(const MatchState& match,
                                 EngineBridge& bridge = EngineBridge::shared());
PlayerView getPlayerView(const MatchState& match, int seat,
                         EngineBridge& bridge = EngineBridge::shared());
// The same for a match already written as the engine reads it (matchText).
PlayerView getPlayerViewOfText(std::string_view matchText, int seat,
                               EngineBridge& bridge = EngineBridge::shared());
MatchView getMatchView(const MatchState& match, int seat,
                       EngineBridge& bridge = EngineBridge::shared());

RoundActionResult cutDeck(const RoundState& round, int seat, std::int64_t cutIndex,
                          EngineBridge& bridge = EngineBridge::shared());
RoundActionResult declareTrump(const RoundState& round, int seat, Suit suit,
                               EngineBridge& bridge = EngineBridge::shared());
// Positions other than 11 and 13 are refused here, without an engine call.
RoundActionResult deferTrump(const RoundState& round, int seat, int position,
                             EngineBridge& bridge = EngineBridge::shared());
RoundActionResult revealDeferredTrump(const RoundState& round,
                                      EngineBridge& bridge = EngineBridge::shared());
RoundActionResult playCard(const RoundState& round, int seat, const Card& card,
                           EngineBridge& bridge = EngineBridge::shared());

// A copy of the match whose players carry the roster's names and avatars.
MatchState withIdentity(MatchState match, const std::vector<PlayerInfo>& roster);

// Reply decoding, exposed for the sessions and for tests.
RoundActionResult decodeAction(std::string_view reply);
MatchWithEvents decodeMatchWithEventsOrThrow(std::string_view reply);
MatchWithEvents decodeCreatedMatch(std::string_view reply);

}  // namespace zepo::game::quelt
