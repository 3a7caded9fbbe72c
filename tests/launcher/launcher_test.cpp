// The launcher under a virtual display with a private session bus.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/ui/root_view.hpp"
#include "launcher/my_application.h"
#include "session.hpp"

// After the gtkmm headers: Xlib defines common names as macros.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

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

TEST(Launcher, ApplicationObject) {
  MyApplication* app = my_application_new();
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(app), "MyApplication");
  EXPECT_TRUE(g_type_is_a(G_OBJECT_TYPE(app), GTK_TYPE_APPLICATION));
  const gchar* id = g_application_get_application_id(G_APPLICATION(app));
  ASSERT_NE(id, nullptr);
  EXPECT_TRUE(g_application_id_is_valid(id));
  EXPECT_STREQ(g_get_prgname(), id);
  // Opens and command lines are handled (4 | 8); one primary instance per session.
  EXPECT_EQ(int(g_application_get_flags(G_APPLICATION(app))), 12);
  EXPECT_EQ(my_application_get_entrypoint_arguments(app), nullptr);
  g_object_unref(app);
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
  // The first frame really shows the home page: the dark menu backdrop.
  ui::Image frame = st.view->snapshot();
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame.pixel(5, 5).alpha(), 255);
  EXPECT_LT(frame.pixel(5, 5).red(), 0x30);
  g_object_unref(app);
}

// A process may be started without even its name: no entry-point
// arguments, and nothing read past the end of the empty vector.
TEST(Launcher, StartedWithoutAnyArgument) {
  if (!processSession()) GTEST_SKIP() << "no private session (dbus-daemon, Xvfb)";
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  MyApplication* app = my_application_new_with_id("app.zepo.ZepoWithoutArguments");
  gchar beyond[] = "beyond the end";
  gchar* vector[] = {nullptr, beyond, nullptr};
  gchar** arguments = vector;
  int status = -1;
  EXPECT_FALSE(G_APPLICATION_GET_CLASS(app)->local_command_line(G_APPLICATION(app), &arguments, &status));
  EXPECT_EQ(status, 0);
  gchar** stored = my_application_get_entrypoint_arguments(app);
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(g_strv_length(stored), 0u);

  // It activated: one window, shown with its first frame.
  GList* windows = gtk_application_get_windows(GTK_APPLICATION(app));
  ASSERT_EQ(g_list_length(windows), 1u);
  GtkWidget* window = GTK_WIDGET(windows->data);
  EXPECT_TRUE(waitFor([&] {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    return gtk_widget_get_mapped(window);
  }));
  ui::RootView* view = ui::RootView::fromWidget(gtk_bin_get_child(GTK_BIN(window)));
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->arguments().empty());
  gtk_widget_destroy(window);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  // Dispose frees the arguments and forgets them; a second dispose is harmless.
  g_object_run_dispose(G_OBJECT(app));
  EXPECT_EQ(my_application_get_entrypoint_arguments(app), nullptr);
  g_object_run_dispose(G_OBJECT(app));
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
  if (!hasProgram("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  std::string keys = std::string(g_get_tmp_dir()) + "/zepo-keys-" + std::to_string(getpid()) + ".json";
  std::remove(keys.c_str());
  auto env = session.environment({"ZEPO_KEYS_FILE=" + keys});

  Process primary = spawn({ZEPO_LAUNCHER_PATH}, env);
  ASSERT_NE(primary.pid, 0);
  ASSERT_TRUE(waitFor([&] { return countZepoWindows(env) == 1; })) << readFile(primary.stderrPath);
  // The test hook lists the home page's keyed boxes.
  ASSERT_TRUE(waitFor([&] { return !readFile(keys).empty(); }));
  EXPECT_NE(readFile(keys).find("\"home-logo\""), std::string::npos);
  // The window is mapped only after its first frame, which may come a moment
  // after the keyed boxes are written.
  std::string info;
  EXPECT_TRUE(waitFor([&] {
    info = commandOutput({"xwininfo", "-name", "Zepo"}, env);
    return info.find("IsViewable") != std::string::npos;
  })) << info;
  EXPECT_NE(info.find("Width: 1280"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 720"), std::string::npos) << info;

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

// A stand-in window manager on a display: the check window that a window
// manager publishes on the root window, carrying the manager's name.
class FakeWindowManager {
 public:
  FakeWindowManager(const std::string& display, const std::string& name) {
    dpy_ = XOpenDisplay(display.c_str());
    if (!dpy_) return;
    Window root = DefaultRootWindow(dpy_);
    check_ = XCreateSimpleWindow(dpy_, root, -10, -10, 1, 1, 0, 0, 0);
    Atom supporting = XInternAtom(dpy_, "_NET_SUPPORTING_WM_CHECK", False);
    XChangeProperty(dpy_, check_, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check_), 1);
    XChangeProperty(dpy_, root, supporting, XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&check_), 1);
    XChangeProperty(dpy_, check_, XInternAtom(dpy_, "_NET_WM_NAME", False), XInternAtom(dpy_, "UTF8_STRING", False),
                    8, PropModeReplace, reinterpret_cast<const unsigned char*>(name.c_str()), int(name.size()));
    XSync(dpy_, False);
  }
  ~FakeWindowManager() {
    if (!dpy_) return;
    XDestroyWindow(dpy_, check_);
    XCloseDisplay(dpy_);
  }
  bool ok() const { return dpy_ != nullptr; }

 private:
  Display* dpy_ = nullptr;
  Window check_ = 0;
};

// Under GNOME Shell on X11 the window has a header bar (client-side
// decorations: the window manager is asked for none); under another window
// manager it has the plain title. Both read "Zepo".
TEST(Launcher, TitleBarFollowsTheWindowManager) {
  if (!hasProgram("Xvfb") || !hasProgram("xprop") || !hasProgram("xwininfo"))
    GTEST_SKIP() << "needs Xvfb, xprop and xwininfo";
  struct Case {
    const char* windowManager;
    bool headerBar;
  };
  for (const Case& c : {Case{"GNOME Shell", true}, Case{"Openbox", false}, Case{"GNOME Shell 3", false}}) {
    SCOPED_TRACE(c.windowManager);
    PrivateSession session;
    if (!session.start()) GTEST_SKIP() << session.error();
    FakeWindowManager wm(session.display(), c.windowManager);
    ASSERT_TRUE(wm.ok());
    auto env = session.environment();
    Process launcher = spawn({ZEPO_LAUNCHER_PATH}, env);
    ASSERT_NE(launcher.pid, 0);
    EXPECT_TRUE(waitFor([&] { return countZepoWindows(env) == 1; })) << readFile(launcher.stderrPath);
    // Its decorations are asked for before it is mapped: look once it is.
    std::string info;
    EXPECT_TRUE(waitFor([&] {
      info = commandOutput({"xwininfo", "-name", "Zepo"}, env);
      return info.find("IsViewable") != std::string::npos;
    })) << info;
    auto at = info.find("Window id: ");
    ASSERT_NE(at, std::string::npos) << info;
    std::string id = info.substr(at + 11, info.find(' ', at + 11) - at - 11);
    std::string hints = commandOutput({"xprop", "-id", id, "_MOTIF_WM_HINTS"}, env);
    // Flags 0x2 (decorations given), decorations 0x0.
    EXPECT_EQ(hints.find("= 0x2, 0x0") != std::string::npos, c.headerBar) << hints;
    std::string name = commandOutput({"xprop", "-id", id, "_NET_WM_NAME"}, env);
    EXPECT_NE(name.find("\"Zepo\""), std::string::npos) << name;
    terminate(launcher);
    std::remove(launcher.stderrPath.c_str());
  }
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
