// The launcher under a virtual display with a private session bus.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "app/ui/root_view.hpp"
#include "launcher/my_application.h"
#include "session.hpp"

namespace zepo::test {
namespace {

TEST(Launcher, HeaderBarDecision) {
  struct Case {
    gboolean x11;
    const char* wm;
    gboolean headerBar;
  };
  const Case cases[] = {
      {TRUE, "Openbox", FALSE},      {TRUE, "unknown", FALSE},       {TRUE, "GNOME Shell", TRUE},
      {TRUE, "GNOME Shell 3", FALSE}, {TRUE, nullptr, FALSE},        {FALSE, nullptr, TRUE},
      {FALSE, "GNOME Shell", TRUE},  {FALSE, "Openbox", TRUE},
  };
  for (const auto& c : cases)
    EXPECT_EQ(my_application_use_header_bar(c.x11, c.wm), c.headerBar)
        << (c.x11 ? "x11 " : "other ") << (c.wm ? c.wm : "(none)");
}

// In process: the window appears only with the first frame painted.
TEST(Launcher, OneWindowOf1280By720TitledZepoMappedAfterTheFirstFrame) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  struct State {
    GtkWindow* window = nullptr;
    bool mapped = false;
    bool firstFrameBeforeMap = false;
    ui::RootView* view = nullptr;
    int width = 0, height = 0;
    std::string title;
    bool hasTitlebar = true;
  } st;
  MyApplication* app = my_application_new();
  g_signal_connect(app, "window-added", G_CALLBACK(+[](GtkApplication*, GtkWindow* w, gpointer data) {
                     auto* s = static_cast<State*>(data);
                     s->window = w;
                     g_signal_connect(w, "map", G_CALLBACK(+[](GtkWidget* widget, gpointer d) {
                                        auto* s2 = static_cast<State*>(d);
                                        s2->mapped = true;
                                        s2->view = ui::RootView::fromWidget(gtk_bin_get_child(GTK_BIN(widget)));
                                        s2->firstFrameBeforeMap = s2->view && s2->view->firstFrameDone();
                                      }),
                                      s);
                   }),
                   &st);
  g_timeout_add(100, +[](gpointer data) -> gboolean {
    auto* s = static_cast<State*>(data);
    if (!s->mapped) return G_SOURCE_CONTINUE;
    gtk_window_get_size(s->window, &s->width, &s->height);
    s->title = gtk_window_get_title(s->window) ? gtk_window_get_title(s->window) : "";
    s->hasTitlebar = gtk_window_get_titlebar(s->window) != nullptr;
    g_application_quit(g_application_get_default());
    return G_SOURCE_REMOVE;
  }, &st);
  char arg0[] = "zepo", arg1[] = "x", arg2[] = "y";
  char* argv[] = {arg0, arg1, arg2, nullptr};
  int status = g_application_run(G_APPLICATION(app), 3, argv);
  EXPECT_EQ(status, 0);
  ASSERT_TRUE(st.mapped);
  EXPECT_TRUE(st.firstFrameBeforeMap);
  EXPECT_EQ(st.width, 1280);
  EXPECT_EQ(st.height, 720);
  // Xvfb has no window manager: an X11 screen, so the plain title.
  EXPECT_EQ(st.title, "Zepo");
  EXPECT_FALSE(st.hasTitlebar);
  EXPECT_EQ(g_list_length(gtk_application_get_windows(GTK_APPLICATION(app))), 1u);
  gchar** args = my_application_get_entrypoint_arguments(app);
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(g_strv_length(args), 2u);
  EXPECT_STREQ(args[0], "x");
  EXPECT_STREQ(args[1], "y");
  ASSERT_NE(st.view, nullptr);
  EXPECT_EQ(st.view->arguments(), (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(st.view->backgroundColor(), ui::Color(0xFF000000));
  EXPECT_EQ(st.view->plugins().registrars(),
            (std::vector<std::string>{"AudioPlugin", "WebRtcPlugin", "GtkApplicationPlugin", "LiveKitPlugin",
                                      "ScreenInfoPlugin", "CrashReportPlugin", "UrlLauncherPlugin",
                                      "WindowManagerPlugin"}));
  // The crash-report plug-in's registration does nothing.
  EXPECT_EQ(st.view->plugins().registered(),
            (std::vector<std::string>{"AudioPlugin", "WebRtcPlugin", "GtkApplicationPlugin", "LiveKitPlugin",
                                      "ScreenInfoPlugin", "UrlLauncherPlugin", "WindowManagerPlugin"}));
  // The first frame really shows the placeholder: not all black.
  ui::Image frame = st.view->snapshot();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.pixel(5, 5), ui::Color(0xFF000000));
  EXPECT_NE(frame.totalAlpha(), 0);
  g_object_unref(app);
}

int countZepoWindows(const std::vector<std::string>& env) {
  std::string tree = commandOutput({"xwininfo", "-root", "-tree"}, env);
  int n = 0;
  for (size_t pos = 0; (pos = tree.find("\"Zepo\": (", pos)) != std::string::npos; ++pos) ++n;
  return n;
}

TEST(Launcher, SecondStartHandsItsArgumentsToTheRunningInstance) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!g_find_program_in_path("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  std::string keys = std::string(g_get_tmp_dir()) + "/zepo-keys-" + std::to_string(getpid()) + ".json";
  std::remove(keys.c_str());
  auto env = session.environment({"ZEPO_KEYS_FILE=" + keys});

  Process primary = spawn({ZEPO_LAUNCHER_PATH}, env);
  ASSERT_NE(primary.pid, 0);
  ASSERT_TRUE(waitFor([&] { return countZepoWindows(env) == 1; })) << readFile(primary.stderrPath);
  // The test hook lists the placeholder's keyed boxes.
  ASSERT_TRUE(waitFor([&] { return !readFile(keys).empty(); }));
  EXPECT_NE(readFile(keys).find("\"placeholder-suit-hearts\""), std::string::npos);
  std::string info = commandOutput({"xwininfo", "-name", "Zepo"}, env);
  EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 720"), std::string::npos) << info;
  EXPECT_NE(info.find("IsViewable"), std::string::npos) << info;

  std::string secondErr;
  EXPECT_EQ(runToEnd({ZEPO_LAUNCHER_PATH, "a", "b"}, env, &secondErr), 0) << secondErr;
  EXPECT_TRUE(waitFor([&] {
    return readFile(primary.stderrPath).find("command line [\"a\", \"b\"]") != std::string::npos;
  })) << readFile(primary.stderrPath);
  EXPECT_EQ(countZepoWindows(env), 1);
  terminate(primary);
  std::remove(primary.stderrPath.c_str());
  std::remove(keys.c_str());
}

TEST(Launcher, RegistrationFailureExitsWithStatusOne) {
  // A bus whose policy forbids owning the application's name.
  const std::string config = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
    <deny own="app.zepo.Zepo"/>
  </policy>
</busconfig>
)";
  PrivateSession session;
  if (!session.start(config)) GTEST_SKIP() << session.error();
  std::string err;
  EXPECT_EQ(runToEnd({ZEPO_LAUNCHER_PATH}, session.environment(), &err), 1);
  EXPECT_NE(err.find("Failed to register: "), std::string::npos) << err;
}

}  // namespace
}  // namespace zepo::test
