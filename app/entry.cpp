// The application's entry point and the native plug-ins the launcher
// registers on the root view.
#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "app/paint/suit_paths.hpp"
#include "app/rt/log.hpp"
#include "app/shell/link_source.hpp"
#include "app/ui/component.hpp"
#include "app/ui/embedding.h"
#include "app/ui/root_view.hpp"
#include "app/ui/widgets.hpp"

namespace zepo {

namespace {

// Placeholder home until the shell's root application takes over: the four
// suits in a row and the wordmark beneath, on black.
ui::NodePtr placeholderPage() {
  using namespace ui;
  const paint::Suit suits[] = {paint::Suit::s, paint::Suit::h, paint::Suit::d, paint::Suit::c};
  const char* names[] = {"spades", "hearts", "diamonds", "clubs"};
  std::vector<NodePtr> row;
  for (int i = 0; i < 4; ++i) {
    paint::Suit s = suits[i];
    bool red = s == paint::Suit::h || s == paint::Suit::d;
    Color color = red ? Color(0xFFE2574C) : Color(0xFFF2F0EB);
    auto glyph = make<CustomPaint>(
        [s, color](cairo_t* cr, Size size) {
          cairo_scale(cr, size.width / 100, size.height / 100);
          paintBlurredPath(cr, paint::suitPath(s).shifted({0, 3}), color.withOpacity(0.35), 8);
          paint::suitPath(s).addTo(cr);
          color.apply(cr);
          cairo_fill(cr);
        },
        Size{96, 96});
    glyph->setKey(std::string("placeholder-suit-") + names[i]);
    row.push_back(glyph);
  }
  auto wordmark = make<CustomPaint>(
      [](cairo_t* cr, Size size) {
        cairo_scale(cr, size.height / 100, size.height / 100);
        paint::brandZepoPath().addTo(cr);
        Color(0xFF565C68).apply(cr);
        cairo_fill(cr);
      },
      Size{paint::kWordmarkWidth * 0.4, 40});
  wordmark->setKey("placeholder-wordmark");
  return make<Center>(make<Column>(
      std::vector<NodePtr>{make<Row>(row, FlexOptions{MainAxisAlignment::center, CrossAxisAlignment::center,
                                                      MainAxisSize::min, 40}),
                           make<SizedBox>(std::nullopt, 56.0), wordmark},
      FlexOptions{MainAxisAlignment::center, CrossAxisAlignment::center, MainAxisSize::min, 0}));
}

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
  view.setRoot(placeholderPage());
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
