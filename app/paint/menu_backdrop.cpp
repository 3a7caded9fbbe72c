#include "app/paint/menu_backdrop.hpp"

#include <cairo.h>

#include "app/paint/brand_logo.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/ui/effects.hpp"

namespace zepo::paint {

using ui::Color;
using ui::Point;
using ui::Size;

namespace {

// A suit glyph centred on `center`, `scale` canvas units per path unit,
// filled in white at `alpha` and blurred with `sigma` canvas units.
void drawGhostSuit(cairo_t* cr, Point center, Suit suit, double sigma, double alpha, double scale) {
  // The scaled glyph is the same on every frame, so its blurred mask is
  // cached once and only moved.
  ui::Path glyph = suitPath(suit).transformed(ui::Matrix::scaling(scale));
  cairo_save(cr);
  cairo_translate(cr, center.x - 50 * scale, center.y - 50 * scale);
  ui::paintBlurredPath(cr, glyph, Color(0xFFFFFFFF).withOpacity(alpha), sigma);
  cairo_restore(cr);
}

}  // namespace

void MenuBackdropPainter::paint(cairo_t* cr, Size size) const {
  const double w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  const double a = t - 0.5;
  const double s = size.shortestSide();
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);

  const double side = 2 * 0.95 * s;
  const ui::Rect square = ui::Rect::fromCenter(size.center(), side, side);
  ui::Gradient::radial({0.02 * a, 0.07 * a - 0.12}, 1.05 + 0.03 * a, {0xFF14181E, 0xFF0A0C0F, 0xFF070809},
                       {0, 0.55, 1})
      .apply(cr, square);
  cairo_paint(cr);

  drawGhostSuit(cr, {w * (1.02 + 0.018 * a), h * (0.88 + 0.012 * a)}, kSpadeSuit, 42, 0.04, s / 100 * 3.4);
  drawGhostSuit(cr, {w * (-0.08 - 0.014 * a), h * (0.14 - 0.01 * a)}, kHeartSuit, 38, 0.035, s / 100 * 3.0);
  cairo_restore(cr);
}

MenuBackdrop::MenuBackdrop(bool watermark) : watermark_(watermark) {}

MenuBackdrop::~MenuBackdrop() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
}

double MenuBackdrop::paintedDrift() const { return painted_; }

void MenuBackdrop::didMount() {
  drift_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(), kDrift);
  drift_->addListener([this] { updatePainter(); });
  disabledListener_ = ui::addAnimationsDisabledListener([this] { syncDrift(); });
  syncDrift();
}

void MenuBackdrop::didUnmount() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
  disabledListener_ = 0;
  drift_.reset();
}

void MenuBackdrop::syncDrift() {
  if (!drift_) return;
  if (ui::animationsDisabled()) drift_->stop();
  else if (!drift_->isAnimating()) drift_->repeat(true);
  updatePainter();
}

void MenuBackdrop::updatePainter() {
  double t = (!drift_ || ui::animationsDisabled()) ? 0.5 : drift_->value();
  if (paint_ && t == painted_) return;
  painted_ = t;
  if (paint_) {
    MenuBackdropPainter p{t};
    paint_->setPainter([p](cairo_t* cr, Size s) { p.paint(cr, s); });
  }
}

ui::NodePtr MenuBackdrop::build() {
  MenuBackdropPainter p{painted_};
  paint_ = ui::make<ui::CustomPaint>([p](cairo_t* cr, Size s) { p.paint(cr, s); });
  std::vector<ui::NodePtr> layers{ui::Positioned::fill(ui::make<ui::RepaintBoundary>(paint_))};
  if (watermark_)
    layers.push_back(ui::Positioned::fill(ui::make<ui::Align>(kWatermarkAlignment, brandSpadeWatermark())));
  return ui::make<ui::IgnorePointer>(
      ui::make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::paint
