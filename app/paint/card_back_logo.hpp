// The back of every face-down card: a dark rounded card with a thin border
// and, clipped inside it, the engraved wordmark at the top left and a large
// brand spade towards the lower right.
#pragma once

#include "app/ui/geometry.hpp"

namespace zepo::paint {

// Where the logo sits on a card back, each a fraction: wordmark height and
// spade box of the shorter side, left edge and spade x of the width, top edge
// and spade y of the height.
struct BrandTune {
  double wordmarkHeight, wordmarkLeft, wordmarkTop, spadeSize, spadeX, spadeY;
};
inline constexpr BrandTune kUprightTune{0.28, 0.07, 0.1, 0.6, 0.78, 0.78};
inline constexpr BrandTune kTurnedTune{0.26, 0.08, 0.1, 0.9, 0.68, 0.82};

inline constexpr ui::Color kCardBackFill = 0xFF1A1B20;
inline constexpr ui::Color kCardBackBorder = 0xFF2A2F38;

// Where the logo's parts land for a tune on a (W, H) logo area.
struct CardBackLayout {
  ui::Point wordmarkOrigin;
  double wordmarkHeight;
  ui::Point spadeCenter;
  double spadeSize;
};
CardBackLayout cardBackLayout(const BrandTune& tune, ui::Size area);

// Paints a card back filling `size`. With `logoQuarterTurns` other than 0 the
// logo is laid out with the turned tune on the swapped size and turned by
// that many quarter turns (positive: clockwise on screen).
void paintCardBack(cairo_t* cr, ui::Size size, double cornerRadius = 6, int logoQuarterTurns = 0);
// The same with the logo laid out by `tune` (on the swapped size when turned).
void paintCardBack(cairo_t* cr, ui::Size size, double cornerRadius, int logoQuarterTurns, const BrandTune& tune);

// The face-down card's painter.
struct PlayingCardBackPainter {
  double cornerRadius = 6;
  void paint(cairo_t* cr, ui::Size size) const { paintCardBack(cr, size, cornerRadius); }
  // A radius that is not a number always counts as different.
  bool shouldRepaint(const PlayingCardBackPainter& old) const { return !(cornerRadius == old.cornerRadius); }
};

}  // namespace zepo::paint
