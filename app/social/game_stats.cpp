/*
 * Keeps win, streak and kot counters for each lane in the preference store and builds the ids that
 * scores and achievements are sent under. The apply methods change counters one step after another
 * and finish by reading the whole lane back as a snapshot. Weekly wins are tied to a stored ISO
 * week key and start again from zero when the key changes. Nothing here locks, so updates to the
 * same lane must not overlap.
 */
#include "app/social/game_stats.hpp"

#include <ctime>

namespace zepo::social {

namespace {

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) {
  // Years run from March here, which puts the leap day at the end; January and February belong to
  // the year before. For 1970-01-01, y becomes 1969, era 4, yoe 369, doy 306 and doe 135080, and 4
  // * 146097 + 135080 - 719468 is 0.
  y -= m <= 2;
  // Division rounds toward zero, so negative years are shifted by 399 to round down instead.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// The year of a day count.
std::int64_t yearOfDays(std::int64_t z) {
  // Undoes the shift of daysFromCivil, so day 0 becomes 719468, in era 4 with yoe 369.
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
  // January and February are counted in the March year before, so one is added back: day 0 gives
  // 369 + 1600 + 1 = 1970.
  return yoe + era * 400 + (m <= 2);
}

// Monday 1 ... Sunday 7; day 0 (1970-01-01) was a Thursday.
int isoWeekday(std::int64_t days) {
  std::int64_t r = (days + 3) % 7;
  // The remainder of a negative number is negative: day -4 gives -1, which becomes 6 and so
  // Sunday, 7.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

}  // namespace

std::string gcModeWord(GcMode mode) { return mode == GcMode::bidding2v2 ? "2v2" : "3v3"; }

std::string gcConnectivityName(GcConnectivity connectivity) {
  return connectivity == GcConnectivity::online ? "online" : "offline";
}

std::string GcLane::key() const { return gcModeWord(mode) + "." + gcConnectivityName(connectivity); }

std::string gcMetricSuffix(GcLeaderboardMetric metric) {
  switch (metric) {
    case GcLeaderboardMetric::wins: return "wins";
    case GcLeaderboardMetric::winsWeekly: return "wins_weekly";
    case GcLeaderboardMetric::matchStreak: return "match_streak";
    case GcLeaderboardMetric::roundStreak: return "round_streak";
    case GcLeaderboardMetric::kots: return "kots";
    case GcLeaderboardMetric::gKots: return "g_kots";
    case GcLeaderboardMetric::comebacks: return "comebacks";
  }
  // Reached only by a value outside the enum.
  return "wins";
}

GcLeaderboardId leaderboardId(const GcLane& lane, GcLeaderboardMetric metric) {
  // For the 2v2 online lane and winsWeekly this gives "grp.lb.2v2.online.wins_weekly".
  return {"grp.lb." + lane.key() + "." + gcMetricSuffix(metric)};
}

GcAchievementId GcAchievements::firstWin(const GcLane& lane) { return {"grp.ach.first_win." + lane.key()}; }
GcAchievementId GcAchievements::wins(int threshold, GcMode mode) {
  return {"grp.ach.wins." + std::to_string(threshold) + "." + gcModeWord(mode)};
}
GcAchievementId GcAchievements::matchStreak(int threshold) {
  return {"grp.ach.match_streak." + std::to_string(threshold)};
}
GcAchievementId GcAchievements::firstComeback(GcMode mode) { return {"grp.ach.first_comeback." + gcModeWord(mode)}; }
GcAchievementId GcAchievements::firstKot() { return {"grp.ach.first_kot"}; }
GcAchievementId GcAchievements::kots10() { return {"grp.ach.kots.10"}; }
GcAchievementId GcAchievements::firstGKot() { return {"grp.ach.first_g_kot"}; }
GcAchievementId GcAchievements::gKots5() { return {"grp.ach.g_kots.5"}; }
GcAchievementId GcAchievements::roundStreak(int threshold) {
  return {"grp.ach.round_streak." + std::to_string(threshold)};
}

// A week belongs to the year its Thursday falls in. For 2021-01-01, a Friday, the Thursday is
// 2020-12-31, so the year is 2020. Week 1 of 2020 starts on Monday 2019-12-30, 367 days earlier,
// and 367 / 7 + 1 is 53, which gives "2020-W53".
std::string isoWeekKey(int year, int month, int day) {
  const std::int64_t date = daysFromCivil(year, month, day);
  const std::int64_t thursday = date + (4 - isoWeekday(date));
  const std::int64_t weekYear = yearOfDays(thursday);
  // January 4 is always in ISO week 1, so the Monday on or before it starts the year's weeks.
  const std::int64_t jan4 = daysFromCivil(weekYear, 1, 4);
  const std::int64_t firstMonday = jan4 - (isoWeekday(jan4) - 1);
  const std::int64_t week = (thursday - firstMonday) / 7 + 1;
  std::string number = std::to_string(week);
  if (number.size() < 2) number = "0" + number;
  return std::to_string(weekYear) + "-W" + number;
}

// The 2v2 online wins are stored under the prefix followed by "2v2.online:wins". Changing any part
// of this leaves the values saved so far unread.
std::string GcLocalStats::key(const GcLane& lane, std::string_view name) {
  return std::string(kKeyPrefix) + lane.key() + ":" + std::string(name);
}

// Uses the computer's local time, so the week changes at local midnight before Monday. tm_year
// counts from 1900 and tm_mon from 0.
std::string GcLocalStats::currentWeekKey() const {
  std::time_t now = std::chrono::system_clock::to_time_t(scheduler_.now());
  std::tm local{};
  localtime_r(&now, &local);
  return isoWeekKey(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

rt::Future<std::int64_t> GcLocalStats::readInt(const GcLane& lane, std::string_view name) {
  // A counter that was never written reads as 0.
  return preferences_.getInt(key(lane, name)).then([](const std::optional<std::int64_t>& v) { return v.value_or(0); });
}

rt::Future<void> GcLocalStats::writeInt(const GcLane& lane, std::string_view name, std::int64_t value) {
  return preferences_.setInt(key(lane, name), value);
}

// Reads, adds one, writes, and gives the new value once the write is done. Two overlapping calls
// could both read 4 and both store 5, so calls on one counter must follow each other.
rt::Future<std::int64_t> GcLocalStats::increment(const GcLane& lane, std::string_view name) {
  std::string k = key(lane, name);
  platform::PreferenceStore& prefs = preferences_;
  return readInt(lane, name).then([&prefs, k](std::int64_t value) {
    std::int64_t next = value + 1;
    return prefs.setInt(k, next).then([next] { return next; });
  });
}

// Writes only when the value is higher than the stored one, so a best streak never goes down
// through here.
rt::Future<void> GcLocalStats::raiseTo(const GcLane& lane, std::string_view name, std::int64_t value) {
  std::string k = key(lane, name);
  platform::PreferenceStore& prefs = preferences_;
  rt::Scheduler& scheduler = scheduler_;
  return readInt(lane, name).then([&prefs, &scheduler, k, value](std::int64_t current) -> rt::Future<void> {
    if (current >= value) return rt::makeReadyFuture(scheduler);
    return prefs.setInt(k, value);
  });
}

rt::Future<GcLaneSnapshot> GcLocalStats::snapshot(const GcLane& lane) {
  // The order of the reads must match both the indexes below and the field order of
  // GcLaneSnapshot; swapping two would mix up counters without a compile error.
  std::vector<rt::Future<std::int64_t>> reads = {
      readInt(lane, "wins"),  readInt(lane, "week_wins"), readInt(lane, "best_match_streak"),
      readInt(lane, "best_round_streak"), readInt(lane, "kots"), readInt(lane, "g_kots"),
      readInt(lane, "comebacks")};
  return rt::whenAll(scheduler_, std::move(reads)).then([lane](const std::vector<std::int64_t>& v) {
    return GcLaneSnapshot{lane, v[0], v[1], v[2], v[3], v[4], v[5], v[6]};
  });
}

rt::Future<GcLaneSnapshot> GcLocalStats::applyRoundWin(const GcLane& lane, bool gKot, bool kot) {
  // The new streak is passed on to raise the best one: with a streak of 4 and a best of 4, a win
  // stores 5 in both.
  return increment(lane, "round_streak")
      .then([this, lane](std::int64_t streak) { return raiseTo(lane, "best_round_streak", streak); })
      .then([this, lane, gKot, kot]() -> rt::Future<void> {
        if (lane.mode == GcMode::bidding2v2) {
          // A round flagged as both counts only under g_kots, because this test comes first and
          // returns. The empty then drops the number, as the step must give a future without a
          // value.
          if (gKot) return increment(lane, "g_kots").then([](std::int64_t) {});
          if (kot) return increment(lane, "kots").then([](std::int64_t) {});
        }
        return rt::makeReadyFuture(scheduler_);
      })
      .then([this, lane] { return snapshot(lane); });
}

rt::Future<GcLaneSnapshot> GcLocalStats::applyRoundLoss(const GcLane& lane) {
  // Only the running streak is cleared; the best streak and the totals stay.
  return writeInt(lane, "round_streak", 0).then([this, lane] { return snapshot(lane); });
}

rt::Future<GcLaneSnapshot> GcLocalStats::applyMatchWin(const GcLane& lane, bool comeback) {
  return increment(lane, "wins")
      .then([this, lane](std::int64_t) { return increment(lane, "match_streak"); })
      .then([this, lane](std::int64_t streak) { return raiseTo(lane, "best_match_streak", streak); })
      .then([this, lane] { return ensureWeekWins(lane); })
      .then([this, lane](std::int64_t) { return increment(lane, "week_wins"); })
      .then([this, lane, comeback](std::int64_t) -> rt::Future<void> {
        if (comeback) return increment(lane, "comebacks").then([](std::int64_t) {});
        return rt::makeReadyFuture(scheduler_);
      })
      .then([this, lane] { return snapshot(lane); });
}

// A lost match ends the round streak as well, even if its last round was won.
rt::Future<GcLaneSnapshot> GcLocalStats::applyMatchLoss(const GcLane& lane) {
  return writeInt(lane, "match_streak", 0)
      .then([this, lane] { return writeInt(lane, "round_streak", 0); })
      .then([this, lane] { return snapshot(lane); });
}

// Gives this week's win count, first storing the new key and a zero when the stored key is absent
// or differs from the current one.
rt::Future<std::int64_t> GcLocalStats::ensureWeekWins(const GcLane& lane) {
  std::string current = currentWeekKey();
  return preferences_.getString(key(lane, "week_key"))
      .then([this, lane, current](const std::optional<std::string>& stored) -> rt::Future<void> {
        if (stored && *stored == current) return rt::makeReadyFuture(scheduler_);
        return preferences_.setString(key(lane, "week_key"), current).then([this, lane] {
          return writeInt(lane, "week_wins", 0);
        });
      })
      .then([this, lane] { return readInt(lane, "week_wins"); });
}

}  // namespace zepo::social
