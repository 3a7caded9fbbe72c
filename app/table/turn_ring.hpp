// The thin ring round the avatar of the seat whose turn has a deadline: a
// clockwise arc from the top that empties linearly until the deadline.
#pragma once

#include <cstdint>
#include <memory>

#include "app/rt/scheduler.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;
using ui::Size;

struct TurnRingConfig {
  Color color = Color(0xFFF7F3EA);
  Color trackColor = Color(0);
  std::int64_t expiresAt = 0;   // deadline, epoch ms
  std::int64_t durationMs = 0;  // full length of the turn
  double size = 52.8;           // diameter
  double strokeWidth = 2;
};

// The share of the turn left at `nowMs`: clamp(max(expiresAt - now, 0) /
// max(durationMs, 1), 0, 1).
double turnRemainingFraction(std::int64_t expiresAt, std::int64_t durationMs, std::int64_t nowMs);

// Strokes the ring on a square of side `side`: the track circle (radius
// (side - stroke) / 2) and, above 0, the arc from -90 degrees clockwise over
// progress x 360 degrees with round caps.
void paintTurnRing(cairo_t* cr, double side, double progress, Color color, Color track, double strokeWidth);

class TurnCountdownRing : public ui::Component {
 public:
  // `clock` gives the local wall time; it must outlive the ring.
  TurnCountdownRing(const rt::Clock& clock, TurnRingConfig config);
  ~TurnCountdownRing() override;
  // A new deadline or duration re-synchronises the countdown; other changes
  // (size, colours) leave it running.
  void update(TurnRingConfig config);
  const TurnRingConfig& config() const { return config_; }
  // The remaining fraction shown now.
  double progress() const { return controller_->value(); }
  bool running() const { return controller_->isAnimating(); }
  std::string typeName() const override { return "TurnCountdownRing"; }

 protected:
  ui::NodePtr build() override;
  // Mounted again after leaving the tree: the countdown is measured anew.
  void didMount() override {
    if (!controller_->isAnimating()) sync();
  }
  void didUnmount() override;

 private:
  void sync();

  const rt::Clock& clock_;
  TurnRingConfig config_;
  std::unique_ptr<ui::AnimationController> controller_;
  std::shared_ptr<ui::CustomPaint> paint_;
};

}  // namespace zepo::table
