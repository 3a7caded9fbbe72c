// Credentials for voice tests: every fetch is counted and answered at once
// with fresh credentials, unless failures are queued or fetches are held.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "app/online/voice_credentials.hpp"

namespace zepo::online::fakes {

class ScriptedCredentials : public VoiceCredentialsSource {
 public:
  explicit ScriptedCredentials(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  rt::Future<VoiceCredentials> fetch(const std::string& matchId) override {
    ++fetches;
    matchIds.push_back(matchId);
    if (!failures.empty()) {
      std::string error = failures.front();
      failures.pop_front();
      return rt::makeFailedFuture<VoiceCredentials>(scheduler_, std::make_exception_ptr(std::runtime_error(error)));
    }
    VoiceCredentials credentials{"wss://voice.test", "room-token-" + std::to_string(fetches)};
    if (hold) {
      held.emplace_back(scheduler_);
      held.back().second = credentials;
      return held.back().first.future();
    }
    return rt::makeReadyFuture(scheduler_, credentials);
  }

  // Completes the oldest held fetch, or fails it with `error`.
  void releaseOne(const std::string& error = "") {
    auto [promise, credentials] = held.front();
    held.pop_front();
    if (error.empty()) {
      promise.setValue(credentials);
    } else {
      promise.setException(std::runtime_error(error));
    }
  }

  int fetches = 0;
  std::vector<std::string> matchIds;
  std::deque<std::string> failures;
  bool hold = false;

 private:
  struct Held {
    explicit Held(rt::Scheduler& s) : first(s) {}
    rt::Promise<VoiceCredentials> first;
    VoiceCredentials second;
  };
  rt::Scheduler& scheduler_;
  std::deque<Held> held;
};

}  // namespace zepo::online::fakes
