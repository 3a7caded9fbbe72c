// The flights that carry a trump choice or a bid to the trump badge, and the
// reveal of a deferred trump card. Each is a pure function of a progress
// (0 ... 1) that its owner supplies; none runs a timer. All fill their parent,
// ignore input and draw in the parent's coordinates.
#pragma once

#include <optional>
#include <string>

#include "app/game/cards.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

// One frame of a trump flight: the square's centre and side.
struct TrumpFlightFrame {
  Point center;
  double side = 0;
  // Start side max(1.4 badge, 56); end side 28 for an amount alone, else the
  // badge size; eased in-out cubic.
  static TrumpFlightFrame at(double progress, Point from, Point to, double badgeSize, bool amountOnly);
};

struct TrumpFlyOverlay {
  std::optional<game::Suit> suit;
  std::optional<int> amount;
  std::optional<std::string> label;
  double progress = 0;
  Point from, to;
  double badgeSize = 36;  // GameLayout::badgeSize

  bool amountOnly() const { return !suit && !label && amount.has_value(); }
  TrumpFlightFrame frame() const;
  // Font size of a carried amount: clamp(0.72 side, 14, 42).
  static double amountFontSize(double side);
  // The cargo's text shrinks on every frame of the flight. It is drawn at
  // sizes in steps of kTextSizeStep, too small to see: every flight then uses
  // the same few fonts, where exact sizes would make (and leave cached) new
  // fonts, shaping data and glyphs on each frame of each flight.
  static constexpr double kTextSizeStep = 0.5;
  static double steppedTextSize(double size);
  ui::NodePtr build() const;
};

// The bright white orb of a bid on its way to the badge.
struct BidOrbFrame {
  Point center;
  double size = 0;
  double opacity = 0;
  static BidOrbFrame at(double progress, Point from, Point to);
};

struct BidOrbFlyOverlay {
  double progress = 0;
  Point from, to;
  ui::NodePtr build() const;
};

// The deferred trump card shown from the hakem's seat, after which its suit
// symbol flies to the badge.
struct DeferredRevealFrame {
  Point cardCenter;
  bool symbolShown = false;
  Point symbolCenter;  // centre of the symbol's box before its drop
  double symbolSize = 0;
  Color symbolColor;
  double symbolRotation = 0;
  double symbolScale = 1;
  double symbolDrop = 0;  // moved down by this much
  static DeferredRevealFrame at(const game::Card& card, double progress, Point from, Point middle, Point to,
                                const CardSize& tableCard, double badgeSize);
};

struct DeferredRevealOverlay {
  game::Card card;
  double progress = 0;
  Point from, middle, to;
  GameLayout layout;  // table card size and badge size
  DeferredRevealFrame frame() const;
  ui::NodePtr build() const;
};

}  // namespace zepo::table
