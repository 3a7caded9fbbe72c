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

// The blurred glyph of `suit` at `scale` canvas units per path unit, blurred
// with `sigma` canvas units, for a canvas of `deviceScale`. Made only while
// the backdrop's picture is painted (once per window size), so nothing keeps it.
GhostMask ghostMask(Suit suit, double scale, double sigma, double deviceScale) {
  const double sigmaDevice = sigma * deviceScale;
  // About 4 image pixels of blur: reduce by sigma / 4 (never enlarge).
  const double reduce = std::max(1.0, sigmaDevice / 4);
  const double unit = reduce / deviceScale;  // user units per pixel
  const ui::Path& path = suitPath(suit);
  ui::Rect glyph = path.bounds();
  glyph = ui::Rect(glyph.left * scale, glyph.top * scale, glyph.width * scale, glyph.height * scale);
  const double pad = 3 * sigma + 2 * unit;
  ui::Rect area = glyph.inflate(pad);
  int w = int(std::ceil(area.width / unit)), h = int(std::ceil(area.height / unit));
  GhostMask mask{ui::Image::create(w, h), unit, area.topLeft()};
  cairo_t* mc = cairo_create(mask.image.surface());
  cairo_scale(mc, 1 / unit, 1 / unit);
  cairo_translate(mc, -area.left, -area.top);
  cairo_scale(mc, scale, scale);
  path.addTo(mc);
  cairo_set_source_rgba(mc, 1, 1, 1, 1);
  cairo_fill(mc);
  cairo_destroy(mc);
  ui::gaussianBlurInPlace(mask.image.surface(), sigmaDevice / reduce);
  return mask;
}

// A suit glyph centred on `center`, `scale` canvas units per path unit,
// filled in white at `alpha` and blurred with `sigma` canvas units.
void drawGhostSuit(cairo_t* cr, Point center, Suit suit, double sigma, double alpha, double scale) {
  const GhostMask m = ghostMask(suit, scale, sigma, ui::deviceScale(cr));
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

void paintWashAndGhosts(cairo_t* cr, Size size) {
  const double w = size.width, h = size.height;
  const double s = size.shortestSide();
  const double side = 2 * 0.95 * s;
  const ui::Rect square = ui::Rect::fromCenter(size.center(), side, side);
  ui::Gradient::radial({0, -0.12}, 1.05, {0xFF14181E, 0xFF0A0C0F, 0xFF070809}, {0, 0.55, 1}).apply(cr, square);
  cairo_paint(cr);
  drawGhostSuit(cr, {w * 1.02, h * 0.88}, kSpadeSuit, 42, 0.04, s / 100 * 3.4);
  drawGhostSuit(cr, {w * -0.08, h * 0.14}, kHeartSuit, 38, 0.035, s / 100 * 3.0);
}

// The drift moves the whole painting by these shares of the window's width
// and height from one end to the other.
constexpr double kDriftX = 0.016, kDriftY = 0.011;

// The painting at full resolution, larger than the window by the drift's
// reach on every side: each step of the drift shows it moved by whole
// device pixels, which is a copy, and it is painted again only for a new
// size or device scale.
struct DriftPicture {
  int width = 0, height = 0;  // the window in device pixels
  double scale = 1;           // device pixels per user unit
  int marginX = 0, marginY = 0;
  ui::Image image;  // (width + 2 marginX) x (height + 2 marginY)
  ui::KeptUse use;
};

DriftPicture renderDriftPicture(Size size, double scale) {
  DriftPicture p;
  p.width = int(std::ceil(size.width * scale));
  p.height = int(std::ceil(size.height * scale));
  p.scale = scale;
  p.marginX = int(std::ceil(kDriftX / 2 * p.width)) + 1;
  p.marginY = int(std::ceil(kDriftY / 2 * p.height)) + 1;
  const int fullW = p.width + 2 * p.marginX, fullH = p.height + 2 * p.marginY;
  const double unit = kReduction / scale;  // user units per reduced pixel
  ui::Image reduced = ui::Image::create(int(std::ceil(fullW / kReduction)) + 1, int(std::ceil(fullH / kReduction)) + 1);
  cairo_t* rc = cairo_create(reduced.surface());
  cairo_scale(rc, 1 / unit, 1 / unit);
  cairo_translate(rc, p.marginX / scale, p.marginY / scale);
  paintWashAndGhosts(rc, size);
  cairo_destroy(rc);
  p.image = ui::Image::create(fullW, fullH);
  cairo_t* fc = cairo_create(p.image.surface());
  cairo_scale(fc, kReduction, kReduction);
  cairo_set_source_surface(fc, reduced.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(fc), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(fc), CAIRO_EXTEND_PAD);
  cairo_set_operator(fc, CAIRO_OPERATOR_SOURCE);
  cairo_paint(fc);
  cairo_destroy(fc);
  return p;
}

// The pictures of the last sizes painted (the menu's and the table's black
// backdrop share one while the window keeps its size).
std::vector<DriftPicture>& driftPictures() {
  static std::vector<DriftPicture> pictures;
  return pictures;
}

// Keeps those a backdrop still shown painted with (the menu's under a table,
// the black table's own).
void releaseDriftPictures() {
  auto& pictures = driftPictures();
  std::erase_if(pictures, [](const DriftPicture& p) { return !p.use.used(); });
  if (pictures.empty()) std::vector<DriftPicture>().swap(pictures);
}

const DriftPicture& driftPicture(Size size, double scale, bool cached) {
  const int w = int(std::ceil(size.width * scale)), h = int(std::ceil(size.height * scale));
  auto& pictures = driftPictures();
  if (cached)
    for (auto it = pictures.begin(); it != pictures.end(); ++it)
      if (it->width == w && it->height == h && it->scale == scale) {
        std::rotate(pictures.begin(), it, it + 1);
        pictures.front().use.touch();
        return pictures.front();
      }
  ui::addMemoryReleaser(releaseDriftPictures);
  pictures.insert(pictures.begin(), renderDriftPicture(size, scale));
  if (pictures.size() > 2) pictures.pop_back();
  pictures.front().use.touch();
  return pictures.front();
}

void paintDrift(cairo_t* cr, Size size, double t, bool cached) {
  const double w = size.width, h = size.height;
  if (w <= 0 || h <= 0) return;
  const double scale = std::max(ui::deviceScale(cr), 1e-3);
  const DriftPicture& p = driftPicture(size, scale, cached);
  const double a = std::clamp(t, 0.0, 1.0) - 0.5;
  const int dx = int(std::lround(a * kDriftX * p.width)), dy = int(std::lround(a * kDriftY * p.height));
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_clip(cr);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, p.image.surface(), dx - p.marginX, dy - p.marginY);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

void MenuBackdropPainter::paint(cairo_t* cr, Size size) const { paintDrift(cr, size, t, true); }

void MenuBackdropPainter::paintUncached(cairo_t* cr, Size size) const { paintDrift(cr, size, t, false); }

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
  if (drift_) drift_->setMuted(!tickersEnabled());
  disabledListener_ = ui::addAnimationsDisabledListener([this] { syncDrift(); });
  syncDrift();
}

void MenuBackdrop::didUnmount() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
  disabledListener_ = 0;
  drift_.reset();
}

// Covered by an opaque page, the drift holds where it is (nothing of it is
// seen) and goes on from there, the same way, once the page above leaves.
void MenuBackdrop::tickerModeChanged(bool enabled) {
  if (drift_) drift_->setMuted(!enabled);
}

void MenuBackdrop::syncDrift() {
  if (drift_ && ui::animationsDisabled()) drift_->stop();
  updatePainter();
  if (drift_ && !ui::animationsDisabled() && !drift_->running()) drift_->start();
}

// The drift is painted in steps of an eighth of its run (3 s): the picture
// then moves by 2 to 3 pixels at 1280 by 720, so the backdrop (and with it
// the whole window) is painted again well under once a second, each time
// as a copy of the kept picture, and the drift sleeps on the scheduler in
// between.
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
  // No layer of its own: each step of the drift is a copy of a picture
  // painted once (see MenuBackdropPainter).
  std::vector<ui::NodePtr> layers{ui::Positioned::fill(paint_)};
  if (watermark_)
    layers.push_back(ui::Positioned::fill(ui::make<ui::Align>(kWatermarkAlignment, brandSpadeWatermark())));
  return ui::make<ui::IgnorePointer>(
      ui::make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::paint
