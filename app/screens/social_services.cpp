/*
 * Owns the friends, invites and recent-player controllers and turns their news into in-app
 * banners. News comes by two routes: a message given to one of the handleForeground functions, or
 * a change that ListNotices finds between two loads of a list. ListNotices writes its finds in the
 * same message form, so both routes share the code that checks the fields and shows the banner. A
 * tap on a request or invite banner opens the matching dialog. Call startAfterProfile to start the
 * lists and push; friendsTab supplies the hook that receives join codes.
 */
#include "app/screens/social_services.hpp"

#include "app/screens/friend_request_dialog.hpp"
#include "app/screens/friends_screen.hpp"
#include "app/screens/in_app_banner.hpp"
#include "app/screens/match_invite_modal.hpp"
#include "app/screens/social_parts.hpp"
#include "app/shell/env.hpp"

namespace zepo::screens {

using game::Json;

namespace {

constexpr double kBannerAvatar = 40;

// A field of another type counts as missing: a friendshipId sent as the number 7 gives no value,
// and the callers that need it then drop the message.
std::optional<std::string> textOf(const Json& message, const char* key) {
  auto it = message.find(key);
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

// A message that is no object, a missing field and a name of blanks alone all give "Someone", so a
// banner's sentence has a subject in each case.
std::string noticeSenderName(const Json& message, const char* key) {
  std::string name = shell::trimmed(message.is_object() ? textOf(message, key).value_or("") : "");
  return name.empty() ? "Someone" : name;
}

namespace {

// The friend-request banner; with `refetch` the lists are fetched again
// first (a push message), without it they were just fetched.
void friendRequestNotice(ui::Navigator* navigator, const Json& message, social::FriendsController& friends,
                         bool refetch) {
  if (!navigator || !message.is_object()) return;
  auto friendshipId = textOf(message, "friendshipId");
  auto userId = textOf(message, "fromUserId");
  // Both ids are needed to open the dialog, so without them there is no banner. User name and
  // picture are optional and are passed on as they are.
  if (!friendshipId || !userId) return;
  auto username = textOf(message, "fromUsername");
  auto avatarId = textOf(message, "fromAvatarUrl");
  const std::string name = noticeSenderName(message);
  // Skipped for requests found by ListNotices: that code runs inside the notification of a
  // finished load, and fetching here would start the next load from it.
  if (refetch) friends.refetch().ignore();
  InAppBanner::showOn(
      navigator, personAvatar(avatarId, name, kBannerAvatar, 16),
      [navigator, &friends, friendshipId = *friendshipId, avatarId, name, userId = *userId, username] {
        showFriendRequestModal(*navigator, friends, friendshipId, avatarId, name, userId, username).ignore();
      },
      name + " wants to be friends", "Friend request");
}

}  // namespace

void handleForegroundFriendRequest(ui::Navigator* navigator, const Json& message, social::FriendsController& friends) {
  friendRequestNotice(navigator, message, friends, true);
}

// Needs no ids, because there is nothing to open: the banner gets no tap action, and the refetch
// brings the new friend into the list.
void handleForegroundFriendAccepted(ui::Navigator* navigator, const Json& message, social::FriendsController& friends) {
  if (!navigator || !message.is_object()) return;
  const std::string name = noticeSenderName(message);
  friends.refetch().ignore();
  InAppBanner::showOn(navigator, personAvatar(textOf(message, "fromAvatarUrl"), name, kBannerAvatar, 16), nullptr,
                    name + " accepted your friend request", "Friend request accepted");
}

void handleForegroundMatchInvite(ui::Navigator* navigator, const Json& message, social::GameServerClient& server,
                                 std::function<void(const std::string&)> openJoinCode) {
  if (!navigator || !message.is_object()) return;
  auto inviteId = textOf(message, "inviteId");
  auto gameType = textOf(message, "gameType");
  if (!inviteId || !gameType) return;
  const std::string name = noticeSenderName(message);
  // Gathered before the banner is shown, because the tap handler keeps its own copy of everything
  // the dialog needs, including the join-code callback.
  MatchInviteModalArgs args{textOf(message, "fromAvatarUrl"), name, textOf(message, "fromUsername"), *gameType,
                            *inviteId, std::move(openJoinCode)};
  InAppBanner::showOn(
      navigator, personAvatar(args.fromAvatarUrl, name, kBannerAvatar, 16),
      [navigator, &server, args] { showMatchInviteModal(*navigator, server, args).ignore(); },
      name + " invited you to play", social::inviteModeLabel(*gameType) + " invite");
}

// ---------------------------------------------------------------- list notices

ListNotices::ListNotices(social::FriendsController& friends, social::MatchInvitesController& invites,
                         std::function<void(const Json&)> showRequest, std::function<void(const Json&)> showInvite)
    : friends_(friends), invites_(invites), showRequest_(std::move(showRequest)), showInvite_(std::move(showInvite)) {
  // Listening starts here, so both controllers must already be constructed when this object is.
  friendsSubscription_ = friends_.listen([this] { friendsChanged(); });
  invitesSubscription_ = invites_.listen([this] { invitesChanged(); });
}

// Announces requests that were absent from the previous load for the same user. The first load
// only sets the baseline: with a and b it is silent, and a second load with b and c announces c
// alone.
void ListNotices::friendsChanged() {
  // A list still being loaded is not compared, so the known set changes only with a finished
  // state.
  if (friends_.loading()) return;
  const auto& user = friends_.loadedUserId();
  // No user never counts as the same user, so after a sign-out or a change of account the whole
  // list is recorded silently instead of being announced as new.
  const bool sameUser = user && user == requestsUser_;
  std::set<std::string> now;
  for (const auto& e : friends_.incoming()) {
    now.insert(e.friendshipId);
    if (!sameUser || knownRequests_.count(e.friendshipId)) continue;
    // The keys must stay those that friendRequestNotice reads, as this message takes the same path
    // as one from outside.
    Json message{{"friendshipId", e.friendshipId}, {"fromUserId", e.userId}, {"fromDisplayName", e.displayName}};
    if (e.username) message["fromUsername"] = *e.username;
    if (e.avatarUrl) message["fromAvatarUrl"] = *e.avatarUrl;
    if (showRequest_) showRequest_(message);
  }
  requestsUser_ = user;
  // The set is replaced, not extended: a request that leaves the list and returns in a later load
  // is announced again.
  knownRequests_ = std::move(now);
}

// Works as friendsChanged does, with its own user and known set, because the two lists finish
// loading independently of each other.
void ListNotices::invitesChanged() {
  if (invites_.loading()) return;
  const auto& user = invites_.loadedUserId();
  const bool sameUser = user && user == invitesUser_;
  std::set<std::string> now;
  for (const auto& inv : invites_.invites()) {
    now.insert(inv.inviteId);
    if (!sameUser || knownInvites_.count(inv.inviteId)) continue;
    Json message{{"inviteId", inv.inviteId}, {"gameType", inv.gameType}, {"fromDisplayName", inv.fromDisplayName}};
    if (inv.fromUsername) message["fromUsername"] = *inv.fromUsername;
    if (inv.fromAvatarUrl) message["fromAvatarUrl"] = *inv.fromAvatarUrl;
    if (showInvite_) showInvite_(message);
  }
  invitesUser_ = user;
  knownInvites_ = std::move(now);
}

// ---------------------------------------------------------------- services

SocialServices::SocialServices(rt::Scheduler& scheduler, platform::PreferenceStore& preferences,
                               social::AuthController& auth, social::ProfileController& profile,
                               social::GameServerClient& server, shell::NotificationPreference& notifications)
    : scheduler_(scheduler),
      auth_(auth),
      profile_(profile),
      server_(server),
      notifications_(notifications),
      friends_(scheduler, auth, server),
      invites_(scheduler, auth, server),
      recentPlayers_(scheduler, preferences, &auth),
      notices_(
          friends_, invites_,
          [this](const Json& m) { friendRequestNotice(rootNavigator(), m, friends_, false); },
          [this](const Json& m) {
            handleForegroundMatchInvite(rootNavigator(), m, server_, [this](const std::string& code) {
              // The hook is looked up when a code arrives, so the one from the latest friendsTab
              // call is used.
              if (joinCode_) joinCode_(code);
            });
          }) {}

SocialServices::~SocialServices() = default;

// Loads the recent players alone; friends and invites wait for startAfterProfile.
rt::Future<void> SocialServices::load() { return recentPlayers_.load(); }

// Starts everything without waiting for results. The push controller is created on the first call
// and kept, so a repeated call starts the same one again instead of adding a second.
void SocialServices::startAfterProfile() {
  friends_.start().ignore();
  invites_.start().ignore();
  if (!push_) push_ = std::make_unique<social::PushNotificationController>(scheduler_, auth_, notifications_, profile_);
  push_->start().ignore();
}

// Each call makes a new screen over the same controllers. The screen gets plain pointers to them,
// so it must not outlive this object.
ui::NodePtr SocialServices::friendsTab(const RootRoutes::FriendsTabHooks& hooks) {
  joinCode_ = hooks.joinCode;
  FriendsScreen::Options o;
  o.scheduler = &scheduler_;
  o.auth = &auth_;
  o.profile = &profile_;
  o.friends = &friends_;
  o.invites = &invites_;
  o.recentPlayers = &recentPlayers_;
  o.server = &server_;
  o.onJoinCode = hooks.joinCode;
  o.onPlayWithFriend = hooks.playWithFriend;
  o.signInScreen = hooks.signInScreen;
  o.onboardingScreen = hooks.onboardingScreen;
  return ui::make<FriendsScreen>(std::move(o));
}

}  // namespace zepo::screens
