/*
 * Keeps the registered lifecycle hooks in a map by id and calls them on each transition. Adding
 * hooks returns a handle whose disposal erases them again. Pause and resume call their hooks in
 * turn, while an exit request collects a future from each exit hook and joins them.
 */
#include "app/online/app_lifecycle.hpp"

#include <vector>

#include "app/rt/error_sink.hpp"

namespace zepo::online {

// The map is held weakly, so disposing twice, or after the AppLifecycle has gone, does nothing.
void AppLifecycle::Registration::dispose() {
  if (auto hooks = hooks_.lock()) hooks->erase(id_);
  hooks_.reset();
}

std::unique_ptr<AppLifecycle::Registration> AppLifecycle::add(AppLifecycleHooks hooks) {
  const std::uint64_t id = nextId_++;
  hooks_->emplace(id, std::move(hooks));
  return std::unique_ptr<Registration>(new Registration(hooks_, id));
}

namespace {

// The hooks registered now, each looked up again before it runs so that one
// removed by an earlier hook is skipped.
template <class F>
void forEachHook(const std::shared_ptr<std::map<std::uint64_t, AppLifecycleHooks>>& hooks, F f) {
  // Ids are copied first because a hook may change the map; one added meanwhile waits for the next
  // transition.
  std::vector<std::uint64_t> ids;
  for (const auto& [id, h] : *hooks) ids.push_back(id);
  for (std::uint64_t id : ids) {
    auto it = hooks->find(id);
    if (it == hooks->end()) continue;
    // The copy keeps the running function alive if the hook disposes its own registration.
    AppLifecycleHooks copy = it->second;
    f(copy);
  }
}

}  // namespace

void AppLifecycle::pause() {
  forEachHook(hooks_, [](const AppLifecycleHooks& h) {
    if (h.onPause) rt::runGuarded("AppLifecycle.pause", h.onPause);
  });
}

void AppLifecycle::resume() {
  forEachHook(hooks_, [](const AppLifecycleHooks& h) {
    if (h.onResume) rt::runGuarded("AppLifecycle.resume", h.onResume);
  });
}

rt::Future<void> AppLifecycle::requestExit() {
  std::vector<rt::Future<void>> work;
  forEachHook(hooks_, [&](const AppLifecycleHooks& h) {
    if (!h.onExitRequested) return;
    rt::Future<void> f = rt::runAsync(scheduler_, h.onExitRequested).onError([](std::exception_ptr error) {
      rt::errorSink().report("AppLifecycle.exitRequested", error);
    });
    work.push_back(f);
  });
  return rt::whenAll(scheduler_, std::move(work));
}

}  // namespace zepo::online
