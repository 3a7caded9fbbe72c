// The platform's game service (leaderboards and achievements). The desktop
// has none: GameKitPlayGamesClient completes every call at once and does
// nothing. RecordingGameServicesClient keeps the calls, for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "app/rt/future.hpp"
#include "app/social/game_stats.hpp"

namespace zepo::social {

class GameServicesClient {
 public:
  virtual ~GameServicesClient() = default;
  virtual rt::Future<void> start() = 0;
  virtual rt::Future<void> unlock(const GcAchievementId& achievement) = 0;
  virtual rt::Future<void> submitScore(const GcLeaderboardId& leaderboard, std::int64_t score) = 0;
};

class GameKitPlayGamesClient : public GameServicesClient {
 public:
  explicit GameKitPlayGamesClient(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  rt::Future<void> start() override { return rt::makeReadyFuture(scheduler_); }
  rt::Future<void> unlock(const GcAchievementId&) override { return rt::makeReadyFuture(scheduler_); }
  rt::Future<void> submitScore(const GcLeaderboardId&, std::int64_t) override {
    return rt::makeReadyFuture(scheduler_);
  }

 private:
  rt::Scheduler& scheduler_;
};

// Records "start", "unlock <id>" and "submit <id> <score>" in call order.
// failNext makes the next call (of any kind) fail with the given error.
class RecordingGameServicesClient : public GameServicesClient {
 public:
  explicit RecordingGameServicesClient(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  rt::Future<void> start() override;
  rt::Future<void> unlock(const GcAchievementId& achievement) override;
  rt::Future<void> submitScore(const GcLeaderboardId& leaderboard, std::int64_t score) override;

  const std::vector<std::string>& calls() const { return calls_; }
  // Only the "unlock ..." or only the "submit ..." lines.
  std::vector<std::string> unlocks() const;
  std::vector<std::string> submissions() const;
  void clear() { calls_.clear(); }
  void failNext(std::exception_ptr error) { faults_.push_back(error); }

 private:
  rt::Future<void> record(std::string call);

  rt::Scheduler& scheduler_;
  std::vector<std::string> calls_;
  std::deque<std::exception_ptr> faults_;
};

// The process-wide client; none until the start-up installs one.
GameServicesClient* gameServicesClient();
void setGameServicesClient(GameServicesClient* client);

}  // namespace zepo::social
