// The friends tab: a signed-in user with a finished profile sees their
// friends and starts an online game with one, answers and reviews friend
// requests, answers match invites, adds people met at online tables and
// searches other users by username.
//
// The screen keeps only what the user is doing on it (sub-tab, requests and
// joins under way) and puts together its parts: the search
// (friends_search.hpp), the refreshing of the lists (friends_refresh.hpp),
// the rows of each sub-tab (friends_sections.hpp) and the pieces they are
// drawn with (friends_parts.hpp). The lists belong to the friends and
// invites controllers and the recent-players store, which it follows.
// Without push messaging on the desktop, incoming requests and invites
// reach the user here, in the Requests and Invites sub-tabs.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/rt/lifetime.hpp"
#include "app/screens/friends_refresh.hpp"
#include "app/screens/friends_search.hpp"
#include "app/screens/friends_sections.hpp"
#include "app/screens/settings_screen.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/friends.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/profile.hpp"
#include "app/social/recent_players.hpp"
#include "app/ui/component.hpp"
#include "app/ui/scroll.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

// An app-wide request to show the Requests sub-tab: while the friends
// screen is mounted, setting it makes the screen clear it and select
// Requests.
class FriendsRequestsTabFlag : public rt::ChangeNotifier {
 public:
  bool value() const { return value_; }
  // Notifies only on change.
  void set(bool value);

 private:
  bool value_ = false;
};
FriendsRequestsTabFlag& requestedFriendsRequestsTab();

// What the empty states say.
struct FriendsEmptyText {
  const char* title;
  const char* explanation;
};
inline constexpr FriendsEmptyText kNoFriends{"No friends yet", "Add friends after you play a match together."};
inline constexpr FriendsEmptyText kNoRequests{"No requests", "Friend requests you send or receive show up here."};
inline constexpr FriendsEmptyText kNoInvites{"No play invites", "Invites from friends to join a match show up here."};
inline constexpr FriendsEmptyText kNoRecent{"No recent players",
                                            "People you play multiplayer matches with show up here."};
inline constexpr FriendsEmptyText kSearchPrompt{"Search by username", "Start typing a username to find someone."};
inline constexpr FriendsEmptyText kNoUsersFound{"No users found", "Double-check the username and try again."};
inline constexpr const char* kSearchFailedTitle = "Search failed";

class FriendsScreen : public ui::Component {
 public:
  static constexpr rt::Millis kSearchDebounce = FriendsSearch::kDebounce;
  // How far the list must be pulled down (or the wheel turned up past its
  // top, within one movement of the wheel) to refresh it.
  static constexpr double kPullToRefresh = PullToRefresh::kDistance;
  static constexpr rt::Millis kWheelPause = PullToRefresh::kWheelPause;

  struct Options {
    rt::Scheduler* scheduler = nullptr;
    social::AuthController* auth = nullptr;
    social::ProfileController* profile = nullptr;
    social::FriendsController* friends = nullptr;
    social::MatchInvitesController* invites = nullptr;
    social::RecentPlayersStore* recentPlayers = nullptr;
    social::GameServerClient* server = nullptr;  // the search and the invite resolution
    // Opens the online entry joining the table of this invite code.
    std::function<void(const std::string& inviteCode)> onJoinCode;
    // Opens the online entry inviting this friend (user id, display name).
    std::function<void(const std::string& userId, const std::string& displayName)> onPlayWithFriend;
    // The account pages the tab shows while signed out and while the
    // profile is not finished; both required.
    SettingsScreen::SignInScreenBuilder signInScreen;
    SettingsScreen::OnboardingScreenBuilder onboardingScreen;
  };
  explicit FriendsScreen(Options options);
  ~FriendsScreen() override;

  // Lists loaded more recently are not fetched again when a tab comes into
  // view or the window gets the focus back (a pull always fetches).
  static constexpr rt::Micros kRefreshAfter = FriendsListRefresh::kRefreshAfter;

  FriendsTab tab() const { return tab_; }
  void selectTab(FriendsTab tab);
  bool searchOpen() const { return search_->isOpen(); }
  bool searching() const { return search_->searching(); }
  const std::optional<std::string>& searchError() const { return search_->error(); }
  const std::vector<social::UserSearchResult>& searchResults() const { return search_->results(); }
  bool adding(const std::string& userId) const { return adding_.count(userId) != 0; }
  bool joining(const std::string& inviteId) const { return joining_.count(inviteId) != 0; }
  bool refreshing() const { return refresh_->refreshing(); }
  ui::TextField& searchField() const { return search_->field(); }

  // The user's actions, as the controls call them.
  void openSearch();
  void closeSearch();
  void onSearchChanged(const std::string& text);
  void addFriend(const std::string& userId);
  void joinInvite(const std::string& inviteId);
  // The pull-to-refresh of the selected sub-tab; completes when it is done.
  rt::Future<void> refreshSelected();

  std::string typeName() const override { return "FriendsScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr buildPage(bool loadingProfile);
  ui::NodePtr buildHeader(bool withSearch);
  ui::NodePtr buildChips();
  ui::NodePtr buildTabBody();
  ui::NodePtr buildSearch();
  // A sub-tab's list of `rows`, refreshed by a pull; without rows, the
  // spinner while `loading`, otherwise `empty`.
  ui::NodePtr subList(std::vector<ui::NodePtr> rows, bool loading, ui::NodePtr empty);
  FriendRowActions rowActions();
  void confirmUnfriend(const social::FriendEntry& entry);
  // Runs `action`; a failure shows the red snack bar while the screen is up.
  void runShowingErrors(rt::Future<void> action);
  bool shownInShell() const;
  bool alive(const rt::LifetimeToken& token) const { return token.alive() && isMounted(); }

  Options options_;
  FriendsTab tab_ = FriendsTab::friends;
  std::set<std::string> adding_;
  std::set<std::string> joining_;
  std::unique_ptr<FriendsSearch> search_;
  std::unique_ptr<FriendsListRefresh> refresh_;
  std::unique_ptr<PullToRefresh> pull_;
  std::shared_ptr<ui::ScrollView> searchScroll_;
  std::shared_ptr<ui::Component> scaffold_;
  std::shared_ptr<ui::Positioned> scaffoldBody_;
  ui::NodePtr signInScreen_, onboardingScreen_;
  std::string onboardingFor_;
  std::vector<rt::ListenerSubscription> subscriptions_;
  rt::ListenerSubscription requestsTabSubscription_;
  rt::ListenerSubscription shownTabSubscription_, focusSubscription_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::screens
