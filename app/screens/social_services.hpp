// The social objects of the running application (friends, match invites,
// recent players, the push controller), the friends tab built over them,
// and the notices of incoming requests and invites.
//
// Notices: platforms with push messaging hand foreground messages to the
// three handlers below, which show the in-app banner. The desktop has no
// push, so the handlers are also fed from the lists: when a refetch brings
// a request or an invite that the previous list of the same user did not
// hold, its banner is shown (the first list after a sign-in only sets what
// is known). A tap on the banner opens the request or invite dialog.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/game/json_io.hpp"
#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/screens/root_app.hpp"
#include "app/shell/account_settings.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/friends.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/profile.hpp"
#include "app/social/push_notifications.hpp"
#include "app/social/recent_players.hpp"

namespace zepo::screens {

// The sender's display name as a notice shows it: trimmed, "Someone" when
// empty or missing.
std::string noticeSenderName(const game::Json& message, const char* key = "fromDisplayName");

// The foreground-message handlers. Each shows its banner over `navigator`
// (the root navigator; nothing when there is none yet), whose tap opens the
// dialog over the same navigator.
// "friendshipId" and "fromUserId" required; refetches the friends lists;
// the tap opens the friend-request dialog.
void handleForegroundFriendRequest(ui::Navigator* navigator, const game::Json& message, social::FriendsController& friends);
// Refetches the friends lists; the tap only closes the banner.
void handleForegroundFriendAccepted(ui::Navigator* navigator, const game::Json& message, social::FriendsController& friends);
// "inviteId" and "gameType" required; the tap opens the invite dialog,
// whose join goes to `openJoinCode`.
void handleForegroundMatchInvite(ui::Navigator* navigator, const game::Json& message, social::GameServerClient& server,
                                 std::function<void(const std::string&)> openJoinCode);

// Feeds the handlers from the lists (see above). `showRequest` and
// `showInvite` receive the message a push would have carried.
class ListNotices {
 public:
  ListNotices(social::FriendsController& friends, social::MatchInvitesController& invites,
              std::function<void(const game::Json&)> showRequest, std::function<void(const game::Json&)> showInvite);

 private:
  void friendsChanged();
  void invitesChanged();

  social::FriendsController& friends_;
  social::MatchInvitesController& invites_;
  std::function<void(const game::Json&)> showRequest_, showInvite_;
  std::optional<std::string> requestsUser_, invitesUser_;
  std::set<std::string> knownRequests_, knownInvites_;
  rt::ListenerSubscription friendsSubscription_, invitesSubscription_;
};

class SocialServices {
 public:
  SocialServices(rt::Scheduler& scheduler, platform::PreferenceStore& preferences, social::AuthController& auth,
                 social::ProfileController& profile, social::GameServerClient& server,
                 shell::NotificationPreference& notifications);
  ~SocialServices();

  social::FriendsController& friends() { return friends_; }
  social::MatchInvitesController& invites() { return invites_; }
  social::RecentPlayersStore& recentPlayers() { return recentPlayers_; }

  // The stored recent players (one of the start-up's loads).
  rt::Future<void> load();
  // Once the profile controller has started: the friends and invites
  // controllers start following the signed-in user, then the push
  // controller is made and started. Nothing is waited for.
  void startAfterProfile();
  // The friends tab; its join-code action also serves the invite dialog.
  ui::NodePtr friendsTab(const RootRoutes::FriendsTabHooks& hooks);

 private:
  rt::Scheduler& scheduler_;
  social::AuthController& auth_;
  social::ProfileController& profile_;
  social::GameServerClient& server_;
  shell::NotificationPreference& notifications_;
  social::FriendsController friends_;
  social::MatchInvitesController invites_;
  social::RecentPlayersStore recentPlayers_;
  std::unique_ptr<social::PushNotificationController> push_;
  std::function<void(const std::string&)> joinCode_;
  ListNotices notices_;
};

}  // namespace zepo::screens
