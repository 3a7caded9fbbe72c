/*
 * Moves a value back and forth between 0 and 1, computing it from the clock when asked instead of
 * storing it per tick. schedule() finds the next moment worth showing and sets one timer for it;
 * wake() hands the value to step_ and schedules again. Starting and unmuting move the clock's
 * origin, while stopping freezes the value in held_.
 */
#include "app/ui/stepped_loop.hpp"

#include <algorithm>

namespace zepo::ui {

SteppedLoop::SteppedLoop(rt::Scheduler& scheduler, rt::Micros run, Changed changed, Step step)
    : scheduler_(scheduler), timer_(scheduler), run_(std::max(run, kResolution)), changed_(std::move(changed)),
      step_(std::move(step)) {}

SteppedLoop::~SteppedLoop() { lifetime_.end(); }

double SteppedLoop::value() const {
  if (!running_) return held_;
  return valueAt(muted_ ? mutedAt_ : scheduler_.monotonic());
}

void SteppedLoop::start() {
  const double v = value();
  from_ = v >= 1 ? 0 : v;
  start_ = mutedAt_ = scheduler_.monotonic();
  running_ = true;
  if (!muted_) schedule();
}

void SteppedLoop::setMuted(bool muted) {
  if (muted == muted_) return;
  muted_ = muted;
  const rt::Micros now = scheduler_.monotonic();
  if (muted) {
    mutedAt_ = now;
    timer_.cancel();
  } else if (running_) {
    start_ += now - mutedAt_;
    schedule();
  }
}

void SteppedLoop::stop() {
  if (!running_) return;
  held_ = value();
  running_ = false;
  timer_.cancel();
}

double SteppedLoop::valueAt(rt::Micros t) const {
  const rt::Micros elapsed = std::max(rt::Micros(0), t - start_);
  if (elapsed < run_) return from_ + (1 - from_) * double(elapsed.count()) / double(run_.count());
  // Later runs: down from 1 (even), up from 0 (odd).
  const rt::Micros later = elapsed - run_;
  // With a run of 10 s and 25 s elapsed, `later` is 15 s, the index is 1 and the part 0.5: halfway
  // up again. runEnd gives 30 s for the same moment.
  const auto index = later / run_;
  const double part = double((later % run_).count()) / double(run_.count());
  return index % 2 == 0 ? 1 - part : part;
}

rt::Micros SteppedLoop::runEnd(rt::Micros t) const {
  const rt::Micros elapsed = std::max(rt::Micros(0), t - start_);
  if (elapsed < run_) return start_ + run_;
  return start_ + run_ * (2 + (elapsed - run_) / run_);
}

void SteppedLoop::schedule() {
  const rt::Micros now = scheduler_.monotonic();
  const rt::Micros end = runEnd(now);
  // The value the run ends at: 1 after the first run and every odd one.
  const bool up = now - start_ < run_ || ((now - start_ - run_) / run_) % 2 == 1;
  endValue_ = up ? 1.0 : 0.0;
  rt::Micros due = end;
  if (changed_(valueAt(now))) {
    due = now;  // already due: at the next turn
  } else if (changed_(endValue_)) {
    rt::Micros seen = now;  // not changed yet at `seen`; changed at `due`
    while (due - seen > kResolution) {
      const rt::Micros mid = seen + (due - seen) / 2;
      if (changed_(valueAt(mid))) due = mid;
      else seen = mid;
    }
  }
  wakeAtRunEnd_ = due == end;
  wakeAt_ = due;
  timer_.start(std::max(due - now, kResolution), [this] { wake(); });
}

void SteppedLoop::wake() {
  // The clock may already be past the end of the run, where valueAt would answer for the next one,
  // so the exact end value is used.
  const double v = wakeAtRunEnd_ ? endValue_ : valueAt(scheduler_.monotonic());
  // The step may stop or destroy this loop, so the token is taken first and tested before running_
  // is read.
  const rt::LifetimeToken alive = lifetime_.token();
  step_(v);
  if (alive && running_) schedule();
}

}  // namespace zepo::ui
