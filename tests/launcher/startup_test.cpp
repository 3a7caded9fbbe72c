// The running application in the real window: the start-up's desktop URL
// scheme, links handed to the running instance, crash reports, and the
// window's state reaching the application (pause, resume, close).
#include <gtest/gtest.h>

#include <glib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "session.hpp"

// After the other headers: Xlib defines common names as macros.
#include <X11/Xlib.h>

namespace zepo::test {
namespace {

namespace fs = std::filesystem;

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t pos = 0; (pos = text.find(what, pos)) != std::string::npos; pos += what.size()) ++n;
  return n;
}

void writeFile(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

void writeScript(const fs::path& path, const std::string& body) {
  writeFile(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, fs::perms::owner_all);
}

// A home of its own: the data, state and configuration folders, fake
// desktop commands first on PATH (each appends its arguments to a log), and
// a fake browser registered as the handler of web links. Animations are off
// in GTK's settings, as a user may have them: a page stands where its keys
// say as soon as they are written, with no transition to wait out.
struct TempHome {
  fs::path root;
  TempHome() {
    gchar* dir = g_dir_make_tmp("zepo-startup-XXXXXX", nullptr);
    root = dir;
    g_free(dir);
    writeScript(bin() / "update-desktop-database", "echo \"update-desktop-database $*\" >> '" + commands() + "'");
    // xdg-mime answers "query default" with what "default" set last, as the
    // real one does, and logs only the "default" calls. Like the real one,
    // "default" writes the user's mimeapps.list, where GIO reads it.
    writeScript(bin() / "xdg-mime", "if [ \"$1\" = query ]; then cat '" + (root / "mime-default").string() +
                                        "' 2>/dev/null; exit 0; fi\n"
                                        "[ \"$1\" = default ] && echo \"$2\" > '" + (root / "mime-default").string() +
                                        "' && echo \"$3=$2\" >> '" + (root / "config/mimeapps.list").string() +
                                        "'\necho \"xdg-mime $*\" >> '" + commands() + "'");
    writeScript(bin() / "fake-browser", "echo \"$*\" >> '" + (root / "browser.log").string() + "'");
    writeFile(root / "data/applications/fake-browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Fake Browser\nExec=" + (bin() / "fake-browser").string() +
                  " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n");
    writeFile(root / "config/mimeapps.list",
              "[Default Applications]\nx-scheme-handler/https=fake-browser.desktop\n"
              "x-scheme-handler/http=fake-browser.desktop\n");
    writeFile(root / "config/gtk-3.0/settings.ini", "[Settings]\ngtk-enable-animations=0\n");
  }
  ~TempHome() {
    std::error_code ignored;
    fs::remove_all(root, ignored);
  }
  fs::path bin() const { return root / "bin"; }
  std::string commands() const { return (root / "commands.log").string(); }
  std::string keys() const { return (root / "keys.json").string(); }
  fs::path preferences() const { return root / "data/zepo/preferences.json"; }
  fs::path crashReports() const { return root / "state/zepo/crash-reports"; }

  // The session's environment with this home's folders and PATH.
  std::vector<std::string> environment(const PrivateSession& session, std::vector<std::string> extra = {}) const {
    std::vector<std::string> overrides{"HOME=" + root.string(),
                                       "XDG_DATA_HOME=" + (root / "data").string(),
                                       "XDG_STATE_HOME=" + (root / "state").string(),
                                       "XDG_CONFIG_HOME=" + (root / "config").string(),
                                       "XDG_CACHE_HOME=" + (root / "cache").string(),
                                       "PATH=" + bin().string() + ":" + g_getenv("PATH"),
                                       "ZEPO_KEYS_FILE=" + keys()};
    for (auto& e : extra) overrides.push_back(e);
    std::vector<std::string> env;
    for (auto& e : session.environment()) {
      std::string name = e.substr(0, e.find('='));
      bool replaced = false;
      for (auto& o : overrides) replaced = replaced || o.rfind(name + "=", 0) == 0;
      if (!replaced) env.push_back(e);
    }
    for (auto& o : overrides) env.push_back(o);
    return env;
  }
};

// The complete reports in the folder: "*.json" files holding a whole JSON
// document. A report being written (a temporary file, renamed into place
// when done) is not one yet.
std::vector<fs::path> completeReports(const fs::path& folder) {
  std::vector<fs::path> reports;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (name.empty() || name.front() == '.' || path.extension() != ".json") continue;
    if (nlohmann::json::accept(readFile(path.string()))) reports.push_back(path);
  }
  return reports;
}

bool hasKey(const std::string& keysFile, const std::string& key) {
  return readFile(keysFile).find("\"" + key + "\"") != std::string::npos;
}

std::string windowId(const std::vector<std::string>& env) {
  std::string info = commandOutput({"xwininfo", "-name", "Zepo"}, env);
  auto at = info.find("Window id: ");
  if (at == std::string::npos) return "";
  return info.substr(at + 11, info.find(' ', at + 11) - at - 11);
}

// What a window manager sends when the user closes the window.
void sendDeleteWindow(const std::string& display, unsigned long window) {
  Display* d = XOpenDisplay(display.c_str());
  ASSERT_NE(d, nullptr);
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(d, window, False, NoEventMask, &e);
  XFlush(d);
  XCloseDisplay(d);
}

bool exited(Process& p, int timeoutMs = kPatienceMs) {
  int status = 0;
  if (!waitFor([&] { return waitpid(p.pid, &status, WNOHANG) == p.pid; }, timeoutMs)) return false;
  p.pid = 0;
  return true;
}

// The middle of a keyed box, from the keys file; none when it is not there.
std::optional<std::pair<int, int>> keyCentre(const std::string& keysFile, const std::string& key) {
  const nlohmann::json keys = nlohmann::json::parse(readFile(keysFile), nullptr, /*allow_exceptions=*/false);
  if (!keys.is_object() || !keys.contains(key)) return std::nullopt;
  const nlohmann::json& r = keys[key];
  return std::pair{int(r.value("left", 0.0) + r.value("width", 0.0) / 2),
                   int(r.value("top", 0.0) + r.value("height", 0.0) / 2)};
}

bool windowViewable(const std::vector<std::string>& env) {
  return commandOutput({"xwininfo", "-name", "Zepo"}, env).find("IsViewable") != std::string::npos;
}

// Clicks the middle of a keyed box of the window (at the screen's top left)
// once the window is on screen (the keys are written with the first frame,
// before the window is mapped) and the box is where it was at the last look.
bool clickKey(const std::vector<std::string>& env, const std::string& keysFile, const std::string& key) {
  if (!waitFor([&] { return windowViewable(env); })) return false;
  std::optional<std::pair<int, int>> last, now;
  if (!waitFor([&] {
        now = keyCentre(keysFile, key);
        const bool still = now && now == last;
        last = now;
        return still;
      }))
    return false;
  commandOutput({"xdotool", "mousemove", std::to_string(now->first), std::to_string(now->second), "click", "1"}, env);
  return true;
}

TEST(StartUp, RegistersTheSchemeHandsLinksOnAndClosesOnce) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!hasProgram("xwininfo")) GTEST_SKIP() << "xwininfo is not installed";
  TempHome home;
  auto env = home.environment(session);

  Process primary = spawn({ZEPO_LAUNCHER_PATH}, env);
  ASSERT_NE(primary.pid, 0);
  // A fresh home shows only "Start".
  ASSERT_TRUE(waitFor([&] { return hasKey(home.keys(), "home-start"); })) << readFile(primary.stderrPath);
  EXPECT_FALSE(hasKey(home.keys(), "home-play-online"));
  EXPECT_FALSE(hasKey(home.keys(), "main-tab-play"));
  // Start: the avatar picker, then the tutorial choice; skipping it stores
  // the flag and brings the games and the tab bar.
  if (hasProgram("xdotool")) {
    ASSERT_TRUE(waitFor([&] { return readFile(primary.stderrPath).find("home screen shown") != std::string::npos; }));
    ASSERT_TRUE(clickKey(env, home.keys(), "home-start"));
    ASSERT_TRUE(waitFor([&] { return hasKey(home.keys(), "picker-confirm"); }));
    ASSERT_TRUE(clickKey(env, home.keys(), "picker-confirm"));
    ASSERT_TRUE(waitFor([&] { return hasKey(home.keys(), "tutorial-skip"); }));
    ASSERT_TRUE(clickKey(env, home.keys(), "tutorial-skip"));
    EXPECT_TRUE(waitFor([&] { return hasKey(home.keys(), "main-tab-play") && hasKey(home.keys(), "home-play-online"); }));
    EXPECT_TRUE(waitFor([&] {
      return readFile(home.preferences().string()).find("\"quelt:tutorialCompleted\": \"1\"") != std::string::npos;
    })) << readFile(home.preferences().string());
  }

  // The desktop entry for the scheme, and the two registration commands.
  ASSERT_TRUE(waitFor([&] { return count(readFile(home.commands()), "\n") == 2; })) << readFile(primary.stderrPath);
  const fs::path entry = home.root / "data/applications/app.zepo.Zepo.desktop";
  std::string desktop = readFile(entry.string());
  EXPECT_NE(desktop.find("\nExec=\""), std::string::npos) << desktop;
  EXPECT_NE(desktop.find("\nMimeType=x-scheme-handler/mirvanta;\n"), std::string::npos) << desktop;
  std::string commands = readFile(home.commands());
  EXPECT_NE(commands.find("update-desktop-database " + (home.root / "data/applications").string()),
            std::string::npos) << commands;
  EXPECT_NE(commands.find("xdg-mime default app.zepo.Zepo.desktop x-scheme-handler/mirvanta"), std::string::npos);

  // An invite link handed to the running instance: its code, trimmed and
  // upper-cased, reaches the join-code action.
  std::string err;
  EXPECT_EQ(runToEnd({ZEPO_LAUNCHER_PATH, "mirvanta://join?invite=%20abc123%20"}, env, &err), 0) << err;
  EXPECT_TRUE(waitFor([&] { return readFile(primary.stderrPath).find("openJoinCode: ABC123") != std::string::npos; }))
      << readFile(primary.stderrPath);
  // A plain web link opens in the browser.
  EXPECT_EQ(runToEnd({ZEPO_LAUNCHER_PATH, "https://example.com/rules"}, env, &err), 0) << err;
  EXPECT_TRUE(waitFor([&] { return readFile((home.root / "browser.log").string()) == "https://example.com/rules\n"; }));

  // Closing the window runs the exit work once, then the process ends.
  std::string id = windowId(env);
  ASSERT_FALSE(id.empty());
  sendDeleteWindow(session.display(), std::stoul(id, nullptr, 0));
  sendDeleteWindow(session.display(), std::stoul(id, nullptr, 0));
  EXPECT_TRUE(exited(primary)) << readFile(primary.stderrPath);
  if (primary.pid) terminate(primary);
  std::string log = readFile(primary.stderrPath);
  EXPECT_EQ(count(log, "lifecycle: exit requested"), 1) << log;
  EXPECT_EQ(count(log, "lifecycle: exit work done"), 1) << log;

  // A second start from the same place writes nothing and runs no command.
  Process again = spawn({ZEPO_LAUNCHER_PATH}, env);
  ASSERT_TRUE(waitFor([&] { return readFile(again.stderrPath).find("preferences loaded") != std::string::npos; }));
  EXPECT_EQ(readFile(home.commands()), commands);
  terminate(again);
  std::remove(primary.stderrPath.c_str());
  std::remove(again.stderrPath.c_str());
}

TEST(StartUp, CrashReportAndAnOfflineMatchThroughPauseResumeAndClose) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!hasProgram("xwininfo") || !hasProgram("xdotool"))
    GTEST_SKIP() << "needs xwininfo and xdotool";
  TempHome home;
  // The tutorial is done: the home page shows the games.
  writeFile(home.preferences(), "{\"quelt:tutorialCompleted\": \"1\"}");
  auto env = home.environment(session, {"ZEPO_TEST_FAULT=after-start"});

  Process app = spawn({ZEPO_LAUNCHER_PATH}, env);
  ASSERT_NE(app.pid, 0);
  // The uncaught error writes one report, readable by the user only, with
  // the token in its message blanked out.
  std::vector<fs::path> reports;
  ASSERT_TRUE(waitFor([&] { return !(reports = completeReports(home.crashReports())).empty(); }))
      << readFile(app.stderrPath);
  ASSERT_EQ(reports.size(), 1u);
  struct stat st{};
  ASSERT_EQ(stat(reports[0].c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string report = readFile(reports[0].string());
  EXPECT_NE(report.find("Injected fault"), std::string::npos) << report;
  EXPECT_EQ(report.find("abc.def.ghi"), std::string::npos) << report;

  // An offline match: hidden (iconified) it saves the draft and pauses.
  ASSERT_TRUE(waitFor([&] { return hasKey(home.keys(), "home-quick-quelt"); }));
  std::string id;
  ASSERT_TRUE(waitFor([&] { return !(id = windowId(env)).empty(); }));
  ASSERT_TRUE(waitFor([&] {
    return readFile(app.stderrPath).find("home screen shown") != std::string::npos;
  }));
  ASSERT_TRUE(clickKey(env, home.keys(), "home-quick-quelt"));
  ASSERT_TRUE(waitFor([&] { return hasKey(home.keys(), "quelt-hand"); })) << readFile(app.stderrPath);
  EXPECT_EQ(readFile(home.preferences().string()).find("quelt:offlineMatchDraft"), std::string::npos);
  commandOutput({"xdotool", "windowunmap", id}, env);
  EXPECT_TRUE(waitFor([&] { return readFile(app.stderrPath).find("lifecycle: pause") != std::string::npos; }));
  EXPECT_TRUE(waitFor([&] {
    return readFile(home.preferences().string()).find("quelt:offlineMatchDraft") != std::string::npos;
  }));
  commandOutput({"xdotool", "windowmap", id}, env);
  EXPECT_TRUE(waitFor([&] { return readFile(app.stderrPath).find("lifecycle: resume") != std::string::npos; }));
  // Escape is the back action: it leaves the match for the home page.
  commandOutput({"xdotool", "key", "Escape"}, env);
  EXPECT_TRUE(waitFor([&] { return !hasKey(home.keys(), "quelt-hand") && hasKey(home.keys(), "home-continue"); }))
      << readFile(home.keys());

  // Closed, it runs the exit work once; the next start offers "Continue".
  sendDeleteWindow(session.display(), std::stoul(id, nullptr, 0));
  EXPECT_TRUE(exited(app)) << readFile(app.stderrPath);
  if (app.pid) terminate(app);
  EXPECT_EQ(count(readFile(app.stderrPath), "lifecycle: exit requested"), 1);

  std::remove(home.keys().c_str());
  Process next = spawn({ZEPO_LAUNCHER_PATH}, home.environment(session));
  EXPECT_TRUE(waitFor([&] { return hasKey(home.keys(), "home-continue"); })) << readFile(next.stderrPath);
  terminate(next);
  std::remove(app.stderrPath.c_str());
  std::remove(next.stderrPath.c_str());
}

}  // namespace
}  // namespace zepo::test
