// How the friends tab fetches its lists again. Without push messages on the
// desktop the lists are fetched whenever the tab comes into view, the window
// gets the focus back or a sub-tab is selected (a list loaded less than
// kRefreshAfter ago is left as it is), and on a pull: the list dragged down
// from its top, or the wheel turned up past it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/friends.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/recent_players.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/scroll.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

enum class FriendsTab { friends, requests, invites, recent };

// The fetching of the lists behind the sub-tabs.
class FriendsListRefresh {
 public:
  static constexpr rt::Micros kRefreshAfter = std::chrono::seconds(30);

  struct Sources {
    rt::Scheduler* scheduler = nullptr;
    social::AuthController* auth = nullptr;
    social::FriendsController* friends = nullptr;
    social::MatchInvitesController* invites = nullptr;
    social::RecentPlayersStore* recentPlayers = nullptr;
  };
  // `selectedTab` is the sub-tab shown; `changed` runs when the lists or the
  // refreshing state change, while `shown` says the screen is there.
  FriendsListRefresh(Sources sources, std::function<FriendsTab()> selectedTab, std::function<void()> changed,
                     std::function<bool()> shown);
  ~FriendsListRefresh();

  // Follows the friends and invites controllers (when each last finished
  // loading) until unwatch().
  void watch();
  void unwatch();

  // A pull's refresh of the selected sub-tab under way.
  bool refreshing() const { return refreshing_; }
  // The pull-to-refresh of the selected sub-tab; completes when it is done.
  rt::Future<void> refreshSelected();
  // On the next turn of the loop, while the screen is there and signed in:
  // fetches the selected sub-tab's list, or (`all`) every list, each only
  // when it was loaded kRefreshAfter ago or more.
  void refreshSoon(bool all);

 private:
  bool alive(const rt::LifetimeToken& token) const { return token.alive() && shown_(); }

  Sources sources_;
  std::function<FriendsTab()> selectedTab_;
  std::function<void()> changed_;
  std::function<bool()> shown_;
  bool refreshing_ = false;
  // When the friends lists and the invites last finished loading.
  std::optional<rt::Micros> friendsLoadedAt_, invitesLoadedAt_;
  std::vector<rt::ListenerSubscription> subscriptions_;
  rt::Lifetime lifetime_;
};

// The gestures around a list that refresh it: dragged down by kDistance
// from its top, or the wheel turned up past its top by as much within one
// movement (no pause longer than kWheelPause).
class PullToRefresh {
 public:
  static constexpr double kDistance = 64;
  static constexpr rt::Millis kWheelPause{300};

  // `refresh` starts a refresh; `busy` says one is under way (the wheel then
  // counts nothing).
  PullToRefresh(std::function<void()> refresh, std::function<bool()> busy);

  // The list's scroll view ("friends-list").
  ui::ScrollView& scroll() const { return *scroll_; }
  // `content` under the gestures: inside the scroll view when it `scrolls`,
  // else as it is (the scroll view back at its top); both clear of
  // `bottomInset`. While `refreshing`, the small spinner over its top.
  ui::NodePtr wrap(ui::NodePtr content, bool scrolls, bool refreshing, double bottomInset);

 private:
  void onWheel(const ui::PointerEvent& e);

  std::function<void()> refresh_;
  std::function<bool()> busy_;
  std::shared_ptr<ui::ScrollView> scroll_;
  std::shared_ptr<ui::GestureDetector> detector_;
  std::shared_ptr<ui::Listener> wheel_;
  double pull_ = 0;
  double overscroll_ = 0;
  rt::Micros lastWheel_{0};
};

}  // namespace zepo::screens
