/*
 * Turns elapsed time into animated values. A controller's run subscribes to a frame ticker; each
 * tick maps the time since the run's start through a curve, stores the value and tells the
 * listeners, and the last tick unsubscribes, sets the final status and calls the run's `done`.
 * Callbacks may add, remove or stop things while they run, so the loops work on copies or look
 * subscribers up again. The process-wide ticker and the animations-disabled flag are plain globals
 * without locking, so they belong to one thread.
 */
#include "app/ui/animation.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/rt/error_sink.hpp"
#include "app/rt/glib_scheduler.hpp"

namespace zepo::ui {

// ---------------------------------------------------------------- curves

double Cubic::operator()(double t) const {
  // Outside (0, 1) the result is pinned to the ends, but between them it may leave [0, 1]:
  // easeOutBack reaches about 1.087 near t = 0.65.
  if (t <= 0) return 0;
  if (t >= 1) return 1;
  auto bez = [](double p1, double p2, double s) {
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  // Solve x(s) = t by bisection (x is monotonic for control x in [0, 1]).
  double lo = 0, hi = 1, s = t;
  // Each step halves the bracket around s, and the loop ends early once x is within 1e-9 of t. The
  // y of that s is the result.
  for (int i = 0; i < 64; ++i) {
    s = (lo + hi) / 2;
    double x = bez(a, c, s);
    if (std::abs(x - t) < 1e-9) break;
    if (x < t) lo = s;
    else hi = s;
  }
  return bez(b, d, s);
}

namespace curves {
double linear(double t) { return std::clamp(t, 0.0, 1.0); }
const Curve easeIn = Cubic{0.42, 0, 1, 1};
const Curve easeOut = Cubic{0, 0, 0.58, 1};
const Curve easeInOut = Cubic{0.42, 0, 0.58, 1};
const Curve easeInCubic = Cubic{0.55, 0.055, 0.675, 0.19};
const Curve easeOutCubic = Cubic{0.215, 0.61, 0.355, 1};
const Curve easeInOutCubic = Cubic{0.645, 0.045, 0.355, 1};
const Curve easeOutBack = Cubic{0.175, 0.885, 0.32, 1.275};
const Curve decelerate = [](double t) {
  t = std::clamp(t, 0.0, 1.0);
  return 1 - (1 - t) * (1 - t);
};

// For example, interval(0.5, 1) hands its curve 0.5 at t = 0.75. The two early returns also keep
// an empty interval (begin equal to end) from dividing by zero.
Curve interval(double begin, double end, Curve curve) {
  return [=](double t) {
    if (t <= begin) return 0.0;
    if (t >= end) return 1.0;
    return curve((t - begin) / (end - begin));
  };
}

// For example, decelerate gives 0.75 at t = 0.5, and flipped it gives 1 - 0.75 = 0.25 there.
Curve flipped(Curve curve) {
  return [curve](double t) { return 1 - curve(1 - t); };
}
}  // namespace curves

// ---------------------------------------------------------------- settings

namespace {
bool gAnimationsDisabled = false;
int gNextSettingsListener = 1;
// A function-local static is built on first use, so a listener can be added even while other
// globals are still being initialized.
std::map<int, std::function<void()>>& settingsListeners() {
  static std::map<int, std::function<void()>> m;
  return m;
}
}  // namespace

bool animationsDisabled() { return gAnimationsDisabled; }

void setAnimationsDisabled(bool d) {
  if (d == gAnimationsDisabled) return;
  gAnimationsDisabled = d;
  // The copy lets a listener add or remove listeners during the pass; such changes count from the
  // next change of the setting.
  auto copy = settingsListeners();
  for (auto& [id, f] : copy) rt::runGuarded("animations setting listener", f);
}

int addAnimationsDisabledListener(std::function<void()> f) {
  int id = gNextSettingsListener++;
  settingsListeners()[id] = std::move(f);
  return id;
}

void removeAnimationsDisabledListener(int id) { settingsListeners().erase(id); }

// ---------------------------------------------------------------- tickers

SchedulerTicker::SchedulerTicker(rt::Scheduler& s, Micros interval) : sched_(s), interval_(interval) {}

SchedulerTicker::~SchedulerTicker() {
  if (task_) sched_.cancel(task_);
}

TickId SchedulerTicker::add(std::function<void(Micros)> f) {
  TickId id = next_++;
  subs_[id] = std::move(f);
  if (!task_) task_ = sched_.schedule(interval_, [this] { tick(); });
  return id;
}

// The pending task goes with the last subscriber, so an idle ticker leaves nothing on the
// scheduler.
void SchedulerTicker::remove(TickId id) {
  subs_.erase(id);
  if (subs_.empty() && task_) {
    sched_.cancel(task_);
    task_ = 0;
  }
}

void SchedulerTicker::tick() {
  // The task has fired, so its id is cleared before any subscriber runs. An `add` from a
  // subscriber may then schedule the next tick itself, and the test at the end keeps a second one
  // from being scheduled.
  task_ = 0;
  Micros now = sched_.monotonic();
  std::vector<TickId> ids;
  for (auto& [id, f] : subs_) ids.push_back(id);
  for (TickId id : ids) {
    // An earlier subscriber may have removed this one. The function is copied before the call
    // because it may remove itself, which would destroy it while it runs. Subscribers added during
    // the tick wait for the next one.
    auto it = subs_.find(id);
    if (it == subs_.end()) continue;
    auto f = it->second;
    f(now);
  }
  if (!subs_.empty() && !task_) task_ = sched_.schedule(interval_, [this] { tick(); });
}

TickId ManualTicker::add(std::function<void(Micros)> f) {
  TickId id = next_++;
  bool first = subs_.empty();
  subs_[id] = std::move(f);
  // Only the step from no subscribers to one wakes the driver; later additions rely on it still
  // running.
  if (first && wake_) wake_();
  return id;
}

void ManualTicker::tick(Micros frameTime) {
  std::vector<TickId> ids;
  for (auto& [id, f] : subs_) ids.push_back(id);
  for (TickId id : ids) {
    auto it = subs_.find(id);
    if (it == subs_.end()) continue;
    auto f = it->second;
    rt::runGuarded("animation tick", [&] { f(frameTime); });
  }
}

namespace {
FrameTicker* gTicker = nullptr;
}

FrameTicker& ticker() {
  if (gTicker) return *gTicker;
  // The scheduler is declared before the ticker so that it is destroyed after it: the ticker's
  // destructor may still cancel a task on it.
  static rt::GlibScheduler fallbackScheduler;
  static SchedulerTicker fallback(fallbackScheduler);
  return fallback;
}

// Controllers hold a reference to the ticker they were created with, so a change here affects only
// those created later.
FrameTicker* setTicker(FrameTicker* t) { return std::exchange(gTicker, t); }

// ---------------------------------------------------------------- controller

AnimationController::AnimationController(FrameTicker& t, Micros d, double v, double lo, double hi)
    : ticker_(t), duration_(d), value_(std::clamp(v, lo, hi)), lower_(lo), upper_(hi),
      status_(v >= hi ? AnimationStatus::completed : AnimationStatus::dismissed) {}

AnimationController::~AnimationController() {
  lifetime_.end();
  if (tick_) ticker_.remove(tick_);
}

// Stopping first drops the run's `done` uncalled. A value strictly between the bounds leaves the
// status as it was.
void AnimationController::setValue(double v) {
  stop();
  value_ = std::clamp(v, lower_, upper_);
  notify();
  if (value_ <= lower_) setStatus(AnimationStatus::dismissed);
  else if (value_ >= upper_) setStatus(AnimationStatus::completed);
}

void AnimationController::forward(std::optional<double> from, std::function<void()> done) {
  repeating_ = false;
  if (from) {
    value_ = std::clamp(*from, lower_, upper_);
    notify();
  }
  double range = upper_ - lower_;
  // Only the remaining distance is timed: from 0.25 in [0, 1], a 400 ms duration gives 300 ms. At
  // the upper bound, or with an empty range, it is 0 and start() lands at once.
  auto d = Micros(std::llround(double(duration_.count()) * (range > 0 ? (upper_ - value_) / range : 0)));
  start(value_, upper_, d, curves::linear, std::move(done), AnimationStatus::forward);
}

void AnimationController::reverse(std::optional<double> from, std::function<void()> done) {
  repeating_ = false;
  if (from) {
    value_ = std::clamp(*from, lower_, upper_);
    notify();
  }
  double range = upper_ - lower_;
  // The reverse duration, when set, replaces the normal one before scaling: 200 ms from 0.5 in [0,
  // 1] runs for 100 ms.
  Micros full = reverseDuration_.value_or(duration_);
  auto d = Micros(std::llround(double(full.count()) * (range > 0 ? (value_ - lower_) / range : 0)));
  start(value_, lower_, d, curves::linear, std::move(done), AnimationStatus::reverse);
}

void AnimationController::animateTo(double target, std::optional<Micros> duration, Curve curve,
                                    std::function<void()> done) {
  repeating_ = false;
  target = std::clamp(target, lower_, upper_);
  double range = upper_ - lower_;
  // A given duration is used whole, however short the distance; only the default is scaled.
  Micros d = duration ? *duration
                      : Micros(std::llround(double(duration_.count()) *
                                            (range > 0 ? std::abs(target - value_) / range : 0)));
  start(value_, target, d, std::move(curve), std::move(done),
        target >= value_ ? AnimationStatus::forward : AnimationStatus::reverse);
}

void AnimationController::repeat(bool reverse) {
  repeating_ = true;
  repeatReverse_ = reverse;
  // The first pass takes the full duration even when it starts between the bounds; a value at the
  // upper bound starts again from the lower.
  start(value_ >= upper_ ? lower_ : value_, upper_, duration_, curves::linear, {}, AnimationStatus::forward);
  repeating_ = true;
}

void AnimationController::stop() {
  if (tick_) {
    ticker_.remove(tick_);
    tick_ = 0;
  }
  repeating_ = false;
  done_ = nullptr;
}

void AnimationController::start(double from, double to, Micros d, Curve curve, std::function<void()> done,
                                AnimationStatus dir) {
  if (tick_) {
    ticker_.remove(tick_);
    tick_ = 0;
  }
  from_ = from;
  to_ = to;
  curve_ = std::move(curve);
  done_ = std::move(done);
  runDuration_ = d;
  // This also keeps onTick from dividing by a zero duration. The listeners and `done` run before
  // the call that started the run returns.
  if (d.count() <= 0 || from == to) {
    // Nothing to run: land at once, like a completed run.
    value_ = to;
    notify();
    setStatus(to >= upper_ ? AnimationStatus::completed : to <= lower_ ? AnimationStatus::dismissed : dir);
    // `done_` is emptied before the call, so the callback can start a new run with a `done` of its
    // own.
    if (auto f = std::exchange(done_, nullptr)) rt::runGuarded("animation done", f);
    return;
  }
  setStatus(dir);
  start_ = ticker_.now();
  tick_ = ticker_.add([this](Micros now) { onTick(now); });
}

void AnimationController::onTick(Micros now) {
  // A listener may destroy the controller during notify(), so no member may be read afterwards
  // until the token has been checked.
  rt::LifetimeToken alive = lifetime_.token();
  // The clamp gives 0 for a frame time earlier than the start, and the end lands exactly on `to_`
  // whatever the curve returns.
  double t = std::clamp(double((now - start_).count()) / double(runDuration_.count()), 0.0, 1.0);
  value_ = t >= 1 ? to_ : from_ + (to_ - from_) * curve_(t);
  notify();
  if (!alive.alive() || t < 1) return;
  // This removes the very callback that is running, which works because the tickers here call a
  // copy of it.
  ticker_.remove(tick_);
  tick_ = 0;
  if (repeating_) {
    double from = to_, to;
    AnimationStatus dir;
    if (repeatReverse_) {
      to = from >= upper_ ? lower_ : upper_;
      dir = to >= upper_ ? AnimationStatus::forward : AnimationStatus::reverse;
    } else {
      from = lower_;
      to = upper_;
      dir = AnimationStatus::forward;
    }
    from_ = from;
    to_ = to;
    // The status is set directly, so status listeners do not hear the turns of a repeat. The next
    // pass counts from this frame: a 1000 ms pass that ends on a tick at 1010 ms starts the next
    // at 1010.
    status_ = dir;
    start_ = now;
    tick_ = ticker_.add([this](Micros n) { onTick(n); });
    return;
  }
  // A run that ends between the bounds, such as animateTo(0.5), keeps its direction as status, so
  // isCompleted() stays false although `done` is called.
  setStatus(value_ >= upper_ ? AnimationStatus::completed
            : value_ <= lower_ ? AnimationStatus::dismissed
                               : status_);
  if (!alive.alive()) return;
  if (auto f = std::exchange(done_, nullptr)) rt::runGuarded("animation done", f);
}

void AnimationController::setStatus(AnimationStatus s) {
  if (s == status_) return;
  status_ = s;
  rt::LifetimeToken alive = lifetime_.token();
  // The copy allows listeners to be added or removed during the loop, and the token ends it if one
  // destroys the controller.
  auto copy = statusListeners_;
  for (auto& [id, f] : copy) {
    if (!alive.alive()) return;
    rt::runGuarded("animation status listener", [&] { f(s); });
  }
}

void AnimationController::notify() {
  rt::LifetimeToken alive = lifetime_.token();
  auto copy = listeners_;
  for (auto& [id, f] : copy) {
    if (!alive.alive()) return;
    rt::runGuarded("animation listener", f);
  }
}

// Both kinds of listener draw from one counter, so ids never coincide between the two maps, and
// listeners run in the order they were added.
int AnimationController::addListener(std::function<void()> f) {
  int id = nextListener_++;
  listeners_[id] = std::move(f);
  return id;
}

void AnimationController::removeListener(int id) { listeners_.erase(id); }

int AnimationController::addStatusListener(std::function<void(AnimationStatus)> f) {
  int id = nextListener_++;
  statusListeners_[id] = std::move(f);
  return id;
}

void AnimationController::removeStatusListener(int id) { statusListeners_.erase(id); }

// ---------------------------------------------------------------- lerps

double lerpValue(double a, double b, double t) { return a + (b - a) * t; }
// These overloads let AnimatedValue call one name for each type it animates. The double version
// does not clamp t, so an overshooting curve passes the target: from 0 to 100 at 1.087 gives
// 108.7.
Point lerpValue(Point a, Point b, double t) { return lerp(a, b, t); }
Size lerpValue(Size a, Size b, double t) { return lerp(a, b, t); }
Color lerpValue(Color a, Color b, double t) { return lerp(a, b, t); }
Rect lerpValue(const Rect& a, const Rect& b, double t) { return lerp(a, b, t); }

}  // namespace zepo::ui
