// The thin ring round the avatar of the seat whose turn has a deadline: a
// clockwise arc from the top that empties linearly until the deadline.
//
// The arc's end creeps a few pixels a second, so the ring does not follow
// the frame clock: it sleeps on the tree's Scheduler until its end has moved
// kStepPixels along the ring and repaints then (a turn of 30 s on the 52.8 px
// ring wakes about ten times a second instead of sixty). A step repaints only
// the few pixels round the arc's end, not the square with the avatar under it.
#pragma once

#include <cstdint>
#include <memory>

#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"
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
// progress x 360 degrees with round caps (the whole circle seen through that
// sector and the caps, so that the pixels away from the arc's ends are the
// same for every progress).
void paintTurnRing(cairo_t* cr, double side, double progress, Color color, Color track, double strokeWidth);

// The part of a ring of side `side` that changes when its arc's end moves
// from progress `from` to `to` (either way): the arc between the two ends
// with its round cap and a pixel of antialiasing, in the ring's square.
ui::Rect turnRingChangedArea(double side, double strokeWidth, double from, double to);

class RingStepArea;

class TurnCountdownRing : public ui::Component {
 public:
  // How far along the ring (logical pixels) the arc's end moves between
  // two repaints.
  static constexpr double kStepPixels = 0.5;
  // A change of progress up to this repaints only the arc's end (a step);
  // a longer one the whole square.
  static constexpr double kPartialStepLimit = 0.05;

  // `clock` gives the local wall time; it must outlive the ring.
  TurnCountdownRing(const rt::Clock& clock, TurnRingConfig config);
  ~TurnCountdownRing() override;
  // A new deadline or duration re-synchronises the countdown; other changes
  // (size, colours) leave it running.
  void update(TurnRingConfig config);
  const TurnRingConfig& config() const { return config_; }
  // The remaining fraction shown now.
  double progress() const { return shown_; }
  bool running() const { return timer_ && timer_->active(); }
  std::string typeName() const override { return "TurnCountdownRing"; }

 protected:
  ui::NodePtr build() override;
  // Mounted again after leaving the tree: the countdown is measured anew.
  void didMount() override;
  void didUnmount() override;

 private:
  // Shows the share left now and sleeps until the next step is due.
  void sync();
  // The share of the turn that one step of kStepPixels covers.
  double stepFraction() const;
  // Repaints what changes from progress `from` to `to`.
  void repaintStep(double from, double to);

  const rt::Clock& clock_;
  TurnRingConfig config_;
  double shown_ = 0;
  std::unique_ptr<rt::Timer> timer_;  // while mounted in a tree with a Scheduler
  std::shared_ptr<ui::CustomPaint> paint_;
  std::shared_ptr<RingStepArea> stepArea_;  // what a step repaints
};

}  // namespace zepo::table
