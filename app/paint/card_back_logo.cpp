/*
 * Paints the card's body and border first, then the logo clipped to the same outline, all inside
 * one cairo save and restore. The logo is placed by fractions of its area, so it scales with the
 * card.
 */
#include "app/paint/card_back_logo.hpp"

#include <cairo.h>

#include <algorithm>
#include <numbers>

#include "app/paint/brand_logo.hpp"

namespace zepo::paint {

using ui::Point;
using ui::Size;

// Upright on 100 x 140, the wordmark is 28 high at (7, 14) and the 60-wide spade, centred at x =
// 78, reaches x = 108, past the card's edge.
CardBackLayout cardBackLayout(const BrandTune& tune, Size area) {
  const double m = area.shortestSide();
  return {{area.width * tune.wordmarkLeft, area.height * tune.wordmarkTop},
          m * tune.wordmarkHeight,
          {area.width * tune.spadeX, area.height * tune.spadeY},
          m * tune.spadeSize};
}

namespace {

void paintLogo(cairo_t* cr, const BrandTune& tune, Size area) {
  CardBackLayout l = cardBackLayout(tune, area);
  paintEngravedZepoWordmark(cr, l.wordmarkOrigin, l.wordmarkHeight);
  paintBrandSpade(cr, l.spadeCenter, l.spadeSize);
}

}  // namespace

void paintCardBack(cairo_t* cr, Size size, double cornerRadius, int logoQuarterTurns) {
  paintCardBack(cr, size, cornerRadius, logoQuarterTurns, logoQuarterTurns == 0 ? kUprightTune : kTurnedTune);
}

void paintCardBack(cairo_t* cr, Size size, double cornerRadius, int logoQuarterTurns, const BrandTune& tune) {
  const double w = size.width, h = size.height;
  ui::Path shape;
  // Inset by half the border's width, so the 1-unit stroke stays within `size`.
  shape.addRoundedRect(ui::Rect::fromLTRB(0.5, 0.5, w - 0.5, h - 0.5), cornerRadius);

  cairo_save(cr);
  cairo_new_path(cr);
  shape.addTo(cr);
  kCardBackFill.apply(cr);
  cairo_fill_preserve(cr);
  kCardBackBorder.apply(cr);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);

  cairo_new_path(cr);
  // The stroke consumed the path, so the clip needs it again.
  shape.addTo(cr);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
  cairo_clip(cr);
  if (logoQuarterTurns == 0) {
    paintLogo(cr, tune, size);
  } else {
    cairo_translate(cr, w / 2, h / 2);
    cairo_rotate(cr, logoQuarterTurns * std::numbers::pi / 2);
    // After one quarter turn the h x w area covers the card, its origin at the top right (w, 0).
    cairo_translate(cr, -h / 2, -w / 2);
    paintLogo(cr, tune, Size(h, w));
  }
  cairo_restore(cr);
}

}  // namespace zepo::paint
