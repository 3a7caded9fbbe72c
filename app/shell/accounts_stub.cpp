/*
 * Reports whether the account service is configured, and keeps the push preference in memory with
 * its stored copy under kKey.
 */
#include "app/shell/accounts_stub.hpp"

#include "app/shell/env.hpp"
#include "app/shell/log.hpp"
#include "app/shell/preferences.hpp"

namespace zepo::shell {

bool bootstrapSupabase() {
  if (Env::hasSupabase()) return true;
  logDebug("Supabase not configured \u2014 set SUPABASE_URL / SUPABASE_ANON_KEY");
  return false;
}

rt::Future<void> NotificationPreference::load() {
  // The continuation captures this, so the object must outlive the pending read.
  return ignoringStoreUnavailable(store_.getBool(kKey).then([this](const std::optional<bool>& stored) {
    enabled_ = stored.value_or(true);
    notifyListeners();
  }));
}

rt::Future<void> NotificationPreference::setEnabled(bool enabled) {
  if (enabled == enabled_) return rt::makeReadyFuture(scheduler_);
  // Memory changes before listeners run, so a listener calling enabled() already sees the new
  // value.
  enabled_ = enabled;
  notifyListeners();
  return ignoringStoreUnavailable(store_.setBool(kKey, enabled));
}

rt::Future<void> clearAppLocalState(platform::PreferenceStore& store) { return store.removeWithPrefix("quelt:"); }

}  // namespace zepo::shell
