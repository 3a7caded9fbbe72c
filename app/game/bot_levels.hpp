// The computer players' difficulty levels and the level-to-chooser table,
// written once for both games. Each game lists its three card choosers
// (quelt_bots.cpp, boli_rules.cpp); the mapping from a level to a chooser is
// here: levels 1, 2 and 3 map to their own, any other level plays as the
// strongest.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "app/game/card_text.hpp"
#include "app/game/cards.hpp"
#include "app/game/engine_bridge.hpp"

namespace zepo::game {

inline constexpr int kBotLevelCount = 3;

// The table slot of a level: level 1 in slot 0; an unknown level takes the
// strongest's.
constexpr std::size_t botLevelSlot(int level) {
  return level >= 1 && level <= kBotLevelCount ? static_cast<std::size_t>(level - 1)
                                               : static_cast<std::size_t>(kBotLevelCount - 1);
}

// One chooser per level, level 1 first.
template <class Chooser>
using LevelTable = std::array<Chooser, kBotLevelCount>;

template <class Chooser>
constexpr Chooser chooserForLevel(const LevelTable<Chooser>& table, int level) {
  return table[botLevelSlot(level)];
}

// A card choice through one of the bridge's card exports: the view goes out
// as text (its game's matchViewText), the card comes back.
using CardExport = std::string (EngineBridge::*)(std::string_view);

// A card choice for a view as text: the engine's own view reply goes back
// out as it came, with no reading and writing in between.
inline Card chooseCardFromViewText(std::string_view viewText, CardExport cardExport, EngineBridge& bridge) {
  const std::string reply = (bridge.*cardExport)(viewText);
  return readWholeText(reply, [](TextReader& r) { return readCardText(r); });
}

template <class View, CardExport Export>
Card chooseCardThrough(const View& view, EngineBridge& bridge) {
  return chooseCardFromViewText(matchViewText(view), Export, bridge);
}

}  // namespace zepo::game
