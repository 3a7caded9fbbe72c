// Animation: curves, the frame ticker, controllers and implicit tweens.
//
// A FrameTicker calls its subscribers once per frame with the frame's time:
// the root view's ticks on GTK's frame clock; SchedulerTicker ticks on an
// rt::Scheduler (a VirtualScheduler in tests, so values at given times are
// exact). Controllers compute their value from the time elapsed since they
// started, never from the number of ticks.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/ui/geometry.hpp"

namespace zepo::ui {

using rt::Micros;
using Millis = std::chrono::milliseconds;

// ---------------------------------------------------------------- curves

using Curve = std::function<double(double)>;

// The cubic Bezier from (0, 0) to (1, 1) with control points (a, b), (c, d).
struct Cubic {
  double a, b, c, d;
  double operator()(double t) const;
};

namespace curves {
double linear(double t);
extern const Curve easeIn;          // (0.42, 0, 1, 1)
extern const Curve easeOut;         // (0, 0, 0.58, 1)
extern const Curve easeInOut;       // (0.42, 0, 0.58, 1)
extern const Curve easeInCubic;     // (0.55, 0.055, 0.675, 0.19)
extern const Curve easeOutCubic;    // (0.215, 0.61, 0.355, 1)
extern const Curve easeInOutCubic;  // (0.645, 0.045, 0.355, 1)
extern const Curve easeOutBack;     // (0.175, 0.885, 0.32, 1.275)
extern const Curve decelerate;      // 1 - (1 - t)^2
// `curve` run over [begin, end] of the time; 0 before, 1 after.
Curve interval(double begin, double end, Curve curve = linear);
// The curve played backwards in time: 1 - curve(1 - t).
Curve flipped(Curve curve);
}  // namespace curves

// ---------------------------------------------------------------- settings

// The platform's request to disable animations (GTK's enable-animations
// setting, read by the root view). Animations then jump to their end.
bool animationsDisabled();
void setAnimationsDisabled(bool disabled);
// Listener for changes; returns an id for removeAnimationsDisabledListener.
int addAnimationsDisabledListener(std::function<void()> f);
void removeAnimationsDisabledListener(int id);

// ---------------------------------------------------------------- ticker

using TickId = std::uint64_t;

class FrameTicker {
 public:
  virtual ~FrameTicker() = default;
  // Time on the ticks' clock now.
  virtual Micros now() const = 0;
  // Calls `f(frameTime)` on every frame until removed.
  virtual TickId add(std::function<void(Micros)> f) = 0;
  virtual void remove(TickId id) = 0;
  virtual size_t activeCount() const = 0;
};

// Ticks every `interval` on a Scheduler while anything is subscribed.
class SchedulerTicker : public FrameTicker {
 public:
  explicit SchedulerTicker(rt::Scheduler& s, Micros interval = Micros(16667));
  ~SchedulerTicker() override;
  Micros now() const override { return sched_.monotonic(); }
  TickId add(std::function<void(Micros)> f) override;
  void remove(TickId id) override;
  size_t activeCount() const override { return subs_.size(); }

 private:
  void tick();
  rt::Scheduler& sched_;
  Micros interval_;
  rt::TaskId task_ = 0;
  TickId next_ = 1;
  std::map<TickId, std::function<void(Micros)>> subs_;
};

// Base for ticker implementations driven from outside (the frame clock).
class ManualTicker : public FrameTicker {
 public:
  explicit ManualTicker(std::function<Micros()> clock, std::function<void()> wake = {})
      : clock_(std::move(clock)), wake_(std::move(wake)) {}
  Micros now() const override { return clock_(); }
  TickId add(std::function<void(Micros)> f) override;
  void remove(TickId id) override { subs_.erase(id); }
  size_t activeCount() const override { return subs_.size(); }
  // Runs every subscriber with `frameTime`.
  void tick(Micros frameTime);

 private:
  std::function<Micros()> clock_;
  std::function<void()> wake_;
  TickId next_ = 1;
  std::map<TickId, std::function<void(Micros)>> subs_;
};

// The ticker that animations of this process use: the root view's frame
// clock once it exists; before that a 60 Hz GLib timer. Tests install a
// SchedulerTicker over a VirtualScheduler with ScopedTicker.
FrameTicker& ticker();
FrameTicker* setTicker(FrameTicker* t);  // returns the previous one
class ScopedTicker {
 public:
  explicit ScopedTicker(FrameTicker& t) : prev_(setTicker(&t)) {}
  ~ScopedTicker() { setTicker(prev_); }
  ScopedTicker(const ScopedTicker&) = delete;
  ScopedTicker& operator=(const ScopedTicker&) = delete;

 private:
  FrameTicker* prev_;
};

// ---------------------------------------------------------------- controller

enum class AnimationStatus { dismissed, forward, reverse, completed };

// A value between lowerBound and upperBound (0 and 1 by default) that runs
// over `duration` on the ticker. Listeners hear every change; status
// listeners hear status changes. A `done` callback given to a run is called
// when that run reaches its target (not when it is stopped or replaced).
class AnimationController {
 public:
  AnimationController(FrameTicker& ticker, Micros duration, double value = 0, double lowerBound = 0,
                      double upperBound = 1);
  // On the process's ticker().
  explicit AnimationController(Micros duration, double value = 0, double lowerBound = 0, double upperBound = 1)
      : AnimationController(ticker(), duration, value, lowerBound, upperBound) {}
  ~AnimationController();
  AnimationController(const AnimationController&) = delete;
  AnimationController& operator=(const AnimationController&) = delete;

  double value() const { return value_; }
  AnimationStatus status() const { return status_; }
  bool isAnimating() const { return tick_ != 0; }
  bool isCompleted() const { return status_ == AnimationStatus::completed; }
  bool isDismissed() const { return status_ == AnimationStatus::dismissed; }
  Micros duration() const { return duration_; }
  void setDuration(Micros d) { duration_ = d; }
  void setReverseDuration(std::optional<Micros> d) { reverseDuration_ = d; }

  // Stops and sets the value.
  void setValue(double v);
  void reset() { setValue(lower_); }
  void forward(std::optional<double> from = std::nullopt, std::function<void()> done = {});
  void reverse(std::optional<double> from = std::nullopt, std::function<void()> done = {});
  // Runs to `target` over the part of the duration that the distance covers
  // (or `duration`), through `curve`.
  void animateTo(double target, std::optional<Micros> duration = std::nullopt, Curve curve = curves::linear,
                 std::function<void()> done = {});
  // Repeats from lower to upper (and back when `reverse`) until stopped.
  void repeat(bool reverse = false);
  void stop();

  int addListener(std::function<void()> f);
  void removeListener(int id);
  int addStatusListener(std::function<void(AnimationStatus)> f);
  void removeStatusListener(int id);

 private:
  void start(double from, double to, Micros duration, Curve curve, std::function<void()> done, AnimationStatus dir);
  void onTick(Micros now);
  void setStatus(AnimationStatus s);
  void notify();

  FrameTicker& ticker_;
  Micros duration_;
  std::optional<Micros> reverseDuration_;
  double value_, lower_, upper_;
  AnimationStatus status_;
  TickId tick_ = 0;
  // The current run.
  double from_ = 0, to_ = 0;
  Micros start_{0}, runDuration_{0};
  Curve curve_;
  std::function<void()> done_;
  bool repeating_ = false, repeatReverse_ = false;
  int nextListener_ = 1;
  std::map<int, std::function<void()>> listeners_;
  std::map<int, std::function<void(AnimationStatus)>> statusListeners_;
  // Ended first thing in the destructor: a listener that destroys the
  // controller stops the notification loops below it.
  rt::Lifetime lifetime_;
};

// ---------------------------------------------------------------- implicit tweens

double lerpValue(double a, double b, double t);
Point lerpValue(Point a, Point b, double t);
Size lerpValue(Size a, Size b, double t);
Color lerpValue(Color a, Color b, double t);
Rect lerpValue(const Rect& a, const Rect& b, double t);

// A value that animates to each new target over a fixed duration and curve
// (from wherever it is now), and jumps while animations are disabled.
// `onChange` runs on every change (typically markNeedsPaint or a rebuild).
template <class T>
class AnimatedValue {
 public:
  AnimatedValue(T initial, Micros duration, Curve curve = curves::linear, std::function<void()> onChange = {})
      : AnimatedValue(ticker(), initial, duration, std::move(curve), std::move(onChange)) {}
  AnimatedValue(FrameTicker& ticker, T initial, Micros duration, Curve curve = curves::linear,
                std::function<void()> onChange = {})
      : ctl_(ticker, duration), from_(initial), to_(initial), value_(initial), curve_(std::move(curve)),
        onChange_(std::move(onChange)) {
    ctl_.addListener([this] {
      value_ = lerpValue(from_, to_, curve_(ctl_.value()));
      if (onChange_) onChange_();
    });
  }
  const T& value() const { return value_; }
  const T& target() const { return to_; }
  bool isAnimating() const { return ctl_.isAnimating(); }
  void setOnChange(std::function<void()> f) { onChange_ = std::move(f); }
  void setDuration(Micros d) { ctl_.setDuration(d); }
  void animateTo(const T& target) {
    if (target == to_) return;
    if (animationsDisabled() || ctl_.duration().count() <= 0) return jumpTo(target);
    from_ = value_;
    to_ = target;
    ctl_.forward(0.0);
  }
  void jumpTo(const T& v) {
    ctl_.stop();
    from_ = to_ = value_ = v;
    if (onChange_) onChange_();
  }

 private:
  AnimationController ctl_;
  T from_, to_, value_;
  Curve curve_;
  std::function<void()> onChange_;
};

}  // namespace zepo::ui
