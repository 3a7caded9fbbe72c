/*
 * Holds the notification switch, mirrored in the preference store, and removes the application's
 * own keys from that store. Removal lists the keys once and deletes the matching ones in turn
 * through chained futures.
 */
#include "app/shell/account_settings.hpp"

#include <memory>
#include <vector>

#include "app/shell/env.hpp"
#include "app/shell/log.hpp"
#include "app/shell/preferences.hpp"

namespace zepo::shell {

bool accountServiceConfigured() {
  if (Env::hasSupabase()) return true;
  logDebug("Supabase not configured \u2014 set SUPABASE_URL / SUPABASE_ANON_KEY");
  return false;
}

rt::Future<void> NotificationPreference::load() {
  return ignoringStoreUnavailable(store_.getBool(kKey).then([this](const std::optional<bool>& stored) {
    // With nothing stored yet, notifications count as enabled.
    enabled_ = stored.value_or(true);
    notifyListeners();
  }));
}

rt::Future<void> NotificationPreference::setEnabled(bool enabled) {
  if (enabled == enabled_) return rt::makeReadyFuture(scheduler_);
  // Memory and listeners are updated before the write starts, so screens do not wait for the
  // store.
  enabled_ = enabled;
  notifyListeners();
  return ignoringStoreUnavailable(store_.setBool(kKey, enabled));
}

namespace {

rt::Future<void> removeEach(platform::PreferenceStore& store, rt::Scheduler& scheduler,
                            std::shared_ptr<const std::vector<std::string>> keys, std::size_t next) {
  while (next < keys->size() && (*keys)[next].rfind("quelt:", 0) != 0) ++next;
  if (next == keys->size()) return rt::makeReadyFuture(scheduler);
  platform::PreferenceStore* s = &store;
  rt::Scheduler* loop = &scheduler;
  // Each removal starts after the previous one finishes. For "quelt:a", "x", "quelt:b" it removes
  // index 0, skips 1, removes 2 and stops at 3. The store must outlive the chain, which holds only
  // a plain pointer to it.
  return store.remove((*keys)[next]).then([s, loop, keys, next] { return removeEach(*s, *loop, keys, next + 1); });
}

}  // namespace

rt::Future<void> clearAppLocalState(platform::PreferenceStore& store) {
  platform::PreferenceStore* s = &store;
  rt::Future<std::vector<std::string>> keys = store.keys();
  rt::Scheduler* loop = &keys.scheduler();
  return keys.then([s, loop](const std::vector<std::string>& all) {
    return removeEach(*s, *loop, std::make_shared<const std::vector<std::string>>(all), 0);
  });
}

}  // namespace zepo::shell
