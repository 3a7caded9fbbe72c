// The root of the application: the root navigator with the tab shell as its
// home page, the first-run state, every top-level route the screens ask for
// (offline games, the online entry, the tutorial choice), and the exit
// request that saves the offline draft first.
//
// Screens that belong to other parts of the app arrive through RootRoutes,
// which the root takes complete: it refuses to be built without one of them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/online/app_lifecycle.hpp"
#include "app/rt/lifetime.hpp"
#include "app/screens/home_screen.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/screens/settings_screen.hpp"
#include "app/screens/splash_handoff.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::social {
class FriendsController;
class MatchInvitesController;
class RecentPlayersStore;
}  // namespace zepo::social

namespace zepo::screens {

// The app-wide objects the start-up makes; they outlive the root.
struct AppObjects {
  rt::Scheduler* scheduler = nullptr;
  platform::PreferenceStore* preferences = nullptr;
  shell::OfflineAiDifficulty* difficulty = nullptr;
  shell::TableBackgroundPreference* tableBackground = nullptr;
  shell::UserAvatarPreference* userAvatar = nullptr;
  shell::SoundPreference* sound = nullptr;
  shell::VoiceChatPreference* voiceChat = nullptr;
  social::LastOnlineMatch* lastOnlineMatch = nullptr;
  session::OfflineMatchStore* offlineMatch = nullptr;
  social::AuthController* auth = nullptr;
  social::ProfileController* profile = nullptr;
  shell::NotificationPreference* notifications = nullptr;
  shell::UpdateAvailability* updates = nullptr;  // none: no update chip
  online::AppLifecycle* lifecycle = nullptr;     // none: no exit handling
  std::function<void(const std::string&)> onJoinCode;
  // The social objects the friends tab and the online entry are given.
  social::FriendsController* friends = nullptr;
  social::MatchInvitesController* matchInvites = nullptr;
  social::RecentPlayersStore* recentPlayers = nullptr;
  bool voiceAvailable = true;  // false: the settings show voice chat as unavailable
};

// What an offline game host is opened with.
struct OfflineHostRequest {
  session::GameType gameType = session::GameType::quelt;
  session::OfflineMatchStore* offlineStore = nullptr;
  int aiLevel = 3;
  shell::TableBackgroundStyle tableStyle = shell::TableBackgroundStyle::black;
  std::string avatarAssetPath;
  std::string avatarId;
  std::optional<std::string> displayName;
  std::function<void()> onExit;  // pops the host's route
  std::optional<session::OfflineMatchDraft> draft;
  // What the back action (Escape) does on the host's route; the builder may
  // set it (a host quits its match). Left empty, the route is popped.
  std::shared_ptr<std::function<void()>> backAction = std::make_shared<std::function<void()>>();
};

// What the online entry is opened with: at most one of a saved match to
// resume and a friend (user id, display name) to invite.
struct MultiplayerEntryRequest {
  std::optional<social::SavedMatch> resume;
  std::optional<std::pair<std::string, std::string>> inviteFriend;
  std::function<void()> onExit;  // pops the entry's route
  std::optional<std::string> joinCode;  // an invite code to join (deep links, the friends tab)
};

// The screens of other parts of the app the root opens. The routes above
// `tutorialChoice` are required: QueltApp's constructor throws
// std::invalid_argument naming the first one left empty. The rest replace
// the app's own screens and may stay empty.
struct RootRoutes {
  // The offline game hosts.
  std::function<ui::NodePtr(const OfflineHostRequest&)> offlineHost;
  // The online entry.
  std::function<ui::NodePtr(const MultiplayerEntryRequest&)> multiplayerEntry;
  // The chooser of saved matches.
  std::function<rt::Future<RecentMatchChoice>(ui::Navigator&)> recentMatches;
  // The friends tab, given the root's actions and the account screens; it
  // is built once, with the root.
  struct FriendsTabHooks {
    std::function<void(const std::string& inviteCode)> joinCode;
    std::function<void(const std::string& userId, const std::string& displayName)> playWithFriend;
    SettingsScreen::SignInScreenBuilder signInScreen;
    SettingsScreen::OnboardingScreenBuilder onboardingScreen;
  };
  std::function<ui::NodePtr(const FriendsTabHooks&)> friendsTab;
  // The settings screen's feedback form and account deletion.
  std::function<void()> sendFeedback;
  std::function<rt::Future<void>()> deleteAccount;

  // Optional. Shows the tutorial choice from `source`; `onDone` runs after a
  // skip or a watched video. Empty: the choice of tutorial_pages.hpp.
  std::function<rt::Future<void>(ui::Navigator&, const std::string& source, std::function<void()> onDone)>
      tutorialChoice;
  // Optional, for the settings screen (the first two for the friends tab
  // too). Empty: the pages of account_screens.hpp.
  SettingsScreen::SignInScreenBuilder signInScreen;
  SettingsScreen::OnboardingScreenBuilder onboardingScreen;
  SettingsScreen::ProfileEditorBuilder profileEditor;
};

class QueltApp : public ui::Component {
 public:
  static constexpr const char* kTitle = "Zepo";
  QueltApp(AppObjects objects, RootRoutes routes);
  ~QueltApp() override;

  ui::Navigator& navigator() const { return *navigator_; }
  NeedsOnboarding needsOnboarding() const { return onboarding_.value(); }
  MainTabShell& tabShell() const { return *shell_; }
  HomeScreen& homeScreen() const { return *home_; }
  SettingsScreen& settingsScreen() const { return *settings_; }
  // The splash hand-off around the navigator.
  SplashHandoff& splashHandoff() const { return *splash_; }

  // The root's actions, as the screens call them.
  void startOnboarding();
  void openTutorial(const std::string& source);
  void playOnline(std::optional<social::SavedMatch> resume = std::nullopt,
                  std::optional<std::pair<std::string, std::string>> inviteFriend = std::nullopt);
  void newOfflineMatch(session::GameType type);
  void resumeOfflineMatch(const session::OfflineMatchDraft& draft);
  // Opens the online entry for an invite code.
  void openJoinCode(const std::string& code);
  // Reads the tutorial flag again and updates the first-run state.
  rt::Future<void> refreshOnboarding();
  // The platform's request to exit: the offline draft is flushed first.
  rt::Future<void> onExitRequested();
  std::string typeName() const override { return "QueltApp"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  HomeScreen::Options homeOptions();
  SettingsScreen::Options settingsOptions();
  // The friends tab the route gives, with the root's actions and its own
  // account pages.
  ui::NodePtr buildFriendsTab();
  void pushOfflineHost(OfflineHostRequest request, bool replace = false);
  void pushMultiplayerEntry(MultiplayerEntryRequest request);
  OfflineHostRequest resumeRequest(const session::OfflineMatchDraft& draft);

  // The offline tables on the navigator, and whether a full page went over
  // each (which ends its match).
  struct DeadTables : ui::RouteObserver {
    struct Table {
      std::weak_ptr<ui::Route> route;
      bool ended = false;
      bool reviving = false;
    };
    QueltApp* app = nullptr;
    std::vector<Table> tables;
    void didPush(ui::Route& route, ui::Route* previous) override;
    void didPop(ui::Route& route, ui::Route* previous) override;
    void didRemove(ui::Route& route, ui::Route* previous) override;
    void didReplace(ui::Route& newRoute, ui::Route& oldRoute) override;
    void reviveSoon(ui::Route* top);
    void revive(const std::weak_ptr<ui::Route>& route);
  };
  DeadTables deadTables_;

  AppObjects objects_;
  RootRoutes routes_;
  NeedsOnboardingState onboarding_;
  std::shared_ptr<ui::Navigator> navigator_;
  std::shared_ptr<HomeScreen> home_;
  std::shared_ptr<SettingsScreen> settings_;
  std::shared_ptr<MainTabShell> shell_;
  std::shared_ptr<SplashHandoff> splash_;
  std::unique_ptr<online::AppLifecycle::Registration> lifecycle_;
  rt::Lifetime lifetime_;
};

// The root navigator of the running application (none before the root is
// mounted): how code without a screen of its own reaches it and its overlay.
ui::Navigator* rootNavigator();
// The mounted root application (none before it is mounted).
QueltApp* rootApp();

}  // namespace zepo::screens
