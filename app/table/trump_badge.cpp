/*
 * Draws a badge for a trump suit or a bid: a suit is painted as a filled vector path, while a
 * label, an amount or "?" becomes text centred in a ring. The ring's text starts at a size picked
 * by its length and shrinks if its measured width is too large. A separate helper stacks two
 * glowing copies of a number.
 */
#include "app/table/trump_badge.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/paint/suit_paths.hpp"
#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

Color trumpBadgeSuitColor(game::Suit suit) {
  return game::isRedSuit(suit) ? Color(0xFFFF3B5C) : Color(0xFFFFFFFF);
}

// Share of the badge's size by which the symbol moves down: a heart in a badge of 40 sits 6 lower.
double trumpBadgeSuitDrop(game::Suit suit) {
  switch (suit) {
    case game::Suit::h:
      return 0.15;
    case game::Suit::c:
      return 0.05;
    default:
      return 0;
  }
}

void paintTrumpSymbol(cairo_t* cr, game::Suit suit, double side, Color color, double scale, double drop,
                      double rotation) {
  // A zero side would give cairo a singular matrix, which puts the whole context in an error
  // state.
  if (side <= 0) return;
  cairo_save(cr);
  // Rotation and scale act about the square's centre: the origin moves there first and back after
  // them. The drop is added before both, so it is neither turned nor scaled.
  cairo_translate(cr, side / 2, side / 2 + drop);
  if (rotation != 0) cairo_rotate(cr, rotation);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -side / 2, -side / 2);
  cairo_scale(cr, side / 100, side / 100);
  cairo_new_path(cr);
  paint::suitPath(suit).addTo(cr);
  color.apply(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

std::string SuitBidBadge::text() const {
  if (label) return *label;
  if (amount) return std::to_string(*amount);
  return "?";
}

namespace {
// A label keeps within this share of the ring's diameter, and never shrinks
// below the smallest size of the badge's texts.
constexpr double kLabelShareOfRing = 0.8;
constexpr double kMinLabelSize = 7;
constexpr double kFitStep = 0.25;
}  // namespace

double SuitBidBadge::fontSizeFor(const std::string& text, double size) {
  if (text == "?") return std::clamp(0.55 * size, 14.0, 22.0);
  // Characters, not bytes.
  std::size_t chars = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a three-byte symbol counts
  // once.
  for (unsigned char c : text) chars += (c & 0xC0) != 0x80;
  // At size 40, up to five characters start at 18 and longer texts at 12.8.
  if (chars < 6) return std::clamp(0.45 * size, 11.0, 20.0);
  return std::clamp(0.32 * size, 9.0, 14.0);
}

double SuitBidBadge::fittedFontSize(const std::string& text, double size) {
  ui::TextStyle style = ui::TextStyle{}.with(fontSizeFor(text, size), 800, Color(0xFFFFFFFF));
  const double width = ui::Text::measure(text, style).width;
  // At size 40 the ring is 36 across and the text may take 28.8.
  const double inside = kLabelShareOfRing * 0.9 * size;
  if (width <= inside || width <= 0) return style.size;
  // Measured widths are whole pixels: step down until the text keeps inside.
  style.size = std::max(kMinLabelSize, style.size * inside / width);
  // Text still too wide at the smallest size keeps that size, which also ends the loop.
  while (style.size > kMinLabelSize && ui::Text::measure(text, style).width > inside)
    style.size = std::max(kMinLabelSize, style.size - kFitStep);
  return style.size;
}

std::string SuitBidBadge::deferredPositionLabel(int position) { return std::to_string(position) + "th"; }

SuitBidBadge SuitBidBadge::forTrump(std::optional<game::Suit> trumpSuit, std::optional<int> deferredPosition,
                                    double size) {
  SuitBidBadge b;
  b.size = size;
  // A suit takes precedence; the deferred position is then ignored.
  if (trumpSuit)
    b.suit = trumpSuit;
  else if (deferredPosition)
    b.label = deferredPositionLabel(*deferredPosition);
  return b;
}

NodePtr SuitBidBadge::build() const {
  const double s = size;
  if (suit) {
    const game::Suit su = *suit;
    // The painter captures copies of suit and size, so it does not depend on this badge staying
    // alive.
    return make<ui::CustomPaint>(
        [su, s](cairo_t* cr, Size) {
          paintTrumpSymbol(cr, su, s, trumpBadgeSuitColor(su), 1.1, trumpBadgeSuitDrop(su) * s);
        },
        Size(s, s));
  }
  const std::string t = text();
  ui::Decoration ring;
  ring.circle = true;
  ring.borderColor = Color(0xFFFFFFFF).withOpacity(0.85);
  ring.borderWidth = 1.5;
  ui::TextStyle style = ui::TextStyle{}.with(fittedFontSize(t, s), 800, Color(0xFFFFFFFF));
  Size textSize = ui::Text::measure(t, style);
  textSize.width += 1;  // room for rounding, so the text never wraps
  return make<ui::SizedBox>(
      s, s,
      make<ui::Stack>(std::vector<NodePtr>{
                          make<ui::Center>(make<ui::SizedBox>(0.9 * s, 0.9 * s, make<ui::Box>(ring))),
                          ui::Positioned::at({s / 2, s / 2}, textSize,
                                             make<ui::Text>(t, style, ui::TextAlign::center)),
                      },
                      ui::Alignment::center(), ui::StackFit::expand));
}

NodePtr glowingNumber(const std::string& text, double fontSize) {
  ui::TextStyle base = ui::TextStyle{}.with(fontSize, 900, Color(0xFFFFFFFF));
  base.height = 1.0;
  ui::TextStyle wide = base, close = base;
  // Both copies lie at the same place, the wider, fainter glow beneath the tighter, stronger one.
  wide.glowColor = Color(0xFFFFFFFF).withOpacity(0.35);
  wide.glowSigma = ui::sigmaForRadius(14);
  close.glowColor = Color(0xFFFFFFFF).withOpacity(0.55);
  close.glowSigma = ui::sigmaForRadius(8);
  return make<ui::Stack>(
      std::vector<NodePtr>{make<ui::Center>(make<ui::Text>(text, wide, ui::TextAlign::center, 1)),
                           make<ui::Center>(make<ui::Text>(text, close, ui::TextAlign::center, 1))},
      ui::Alignment::center(), ui::StackFit::expand);
}

}  // namespace zepo::table
