#include "app/screens/root_app.hpp"

#include <stdexcept>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/chrome_scaffold.hpp"
#include "app/chrome/theme.hpp"
#include "app/online/match_banners.hpp"
#include "app/rt/error_sink.hpp"
#include "app/screens/account_screens.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/pickers.hpp"
#include "app/screens/tutorial_pages.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/tutorial.hpp"
#include "app/shell/url_launcher.hpp"

namespace zepo::screens {

using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {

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

NodePtr column(std::vector<NodePtr> children) {
  return make<ui::Column>(std::move(children), ui::FlexOptions{ui::MainAxisAlignment::center,
                                                               ui::CrossAxisAlignment::stretch, ui::MainAxisSize::min});
}

std::shared_ptr<chrome::PhysicalButton> button(const std::string& label, std::function<void()> onTap,
                                               const std::string& key, bool tinted = false) {
  auto b = chrome::ChromeSecondaryButton(std::move(onTap), chrome::buttonLabel(label),
                                         chrome::ChromeSecondaryOptions{.height = 48.0, .tinted = tinted,
                                                                        .expand = true});
  b->setKey(key);
  return b;
}

}  // namespace

ui::Navigator* rootNavigator() { return currentRootNavigator(); }
QueltApp* rootApp() { return currentRootApp(); }

NodePtr placeholderPage(const std::string& title, const std::string& detail, std::function<void()> onBack,
                        const std::string& keyPrefix) {
  std::vector<NodePtr> rows{
      make<ui::Text>(title, ui::TextStyle{}.with(24, 800, chrome::kTextBright), ui::TextAlign::center),
      make<ui::SizedBox>(std::nullopt, 8.0),
      keyed(make<ui::Text>(detail, ui::TextStyle{}.with(14, 400, chrome::kTextGrey), ui::TextAlign::center),
            keyPrefix + "-detail"),
      make<ui::SizedBox>(std::nullopt, 24.0)};
  if (onBack) rows.push_back(button("Back", std::move(onBack), keyPrefix + "-back"));
  return make<chrome::ChromeScaffold>(make<ui::Center>(make<ui::ConstrainedBox>(
      ui::BoxConstraints{0, 320, 0, INFINITY}, make<ui::Padding>(ui::EdgeInsets::all(24), column(std::move(rows))))));
}

rt::Future<RecentMatchChoice> showPlaceholderRecentMatches(ui::Navigator& nav, rt::Scheduler& scheduler,
                                                           const social::LastOnlineMatch& saved,
                                                           const session::OfflineMatchStore& drafts) {
  auto matches = saved.matches();
  auto draft = drafts.draft();
  auto builder = [&nav, &scheduler, matches, draft]() -> NodePtr {
    std::vector<NodePtr> rows{
        make<ui::Text>("Your matches", ui::TextStyle{}.with(24, 800, chrome::kTextBright), ui::TextAlign::center),
        make<ui::SizedBox>(std::nullopt, 16.0)};
    auto pick = [&nav](RecentMatchChoice c) { return [&nav, c] { nav.pop(std::any(c)); }; };
    if (draft) {
      rows.push_back(button(std::string(draft->gameType == session::GameType::boli ? "Offline 3v3" : "Offline 2v2") +
                                " \u00b7 " + social::formatSavedAtRelative(draft->savedAt, scheduler),
                            pick(*draft), "recent-offline"));
      rows.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
    }
    for (const auto& m : matches) {
      rows.push_back(button("Online " + m.inviteCode + " \u00b7 " + social::formatSavedAtRelative(m.savedAt, scheduler),
                            pick(m), "recent-online-" + m.matchId));
      rows.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
    }
    rows.push_back(button("Back", pick(std::monostate{}), "recent-back"));
    return make<chrome::ChromeScaffold>(make<ui::Center>(make<ui::ConstrainedBox>(
        ui::BoxConstraints{0, 360, 0, INFINITY}, make<ui::Padding>(ui::EdgeInsets::all(24), column(std::move(rows))))));
  };
  return nav.push(make<ui::PageRoute>(builder, false, "recent-matches")).then([](const std::any& r) {
    if (r.has_value() && r.type() == typeid(RecentMatchChoice)) return std::any_cast<RecentMatchChoice>(r);
    return RecentMatchChoice{};
  });
}

// ---------------------------------------------------------------- root

QueltApp::QueltApp(AppObjects objects, RootRoutes routes) : objects_(std::move(objects)), routes_(std::move(routes)) {
  const auto& o = objects_;
  if (!o.scheduler || !o.preferences || !o.difficulty || !o.tableBackground || !o.userAvatar || !o.sound ||
      !o.voiceChat || !o.lastOnlineMatch || !o.offlineMatch || !o.auth || !o.profile || !o.notifications)
    throw std::invalid_argument("QueltApp needs every app-wide object");
  navigator_ = make<ui::Navigator>(*o.scheduler);
  navigator_->addObserver(&online::matchRouteObserver());
  splash_ = make<SplashHandoff>(*o.scheduler, navigator_);

  HomeScreen::Options h;
  h.scheduler = o.scheduler;
  h.savedMatches = o.lastOnlineMatch;
  h.offlineStore = o.offlineMatch;
  h.needsOnboarding = &onboarding_;
  h.updates = o.updates;
  h.handoff = splash_.get();
  h.actions.startOnboarding = [this] { startOnboarding(); };
  h.actions.openTutorial = [this] { openTutorial("home"); };
  h.actions.playOnline = [this] { playOnline(); };
  h.actions.resumeOnlineMatch = [this](const social::SavedMatch& m) { playOnline(m); };
  h.actions.resumeOfflineMatch = [this](const session::OfflineMatchDraft& d) { resumeOfflineMatch(d); };
  h.actions.newOfflineBoliMatch = [this] { newOfflineMatch(session::GameType::boli); };
  h.actions.newOfflineQueltMatch = [this] { newOfflineMatch(session::GameType::quelt); };
  h.openRecentMatches = [this] {
    if (routes_.recentMatches) return routes_.recentMatches(*navigator_);
    return showPlaceholderRecentMatches(*navigator_, *objects_.scheduler, *objects_.lastOnlineMatch,
                                        *objects_.offlineMatch);
  };
  home_ = make<HomeScreen>(h);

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
  s.sendFeedback = routes_.sendFeedback ? routes_.sendFeedback : [this] {
    navigator_->push(make<ui::PageRoute>(
        [this]() -> NodePtr {
          return placeholderPage("Send Feedback", "The feedback form is on its way.", [this] { navigator_->pop(); });
        },
        false, "feedback")).ignore();
  };
  s.signInScreen = routes_.signInScreen;
  s.onboardingScreen = routes_.onboardingScreen;
  s.profileEditor = routes_.profileEditor;
  fillAccountScreens(s);
  settings_ = make<SettingsScreen>(s);

  // The friends tab's own account pages (a page is shown in one place at a time).
  AccountScreenBuilders friendsAccount = makeAccountScreenBuilders(*o.scheduler, *o.auth);
  if (routes_.signInScreen) friendsAccount.signIn = routes_.signInScreen;
  if (routes_.onboardingScreen) friendsAccount.onboarding = routes_.onboardingScreen;
  NodePtr friends = routes_.friendsTab
                        ? routes_.friendsTab({[this](const std::string& code) {
                                                if (objects_.onJoinCode) objects_.onJoinCode(code);
                                              },
                                              [this](const std::string& userId, const std::string& name) {
                                                playOnline(std::nullopt, std::make_pair(userId, name));
                                              },
                                              friendsAccount.signIn, friendsAccount.onboarding})
                        : nullptr;
  if (!friends) friends = placeholderPage("Friends", "Friends and invites are on their way.", nullptr, "friends-placeholder");

  shell_ = make<MainTabShell>(MainTabShell::Options{home_, friends, settings_, &onboarding_, 0});
  navigator_->push(make<ui::PageRoute>([shell = shell_]() -> NodePtr { return shell; }, false, "home"));
}

QueltApp::~QueltApp() {
  navigator_->removeObserver(&online::matchRouteObserver());
  lifetime_.end();
  if (currentRootNavigator() == navigator_.get()) currentRootNavigator() = nullptr;
  if (currentRootApp() == this) currentRootApp() = nullptr;
}

void QueltApp::didMount() {
  currentRootNavigator() = navigator_.get();
  currentRootApp() = this;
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
    if (!token.alive() || !isMounted()) return;
    onboarding_.set(completed ? NeedsOnboarding::no : NeedsOnboarding::yes);
  });
}

void QueltApp::openTutorial(const std::string& source) {
  auto token = lifetime_.token();
  auto onDone = [this, token] {
    if (token.alive()) reportFailure(refreshOnboarding());
  };
  if (routes_.tutorialChoice)
    routes_.tutorialChoice(*navigator_, source, onDone).ignore();
  else
    showTutorialChoiceDialog(*navigator_, *objects_.preferences, TutorialChoiceOptions{source, onDone}).ignore();
}

void QueltApp::startOnboarding() {
  if (objects_.userAvatar->hasPicked()) {
    openTutorial("welcome");
    return;
  }
  auto token = lifetime_.token();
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

void QueltApp::pushMultiplayerEntry(MultiplayerEntryRequest request) {
  request.onExit = [this] { navigator_->pop(); };
  auto builder = [this, r = std::move(request)]() -> NodePtr {
    if (routes_.multiplayerEntry)
      if (auto n = routes_.multiplayerEntry(r)) return n;
    std::string detail = r.resume         ? "Rejoining match " + r.resume->inviteCode
                         : r.inviteFriend ? "Inviting " + r.inviteFriend->second
                         : r.joinCode     ? "Joining table " + *r.joinCode
                                          : "Online play is on its way.";
    return placeholderPage("Play Online", detail, r.onExit);
  };
  navigator_->push(make<ui::PageRoute>(builder, false, "multiplayer-entry")).ignore();
}

void QueltApp::pushOfflineHost(OfflineHostRequest request) {
  auto builder = [this, request]() -> NodePtr {
    if (routes_.offlineHost)
      if (auto n = routes_.offlineHost(request)) return n;
    bool boli = request.gameType == session::GameType::boli;
    std::string detail = std::string(boli ? "Boli 3v3" : "Quelt 2v2") + " against the computer at " +
                         offlineLevelLabel(request.aiLevel) + (request.draft ? ", resumed" : "");
    return placeholderPage("Offline match", detail, request.onExit);
  };
  auto route = make<ui::PageRoute>(builder, false, "offline-host");
  route->setBackHandler([this, back = request.backAction] {
    if (back && *back)
      (*back)();
    else
      navigator_->pop();
  });
  navigator_->push(route).ignore();
}

void QueltApp::newOfflineMatch(session::GameType type) {
  OfflineHostRequest r;
  r.gameType = type;
  r.offlineStore = objects_.offlineMatch;
  r.aiLevel = objects_.difficulty->level();
  r.tableStyle = objects_.tableBackground->style();
  r.avatarId = objects_.userAvatar->avatarId();
  r.avatarAssetPath = shell::avatarCatalogAssetPath(r.avatarId);
  if (const auto& p = objects_.profile->profile()) r.displayName = p->displayName;
  r.onExit = [this] { navigator_->pop(); };
  pushOfflineHost(std::move(r));
}

void QueltApp::resumeOfflineMatch(const session::OfflineMatchDraft& draft) {
  OfflineHostRequest r;
  r.gameType = draft.gameType == session::GameType::boli ? session::GameType::boli : session::GameType::quelt;
  r.offlineStore = objects_.offlineMatch;
  r.aiLevel = draft.aiLevel;
  r.tableStyle = objects_.tableBackground->style();
  r.avatarId = objects_.userAvatar->avatarId();
  r.avatarAssetPath = shell::avatarCatalogAssetPath(r.avatarId);
  if (const auto& p = objects_.profile->profile()) r.displayName = p->displayName;
  r.onExit = [this] { navigator_->pop(); };
  r.draft = draft;
  pushOfflineHost(std::move(r));
}

rt::Future<void> QueltApp::onExitRequested() { return objects_.offlineMatch->flushForExit(); }

}  // namespace zepo::screens
