/*
 * Feeds finished Quelt rounds and Boli hands to the reporter and compares what it leaves behind:
 * counters in an in-memory preference store, and score submissions and unlocks in a game service
 * that records its calls. The builders make an online report with the user on team 0, and tests
 * alter single fields from there. Counters are kept per lane, such as 2v2.online for Quelt and
 * 3v3.online for Boli, while a comeback mark belongs to a match key. Reports are only queued by
 * the call, so the scheduler has to run before results are checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "app/rt/error_sink.hpp"
#include "app/social/game_center_reporter.hpp"
#include "social_test_support.hpp"

using namespace zepo;
using namespace std::chrono_literals;
using social::BoliHandReport;
using social::GameCenterReporter;
using social::GcConnectivity;
using social::GcLocalStats;
using social::QueltRoundReport;

namespace {

using Strings = std::vector<std::string>;

// Gives the score lines of one batch in the order the reporter sends them, since tests compare
// whole lists. For the lane 2v2.online with one win the first line is "grp.lb.2v2.online.wins 1".
// Without a kots pair there are five lines, as for Boli; with one there are seven, as for Quelt.
Strings submissions(const std::string& lane, std::int64_t wins, std::int64_t week, std::int64_t matchStreak,
                    std::int64_t roundStreak, std::int64_t comebacks, std::optional<std::pair<int, int>> kots) {
  const std::string p = "grp.lb." + lane + ".";
  Strings out = {p + "wins " + std::to_string(wins), p + "wins_weekly " + std::to_string(week),
                 p + "match_streak " + std::to_string(matchStreak), p + "round_streak " + std::to_string(roundStreak),
                 p + "comebacks " + std::to_string(comebacks)};
  if (kots) {
    out.push_back(p + "kots " + std::to_string(kots->first));
    out.push_back(p + "g_kots " + std::to_string(kots->second));
  }
  return out;
}

// The first list is taken by value, so the caller's own list stays unchanged when the second is
// appended.
Strings concat(Strings a, const Strings& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A round of an online Quelt match; the user's team is 0.
QueltRoundReport quelt(int ours, int theirs, int winner, bool complete = false) {
  QueltRoundReport r;
  // Online play counts at any level, so a report from this builder is eligible without an aiLevel.
  // Tests for offline play must set both fields.
  r.connectivity = GcConnectivity::online;
  r.matchKey = "match-1";
  r.myTeam = 0;
  // Indexed by team: with myTeam 0 the user's rounds come first. The winner of the reported round
  // is a separate field and is not derived from these totals.
  r.roundWins = {ours, theirs};
  r.roundWinnerTeam = winner;
  r.matchComplete = complete;
  return r;
}

// A hand of an online Boli match; the user's team is 0.
BoliHandReport boli(int awarded, int leadingBefore, int leadBefore, int leadingAfter, int leadAfter,
                    bool complete = false, std::optional<int> winner = std::nullopt) {
  BoliHandReport r;
  r.connectivity = GcConnectivity::online;
  r.matchKey = "boli-1";
  r.myTeam = 0;
  r.awardedTeam = awarded;
  // A lead is given as a team and a positive distance, so the same number means a deficit or an
  // advantage depending on the team. The pair before the hand and the pair after it are judged
  // separately for the comeback mark.
  r.leadingTeamBefore = leadingBefore;
  r.leadBefore = leadBefore;
  r.leadingTeamAfter = leadingAfter;
  r.leadAfter = leadAfter;
  r.matchComplete = complete;
  r.matchWinner = winner;
  return r;
}

class GameCenterReporterTest : public test::SocialStoreTest {
 protected:
  // The weekly counter is filed under a calendar week, so the time zone is fixed to make its key
  // the same on every machine.
  test::ScopedTimeZone tz{"UTC"};
  social::RecordingGameServicesClient client{scheduler};
  // Declared after the client because it is constructed with it; members are destroyed in reverse,
  // so the reporter also goes first.
  GameCenterReporter reporter{scheduler, client, prefs};

  // Used where a report is expected to succeed. Tests that expect a failure run the scheduler
  // themselves and look at the future.
  void run(rt::Future<void> f) { settle(f); }
  // Empty means the counter was never written, which is different from 0. The Boli test relies on
  // this to show that its lane gets no kots at all.
  std::optional<std::int64_t> counter(const std::string& laneKey, const std::string& name) const {
    auto it = prefs.data().find("quelt:gc:" + laneKey + ":" + name);
    if (it == prefs.data().end()) return std::nullopt;
    return it->second.get<std::int64_t>();
  }
  // Seeds a counter under the key the reporter uses, so a test can start one step below a
  // threshold instead of playing up to it.
  void put(const std::string& laneKey, const std::string& name, std::int64_t value) {
    prefs.put("quelt:gc:" + laneKey + ":" + name, value);
  }
};

TEST_F(GameCenterReporterTest, OnlyOnlinePlayAndLevelThreeCount) {
  struct Case {
    GcConnectivity connectivity;
    std::optional<int> level;
    bool counts;
  };
  // Online play counts with or without a level. Offline play counts at level 3 exactly: 2 and 4
  // are both left out, as is an unknown level.
  const std::vector<Case> cases = {
      {GcConnectivity::online, std::nullopt, true}, {GcConnectivity::online, 2, true},
      {GcConnectivity::offline, 3, true},           {GcConnectivity::offline, 2, false},
      {GcConnectivity::offline, 1, false},          {GcConnectivity::offline, std::nullopt, false},
      {GcConnectivity::offline, 4, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(static_cast<int>(c.connectivity)) + " level " + std::to_string(c.level.value_or(-1)));
    EXPECT_EQ(GameCenterReporter::isEligible(c.connectivity, c.level), c.counts);
    // Every case has its own store, service and reporter, so that empty logs speak for this case
    // alone.
    platform::MemoryPreferenceStore p(scheduler);
    social::RecordingGameServicesClient services(scheduler);
    GameCenterReporter r(scheduler, services, p);
    QueltRoundReport won = quelt(7, 0, 0, true);
    won.kot = true;
    won.connectivity = c.connectivity;
    won.aiLevel = c.level;
    // The other team led by 46 before this hand, which would mark a comeback, but the user wins
    // the match with it and a finished match drops its mark. That is why no mark is expected
    // below, whether the hand counts or not.
    BoliHandReport hand = boli(0, 1, 46, 0, 10, true, 0);
    hand.connectivity = c.connectivity;
    hand.aiLevel = c.level;
    auto f = r.reportQueltRound(won);
    auto g = r.reportBoliHand(hand);
    scheduler.runUntilIdle();
    EXPECT_TRUE(f.succeeded() && g.succeeded());
    EXPECT_EQ(p.writeLog().empty(), !c.counts);
    EXPECT_EQ(services.calls().empty(), !c.counts);
    EXPECT_EQ(r.hasComebackMark("boli-1"), false);
  }
}

TEST_F(GameCenterReporterTest, NothingHappensInsideTheCall) {
  auto f = reporter.reportQueltRound(quelt(1, 0, 0));
  // The call itself touches neither the store nor the service and its future is still open; the
  // same store has writes once the scheduler has run.
  EXPECT_TRUE(prefs.writeLog().empty());
  EXPECT_TRUE(client.calls().empty());
  EXPECT_FALSE(f.ready());
  run(f);
  EXPECT_FALSE(prefs.writeLog().empty());
}

TEST_F(GameCenterReporterTest, TheFirstOnlineQueltMatchWon) {
  // The date is chosen for the turn of the year: this Monday starts the ISO week that holds
  // Thursday 2 January 2025, so the key is 2025-W01 although the day lies in 2024.
  scheduler.setWallTime(std::chrono::system_clock::from_time_t(1735560000));  // Monday 30 December 2024, 12:00 UTC
  run(reporter.reportQueltRound(quelt(7, 3, 0, true)));
  EXPECT_EQ(counter("2v2.online", "wins"), 1);
  EXPECT_EQ(counter("2v2.online", "week_wins"), 1);
  EXPECT_EQ(prefs.data().at("quelt:gc:2v2.online:week_key"), "2025-W01");
  Strings expected;
  // A match-ending round sends two batches. The first is sent when only the round is counted, so
  // it has a round streak of 1 and still 0 wins; the second repeats all seven scores with the
  // match added.
  for (const auto& x : submissions("2v2.online", 0, 0, 0, 1, 0, std::pair{0, 0})) expected.push_back("submit " + x);
  for (const auto& x : submissions("2v2.online", 1, 1, 1, 1, 0, std::pair{0, 0})) expected.push_back("submit " + x);
  expected.push_back("unlock grp.ach.first_win.2v2.online");
  EXPECT_EQ(client.calls(), expected) << "the round's scores, the match's scores, then only the first win";
}

TEST_F(GameCenterReporterTest, KotAndGKotRounds) {
  auto kot = quelt(1, 0, 0);
  kot.kot = true;
  run(reporter.reportQueltRound(kot));
  EXPECT_EQ(counter("2v2.online", "kots"), 1);
  EXPECT_EQ(client.unlocks(), Strings{"grp.ach.first_kot"});
  client.clear();

  // The user's team lost this round, so the kot belongs to the opponents. The report may only set
  // the round streak back to 0; the kots counter stays at 1 and nothing is unlocked.
  auto lostWithKot = quelt(1, 1, 1);
  lostWithKot.kot = true;
  // Remembers the length of the write log, so that the comparison below sees only the keys written
  // by this report.
  auto writes = prefs.writeLog().size();
  run(reporter.reportQueltRound(lostWithKot));
  EXPECT_EQ(Strings(prefs.writeLog().begin() + static_cast<long>(writes), prefs.writeLog().end()),
            Strings{"quelt:gc:2v2.online:round_streak"});
  EXPECT_EQ(counter("2v2.online", "round_streak"), 0);
  EXPECT_EQ(counter("2v2.online", "kots"), 1);
  EXPECT_TRUE(client.unlocks().empty());
  EXPECT_EQ(client.submissions(), submissions("2v2.online", 0, 0, 0, 1, 0, std::pair{1, 0}));
  client.clear();

  // From 4 to 5 g_kots reaches the threshold of five, and the achievement for the first one is
  // unlocked again along with it. The kots counter stays at 9, so a g_kot is not counted as a kot
  // too.
  put("2v2.online", "g_kots", 4);
  put("2v2.online", "kots", 9);
  auto gKot = quelt(2, 1, 0);
  gKot.gKot = true;
  run(reporter.reportQueltRound(gKot));
  EXPECT_EQ(counter("2v2.online", "g_kots"), 5);
  EXPECT_EQ(counter("2v2.online", "kots"), 9);
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.first_g_kot", "grp.ach.g_kots.5"}));
  client.clear();

  // The tenth kot, from the 9 seeded above. The next report makes it eleven and sends the same
  // unlocks, since a threshold is met by any count at or above it.
  run(reporter.reportQueltRound(kot));
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.first_kot", "grp.ach.kots.10"}));
  client.clear();
  run(reporter.reportQueltRound(kot));
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.first_kot", "grp.ach.kots.10"})) << "unlocked again: no record is kept";
}

TEST_F(GameCenterReporterTest, RoundStreakAchievementsFollowTheBestStreakOnEveryReport) {
  put("3v3.offline", "round_streak", 3);
  put("3v3.offline", "best_round_streak", 3);
  struct Step {
    int awarded;
    Strings unlocks;
  };
  // The current streak runs 4, 5, 0, 1 while the best runs 4, 5, 5, 5. Unlocks follow the best, so
  // from the second step on the achievement is sent with every report, even for a lost hand.
  const std::vector<Step> steps = {
      {0, {}},                                  // streak 4
      {0, {"grp.ach.round_streak.5"}},          // 5
      {1, {"grp.ach.round_streak.5"}},          // lost: the best is still 5
      {0, {"grp.ach.round_streak.5"}},
  };
  for (const auto& step : steps) {
    auto hand = boli(step.awarded, 0, 0, 0, 0);
    hand.connectivity = GcConnectivity::offline;
    hand.aiLevel = 3;
    client.clear();
    run(reporter.reportBoliHand(hand));
    EXPECT_EQ(client.unlocks(), step.unlocks);
    EXPECT_EQ(client.submissions().size(), 5u) << "Boli submits five scores";
  }
  // With a best streak of 10 both thresholds are met, and even this lost hand, which sets the
  // current streak to 0, sends both.
  put("3v3.offline", "best_round_streak", 10);
  client.clear();
  auto hand = boli(1, 0, 0, 0, 0);
  hand.connectivity = GcConnectivity::offline;
  hand.aiLevel = 3;
  run(reporter.reportBoliHand(hand));
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.round_streak.5", "grp.ach.round_streak.10"}));
}

TEST_F(GameCenterReporterTest, AQueltComeback) {
  run(reporter.reportQueltRound(quelt(1, 5, 1)));
  EXPECT_FALSE(reporter.hasComebackMark("match-1")) << "five is not more than five";
  run(reporter.reportQueltRound(quelt(1, 6, 1)));
  EXPECT_TRUE(reporter.hasComebackMark("match-1"));
  // Five won rounds bring the score from 1:6 to 6:6 and the round streak from 0 to 5. The deficit
  // is gone by then, but the mark has to last until the match ends.
  for (int ours = 2; ours <= 6; ++ours) run(reporter.reportQueltRound(quelt(ours, 6, 0)));
  EXPECT_TRUE(reporter.hasComebackMark("match-1")) << "a mark stays for the match";
  client.clear();
  run(reporter.reportQueltRound(quelt(7, 6, 0, true)));
  EXPECT_EQ(counter("2v2.online", "comebacks"), 1);
  // The order is part of the check: the round's unlocks come first, here for a streak of 6, then
  // the match's. The first win is named per lane, the comeback only by the kind of match.
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.round_streak.5", "grp.ach.first_win.2v2.online",
                                       "grp.ach.first_comeback.2v2"}));
  EXPECT_FALSE(reporter.hasComebackMark("match-1"));
}

TEST_F(GameCenterReporterTest, QueltMatchEnds) {
  struct Case {
    const char* name;
    std::array<int, 2> roundWins;
    bool marked;
    bool won;
    bool comeback;
  };
  // The last case ends the match at 6:6 and must count no win. In "lost while marked" the mark
  // exists but only a won match turns it into a comeback.
  const std::vector<Case> cases = {
      {"won", {7, 2}, false, true, false},
      {"won as a comeback", {7, 6}, true, true, true},
      {"lost while marked", {6, 7}, true, false, false},
      {"six is not a win", {6, 6}, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryPreferenceStore p(scheduler);
    social::RecordingGameServicesClient services(scheduler);
    GameCenterReporter r(scheduler, services, p);
    if (c.marked) {
      // Six rounds won by the other side set the mark through an ordinary report, so the case
      // depends on the real rule and not on a prepared state.
      auto early = r.reportQueltRound(quelt(0, 6, 1));
      scheduler.runUntilIdle();
      early.get();
    }
    // Drops the seven submissions of the marking round; the 14 expected below belong to the final
    // report alone.
    services.clear();
    auto report = quelt(c.roundWins[0], c.roundWins[1], c.won ? 0 : 1, true);
    auto f = r.reportQueltRound(report);
    scheduler.runUntilIdle();
    f.get();
    // A missing key reads as 0 here, unlike counter(), because a lost match leaves some counters
    // unwritten.
    auto value = [&](const char* name) -> std::int64_t {
      auto it = p.data().find(std::string("quelt:gc:2v2.online:") + name);
      return it == p.data().end() ? 0 : it->second.get<std::int64_t>();
    };
    EXPECT_EQ(value("wins"), c.won ? 1 : 0);
    EXPECT_EQ(value("comebacks"), c.comeback ? 1 : 0);
    EXPECT_EQ(value("match_streak"), c.won ? 1 : 0);
    EXPECT_EQ(value("round_streak"), c.won ? 1 : 0);
    EXPECT_EQ(services.submissions().size(), 14u) << "a round's seven scores and the match's seven";
    EXPECT_FALSE(r.hasComebackMark("match-1")) << "a finished match drops its mark";
  }
}

TEST_F(GameCenterReporterTest, MatchAchievementThresholds) {
  // One win takes the wins from 9 to 10 and the match streak from 2 to 3, so both thresholds are
  // met by a single report. The achievement for the first win comes along too, although this is
  // the tenth.
  put("2v2.offline", "wins", 9);
  put("2v2.offline", "match_streak", 2);
  put("2v2.offline", "best_match_streak", 2);
  auto report = quelt(7, 0, 0, true);
  report.connectivity = GcConnectivity::offline;
  report.aiLevel = 3;
  run(reporter.reportQueltRound(report));
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.first_win.2v2.offline", "grp.ach.wins.10.2v2",
                                       "grp.ach.match_streak.3"}));
  // Now 50 wins and a streak of 5 are reached, and the lower thresholds are sent again before the
  // higher ones.
  put("2v2.offline", "wins", 49);
  put("2v2.offline", "match_streak", 4);
  client.clear();
  run(reporter.reportQueltRound(report));
  EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.first_win.2v2.offline", "grp.ach.wins.10.2v2", "grp.ach.wins.50.2v2",
                                       "grp.ach.match_streak.3", "grp.ach.match_streak.5"}));
  client.clear();
  // The two reports before left a best round streak of 2, below the first threshold of 5, so this
  // loss has nothing to send. It clears both current streaks but keeps the best match streak at 5.
  auto lost = quelt(3, 7, 1, true);
  lost.connectivity = GcConnectivity::offline;
  lost.aiLevel = 3;
  run(reporter.reportQueltRound(lost));
  EXPECT_TRUE(client.unlocks().empty()) << "a lost match unlocks nothing";
  EXPECT_EQ(counter("2v2.offline", "match_streak"), 0);
  EXPECT_EQ(counter("2v2.offline", "round_streak"), 0);
  EXPECT_EQ(counter("2v2.offline", "best_match_streak"), 5);
}

TEST_F(GameCenterReporterTest, BoliHands) {
  {
    SCOPED_TRACE("a hand with the other team leading by more than 45 before it marks the match");
    run(reporter.reportBoliHand(boli(0, 1, 46, 1, 40)));
    EXPECT_TRUE(reporter.hasComebackMark("boli-1"));
    // The blocks share one reporter, store and match key. The mark is removed by hand so that the
    // next block has to set its own; the counters carry over.
    reporter.resetMatch("boli-1");
    EXPECT_FALSE(reporter.hasComebackMark("boli-1"));
  }
  {
    SCOPED_TRACE("... or after it");
    run(reporter.reportBoliHand(boli(1, 1, 40, 1, 48)));
    EXPECT_TRUE(reporter.hasComebackMark("boli-1"));
    reporter.resetMatch("boli-1");
  }
  {
    SCOPED_TRACE("45, or our own lead, marks nothing");
    // The limit is exclusive: 45 behind is not enough, 46 is. A lead of 60 or 70 on the user's
    // side is no deficit, however large.
    run(reporter.reportBoliHand(boli(1, 1, 45, 0, 60)));
    run(reporter.reportBoliHand(boli(0, 0, 60, 0, 70)));
    EXPECT_FALSE(reporter.hasComebackMark("boli-1"));
  }
  {
    SCOPED_TRACE("the values after a match-ending hand are not looked at");
    put("3v3.online", "match_streak", 0);
    run(reporter.reportBoliHand(boli(1, 1, 20, 1, 50, true, 1)));
    EXPECT_FALSE(reporter.hasComebackMark("boli-1"));
    EXPECT_EQ(counter("3v3.online", "match_streak"), 0);
  }
  {
    SCOPED_TRACE("a comeback win: no kots, five scores each time");
    // The other team is 46 ahead after this hand, which sets the mark. Losing it also puts the
    // round streak at 0, so the winning hand below brings it to 1.
    run(reporter.reportBoliHand(boli(1, 1, 30, 1, 46)));
    client.clear();
    run(reporter.reportBoliHand(boli(0, 0, 45, 0, 50, true, 0)));
    EXPECT_EQ(counter("3v3.online", "comebacks"), 1);
    EXPECT_EQ(counter("3v3.online", "wins"), 1);
    EXPECT_FALSE(counter("3v3.online", "kots"));
    EXPECT_FALSE(counter("3v3.online", "g_kots"));
    // As with Quelt, the first batch has the hand alone and the second adds the match: wins,
    // weekly wins, match streak and comebacks all go from 0 to 1.
    EXPECT_EQ(client.submissions(), concat(submissions("3v3.online", 0, 0, 0, 1, 0, std::nullopt),
                                           submissions("3v3.online", 1, 1, 1, 1, 1, std::nullopt)));
    EXPECT_EQ(client.unlocks(), (Strings{"grp.ach.first_win.3v3.online", "grp.ach.first_comeback.3v3"}));
    EXPECT_FALSE(reporter.hasComebackMark("boli-1"));
  }
  {
    SCOPED_TRACE("a complete match without a known winner: the hand only, the mark stays");
    run(reporter.reportBoliHand(boli(1, 1, 50, 1, 55)));
    auto wins = counter("3v3.online", "wins");
    client.clear();
    // The match is reported complete but the winner is missing, so the match part is left out: one
    // batch of five, unchanged wins, and the mark is not consumed.
    run(reporter.reportBoliHand(boli(0, 1, 55, 1, 47, true, std::nullopt)));
    EXPECT_EQ(counter("3v3.online", "wins"), wins);
    EXPECT_EQ(client.submissions().size(), 5u);
    EXPECT_TRUE(reporter.hasComebackMark("boli-1"));
  }
}

TEST_F(GameCenterReporterTest, OverlappingReportsLoseNoCounterUpdate) {
  // Each store access now takes virtual time, so all four reports are pending together. If they
  // ran side by side, two could read the same old streak and one update would be lost; the three
  // Quelt rounds must still add up to 3.
  prefs.setLatency(10ms);
  client.clear();
  auto a = reporter.reportQueltRound(quelt(1, 0, 0));
  auto b = reporter.reportQueltRound(quelt(2, 0, 0));
  auto c = reporter.reportBoliHand(boli(0, 0, 0, 0, 10));
  auto d = reporter.reportQueltRound(quelt(3, 0, 0));
  scheduler.runAll(10s);
  for (auto* f : {&a, &b, &c, &d}) EXPECT_TRUE(f->succeeded());
  EXPECT_EQ(counter("2v2.online", "round_streak"), 3);
  EXPECT_EQ(counter("2v2.online", "best_round_streak"), 3);
  EXPECT_EQ(counter("3v3.online", "round_streak"), 1);
  // Reports run in the order they were made.
  Strings streaks;
  // Picks one line per report. The dot and the space around the name keep the match streak and
  // other scores out.
  for (const auto& s : client.submissions()) {
    if (s.find(".round_streak ") != std::string::npos) streaks.push_back(s);
  }
  // The Boli line stands between the second and third Quelt lines, so there is one queue for both
  // games and not one per lane.
  EXPECT_EQ(streaks, (Strings{"grp.lb.2v2.online.round_streak 1", "grp.lb.2v2.online.round_streak 2",
                              "grp.lb.3v3.online.round_streak 1", "grp.lb.2v2.online.round_streak 3"}));
}

TEST_F(GameCenterReporterTest, FailuresEndTheirReportOnly) {
  rt::RecordingErrorSink sink;
  rt::ScopedErrorSink scoped(sink);
  {
    SCOPED_TRACE("a store failure: the writes before stay; an ignored failure reaches the error sink");
    // Fails one write only, that of the best round streak. The current streak is written before it
    // and stays at 1; there is no rollback of what a failed report has already stored.
    prefs.setFaultHook([](platform::MemoryPreferenceStore::Op op, const std::string& key) -> std::exception_ptr {
      if (op == platform::MemoryPreferenceStore::Op::set && key == "quelt:gc:2v2.online:best_round_streak") {
        return test::storeFailure("read-only");
      }
      return nullptr;
    });
    // The returned future is dropped, so nobody can read its error and the error sink has to
    // receive it. The failures further down are kept in a variable and read there instead.
    reporter.reportQueltRound(quelt(1, 0, 0));  // not awaited, as the tables do
    auto next = reporter.reportBoliHand(boli(0, 0, 0, 0, 10));
    scheduler.runUntilIdle();
    ASSERT_EQ(sink.entries().size(), 1u);
    EXPECT_EQ(sink.entries()[0].context, "Unhandled asynchronous error");
    EXPECT_EQ(sink.entries()[0].message, "read-only");
    EXPECT_EQ(counter("2v2.online", "round_streak"), 1);
    EXPECT_FALSE(counter("2v2.online", "best_round_streak"));
    EXPECT_TRUE(next.succeeded()) << "the next report still runs";
    EXPECT_EQ(counter("3v3.online", "round_streak"), 1);
    // The hook is taken out and the sink emptied, so the blocks below fail only for their own
    // reasons and the loop at the end sees only new entries.
    prefs.setFaultHook(nullptr);
    sink.clear();
  }
  {
    SCOPED_TRACE("a service failure ends the report before the rest");
    client.clear();
    client.failNext(std::make_exception_ptr(std::runtime_error("service down")));
    auto f = reporter.reportQueltRound(quelt(2, 0, 0, false));
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.failed());
    EXPECT_EQ(rt::describeError(f.error()), "service down");
    // The failing call is itself recorded, so a count of 1 means that no further submission or
    // unlock was tried after it.
    EXPECT_EQ(client.calls().size(), 1u);
  }
  {
    SCOPED_TRACE("an unavailable store is not caught either");
    // Switched back at the end of the block, because the last report below must fail for its team
    // number and not for the store.
    prefs.setUnavailable(true);
    auto f = reporter.reportBoliHand(boli(0, 0, 0, 0, 10));
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.failed());
    EXPECT_TRUE(platform::isStoreUnavailable(f.error()));
    prefs.setUnavailable(false);
  }
  {
    SCOPED_TRACE("a team other than 0 or 1 is refused");
    auto bad = quelt(1, 0, 0);
    bad.myTeam = 2;
    auto f = reporter.reportQueltRound(bad);
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.failed());
    EXPECT_EQ(rt::describeError(f.error()), "myTeam must be 0 or 1");
  }
  // The entry expected above was cleared, so whatever is left is an error that no test code looked
  // at; each one is reported with its text.
  for (const auto& e : sink.entries()) ADD_FAILURE() << e.context << ": " << e.message;
}

// Counting does not depend on the game service: with a client that does nothing, the report
// succeeds and the win is still stored.
TEST_F(GameCenterReporterTest, TheDesktopGameServiceDoesNothing) {
  social::GameKitPlayGamesClient desktop(scheduler);
  GameCenterReporter r(scheduler, desktop, prefs);
  auto start = desktop.start();
  auto f = r.reportQueltRound(quelt(7, 0, 0, true));
  scheduler.runUntilIdle();
  EXPECT_TRUE(start.succeeded());
  EXPECT_TRUE(f.succeeded());
  EXPECT_EQ(counter("2v2.online", "wins"), 1);

  EXPECT_EQ(social::gameCenterReporter(), nullptr);
  social::setGameCenterReporter(&r);
  social::setGameServicesClient(&desktop);
  EXPECT_EQ(social::gameCenterReporter(), &r);
  EXPECT_EQ(social::gameServicesClient(), &desktop);
  // The two global pointers refer to objects on this test's stack, so they must be reset before
  // the test returns or they would dangle.
  social::setGameCenterReporter(nullptr);
  social::setGameServicesClient(nullptr);
}

}  // namespace
