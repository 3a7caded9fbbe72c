#include "app/table/score_track.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

namespace {
// Blur radii of the fill's glows: the soft one, and the flash's two.
constexpr double kSoftGlowBlur = 6;
constexpr double kFlashGlowBlur = 10;
constexpr double kFlashHaloBlur = 16;
// How far the widest glow reaches beyond the fill: 3 sigma, and a pixel or
// two where its mask meets whole device pixels.
const double kGlowReach = 3 * ui::sigmaForRadius(kFlashHaloBlur) + 2;
}  // namespace

ui::Path roundedRectPath(const Rect& r, const CornerRadii& radii) {
  ui::Path p;
  if (r.width <= 0 || r.height <= 0) return p;
  const double maxR = std::min(r.width, r.height) / 2;
  auto cl = [maxR](double v) { return std::clamp(v, 0.0, maxR); };
  const double tl = cl(radii.topLeft), tr = cl(radii.topRight), br = cl(radii.bottomRight), bl = cl(radii.bottomLeft);
  const double k = 0.5522847498307936;  // circle quadrant by a cubic
  const double l = r.left, t = r.top, rr = r.left + r.width, b = r.top + r.height;
  p.moveTo(l + tl, t);
  p.lineTo(rr - tr, t);
  if (tr > 0) p.cubicTo(rr - tr + tr * k, t, rr, t + tr - tr * k, rr, t + tr);
  p.lineTo(rr, b - br);
  if (br > 0) p.cubicTo(rr, b - br + br * k, rr - br + br * k, b, rr - br, b);
  p.lineTo(l + bl, b);
  if (bl > 0) p.cubicTo(l + bl - bl * k, b, l, b - bl + bl * k, l, b - bl);
  p.lineTo(l, t + tl);
  if (tl > 0) p.cubicTo(l, t + tl - tl * k, l + tl - tl * k, t, l + tl, t);
  p.close();
  return p;
}

std::string exactPaintKey(const char* what, std::initializer_list<double> values) {
  std::string key = what;
  for (double v : values) {
    char buf[40];
    std::snprintf(buf, sizeof buf, " %a", v);
    key += buf;
  }
  return key;
}

double scorePulseIntensity(double value) {
  const double x = std::clamp(value / 0.8, 0.0, 1.0);
  if (x <= 0) return 0;
  const double y = std::clamp((x - 0.25) / 0.75, 0.0, 1.0);
  return ui::curves::easeIn(y);
}

Color scoreUrgencyColor(Color color, bool favourable, double value) {
  const double i = scorePulseIntensity(value);
  if (i <= 0) return color;
  return ui::lerp(color, favourable ? kUrgencyGood : kUrgencyBad, i);
}

EnergyBeamPlace EnergyBeamPlace::at(double t, double fillWidth, bool fromRight) {
  EnergyBeamPlace place;
  place.width = std::max(18.0, 0.42 * fillWidth);
  const double p = t * (fillWidth + place.width) - place.width;
  place.left = fromRight ? fillWidth - p - place.width : p;
  return place;
}

void paintEnergyBeam(cairo_t* cr, Size size, double t, double strength, Color color, bool fromRight) {
  if (strength <= 0 || size.width <= 0 || size.height <= 0) return;
  const auto place = EnergyBeamPlace::at(t, size.width, fromRight);
  const Color k = ui::lerp(color, Color(0xFFFFFFFF), 0.72);
  // The gradient starts on the anchored side.
  const double x0 = fromRight ? place.left + place.width : place.left;
  const double x1 = fromRight ? place.left : place.left + place.width;
  cairo_pattern_t* g = cairo_pattern_create_linear(x0, 0, x1, 0);
  auto stop = [g](double at, Color c, double opacity) {
    cairo_pattern_add_color_stop_rgba(g, at, c.r(), c.g(), c.b(), std::clamp(opacity, 0.0, 1.0));
  };
  stop(0, color, 0);
  stop(0.28, k, 0.2 * strength);
  stop(0.5, k, 0.7 * strength);
  stop(0.72, k, 0.2 * strength);
  stop(1, color, 0);
  cairo_save(cr);
  cairo_rectangle(cr, place.left, 0, place.width, size.height);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(g);
}

// ---------------------------------------------------------------- fill

ScoreTrackFill::ScoreTrackFill(ScoreTrackFillConfig config) : config_(config) {
  beam_ = std::make_unique<ui::AnimationController>(std::chrono::duration_cast<ui::Micros>(kBeamPeriod));
  beam_->addListener([this] {
    if (beamPaint_) beamPaint_->markNeedsPaint();
  });
  const auto look = std::chrono::duration_cast<ui::Micros>(kLookDuration);
  const double i = strength();
  color_ = std::make_unique<ui::AnimatedValue<Color>>(targetColor(), look, ui::curves::easeOutCubic,
                                                      [this] { repaint(); });
  glow_ = std::make_unique<ui::AnimatedValue<double>>(config_.flash ? 0.0 : 0.22 * i, look, ui::curves::easeOutCubic,
                                                       [this] { repaint(); });
  flashShare_ = std::make_unique<ui::AnimatedValue<double>>(config_.flash ? 1.0 : 0.0, look,
                                                             ui::curves::easeOutCubic, [this] { repaint(); });
  syncBeam();
}

ScoreTrackFill::~ScoreTrackFill() = default;

double ScoreTrackFill::strength() const {
  return std::max(scorePulseIntensity(config_.value), config_.flash ? 1.0 : 0.0);
}

Color ScoreTrackFill::targetColor() const {
  return scoreUrgencyColor(config_.color, config_.favourable, config_.value);
}

void ScoreTrackFill::update(ScoreTrackFillConfig config) {
  const bool resync = config.value != config_.value || config.flash != config_.flash;
  const bool shape = !(config.borderRadius == config_.borderRadius) || config.fromRight != config_.fromRight;
  config_ = config;
  color_->animateTo(targetColor());
  glow_->animateTo(config_.flash ? 0.0 : 0.22 * strength());
  flashShare_->animateTo(config_.flash ? 1.0 : 0.0);
  if (resync) syncBeam();
  if (shape) repaint();
}

void ScoreTrackFill::syncBeam() {
  if (scorePulseIntensity(config_.value) <= 0 && !config_.flash) {
    beam_->stop();
    beam_->setValue(0);
    return;
  }
  // A beam that runs keeps its phase; a still one starts from where it is.
  if (!beam_->isAnimating() && !ui::animationsDisabled()) beam_->repeat(false);
}

void ScoreTrackFill::didUnmount() { beam_->stop(); }

void ScoreTrackFill::repaint() {
  if (paint_) paint_->markNeedsPaint();
  if (beamPaint_) beamPaint_->markNeedsPaint();
}

void ScoreTrackFill::paintFill(cairo_t* cr, Size size) const {
  if (size.width <= 0 || size.height <= 0) return;
  const ui::Path shape = roundedRectPath(Rect({0, 0}, size), config_.borderRadius);
  const Color c = shownColor();
  // Glow: the flash's two shadows blended with the single soft one.
  const double flash = std::clamp(shownFlash(), 0.0, 1.0);
  const double soft = shownGlow();
  if (flash < 1 && soft > 0)
    ui::paintBlurredPath(cr, shape, c.withOpacity(soft * (1 - flash)), ui::sigmaForRadius(kSoftGlowBlur));
  if (flash > 0) {
    ui::paintBlurredPath(cr, shape, c.withOpacity(0.75 * flash), ui::sigmaForRadius(kFlashGlowBlur));
    ui::paintBlurredPath(cr, shape, c.withOpacity(0.35 * flash), ui::sigmaForRadius(kFlashHaloBlur));
  }
  cairo_new_path(cr);
  shape.addTo(cr);
  c.apply(cr);
  cairo_fill(cr);
}

void ScoreTrackFill::paintBeam(cairo_t* cr, Size size) const {
  const double i = strength();
  if (i <= 0 || size.width <= 0 || size.height <= 0) return;
  cairo_new_path(cr);
  roundedRectPath(Rect({0, 0}, size), config_.borderRadius).addTo(cr);
  cairo_clip(cr);
  paintEnergyBeam(cr, size, ui::curves::easeInOut(beam_->value()), i, shownColor(), config_.fromRight);
}

NodePtr ScoreTrackFill::build() {
  // The body with its glow, and over it the beam, clipped to the body: the
  // beam's frames repaint the fill's own box, not its glow around it.
  paint_ = make<ui::CustomPaint>([this](cairo_t* cr, Size s) { paintFill(cr, s); });
  paint_->setPaintOverflow(kGlowReach);
  beamPaint_ = make<ui::CustomPaint>([this](cairo_t* cr, Size s) { paintBeam(cr, s); });
  beamPaint_->setPaintOverflow(0);
  return make<ui::SizedBox>(INFINITY, kHeight,
                            make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(paint_), ui::Positioned::fill(beamPaint_)},
                                            ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::table
