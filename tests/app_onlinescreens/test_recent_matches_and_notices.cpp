// The recent matches page and the notices around an online match, in a
// headless tree in virtual time.
#include "online_fixture.hpp"

#include "app/onlinescreens/recent_matches_screen.hpp"

using namespace zepo;
using namespace zepo::testing;
using namespace std::chrono_literals;
using session::GameType;
using Status = session::SocketConnectionStatus;

namespace {

// Tests of the recent matches page in virtual time. Each callback of the page writes into the one
// string `chosen`, so a test sees which way the last tap led: a match id, "offline" or "back".
struct RecentMatchesTest : OnlineFixture {
  // Mounts the page over the fixture's own `saved` store, which the page is given by pointer, so
  // matches saved or forgotten after this call still reach it.
  void open(std::optional<session::OfflineMatchDraft> draft = std::nullopt) {
    onlinescreens::RecentMatchesScreen::Options o;
    o.scheduler = &sched;
    o.saved = &saved;
    o.draft = std::move(draft);
    o.onResumeOnline = [this](const social::SavedMatch& m) { chosen = m.matchId; };
    o.onResumeOffline = [this](const session::OfflineMatchDraft&) { chosen = "offline"; };
    o.onBack = [this] { chosen = "back"; };
    mount(ui::make<onlinescreens::RecentMatchesScreen>(std::move(o)));
    settle();
  }
  // Saves a match and lets the page catch up. The returned future is dropped, so running the
  // scheduler until idle is what finishes the save before the tree settles.
  void remember(GameType game, const std::string& code, const std::string& id, std::optional<int> seat) {
    saved.remember(game, code, id, seat).ignore();
    sched.runUntilIdle();
    settle();
  }
  std::string chosen;
};

TEST_F(RecentMatchesTest, ListsWhatCanBeContinuedAndFollowsTheStore) {
  open();
  EXPECT_TRUE(hasKey("recent-empty"));
  remember(GameType::boli, "ab12cd", "m1", std::nullopt);
  // Puts five minutes (300000 ms) of virtual time between the two saves, so that m1 reads "5 min
  // ago" while m2 reads "just now".
  settle(5 * 60 * 1000);
  remember(GameType::quelt, "ZZ99", "m2", 0);  // the page is rebuilt when the store changes
  EXPECT_FALSE(hasKey("recent-empty"));
  EXPECT_FALSE(hasKey("recent-online-m1-seat"));
  // Seats are stored from zero and shown from one: seat 0 reads "Seat 1". A match saved without a
  // seat, like m1, has no seat line at all.
  EXPECT_EQ(textOf("recent-online-m2-seat"), "Seat 1");
  EXPECT_EQ(textOf("recent-online-m2-joined"), "Joined just now");
  EXPECT_EQ(textOf("recent-online-m1-joined"), "Joined 5 min ago");
  // Newest first.
  EXPECT_LT(tree.rectOf("recent-online-m2")->top, tree.rectOf("recent-online-m1")->top);
  tap("recent-online-m1");
  EXPECT_EQ(chosen, "m1");
  EXPECT_EQ(haptics.lightImpacts, 1);
  // The page stays mounted while both entries go, so it must return to its empty state by itself.
  saved.forget("m1").ignore();
  saved.forget("m2").ignore();
  sched.runUntilIdle();
  settle();
  EXPECT_TRUE(hasKey("recent-empty"));
  tap("recent-back");
  EXPECT_EQ(chosen, "back");
}

TEST_F(RecentMatchesTest, TheOfflineDraftComesFirst) {
  session::OfflineMatchDraft draft;
  draft.gameType = GameType::quelt;
  draft.savedAt = sched.nowEpochMs();
  // Saved after the draft was stamped, so the draft is not the newer entry and its place on top
  // cannot come from newest-first order.
  remember(GameType::quelt, "ZZ99", "m2", 3);
  open(draft);
  EXPECT_LT(tree.rectOf("recent-offline")->top, tree.rectOf("recent-online-m2")->top);
  tap("recent-offline");
  EXPECT_EQ(chosen, "offline");
}

struct NoticesTest : OnlineFixture {};

TEST_F(NoticesTest, TheConnectionBannerShowsOnlyWhatIsWrong) {
  struct Case {
    Status status;
    bool shown;
    const char* text;
    bool retry;
  };
  // A plain disconnected state shows no banner, just like connected; only failed offers a retry.
  // The text is compared only where a banner is expected.
  const Case cases[] = {
      {Status::connected, false, "", false},
      {Status::disconnected, false, "", false},
      {Status::connecting, true, "Connecting\u2026", false},
      {Status::reconnecting, true, "Reconnecting\u2026", false},
      {Status::failed, true, "Connection lost", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    int retries = 0;
    mount(ui::make<ui::Align>(ui::Alignment::topCenter(),
                              online::ConnectionBanner(c.status, [&] { ++retries; }), std::nullopt, 1.0));
    EXPECT_EQ(hasKey(online::kConnectionBannerKey), c.shown);
    if (c.shown) { EXPECT_EQ(textOf(online::kConnectionBannerTextKey), c.text); }
    EXPECT_EQ(hasKey(online::kConnectionRetryKey), c.retry);
    if (c.retry) {
      tap(online::kConnectionRetryKey);
      EXPECT_EQ(retries, 1);
    }
  }
}

TEST_F(NoticesTest, TheKickedDialogNamesTheReasonAndClosesOnlyWithOk) {
  // "inactivity" has its own title; "idle" stands for any other reason and gets the general one.
  for (const std::optional<std::string>& reason : {std::optional<std::string>("inactivity"),
                                                   std::optional<std::string>("idle")}) {
    // Each reason gets a new navigator with a page of its own, so no dialog carries over from the
    // previous round.
    auto navigator = ui::make<ui::Navigator>(sched);
    auto home = ui::make<ui::SizedBox>(0.0, 0.0);
    navigator->push(ui::make<ui::PageRoute>([home]() -> ui::NodePtr { return home; })).ignore();
    mount(navigator);
    settle();
    auto closed = online::showKickedDialog(*navigator, reason);
    settle();
    ASSERT_TRUE(hasKey(online::kKickedDialogKey));
    EXPECT_EQ(textOf(online::kKickedDialogTitleKey), *reason == "inactivity" ? "You've been kicked for inactivity."
                                                                            : "You have been kicked from the match.");
    // A tap in the corner, outside the dialog, must neither close it nor complete `closed`; that
    // future becomes ready only after OK.
    tapAt({5, 5});
    settle();
    EXPECT_TRUE(hasKey(online::kKickedDialogKey));
    EXPECT_FALSE(closed.ready());
    tap(online::kKickedDialogOkKey);
    settle();
    EXPECT_TRUE(closed.ready());
    EXPECT_FALSE(hasKey(online::kKickedDialogKey));
  }
}

}  // namespace
