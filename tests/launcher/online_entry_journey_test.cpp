// Invite links over the online entry, in the real window: signed out, "Play
// Online" shows the sign-in page; one or two invite links handed to the
// running instance each open another entry (with its own sign-in page) on
// top. Going back page by page, every page seen is drawn (its picture is not
// black) and answers a click: the sign-in page under the one left says why
// Google sign-in is not possible here, and its "‹ Back" leaves it; the home
// page comes last and opens the settings tab. An invite link during an
// offline match ends the match (its draft is saved); back from the entry, the
// match goes on from the draft, on a table that is drawn and takes a card.
//
// With ZEPO_TABLE_SHOTS naming a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app_window.hpp"
#include "table_window.hpp"

namespace zepo::test {
namespace {

constexpr const char* kWindowSize = "900x700";
// The share of pixels that are not black on a drawn page (the dark chrome
// is not black); a page left black has next to none.
constexpr double kDrawn = 0.5;

// How many entries have stood in place so far: a click on a page still
// sliding in lands beside the button it was meant for.
size_t entriesShown(const AppWindow& w) {
  const std::string log = w.log(), line = "page shown: multiplayer-entry";
  size_t n = 0;
  for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
  return n;
}

// The share of pixels that differ between two pictures of one window.
double changedShare(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  if (a.empty() || a.size() != b.size()) return 1.0;
  size_t changed = 0;
  for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
  return double(changed) / double(a.size());
}

TEST(OnlineEntryJourney, BackFromInviteLinksOverTheSignInPageLandsOnLivePages) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!hasProgram("xdotool")) GTEST_SKIP() << "needs xdotool";
  for (int links : {1, 2}) {
    SCOPED_TRACE(std::to_string(links) + " invite link(s)");
    const std::string prefix = "journey-" + std::to_string(links) + "-";
    AppWindow w(session, "journey-" + std::to_string(links));
    ASSERT_TRUE(w.launch({ZEPO_LAUNCHER_PATH}));
    ASSERT_TRUE(w.place(kWindowSize, "home-play-online"));
    ASSERT_TRUE(waitFor([&] { return w.log().find("home screen shown") != std::string::npos; })) << w.log();
    EXPECT_GT(w.shoot("home", prefix), kDrawn);

    ASSERT_TRUE(w.click("home-play-online"));
    ASSERT_TRUE(waitFor([&] { return entriesShown(w) == 1 && w.has("sign-in-back") && w.has("sign-in-google"); }))
        << w.log();
    EXPECT_GT(w.shoot("entry", prefix), kDrawn);
    // The entries' pages are laid out alike: their buttons stand here.
    const Rect back = *w.rect(w.keys(), "sign-in-back");
    const Rect google = *w.rect(w.keys(), "sign-in-google");

    for (int i = 1; i <= links; ++i) {
      const std::string code = "ABCD1" + std::to_string(i);
      std::string err;
      ASSERT_EQ(runToEnd({ZEPO_LAUNCHER_PATH, "mirvanta://join?invite=" + code}, w.environment(), &err), 0) << err;
      ASSERT_TRUE(waitFor([&] { return w.log().find("openJoinCode: " + code) != std::string::npos; })) << w.log();
      ASSERT_TRUE(waitFor([&] { return entriesShown(w) == size_t(1 + i); })) << w.log();
    }
    EXPECT_GT(w.shoot("entry-on-top", prefix), kDrawn);

    // Back from each entry above the first: the one below is drawn, and
    // answers Google sign-in with its message.
    for (int i = links; i >= 1; --i) {
      const std::string shot = "entry-below-" + std::to_string(i);
      w.click(back);
      // The page left takes its keys along (the bound only says when to
      // stop waiting and look at the window as it is).
      EXPECT_TRUE(waitFor([&] { return !w.has("sign-in-back") && !w.has("sign-in-error"); }, 20000))
          << "the page left is still there\n" << w.log();
      EXPECT_GT(w.shoot(shot, prefix), kDrawn) << "the entry under the one left is black";
      w.click(google);
      ASSERT_TRUE(waitFor([&] { return w.has("sign-in-error"); })) << "the entry under the one left takes no click\n"
                                                                    << w.log();
      EXPECT_GT(w.shoot(shot + "-answered", prefix), kDrawn);
    }
    // Back from the first entry: home, drawn and answering.
    w.click(back);
    ASSERT_TRUE(waitFor([&] { return !w.has("sign-in-error"); })) << w.log();
    EXPECT_GT(w.shoot("home-again", prefix), kDrawn) << "home is black";
    int width = 0, height = 0;
    const std::vector<uint32_t> home = w.grab(width, height);
    ASSERT_TRUE(w.click("main-tab-settings"));
    ASSERT_TRUE(waitFor([&] { return changedShare(home, w.grab(width, height)) > 0.05; }))
        << "home takes no click\n" << w.log();
    EXPECT_GT(w.shoot("settings", prefix), kDrawn);
  }
}

TEST(OnlineEntryJourney, BackFromAnInviteDuringAnOfflineMatchContinuesTheMatch) {
  PrivateSession session;
  if (!session.start()) GTEST_SKIP() << session.error();
  if (!hasProgram("xdotool")) GTEST_SKIP() << "needs xdotool";
  TableWindow t(session, "quelt", kWindowSize, "invite-over-table");
  t.start();
  ASSERT_TRUE(t.answerPrompts());
  t.expectTable("the match started");
  std::string err;
  ASSERT_EQ(runToEnd({ZEPO_LAUNCHER_PATH, "mirvanta://join?invite=abcd12"}, t.environment(), &err), 0) << err;
  ASSERT_TRUE(waitFor([&] { return entriesShown(t) == 1 && t.has("sign-in-back"); })) << t.log();
  EXPECT_GT(t.AppWindow::shoot("entry-over-table", "invite-over-table-"), kDrawn);
  t.click("sign-in-back");
  ASSERT_TRUE(waitFor([&] { return t.log().find("continuing its match from the draft") != std::string::npos; }))
      << t.log();
  t.expectTable("back from the entry");
  EXPECT_TRUE(t.playACard()) << "the continued match takes no card\n" << t.log();
}

}  // namespace
}  // namespace zepo::test
