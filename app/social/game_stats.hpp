// The local leaderboard and achievement statistics: the catalogue of lanes,
// leaderboards and achievements, and the counters of each lane kept in the
// preference store under "quelt:gc:" + lane key + ":" + name.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/platform/preference_store.hpp"
#include "app/rt/future.hpp"

namespace zepo::social {

// The Quelt game is bidding2v2 ("2v2"), Boli bidding3v3 ("3v3").
enum class GcMode { bidding2v2, bidding3v3 };
enum class GcConnectivity { online, offline };

std::string gcModeWord(GcMode mode);
std::string gcConnectivityName(GcConnectivity connectivity);

struct GcLane {
  GcMode mode = GcMode::bidding2v2;
  GcConnectivity connectivity = GcConnectivity::online;

  // "2v2.online", "2v2.offline", "3v3.online" or "3v3.offline".
  std::string key() const;
  friend bool operator==(const GcLane&, const GcLane&) = default;
};

enum class GcLeaderboardMetric { wins, winsWeekly, matchStreak, roundStreak, kots, gKots, comebacks };

inline constexpr std::array<GcLeaderboardMetric, 7> kGcLeaderboardMetrics = {
    GcLeaderboardMetric::wins,  GcLeaderboardMetric::winsWeekly, GcLeaderboardMetric::matchStreak,
    GcLeaderboardMetric::roundStreak, GcLeaderboardMetric::kots, GcLeaderboardMetric::gKots,
    GcLeaderboardMetric::comebacks};

// "wins", "wins_weekly", "match_streak", "round_streak", "kots", "g_kots", "comebacks".
std::string gcMetricSuffix(GcLeaderboardMetric metric);

struct GcLeaderboardId {
  std::string id;
  friend bool operator==(const GcLeaderboardId&, const GcLeaderboardId&) = default;
};

struct GcAchievementId {
  std::string id;
  friend bool operator==(const GcAchievementId&, const GcAchievementId&) = default;
};

// "grp.lb." + lane key + "." + suffix.
GcLeaderboardId leaderboardId(const GcLane& lane, GcLeaderboardMetric metric);

// The achievement identifiers.
struct GcAchievements {
  static GcAchievementId firstWin(const GcLane& lane);              // "grp.ach.first_win.<lane>"
  static GcAchievementId wins(int threshold, GcMode mode);          // "grp.ach.wins.<T>.<mode>"
  static GcAchievementId matchStreak(int threshold);                // "grp.ach.match_streak.<T>"
  static GcAchievementId firstComeback(GcMode mode);                // "grp.ach.first_comeback.<mode>"
  static GcAchievementId firstKot();                                // "grp.ach.first_kot"
  static GcAchievementId kots10();                                  // "grp.ach.kots.10"
  static GcAchievementId firstGKot();                               // "grp.ach.first_g_kot"
  static GcAchievementId gKots5();                                  // "grp.ach.g_kots.5"
  static GcAchievementId roundStreak(int threshold);                // "grp.ach.round_streak.<T>"
};

// One lane's counters right after an update; weekWins is the stored value
// as it stands, without a check of the week.
struct GcLaneSnapshot {
  GcLane lane;
  std::int64_t wins = 0;
  std::int64_t weekWins = 0;
  std::int64_t bestMatchStreak = 0;
  std::int64_t bestRoundStreak = 0;
  std::int64_t kots = 0;
  std::int64_t gKots = 0;
  std::int64_t comebacks = 0;
  friend bool operator==(const GcLaneSnapshot&, const GcLaneSnapshot&) = default;
};

// The ISO week of a calendar date as "<year>-W<two-digit week>", the year
// being that of the week's Thursday: 2024-12-30 is "2025-W01".
std::string isoWeekKey(int year, int month, int day);

// The counters of the lanes. Each operation awaits its writes one after the
// other; integers read as 0 when absent. Store failures (also an
// unavailable store) fail the operation; the writes made before stay.
class GcLocalStats {
 public:
  static constexpr const char* kKeyPrefix = "quelt:gc:";

  GcLocalStats(rt::Scheduler& scheduler, platform::PreferenceStore& preferences)
      : scheduler_(scheduler), preferences_(preferences) {}

  // "quelt:gc:" + lane key + ":" + name, e.g. "quelt:gc:3v3.offline:wins".
  static std::string key(const GcLane& lane, std::string_view name);

  // "round_streak" + 1, "best_round_streak" raised to it; for 2v2 only,
  // "g_kots" + 1 with gKot, else "kots" + 1 with kot.
  rt::Future<GcLaneSnapshot> applyRoundWin(const GcLane& lane, bool gKot, bool kot);
  // "round_streak" = 0.
  rt::Future<GcLaneSnapshot> applyRoundLoss(const GcLane& lane);
  // "wins" + 1, "match_streak" + 1, "best_match_streak" raised to it, the
  // weekly reset check, "week_wins" + 1, and with comeback "comebacks" + 1.
  rt::Future<GcLaneSnapshot> applyMatchWin(const GcLane& lane, bool comeback);
  // "match_streak" = 0, "round_streak" = 0.
  rt::Future<GcLaneSnapshot> applyMatchLoss(const GcLane& lane);
  // When "week_key" is not the current week: "week_key" = current, then
  // "week_wins" = 0. Gives the lane's "week_wins".
  rt::Future<std::int64_t> ensureWeekWins(const GcLane& lane);
  rt::Future<GcLaneSnapshot> snapshot(const GcLane& lane);
  // The ISO week of today's local date.
  std::string currentWeekKey() const;

 private:
  rt::Future<std::int64_t> readInt(const GcLane& lane, std::string_view name);
  rt::Future<void> writeInt(const GcLane& lane, std::string_view name, std::int64_t value);
  // Adds one and gives the new value.
  rt::Future<std::int64_t> increment(const GcLane& lane, std::string_view name);
  // Raises the counter to `value` when it is lower.
  rt::Future<void> raiseTo(const GcLane& lane, std::string_view name, std::int64_t value);

  rt::Scheduler& scheduler_;
  platform::PreferenceStore& preferences_;
};

}  // namespace zepo::social
