// The product's Scheduler: GLib timeout and idle sources on one main context
// (the default one unless given). Tasks run guarded: an exception goes to the
// error sink, never into GLib. Pending tasks are cancelled on destruction.
#pragma once

#include <functional>
#include <memory>
#include <unordered_map>

#include "app/rt/scheduler.hpp"

typedef struct _GMainContext GMainContext;
typedef struct _GSource GSource;

namespace zepo::rt {

class GlibScheduler : public Scheduler {
 public:
  explicit GlibScheduler(GMainContext* context = nullptr);
  ~GlibScheduler() override;
  GlibScheduler(const GlibScheduler&) = delete;
  GlibScheduler& operator=(const GlibScheduler&) = delete;

  Micros monotonic() const override;
  WallTime now() const override;
  TaskId schedule(Micros delay, std::function<void()> task) override;
  bool cancel(TaskId id) override;
  void post(std::function<void()> task) override;
  // Like post(), on an idle source of the given GLib priority instead of
  // G_PRIORITY_DEFAULT: G_PRIORITY_HIGH_IDLE runs after pending events but
  // before GTK lays out and redraws. Cancellable and guarded like any task.
  TaskId postWithPriority(int priority, std::function<void()> task);

  std::size_t pendingCount() const { return pending_.size(); }

  // Called after each task it ran, unless the task destroyed the scheduler
  // (a view paints there what the task changed).
  void setAfterTask(std::function<void()> hook) { afterTask_ = std::move(hook); }
  // Whether another of its tasks is due now: an idle one, or a timeout
  // whose time has come.
  bool taskDue() const;

 private:
  struct Pending;
  static int dispatch(void* data);
  static void destroy(void* data);
  TaskId add(GSource* source, std::function<void()> task, int priority);

  GMainContext* context_;
  TaskId nextId_ = 1;
  std::unordered_map<TaskId, GSource*> pending_;
  std::function<void()> afterTask_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zepo::rt
