// A match in the real window, as a user lives it: the user taps every other
// seat and closes the profile sheet (by its button and by Escape), opens and
// closes the options menu and the reactions tray, and after each the match
// is still on screen (the table's keys, a picture that is not black) and
// still plays (the user plays a card at the end).
//
// With ZEPO_TABLE_SHOTS naming a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "table_window.hpp"

namespace zepo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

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
