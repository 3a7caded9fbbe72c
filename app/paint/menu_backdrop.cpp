#include "app/paint/menu_backdrop.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/paint/brand_logo.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/ui/image.hpp"
#include "app/ui/effects.hpp"

namespace zepo::paint {

using ui::Color;
using ui::Point;
using ui::Size;

namespace {

// A ghost suit's blurred glyph, drawn at a reduced resolution: the blur is so
// wide that a copy a few times smaller, scaled back up smoothly, looks the
// same, and it stays small and quick at any window size and device scale.
struct GhostMask {
  ui::Image image;     // white, alpha = blurred coverage
  double unit = 1;     // user units per image pixel
  ui::Point origin;    // user position of the image's top left, relative to the glyph box
};

struct GhostKey {
  Suit suit;
  double scale, sigma, deviceScale;
  bool operator==(const GhostKey&) const = default;
};

const GhostMask& ghostMask(const GhostKey& key) {
  // The two ghosts at the current size (and a few recent ones).
  static std::vector<std::pair<GhostKey, GhostMask>> cache;
  for (auto it = cache.begin(); it != cache.end(); ++it)
    if (it->first == key) {
      std::rotate(cache.begin(), it, it + 1);
      return cache.front().second;
    }
  const double sigmaDevice = key.sigma * key.deviceScale;
  // About 4 image pixels of blur: reduce by sigma / 4 (never enlarge).
  const double reduce = std::max(1.0, sigmaDevice / 4);
  const double unit = reduce / key.deviceScale;  // user units per pixel
  const ui::Path& path = suitPath(key.suit);
  ui::Rect glyph = path.bounds();
  glyph = ui::Rect(glyph.left * key.scale, glyph.top * key.scale, glyph.width * key.scale, glyph.height * key.scale);
  const double pad = 3 * key.sigma + 2 * unit;
  ui::Rect area = glyph.inflate(pad);
  int w = int(std::ceil(area.width / unit)), h = int(std::ceil(area.height / unit));
  GhostMask mask{ui::Image::create(w, h), unit, area.topLeft()};
  cairo_t* mc = cairo_create(mask.image.surface());
  cairo_scale(mc, 1 / unit, 1 / unit);
  cairo_translate(mc, -area.left, -area.top);
  cairo_scale(mc, key.scale, key.scale);
  path.addTo(mc);
  cairo_set_source_rgba(mc, 1, 1, 1, 1);
  cairo_fill(mc);
  cairo_destroy(mc);
  ui::gaussianBlurInPlace(mask.image.surface(), sigmaDevice / reduce);
  cache.insert(cache.begin(), {key, std::move(mask)});
  if (cache.size() > 6) cache.pop_back();
  return cache.front().second;
}

// A suit glyph centred on `center`, `scale` canvas units per path unit,
// filled in white at `alpha` and blurred with `sigma` canvas units.
void drawGhostSuit(cairo_t* cr, Point center, Suit suit, double sigma, double alpha, double scale) {
  const GhostMask& m = ghostMask({suit, scale, sigma, ui::deviceScale(cr)});
  cairo_save(cr);
  cairo_translate(cr, center.x - 50 * scale + m.origin.x, center.y - 50 * scale + m.origin.y);
  cairo_scale(cr, m.unit, m.unit);
  cairo_set_source_surface(cr, m.image.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_paint_with_alpha(cr, alpha);
  cairo_restore(cr);
}

}  // namespace

namespace {

// Device pixels per pixel of the picture that is painted and then scaled up:
// everything in it is a wide gradient or a wide blur, so a quarter of the
// resolution looks the same and costs a sixteenth.
constexpr double kReduction = 4;

void paintWashAndGhosts(cairo_t* cr, Size size, double t) {
  const double w = size.width, h = size.height;
  const double a = t - 0.5;
  const double s = size.shortestSide();
  const double side = 2 * 0.95 * s;
  const ui::Rect square = ui::Rect::fromCenter(size.center(), side, side);
  ui::Gradient::radial({0.02 * a, 0.07 * a - 0.12}, 1.05 + 0.03 * a, {0xFF14181E, 0xFF0A0C0F, 0xFF070809},
                       {0, 0.55, 1})
      .apply(cr, square);
  cairo_paint(cr);
  drawGhostSuit(cr, {w * (1.02 + 0.018 * a), h * (0.88 + 0.012 * a)}, kSpadeSuit, 42, 0.04, s / 100 * 3.4);
  drawGhostSuit(cr, {w * (-0.08 - 0.014 * a), h * (0.14 - 0.01 * a)}, kHeartSuit, 38, 0.035, s / 100 * 3.0);
}

}  // namespace

void MenuBackdropPainter::paint(cairo_t* cr, Size size) const {
  const double w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);

  const double device = std::max(ui::deviceScale(cr), 1e-3);
  const double unit = kReduction / device;  // user units per picture pixel
  ui::Image picture = ui::Image::create(int(std::ceil(w / unit)) + 1, int(std::ceil(h / unit)) + 1);
  cairo_t* pc = cairo_create(picture.surface());
  cairo_scale(pc, 1 / unit, 1 / unit);
  paintWashAndGhosts(pc, size, t);
  cairo_destroy(pc);

  cairo_scale(cr, unit, unit);
  cairo_set_source_surface(cr, picture.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
}

MenuBackdrop::MenuBackdrop(bool watermark) : watermark_(watermark) {}

MenuBackdrop::~MenuBackdrop() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
}

double MenuBackdrop::paintedDrift() const { return painted_; }

void MenuBackdrop::setWatermark(bool watermark) {
  if (watermark == watermark_) return;
  watermark_ = watermark;
  markNeedsBuild();
}

void MenuBackdrop::didMount() {
  if (rt::Scheduler* scheduler = tree() ? tree()->scheduler() : nullptr)
    drift_ = std::make_unique<ui::SteppedLoop>(
        *scheduler, kDrift, [this](double drift) { return paintedStep(drift) != painted_; },
        [this](double drift) { showDrift(drift); });
  disabledListener_ = ui::addAnimationsDisabledListener([this] { syncDrift(); });
  syncDrift();
}

void MenuBackdrop::didUnmount() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
  disabledListener_ = 0;
  drift_.reset();
}

void MenuBackdrop::syncDrift() {
  if (drift_ && ui::animationsDisabled()) drift_->stop();
  updatePainter();
  if (drift_ && !ui::animationsDisabled() && !drift_->running()) drift_->start();
}

// The drift is painted in steps of an eighth of its run (3 s): the wash
// and the ghosts then move by 3 to 6 pixels at 1280 by 720, which changes
// no pixel by more than a fraction of a level, so the backdrop (and with it
// the whole window) is painted again well under once a second, and the
// drift sleeps on the scheduler in between.
constexpr double kDriftSteps = 8;

double MenuBackdrop::paintedStep(double drift) {
  return ui::animationsDisabled() ? 0.5 : std::round(drift * kDriftSteps) / kDriftSteps;
}

void MenuBackdrop::updatePainter() { showDrift(drift_ ? drift_->value() : 0); }

void MenuBackdrop::showDrift(double drift) {
  double t = paintedStep(drift);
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
