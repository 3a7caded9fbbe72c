// The application's entry point and the native plug-ins the launcher
// registers on the root view.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/file_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/screens/feedback_form.hpp"
#include "app/screens/root_app.hpp"
#include "app/screens/social_services.hpp"
#include "app/shell/crash_reports.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/tablescreens/player_host.hpp"
#include "app/shell/link_source.hpp"
#include "app/ui/component.hpp"
#include "app/ui/embedding.h"
#include "app/ui/root_view.hpp"
#include "app/ui/widgets.hpp"

namespace zepo {

namespace {

// The app-wide objects of the running application: the local preferences,
// the saved matches, the accounts controllers and the update notice. They
// live for the whole process.
struct AppServices {
  explicit AppServices(rt::Scheduler& s)
      : scheduler(s), preferences(s), difficulty(s, preferences), tableBackground(s, preferences),
        userAvatar(s, preferences), sound(s, preferences), voiceChat(s, preferences), notifications(s, preferences),
        lastOnlineMatch(s, preferences), offlineMatch(s, preferences), auth(s), profile(s, auth), lookup(s),
        updates(s, preferences, lookup), lifecycle(s), http(social::makeSoupHttpPoster(s)), server(s, *http),
        feedbackReports(s, shell::CrashReportSettings::fromDeployment()),
        social(s, preferences, auth, profile, server, notifications) {}

  // Loads every stored choice in the background; each object notifies when
  // its value arrives.
  void start() {
    shell::registerSoundPreference(&sound);
    difficulty.load().ignore();
    tableBackground.load().ignore();
    userAvatar.load().ignore();
    sound.load().ignore();
    voiceChat.load().ignore();
    notifications.load().ignore();
    lastOnlineMatch.load().ignore();
    offlineMatch.load().ignore();
    social.load().ignore();
    auth.start().listen([this](const rt::Future<void>&) {
      profile.start().listen([this](const rt::Future<void>&) { social.startAfterProfile(); });
    });
    updates.load().ignore();
  }

  screens::AppObjects objects() {
    return {&scheduler,       &preferences,     &difficulty,   &tableBackground, &userAvatar, &sound, &voiceChat,
            &lastOnlineMatch, &offlineMatch,    &auth,         &profile,         &notifications, &updates,
            &lifecycle,       {}};
  }

  rt::Scheduler& scheduler;
  platform::FilePreferenceStore preferences;
  shell::OfflineAiDifficulty difficulty;
  shell::TableBackgroundPreference tableBackground;
  shell::UserAvatarPreference userAvatar;
  shell::SoundPreference sound;
  shell::VoiceChatPreference voiceChat;
  shell::NotificationPreference notifications;
  social::LastOnlineMatch lastOnlineMatch;
  session::OfflineMatchStore offlineMatch;
  social::AuthController auth;
  social::ProfileController profile;
  shell::NoStoreVersionLookup lookup;
  shell::UpdateAvailability updates;
  online::AppLifecycle lifecycle;
  std::unique_ptr<social::HttpPoster> http;
  social::GameServerClient server;
  // Where the feedback form's messages go: kept with the crash reports and
  // sent to the crash-report address when one is configured.
  shell::CrashReporter feedbackReports;
  // Friends, match invites, recent players and the push controller.
  screens::SocialServices social;

  screens::RootRoutes routes() {
    screens::RootRoutes r;
    r.friendsTab = [this](const screens::RootRoutes::FriendsTabHooks& h) { return social.friendsTab(h); };
    r.deleteAccount = [this] { return social::deleteAccountAndSignOut(server, preferences, auth); };
    r.sendFeedback = [this] {
      if (auto* navigator = screens::rootNavigator())
        screens::showFeedbackForm(*navigator, scheduler,
                                  [this](const shell::Feedback& f) { return feedbackReports.sendFeedback(f); });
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
      if (request.gameType == session::GameType::boli) return std::make_shared<tablescreens::BoliPlayerHost>(o);
      return std::make_shared<tablescreens::QueltPlayerHost>(o);
    };
    return r;
  }
};

std::string quoted(const std::vector<std::string>& args) {
  std::string s = "[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) s += ", ";
    s += "\"" + args[i] + "\"";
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
  static std::unique_ptr<AppServices> services;
  if (!services) {
    services = std::make_unique<AppServices>(view.scheduler());
    services->start();
  }
  view.setRoot(ui::make<screens::QueltApp>(services->objects(), services->routes()));
}

}  // namespace zepo

// Audio playback, WebRTC media, the voice-room client, screen information,
// URL launching and window management are served in process by the
// application's own platform layer; registering them records their channel.
void zepo_audio_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_webrtc_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_livekit_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_screen_info_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_url_launcher_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }
void zepo_window_manager_plugin_register_with_registrar(ZepoPluginRegistrar* r) { zepo::record(r); }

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
