// Quelt's computer-player entry points by difficulty level. Only the card
// choice depends on the level; the trump decision and the cut point are the
// same at every level.
#pragma once

#include <cstdint>
#include <vector>

#include "app/game/engine_bridge.hpp"
#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {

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

// The computer hakem's choice from its first five cards.
TrumpDecision chooseTrumpDecision(const std::vector<Card>& hand,
                                  EngineBridge& bridge = EngineBridge::shared());
// A cut index from 0 to deckLength inclusive.
std::int64_t chooseCutPoint(std::int64_t deckLength, EngineBridge& bridge = EngineBridge::shared());

}  // namespace zepo::game::quelt
