/*
 * Connects the push controller to auth and profile changes, both of which reach a handler that
 * does nothing. The preference is only held for callers to read, not listened to.
 */
#include "app/social/push_notifications.hpp"

namespace zepo::social {

PushNotificationController::PushNotificationController(rt::Scheduler& scheduler, AuthController& auth,
                                                       NotificationPreference& preference, ProfileController& profile)
    : scheduler_(scheduler),
      preference_(preference),
      authSubscription_(auth.listen([this] { onSourcesChanged(); })),
      profileSubscription_(profile.listen([this] { onSourcesChanged(); })) {}

rt::Future<void> PushNotificationController::start() { return rt::makeReadyFuture(scheduler_); }

}  // namespace zepo::social
