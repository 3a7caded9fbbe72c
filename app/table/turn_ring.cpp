#include "app/table/turn_ring.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace zepo::table {

using ui::make;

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
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_new_path(cr);
    const double start = -M_PI / 2;
    cairo_arc(cr, c, c, r, start, start + std::min(progress, 1.0) * 2 * M_PI);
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

void TurnCountdownRing::sync() {
  const std::int64_t now = clock_.nowEpochMs();
  const double fraction = turnRemainingFraction(config_.expiresAt, config_.durationMs, now);
  if (fraction != shown_) {
    shown_ = fraction;
    if (paint_) paint_->markNeedsPaint();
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
  return make<ui::SizedBox>(config_.size, config_.size, paint_);
}

}  // namespace zepo::table
