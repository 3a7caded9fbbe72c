/*
 * Runs the application in a throwaway home and drives it from outside through xdotool and Xlib.
 * The constructor builds the folders and the environment, launch starts the process and stores its
 * window id, and place, the input calls and the pictures all use that id, so launch comes first.
 * What the application shows is learned by reading its keys file afresh, and those rectangles are
 * turned into mouse positions. A pid of 0 in app_ means that no process is left to end, which lets
 * stop and kill be called again.
 */
#include "app_window.hpp"

#include <cairo.h>
#include <glib.h>
#include <sys/wait.h>

#include <csignal>

#include <algorithm>
#include <cstdlib>
#include <fstream>

// After the other headers: Xlib defines common names as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zepo::test {

namespace fs = std::filesystem;
using nlohmann::json;

AppWindow::AppWindow(PrivateSession& session, std::string name, const std::vector<std::string>& extraEnv)
    : session_(session), name_(std::move(name)) {
  gchar* dir = g_dir_make_tmp("zepo-app-window-XXXXXX", nullptr);
  home_ = dir;
  g_free(dir);
  fs::create_directories(home_ / "data/zepo");
  // The tutorial is done: the home page shows the games.
  std::ofstream(preferencesFile()) << "{\"quelt:tutorialCompleted\": \"1\"}";
  const char* shots = std::getenv("ZEPO_TABLE_SHOTS");
  // An empty variable counts as unset; the pictures then lie inside the home and go away with it.
  shots_ = shots && *shots ? fs::path(shots) : home_ / "shots";
  fs::create_directories(shots_);
  std::vector<std::string> extra{"HOME=" + home_.string(),
                                 "XDG_DATA_HOME=" + (home_ / "data").string(),
                                 "XDG_STATE_HOME=" + (home_ / "state").string(),
                                 "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                 "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                 "ZEPO_KEYS_FILE=" + keysFile()};
  extra.insert(extra.end(), extraEnv.begin(), extraEnv.end());
  // Session variables that `extra` sets too are left out, so the window's own value is the one
  // that counts. The name is compared with its '=', so HOME= does not match HOMEPAGE=.
  for (auto& e : session.environment()) {
    std::string var = e.substr(0, e.find('=') + 1);
    bool replaced = false;
    for (auto& o : extra) replaced = replaced || o.rfind(var, 0) == 0;
    if (!replaced) env_.push_back(e);
  }
  env_.insert(env_.end(), extra.begin(), extra.end());
}

AppWindow::~AppWindow() {
  // The process ends before its home is removed, so it is not still writing there.
  stop();
  std::remove(app_.stderrPath.c_str());
  // With an error code remove_all reports a failure instead of throwing out of the destructor.
  std::error_code ignored;
  fs::remove_all(home_, ignored);
}

std::string AppWindow::log() const { return readFile(app_.stderrPath); }

void AppWindow::stop() {
  if (app_.pid) terminate(app_);
}

void AppWindow::kill() {
  if (!app_.pid) return;
  ::kill(app_.pid, SIGKILL);
  // Collects the killed child so no zombie stays; the pid of 0 then keeps stop from signalling an
  // id that is no longer ours.
  waitpid(app_.pid, nullptr, 0);
  app_.pid = 0;
}

::testing::AssertionResult AppWindow::launch(const std::vector<std::string>& argv) {
  app_ = spawn(argv, env_);
  if (!app_.pid) return ::testing::AssertionFailure() << "cannot start " << argv.front();
  const bool found = waitFor([&] {
    // WNOHANG returns 0 while the child runs and its pid once it has ended, which also collects
    // it.
    if (waitpid(app_.pid, nullptr, WNOHANG) == app_.pid) {
      app_.pid = 0;
      return true;  // it ended: no window will come
    }
    window_ = commandOutput({"xdotool", "search", "--all", "--onlyvisible", "--pid", std::to_string(app_.pid), "--name", "^Zepo$"}, env_);
    // xdotool prints one id per line; the first is kept.
    window_ = window_.substr(0, window_.find('\n'));
    return !window_.empty();
  }, 30000);
  if (!found || window_.empty())
    return ::testing::AssertionFailure() << name_ << ": no window\n" << log();
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult AppWindow::place(const std::string& size, const std::string& probe, std::optional<int> x,
                                            std::optional<int> y) {
  const auto at = size.find('x');
  const double width = std::stod(size.substr(0, at));
  if (x && y) commandOutput({"xdotool", "windowmove", window_, std::to_string(*x), std::to_string(*y)}, env_);
  commandOutput({"xdotool", "windowsize", window_, size.substr(0, at), size.substr(at + 1)}, env_);
  // The resize shows only once the application has laid out again and written its keys, so the
  // probe's right edge is polled. For "1280x720" it must be at most 1280.5, the half pixel
  // allowing for rounding.
  if (!waitFor([&] {
        auto r = rect(keys(), probe);
        return r && r->left + r->width <= width + 0.5;
      }))
    return ::testing::AssertionFailure() << name_ << ": the window never took the size " << size << "\n" << log();
  return ::testing::AssertionSuccess();
}

json AppWindow::keys() const {
  // Parsing without exceptions turns a missing or half-written file into a discarded value,
  // returned as an empty object, so polling callers just try again.
  json k = json::parse(readFile(keysFile()), nullptr, false);
  return k.is_object() ? k : json::object();
}

bool AppWindow::has(const std::string& key) const { return keys().contains(key); }

std::optional<Rect> AppWindow::rect(const json& k, const std::string& key) const {
  if (!k.contains(key)) return std::nullopt;
  const auto& r = k[key];
  return Rect{r.value("left", 0.0), r.value("top", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
}

void AppWindow::click(const Rect& r, double fx, double fy) const {
  // fx and fy are shares of the box: left 100, width 200 and fx 0.5 give x = 200, relative to the
  // window.
  commandOutput({"xdotool", "mousemove", "--window", window_, std::to_string(int(r.left + r.width * fx)),
                 std::to_string(int(r.top + r.height * fy)), "click", "1"},
                env_);
}

bool AppWindow::click(const std::string& key, double fx, double fy) const {
  auto r = rect(keys(), key);
  if (r) click(*r, fx, fy);
  return r.has_value();
}

// With no window manager the keyboard goes to the window that has the focus:
// this one, before each key.
void AppWindow::focus() const { commandOutput({"xdotool", "windowfocus", "--sync", window_}, env_); }

void AppWindow::press(const std::string& keys) const {
  focus();
  commandOutput({"xdotool", "key", "--clearmodifiers", keys}, env_);
}

void AppWindow::type(const std::string& text) const {
  focus();
  commandOutput({"xdotool", "type", "--delay", "40", text}, env_);
}

std::vector<uint32_t> AppWindow::grab(int& width, int& height) const {
  std::vector<uint32_t> pixels;
  Display* d = XOpenDisplay(session_.display().c_str());
  if (!d) return pixels;
  // Base 0 accepts the id in decimal or with 0x.
  Window w = std::stoul(window_, nullptr, 0);
  XWindowAttributes a{};
  XGetWindowAttributes(d, w, &a);
  width = a.width;
  height = a.height;
  if (XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
    pixels.reserve(size_t(a.width) * a.height);
    // The mask drops the bits above the 24 colour bits, so they cannot make two equal pictures
    // differ.
    for (int y = 0; y < a.height; ++y)
      for (int x = 0; x < a.width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
    XDestroyImage(image);
  }
  XCloseDisplay(d);
  return pixels;
}

double AppWindow::shoot(const std::string& shot, const std::string& prefix) const {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels, previous;
  // The first grab never matches, as `previous` is still empty. If the window keeps changing for 5
  // seconds, the last grab is used.
  waitFor([&] {
    previous = std::move(pixels);
    pixels = grab(width, height);
    return !pixels.empty() && pixels == previous;
  }, 5000);
  if (pixels.empty()) return 0;
  cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  auto* data = cairo_image_surface_get_data(png);
  // A row may be longer than width * 4 bytes, so rows are found by the stride.
  const int stride = cairo_image_surface_get_stride(png);
  long lit = 0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[size_t(y) * width + x];
      reinterpret_cast<uint32_t*>(data + y * stride)[x] = p;
      // A pixel is lit when its channels add up to more than 24: 0x080808 gives 24 and counts as
      // black, 0x090909 gives 27 and is lit.
      lit += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) > 24;
    }
  // Cairo must be told of pixels written behind its back before it reads the surface.
  cairo_surface_mark_dirty(png);
  std::string file = prefix + shot + ".png";
  std::replace(file.begin(), file.end(), ' ', '-');
  cairo_surface_write_to_png(png, (shots_ / file).c_str());
  cairo_surface_destroy(png);
  return double(lit) / (double(width) * height);
}

}  // namespace zepo::test
