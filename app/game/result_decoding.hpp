// The engine's result envelopes as the application keeps them, for both
// games; the rule calls read them from the reply's text (card_text.hpp).
#pragma once

#include <string_view>
#include <vector>

#include "app/game/cards.hpp"

namespace zepo::game {

enum class EventCopy {
  // Every element must be an object and is copied as a text-keyed map (Quelt).
  asObjects,
  // Elements are kept as the engine sent them (Boli).
  unchanged,
};

}  // namespace zepo::game
