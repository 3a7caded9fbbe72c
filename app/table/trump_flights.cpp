/*
 * Works in two stages: the static at() functions turn a progress into a frame of positions and
 * sizes, and build() places the matching widgets at that frame inside a full-size stack. Progress
 * is clamped before easing, so values outside 0 to 1 hold the first or last frame. Nothing carries
 * over from one frame to the next, so frames may be asked for in any order.
 */
#include "app/table/trump_flights.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/table/card_faces.hpp"
#include "app/table/score_packet.hpp"
#include "app/table/trump_badge.hpp"
#include "app/ui/animation.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

namespace {

NodePtr overlayOf(std::vector<NodePtr> children) {
  return make<ui::IgnorePointer>(
      make<ui::Stack>(std::move(children), ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace

TrumpFlightFrame TrumpFlightFrame::at(double progress, Point from, Point to, double badgeSize, bool amountOnly) {
  // The floor of 56 decides for badges under 40: a badge of 36 gives 50.4, so the flight starts at
  // 56 and is 46 wide halfway.
  const double s0 = std::max(1.4 * badgeSize, 56.0);
  const double end = amountOnly ? 28.0 : badgeSize;
  const double t = ui::curves::easeInOutCubic(std::clamp(progress, 0.0, 1.0));
  return {from + (to - from) * t, s0 + (end - s0) * t};
}

TrumpFlightFrame TrumpFlyOverlay::frame() const {
  return TrumpFlightFrame::at(progress, from, to, badgeSize, amountOnly());
}

// With a 36 badge the side runs from 56 to 28, so the size runs from 40.32 to 20.16, which
// steppedTextSize rounds to 40.5 and 20.
double TrumpFlyOverlay::amountFontSize(double side) { return std::clamp(0.72 * side, 14.0, 42.0); }

double TrumpFlyOverlay::steppedTextSize(double size) {
  return std::round(size / kTextSizeStep) * kTextSizeStep;
}

NodePtr TrumpFlyOverlay::build() const {
  const auto f = frame();
  NodePtr content;
  if (amountOnly())
    content = glowingNumber(std::to_string(*amount), steppedTextSize(amountFontSize(f.side)));
  else  // a label's text size follows the badge's side; a suit is drawn as a path
    content = SuitBidBadge{suit, amount, label, suit ? f.side : steppedTextSize(f.side)}.build();
  return overlayOf({ui::Positioned::at(f.center, {f.side, f.side}, content)});
}

BidOrbFrame BidOrbFrame::at(double progress, Point from, Point to) {
  const double t = ui::curves::easeInOutCubic(std::clamp(progress, 0.0, 1.0));
  BidOrbFrame f;
  f.center = from + (to - from) * t;
  f.size = 18 - 8 * t;
  // The fade is measured on the eased t, not on the raw progress: opaque up to 0.85, half gone at
  // 0.925, invisible on arrival.
  f.opacity = t < 0.85 ? 1.0 : std::clamp(1 - (t - 0.85) / 0.15, 0.0, 1.0);
  return f;
}

NodePtr BidOrbFlyOverlay::build() const {
  const auto f = BidOrbFrame::at(progress, from, to);
  return overlayOf({positionedEnergyOrb(f.center, f.size, Color(0xFFFFFFFF), false, f.opacity)});
}

DeferredRevealFrame DeferredRevealFrame::at(const game::Card& card, double progress, Point from, Point middle,
                                            Point to, const CardSize& tableCard, double badgeSize) {
  const double v = std::clamp(progress, 0.0, 1.0);
  // Splits the run into 43 parts: 13 to bring the card to the middle, 14 to hold it there, 16 to
  // take it back.
  const double a = 13.0 / 43.0, b = 27.0 / 43.0;
  DeferredRevealFrame f;
  if (v <= a)
    f.cardCenter = lerp(from, middle, ui::curves::easeOutCubic(v / a));
  else if (v <= b)
    f.cardCenter = middle;
  else
    f.cardCenter = lerp(middle, from, ui::curves::easeInOutCubic((v - b) / (1 - b)));
  // The symbol leaves as the card starts back. At v == b both branches agree on u = 0, so it first
  // appears over the pip of the card still resting in the middle.
  if (v >= b) {
    const double u = ui::curves::easeInOutCubic((v - b) / (1 - b));
    const double p = 0.85 * std::min(tableCard.width, tableCard.height);
    f.symbolShown = true;
    f.symbolCenter = lerp(middle + oversizedPipOffsetFromCardCenter(tableCard), to, u);
    f.symbolSize = p + (badgeSize - p) * u;
    f.symbolColor = ui::lerp(suitColor(card.suit), trumpBadgeSuitColor(card.suit), u);
    f.symbolRotation = (1 - u) * -0.45;
    f.symbolScale = 1 + 0.1 * u;
    // Growing with u keeps the symbol on the pip at first and at the badge's drop on landing:
    // hearts on a 36 badge end 5.4 lower.
    f.symbolDrop = trumpBadgeSuitDrop(card.suit) * f.symbolSize * u;
  }
  return f;
}

DeferredRevealFrame DeferredRevealOverlay::frame() const {
  return DeferredRevealFrame::at(card, progress, from, middle, to, layout.tableCard(), layout.badgeSize);
}

NodePtr DeferredRevealOverlay::build() const {
  const auto f = frame();
  const CardSize cs = layout.tableCard();
  PlayingCardFace face{card, cs};
  face.glow = true;
  face.cornerIndex = true;
  std::vector<NodePtr> children{ui::Positioned::at(f.cardCenter, cs.size(), face.build())};
  if (f.symbolShown) {
    const game::Suit suit = card.suit;
    auto symbol = make<ui::CustomPaint>(
        [f, suit](cairo_t* cr, Size) {
          paintTrumpSymbol(cr, suit, f.symbolSize, f.symbolColor, f.symbolScale, f.symbolDrop, f.symbolRotation);
        },
        Size(f.symbolSize, f.symbolSize));
    children.push_back(ui::Positioned::at(f.symbolCenter, {f.symbolSize, f.symbolSize}, symbol));
  }
  return overlayOf(std::move(children));
}

}  // namespace zepo::table
