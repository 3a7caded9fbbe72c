/*
 * Decides when the friends tab's data is fetched again and turns pulls into such fetches.
 * FriendsListRefresh notes when each controller was last seen idle and compares that with the
 * clock on a later loop turn; the results reach the screen through the controllers' own
 * notifications, passed on by the changed callback. The times are recorded only between watch()
 * and unwatch(), and a list without one counts as due. PullToRefresh knows nothing of the lists:
 * it measures drags and wheel turns and calls the function it was given.
 */
#include "app/screens/friends_refresh.hpp"

#include <utility>

#include "app/screens/friends_parts.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/social_parts.hpp"

namespace zepo::screens {

using ui::make;
using ui::NodePtr;

// ---------------------------------------------------------------- lists

FriendsListRefresh::FriendsListRefresh(Sources sources, std::function<FriendsTab()> selectedTab,
                                       std::function<void()> changed, std::function<bool()> shown)
    : sources_(sources),
      selectedTab_(std::move(selectedTab)),
      changed_(std::move(changed)),
      shown_(std::move(shown)) {}

// Work already posted or awaited still holds a token; ending the lifetime makes those callbacks
// return before they touch this object.
FriendsListRefresh::~FriendsListRefresh() { lifetime_.end(); }

void FriendsListRefresh::watch() {
  // A notification that arrives while the controller is still loading leaves the time alone, so
  // the start of a fetch does not count as a load.
  subscriptions_.push_back(sources_.friends->listen([this] {
    if (!sources_.friends->loading()) friendsLoadedAt_ = sources_.scheduler->monotonic();
    changed_();
  }));
  subscriptions_.push_back(sources_.invites->listen([this] {
    if (!sources_.invites->loading()) invitesLoadedAt_ = sources_.scheduler->monotonic();
    changed_();
  }));
}

void FriendsListRefresh::unwatch() { subscriptions_.clear(); }

void FriendsListRefresh::refreshSoon(bool all) {
  // The token is tested before anything else is read, since the object may be gone by the time the
  // posted task runs.
  sources_.scheduler->post([this, all, token = lifetime_.token()] {
    if (!alive(token) || !sources_.auth->session()) return;
    const rt::Micros now = sources_.scheduler->monotonic();
    // A list that has never been loaded is due; one loaded 29 s ago is not, and one loaded 30 s
    // ago is.
    auto due = [&](const std::optional<rt::Micros>& loadedAt) { return !loadedAt || now - *loadedAt >= kRefreshAfter; };
    const bool friendsDue = due(friendsLoadedAt_), invitesDue = due(invitesLoadedAt_);
    const FriendsTab tab = selectedTab_();
    // The selected list goes through refreshSelected and so shows the refreshing spinner; the
    // `all` path below fetches without setting that state.
    if (!all) {
      const bool selectedDue = tab == FriendsTab::invites ? invitesDue : friendsDue;
      if (selectedDue) refreshSelected().ignore();
      return;
    }
    if (friendsDue) sources_.friends->refetch().ignore();
    if (invitesDue) sources_.invites->refetch().ignore();
    // The recent players have no load time of their own, so they go by that of the friends lists,
    // and only while their sub-tab is selected.
    if (friendsDue && tab == FriendsTab::recent) sources_.recentPlayers->load().ignore();
  });
}

rt::Future<void> FriendsListRefresh::refreshSelected() {
  // The recent sub-tab waits for two fetches, because its rows are built from the friends lists as
  // well as from the recent players.
  rt::Future<void> work = [&]() -> rt::Future<void> {
    switch (selectedTab_()) {
      case FriendsTab::invites: return sources_.invites->refetch();
      case FriendsTab::recent:
        return rt::whenAll(*sources_.scheduler,
                           std::vector<rt::Future<void>>{sources_.recentPlayers->load(), sources_.friends->refetch()});
      case FriendsTab::friends:
      case FriendsTab::requests: break;
    }
    return sources_.friends->refetch();
  }();
  refreshing_ = true;
  changed_();
  auto token = lifetime_.token();
  // Runs whether the fetch succeeded or failed, so an error does not leave the spinner turning.
  return work.whenComplete([this, token] {
    if (!alive(token)) return;
    refreshing_ = false;
    changed_();
  });
}

// ---------------------------------------------------------------- gestures

PullToRefresh::PullToRefresh(std::function<void()> refresh, std::function<bool()> busy)
    : refresh_(std::move(refresh)), busy_(std::move(busy)) {
  // These nodes are made once and reused by each wrap(), which only swaps their children, so the
  // scroll offset and a gesture under way are not tied to one build.
  scroll_ = make<ui::ScrollView>(make<ui::SizedBox>());
  scroll_->setKey("friends-list");
  detector_ = make<ui::GestureDetector>(nullptr, ui::HitBehavior::translucent);
  detector_->dragAxis = ui::DragAxis::vertical;
  detector_->onDragStart = [this](const ui::DragStart&) { pull_ = 0; };
  detector_->onDragUpdate = [this](const ui::DragUpdate& d) {
    // Movement counts only while the list is at its top, and dragging back up is subtracted: 40
    // down, 30 down and 10 up give 60, which is short of the 64 needed on release.
    if (scroll_->offset() <= 0) pull_ += d.delta.y;
  };
  detector_->onDragEnd = [this](const ui::DragEnd&) {
    if (pull_ >= kDistance) refresh_();
    pull_ = 0;
  };
  detector_->setKey("friends-pull");
  wheel_ = make<ui::Listener>(detector_);
  wheel_->onScroll = [this](const ui::PointerEvent& e) { onWheel(e); };
}

NodePtr PullToRefresh::wrap(NodePtr content, bool scrolls, bool refreshing, double bottomInset) {
  NodePtr body;
  if (scrolls) {
    scroll_->setChildren({friends_ui::column({content, gap(bottomInset)})});
    body = scroll_;
  } else {
    // Both gestures read this offset even when the scroll view is not displayed; one left over
    // from a longer list would keep them from counting.
    scroll_->jumpTo(0);
    body = make<ui::Padding>(ui::EdgeInsets::only(0, 0, 0, bottomInset), content);
  }
  std::vector<NodePtr> layers{ui::Positioned::fill(body)};
  // The spinner is a layer above the body, so the list does not shift when it appears or goes.
  if (refreshing)
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, {}, {}, 32.0},
                                          keyed(make<ui::Center>(socialSpinner(20)), "friends-refreshing")));
  detector_->setChildren({make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand)});
  return wheel_;
}

void PullToRefresh::onWheel(const ui::PointerEvent& e) {
  const bool up = e.scrollDelta.y < 0;
  // A negative delta is a turn upwards. A turn down, a list away from its top or a refresh under
  // way discards what was collected.
  if (!up || scroll_->offset() > 0 || busy_()) {
    overscroll_ = 0;
    return;
  }
  // With steps of 30 in quick succession the sum goes 30, 60, 90 and the third step refreshes; a
  // pause of more than 300 ms before it would start again at 30.
  if (e.time - lastWheel_ > kWheelPause) overscroll_ = 0;
  lastWheel_ = e.time;
  overscroll_ -= e.scrollDelta.y;
  if (overscroll_ < kDistance) return;
  // Cleared before the call, so the next refresh needs the full distance again.
  overscroll_ = 0;
  refresh_();
}

}  // namespace zepo::screens
