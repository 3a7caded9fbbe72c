/*
 * Each task becomes a one-shot GLib source, and the pending map holds one reference to it under
 * the task's id. Dispatch, cancel and the destructor each take the entry out and release that
 * reference. GLib owns the callback data and frees it through destroy().
 */
#include "app/rt/glib_scheduler.hpp"

#include <glib.h>

#include "app/rt/error_sink.hpp"

namespace zepo::rt {

struct GlibScheduler::Pending {
  GlibScheduler* owner;
  TaskId id;
  std::function<void()> task;
};

GlibScheduler::GlibScheduler(GMainContext* context)
    : context_(context != nullptr ? g_main_context_ref(context) : g_main_context_ref(g_main_context_default())) {}

GlibScheduler::~GlibScheduler() {
  // Freeing a task can run destructors of its captures; if one calls cancel(), it finds an empty
  // map and this loop is undisturbed.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, source] : pending) {
    g_source_destroy(source);
    g_source_unref(source);
  }
  g_main_context_unref(context_);
}

Micros GlibScheduler::monotonic() const { return Micros(g_get_monotonic_time()); }

WallTime GlibScheduler::now() const {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(Micros(g_get_real_time())));
}

int GlibScheduler::dispatch(void* data) {
  auto* p = static_cast<Pending*>(data);
  GlibScheduler* owner = p->owner;
  // The entry goes before the task runs, so a task cancelling its own id gets false. GLib keeps
  // its own reference during dispatch.
  auto it = owner->pending_.find(p->id);
  if (it != owner->pending_.end()) {
    g_source_unref(it->second);
    owner->pending_.erase(it);
  }
  // The task may destroy the scheduler; it is moved out so nothing of `p`
  // or `owner` is touched after it returns.
  std::function<void()> task = std::move(p->task);
  // Expires with the scheduler, which tells whether the owner may still be used after the task.
  std::weak_ptr<bool> alive = owner->alive_;
  runGuarded("scheduled task", task);
  if (!alive.expired() && owner->afterTask_) runGuarded("after a scheduled task", owner->afterTask_);
  return G_SOURCE_REMOVE;
}

void GlibScheduler::destroy(void* data) { delete static_cast<Pending*>(data); }

TaskId GlibScheduler::add(GSource* source, std::function<void()> task, int priority) {
  TaskId id = nextId_++;
  auto* p = new Pending{this, id, std::move(task)};
  g_source_set_priority(source, priority);
  g_source_set_callback(source, &GlibScheduler::dispatch, p, &GlibScheduler::destroy);
  pending_.emplace(id, source);  // keeps the reference from g_*_source_new
  g_source_attach(source, context_);
  return id;
}

TaskId GlibScheduler::schedule(Micros delay, std::function<void()> task) {
  // Zero and negative delays use an idle source raised to default priority, so they rank equally
  // with timeouts.
  if (delay <= Micros::zero()) return add(g_idle_source_new(), std::move(task), G_PRIORITY_DEFAULT);
  // Round up so a task never runs early.
  auto ms = static_cast<guint>((delay.count() + 999) / 1000);
  // A delay of 1000 microseconds gives 1 ms, and 1001 gives 2 ms.
  return add(g_timeout_source_new(ms), std::move(task), G_PRIORITY_DEFAULT);
}

bool GlibScheduler::cancel(TaskId id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return false;
  GSource* source = it->second;
  // Erased first because destroying the source may free the task, whose captures could call back
  // into the scheduler.
  pending_.erase(it);
  g_source_destroy(source);
  g_source_unref(source);
  return true;
}

bool GlibScheduler::taskDue() const {
  const gint64 now = g_get_monotonic_time();
  for (const auto& [id, source] : pending_) {
    const gint64 ready = g_source_get_ready_time(source);
    if (ready < 0 || ready <= now) return true;  // idle sources have no ready time
  }
  return false;
}

void GlibScheduler::post(std::function<void()> task) { schedule(Micros::zero(), std::move(task)); }

TaskId GlibScheduler::postWithPriority(int priority, std::function<void()> task) {
  return add(g_idle_source_new(), std::move(task), priority);
}

}  // namespace zepo::rt
