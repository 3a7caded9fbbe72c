// Time and deferred work for the application's single event loop.
//
// Everything in the application that waits takes a Scheduler by reference, so
// the same code runs on the GLib main loop in the product and in virtual time
// in tests (see VirtualScheduler), where timings are exact and instant.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace zepo::rt {

using Micros = std::chrono::microseconds;
using Millis = std::chrono::milliseconds;
using WallTime = std::chrono::system_clock::time_point;

// Monotonic time (for durations and timers) and wall time (for timestamps
// that leave the process: savedAt, expiresAt).
class Clock {
 public:
  virtual ~Clock() = default;
  // Time since an arbitrary fixed origin; never goes backwards.
  virtual Micros monotonic() const = 0;
  // Wall-clock time.
  virtual WallTime now() const = 0;
  std::int64_t nowEpochMs() const {
    return std::chrono::duration_cast<Millis>(now().time_since_epoch()).count();
  }
};

using TaskId = std::uint64_t;  // 0 is never a valid id

// One-shot callbacks on the event loop. Callbacks always run on the loop,
// never inside the call that scheduled them.
class Scheduler : public Clock {
 public:
  // Runs `task` once, `delay` from now (a zero delay still waits for the loop).
  virtual TaskId schedule(Micros delay, std::function<void()> task) = 0;
  // Cancels a pending task; false when it already ran or was cancelled.
  virtual bool cancel(TaskId id) = 0;
  // Runs `task` on the next turn of the loop.
  virtual void post(std::function<void()> task) = 0;
  // Runs `task` after the frame being drawn now has been presented; without a
  // frame in progress it behaves like post().
  virtual void afterFrame(std::function<void()> task) { post(std::move(task)); }
};

}  // namespace zepo::rt
