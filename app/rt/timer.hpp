// A one-shot or periodic timer owned by an object: destroying or cancelling
// the Timer cancels its pending callback. start() replaces a pending one.
#pragma once

#include <functional>

#include "app/rt/scheduler.hpp"

namespace zepo::rt {

class Timer {
 public:
  explicit Timer(Scheduler& scheduler) : scheduler_(&scheduler) {}
  ~Timer() { cancel(); }
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Runs `callback` once after `delay`.
  void start(Micros delay, std::function<void()> callback);
  // Runs `callback` every `period` until cancelled (first run after one period).
  void startPeriodic(Micros period, std::function<void()> callback);
  void cancel();
  bool active() const { return id_ != 0; }

 private:
  void arm();

  Scheduler* scheduler_;
  TaskId id_ = 0;
  Micros period_{0};
  bool periodic_ = false;
  std::function<void()> callback_;
};

}  // namespace zepo::rt
