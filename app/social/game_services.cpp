/*
 * Holds the process-wide client pointer, which it does not own, and the client that records calls
 * as text lines. Its three service calls build a line and pass it to record, which also decides
 * whether the call succeeds; unlocks and submissions later pick lines out by their first word.
 */
#include "app/social/game_services.hpp"

namespace zepo::social {

namespace {
GameServicesClient* installedClient = nullptr;

std::vector<std::string> withPrefix(const std::vector<std::string>& calls, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& call : calls) {
    // The prefix is cut off, so "submit a 5" comes back as "a 5".
    if (call.compare(0, prefix.size(), prefix) == 0) out.push_back(call.substr(prefix.size()));
  }
  return out;
}
}  // namespace

GameServicesClient* gameServicesClient() { return installedClient; }
void setGameServicesClient(GameServicesClient* client) { installedClient = client; }

rt::Future<void> RecordingGameServicesClient::record(std::string call) {
  // The call is noted before a fault is looked for, so failed calls are in the list too. Faults
  // are used up in the order they were queued, one for each call.
  calls_.push_back(std::move(call));
  if (!faults_.empty()) {
    std::exception_ptr error = faults_.front();
    faults_.pop_front();
    return rt::makeFailedFuture<void>(scheduler_, error);
  }
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> RecordingGameServicesClient::start() { return record("start"); }

rt::Future<void> RecordingGameServicesClient::unlock(const GcAchievementId& achievement) {
  return record("unlock " + achievement.id);
}

rt::Future<void> RecordingGameServicesClient::submitScore(const GcLeaderboardId& leaderboard, std::int64_t score) {
  return record("submit " + leaderboard.id + " " + std::to_string(score));
}

std::vector<std::string> RecordingGameServicesClient::unlocks() const { return withPrefix(calls_, "unlock "); }
std::vector<std::string> RecordingGameServicesClient::submissions() const { return withPrefix(calls_, "submit "); }

}  // namespace zepo::social
