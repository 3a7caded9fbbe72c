// Size rules every table component shares: the window-derived metrics with
// the card sizes, the place of each seat's card in the trick, the paint
// order of the trick's cards and the easing curve of the trick sweep.
#pragma once

#include <vector>

#include "app/ui/geometry.hpp"
#include "app/ui/node.hpp"

namespace zepo::table {

using ui::Alignment;
using ui::Color;
using ui::Point;
using ui::Size;

// A card's width and height in logical pixels.
struct CardSize {
  double width = 0;
  double height = 0;
  // The same size for a factor of exactly 1, else both sides multiplied.
  CardSize scaled(double factor) const {
    if (factor == 1.0) return *this;
    return {width * factor, height * factor};
  }
  Size size() const { return {width, height}; }
  bool operator==(const CardSize&) const = default;
};

inline constexpr CardSize kTableCardBase{60, 84};
inline constexpr CardSize kHandCardBase{66, 92.4};

// Metrics of the table for one window size.
struct GameLayout {
  double scale = 1;         // card scale, 0.72 ... 1
  double badgeSize = 36;    // trump badge side, 36 or 42
  double dotSize = 16;      // trick-stack dot, 15.5 ... 16
  double dotGap = 6;        // gap between dots, 5.8125 ... 6
  double badgeGap = 14;     // gap between a row of dots and the badge, 14 or 10
  double avatarScale = 1;   // seat avatar scale, 1 ... 1.25

  static GameLayout forWindow(Size window);
  // For the window the node's tree is laid out in (the tree's size); a node
  // outside a tree gets the metrics of a 390 x 844 window.
  static GameLayout of(const ui::Node& node);

  CardSize tableCard() const { return kTableCardBase.scaled(scale); }
  CardSize handCard() const { return kHandCardBase.scaled(scale); }
};

// The seats in paint order: seats without a card in the trick first, in
// their given order, then the played seats in play order.
std::vector<int> trickCardPaintOrder(const std::vector<int>& playSeats, const std::vector<int>& seats);

// Offset of one seat's trick card from the centre of the felt area.
// `alignment` is the seat's direction seen from the table's centre.
Point trickSlotOffset(const CardSize& card, Alignment alignment, Size area);

// The easing of the trick sweep: t^3 (1 - t^2) + t^2 (1 - (1 - t)^3).
struct TrickFlyCurve {
  double operator()(double t) const;
};

}  // namespace zepo::table
