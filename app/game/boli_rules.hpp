// Boli's rule operations over the engine bridge, and its computer-player
// entry points. Every operation that returns a match puts the names and
// avatars back by seat.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/game/engine_bridge.hpp"

namespace zepo::game::boli {

std::vector<Card> legalMoves(const std::vector<Card>& hand, std::optional<Suit> leadSuit,
                             EngineBridge& bridge = EngineBridge::shared());
std::optional<TrickPlay> currentTrickLeader(const CurrentTrick& trick, std::optional<Suit> queltSuit,
                                            EngineBridge& bridge = EngineBridge::shared());

RoundActionResult cutDeck(const RoundState& round, int seat, std::int64_t cutIndex,
                          EngineBridge& bridge = EngineBridge::shared());
RoundActionResult placeBid(const RoundState& round, int seat, std::int64_t amount,
                           EngineBridge& bridge = EngineBridge::shared());
RoundActionResult passBid(const RoundState& round, int seat,
                          EngineBridge& bridge = EngineBridge::shared());
RoundActionResult declareQuelt(const RoundState& round, int seat, Suit suit,
                               EngineBridge& bridge = EngineBridge::shared());
RoundActionResult playCard(const RoundState& round, int seat, const Card& card,
                           EngineBridge& bridge = EngineBridge::shared());

// The new match (its creation events are not read), players merged with the
// roster by seat.
MatchState createMatch(const std::vector<PlayerInfo>& roster,
                       EngineBridge& bridge = EngineBridge::shared());
// Scores the finished hand; a refusal throws StateError with the engine's text.
MatchWithEvents applyHandResult(const MatchState& match,
                                EngineBridge& bridge = EngineBridge::shared());
PlayerView getPlayerView(const MatchState& match, int seat,
                         EngineBridge& bridge = EngineBridge::shared());
MatchView getMatchView(const MatchState& match, int seat,
                       EngineBridge& bridge = EngineBridge::shared());
// The same two for a match already written as the engine reads it
// (matchText).
PlayerView getPlayerViewOfText(std::string_view matchText, int seat,
                               EngineBridge& bridge = EngineBridge::shared());
MatchView getMatchViewOfText(std::string_view matchText, int seat,
                             EngineBridge& bridge = EngineBridge::shared());

MatchState withIdentity(MatchState match, const std::vector<PlayerInfo>& roster);

RoundActionResult decodeAction(std::string_view reply);
MatchWithEvents decodeHandResultOrThrow(std::string_view reply);

// Computer players. Only the card choice depends on the level.
Card chooseCardLevel1(const MatchView& view, EngineBridge& bridge = EngineBridge::shared());
Card chooseCardLevel2(const MatchView& view, EngineBridge& bridge = EngineBridge::shared());
Card chooseCardLevel3(const MatchView& view, EngineBridge& bridge = EngineBridge::shared());

using CardChooser = Card (*)(const MatchView&, EngineBridge&);
// {1, 2, 3} map to their levels; any other level plays as level 3.
CardChooser cardChooserForLevel(int level);
Card chooseCardForLevel(int level, const MatchView& view,
                        EngineBridge& bridge = EngineBridge::shared());
// The level's card for `seat` of `match`: the engine's match view for the
// seat goes straight to the level's card export (what getMatchView and
// chooseCardForLevel do, without reading the view and writing it again).
Card chooseCardForSeat(int level, const MatchState& match, int seat,
                       EngineBridge& bridge = EngineBridge::shared());
// The same for a match already written as the engine reads it (matchText).
Card chooseCardForSeatOfText(int level, std::string_view matchText, int seat,
                             EngineBridge& bridge = EngineBridge::shared());

// A bid amount, or nullopt to pass.
std::optional<int> chooseBid(const MatchView& view, EngineBridge& bridge = EngineBridge::shared());
// The trump suit the bidder names.
Suit chooseQuelt(const std::vector<Card>& hand, EngineBridge& bridge = EngineBridge::shared());
// A cut index from 0 to deckLength inclusive.
std::int64_t chooseCut(std::int64_t deckLength, EngineBridge& bridge = EngineBridge::shared());

}  // namespace zepo::game::boli
