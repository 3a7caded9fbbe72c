// One launched application window on a private display, in a home of its
// own, driven as a user would: taps (xdotool) on the keyed rectangles the
// window writes to the file named by ZEPO_KEYS_FILE, keys, and pictures of
// the window (kept in the folder named by ZEPO_TABLE_SHOTS when set).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "session.hpp"

namespace zepo::test {

struct Rect {
  double left = 0, top = 0, width = 0, height = 0;
};

class AppWindow {
 public:
  // `name` tells this window's pictures and logs apart; `extraEnv` is added
  // to the session's environment (after the window's own home folders).
  AppWindow(PrivateSession& session, std::string name, const std::vector<std::string>& extraEnv = {});
  ~AppWindow();
  AppWindow(const AppWindow&) = delete;
  AppWindow& operator=(const AppWindow&) = delete;

  const std::filesystem::path& home() const { return home_; }
  const std::string& name() const { return name_; }
  // The preference file of the launched application.
  std::filesystem::path preferencesFile() const { return home_ / "data/zepo/preferences.json"; }
  std::string keysFile() const { return (home_ / "keys.json").string(); }
  std::string log() const;
  // The window's environment (its display, bus and home), for other
  // programs run beside it (a second start handing a link over).
  const std::vector<std::string>& environment() const { return env_; }

  // Starts `argv` and waits for its window (found by the process id).
  ::testing::AssertionResult launch(const std::vector<std::string>& argv);
  // Gives the window `size` ("WxH"), at (`x`, `y`) when given, and waits
  // until the keyed box `probe` fits the new width.
  ::testing::AssertionResult place(const std::string& size, const std::string& probe, std::optional<int> x = {},
                                   std::optional<int> y = {});
  void stop();
  // Ends the application at once (SIGKILL), as a crash or a power loss
  // would: nothing of its own exit work runs.
  void kill();

  nlohmann::json keys() const;
  bool has(const std::string& key) const;
  std::optional<Rect> rect(const nlohmann::json& keys, const std::string& key) const;
  void click(const Rect& r, double fx = 0.5, double fy = 0.5) const;
  bool click(const std::string& key, double fx = 0.5, double fy = 0.5) const;
  // Keys (xdotool names, "Escape", "ctrl+v") and text, typed into this window.
  void press(const std::string& keys) const;
  void type(const std::string& text) const;

  // The window's pixels (0xRRGGBB each), empty when it cannot be read.
  std::vector<uint32_t> grab(int& width, int& height) const;
  // The window's picture once it holds still (two grabs alike), written as
  // `<prefix><shot>`.png; the share of pixels that are not black.
  double shoot(const std::string& shot, const std::string& prefix = "") const;

 private:
  void focus() const;

  PrivateSession& session_;
  std::string name_;
  std::filesystem::path home_, shots_;
  std::vector<std::string> env_;
  Process app_;
  std::string window_;
};

}  // namespace zepo::test
