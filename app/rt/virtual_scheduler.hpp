// A Scheduler in virtual time, for tests.
//
// Nothing runs until the test calls runUntilIdle() or advance(). Due tasks
// run in order of due time; tasks due at the same time (and posted tasks) run
// first-in-first-out. Wall time starts at a fixed instant and moves with the
// virtual clock; setWallTime() moves it independently.
//
// An exception thrown by a task is reported to the error sink when
// reportErrors(true) was called; otherwise it propagates out of advance() /
// runUntilIdle() so the test sees it (the scheduler stays usable).
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "app/rt/scheduler.hpp"

namespace zepo::rt {

class VirtualScheduler : public Scheduler {
 public:
  VirtualScheduler();

  Micros monotonic() const override { return now_; }
  WallTime now() const override;

  TaskId schedule(Micros delay, std::function<void()> task) override;
  bool cancel(TaskId id) override;
  void post(std::function<void()> task) override;

  // Runs every task due now, including tasks those tasks post or schedule
  // with no delay. Virtual time does not move. Returns the number run.
  std::size_t runUntilIdle();
  // Moves virtual time forward by `d`, running each task at its due time.
  // Ends with runUntilIdle() at the target time. Returns the number run.
  std::size_t advance(Micros d);
  // Advances to each next due task until nothing is pending or `limit` of
  // virtual time has passed. Returns the number run.
  std::size_t runAll(Micros limit = std::chrono::hours(24));

  std::size_t pendingCount() const { return queue_.size(); }
  // Delay until the earliest pending task, if any.
  std::optional<Micros> nextDelay() const;

  void setWallTime(WallTime t);
  void reportErrors(bool on) { reportErrors_ = on; }

 private:
  using Key = std::pair<Micros, std::uint64_t>;
  struct Entry {
    TaskId id;
    std::function<void()> task;
  };
  bool runNextDueAtOrBefore(Micros limit);

  Micros now_{0};
  WallTime wallOrigin_;
  Micros wallOffsetAt_{0};
  std::uint64_t seq_ = 0;
  TaskId nextId_ = 1;
  std::map<Key, Entry> queue_;
  std::unordered_map<TaskId, Key> index_;
  bool reportErrors_ = false;
};

}  // namespace zepo::rt
