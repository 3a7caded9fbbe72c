// The account settings that sit below the shell: whether the account
// service is configured, the push-notification preference and the removal of
// every local "quelt:" preference. The account service client, its start-up
// (social::bootstrapSupabase) and the controllers live in app/social, which
// uses these.
#pragma once

#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"

namespace zepo::shell {

// True when SUPABASE_URL and SUPABASE_ANON_KEY are configured; otherwise logs
// "Supabase not configured — set SUPABASE_URL / SUPABASE_ANON_KEY" and gives
// false (online features stay unavailable). This is only the configuration
// check: start-up calls social::bootstrapSupabase(scheduler), which asks it
// and then makes, initialises and installs the account service client (its
// session restored from the Secret Service).
bool accountServiceConfigured();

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

// Removes every stored preference whose key begins with "quelt:", one after
// the other, each removal awaited; the in-memory objects are not told. Fails
// when the store fails; keys removed before that stay removed.
rt::Future<void> clearAppLocalState(platform::PreferenceStore& store);

}  // namespace zepo::shell
