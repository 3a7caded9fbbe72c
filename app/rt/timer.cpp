#include "app/rt/timer.hpp"

namespace zepo::rt {

void Timer::start(Micros delay, std::function<void()> callback) {
  cancel();
  periodic_ = false;
  period_ = delay;
  callback_ = std::move(callback);
  arm();
}

void Timer::startPeriodic(Micros period, std::function<void()> callback) {
  cancel();
  periodic_ = true;
  period_ = period;
  callback_ = std::move(callback);
  arm();
}

void Timer::arm() {
  id_ = scheduler_->schedule(period_, [this] {
    id_ = 0;
    if (periodic_) {
      // Re-arm first so the callback may cancel or restart the timer. The
      // callback is copied: it may replace callback_ while it runs.
      auto callback = callback_;
      arm();
      callback();
    } else {
      auto callback = std::move(callback_);
      callback_ = nullptr;
      callback();
    }
  });
}

void Timer::cancel() {
  if (id_ != 0) scheduler_->cancel(id_);
  id_ = 0;
  callback_ = nullptr;
}

}  // namespace zepo::rt
