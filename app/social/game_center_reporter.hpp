// Turns a finished Quelt round, a finished Boli hand and a finished match
// into counter updates (GcLocalStats), leaderboard submissions and
// achievement unlocks on the platform's game service, and watches for
// comebacks.
//
// Only play that counts is recorded: every online match, and offline
// matches against computer players at level 3; other reports do nothing.
//
// Reports run one after another in the order they were made, so that no
// counter update of one is lost to another that overlaps it; each report's
// future completes when its own writes, submissions and unlocks are done.
// Nothing is caught: a failing store or service fails that report (the
// writes made before stay) and the next report still runs. Callers do not
// wait, so such a failure reaches the error sink as an unhandled
// asynchronous error.
//
// The reporter must outlive the reports it has started (the process-wide
// one lives for the whole run).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "app/platform/preference_store.hpp"
#include "app/rt/future.hpp"
#include "app/social/game_services.hpp"
#include "app/social/game_stats.hpp"

namespace zepo::social {

struct QueltRoundReport {
  GcConnectivity connectivity = GcConnectivity::offline;
  bool gKot = false;
  bool kot = false;
  bool matchComplete = false;
  std::string matchKey;
  int myTeam = 0;                    // 0 or 1
  std::optional<int> aiLevel;        // none online
  std::array<int, 2> roundWins{};    // after the round, by team
  int roundWinnerTeam = 0;
};

struct BoliHandReport {
  int awardedTeam = 0;  // the team that got the hand's points
  GcConnectivity connectivity = GcConnectivity::offline;
  int leadAfter = 0;
  int leadBefore = 0;
  int leadingTeamAfter = 0;
  int leadingTeamBefore = 0;
  bool matchComplete = false;
  std::string matchKey;
  std::optional<int> matchWinner;  // team, when known
  int myTeam = 0;                  // 0 or 1
  std::optional<int> aiLevel;      // none online
};

class GameCenterReporter {
 public:
  GameCenterReporter(rt::Scheduler& scheduler, GameServicesClient& client, platform::PreferenceStore& preferences);

  // Whether a report of this kind of play counts: online, or at level 3.
  static bool isEligible(GcConnectivity connectivity, const std::optional<int>& aiLevel);

  rt::Future<void> reportQueltRound(QueltRoundReport report);
  rt::Future<void> reportBoliHand(BoliHandReport report);
  // Drops the comeback mark of this match (a match starts or restarts).
  void resetMatch(const std::string& matchKey);
  bool hasComebackMark(const std::string& matchKey) const { return comebackMarks_.count(matchKey) != 0; }

  GcLocalStats& localStats() { return stats_; }

 private:
  rt::Future<void> enqueue(std::function<rt::Future<void>()> run);
  rt::Future<void> runQueltRound(const QueltRoundReport& report);
  rt::Future<void> runBoliHand(const BoliHandReport& report);
  rt::Future<void> finishMatch(const GcLane& lane, bool won, bool comeback);
  rt::Future<void> submitScores(const GcLaneSnapshot& snapshot, bool includeKots);
  rt::Future<void> unlockRoundAchievements(const GcLaneSnapshot& snapshot, bool gKotWon, bool kotWon);
  rt::Future<void> unlockMatchAchievements(const GcLaneSnapshot& snapshot, bool comeback);
  rt::Future<void> unlockInOrder(std::vector<GcAchievementId> achievements);

  rt::Scheduler& scheduler_;
  GameServicesClient& client_;
  GcLocalStats stats_;
  std::set<std::string> comebackMarks_;
  rt::Future<void> tail_;
};

// The process-wide reporter; none until the start-up installs one.
GameCenterReporter* gameCenterReporter();
void setGameCenterReporter(GameCenterReporter* reporter);

}  // namespace zepo::social
