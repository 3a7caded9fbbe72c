// The flight that carries a prompt's choice to where it lands: the amount
// of a bid, a trump suit or a deferred position label, in a square that
// shrinks on its way from the chosen control to the trump badge or the
// bidder's mark. Pure functions of the progress; the prompt that owns the
// flight runs the animation.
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

// One frame of the flight for animation value t (0 ... 1), in the
// coordinates of the layer the flight is drawn in.
struct PromptFlightFrame {
  ui::Point center;
  double side = 0;
  static PromptFlightFrame at(double t, ui::Point from, ui::Point to, double badgeSize, bool amount);
};

// The badge face of a suit, label or amount in a side x side box (the look
// of the trump badge; an amount as a glowing white number).
ui::NodePtr promptFlightFace(const PromptFlightCargo& cargo, double side);

// Builds the flying layer for a frame: a full-size, input-free stack with
// the cargo's square at the frame's centre. Screens that own their own
// flight drawing pass one of these to the prompts.
using PromptFlightBuilder =
    std::function<ui::NodePtr(double t, ui::Point from, ui::Point to, const PromptFlightCargo& cargo, double badgeSize)>;
ui::NodePtr defaultPromptFlight(double t, ui::Point from, ui::Point to, const PromptFlightCargo& cargo,
                                double badgeSize);

}  // namespace zepo::table
