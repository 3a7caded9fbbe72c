/*
 * Shows the signed-in user's friends, requests, invites and recent players, or the sign-in or
 * onboarding page when the account is not ready for them. Controllers notify the screen, which
 * marks itself for a rebuild, and build() derives the nodes from their current state. Searching,
 * fetching and the pull gestures are delegated to three helper objects made in the constructor,
 * which call back into the screen. Row taps start asynchronous actions; their callbacks check a
 * lifetime token first, because the screen may be gone when they finish. Subscriptions last from
 * didMount to didUnmount.
 */
#include "app/screens/friends_screen.hpp"

#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/screens/friends_parts.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/screens/social_parts.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::screens {

using social::FriendEntry;
using ui::Color;
using ui::make;
using ui::NodePtr;
using namespace friends_ui;

// ---------------------------------------------------------------- request flag

void FriendsRequestsTabFlag::set(bool value) {
  // Setting the value it already has notifies nobody, so listeners run only on a real change.
  if (value == value_) return;
  value_ = value;
  notifyListeners();
}

FriendsRequestsTabFlag& requestedFriendsRequestsTab() {
  // Created on the first call and shared by the whole process, so a request can be left here
  // before a friends screen exists.
  static FriendsRequestsTabFlag flag;
  return flag;
}

namespace {

constexpr double kPagePadding = 24;
constexpr double kHeaderGap = 24;
constexpr double kChipsGap = 16;
constexpr double kChipGap = 8;
constexpr double kChipHeight = 36;
constexpr double kDotSize = 6;
constexpr Color kSelectedChipFill = 0x33FF3B7A;

}  // namespace

// ---------------------------------------------------------------- screen

FriendsScreen::FriendsScreen(Options options) : options_(std::move(options)) {
  const auto& o = options_;
  // These are used later without further checks, so a missing one fails here, at construction. The
  // handlers for playing with a friend and joining by code are optional and are tested where they
  // are called.
  if (!o.scheduler || !o.auth || !o.profile || !o.friends || !o.invites || !o.recentPlayers || !o.server ||
      !o.signInScreen || !o.onboardingScreen)
    throw std::invalid_argument(
        "FriendsScreen needs the account controllers and pages, the recent players and the server");
  auto rebuild = [this] { markNeedsBuild(); };
  // Asked at the time of each callback, so a helper's late result is judged by whether the screen
  // is mounted then.
  auto shown = [this] { return isMounted(); };
  search_ = std::make_unique<FriendsSearch>(*o.scheduler, *o.server, rebuild, shown);
  refresh_ = std::make_unique<FriendsListRefresh>(
      FriendsListRefresh::Sources{o.scheduler, o.auth, o.friends, o.invites, o.recentPlayers},
      [this] { return tab_; }, rebuild, shown);
  // The pull calls back through the screen to the refresh object, whose state also stops the wheel
  // from counting while a refresh runs.
  pull_ = std::make_unique<PullToRefresh>([this] { refreshSelected().ignore(); },
                                          [this] { return refresh_->refreshing(); });
  // The search results have a scroll view of their own, apart from that of the sub-tabs, so
  // scrolling through them leaves the list's offset alone.
  searchScroll_ = make<ui::ScrollView>(make<ui::SizedBox>());
  searchScroll_->setKey("friends-search-results");
}

// Disables the tokens held by unfinished actions and the guarded onboarding callback, which could
// otherwise reach a destroyed screen.
FriendsScreen::~FriendsScreen() { lifetime_.end(); }

void FriendsScreen::didMount() {
  auto rebuild = [this] { markNeedsBuild(); };
  subscriptions_.push_back(options_.auth->listen(rebuild));
  subscriptions_.push_back(options_.profile->listen(rebuild));
  // The refresh object follows the friends and invites controllers and triggers the rebuild for
  // both, which is why the screen does not listen to these two itself.
  refresh_->watch();
  subscriptions_.push_back(options_.recentPlayers->listen(rebuild));
  // Consumes the flag: it is cleared, then the requests sub-tab is selected. Clearing it notifies
  // this same listener again, and that inner call stops at the test because the value is already
  // false.
  auto follow = [this] {
    auto& flag = requestedFriendsRequestsTab();
    if (!flag.value()) return;
    flag.set(false);
    selectTab(FriendsTab::requests);
  };
  requestsTabSubscription_ = requestedFriendsRequestsTab().listen(follow);
  // The flag may have been set before this screen was mounted, when nobody was listening, so it is
  // looked at once right away.
  follow();
  // No push messages here: the lists are fetched again whenever the tab
  // comes into view and whenever the window gets the focus back.
  shownTabSubscription_ = shownMainTab().listen([this] {
    // Leaving the tab notifies as well; only arriving at it should fetch.
    if (shownMainTab().value() == MainTab::friends) refresh_->refreshSoon(true);
  });
  watchWindowFocus();
  // The focus matters only while this page is the one on view. Lists that were loaded a moment ago
  // are skipped by refreshSoon, so switching windows quickly does not cause a fetch each time.
  focusSubscription_ = windowFocus().listen([this] {
    if (shownInShell()) refresh_->refreshSoon(true);
  });
}

// Undoes didMount and stops the search, so nothing triggers a rebuild of an unmounted screen. The
// helper objects stay, ready for another mount.
void FriendsScreen::didUnmount() {
  subscriptions_.clear();
  refresh_->unwatch();
  requestsTabSubscription_.reset();
  shownTabSubscription_.reset();
  focusSubscription_.reset();
  search_->stop();
}

// Switches the sub-tab and fetches its list if that is due. Selecting the current one again does
// nothing, so it neither scrolls nor fetches.
void FriendsScreen::selectTab(FriendsTab tab) {
  if (tab == tab_) return;
  // The sub-tabs share one scroll view; without this the new list would open at the offset of the
  // old one.
  pull_->scroll().jumpTo(0);
  setState([&] { tab_ = tab; });
  refresh_->refreshSoon(false);
}

bool FriendsScreen::shownInShell() const {
  const std::optional<MainTab>& shown = shownMainTab().value();
  return !shown || *shown == MainTab::friends;  // no shell: the screen is the page
}

rt::Future<void> FriendsScreen::refreshSelected() { return refresh_->refreshSelected(); }

void FriendsScreen::openSearch() { search_->open(); }
void FriendsScreen::closeSearch() { search_->close(); }
void FriendsScreen::onSearchChanged(const std::string& text) { search_->onChanged(text); }

// ---------------------------------------------------------------- gates

NodePtr FriendsScreen::build() {
  // The gates are tested in order: no session, profile still loading, onboarding not done, then
  // the page. Each step drops the cached page of a gate that no longer applies.
  const auto& session = options_.auth->session();
  if (!session) {
    // Signing out discards the onboarding page, so a later sign-in starts with a fresh one.
    onboardingScreen_.reset();
    // The page is kept across builds, because any controller's notification rebuilds this screen
    // and a new page each time would lose what the user has typed.
    if (!signInScreen_)
      signInScreen_ = keyed(make<ui::SizedBox>(INFINITY, INFINITY, options_.signInScreen(nullptr, [] {})),
                            "friends-sign-in-screen");
    return signInScreen_;
  }
  signInScreen_.reset();
  const auto& profile = options_.profile->profile();
  // The spinner is for the first load only: with a profile at hand, a refetch leaves the current
  // page in place. With no profile and no load running, the normal page is shown.
  if (!profile && options_.profile->loading()) return buildPage(true);
  if (profile && !profile->onboarded) {
    // The cached page belongs to one profile, so a different id, as after a change of account,
    // makes a new one.
    if (!onboardingScreen_ || onboardingFor_ != profile->id) {
      onboardingFor_ = profile->id;
      // Finishing does not switch the page directly: the refetched profile notifies the screen,
      // and the rebuild gets past this gate once the profile says it is onboarded. The guard makes
      // a call after the screen's end do nothing.
      auto done = lifetime_.guard([this] { options_.profile->refetch().ignore(); });
      onboardingScreen_ = keyed(make<ui::SizedBox>(INFINITY, INFINITY, options_.onboardingScreen(*profile, done)),
                                "friends-onboarding-screen");
    }
    return onboardingScreen_;
  }
  onboardingScreen_.reset();
  return buildPage(false);
}

// ---------------------------------------------------------------- page

NodePtr FriendsScreen::buildPage(bool loadingProfile) {
  const double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  NodePtr content;
  // Loading comes before an open search, so the header and the content agree that there is nothing
  // to search yet.
  if (loadingProfile) {
    content = centredSpinner();
  } else if (search_->isOpen()) {
    content = buildSearch();
  } else {
    content = make<ui::Column>(std::vector<NodePtr>{buildChips(), gap(kChipsGap), make<ui::Expanded>(buildTabBody())},
                               ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch});
  }
  auto page = make<ui::Padding>(
      ui::EdgeInsets::only(kPagePadding, kPagePadding, kPagePadding, kPagePadding + inset),
      make<ui::Column>(std::vector<NodePtr>{buildHeader(!loadingProfile), gap(kHeaderGap), make<ui::Expanded>(content)},
                       ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::stretch}));
  // The scaffold and its body holder are made on the first build and kept; later builds replace
  // only the child of the holder, so the frame around the page stays the same node.
  if (!scaffold_) {
    scaffoldBody_ = make<ui::Positioned>(ui::Positioned::Edges{0, 0, 0, 0, {}, {}}, nullptr);
    scaffold_ = make<chrome::ChromeScaffold>(
        make<ui::Stack>(std::vector<NodePtr>{scaffoldBody_}, ui::Alignment::topLeft(), ui::StackFit::expand));
    scaffold_->setKey("friends-page");
  }
  scaffoldBody_->setChildren({page});
  return scaffold_;
}

// Gives either the title or the search field. Both forms are 44 px high, so the content below does
// not move when the search opens or closes. Without `withSearch` the title is shown even if the
// search is open.
NodePtr FriendsScreen::buildHeader(bool withSearch) {
  if (!search_->isOpen() || !withSearch) {
    std::vector<NodePtr> items{make<ui::Expanded>(keyed(label("Friends", 28, 800, chrome::kTextBright), "friends-title"))};
    if (withSearch) items.push_back(iconButton(Icon::search, [this] { openSearch(); }, "friends-search-open"));
    return make<ui::SizedBox>(std::nullopt, 44.0,
                              make<ui::Row>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                              ui::CrossAxisAlignment::center}));
  }
  ui::Decoration fieldDeco;
  fieldDeco.color = Color(0xFF0E1014);
  fieldDeco.radius = 12;
  fieldDeco.borderColor = kSocialOutline;
  fieldDeco.borderWidth = 1;
  // The 24 px field with 10 px of padding above and below fills the 44 px header exactly.
  auto field = make<ui::Box>(fieldDeco, make<ui::SizedBox>(std::nullopt, 24.0, search_->fieldNode()),
                             ui::EdgeInsets::symmetric(12, 10));
  std::vector<NodePtr> items{iconButton(Icon::back, [this] { closeSearch(); }, "friends-search-close"), hgap(4),
                             make<ui::Expanded>(field)};
  // The clear button is there only while the field has text. It goes by the field's text, whereas
  // the results page goes by the search's query.
  if (!search_->field().text().empty()) {
    items.push_back(hgap(4));
    items.push_back(iconButton(Icon::close, [this] { search_->clear(); }, "friends-search-clear"));
  }
  return make<ui::SizedBox>(std::nullopt, 44.0,
                            make<ui::Row>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                            ui::CrossAxisAlignment::center}));
}

// Builds the four sub-tab chips afresh from the selected tab and the controllers' lists, so a dot
// comes and goes with the notification that changes its list.
NodePtr FriendsScreen::buildChips() {
  struct Chip {
    FriendsTab tab;
    const char* text;
    const char* key;
    bool dot;
  };
  const Chip chips[] = {
      {FriendsTab::friends, "Friends", "friends-chip-friends", false},
      {FriendsTab::requests, "Requests", "friends-chip-requests", !options_.friends->incoming().empty()},
      {FriendsTab::invites, "Invites", "friends-chip-invites", !options_.invites->invites().empty()},
      {FriendsTab::recent, "Recent", "friends-chip-recent", false}};
  std::vector<NodePtr> row;
  for (const auto& c : chips) {
    const bool selected = c.tab == tab_;
    // The gap goes before each chip except the first, so there is none at either end.
    if (!row.empty()) row.push_back(hgap(kChipGap));
    ui::Decoration d;
    d.radius = 999;
    d.borderWidth = 1;
    d.borderColor = selected ? chrome::kAccentColor : kSocialOutline;
    d.color = selected ? kSelectedChipFill : Color(0);
    std::vector<NodePtr> inside;
    inside.push_back(label(c.text, 13, 700, selected ? chrome::kAccentColor : chrome::kTextBright, 1));
    if (c.dot) {
      inside.push_back(hgap(5));
      inside.push_back(keyed(make<ui::SizedBox>(kDotSize, kDotSize, chrome::accentDot(kDotSize)),
                             std::string(c.key) + "-dot"));
    }
    auto body = make<ui::Box>(d, make<ui::Center>(make<ui::Row>(
                                     std::move(inside), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                        ui::CrossAxisAlignment::center,
                                                                        ui::MainAxisSize::min})));
    auto tap = make<ui::GestureDetector>(make<ui::SizedBox>(std::nullopt, kChipHeight, body), ui::HitBehavior::opaque);
    // The tab is copied into the callback, because the chip array is gone by the time of a tap.
    tap->onTap = [this, t = c.tab] { selectTab(t); };
    tap->setKey(c.key);
    // The chips share the width equally, whatever their text: in a row of 360 px the three gaps
    // take 24 px and each chip gets 84.
    row.push_back(make<ui::Expanded>(make<ui::MouseRegion>(tap, "pointer")));
  }
  return make<ui::Row>(std::move(row), ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
}

// ---------------------------------------------------------------- sub-tabs

NodePtr FriendsScreen::buildTabBody() {
  // Turns the selected tab into rows, a loading state and an empty state, and leaves the choice
  // among them to subList. Rows are made anew in each build, so they carry the current friendship
  // and the pending state of their buttons.
  const FriendRowActions actions = rowActions();
  const auto& friends = *options_.friends;
  switch (tab_) {
    // Leaves the switch for the return below, which builds the friends list and also gives the
    // function a result on every path.
    case FriendsTab::friends: break;
    case FriendsTab::requests:
      return subList(requestRows(friends, actions), friends.loading(),
                     emptyState(Icon::mail, kNoRequests.title, kNoRequests.explanation));
    case FriendsTab::invites:
      return subList(inviteRows(options_.invites->invites(), actions), options_.invites->loading(),
                     emptyState(Icon::mail, kNoInvites.title, kNoInvites.explanation));
    case FriendsTab::recent:
      // Passes no loading state, so an empty list shows its explanation at once and not the
      // centred spinner. The friends lists go in too, since what a row offers depends on them.
      return subList(recentRows(*options_.recentPlayers, friends, actions), /*loading=*/false,
                     emptyState(Icon::history, kNoRecent.title, kNoRecent.explanation));
  }
  return subList(friendRows(friends, actions), friends.loading(),
                 emptyState(Icon::people, kNoFriends.title, kNoFriends.explanation));
}

// Rows take precedence over loading: a refetch keeps the old rows on view, and the centred spinner
// appears only when there is nothing to show yet.
NodePtr FriendsScreen::subList(std::vector<NodePtr> rows, bool loading, NodePtr empty) {
  // Lists and empty states keep their last item clear of the floating tab bar.
  const double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  const bool refreshing = refresh_->refreshing();
  // Spinner and empty state do not scroll, but they still go through the pull wrapper, so an empty
  // list can be pulled to fetch it again.
  if (rows.empty()) return pull_->wrap(loading ? centredSpinner() : std::move(empty), false, refreshing, inset);
  return pull_->wrap(column(std::move(rows)), true, refreshing, inset);
}

// Bundles the callbacks the row builders need, so that they know nothing of the controllers. They
// capture this screen, which makes them valid only as long as it lives. `adding` and `joining` are
// questions, not actions: the rows use them to see whether a request of theirs is under way.
FriendRowActions FriendsScreen::rowActions() {
  FriendRowActions a;
  a.playWithFriend = [this](const std::string& userId, const std::string& name) {
    if (options_.onPlayWithFriend) options_.onPlayWithFriend(userId, name);
  };
  a.removeFriend = [this](const FriendEntry& entry) { confirmUnfriend(entry); };
  // Accepting and declining change nothing here directly; the row changes when the friends
  // controller notifies, and a failure is shown to the user.
  a.acceptRequest = [this](const std::string& id) { runShowingErrors(options_.friends->accept(id)); };
  a.declineRequest = [this](const std::string& id) { runShowingErrors(options_.friends->decline(id)); };
  a.ignoreInvite = [this](const std::string& id) { options_.invites->dismiss(id); };
  a.joinInvite = [this](const std::string& id) { joinInvite(id); };
  a.addFriend = [this](const std::string& userId) { addFriend(userId); };
  a.adding = [this](const std::string& userId) { return adding(userId); };
  a.joining = [this](const std::string& inviteId) { return joining(inviteId); };
  return a;
}

// Picks one state, and the order of the tests matters: an empty query shows the prompt, a search
// without results so far the spinner, an error its text with a retry, and a finished search
// without results its own message. Only then come the rows.
NodePtr FriendsScreen::buildSearch() {
  const double inset = chrome::MainTabShellScope::scrollBottomInsetOf(this, this);
  auto clear = [inset](NodePtr n) -> NodePtr { return make<ui::Padding>(ui::EdgeInsets::only(0, 0, 0, inset), n); };
  const auto& results = search_->results();
  if (search_->query().empty()) return clear(emptyState(Icon::search, kSearchPrompt.title, kSearchPrompt.explanation));
  // Results already there stay on view while the next search runs, so the list does not flicker
  // with each keystroke.
  if (search_->searching() && results.empty()) return clear(centredSpinner());
  // Tested before the results, so an error is shown even when rows from an earlier search are
  // still held.
  if (const auto& error = search_->error()) {
    auto retry = chrome::bareTextButton(
        "Retry", [this] { search_->retry(); }, chrome::AppChrome::bareTextButtonStyle(chrome::kAccentColor),
        ui::TextStyle{}.with(15, 700, chrome::kAccentColor));
    retry->setKey("friends-search-retry");
    return clear(make<ui::Center>(column(
        {emptyState(Icon::error, kSearchFailedTitle, *error), gap(12), make<ui::Center>(retry)},
        ui::CrossAxisAlignment::center)));
  }
  if (results.empty()) return clear(emptyState(Icon::personSearch, kNoUsersFound.title, kNoUsersFound.explanation));
  std::vector<NodePtr> rows = searchRows(results, *options_.friends, rowActions());
  // The bottom inset is added as the last item of the list and not as padding around it, so the
  // rows can scroll through that space and the last one still comes clear of it.
  rows.push_back(gap(inset));
  searchScroll_->setChildren({column(std::move(rows))});
  return searchScroll_;
}

// ---------------------------------------------------------------- actions

void FriendsScreen::runShowingErrors(rt::Future<void> action) {
  // The screen and the token are captured together: the snack bar needs a living screen, while the
  // action itself runs on without one. A success needs no handling here.
  action
      .onError([this, token = lifetime_.token()](std::exception_ptr error) {
        if (alive(token)) showErrorSnackBar(*this, *options_.scheduler, error);
      })
      .ignore();
}

// Sends a friend request and marks the user as pending meanwhile. The mark is set before the
// request starts, so a second tap on the same user returns at once, while requests to other users
// can run side by side.
void FriendsScreen::addFriend(const std::string& userId) {
  if (adding(userId)) return;
  setState([&] { adding_.insert(userId); });
  auto token = lifetime_.token();
  options_.friends->sendRequest(userId)
      .onError([this, token](std::exception_ptr error) {
        if (alive(token)) showErrorSnackBar(*this, *options_.scheduler, error);
      })
      .whenComplete([this, token, userId] {
        // Comes last in the chain and runs after success and failure alike, so a failed request
        // makes the button usable again.
        if (alive(token)) setState([&] { adding_.erase(userId); });
      })
      .ignore();
}

// Turns the invite id into a game code on the server and hands that to the join handler. As with
// addFriend, the id is marked as pending, so a double tap resolves the invite only once.
void FriendsScreen::joinInvite(const std::string& inviteId) {
  if (joining(inviteId)) return;
  setState([&] { joining_.insert(inviteId); });
  auto token = lifetime_.token();
  social::resolveMatchInvite(*options_.server, inviteId)
      .then([this, token](const std::string& code) {
        // The code is dropped when the screen has gone in the meantime, so a slow answer does not
        // pull the user into a game after leaving.
        if (alive(token) && options_.onJoinCode) options_.onJoinCode(code);
      })
      .onError([this, token](std::exception_ptr error) {
        if (alive(token)) showErrorSnackBar(*this, *options_.scheduler, error);
      })
      .whenComplete([this, token, inviteId] {
        if (alive(token)) setState([&] { joining_.erase(inviteId); });
      })
      .ignore();
}

// Asks before removing a friend. The dialog only reports true or false through the navigator; the
// removal is started here once it has closed. Without a navigator above the screen there is no way
// to ask, and nothing is removed.
void FriendsScreen::confirmUnfriend(const FriendEntry& entry) {
  auto* nav = ui::Navigator::of(this);
  if (!nav) return;
  // The name is copied, because the route builds the dialog later, when the entry referred to may
  // no longer exist.
  auto dialog = [name = entry.displayName]() -> NodePtr {
    // The buttons must find the navigator from inside the dialog, but they are made before its
    // shell. They share this holder, which is filled in at the end. It is a weak pointer because
    // the shell owns the buttons; a strong one would form a cycle and keep the dialog alive for
    // good.
    auto holder = std::make_shared<std::weak_ptr<ui::Node>>();
    auto popWith = [holder](bool answer) {
      return [holder, answer] {
        // Looked up at the time of the tap; if the dialog is already gone, the tap does nothing.
        if (auto n = holder->lock())
          if (auto* navigator = ui::Navigator::of(n.get())) navigator->pop(answer);
      };
    };
    auto cancel = chrome::ChromeSecondaryButton(popWith(false), chrome::buttonLabel("Cancel"),
                                                chrome::ChromeSecondaryOptions{.height = 44.0, .expand = true});
    cancel->setKey("unfriend-cancel");
    auto remove = chrome::ChromeSecondaryButton(
        popWith(true), chrome::buttonLabel("Remove", ui::TextStyle{}.with(15, 700, kSocialErrorRed)),
        chrome::ChromeSecondaryOptions{.height = 44.0, .foreground = kSocialErrorRed, .expand = true});
    remove->setKey("unfriend-remove");
    auto body = column({label("Remove friend", 18, 800, chrome::kTextBright), gap(10),
                        keyed(label("Remove " + name + " from your friends?", 14, 400, chrome::kTextGrey),
                              "unfriend-text"),
                        gap(20),
                        make<ui::Row>(std::vector<NodePtr>{make<ui::Expanded>(cancel), hgap(12), make<ui::Expanded>(remove)},
                                      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center})});
    auto shell = socialDialogShell(body);
    shell->setKey("unfriend-dialog");
    *holder = shell;
    return shell;
  };
  nav->push(make<ui::DialogRoute>(dialog, Color(0x8A000000), true, "remove-friend"))
      .listen([this, userId = entry.userId, token = lifetime_.token()](const rt::Future<std::any>& f) {
        if (!alive(token) || !f.succeeded()) return;
        const std::any& r = f.value();
        // Only an explicit true removes the friend. A dialog closed without an answer leaves the
        // value empty, and the type is compared first because any_cast throws on a mismatch.
        if (r.has_value() && r.type() == typeid(bool) && std::any_cast<bool>(r))
          runShowingErrors(options_.friends->removeFriend(userId));
      });
}

}  // namespace zepo::screens
