// Push notifications: the user's on/off choice ("quelt:pushEnabled", kept by
// NotificationPreference) and the controller where push delivery follows the
// signed-in user, the profile and that choice. This desktop has no push
// service: the controller subscribes to its sources and does nothing else.
#pragma once

#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/shell/account_settings.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/profile.hpp"

namespace zepo::social {

using shell::NotificationPreference;

// Belongs to platforms that ask for push permission; nothing writes it here.
inline constexpr const char* kPushPermissionAskedKey = "quelt:pushPermissionAsked";

class PushNotificationController {
 public:
  PushNotificationController(rt::Scheduler& scheduler, AuthController& auth, NotificationPreference& preference,
                             ProfileController& profile);

  // Completes at once; nothing to start on this platform.
  rt::Future<void> start();
  NotificationPreference& preference() const { return preference_; }

 private:
  // What a change of the signed-in user or the profile means for push
  // delivery: nothing on this platform.
  void onSourcesChanged() {}

  rt::Scheduler& scheduler_;
  NotificationPreference& preference_;
  rt::ListenerSubscription authSubscription_;
  rt::ListenerSubscription profileSubscription_;
};

}  // namespace zepo::social
