#include "app/table/turn_ring.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace zepo::table {

using ui::make;
using ui::Rect;

double turnRemainingFraction(std::int64_t expiresAt, std::int64_t durationMs, std::int64_t nowMs) {
  const double remaining = static_cast<double>(std::max<std::int64_t>(expiresAt - nowMs, 0));
  return std::clamp(remaining / static_cast<double>(std::max<std::int64_t>(durationMs, 1)), 0.0, 1.0);
}

void paintTurnRing(cairo_t* cr, double side, double progress, Color color, Color track, double strokeWidth) {
  const double r = (side - strokeWidth) / 2;
  if (r <= 0) return;
  const double c = side / 2;
  cairo_save(cr);
  cairo_set_line_width(cr, strokeWidth);
  if (track.alpha() > 0) {
    cairo_new_path(cr);
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    track.apply(cr);
    cairo_stroke(cr);
  }
  if (progress > 0) {
    // The whole circle, shown through the sector from the top to the arc's
    // end and a round cap at each end: away from its ends the arc's pixels
    // do not depend on how long it is, so a step changes only the pixels
    // round its end (an arc stroked to its length would be split into other
    // curves and land a few levels differently all along).
    if (progress < 1) {
      const double start = -M_PI / 2, end = start + progress * 2 * M_PI;
      cairo_new_path(cr);
      cairo_move_to(cr, c, c);
      cairo_arc(cr, c, c, side, start, end);
      cairo_close_path(cr);
      for (double a : {start, end}) {
        cairo_new_sub_path(cr);
        cairo_arc(cr, c + r * std::cos(a), c + r * std::sin(a), strokeWidth / 2, 0, 2 * M_PI);
      }
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
      cairo_clip(cr);
    }
    cairo_new_path(cr);
    cairo_arc(cr, c, c, r, 0, 2 * M_PI);
    color.apply(cr);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

TurnCountdownRing::TurnCountdownRing(const rt::Clock& clock, TurnRingConfig config)
    : clock_(clock), config_(config) {
  shown_ = turnRemainingFraction(config_.expiresAt, config_.durationMs, clock_.nowEpochMs());
}

TurnCountdownRing::~TurnCountdownRing() = default;

void TurnCountdownRing::update(TurnRingConfig config) {
  const bool resync = config.expiresAt != config_.expiresAt || config.durationMs != config_.durationMs;
  const bool look = config.size != config_.size || config.color != config_.color ||
                    config.trackColor != config_.trackColor || config.strokeWidth != config_.strokeWidth;
  config_ = config;
  if (resync || look) sync();
  if (look) markNeedsBuild();
}

void TurnCountdownRing::didMount() {
  if (rt::Scheduler* scheduler = tree() ? tree()->scheduler() : nullptr)
    timer_ = std::make_unique<rt::Timer>(*scheduler);
  sync();
}

void TurnCountdownRing::didUnmount() { timer_.reset(); }

double TurnCountdownRing::stepFraction() const {
  const double circumference = M_PI * std::max(config_.size - config_.strokeWidth, 1.0);
  return std::clamp(kStepPixels / circumference, 1e-4, 1.0);
}

Rect turnRingChangedArea(double side, double strokeWidth, double from, double to) {
  const double r = (side - strokeWidth) / 2;
  const double lo = std::clamp(std::min(from, to), 0.0, 1.0), hi = std::clamp(std::max(from, to), 0.0, 1.0);
  if (r <= 0 || lo == hi) return Rect();
  const double c = side / 2;
  const double start = -M_PI / 2;
  // The arc between the two ends: its end points and the quadrant extremes
  // it passes, widened by the round cap and a pixel of antialiasing.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  auto add = [&](double angle) {
    const double x = c + r * std::cos(angle), y = c + r * std::sin(angle);
    left = std::min(left, x);
    right = std::max(right, x);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  };
  const double a0 = start + lo * 2 * M_PI, a1 = start + hi * 2 * M_PI;
  add(a0);
  add(a1);
  for (double q = std::ceil(a0 / (M_PI / 2)) * (M_PI / 2); q < a1; q += M_PI / 2) add(q);
  const double reach = strokeWidth / 2 + 1;
  return Rect(left - reach, top - reach, right - left + 2 * reach, bottom - top + 2 * reach)
      .intersect(Rect(0, 0, side, side));
}

// Draws nothing: its paint bounds are the part of the ring the last step
// changed, so marking it repaints that part of the window (and of a kept
// layer's image above it) with the ring under it, not the whole square.
class RingStepArea : public ui::Node {
 public:
  // Steps taken before a frame showed the last one add up.
  void add(const Rect& area) {
    area_ = shown_ || area_.isEmpty() ? area : area.isEmpty() ? area_ : area_.expandToInclude(area);
    shown_ = false;
  }
  Rect paintBounds() const override { return area_; }
  void paint(ui::PaintContext& ctx) override {
    shown_ = true;
    ui::Node::paint(ctx);
  }
  std::string typeName() const override { return "RingStepArea"; }

 private:
  Rect area_;
  bool shown_ = true;
};

void TurnCountdownRing::repaintStep(double from, double to) {
  if (!paint_) return;
  // A long jump (a new deadline) or a ring not shown yet repaints the
  // square; a step only the arc's end, where it was and is now.
  if (!stepArea_ || !stepArea_->attached() || std::abs(from - to) > kPartialStepLimit ||
      paint_->paintedRectInRoot().isEmpty()) {
    paint_->markNeedsPaint();
    return;
  }
  const double side = std::min(paint_->size().width, paint_->size().height);
  stepArea_->add(turnRingChangedArea(side, config_.strokeWidth, from, to));
  stepArea_->markNeedsPaint();
}

void TurnCountdownRing::sync() {
  const std::int64_t now = clock_.nowEpochMs();
  const double fraction = turnRemainingFraction(config_.expiresAt, config_.durationMs, now);
  if (fraction != shown_) {
    const double was = shown_;
    shown_ = fraction;
    repaintStep(was, fraction);
  }
  if (!timer_) return;
  timer_->cancel();
  const std::int64_t remaining = std::max<std::int64_t>(config_.expiresAt - now, 0);
  if (remaining <= 0) return;
  // The next step, or the deadline when that comes first (whole ms, at least one).
  const double stepMs = stepFraction() * static_cast<double>(std::max<std::int64_t>(config_.durationMs, 1));
  const std::int64_t waitMs =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(std::ceil(stepMs)), 1, remaining);
  timer_->start(std::chrono::milliseconds(waitMs), [this] { sync(); });
}

ui::NodePtr TurnCountdownRing::build() {
  paint_ = make<ui::CustomPaint>(
      [this](cairo_t* cr, Size s) {
        paintTurnRing(cr, std::min(s.width, s.height), progress(), config_.color, config_.trackColor,
                      config_.strokeWidth);
      },
      Size(config_.size, config_.size));
  // The stroke's outer edge is the square's edge.
  paint_->setPaintOverflow(0);
  stepArea_ = make<RingStepArea>();
  return make<ui::SizedBox>(config_.size, config_.size,
                            make<ui::Stack>(std::vector<ui::NodePtr>{paint_, ui::Positioned::fill(stepArea_)},
                                            ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::table
