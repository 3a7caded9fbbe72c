// What the shell needs of accounts and social before that subsystem exists:
// the account service's start-up, the push-notification preference and the
// removal of every local "quelt:" preference. The accounts subsystem replaces
// these when it lands.
#pragma once

#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"

namespace zepo::shell {

// True when SUPABASE_URL and SUPABASE_ANON_KEY are configured; otherwise logs
// "Supabase not configured — set SUPABASE_URL / SUPABASE_ANON_KEY" and gives
// false (online features stay unavailable). No client exists yet to set up.
bool bootstrapSupabase();

// Whether push notifications are enabled ("quelt:pushEnabled", absent: on).
class NotificationPreference : public rt::ChangeNotifier {
 public:
  static constexpr const char* kKey = "quelt:pushEnabled";

  NotificationPreference(rt::Scheduler& scheduler, platform::PreferenceStore& store)
      : scheduler_(scheduler), store_(store) {}
  bool enabled() const { return enabled_; }

  rt::Future<void> load();
  // Only a different value: set, notify, write.
  rt::Future<void> setEnabled(bool enabled);

 private:
  rt::Scheduler& scheduler_;
  platform::PreferenceStore& store_;
  bool enabled_ = true;
};

// Removes every stored preference whose key begins with "quelt:"; the
// in-memory objects are not told.
rt::Future<void> clearAppLocalState(platform::PreferenceStore& store);

}  // namespace zepo::shell
