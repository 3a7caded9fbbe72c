// A slow back-and-forth value for decorations whose picture changes only in
// visible steps (the menu backdrop's drift painted in eighths, the breathing
// spade followed in quarter pixels).
//
// An AnimationController would tick on every frame, and with it keep GTK's
// frame clock running at 60 Hz for a picture that changes a few times a
// second or less. A SteppedLoop instead sleeps on the Scheduler until the
// time its next visible change is due: within each run the value moves one
// way only, and `changed` compares with the picture shown for a value close
// to the current one, so once it holds it keeps holding for the rest of the
// run; its first moment is found by bisection over the run's remaining time
// (to a millisecond). The loop also wakes at the end of every run and
// reports the run's exact end value.
#pragma once

#include <functional>

#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"

namespace zepo::ui {

class SteppedLoop {
 public:
  // Whether the picture for `value` differs visibly from the one shown now.
  using Changed = std::function<bool(double value)>;
  // Called with the value when the picture is due to change (and at the end
  // of each run); it shows the new picture.
  using Step = std::function<void(double value)>;

  // How close to the moment of a change the loop wakes.
  static constexpr rt::Micros kResolution{1000};

  // The value runs linearly from 0 to 1 in `run`, back to 0 in `run`, and so
  // on, while started.
  SteppedLoop(rt::Scheduler& scheduler, rt::Micros run, Changed changed, Step step);
  ~SteppedLoop();
  SteppedLoop(const SteppedLoop&) = delete;
  SteppedLoop& operator=(const SteppedLoop&) = delete;

  // Runs up from the current value (from 0 when it stands at 1), taking the
  // whole `run` for the first way up, then back and forth.
  void start();
  // Holds the value where it is now.
  void stop();
  bool running() const { return running_; }
  // While muted a running loop sleeps without a timer and its value stands
  // still; let go, it goes on from that value the way it was going (its
  // clock shifted by the time it was muted).
  void setMuted(bool muted);
  bool muted() const { return muted_; }
  // The value now (exact, from the scheduler's clock).
  double value() const;
  // When the loop wakes next (scheduler time), while running.
  rt::Micros nextWake() const { return wakeAt_; }

 private:
  double valueAt(rt::Micros t) const;
  // When the run under way at `t` ends.
  rt::Micros runEnd(rt::Micros t) const;
  void schedule();
  void wake();

  rt::Scheduler& scheduler_;
  rt::Timer timer_;
  rt::Micros run_;
  Changed changed_;
  Step step_;
  bool running_ = false;
  bool muted_ = false;
  rt::Micros mutedAt_{0};
  double from_ = 0;      // the value at start_
  rt::Micros start_{0};  // when the current start() began
  double held_ = 0;      // the value while stopped
  rt::Micros wakeAt_{0};
  bool wakeAtRunEnd_ = false;
  double endValue_ = 1;  // of the run under way
  rt::Lifetime lifetime_;
};

}  // namespace zepo::ui
