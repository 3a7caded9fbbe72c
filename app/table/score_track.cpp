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

double energyBeamLevelsPerPixel(double beamWidth, double strength, Color color) {
  if (strength <= 0 || beamWidth <= 0) return 0;
  // The flank from 0.28 to 0.5 of the beam: opacity 0.2 to 0.7 of the
  // strength of a colour 72 % of the way to white over the fill.
  const double channel = std::min({color.r(), color.g(), color.b()});
  const double lift = 0.72 * (1 - channel) * 255;
  return 0.5 * std::min(strength, 1.0) * lift / (0.22 * beamWidth);
}

namespace {
// The beam's gradient stops: where across the beam (0 ... 1) and its
// opacity there as a share of the strength.
constexpr double kBeamStopAt[] = {0, 0.28, 0.5, 0.72, 1};
constexpr double kBeamStopOpacity[] = {0, 0.2, 0.7, 0.2, 0};

// The beam's opacity (a share of the strength) at `x` across a beam whose
// left edge is at `left`; the gradient is the same from either end.
double beamOpacityAt(double x, double left, double width) {
  const double u = (x - left) / width;
  if (!(u > 0 && u < 1)) return 0;
  for (int i = 1; i < 5; ++i)
    if (u <= kBeamStopAt[i])
      return kBeamStopOpacity[i - 1] + (kBeamStopOpacity[i] - kBeamStopOpacity[i - 1]) * (u - kBeamStopAt[i - 1]) /
                                           (kBeamStopAt[i] - kBeamStopAt[i - 1]);
  return 0;
}
}  // namespace

double energyBeamChangeLevels(double fillWidth, const EnergyBeamPlace& from, const EnergyBeamPlace& to, double strength,
                              Color color) {
  if (strength <= 0 || fillWidth <= 0 || from.width <= 0 || to.width <= 0) return 0;
  // The difference of two piecewise linear gradients is piecewise linear:
  // its largest size on the fill's pixels lies at one of their stops or at
  // the first or last pixel's centre (half a pixel in from the ends; at a
  // finer device scale the outer half of that half pixel differs by a
  // quarter of a level at most).
  const double first = std::min(0.5, fillWidth / 2), last = fillWidth - first;
  double most = 0;
  auto at = [&](double x) {
    if (x < first || x > last) return;
    most = std::max(most, std::abs(beamOpacityAt(x, from.left, from.width) - beamOpacityAt(x, to.left, to.width)));
  };
  at(first);
  at(last);
  for (const EnergyBeamPlace* p : {&from, &to})
    for (double stop : kBeamStopAt) at(p->left + stop * p->width);
  const double channel = std::min({color.r(), color.g(), color.b()});
  return most * std::min(strength, 1.0) * 0.72 * (1 - channel) * 255;
}

// ---------------------------------------------------------------- fill

// The beam's painter: its paint bounds are where the beam lies now (in
// whole pixels, inside the fill), so a step repaints where the beam was and
// where it is, not the whole fill.
class BeamPaint : public ui::CustomPaint {
 public:
  BeamPaint(Painter painter, std::function<Rect(Size)> place, std::function<bool()> moving)
      : ui::CustomPaint(std::move(painter)), place_(std::move(place)), moving_(std::move(moving)) {}
  Rect paintBounds() const override { return place_(size()); }
  std::string typeName() const override { return "BeamPaint"; }
  // While the beam moves over a still table, the window keeps what lies
  // under the fill (the felt, the panel, the body with its glow): a step
  // restores that where the beam was and is and paints the beam alone.
  // The backdrop is left to a larger overlay that holds it (a banner).
  void paint(ui::PaintContext& ctx) override {
    if (ctx.tree) {
      if (moving_() && !ctx.tree->backdropKeptForOther(this))
        ctx.tree->keepBackdropUnder(this, ctx.toRoot.mapRect(Rect({0, 0}, size())), ctx.cr);
      else
        ctx.tree->releaseBackdrop(this);
    }
    ui::CustomPaint::paint(ctx);
  }
  void detach() override {
    if (tree()) tree()->releaseBackdrop(this);
    ui::CustomPaint::detach();
  }

 private:
  std::function<Rect(Size)> place_;
  std::function<bool()> moving_;
};

ScoreTrackFill::ScoreTrackFill(ScoreTrackFillConfig config) : config_(config) {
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

void ScoreTrackFill::didMount() {
  scheduler_ = tree() ? tree()->scheduler() : nullptr;
  if (scheduler_) beamTimer_ = std::make_unique<rt::Timer>(*scheduler_);
  syncBeam();
}

void ScoreTrackFill::didUnmount() {
  stopBeam(beamValue());
  beamTimer_.reset();
  scheduler_ = nullptr;
}

double ScoreTrackFill::beamPhaseAt(rt::Micros t) const {
  const auto period = std::chrono::duration_cast<rt::Micros>(kBeamPeriod).count();
  const auto elapsed = std::max<std::int64_t>(0, (t - beamStart_).count());
  return double(elapsed % period) / double(period);
}

double ScoreTrackFill::beamValue() const {
  return beamRunning_ && scheduler_ ? beamPhaseAt(scheduler_->monotonic()) : beamHeld_;
}

void ScoreTrackFill::stopBeam(double phase) {
  beamRunning_ = false;
  beamHeld_ = phase;
  if (beamTimer_) beamTimer_->cancel();
}

void ScoreTrackFill::syncBeam() {
  if (scorePulseIntensity(config_.value) <= 0 && !config_.flash) {
    stopBeam(0);
    if (beamShown_ != 0) {
      beamShown_ = 0;
      if (beamPaint_) beamPaint_->markNeedsPaint();
    }
    return;
  }
  // A beam that runs keeps its phase; a still one starts from where it is.
  if (beamRunning_ || !beamTimer_ || ui::animationsDisabled()) return;
  const auto period = std::chrono::duration_cast<rt::Micros>(kBeamPeriod);
  beamStart_ = scheduler_->monotonic() - rt::Micros(std::int64_t(beamHeld_ * double(period.count())));
  beamRunning_ = true;
  stepBeam();
}

bool ScoreTrackFill::beamChanged(double phase) const {
  const double width = paint_ && paint_->hasSize() ? paint_->size().width : 0;
  if (width <= 0) return false;
  const auto shown = EnergyBeamPlace::at(ui::curves::easeInOut(beamShown_), width, config_.fromRight);
  const auto next = EnergyBeamPlace::at(ui::curves::easeInOut(phase), width, config_.fromRight);
  return energyBeamChangeLevels(width, shown, next, strength(), shownColor()) >= kBeamVisibleLevels;
}

void ScoreTrackFill::stepBeam() {
  if (!beamRunning_ || !scheduler_) return;
  const rt::Micros now = scheduler_->monotonic();
  if (!paint_ || !paint_->hasSize()) {
    // Not laid out yet: how far the beam moves is not known.
    beamTimer_->start(kBeamMinStep, [this] { stepBeam(); });
    return;
  }
  const double phase = beamPhaseAt(now);
  // The beam moved far enough to be seen (a period that ends with the beam
  // gone and starts with it hidden changes nothing).
  if (beamChanged(phase)) {
    beamShown_ = phase;
    if (beamPaint_) beamPaint_->markNeedsPaint();
  }
  // The next moment the beam changes visibly, to a millisecond, at most a
  // frame's time apart; at the latest when the period ends. The change
  // grows as the beam moves on, and may fall again as it leaves the fill:
  // looked for a frame's time at a time, then halved down to a millisecond.
  const auto period = std::chrono::duration_cast<rt::Micros>(kBeamPeriod);
  const rt::Micros end = beamStart_ + period * ((now - beamStart_) / period + 1);
  rt::Micros due = end, seen = now;
  for (rt::Micros probe = now + kBeamMinStep; probe < end; probe += kBeamMinStep) {
    if (beamChanged(beamPhaseAt(probe))) {
      due = probe;
      break;
    }
    seen = probe;
  }
  if (due == end && !beamChanged(beamPhaseAt(end - rt::Micros(1)))) seen = due;
  // A change within a frame's time comes a frame's time on anyway.
  if (due - now <= kBeamMinStep) seen = due;
  while (due - seen > rt::Micros(1000)) {
    const rt::Micros mid = seen + (due - seen) / 2;
    if (beamChanged(beamPhaseAt(mid))) due = mid;
    else seen = mid;
  }
  const rt::Micros wait = std::max(due - now, kBeamMinStep);
  beamTimer_->start(wait, [this] { stepBeam(); });
}

void ScoreTrackFill::repaint() {
  if (paint_) paint_->markNeedsPaint();
  if (beamPaint_) beamPaint_->markNeedsPaint();
}

void ScoreTrackFill::paintFill(cairo_t* cr, Size size) const {
  if (size.width <= 0 || size.height <= 0) return;
  const ui::Path shape = roundedRectPath(Rect({0, 0}, size), config_.borderRadius);
  const Color c = shownColor();
  // Glow: the flash's two shadows blended with the single soft one. The
  // fill grows on a new score, so each is shown from a bar of one width.
  const CornerRadii& r = config_.borderRadius;
  const double ends = std::min(size.height / 2, std::max({r.topLeft, r.topRight, r.bottomLeft, r.bottomRight, 0.0}));
  auto bar = [&](double width) { return roundedRectPath(Rect(0, 0, width, size.height), r); };
  auto glow = [&](Color color, double blur) {
    ui::paintBlurredBar(cr, {0, 0}, size.width, bar, ends, color, ui::sigmaForRadius(blur));
  };
  const double flash = std::clamp(shownFlash(), 0.0, 1.0);
  const double soft = shownGlow();
  if (flash < 1 && soft > 0) glow(c.withOpacity(soft * (1 - flash)), kSoftGlowBlur);
  if (flash > 0) {
    glow(c.withOpacity(0.75 * flash), kFlashGlowBlur);
    glow(c.withOpacity(0.35 * flash), kFlashHaloBlur);
  }
  cairo_new_path(cr);
  shape.addTo(cr);
  c.apply(cr);
  cairo_fill(cr);
}

Rect ScoreTrackFill::beamArea(Size size) const {
  if (strength() <= 0 || size.width <= 0 || size.height <= 0) return Rect();
  const auto place = EnergyBeamPlace::at(ui::curves::easeInOut(beamShown_), size.width, config_.fromRight);
  const double left = std::max(0.0, std::floor(place.left)), right = std::min(size.width, std::ceil(place.left + place.width));
  if (right <= left) return Rect();
  return Rect(left, 0, right - left, size.height);
}

void ScoreTrackFill::paintBeam(cairo_t* cr, Size size) const {
  const double i = strength();
  if (i <= 0 || size.width <= 0 || size.height <= 0) return;
  const auto place = EnergyBeamPlace::at(ui::curves::easeInOut(beamShown_), size.width, config_.fromRight);
  if (place.left >= size.width || place.left + place.width <= 0) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double scale = std::max(1.0, std::ceil(std::max(std::abs(m.xx), std::abs(m.yy)) * 8) / 8);
  const Color color = shownColor();
  BeamPicture& pic = beamPicture_;
  if (!pic.image || pic.width != place.width || pic.height != size.height || pic.strength != i ||
      pic.color != color || pic.scale != scale) {
    // The beam at its place at the picture's left edge; the gradient is the
    // same both ways, so one picture serves a fill from either end.
    const int w = int(std::ceil(place.width * scale)), h = int(std::ceil(size.height * scale));
    pic.image = ui::Image::create(w, h, scale);
    cairo_t* pc = cairo_create(pic.image.surface());
    cairo_scale(pc, scale, scale);
    cairo_translate(pc, -place.left, 0);
    paintEnergyBeam(pc, size, ui::curves::easeInOut(beamShown_), i, color, config_.fromRight);
    cairo_destroy(pc);
    pic.width = place.width;
    pic.height = size.height;
    pic.strength = i;
    pic.color = color;
    pic.scale = scale;
  }
  cairo_save(cr);
  cairo_new_path(cr);
  // Inside the fill's straight part a rectangle clips the beam: cairo makes
  // no mask of the rounded ends for it.
  const CornerRadii& r = config_.borderRadius;
  const double maxR = std::min(size.width, size.height) / 2;  // as the path clamps them
  const double leftEnd = std::clamp(std::max(r.topLeft, r.bottomLeft), 0.0, maxR);
  const double rightEnd = std::clamp(std::max(r.topRight, r.bottomRight), 0.0, maxR);
  if (place.left >= leftEnd && place.left + place.width <= size.width - rightEnd)
    cairo_rectangle(cr, 0, 0, size.width, size.height);
  else
    roundedRectPath(Rect({0, 0}, size), r).addTo(cr);
  cairo_clip(cr);
  cairo_translate(cr, place.left, 0);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, pic.image.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_rectangle(cr, 0, 0, pic.image.width(), pic.image.height());
  cairo_fill(cr);
  cairo_restore(cr);
}

NodePtr ScoreTrackFill::build() {
  // The body with its glow, and over it the beam, clipped to the body: the
  // beam's frames repaint the fill's own box, not its glow around it.
  paint_ = make<ui::CustomPaint>([this](cairo_t* cr, Size s) { paintFill(cr, s); });
  paint_->setPaintOverflow(kGlowReach);
  beamPaint_ = make<BeamPaint>([this](cairo_t* cr, Size s) { paintBeam(cr, s); },
                               [this](Size s) { return beamArea(s); }, [this] { return beamRunning_; });
  // The body and its glow kept as an image: a step of the beam copies it
  // under the beam instead of compositing the glow's blur again.
  return make<ui::SizedBox>(INFINITY, kHeight,
                            make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(make<ui::RepaintBoundary>(paint_)),
                                                                 ui::Positioned::fill(beamPaint_)},
                                            ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::table
