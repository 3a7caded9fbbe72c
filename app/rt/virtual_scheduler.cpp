/*
 * Runs queued tasks against a clock that moves only inside the run methods. The queue is ordered
 * by due time and then by sequence number, while index_ maps a task id to its queue key so that
 * cancel() can find the entry; the two containers must change together. runUntilIdle(), advance()
 * and runAll() repeat runNextDueAtOrBefore() with different limits.
 */
#include "app/rt/virtual_scheduler.hpp"

#include "app/rt/error_sink.hpp"

namespace zepo::rt {

VirtualScheduler::VirtualScheduler()
    // 2026-01-01T00:00:00Z: a fixed, recognisable start for wall time.
    : wallOrigin_(std::chrono::sys_days{std::chrono::year{2026} / 1 / 1}) {}

WallTime VirtualScheduler::now() const {
  // If setWallTime(t) was called at 5 s of virtual time, then at 7 s this gives t + 2 s.
  return wallOrigin_ + std::chrono::duration_cast<WallTime::duration>(now_ - wallOffsetAt_);
}

void VirtualScheduler::setWallTime(WallTime t) {
  wallOrigin_ = t;
  wallOffsetAt_ = now_;
}

TaskId VirtualScheduler::schedule(Micros delay, std::function<void()> task) {
  if (delay < Micros::zero()) delay = Micros::zero();
  TaskId id = nextId_++;
  Key key{now_ + delay, seq_++};
  queue_.emplace(key, Entry{id, std::move(task)});
  index_.emplace(id, key);
  return id;
}

bool VirtualScheduler::cancel(TaskId id) {
  auto it = index_.find(id);
  if (it == index_.end()) return false;
  queue_.erase(it->second);
  index_.erase(it);
  return true;
}

void VirtualScheduler::post(std::function<void()> task) { schedule(Micros::zero(), std::move(task)); }

std::optional<Micros> VirtualScheduler::nextDelay() const {
  if (queue_.empty()) return std::nullopt;
  Micros d = queue_.begin()->first.first - now_;
  return d < Micros::zero() ? Micros::zero() : d;
}

bool VirtualScheduler::runNextDueAtOrBefore(Micros limit) {
  if (queue_.empty()) return false;
  auto it = queue_.begin();
  if (it->first.first > limit) return false;
  if (it->first.first > now_) now_ = it->first.first;
  // The task leaves both containers before it runs, so it may schedule or cancel others, and an
  // exception leaves no stale entry behind.
  std::function<void()> task = std::move(it->second.task);
  index_.erase(it->second.id);
  queue_.erase(it);
  if (reportErrors_) {
    runGuarded("VirtualScheduler task", task);
  } else {
    task();
  }
  return true;
}

std::size_t VirtualScheduler::runUntilIdle() {
  std::size_t n = 0;
  while (runNextDueAtOrBefore(now_)) ++n;
  return n;
}

std::size_t VirtualScheduler::advance(Micros d) {
  if (d < Micros::zero()) d = Micros::zero();
  Micros target = now_ + d;
  std::size_t n = 0;
  while (runNextDueAtOrBefore(target)) ++n;
  // The last task may have been due before the target, so the rest of the interval is added here.
  now_ = target;
  return n + runUntilIdle();
}

std::size_t VirtualScheduler::runAll(Micros limit) {
  Micros end = now_ + limit;
  std::size_t n = 0;
  while (runNextDueAtOrBefore(end)) ++n;
  return n;
}

}  // namespace zepo::rt
