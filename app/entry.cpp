// The application's entry point and the native plug-ins the launcher
// registers on the root view.
//
// appMain starts the application in a fixed order: crash reports around the
// whole run, the configuration, analytics, the app-wide objects, the root
// application; then, once the first frame is painted, the links, the desktop
// URL scheme, the platform services, the update check, the account service
// and every stored preference, and last the controllers that need a
// restored session. The window-manager plug-in feeds the window's state to
// the application lifecycle: iconified or hidden pauses, shown again
// resumes, and closing the window runs the exit work once before the window
// goes.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/net/soup_transport.hpp"
#include "app/online/voice_services.hpp"
#include "app/onlinescreens/multiplayer_entry.hpp"
#include "app/onlinescreens/recent_matches_screen.hpp"
#include "app/platform/file_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/screens/feedback_form.hpp"
#include "app/screens/account_screens.hpp"
#include "app/screens/root_app.hpp"
#include "app/screens/social_services.hpp"
#include "app/shell/account_settings.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/crash_reports.hpp"
#include "app/shell/deep_links.hpp"
#include "app/shell/desktop_entry.hpp"
#include "app/shell/env.hpp"
#include "app/shell/link_source.hpp"
#include "app/shell/url_launcher.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/game_services.hpp"
#include "app/social/session_token_source.hpp"
#include "app/social/share_facility.hpp"
#include "app/tablescreens/player_host.hpp"
#include "app/ui/component.hpp"
#include "app/ui/embedding.h"
#include "app/ui/root_view.hpp"
#include "app/ui/widgets.hpp"

namespace zepo {

namespace {

// Milliseconds since this process started (from the kernel's record of its
// start), for the start-up timings in the debug log.
double processAgeMs() {
  std::ifstream stat("/proc/self/stat");
  std::ifstream uptime("/proc/uptime");
  std::string text;
  std::getline(stat, text);
  double up = 0;
  uptime >> up;
  auto close = text.rfind(')');
  if (close == std::string::npos || up <= 0) return -1;
  std::istringstream rest(text.substr(close + 2));
  std::string field;
  // Fields after the command name start at field 3; the start time is field 22.
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long startTicks = 0;
  if (!(rest >> startTicks)) return -1;
  long hz = sysconf(_SC_CLK_TCK);
  if (hz <= 0) return -1;
  return up * 1000.0 - double(startTicks) * 1000.0 / double(hz);
}

void logStartupMark(const std::string& what) {
  double age = processAgeMs();
  rt::debugPrint("startup: " + what + " at " + (age < 0 ? std::string("?") : std::to_string(long(age + 0.5))) +
                 " ms after launch");
}

// What online play needs for the whole process: the network, the signed-in
// user's token, the voice services (rooms are unavailable in this build),
// and the shared context of its pages.
struct OnlineServices {
  explicit OnlineServices(rt::Scheduler& s) : transport(s), voiceServices(s, tokens) {}

  net::SoupTransport transport;
  social::SupabaseAccessTokenSource tokens;
  online::DefaultVoiceServices voiceServices;
  onlinescreens::OnlinePlay play;
};

// The app-wide objects of the running application, created in the start-up's
// order (the preferences, the saved matches, the accounts and social
// controllers, the update notice) and the services started after the first
// frame. They live until the window is gone.
struct AppServices {
  explicit AppServices(rt::Scheduler& s)
      : scheduler(s), preferences(s), difficulty(s, preferences), tableBackground(s, preferences),
        userAvatar(s, preferences), sound(s, preferences), voiceChat(s, preferences), lastOnlineMatch(s, preferences),
        offlineMatch(s, preferences), auth(s), profile(s, auth), http(social::makeSoupHttpPoster(s)),
        server(s, *http), social(s, preferences, auth, profile, server, notifications), notifications(s, preferences),
        lookup(s), updates(s, preferences, lookup), lifecycle(s), gameServices(s),
        statsReporter(s, gameServices, preferences), share(s), onlineServices(s) {
    wireOnlinePlay();
    profile.followAvatar(userAvatar);
    shell::registerSoundPreference(&sound);
    social::setGameServicesClient(&gameServices);
    social::setGameCenterReporter(&statsReporter);
  }

  ~AppServices() {
    social::setGameCenterReporter(nullptr);
    social::setGameServicesClient(nullptr);
    shell::registerSoundPreference(nullptr);
  }

  // The pages of online play: a fresh match controller per table, the
  // app-wide objects, and the sign-in and onboarding pages of the accounts.
  void wireOnlinePlay() {
    online::MatchServices services{scheduler, onlineServices.transport, onlineServices.tokens,
                                   onlineServices.voiceServices.rooms(), onlineServices.voiceServices.credentials(),
                                   lifecycle};
    auto& play = onlineServices.play;
    play.scheduler = &scheduler;
    play.newMatch = [services, this]() -> std::shared_ptr<online::MatchController> {
      return online::MatchController::create(services, voiceChat);
    };
    play.auth = &auth;
    play.profile = &profile;
    play.tableBackground = &tableBackground;
    play.avatar = &userAvatar;
    play.voice = &voiceChat;
    play.sound = &sound;
    play.savedMatches = &lastOnlineMatch;
    play.friends = &social.friends();
    play.recentPlayers = &social.recentPlayers();
    play.server = &server;
    play.share = &share;
    // Every online entry gets pages of its own: two entries on the stack
    // (an invite link over Play Online) never share one.
    play.signInPage = [this](std::function<void()> onBack, std::function<void()> onSignedIn) {
      return screens::makeAccountScreenBuilders(scheduler, auth).signIn(std::move(onBack), std::move(onSignedIn));
    };
    play.onboardingPage = [this](const social::Profile& profile, std::function<void()> onDone) {
      return screens::makeAccountScreenBuilders(scheduler, auth).onboarding(profile, std::move(onDone));
    };
  }

  screens::AppObjects objects(std::function<void(const std::string&)> onJoinCode) {
    screens::AppObjects o{&scheduler,    &preferences,   &difficulty,    &tableBackground, &userAvatar,
                          &sound,        &voiceChat,     &lastOnlineMatch, &offlineMatch,  &auth,
                          &profile,      &notifications, &updates,       &lifecycle,       std::move(onJoinCode)};
    o.friends = &social.friends();
    o.matchInvites = &social.invites();
    o.recentPlayers = &social.recentPlayers();
    o.voiceAvailable = onlineServices.voiceServices.rooms().available();
    return o;
  }

  screens::RootRoutes routes() {
    screens::RootRoutes r;
    r.friendsTab = [this](const screens::RootRoutes::FriendsTabHooks& h) { return social.friendsTab(h); };
    r.deleteAccount = [this] { return social::deleteAccountAndSignOut(server, preferences, auth); };
    r.sendFeedback = [this] {
      if (auto* navigator = screens::rootNavigator())
        screens::showFeedbackForm(*navigator, scheduler,
                                  [this](const shell::Feedback& f) { return crashReports->sendFeedback(f); });
    };
    r.multiplayerEntry = [this](const screens::MultiplayerEntryRequest& request) -> ui::NodePtr {
      onlinescreens::EntryRequest e;
      e.savedMatch = request.resume;
      e.joinCode = request.joinCode;
      if (request.inviteFriend) {
        e.inviteUserId = request.inviteFriend->first;
        e.inviteDisplayName = request.inviteFriend->second;
      }
      e.onBack = request.onExit;
      return ui::make<onlinescreens::MultiplayerEntry>(onlineServices.play, std::move(e));
    };
    r.recentMatches = [this](ui::Navigator& nav) -> rt::Future<screens::RecentMatchChoice> {
      ui::Navigator* n = &nav;
      auto builder = [this, n]() -> ui::NodePtr {
        onlinescreens::RecentMatchesScreen::Options o;
        o.scheduler = &scheduler;
        o.saved = &lastOnlineMatch;
        o.draft = offlineMatch.draft();
        o.onResumeOnline = [n](const social::SavedMatch& m) { n->pop(std::any(screens::RecentMatchChoice(m))); };
        o.onResumeOffline = [n](const session::OfflineMatchDraft& d) {
          n->pop(std::any(screens::RecentMatchChoice(d)));
        };
        o.onBack = [n] { n->pop(); };
        return ui::make<onlinescreens::RecentMatchesScreen>(std::move(o));
      };
      return nav.push(ui::make<ui::PageRoute>(builder, false, "recent-matches")).then([](const std::any& r) {
        if (r.has_value() && r.type() == typeid(screens::RecentMatchChoice))
          return std::any_cast<screens::RecentMatchChoice>(r);
        return screens::RecentMatchChoice{};
      });
    };
    r.offlineHost = [this](const screens::OfflineHostRequest& request) -> ui::NodePtr {
      tablescreens::PlayerHostOptions o;
      o.scheduler = &scheduler;
      o.offlineStore = request.offlineStore;
      o.lifecycle = &lifecycle;
      o.draft = request.draft;
      o.aiLevel = request.aiLevel;
      o.tableStyle = request.tableStyle;
      o.avatarAssetPath = request.avatarAssetPath;
      if (!request.avatarId.empty()) o.avatarId = request.avatarId;
      o.displayName = request.displayName;
      o.onExit = request.onExit;
      o.sound = &sound;
      o.share = &share;
      // The back action closes the table's menu, else quits the match.
      if (request.gameType == session::GameType::boli) {
        auto host = std::make_shared<tablescreens::BoliPlayerHost>(o);
        *request.backAction = [weak = std::weak_ptr<tablescreens::BoliPlayerHost>(host)] {
          if (auto h = weak.lock()) h->back();
        };
        return host;
      }
      auto host = std::make_shared<tablescreens::QueltPlayerHost>(o);
      *request.backAction = [weak = std::weak_ptr<tablescreens::QueltPlayerHost>(host)] {
        if (auto h = weak.lock()) h->back();
      };
      return host;
    };
    return r;
  }

  rt::Scheduler& scheduler;
  // The process's crash reporter (the uncaught-error sink); the feedback
  // form's messages go there too.
  shell::CrashReporter* crashReports = nullptr;
  platform::FilePreferenceStore preferences;
  shell::OfflineAiDifficulty difficulty;
  shell::TableBackgroundPreference tableBackground;
  shell::UserAvatarPreference userAvatar;
  shell::SoundPreference sound;
  shell::VoiceChatPreference voiceChat;
  social::LastOnlineMatch lastOnlineMatch;
  session::OfflineMatchStore offlineMatch;
  social::AuthController auth;
  social::ProfileController profile;
  std::unique_ptr<social::HttpPoster> http;
  social::GameServerClient server;
  // Friends, match invites, recent players and the push controller, and
  // the friends tab over them.
  screens::SocialServices social;
  shell::NotificationPreference notifications;
  shell::NoStoreVersionLookup lookup;
  shell::UpdateAvailability updates;
  online::AppLifecycle lifecycle;
  // The platform's game services (nothing on this desktop) and the local
  // statistics reporter the game screens report rounds and matches to.
  social::GameKitPlayGamesClient gameServices;
  social::GameCenterReporter statsReporter;
  // Where the tables' shared results go (a mail draft on this desktop).
  social::DesktopShareFacility share;
  std::unique_ptr<shell::DeepLinkListener> deepLinks;
  OnlineServices onlineServices;
};

std::unique_ptr<AppServices>& appServices() {
  static std::unique_ptr<AppServices> services;
  return services;
}

// Views showing the application; the app-wide objects go with the last.
int& liveViews() {
  static int views = 0;
  return views;
}

// The test hook ZEPO_TEST_FAULT=after-start: an error nobody catches is
// thrown on the event loop once the start-up has finished, so that the
// crash report path can be tried on the running application.
void maybeInjectFault(rt::Scheduler& scheduler) {
  const char* fault = std::getenv("ZEPO_TEST_FAULT");
  if (fault == nullptr || std::string(fault) != "after-start") return;
  scheduler.post([] { throw std::runtime_error("Injected fault (ZEPO_TEST_FAULT) token=abc.def.ghi"); });
}

// What the start-up does once the root application's first frame has been
// painted: the links, the desktop URL scheme, the platform services, the
// update check, the account service, every stored preference, and then the
// controllers that need a restored session.
void afterFirstFrame(AppServices& s, const shell::JoinCodeAction& openJoinCode) {
  logStartupMark("first frame");
  rt::Scheduler& loop = s.scheduler;

  s.deepLinks = std::make_unique<shell::DeepLinkListener>(shell::applicationLinks(), shell::urlLauncher());
  rt::Promise<void> linksStarted(loop);
  s.deepLinks->start(openJoinCode, [linksStarted]() mutable { linksStarted.setValue(); });

  shell::registerDesktopUrlSchemeIfNeeded();
  s.gameServices.start().ignore();
  s.updates.load().ignore();

  // Accounts: the account service's client (it logs when the service is not
  // configured and online features stay unavailable). The stored
  // preferences and the auth controller's start wait for it, so that the
  // session it restores is there when they load.
  AppServices* services = &s;
  rt::Future<void> linksDone = linksStarted.future();
  social::bootstrapSupabase(loop)
      .onError([](std::exception_ptr e) {
        rt::errorSink().report("Account service start-up", e);
        return false;
      })
      .then([services, linksDone](bool) {
        AppServices& s = *services;
        std::vector<rt::Future<void>> loads{s.difficulty.load(),   s.tableBackground.load(), s.userAvatar.load(),
                                            s.sound.load(),        s.voiceChat.load(),
                                            s.offlineMatch.load(), s.social.load(),          s.notifications.load(),
                                            s.auth.start(),        linksDone};
        return rt::whenAll(s.scheduler, std::move(loads));
      })
      .then([services] {
        // The saved online matches are the signed-in account's; the account
        // restored just now takes the list older builds kept without one.
        services->lastOnlineMatch.followAccount(services->auth).ignore();
        return services->profile.start();
      })
      .then([services] {
        // Friends and invites follow the signed-in user; the push controller.
        services->social.startAfterProfile();
        rt::debugPrint("startup: preferences loaded and controllers started");
        maybeInjectFault(services->scheduler);
      })
      .onError([](std::exception_ptr error) { rt::errorSink().report("Start-up", error); })
      .ignore();
}

// Opens the online entry for an invite code on the root navigator; a code
// that arrives before the root application exists is dropped.
void openJoinCode(const std::string& code) {
  auto* app = screens::rootApp();
  if (app == nullptr) return;
  rt::debugPrint("openJoinCode: " + code);
  app->openJoinCode(code);
}

// The start-up routine (run inside the crash reporter).
void startApplication(ui::RootView& view) {
  auto& services = appServices();
  if (services) {
    view.setRoot(ui::make<screens::QueltApp>(services->objects(openJoinCode), services->routes()));
    return;
  }
  shell::loadEnv();
  shell::bootstrapPostHog();
  services = std::make_unique<AppServices>(view.scheduler());
  services->crashReports = &shell::bootstrapCrashReports(view.scheduler());
  auto app = ui::make<screens::QueltApp>(services->objects(openJoinCode), services->routes());
  app->splashHandoff().setOnSplashRemoved([] { logStartupMark("start-up look removed"); });
  app->splashHandoff().whenComplete([] { logStartupMark("home screen shown (hand-off complete)"); });
  view.setRoot(app);

  AppServices* s = services.get();
  auto firstFrameDone = std::make_shared<bool>(false);
  auto onFirstFrame = [s, firstFrameDone] {
    if (*firstFrameDone) return;
    *firstFrameDone = true;
    // After the frame has been handed over (the launcher shows the window on
    // the same signal).
    rt::runAsync(s->scheduler, [s] { afterFirstFrame(*s, openJoinCode); }).ignore();
  };
  if (view.firstFrameDone())
    onFirstFrame();
  else
    view.signalFirstFrame().connect(onFirstFrame);
}

// ---------------------------------------------------------------- window state

// The window's state as the application lifecycle hears it: one pause when
// the window is iconified or hidden, one resume when it is shown again, and
// one exit request when it is closed; the window goes once the exit work is
// done.
struct WindowLifecycle {
  GtkWidget* window = nullptr;
  bool paused = false;
  bool exiting = false;

  void setHidden(bool hidden) {
    auto& s = appServices();
    if (!s || exiting || hidden == paused) return;
    paused = hidden;
    rt::debugPrint(hidden ? "lifecycle: pause" : "lifecycle: resume");
    if (hidden)
      s->lifecycle.pause();
    else
      s->lifecycle.resume();
  }

  void requestExit() {
    auto& s = appServices();
    if (exiting) return;
    exiting = true;
    if (!s) {
      gtk_widget_destroy(window);
      return;
    }
    rt::debugPrint("lifecycle: exit requested");
    // The window goes when the exit work is done, and at the latest after
    // kExitCap (the offline draft's own flush is cut off after 2 s).
    auto close = std::make_shared<std::function<void(const char*)>>();
    GtkWidget* w = window;
    g_object_ref(w);
    auto closed = std::make_shared<bool>(false);
    *close = [w, closed](const char* why) {
      if (*closed) return;
      *closed = true;
      rt::debugPrint(std::string("lifecycle: ") + why);
      gtk_widget_destroy(w);
      g_object_unref(w);
    };
    s->scheduler.schedule(kExitCap, [close] { (*close)("exit work cut off"); });
    s->lifecycle.requestExit().listen([close](const rt::Future<void>&) { (*close)("exit work done"); });
  }

  static constexpr rt::Micros kExitCap{5000000};
};

gboolean onWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* w = static_cast<WindowLifecycle*>(data);
  if ((e->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0)
    rt::runGuarded("window state", [&] { w->setHidden((e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0); });
  return FALSE;
}

gboolean onUnmap(GtkWidget*, GdkEvent*, gpointer data) {
  rt::runGuarded("window state", [&] { static_cast<WindowLifecycle*>(data)->setHidden(true); });
  return FALSE;
}

gboolean onMap(GtkWidget*, GdkEvent*, gpointer data) {
  rt::runGuarded("window state", [&] { static_cast<WindowLifecycle*>(data)->setHidden(false); });
  return FALSE;
}

gboolean onDelete(GtkWidget*, GdkEvent*, gpointer data) {
  rt::runGuarded("window close", [&] { static_cast<WindowLifecycle*>(data)->requestExit(); });
  return TRUE;  // the window goes once the exit work is done
}

// Escape is the back action: it closes the top dialog or menu, or leaves
// the top page.
gboolean onKeyPress(GtkWidget*, GdkEventKey* e, gpointer) {
  if (e->keyval != GDK_KEY_Escape) return FALSE;
  bool handled = false;
  rt::runGuarded("back action", [&] {
    if (auto* navigator = screens::rootNavigator()) handled = navigator->handleBack();
  });
  return handled ? TRUE : FALSE;
}

// The view is going: the application's tree first, then the app-wide
// objects it points to.
void onViewDestroy(GtkWidget* widget, gpointer) {
  if (auto* view = ui::RootView::fromWidget(widget)) view->setRoot(nullptr);
  if (--liveViews() > 0) return;
  rt::runGuarded("dispose", [] { appServices().reset(); });
}

void watchWindow(GtkWidget* view) {
  GtkWidget* top = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(top)) return;
  auto* state = new WindowLifecycle{top};
  g_signal_connect(top, "window-state-event", G_CALLBACK(onWindowState), state);
  g_signal_connect(top, "unmap-event", G_CALLBACK(onUnmap), state);
  g_signal_connect(top, "map-event", G_CALLBACK(onMap), state);
  g_signal_connect(top, "delete-event", G_CALLBACK(onDelete), state);
  g_signal_connect(top, "key-press-event", G_CALLBACK(onKeyPress), nullptr);
  g_object_set_data_full(G_OBJECT(top), "zepo-window-lifecycle", state,
                         [](gpointer p) { delete static_cast<WindowLifecycle*>(p); });
  g_signal_connect(view, "destroy", G_CALLBACK(onViewDestroy), nullptr);
}

// ---------------------------------------------------------------- links

// The sign-in return link carries a one-time code: the log shows the link
// without it.
std::string loggable(const std::string& arg) {
  if (arg.rfind(social::kLoginCallback, 0) != 0) return arg;
  auto query = arg.find('?');
  return query == std::string::npos ? arg : arg.substr(0, query) + "?\u2026";
}

std::string quoted(const std::vector<std::string>& args) {
  std::string s = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += "\"" + loggable(args[i]) + "\"";
  }
  return s + "]";
}

bool looksLikeLink(const std::string& s) { return s.find("://") != std::string::npos; }

// Command lines and opened URIs reach the application's link source: the
// first one the process sees gives the initial link, later ones are
// delivered as they come.
void handOverLinks(const std::vector<std::string>& items) {
  static bool first = true;
  auto& links = shell::applicationLinks();
  if (first) {
    first = false;
    std::optional<std::string> initial;
    for (auto& a : items)
      if (looksLikeLink(a)) {
        initial = a;
        break;
      }
    links.setInitialLink(initial);
    return;
  }
  for (auto& a : items)
    if (looksLikeLink(a)) links.deliver(a);
}

int onCommandLine(GApplication*, GApplicationCommandLine* cl, gpointer) {
  int argc = 0;
  char** argv = g_application_command_line_get_arguments(cl, &argc);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  g_strfreev(argv);
  rt::debugPrint("GtkApplicationPlugin: command line " + quoted(args));
  handOverLinks(args);
  return 0;
}

void onOpen(GApplication*, GFile** files, gint n, gchar*, gpointer) {
  std::vector<std::string> uris;
  for (gint i = 0; i < n; ++i) {
    gchar* uri = g_file_get_uri(files[i]);
    uris.emplace_back(uri);
    g_free(uri);
  }
  rt::debugPrint("GtkApplicationPlugin: open " + quoted(uris));
  handOverLinks(uris);
}

void record(ZepoPluginRegistrar* registrar) {
  if (auto* view = ui::RootView::fromWidget(zepo_plugin_registrar_get_view(registrar)))
    view->plugins().recordRegistration(zepo_plugin_registrar_get_name(registrar));
}

}  // namespace

void appMain(ui::RootView& view, const std::vector<std::string>& /*args*/) {
  logStartupMark("application entry");
  ++liveViews();
  shell::bootstrapSentry(view.scheduler(), [&view] { startApplication(view); });
}

}  // namespace zepo

// Audio playback, WebRTC media, the voice-room client, screen information
// and URL launching are served in process by the application's own platform
// layer; registering them records their channel.
void zepo_audio_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_webrtc_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_livekit_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_screen_info_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_url_launcher_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }

// Window management: the window's iconified, hidden, shown and closed
// states reach the application lifecycle.
void zepo_window_manager_plugin_register_with_registrar(ZepoPluginRegistrar* r) {
  zepo::record(r);
  if (GtkWidget* view = zepo_plugin_registrar_get_view(r)) zepo::watchWindow(view);
}

// Crash reports need nothing native.
void zepo_crash_report_plugin_register_with_registrar(ZepoPluginRegistrar*) {}

// Hands the application's command lines and opened URIs to the application.
void zepo_gtk_application_plugin_register_with_registrar(ZepoPluginRegistrar* r) {
  zepo::record(r);
  GApplication* app = nullptr;
  if (GtkWidget* view = zepo_plugin_registrar_get_view(r))
    if (GtkWidget* top = gtk_widget_get_toplevel(view); GTK_IS_WINDOW(top))
      app = G_APPLICATION(gtk_window_get_application(GTK_WINDOW(top)));
  if (!app) app = g_application_get_default();
  if (!app) return;
  g_signal_connect(app, "command-line", G_CALLBACK(zepo::onCommandLine), nullptr);
  g_signal_connect(app, "open", G_CALLBACK(zepo::onOpen), nullptr);
}
