/*
 * Checks the statistics kept per lane: the ids and key names, the ISO week, the values each update
 * writes to an in-memory preference store, what a failed write leaves behind, and that clearing
 * the app's local state removes them. Stores and statistics answer through futures driven by a
 * virtual scheduler, so a test starts an operation, runs the scheduler until idle and only then
 * reads the result. Updates within one test build on the same store, so their order matters. The
 * wall time has to be set before anything that depends on the week.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/rt/error_sink.hpp"
#include "app/social/game_center_reporter.hpp"
#include "app/shell/account_settings.hpp"
#include "app/social/game_stats.hpp"
#include "social_test_support.hpp"

using namespace zepo;
using namespace std::chrono_literals;
using social::GcConnectivity;
using social::GcLane;
using social::GcLaneSnapshot;
using social::GcLeaderboardMetric;
using social::GcLocalStats;
using social::GcMode;

namespace {

const GcLane q2on{GcMode::bidding2v2, GcConnectivity::online};
const GcLane q2off{GcMode::bidding2v2, GcConnectivity::offline};
const GcLane b3on{GcMode::bidding3v3, GcConnectivity::online};
const GcLane b3off{GcMode::bidding3v3, GcConnectivity::offline};

// timegm reads the fields as UTC whatever the process's time zone, which the tests change. Years
// count from 1900 and months from 0, so 30 December 2024 goes in as 124, 11, 30.
rt::WallTime utc(int y, int m, int d, int hour = 12) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = hour;
  return std::chrono::system_clock::from_time_t(timegm(&t));
}

TEST(GcCatalogue, LanesLeaderboardsAndAchievements) {
  EXPECT_EQ(q2on.key(), "2v2.online");
  EXPECT_EQ(q2off.key(), "2v2.offline");
  EXPECT_EQ(b3on.key(), "3v3.online");
  EXPECT_EQ(b3off.key(), "3v3.offline");
  std::vector<std::string> ids;
  // The ids are collected in the order of kGcLeaderboardMetrics, so a reordered or missing metric
  // fails as well as a wrong name.
  for (GcLeaderboardMetric m : social::kGcLeaderboardMetrics) ids.push_back(social::leaderboardId(b3off, m).id);
  EXPECT_EQ(ids, (std::vector<std::string>{"grp.lb.3v3.offline.wins", "grp.lb.3v3.offline.wins_weekly",
                                           "grp.lb.3v3.offline.match_streak", "grp.lb.3v3.offline.round_streak",
                                           "grp.lb.3v3.offline.kots", "grp.lb.3v3.offline.g_kots",
                                           "grp.lb.3v3.offline.comebacks"}));
  EXPECT_EQ(social::leaderboardId(q2on, GcLeaderboardMetric::wins), social::GcLeaderboardId{"grp.lb.2v2.online.wins"});
  using A = social::GcAchievements;
  // The scope of an achievement shows in its id: the first win counts per lane, win totals and the
  // first comeback per mode, the rest across all lanes.
  EXPECT_EQ(A::firstWin(q2on).id, "grp.ach.first_win.2v2.online");
  EXPECT_EQ(A::wins(50, GcMode::bidding3v3).id, "grp.ach.wins.50.3v3");
  EXPECT_EQ(A::matchStreak(3).id, "grp.ach.match_streak.3");
  EXPECT_EQ(A::firstComeback(GcMode::bidding2v2).id, "grp.ach.first_comeback.2v2");
  EXPECT_EQ(A::firstKot().id, "grp.ach.first_kot");
  EXPECT_EQ(A::kots10().id, "grp.ach.kots.10");
  EXPECT_EQ(A::firstGKot().id, "grp.ach.first_g_kot");
  EXPECT_EQ(A::gKots5().id, "grp.ach.g_kots.5");
  EXPECT_EQ(A::roundStreak(10).id, "grp.ach.round_streak.10");
  EXPECT_EQ(GcLocalStats::key(b3off, "wins"), "quelt:gc:3v3.offline:wins");
}

TEST(GcCatalogue, IsoWeeks) {
  struct Case {
    int y, m, d;
    const char* key;
  };
  // An ISO week belongs to the year that holds its Thursday. Monday 30 December 2024 has its
  // Thursday on 2 January 2025, hence 2025-W01; Sunday 3 January 2021 has it on 31 December 2020,
  // hence 2020-W53.
  const std::vector<Case> cases = {
      {2024, 12, 30, "2025-W01"},  // Monday belonging to the next year
      {2021, 1, 3, "2020-W53"},    // Sunday belonging to the year before
      {2021, 1, 4, "2021-W01"},    {2020, 12, 31, "2020-W53"}, {2026, 1, 1, "2026-W01"},
      {2027, 1, 1, "2026-W53"},    {2008, 12, 29, "2009-W01"}, {2010, 1, 3, "2009-W53"},
      {2025, 6, 15, "2025-W24"},   {2024, 2, 29, "2024-W09"},  {2000, 1, 1, "1999-W52"},
      {2026, 12, 31, "2026-W53"},  {2025, 12, 28, "2025-W52"}, {2025, 12, 29, "2026-W01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.m) + "-" + std::to_string(c.d));
    EXPECT_EQ(social::isoWeekKey(c.y, c.m, c.d), c.key);
  }
}

class GcLocalStatsTest : public test::SocialStoreTest {
 protected:
  // The week is taken from the local date, so the zone is pinned to keep results the same on every
  // machine.
  test::ScopedTimeZone tz{"UTC"};
  GcLocalStats stats{scheduler, prefs};

  // For updates expected to succeed; the tests of failures look at the future itself.
  template <class T>
  T result(rt::Future<T> f) {
    scheduler.runUntilIdle();
    EXPECT_TRUE(f.ready());
    return f.value();
  }
  // The "quelt:gc:" values of one lane, by statistic name.
  std::map<std::string, nlohmann::json> lane(const GcLane& l) const {
    std::map<std::string, nlohmann::json> out;
    // An empty statistic name yields the bare prefix, such as "quelt:gc:2v2.online:", and cutting
    // it off leaves "wins". rfind from position 0 matches only at the start of a key.
    std::string prefix = GcLocalStats::key(l, "");
    for (const auto& [k, v] : prefs.data()) {
      if (k.rfind(prefix, 0) == 0) out[k.substr(prefix.size())] = v;
    }
    return out;
  }
};

TEST_F(GcLocalStatsTest, CurrentWeekFollowsTheLocalDate) {
  scheduler.setWallTime(utc(2024, 12, 30));
  EXPECT_EQ(stats.currentWeekKey(), "2025-W01");
  scheduler.setWallTime(utc(2021, 1, 3));
  EXPECT_EQ(stats.currentWeekKey(), "2020-W53");
  test::ScopedTimeZone behind("XST5");  // five hours behind UTC: still Sunday 29 December locally
  // 03:00 UTC is 22:00 the evening before in this zone. That Sunday ends the week whose Thursday
  // is 26 December 2024, so W52; the UTC date would give 2025-W01.
  scheduler.setWallTime(utc(2024, 12, 30, 3));
  EXPECT_EQ(stats.currentWeekKey(), "2024-W52");
}

TEST_F(GcLocalStatsTest, UpdatesWriteTheLaneKeys) {
  using J = nlohmann::json;
  using Values = std::map<std::string, J>;
  // `run` is a function so that an update starts only when its turn comes, not when the table is
  // built. `after` is the complete content of the lane: a key not listed must not have been
  // written, even where the snapshot reports 0 for it.
  struct Step {
    const char* name;
    std::function<rt::Future<GcLaneSnapshot>()> run;
    Values after;
    GcLaneSnapshot snapshot;
  };
  scheduler.setWallTime(utc(2024, 12, 30));
  const std::vector<Step> steps = {
      {"round won", [&] { return stats.applyRoundWin(q2on, false, false); },
       Values{{"round_streak", 1}, {"best_round_streak", 1}}, GcLaneSnapshot{q2on, 0, 0, 0, 1, 0, 0, 0}},
      {"round won with kot", [&] { return stats.applyRoundWin(q2on, false, true); },
       Values{{"round_streak", 2}, {"best_round_streak", 2}, {"kots", 1}}, GcLaneSnapshot{q2on, 0, 0, 0, 2, 1, 0, 0}},
      {"round won with g-kot (and kot): only g-kots", [&] { return stats.applyRoundWin(q2on, true, true); },
       Values{{"round_streak", 3}, {"best_round_streak", 3}, {"kots", 1}, {"g_kots", 1}},
       GcLaneSnapshot{q2on, 0, 0, 0, 3, 1, 1, 0}},
      {"round lost", [&] { return stats.applyRoundLoss(q2on); },
       Values{{"round_streak", 0}, {"best_round_streak", 3}, {"kots", 1}, {"g_kots", 1}},
       GcLaneSnapshot{q2on, 0, 0, 0, 3, 1, 1, 0}},
      {"round won after the loss: the best stays", [&] { return stats.applyRoundWin(q2on, false, false); },
       Values{{"round_streak", 1}, {"best_round_streak", 3}, {"kots", 1}, {"g_kots", 1}},
       GcLaneSnapshot{q2on, 0, 0, 0, 3, 1, 1, 0}},
      {"match won", [&] { return stats.applyMatchWin(q2on, false); },
       Values{{"round_streak", 1}, {"best_round_streak", 3}, {"kots", 1}, {"g_kots", 1}, {"wins", 1},
              {"match_streak", 1}, {"best_match_streak", 1}, {"week_key", "2025-W01"}, {"week_wins", 1}},
       GcLaneSnapshot{q2on, 1, 1, 1, 3, 1, 1, 0}},
      {"match won as a comeback", [&] { return stats.applyMatchWin(q2on, true); },
       Values{{"round_streak", 1}, {"best_round_streak", 3}, {"kots", 1}, {"g_kots", 1}, {"wins", 2},
              {"match_streak", 2}, {"best_match_streak", 2}, {"week_key", "2025-W01"}, {"week_wins", 2},
              {"comebacks", 1}},
       GcLaneSnapshot{q2on, 2, 2, 2, 3, 1, 1, 1}},
      {"match lost: both streaks 0, the best kept", [&] { return stats.applyMatchLoss(q2on); },
       Values{{"round_streak", 0}, {"best_round_streak", 3}, {"kots", 1}, {"g_kots", 1}, {"wins", 2},
              {"match_streak", 0}, {"best_match_streak", 2}, {"week_key", "2025-W01"}, {"week_wins", 2},
              {"comebacks", 1}},
       GcLaneSnapshot{q2on, 2, 2, 2, 3, 1, 1, 1}},
  };
  // Each step expects the totals left by those before it. The stored round streak runs 1, 2, 3, 0,
  // 1 while the best stays at 3, and the snapshot reports the best, not the running value.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    EXPECT_EQ(result(step.run()), step.snapshot);
    EXPECT_EQ(lane(q2on), step.after);
  }
  EXPECT_TRUE(lane(q2off).empty() && lane(b3on).empty()) << "other lanes untouched";

  SCOPED_TRACE("a Boli hand never counts kots");
  // Both flags are set, yet no kot key may appear, not even with the value 0.
  EXPECT_EQ(result(stats.applyRoundWin(b3off, true, true)), (GcLaneSnapshot{b3off, 0, 0, 0, 1, 0, 0, 0}));
  EXPECT_EQ(lane(b3off), (Values{{"round_streak", 1}, {"best_round_streak", 1}}));
}

TEST_F(GcLocalStatsTest, WeeklyWins) {
  scheduler.setWallTime(utc(2025, 1, 5));  // Sunday of 2025-W01
  // Starts from a count of 9 under a past week, which must not carry over into 2025-W01.
  prefs.put(GcLocalStats::key(b3on, "week_key"), "2024-W52");
  prefs.put(GcLocalStats::key(b3on, "week_wins"), 9);
  EXPECT_EQ(result(stats.ensureWeekWins(b3on)), 0) << "a new week resets";
  EXPECT_EQ(prefs.data().at(GcLocalStats::key(b3on, "week_key")), "2025-W01");
  EXPECT_EQ(result(stats.applyMatchWin(b3on, false)).weekWins, 1);
  EXPECT_EQ(result(stats.applyMatchWin(b3on, false)).weekWins, 2) << "the same week counts on";
  scheduler.setWallTime(utc(2025, 1, 6));  // Monday: 2025-W02
  // The stored count still belongs to 2025-W01 here, so a reader who needs this week's number has
  // to call ensureWeekWins first.
  EXPECT_EQ(result(stats.snapshot(b3on)).weekWins, 2) << "a snapshot does not check the week";
  auto snap = result(stats.applyMatchLoss(b3on));
  EXPECT_EQ(snap.weekWins, 2) << "only a win resets the week";
  snap = result(stats.applyMatchWin(b3on, false));
  // The weekly count starts again at 1 while the total runs on through both weeks: 1, 2, 3.
  EXPECT_EQ(snap.weekWins, 1);
  EXPECT_EQ(snap.wins, 3);
  EXPECT_EQ(prefs.data().at(GcLocalStats::key(b3on, "week_key")), "2025-W02");
}

TEST_F(GcLocalStatsTest, FailuresEndTheUpdateAndKeepTheWritesBefore) {
  // The hook fails an operation by returning an exception and lets it pass with nullptr, so just
  // this one write fails.
  prefs.setFaultHook([](platform::MemoryPreferenceStore::Op op, const std::string& key) -> std::exception_ptr {
    if (op == platform::MemoryPreferenceStore::Op::set && key == "quelt:gc:2v2.offline:best_match_streak") {
      return test::storeFailure("read-only");
    }
    return nullptr;
  });
  auto f = stats.applyMatchWin(q2off, false);
  scheduler.runUntilIdle();
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(rt::describeError(f.error()), "read-only");
  // The writes go one after another without a rollback: wins and match_streak are in,
  // best_match_streak failed, and the week keys and the comeback count were not reached.
  EXPECT_EQ(lane(q2off), (std::map<std::string, nlohmann::json>{{"wins", 1}, {"match_streak", 1}}));
  // The hook goes first, so that the next failure can come only from the unavailable store.
  prefs.setFaultHook(nullptr);
  prefs.setUnavailable(true);
  auto g = stats.applyRoundLoss(q2off);
  scheduler.runUntilIdle();
  EXPECT_TRUE(g.failed() && platform::isStoreUnavailable(g.error()));
  prefs.setUnavailable(false);
  // A missing counter reads as 0, but one of the wrong type is an error and is not quietly taken
  // as 0.
  prefs.put(GcLocalStats::key(q2off, "wins"), "many");
  auto h = stats.snapshot(q2off);
  scheduler.runUntilIdle();
  ASSERT_TRUE(h.failed());
  EXPECT_TRUE(h.error() != nullptr) << "a counter that is not an integer fails the read";
}

}  // namespace

namespace {

TEST(SocialKeys, AccountDeletionRemovesEveryStoreOfThisModule) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore prefs(scheduler);
  social::RecordingGameServicesClient client(scheduler);
  social::GameCenterReporter reporter(scheduler, client, prefs);
  social::QueltRoundReport won;
  won.connectivity = GcConnectivity::online;
  won.matchComplete = true;
  won.roundWins = {7, 0};
  social::BoliHandReport hand;
  hand.connectivity = GcConnectivity::offline;
  // Offline play at a lower level adds nothing to the statistics, so the hand needs level 3 to
  // leave keys to remove.
  hand.aiLevel = 3;
  auto a = reporter.reportQueltRound(won);
  auto b = reporter.reportBoliHand(hand);
  // One key outside the app's "quelt:" names, which must survive, and two inside them but not
  // under "quelt:gc:", which must go too.
  prefs.put("other:key", 1);
  prefs.put("quelt:savedMatches", "[]");
  prefs.put("quelt:recentPlayers", "[]");
  // The reports must have finished writing before the clearing starts, or their keys could land
  // after it.
  scheduler.runUntilIdle();
  ASSERT_TRUE(a.succeeded() && b.succeeded());
  auto cleared = shell::clearAppLocalState(prefs);
  scheduler.runUntilIdle();
  ASSERT_TRUE(cleared.succeeded());
  // Counting what is left catches any leftover key, whatever the reports named it.
  EXPECT_EQ(prefs.data().size(), 1u);
  EXPECT_TRUE(prefs.data().count("other:key"));
}

}  // namespace
