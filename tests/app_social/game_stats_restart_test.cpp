// The statistics of a whole offline Quelt match and a whole offline Boli
// match at level 3, reported round by round and hand by hand into the file
// preference store, read back by a new store as after a restart; play at
// level 2 adds nothing.
#include <gtest/gtest.h>

#include "app/platform/file_preference_store.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/social/game_services.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

rt::WallTime utcDate(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = 12;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

class GameStatsRestartTest : public ::testing::Test {
 protected:
  test::ScopedTimeZone tz{"UTC"};
  test::TempDir dir;
  rt::VirtualScheduler scheduler;
  std::filesystem::path file = dir.path() / "zepo" / "preferences.json";

  void settle(rt::Future<void> f) {
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.ready());
    f.get();
  }

  // An offline Quelt match at `level`: the other team takes six rounds, then
  // the user's team (team 0) takes seven, the first with a kot, the second
  // with a g-kot.
  void playQuelt(GameCenterReporter& reporter, int level, const std::string& key) {
    std::array<int, 2> wins{0, 0};
    auto round = [&](int winner, bool kot, bool gKot) {
      ++wins[winner];
      QueltRoundReport r;
      r.connectivity = GcConnectivity::offline;
      r.aiLevel = level;
      r.matchKey = key;
      r.myTeam = 0;
      r.roundWinnerTeam = winner;
      r.roundWins = wins;
      r.kot = kot;
      r.gKot = gKot;
      r.matchComplete = wins[winner] == 7;
      settle(reporter.reportQueltRound(r));
    };
    for (int i = 0; i < 6; ++i) round(1, false, false);
    round(0, true, false);
    round(0, false, true);
    for (int i = 0; i < 5; ++i) round(0, false, false);
  }

  // An offline Boli match at `level`: hands to teams 1, 0, 0, 1, 0; the last
  // one ends the match, won by the user's team 0.
  void playBoli(GameCenterReporter& reporter, int level, const std::string& key) {
    const int awarded[] = {1, 0, 0, 1, 0};
    for (int i = 0; i < 5; ++i) {
      BoliHandReport h;
      h.connectivity = GcConnectivity::offline;
      h.aiLevel = level;
      h.matchKey = key;
      h.myTeam = 0;
      h.awardedTeam = awarded[i];
      h.leadBefore = 10;
      h.leadAfter = 20;
      h.matchComplete = i == 4;
      if (h.matchComplete) h.matchWinner = 0;
      settle(reporter.reportBoliHand(h));
    }
  }
};

TEST_F(GameStatsRestartTest, OfflineMatchesAtLevelThreeAreReadBackAfterARestart) {
  scheduler.setWallTime(utcDate(2024, 12, 30));  // a Monday of ISO week 2025-W01
  {
    platform::FilePreferenceStore store(scheduler, file);
    RecordingGameServicesClient services(scheduler);
    GameCenterReporter reporter(scheduler, services, store);
    playQuelt(reporter, 3, "offline-quelt-1");
    playBoli(reporter, 3, "offline-boli-1");
    playQuelt(reporter, 2, "offline-quelt-2");
    playBoli(reporter, 1, "offline-boli-2");
    scheduler.runUntilIdle();
  }

  platform::FilePreferenceStore reopened(scheduler, file);
  GcLocalStats stats(scheduler, reopened);
  const GcLane quelt{GcMode::bidding2v2, GcConnectivity::offline};
  const GcLane boli{GcMode::bidding3v3, GcConnectivity::offline};
  auto quSnap = stats.snapshot(quelt);
  auto boSnap = stats.snapshot(boli);
  scheduler.runUntilIdle();
  EXPECT_EQ(quSnap.value(), (GcLaneSnapshot{quelt, 1, 1, 1, 7, 1, 1, 1}));
  EXPECT_EQ(boSnap.value(), (GcLaneSnapshot{boli, 1, 1, 1, 2, 0, 0, 0}));

  struct Stored {
    std::string key;
    nlohmann::json value;
  };
  const std::vector<Stored> expected = {
      {"quelt:gc:2v2.offline:wins", 1},          {"quelt:gc:2v2.offline:week_wins", 1},
      {"quelt:gc:2v2.offline:week_key", "2025-W01"}, {"quelt:gc:2v2.offline:match_streak", 1},
      {"quelt:gc:2v2.offline:best_match_streak", 1}, {"quelt:gc:2v2.offline:round_streak", 7},
      {"quelt:gc:2v2.offline:best_round_streak", 7}, {"quelt:gc:2v2.offline:kots", 1},
      {"quelt:gc:2v2.offline:g_kots", 1},        {"quelt:gc:2v2.offline:comebacks", 1},
      {"quelt:gc:3v3.offline:wins", 1},          {"quelt:gc:3v3.offline:week_wins", 1},
      {"quelt:gc:3v3.offline:week_key", "2025-W01"}, {"quelt:gc:3v3.offline:match_streak", 1},
      {"quelt:gc:3v3.offline:best_match_streak", 1}, {"quelt:gc:3v3.offline:round_streak", 1},
      {"quelt:gc:3v3.offline:best_round_streak", 2},
  };
  for (const auto& s : expected) {
    SCOPED_TRACE(s.key);
    auto v = reopened.get(s.key);
    scheduler.runUntilIdle();
    ASSERT_TRUE(v.value());
    EXPECT_EQ(*v.value(), s.value);
  }
  auto keys = reopened.keys();
  scheduler.runUntilIdle();
  EXPECT_EQ(keys.value().size(), expected.size()) << "nothing else is stored, no online lane and no kots for Boli";
}

TEST_F(GameStatsRestartTest, ANewWeekStartsTheWeeklyCountAgainAfterARestart) {
  scheduler.setWallTime(utcDate(2024, 12, 30));
  {
    platform::FilePreferenceStore store(scheduler, file);
    RecordingGameServicesClient services(scheduler);
    GameCenterReporter reporter(scheduler, services, store);
    playQuelt(reporter, 3, "m1");
  }
  scheduler.setWallTime(utcDate(2025, 1, 6));  // the next ISO week
  platform::FilePreferenceStore store(scheduler, file);
  RecordingGameServicesClient services(scheduler);
  GameCenterReporter reporter(scheduler, services, store);
  playQuelt(reporter, 3, "m2");
  const GcLane quelt{GcMode::bidding2v2, GcConnectivity::offline};
  auto snap = reporter.localStats().snapshot(quelt);
  auto week = store.getString(GcLocalStats::key(quelt, "week_key"));
  scheduler.runUntilIdle();
  EXPECT_EQ(snap.value().wins, 2);
  EXPECT_EQ(snap.value().weekWins, 1);
  EXPECT_EQ(snap.value().bestMatchStreak, 2);
  EXPECT_EQ(week.value(), "2025-W02");
}

}  // namespace
}  // namespace zepo::social
