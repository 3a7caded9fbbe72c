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
  controller_ = std::make_unique<ui::AnimationController>(ui::Micros(1));
  controller_->addListener([this] {
    if (paint_) paint_->markNeedsPaint();
  });
  sync();
}

TurnCountdownRing::~TurnCountdownRing() = default;

void TurnCountdownRing::update(TurnRingConfig config) {
  const bool resync = config.expiresAt != config_.expiresAt || config.durationMs != config_.durationMs;
  const bool look = config.size != config_.size || config.color != config_.color ||
                    config.trackColor != config_.trackColor || config.strokeWidth != config_.strokeWidth;
  config_ = config;
  if (resync) sync();
  if (look) markNeedsBuild();
}

void TurnCountdownRing::sync() {
  const std::int64_t now = clock_.nowEpochMs();
  const std::int64_t remaining = std::max<std::int64_t>(config_.expiresAt - now, 0);
  controller_->stop();
  controller_->setValue(turnRemainingFraction(config_.expiresAt, config_.durationMs, now));
  if (remaining > 0)
    controller_->animateTo(0, std::chrono::duration_cast<ui::Micros>(std::chrono::milliseconds(remaining)));
}

void TurnCountdownRing::didUnmount() { controller_->stop(); }

ui::NodePtr TurnCountdownRing::build() {
  paint_ = make<ui::CustomPaint>(
      [this](cairo_t* cr, Size s) {
        paintTurnRing(cr, std::min(s.width, s.height), progress(), config_.color, config_.trackColor,
                      config_.strokeWidth);
      },
      Size(config_.size, config_.size));
  return make<ui::SizedBox>(config_.size, config_.size, paint_);
}

}  // namespace zepo::table
