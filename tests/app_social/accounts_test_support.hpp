// What the accounts tests share: a configured environment, a fake account
// service installed as the process-wide client, and an HTTP poster that
// records every request and answers from a script (or holds the reply until
// the test releases it).
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/env.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"

namespace zepo::test {

using social::Json;

class RecordingHttpPoster : public social::HttpPoster {
 public:
  explicit RecordingHttpPoster(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  struct Request {
    std::string url;
    social::HttpHeaders headers;
    std::string body;
    std::string method;
    net::HttpRequestRules rules;
  };
  std::vector<Request> requests;
  // The indexes (in `requests`) of the requests whose transfer was stopped.
  std::vector<std::size_t> cancelled;

  // Replies by path suffix (after the base); a path without one gets 200 {}.
  void reply(const std::string& path, social::HttpReply r) { scripted_[path].push_back(std::move(r)); }
  void replyJson(const std::string& path, int status, const Json& body) {
    reply(path, social::HttpReply{status, status < 300 ? "OK" : "Bad Request", body.dump()});
  }
  void failTransport(const std::string& path, const std::string& why) { transport_[path].push_back(why); }
  // Requests to `path` wait until release(path).
  void hold(const std::string& path) { held_[path]; }
  void release(const std::string& path, social::HttpReply r) {
    auto& queue = held_.at(path);
    ASSERT_FALSE(queue.empty());
    auto promise = queue.front();
    queue.pop_front();
    promise.setValue(std::move(r));
  }
  std::size_t countTo(const std::string& path) const {
    std::size_t n = 0;
    for (const auto& r : requests) n += pathOf(r.url) == path ? 1 : 0;
    return n;
  }

  net::HttpSending start(const net::HttpRequest& request, const net::HttpRequestRules& rules) override {
    requests.push_back({request.url, request.headers, request.body.value_or(""), request.method, rules});
    const std::size_t index = requests.size() - 1;
    auto cancel = [this, index] { cancelled.push_back(index); };
    const std::string path = pathOf(request.url);
    if (auto it = held_.find(path); it != held_.end()) {
      rt::Promise<social::HttpReply> p(scheduler_);
      it->second.push_back(p);
      return {p.future(), cancel};
    }
    if (auto it = transport_.find(path); it != transport_.end() && !it->second.empty()) {
      std::string why = it->second.front();
      it->second.pop_front();
      return {rt::makeFailedFuture<social::HttpReply>(scheduler_,
                                                      std::make_exception_ptr(social::HttpTransportError(why))),
              cancel};
    }
    social::HttpReply r{200, "OK", "{}"};
    if (auto it = scripted_.find(path); it != scripted_.end() && !it->second.empty()) {
      r = it->second.front();
      it->second.pop_front();
    }
    return {rt::makeReadyFuture(scheduler_, r), cancel};
  }

  static std::string pathOf(const std::string& url) {
    auto at = url.find("/v1/");
    return at == std::string::npos ? url : url.substr(at);
  }

 private:
  rt::Scheduler& scheduler_;
  std::map<std::string, std::deque<social::HttpReply>> scripted_;
  std::map<std::string, std::deque<std::string>> transport_;
  std::map<std::string, std::deque<rt::Promise<social::HttpReply>>> held_;
};

// The game server at "https://game.test"; the account service configured.
class ScopedAccountsEnv {
 public:
  explicit ScopedAccountsEnv(const std::string& dotenv = "SUPABASE_URL=https://acct.test\nSUPABASE_ANON_KEY=anon\n"
                                                         "GAME_HTTP_URL=https://game.test/\n") {
    shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{});
    shell::Env::loadDotenv(dotenv);
  }
  ~ScopedAccountsEnv() {
    shell::Env::unloadDotenv();
    shell::Env::overrideDefinesForTesting(std::nullopt);
  }
};

inline social::AuthSession sessionFor(const std::string& userId, const std::string& token = "tok-") {
  return social::AuthSession{token == "tok-" ? token + userId : token, userId, userId + "@mail.test"};
}

// A virtual loop, the fake account service installed as the client, an auth
// controller, the recording poster and the game-server client over it.
class AccountsFixture : public ::testing::Test {
 protected:
  rt::VirtualScheduler scheduler;
  ScopedAccountsEnv env;
  shell::RecordingAnalyticsSink analytics;
  shell::ScopedAnalyticsSink analyticsScope{analytics};
  std::shared_ptr<social::FakeSupabaseClient> client = std::make_shared<social::FakeSupabaseClient>(scheduler);
  social::ScopedSupabaseClient installed{client};
  social::AuthController auth{scheduler};
  RecordingHttpPoster http{scheduler};
  social::GameServerClient server{scheduler, http};

  void startAuth() {
    auth.start().ignore();
    scheduler.runUntilIdle();
  }
  void signIn(const std::string& userId) {
    client->emit(social::AuthChangeEvent::signedIn, sessionFor(userId));
    scheduler.runUntilIdle();
  }
  void signOut() {
    client->emit(social::AuthChangeEvent::signedOut, std::nullopt);
    scheduler.runUntilIdle();
  }
  // "user:avatar" for each avatar written to a profile row.
  std::vector<std::string> avatarWrites() const {
    std::vector<std::string> out;
    for (const auto& u : client->updates)
      if (u.table == "profiles" && u.values.contains("avatar_url"))
        out.push_back(u.value + ":" + u.values["avatar_url"].get<std::string>());
    return out;
  }
  template <class T>
  std::string failureOf(const rt::Future<T>& f) {
    EXPECT_TRUE(f.failed());
    return f.failed() ? rt::describeError(f.error()) : std::string();
  }
};

}  // namespace zepo::test
