/*
 * Assembles the application's root and carries out the navigation its screens ask for. The
 * constructor checks its objects and routes, builds the navigator, the splash hand-off and the
 * tabs, and pushes the tab shell as the first page; mounting then publishes the root globally and
 * reads the tutorial flag. Screen callbacks lead to methods that fill a request and push an
 * offline or online page. A route observer watches the offline tables and restarts or closes one
 * that was covered by a full page. Asynchronous callbacks hold a lifetime token and test it before
 * they touch the root.
 */
#include "app/screens/root_app.hpp"

#include <stdexcept>
#include <string>

#include "app/online/match_banners.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/screens/account_screens.hpp"
#include "app/screens/pickers.hpp"
#include "app/screens/tutorial_pages.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/tutorial.hpp"

namespace zepo::screens {

using ui::make;
using ui::NodePtr;

namespace {

// Returns a reference to the static pointer, so the same function serves to read and to assign it.
// The pointer owns nothing: mounting sets it, and unmounting or destruction clears it.
ui::Navigator*& currentRootNavigator() {
  static ui::Navigator* nav = nullptr;
  return nav;
}

QueltApp*& currentRootApp() {
  static QueltApp* app = nullptr;
  return app;
}

// A failed read of the first-run flag is nobody's to handle here: it goes to
// the uncaught-error sink and the first-run state keeps its value.
void reportFailure(const rt::Future<void>& f) {
  f.listen([](const rt::Future<void>& done) {
    if (done.failed()) rt::errorSink().report("Reading the tutorial flag", done.error());
  });
}

// The first required route left empty, if any.
const char* missingRoute(const RootRoutes& r) {
  // The names match the fields of RootRoutes, because the constructor puts the result into its
  // exception text. The optional routes are not tested here.
  if (!r.offlineHost) return "offlineHost";
  if (!r.multiplayerEntry) return "multiplayerEntry";
  if (!r.recentMatches) return "recentMatches";
  if (!r.friendsTab) return "friendsTab";
  if (!r.sendFeedback) return "sendFeedback";
  if (!r.deleteAccount) return "deleteAccount";
  return nullptr;
}

}  // namespace

ui::Navigator* rootNavigator() { return currentRootNavigator(); }
QueltApp* rootApp() { return currentRootApp(); }

// ---------------------------------------------------------------- root

QueltApp::QueltApp(AppObjects objects, RootRoutes routes) : objects_(std::move(objects)), routes_(std::move(routes)) {
  // The parameters have been moved from, so the checks read the members. `updates`, `lifecycle`
  // and the social pointers are left out of the test and may be null.
  const auto& o = objects_;
  if (!o.scheduler || !o.preferences || !o.difficulty || !o.tableBackground || !o.userAvatar || !o.sound ||
      !o.voiceChat || !o.lastOnlineMatch || !o.offlineMatch || !o.auth || !o.profile || !o.notifications)
    throw std::invalid_argument("QueltApp needs every app-wide object");
  if (const char* missing = missingRoute(routes_))
    throw std::invalid_argument(std::string("QueltApp needs the route ") + missing);
  navigator_ = make<ui::Navigator>(*o.scheduler);
  navigator_->addObserver(&online::matchRouteObserver());
  // The back pointer is set before the observer is registered, since its callbacks reach the
  // navigator and the scheduler through it.
  deadTables_.app = this;
  navigator_->addObserver(&deadTables_);
  // The hand-off must exist before homeOptions() runs, which stores its raw pointer in the home
  // screen's options.
  splash_ = make<SplashHandoff>(*o.scheduler, navigator_);

  home_ = make<HomeScreen>(homeOptions());
  settings_ = make<SettingsScreen>(settingsOptions());
  NodePtr friends = buildFriendsTab();
  shell_ = make<MainTabShell>(MainTabShell::Options{home_, friends, settings_, &onboarding_, 0});
  // The builder returns the one existing shell, so the tabs keep their state. The observers are
  // already registered at this first push.
  navigator_->push(make<ui::PageRoute>([shell = shell_]() -> NodePtr { return shell; }, false, "home"));
}

HomeScreen::Options QueltApp::homeOptions() {
  const auto& o = objects_;
  HomeScreen::Options h;
  h.scheduler = o.scheduler;
  h.savedMatches = o.lastOnlineMatch;
  h.offlineStore = o.offlineMatch;
  h.needsOnboarding = &onboarding_;
  h.updates = o.updates;
  h.handoff = splash_.get();
  // The actions capture `this` without a token, so the screens must not call them once the root is
  // gone.
  h.actions.startOnboarding = [this] { startOnboarding(); };
  h.actions.openTutorial = [this] { openTutorial("home"); };
  h.actions.playOnline = [this] { playOnline(); };
  h.actions.resumeOnlineMatch = [this](const social::SavedMatch& m) { playOnline(m); };
  h.actions.resumeOfflineMatch = [this](const session::OfflineMatchDraft& d) { resumeOfflineMatch(d); };
  h.actions.newOfflineBoliMatch = [this] { newOfflineMatch(session::GameType::boli); };
  h.actions.newOfflineQueltMatch = [this] { newOfflineMatch(session::GameType::quelt); };
  h.openRecentMatches = [this] { return routes_.recentMatches(*navigator_); };
  return h;
}

SettingsScreen::Options QueltApp::settingsOptions() {
  const auto& o = objects_;
  SettingsScreen::Options s;
  s.scheduler = o.scheduler;
  s.difficulty = o.difficulty;
  s.background = o.tableBackground;
  s.avatar = o.userAvatar;
  s.sound = o.sound;
  s.voiceChat = o.voiceChat;
  s.voiceAvailable = o.voiceAvailable;
  s.push = o.notifications;
  s.profile = o.profile;
  s.auth = o.auth;
  s.replayTutorial = [this] { openTutorial("settings"); };
  s.deleteAccount = routes_.deleteAccount;
  s.sendFeedback = routes_.sendFeedback;
  s.signInScreen = routes_.signInScreen;
  s.onboardingScreen = routes_.onboardingScreen;
  s.profileEditor = routes_.profileEditor;
  // The route builders are copied in first, so this call can supply the app's own pages for those
  // left empty.
  fillAccountScreens(s);
  return s;
}

NodePtr QueltApp::buildFriendsTab() {
  // The friends tab's own account pages (a page is shown in one place at a time).
  AccountScreenBuilders friendsAccount = makeAccountScreenBuilders(*objects_.scheduler, *objects_.auth);
  // The default page stays in place unless the route supplies its own.
  if (routes_.signInScreen) friendsAccount.signIn = routes_.signInScreen;
  if (routes_.onboardingScreen) friendsAccount.onboarding = routes_.onboardingScreen;
  // onJoinCode is looked up when a code arrives, and a code is ignored if it is empty. Playing
  // with a friend passes nullopt for the saved match, so that request carries the invitation
  // alone.
  NodePtr friends = routes_.friendsTab({[this](const std::string& code) {
                                          if (objects_.onJoinCode) objects_.onJoinCode(code);
                                        },
                                        [this](const std::string& userId, const std::string& name) {
                                          playOnline(std::nullopt, std::make_pair(userId, name));
                                        },
                                        friendsAccount.signIn, friendsAccount.onboarding});
  if (!friends) throw std::invalid_argument("QueltApp's friends tab route gave no page");
  return friends;
}

QueltApp::~QueltApp() {
  // Both observers are detached before any member is destroyed, so tearing down the navigator's
  // routes cannot call into a root that is half gone.
  navigator_->removeObserver(&online::matchRouteObserver());
  navigator_->removeObserver(&deadTables_);
  lifetime_.end();
  // The pointer is cleared if it still names this navigator; another root mounted in the meantime
  // keeps its own entry.
  if (currentRootNavigator() == navigator_.get()) currentRootNavigator() = nullptr;
  if (currentRootApp() == this) currentRootApp() = nullptr;
}

void QueltApp::didMount() {
  currentRootNavigator() = navigator_.get();
  currentRootApp() = this;
  // The registration is kept in lifecycle_, and didUnmount() resets it so that exit requests stop
  // reaching an unmounted root.
  if (objects_.lifecycle)
    lifecycle_ = objects_.lifecycle->add({.onExitRequested = [this] { return onExitRequested(); }});
  reportFailure(refreshOnboarding());
}

void QueltApp::didUnmount() {
  lifecycle_.reset();
  if (currentRootNavigator() == navigator_.get()) currentRootNavigator() = nullptr;
  if (currentRootApp() == this) currentRootApp() = nullptr;
}

// The whole navigator lies under the one splash hand-off.
NodePtr QueltApp::build() { return splash_; }

rt::Future<void> QueltApp::refreshOnboarding() {
  auto token = lifetime_.token();
  return shell::getTutorialCompleted(*objects_.preferences).then([this, token](bool completed) {
    // A read that finishes after unmounting is dropped. The token comes first because isMounted()
    // needs a living object.
    if (!token.alive() || !isMounted()) return;
    onboarding_.set(completed ? NeedsOnboarding::no : NeedsOnboarding::yes);
  });
}

void QueltApp::openTutorial(const std::string& source) {
  auto token = lifetime_.token();
  // The tutorial may finish after the root has gone, hence the token. Otherwise the stored flag is
  // read again, so the first-run state follows what was saved.
  auto onDone = [this, token] {
    if (token.alive()) reportFailure(refreshOnboarding());
  };
  if (routes_.tutorialChoice)
    routes_.tutorialChoice(*navigator_, source, onDone).ignore();
  else
    showTutorialChoiceDialog(*navigator_, *objects_.preferences, TutorialChoiceOptions{source, onDone}).ignore();
}

void QueltApp::startOnboarding() {
  // The avatar choice comes before the tutorial and is skipped once one has been picked, so a user
  // who left halfway goes straight to the tutorial.
  if (objects_.userAvatar->hasPicked()) {
    openTutorial("welcome");
    return;
  }
  auto token = lifetime_.token();
  // The dialog's result is not examined: the tutorial follows as soon as the dialog's future
  // completes, provided the root is still mounted.
  showAvatarPickerDialog(*navigator_, *objects_.userAvatar).listen([this, token](const rt::Future<void>&) {
    if (!token.alive() || !isMounted()) return;
    openTutorial("welcome");
  });
}

void QueltApp::playOnline(std::optional<social::SavedMatch> resume,
                          std::optional<std::pair<std::string, std::string>> inviteFriend) {
  MultiplayerEntryRequest r;
  r.resume = std::move(resume);
  r.inviteFriend = std::move(inviteFriend);
  pushMultiplayerEntry(std::move(r));
}

void QueltApp::openJoinCode(const std::string& code) {
  MultiplayerEntryRequest r;
  r.joinCode = code;
  pushMultiplayerEntry(std::move(r));
}

// The back action of the entry closes the entry's own page, also when
// another page (a second entry for an invite link) lies above it by then.
void QueltApp::pushMultiplayerEntry(MultiplayerEntryRequest request) {
  // onExit needs the route, but the route is made from the request that contains onExit; the
  // holder is filled in afterwards. It is weak because the route owns its builder, which owns the
  // request and so the holder: a strong pointer would keep the route alive forever.
  auto holder = std::make_shared<std::weak_ptr<ui::Route>>();
  request.onExit = [this, holder] {
    auto route = holder->lock();
    // A second call, or one after the page has left the navigator, does nothing.
    if (!route || !route->isActive()) return;
    // With entry A under entry B, A's exit removes A and leaves B showing; a plain pop would have
    // closed B.
    if (route->isCurrent())
      navigator_->pop();
    else
      navigator_->removeRoute(*route);
  };
  auto builder = [this, r = std::move(request)]() -> NodePtr { return routes_.multiplayerEntry(r); };
  auto route = make<ui::PageRoute>(builder, false, "multiplayer-entry");
  *holder = route;
  navigator_->push(route).ignore();
}

// A full page pushed over an offline table ends its match (the host saves
// the draft as it goes). When that table's page comes back on top, it is
// replaced by the match continued from its draft, or closed when the match
// left no draft, so the user never lands on a table with nothing running.
void QueltApp::DeadTables::didPush(ui::Route& route, ui::Route* previous) {
  // A route that is not opaque, such as a dialog, leaves the match running, and the very first
  // page has nothing beneath it.
  if (!previous || !route.opaque()) return;
  for (auto& t : tables)
    if (t.route.lock().get() == previous) t.ended = true;
}

void QueltApp::DeadTables::didPop(ui::Route&, ui::Route* previous) { reviveSoon(previous); }
// A removed route may have been below the top, so the navigator's current page is asked for
// instead of the removed route's neighbour.
void QueltApp::DeadTables::didRemove(ui::Route&, ui::Route*) { reviveSoon(app->navigator_->current()); }
void QueltApp::DeadTables::didReplace(ui::Route& newRoute, ui::Route&) { reviveSoon(&newRoute); }

void QueltApp::DeadTables::reviveSoon(ui::Route* top) {
  // Tables whose route has been freed or has left the navigator are forgotten here, so the list
  // does not grow from game to game.
  std::erase_if(tables, [](const Table& t) { return !t.route.lock() || !t.route.lock()->isActive(); });
  for (auto& t : tables) {
    auto route = t.route.lock();
    // A table qualifies when it is on top, its match has ended and no revival is waiting for it
    // already.
    if (route.get() != top || !t.ended || t.reviving) continue;
    t.reviving = true;
    // Not inside the navigator's own change.
    std::weak_ptr<ui::Route> weak = route;
    auto token = app->lifetime_.token();
    // The task runs later, when the page or even the root may be gone: the token guards the root
    // and the weak pointer guards the page.
    app->objects_.scheduler->post([this, weak, token] {
      if (token.alive()) revive(weak);
    });
  }
}

void QueltApp::DeadTables::revive(const std::weak_ptr<ui::Route>& weak) {
  auto route = weak.lock();
  // The stack may have changed between the post and this call, so the route is examined afresh.
  if (!route || !route->isActive()) return;
  std::erase_if(tables, [&](const Table& t) { return t.route.lock() == route; });
  if (!route->isCurrent()) return;
  const auto& draft = app->objects_.offlineMatch->draft();
  if (!draft) {
    rt::debugPrint("QueltApp: an ended offline table came back on top with no draft; closing it");
    // The table was just found to be the current route, so this pop closes exactly that page.
    app->navigator_->pop();
    return;
  }
  rt::debugPrint("QueltApp: an ended offline table came back on top; continuing its match from the draft");
  // The request holds its own copy of the draft. The new host is tracked as a fresh table with
  // `ended` false, so the replacement does not set off another revival.
  app->pushOfflineHost(app->resumeRequest(*draft), /*replace=*/true);
}

void QueltApp::pushOfflineHost(OfflineHostRequest request, bool replace) {
  auto builder = [this, request]() -> NodePtr { return routes_.offlineHost(request); };
  auto route = make<ui::PageRoute>(builder, false, "offline-host");
  // The table is listed before it is pushed, so the observer already knows it when something
  // covers it.
  deadTables_.tables.push_back({route});
  // The request is copied into the builder, but the copies share the one function object behind
  // backAction. A host that sets it while being built is therefore heard here, at the moment the
  // user goes back.
  route->setBackHandler([this, back = request.backAction] {
    if (back && *back)
      (*back)();
    else
      navigator_->pop();
  });
  if (replace)
    navigator_->pushReplacement(route).ignore();
  else
    navigator_->push(route).ignore();
}

void QueltApp::newOfflineMatch(session::GameType type) {
  OfflineHostRequest r;
  r.gameType = type;
  r.offlineStore = objects_.offlineMatch;
  // The level, table style and avatar are read as the match starts; changing a setting later does
  // not alter this request.
  r.aiLevel = objects_.difficulty->level();
  r.tableStyle = objects_.tableBackground->style();
  r.avatarId = objects_.userAvatar->avatarId();
  r.avatarAssetPath = shell::avatarCatalogAssetPath(r.avatarId);
  // Without a loaded profile the name stays unset.
  if (const auto& p = objects_.profile->profile()) r.displayName = p->displayName;
  r.onExit = [this] { navigator_->pop(); };
  pushOfflineHost(std::move(r));
}

void QueltApp::resumeOfflineMatch(const session::OfflineMatchDraft& draft) { pushOfflineHost(resumeRequest(draft)); }

OfflineHostRequest QueltApp::resumeRequest(const session::OfflineMatchDraft& draft) {
  OfflineHostRequest r;
  // Any stored type other than boli is opened as quelt.
  r.gameType = draft.gameType == session::GameType::boli ? session::GameType::boli : session::GameType::quelt;
  r.offlineStore = objects_.offlineMatch;
  // The opponents' level comes from the draft, so a resumed match keeps its difficulty even if the
  // setting has changed. The table style and avatar below follow the current preferences.
  r.aiLevel = draft.aiLevel;
  r.tableStyle = objects_.tableBackground->style();
  r.avatarId = objects_.userAvatar->avatarId();
  r.avatarAssetPath = shell::avatarCatalogAssetPath(r.avatarId);
  if (const auto& p = objects_.profile->profile()) r.displayName = p->displayName;
  r.onExit = [this] { navigator_->pop(); };
  r.draft = draft;
  return r;
}

// The flush's own future is returned, so the caller can wait for the draft to be written and sees
// a failure of that write.
rt::Future<void> QueltApp::onExitRequested() { return objects_.offlineMatch->flushForExit(); }

}  // namespace zepo::screens
