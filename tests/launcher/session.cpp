#include "session.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

// After the other headers: Xlib defines common names as macros.
#include <X11/Xlib.h>

extern char** environ;

namespace zepo::test {

namespace {

std::vector<char*> cstrings(const std::vector<std::string>& v) {
  std::vector<char*> out;
  for (auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
  out.push_back(nullptr);
  return out;
}

std::string tempPath(const char* stem) {
  static int n = 0;
  return std::string(g_get_tmp_dir()) + "/zepo-" + stem + "-" + std::to_string(getpid()) + "-" +
         std::to_string(n++);
}

}  // namespace

PrivateSession* processSession() {
  // GTK opens one display per process: in-process tests share this session,
  // which ends with the process.
  static PrivateSession session;
  static bool started = session.start();
  if (!started) return nullptr;
  session.exportToProcess();
  return &session;
}

bool hasProgram(const char* name) {
  g_autofree gchar* path = g_find_program_in_path(name);
  return path != nullptr;
}

bool waitFor(const std::function<bool()>& pred, int timeoutMs) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return pred();
}

std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PrivateSession::~PrivateSession() {
  for (auto& [name, value] : saved_) {
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  if (busPid_) {
    kill(busPid_, SIGTERM);
    waitpid(busPid_, nullptr, 0);
  }
  if (xvfbPid_) {
    kill(xvfbPid_, SIGTERM);
    waitpid(xvfbPid_, nullptr, 0);
  }
  if (!configPath_.empty()) std::remove(configPath_.c_str());
  if (!home_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(home_, ignored);
  }
}

bool PrivateSession::start(const std::string& busConfig, const std::string& screen) {
  if (gchar* home = g_dir_make_tmp("zepo-home-XXXXXX", nullptr)) {
    home_ = home;
    g_free(home);
  }
  gchar* daemon = g_find_program_in_path("dbus-daemon");
  if (!daemon) {
    error_ = "dbus-daemon is not installed";
    return false;
  }
  std::vector<std::string> argv{daemon, "--nofork", "--print-address=1"};
  g_free(daemon);
  if (busConfig.empty()) {
    argv.push_back("--session");
  } else {
    configPath_ = tempPath("bus") + ".conf";
    std::ofstream(configPath_) << busConfig;
    argv.push_back("--config-file=" + configPath_);
  }
  int out = -1;
  GError* err = nullptr;
  auto av = cstrings(argv);
  if (!g_spawn_async_with_pipes(nullptr, av.data(), nullptr,
                                GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                                nullptr, &busPid_, nullptr, &out, nullptr, &err)) {
    error_ = err->message;
    g_error_free(err);
    return false;
  }
  std::string line;
  char c;
  while (read(out, &c, 1) == 1 && c != '\n') line += c;
  close(out);
  if (line.empty()) {
    error_ = "dbus-daemon printed no address";
    return false;
  }
  bus_ = line;

  // A display of our own, so tests running side by side never see each
  // other's windows; the current one only when Xvfb is missing.
  gchar* xvfb = g_find_program_in_path("Xvfb");
  if (!xvfb) {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) {
      display_ = d;
      return true;
    }
    error_ = "no DISPLAY and Xvfb is not installed";
    return false;
  }
  // A display number drawn from a wide range, so numbers are seldom reused
  // while other tests run side by side (an Xvfb that is being stopped can
  // still remove the socket of a new server on its old number). A number
  // whose lock or socket exists is skipped, and a server that exits at once
  // (the number was taken after all) is retried with another.
  std::random_device entropy;
  std::mt19937 rng(entropy() ^ unsigned(getpid()));
  for (int attempt = 0; attempt < 8 && display_.empty(); ++attempt) {
    int n = 300 + int(rng() % 3000);
    std::string sock = "/tmp/.X11-unix/X" + std::to_string(n);
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    if (g_file_test(sock.c_str(), G_FILE_TEST_EXISTS) || g_file_test(lock.c_str(), G_FILE_TEST_EXISTS)) continue;
    // -noreset: without it the server resets when its last client leaves
    // (the readiness probe below is the first one) and refuses a client that
    // connects during the reset.
    std::vector<std::string> xa{xvfb, ":" + std::to_string(n), "-noreset", "-screen", "0", screen + "x24",
                                "-nolisten", "tcp"};
    auto xv = cstrings(xa);
    if (!g_spawn_async_with_pipes(
            nullptr, xv.data(), nullptr,
            GSpawnFlags(G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
            nullptr, &xvfbPid_, nullptr, nullptr, nullptr, nullptr))
      continue;
    auto alive = [&] { return waitpid(xvfbPid_, nullptr, WNOHANG) == 0; };
    const std::string name = ":" + std::to_string(n);
    // The socket appears before the server accepts clients: wait until a
    // client is accepted, and make sure it was our server that accepted it.
    auto accepts = [&] {
      Display* d = XOpenDisplay(name.c_str());
      if (d == nullptr) return false;
      XCloseDisplay(d);
      return true;
    };
    bool ready = waitFor([&] { return !alive() || accepts(); }, 30000);
    if (ready && alive()) {
      display_ = name;
    } else {
      if (alive()) {
        kill(xvfbPid_, SIGTERM);
        waitpid(xvfbPid_, nullptr, 0);
      }
      xvfbPid_ = 0;
    }
  }
  g_free(xvfb);
  if (display_.empty()) {
    error_ = "could not start Xvfb";
    return false;
  }
  return true;
}

std::vector<std::string> PrivateSession::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    if (s.rfind("DISPLAY=", 0) == 0 || s.rfind("DBUS_SESSION_BUS_ADDRESS=", 0) == 0 ||
        s.rfind("WAYLAND_DISPLAY=", 0) == 0 || s.rfind("XDG_DATA_HOME=", 0) == 0 ||
        s.rfind("XDG_STATE_HOME=", 0) == 0 || s.rfind("LD_LIBRARY_PATH=", 0) == 0)
      continue;
    env.push_back(s);
  }
  // The application looks for the release or debug build's engine above its
  // working directory and otherwise asks the dynamic loader: a tree with only
  // a sanitizer build has neither, so the loader is pointed at this build's.
  std::string libraryPath = std::filesystem::path(ZEPO_ENGINE_PATH).parent_path().string();
  if (const char* inherited = g_getenv("LD_LIBRARY_PATH"); inherited && *inherited)
    libraryPath += std::string(":") + inherited;
  env.push_back("LD_LIBRARY_PATH=" + libraryPath);
  env.push_back("DISPLAY=" + display_);
  env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus_);
  env.push_back("NO_AT_BRIDGE=1");
  env.push_back("GDK_BACKEND=x11");
  if (!home_.empty()) {
    env.push_back("XDG_DATA_HOME=" + home_ + "/data");
    env.push_back("XDG_STATE_HOME=" + home_ + "/state");
  }
  for (auto& e : extra) env.push_back(e);
  return env;
}

void PrivateSession::exportToProcess() const {
  for (const char* name : {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "NO_AT_BRIDGE", "GDK_BACKEND", "WAYLAND_DISPLAY",
                           "XDG_DATA_HOME", "XDG_STATE_HOME"}) {
    const char* v = std::getenv(name);
    saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
  }
  setenv("DISPLAY", display_.c_str(), 1);
  setenv("DBUS_SESSION_BUS_ADDRESS", bus_.c_str(), 1);
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("GDK_BACKEND", "x11", 1);
  unsetenv("WAYLAND_DISPLAY");
  if (!home_.empty()) {
    setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ + "/state").c_str(), 1);
  }
}

Process spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  Process p;
  p.stderrPath = tempPath("stderr");
  int errFd = -1;
  auto av = cstrings(argv), ev = cstrings(env);
  GError* err = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, av.data(), ev.data(), G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &p.pid,
                                nullptr, nullptr, &errFd, &err)) {
    g_error_free(err);
    return p;
  }
  // Copy the child's stderr to the file as it comes.
  std::thread([errFd, path = p.stderrPath, complete = p.stderrComplete] {
    {
      std::ofstream out(path);
      char buf[512];
      ssize_t n;
      while ((n = read(errFd, buf, sizeof buf)) > 0) {
        out.write(buf, n);
        out.flush();
      }
    }
    close(errFd);
    complete->store(true);
  }).detach();
  return p;
}

void terminate(Process& p) {
  if (!p.pid) return;
  kill(p.pid, SIGTERM);
  waitpid(p.pid, nullptr, 0);
  p.pid = 0;
}

int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* errText,
             int timeoutMs) {
  Process p = spawn(argv, env);
  if (!p.pid) return -1;
  int status = 0;
  bool done = waitFor([&] { return waitpid(p.pid, &status, WNOHANG) == p.pid; }, timeoutMs);
  if (!done) {
    terminate(p);
    return -1;
  }
  // Everything it wrote is in the file once the pipe has ended (a process it
  // started could keep the pipe open: then what is there by the bound).
  waitFor([&] { return p.stderrComplete->load(); }, 15000);
  if (errText) *errText = readFile(p.stderrPath);
  std::remove(p.stderrPath.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string commandOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  auto av = cstrings(argv), ev = cstrings(env);
  gchar* out = nullptr;
  gint status = 0;
  if (!g_spawn_sync(nullptr, av.data(), ev.data(), GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL), nullptr,
                    nullptr, &out, nullptr, &status, nullptr))
    return "";
  std::string s = out ? out : "";
  g_free(out);
  return s;
}

}  // namespace zepo::test
