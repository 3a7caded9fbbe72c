// The flight that carries a prompt's choice to where it lands: the amount
// of a bid, a trump suit or a deferred position label. The prompts own the
// animation; the drawing is the table's trump flight unless a screen passes
// its own.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "app/game/cards.hpp"
#include "app/ui/geometry.hpp"
#include "app/ui/node.hpp"

namespace zepo::table {

// What a flight carries: exactly one of a suit, a label ("11th") or an amount.
struct PromptFlightCargo {
  std::optional<game::Suit> suit;
  std::optional<std::string> label;
  std::optional<int> amount;
};

// Builds the flying layer at animation value t (0 ... 1): a full-size,
// input-free layer in the prompt's coordinates.
using PromptFlightBuilder =
    std::function<ui::NodePtr(double t, ui::Point from, ui::Point to, const PromptFlightCargo& cargo, double badgeSize)>;
// The `TrumpFlyOverlay` of the cargo.
ui::NodePtr defaultPromptFlight(double t, ui::Point from, ui::Point to, const PromptFlightCargo& cargo,
                                double badgeSize);

}  // namespace zepo::table
