// The marks drawn above a seat's avatar: the halo of the round's role
// holder (the hakem) and the amount mark of a bid.
#pragma once

#include "app/ui/geometry.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

// Two concentric white rings in a box: a soft one 1.35 w wide at 30 % with a
// blur of sigma 2.4, and a crisp one w wide, w = 0.22 of the shorter side,
// on an oval of side s - 1.5 w centred in the box.
void paintHalo(cairo_t* cr, ui::Size box);

// The perspective the halo is seen in: entry (3, 2) = 0.004, rotated by -1
// radian about the horizontal axis, about the centre of a `box`.
ui::Matrix4 haloPerspective(ui::Size box);

// A box `size` wide and 0.85 x `size` high holding the halo in perspective.
struct RoleHaloMark {
  double size = 56;
  ui::NodePtr build() const;
  // How many halo pictures were drawn so far (a kept one is copied instead).
  static std::size_t picturesDrawn();
};

// The amount in white, weight 900, clamp(0.72 size, 14, 22) px, glowing,
// centred in a `size` x 0.85 `size` box.
struct RoleAmountMark {
  int amount = 0;
  double size = 28;
  static double fontSize(double size);
  ui::NodePtr build() const;
};

}  // namespace zepo::table
