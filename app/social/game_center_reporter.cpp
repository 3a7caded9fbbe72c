/*
 * Takes reports of finished rounds and hands, drops those that do not count, and puts the rest in
 * a queue. A queued report first updates the stored counters, then sends the resulting snapshot as
 * scores, then asks for achievements, and does the same again for the match when the report
 * completes it. These stages are chained futures, so a failure in one skips the later ones of that
 * report. Comeback marks, kept in memory by match key, link the rounds of a match: an early round
 * sets the mark and the winning one reads it.
 */
#include "app/social/game_center_reporter.hpp"

#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace zepo::social {

namespace {

// A plain pointer that owns nothing: whoever installs the reporter keeps it alive and deletes it.
GameCenterReporter* installedReporter = nullptr;

// Runs the steps one after the other, each awaited; the first failure ends
// the run with its error.
rt::Future<void> runInOrder(rt::Scheduler& scheduler, std::vector<std::function<rt::Future<void>()>> steps) {
  // An empty list of steps gives back this ready future, so callers need no special case for
  // having nothing to send.
  rt::Future<void> chain = rt::makeReadyFuture(scheduler);
  for (auto& step : steps) chain = chain.then(std::move(step));
  return chain;
}

void checkTeam(int team, const char* what) {
  // Teams are used as array indexes and the other team is found as 1 - team, so a 2 would read
  // index -1.
  if (team != 0 && team != 1) throw std::invalid_argument(std::string(what) + " must be 0 or 1");
}

constexpr int kQueltComebackTheirWins = 5;  // the other team has more than this
constexpr int kQueltComebackOurWins = 1;    // while ours has at most this
constexpr int kQueltMatchWins = 6;          // a team with more than this has won
constexpr int kBoliComebackLead = 45;       // the other team leads by more than this

}  // namespace

GameCenterReporter* gameCenterReporter() { return installedReporter; }
void setGameCenterReporter(GameCenterReporter* reporter) { installedReporter = reporter; }

GameCenterReporter::GameCenterReporter(rt::Scheduler& scheduler, GameServicesClient& client,
                                       platform::PreferenceStore& preferences)
    : scheduler_(scheduler), client_(client), stats_(scheduler, preferences), tail_(rt::makeReadyFuture(scheduler)) {}

// An absent level never equals 3, so an offline report without a level does not count, while an
// online one counts whatever its level says.
bool GameCenterReporter::isEligible(GcConnectivity connectivity, const std::optional<int>& aiLevel) {
  return connectivity == GcConnectivity::online || aiLevel == 3;
}

void GameCenterReporter::resetMatch(const std::string& matchKey) { comebackMarks_.erase(matchKey); }

// Chains a report behind the last one and hands its outcome to two places. If report A fails, A's
// caller gets the error, but tail_ continues from the handled copy, so report B still starts.
// Without the onError step, one failure would skip every report queued after it.
rt::Future<void> GameCenterReporter::enqueue(std::function<rt::Future<void>()> run) {
  rt::Future<void> inner = tail_.then(std::move(run));
  // The next report waits for this one, whatever its outcome.
  tail_ = inner.onError([](std::exception_ptr) {});
  // The caller's future is a separate one, so that a failure nobody looks
  // at still reaches the error sink.
  rt::Promise<void> out(scheduler_);
  inner.listen([out](const rt::Future<void>& f) mutable {
    if (f.failed()) {
      out.setError(f.error());
    } else {
      out.setValue();
    }
  });
  return out.future();
}

rt::Future<void> GameCenterReporter::reportQueltRound(QueltRoundReport report) {
  // Eligibility is settled before queueing, so a report that does not count completes without
  // waiting for earlier ones.
  if (!isEligible(report.connectivity, report.aiLevel)) return rt::makeReadyFuture(scheduler_);
  // The report is moved into the queued callable because it may run long after this call has
  // returned.
  return enqueue([this, report = std::move(report)] { return runQueltRound(report); });
}

rt::Future<void> GameCenterReporter::reportBoliHand(BoliHandReport report) {
  if (!isEligible(report.connectivity, report.aiLevel)) return rt::makeReadyFuture(scheduler_);
  return enqueue([this, report = std::move(report)] { return runBoliHand(report); });
}

// Runs one queued round: counters, scores and round achievements first, then the match part if the
// round ended the match. A bad team number throws before any counter or mark is touched.
rt::Future<void> GameCenterReporter::runQueltRound(const QueltRoundReport& r) {
  checkTeam(r.myTeam, "myTeam");
  const GcLane lane{GcMode::bidding2v2, r.connectivity};
  // With myTeam 0 and roundWins {1, 6}, 6 > 5 and 1 <= 1, so the match is marked; {2, 6} does not
  // mark it. A later {7, 6} then wins the match as a comeback. Marking the same match again
  // changes nothing, as the marks are a set.
  if (r.roundWins[1 - r.myTeam] > kQueltComebackTheirWins && r.roundWins[r.myTeam] <= kQueltComebackOurWins) {
    comebackMarks_.insert(r.matchKey);
  }
  const bool won = r.myTeam == r.roundWinnerTeam;
  rt::Future<GcLaneSnapshot> applied = won ? stats_.applyRoundWin(lane, r.gKot, r.kot) : stats_.applyRoundLoss(lane);
  // The later steps copy what they need from the report, since r refers to an object held by the
  // queued callable and they may run after it is gone.
  return applied
      .then([this, won, gKot = r.gKot, kot = r.kot](const GcLaneSnapshot& snapshot) {
        // Scores go before unlocks, so a failed submission leaves out the achievements and also
        // the match part below.
        return submitScores(snapshot, true).then([this, snapshot, won, gKot, kot] {
          // The flags describe the round, not who won it, so they are combined with won to keep a
          // lost round from unlocking anything for them.
          return unlockRoundAchievements(snapshot, won && gKot, won && kot);
        });
      })
      .then([this, lane, r]() -> rt::Future<void> {
        if (!r.matchComplete) return rt::makeReadyFuture(scheduler_);
        const bool matchWon = r.roundWins[r.myTeam] > kQueltMatchWins;
        const bool comeback = matchWon && hasComebackMark(r.matchKey);
        // The mark is read before finishMatch and dropped only once that has succeeded. After a
        // failure it stays until resetMatch is called for the key.
        return finishMatch(lane, matchWon, comeback).then([this, key = r.matchKey] { resetMatch(key); });
      });
}

rt::Future<void> GameCenterReporter::runBoliHand(const BoliHandReport& r) {
  const GcLane lane{GcMode::bidding3v3, r.connectivity};
  // Marks the match when the other team leads by more than 45: a lead of 46 marks it, 45 does not.
  // It holds r by reference, which is fine only because it is used before this method returns.
  auto watch = [this, &r](int leadingTeam, int lead) {
    if (leadingTeam != r.myTeam && lead > kBoliComebackLead) comebackMarks_.insert(r.matchKey);
  };
  watch(r.leadingTeamBefore, r.leadBefore);
  // The lead before the hand is looked at every time, the lead after it only while the match goes
  // on.
  if (!r.matchComplete) watch(r.leadingTeamAfter, r.leadAfter);
  const bool won = r.awardedTeam == r.myTeam;
  // This mode has no kots, so both flags are false here, in the scores and in the achievements.
  rt::Future<GcLaneSnapshot> applied = won ? stats_.applyRoundWin(lane, false, false) : stats_.applyRoundLoss(lane);
  return applied
      .then([this](const GcLaneSnapshot& snapshot) {
        return submitScores(snapshot, false).then([this, snapshot] {
          return unlockRoundAchievements(snapshot, false, false);
        });
      })
      .then([this, lane, r]() -> rt::Future<void> {
        // Without a known winner the match is not finished here and its
        // mark stays.
        if (!r.matchComplete || !r.matchWinner) return rt::makeReadyFuture(scheduler_);
        // The hand and the match are judged separately: the team that got the last hand's points
        // need not be the match winner.
        const bool matchWon = *r.matchWinner == r.myTeam;
        const bool comeback = matchWon && hasComebackMark(r.matchKey);
        return finishMatch(lane, matchWon, comeback).then([this, key = r.matchKey] { resetMatch(key); });
      });
}

// Updates the match counters and submits scores a second time, because wins and match streaks have
// changed since the round's submission. A loss ends after the scores, with no unlocks.
rt::Future<void> GameCenterReporter::finishMatch(const GcLane& lane, bool won, bool comeback) {
  rt::Future<GcLaneSnapshot> applied = won ? stats_.applyMatchWin(lane, comeback) : stats_.applyMatchLoss(lane);
  return applied.then([this, won, comeback](const GcLaneSnapshot& snapshot) {
    return submitScores(snapshot, snapshot.lane.mode == GcMode::bidding2v2).then([this, snapshot, won, comeback] {
      if (!won) return rt::makeReadyFuture(scheduler_);
      return unlockMatchAchievements(snapshot, comeback);
    });
  });
}

rt::Future<void> GameCenterReporter::submitScores(const GcLaneSnapshot& s, bool includeKots) {
  // Totals and best values are sent, not differences, and they go out after losses too. The kot
  // boards are added only for callers that ask for them.
  std::vector<std::pair<GcLeaderboardMetric, std::int64_t>> scores = {
      {GcLeaderboardMetric::wins, s.wins},
      {GcLeaderboardMetric::winsWeekly, s.weekWins},
      {GcLeaderboardMetric::matchStreak, s.bestMatchStreak},
      {GcLeaderboardMetric::roundStreak, s.bestRoundStreak},
      {GcLeaderboardMetric::comebacks, s.comebacks}};
  if (includeKots) {
    scores.emplace_back(GcLeaderboardMetric::kots, s.kots);
    scores.emplace_back(GcLeaderboardMetric::gKots, s.gKots);
  }
  std::vector<std::function<rt::Future<void>()>> steps;
  for (const auto& [metric, score] : scores) {
    steps.push_back([this, id = leaderboardId(s.lane, metric), score] { return client_.submitScore(id, score); });
  }
  return runInOrder(scheduler_, std::move(steps));
}

// Works from stored totals, so it asks again for achievements already reached. With a best round
// streak of 12, both 5 and 10 are requested on each later report, even after a lost round, because
// the best value does not fall.
rt::Future<void> GameCenterReporter::unlockRoundAchievements(const GcLaneSnapshot& s, bool gKotWon, bool kotWon) {
  std::vector<GcAchievementId> ids;
  if (kotWon) {
    ids.push_back(GcAchievements::firstKot());
    if (s.kots >= 10) ids.push_back(GcAchievements::kots10());
  }
  if (gKotWon) {
    ids.push_back(GcAchievements::firstGKot());
    if (s.gKots >= 5) ids.push_back(GcAchievements::gKots5());
  }
  for (int threshold : {5, 10}) {
    if (s.bestRoundStreak >= threshold) ids.push_back(GcAchievements::roundStreak(threshold));
  }
  return unlockInOrder(std::move(ids));
}

// Called only for a won match, so the first-win achievement is requested without a check. With 50
// wins the 10 and 50 achievements are both requested.
rt::Future<void> GameCenterReporter::unlockMatchAchievements(const GcLaneSnapshot& s, bool comeback) {
  std::vector<GcAchievementId> ids{GcAchievements::firstWin(s.lane)};
  for (int threshold : {10, 50}) {
    if (s.wins >= threshold) ids.push_back(GcAchievements::wins(threshold, s.lane.mode));
  }
  for (int threshold : {3, 5}) {
    if (s.bestMatchStreak >= threshold) ids.push_back(GcAchievements::matchStreak(threshold));
  }
  if (comeback) ids.push_back(GcAchievements::firstComeback(s.lane.mode));
  return unlockInOrder(std::move(ids));
}

rt::Future<void> GameCenterReporter::unlockInOrder(std::vector<GcAchievementId> achievements) {
  std::vector<std::function<rt::Future<void>()>> steps;
  for (auto& id : achievements) {
    // Each id is moved into its own step, so the steps stay valid after the list given to this
    // method is gone.
    steps.push_back([this, id = std::move(id)] { return client_.unlock(id); });
  }
  return runInOrder(scheduler_, std::move(steps));
}

}  // namespace zepo::social
