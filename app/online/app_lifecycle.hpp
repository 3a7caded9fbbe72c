// The application's lifecycle as match objects listen to it: going to the
// background (pause), coming back (resume), and a request to exit that
// waits for every listener's exit work before the application may go.
// The embedding reports the transitions; listeners register hooks and drop
// their registration to stop hearing them.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "app/rt/future.hpp"

namespace zepo::online {

struct AppLifecycleHooks {
  std::function<void()> onPause;
  std::function<void()> onResume;
  // Work to finish before the application exits.
  std::function<rt::Future<void>()> onExitRequested;
};

class AppLifecycle {
 public:
  // Removes its hooks when destroyed or disposed.
  class Registration {
   public:
    ~Registration() { dispose(); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;
    void dispose();

   private:
    friend class AppLifecycle;
    Registration(std::weak_ptr<std::map<std::uint64_t, AppLifecycleHooks>> hooks, std::uint64_t id)
        : hooks_(std::move(hooks)), id_(id) {}
    std::weak_ptr<std::map<std::uint64_t, AppLifecycleHooks>> hooks_;
    std::uint64_t id_;
  };

  explicit AppLifecycle(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  [[nodiscard]] std::unique_ptr<Registration> add(AppLifecycleHooks hooks);
  std::size_t listenerCount() const { return hooks_->size(); }

  // Reported by the embedding.
  void pause();
  void resume();
  // Runs every exit hook; completes when all of them have (failures are
  // reported and do not keep the application from exiting).
  rt::Future<void> requestExit();

 private:
  rt::Scheduler& scheduler_;
  std::shared_ptr<std::map<std::uint64_t, AppLifecycleHooks>> hooks_ =
      std::make_shared<std::map<std::uint64_t, AppLifecycleHooks>>();
  std::uint64_t nextId_ = 1;
};

}  // namespace zepo::online
