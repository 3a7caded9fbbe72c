// A match in the real window, as a user lives it: the user taps every other
// seat and closes the profile sheet (by its button and by Escape), opens and
// closes the options menu and the reactions tray, and after each the match
// is still on screen (the table's keys, a picture that is not black) and
// still plays (the user plays a card at the end).
//
// With ZEPO_TABLE_SHOTS naming a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <cairo.h>
#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "session.hpp"

// After the other headers: Xlib defines common names as macros.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zepo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct Rect {
  double left = 0, top = 0, width = 0, height = 0;
};

// The launched application in a home of its own, driven through the keyed
// rectangles its window writes.
class TableWindow {
 public:
  TableWindow(PrivateSession& session, const std::string& game, const std::string& size)
      : session_(session), game_(game), size_(size) {
    gchar* dir = g_dir_make_tmp("zepo-table-window-XXXXXX", nullptr);
    home_ = dir;
    g_free(dir);
    fs::create_directories(home_ / "data/zepo");
    // The tutorial is done: the home page shows the games.
    std::ofstream(home_ / "data/zepo/preferences.json") << "{\"quelt:tutorialCompleted\": \"1\"}";
    const char* shots = std::getenv("ZEPO_TABLE_SHOTS");
    shots_ = shots && *shots ? fs::path(shots) : home_ / "shots";
    fs::create_directories(shots_);
    std::vector<std::string> extra{"HOME=" + home_.string(),
                                   "XDG_DATA_HOME=" + (home_ / "data").string(),
                                   "XDG_STATE_HOME=" + (home_ / "state").string(),
                                   "XDG_CONFIG_HOME=" + (home_ / "config").string(),
                                   "XDG_CACHE_HOME=" + (home_ / "cache").string(),
                                   "ZEPO_KEYS_FILE=" + keysFile()};
    for (auto& e : session.environment()) {
      std::string name = e.substr(0, e.find('=') + 1);
      bool replaced = false;
      for (auto& o : extra) replaced = replaced || o.rfind(name, 0) == 0;
      if (!replaced) env_.push_back(e);
    }
    env_.insert(env_.end(), extra.begin(), extra.end());
  }
  ~TableWindow() {
    if (app_.pid) terminate(app_);
    std::remove(app_.stderrPath.c_str());
    std::error_code ignored;
    fs::remove_all(home_, ignored);
  }

  std::string keysFile() const { return (home_ / "keys.json").string(); }
  std::string log() const { return readFile(app_.stderrPath); }
  std::string key(const std::string& part) const { return game_ + "-" + part; }

  json keys() const {
    json k = json::parse(readFile(keysFile()), nullptr, false);
    return k.is_object() ? k : json::object();
  }
  bool has(const std::string& key) const { return keys().contains(key); }
  std::optional<Rect> rect(const json& k, const std::string& key) const {
    if (!k.contains(key)) return std::nullopt;
    const auto& r = k[key];
    return Rect{r.value("left", 0.0), r.value("top", 0.0), r.value("width", 0.0), r.value("height", 0.0)};
  }
  void click(const Rect& r, double fx = 0.5, double fy = 0.5) const {
    commandOutput({"xdotool", "mousemove", "--window", window_, std::to_string(int(r.left + r.width * fx)),
                   std::to_string(int(r.top + r.height * fy)), "click", "1"},
                  env_);
  }
  bool click(const std::string& key, double fx = 0.5, double fy = 0.5) const {
    auto r = rect(keys(), key);
    if (r) click(*r, fx, fy);
    return r.has_value();
  }
  void escape() const { commandOutput({"xdotool", "key", "Escape"}, env_); }

  // Opens the launcher at the window size and starts a quick match.
  void start() {
    app_ = spawn({ZEPO_LAUNCHER_PATH}, env_);
    ASSERT_NE(app_.pid, 0);
    ASSERT_TRUE(waitFor([&] {
      window_ = commandOutput({"xdotool", "search", "--name", "^Zepo$"}, env_);
      window_ = window_.substr(0, window_.find('\n'));
      return !window_.empty();
    }, 20000)) << log();
    const auto x = size_.find('x');
    commandOutput({"xdotool", "windowsize", window_, size_.substr(0, x), size_.substr(x + 1)}, env_);
    ASSERT_TRUE(waitFor([&] { return has("home-quick-" + game_); }, 20000)) << log();
    ASSERT_TRUE(waitFor([&] {
      auto home = rect(keys(), "home-quick-" + game_);
      return home && home->left + home->width <= width() + 0.5;
    })) << "the window never took the size " << size_;
    ASSERT_TRUE(waitFor([&] {
      click("home-quick-" + game_);
      return waitFor([&] { return has(key("hand")); }, 3000);
    }, 20000)) << log();
  }
  double width() const { return std::stod(size_.substr(0, size_.find('x'))); }

  // Answers what the table asks of the user (the cut, a trump, a bid: the
  // first choice each time) until it asks nothing. False when a prompt does
  // not go.
  bool answerPrompts() {
    for (int answered = 0; answered < 40; ++answered) {
      json k = keys();
      std::string prompt;
      double fy = 0.5;
      for (auto& [name, _] : k.items()) {
        bool deck = name.rfind("cut-deck-", 0) == 0 && name.find("-flight") == std::string::npos &&
                    name != "cut-deck-close" && !k.contains("cut-deck-close");
        if (deck) fy = 0.1;  // a press on the deck's top face skips the cut
        bool suit = name.rfind("suit-select-", 0) == 0 && name.size() > 7 &&
                    name.compare(name.size() - 7, 7, "-hearts") == 0;
        bool pass = name.rfind("bid-panel-", 0) == 0 && name.size() > 5 &&
                    name.compare(name.size() - 5, 5, "-pass") == 0;
        if (deck || suit || pass) {
          prompt = name;
          break;
        }
      }
      if (prompt.empty()) return true;
      click(prompt, 0.5, fy);
      if (!waitFor([&] { return !has(prompt); }, 1500)) continue;  // still coming in: press again
    }
    return false;
  }

  // The user's own seat: the seat nearest the bottom edge.
  std::vector<std::string> otherSeats() const {
    json k = keys();
    std::vector<std::string> seats;
    std::string mine;
    double lowest = -1;
    for (int s = 0; s < 6; ++s) {
      auto r = rect(k, key("seat-" + std::to_string(s)));
      if (!r) continue;
      seats.push_back(key("seat-" + std::to_string(s)));
      if (r->top > lowest) lowest = r->top, mine = seats.back();
    }
    seats.erase(std::remove(seats.begin(), seats.end(), mine), seats.end());
    return seats;
  }

  // Opens an overlay by tapping `tapKey` until `shownKey` is there (a prompt
  // that came up in between is answered first).
  bool open(const std::string& tapKey, const std::string& shownKey) {
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (!answerPrompts()) return false;
      click(tapKey);
      if (waitFor([&] { return has(shownKey); }, 3000)) return true;
    }
    return false;
  }

  // The window's pixels (0xRRGGBB each), empty when it cannot be read.
  std::vector<uint32_t> grab(int& width, int& height) const {
    std::vector<uint32_t> pixels;
    Display* d = XOpenDisplay(session_.display().c_str());
    if (!d) return pixels;
    Window w = std::stoul(window_, nullptr, 0);
    XWindowAttributes a{};
    XGetWindowAttributes(d, w, &a);
    width = a.width;
    height = a.height;
    if (XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap)) {
      pixels.reserve(size_t(a.width) * a.height);
      for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) pixels.push_back(uint32_t(XGetPixel(image, x, y) & 0xFFFFFF));
      XDestroyImage(image);
    }
    XCloseDisplay(d);
    return pixels;
  }

  // The window's picture once it holds still (two grabs alike: transitions
  // over), written as `name`.png; the share of pixels that are not black.
  double shoot(const std::string& name) const {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels, previous;
    waitFor([&] {
      previous = std::move(pixels);
      pixels = grab(width, height);
      return !pixels.empty() && pixels == previous;
    }, 5000);
    if (pixels.empty()) return 0;
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    auto* data = cairo_image_surface_get_data(png);
    const int stride = cairo_image_surface_get_stride(png);
    long lit = 0;
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) {
        const uint32_t p = pixels[size_t(y) * width + x];
        reinterpret_cast<uint32_t*>(data + y * stride)[x] = p;
        lit += ((p >> 16 & 0xFF) + (p >> 8 & 0xFF) + (p & 0xFF)) > 24;
      }
    cairo_surface_mark_dirty(png);
    std::string file = game_ + "-" + size_ + "-" + name + ".png";
    std::replace(file.begin(), file.end(), ' ', '-');
    cairo_surface_write_to_png(png, (shots_ / file).c_str());
    cairo_surface_destroy(png);
    return double(lit) / (double(width) * height);
  }

  // The match is on screen: the table's keys and a picture that is not black.
  void expectTable(const std::string& after) const {
    EXPECT_TRUE(waitFor([&] { return has(key("root")) && has(key("hand")); }, 5000)) << "after " << after;
    EXPECT_GT(shoot(after), 0.2) << "a black window after " << after;
  }

  // Plays one card: taps the hand's cards from the right until one leaves it.
  bool playACard() {
    return waitFor([&] {
      if (!answerPrompts()) return false;
      json k = keys();
      std::vector<std::pair<double, std::string>> faces;
      for (auto& [name, r] : k.items())
        if (name.rfind("hand-face-", 0) == 0 && name != "hand-face-drag-tip")
          faces.push_back({r.value("left", 0.0), name});
      std::sort(faces.begin(), faces.end());
      for (size_t i = faces.size(); i-- > 0;) {
        auto r = *rect(k, faces[i].second);
        double visible = i + 1 < faces.size() ? std::min(r.width, faces[i + 1].first - faces[i].first) : r.width;
        click(r, visible * 0.5 / r.width, 0.6);  // select
        click(r, visible * 0.5 / r.width, 0.6);  // play
        if (waitFor([&] { return !has(faces[i].second); }, 400)) return true;
      }
      return false;
    }, 90000);
  }

 private:
  PrivateSession& session_;
  std::string game_, size_;
  fs::path home_, shots_;
  std::vector<std::string> env_;
  Process app_;
  std::string window_;
};

void liveThroughOverlays(const std::string& game, const std::string& size) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!hasProgram("xdotool")) GTEST_SKIP() << "needs xdotool";
  TableWindow w(session, game, size);
  ASSERT_NO_FATAL_FAILURE(w.start());
  ASSERT_TRUE(w.answerPrompts());
  w.expectTable("start");

  // Every other seat: the profile sheet over the table, closed by its button.
  const auto seats = w.otherSeats();
  ASSERT_EQ(seats.size(), game == "quelt" ? 3u : 5u);
  for (const auto& seat : seats) {
    SCOPED_TRACE(seat);
    ASSERT_TRUE(w.open(seat, "profile-dialog")) << w.log();
    EXPECT_GT(w.shoot("profile-" + seat), 0.2) << "the sheet over a black window";
    ASSERT_TRUE(w.click("profile-close"));
    ASSERT_TRUE(waitFor([&] { return !w.has("profile-dialog"); }));
    w.expectTable("profile-closed-" + seat);
  }
  // An overlay opened twice: closed by `close`, then by Escape.
  auto twice = [&](const std::string& opener, const std::string& shown, const std::string& name,
                   const std::function<void()>& close) {
    ASSERT_TRUE(w.open(opener, shown)) << w.log();
    EXPECT_GT(w.shoot(name + "-open"), 0.2) << name << " over a black window";
    close();
    ASSERT_TRUE(waitFor([&] { return !w.has(shown); })) << name;
    w.expectTable(name + "-closed");
    ASSERT_TRUE(w.open(opener, shown)) << w.log();
    w.escape();
    ASSERT_TRUE(waitFor([&] { return !w.has(shown); })) << name << " stays after Escape";
    w.expectTable(name + "-escape");
  };
  // The profile sheet once more, the options menu (closed by a tap beside
  // its card) and the reactions tray (closed by its trigger).
  twice(seats.front(), "profile-dialog", "profile", [&] { w.click("profile-close"); });
  twice("options-button", "options-card", "options", [&] {
    if (auto barrier = w.rect(w.keys(), "options-barrier")) w.click(*barrier, 0.5, 0.02);
  });
  twice("reaction-trigger", "reaction-tray", "reactions", [&] { w.click("reaction-trigger"); });

  // Still a match: the user plays a card.
  EXPECT_TRUE(w.playACard()) << w.log();
  w.expectTable("a card played");
}

TEST(TableWindow, QueltMatchLivesThroughSheetsMenusAndTray) { liveThroughOverlays("quelt", "1280x720"); }
TEST(TableWindow, BoliMatchLivesThroughSheetsMenusAndTray) { liveThroughOverlays("boli", "1280x720"); }
TEST(TableWindow, QueltMatchAtTheSmallestWindow) { liveThroughOverlays("quelt", "900x600"); }
TEST(TableWindow, BoliMatchAtTheSmallestWindow) { liveThroughOverlays("boli", "900x600"); }

}  // namespace
}  // namespace zepo::test
