// The vault without a Secret Service: it keeps the session for this run,
// says once in the log that sign-in will not be remembered, and never fails
// its caller. With a store that answers late: it is waited for, asked in
// order, and what a sign-out asks is what remains.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>

#include "account_rig.hpp"

namespace zepo::test {
namespace {

using namespace std::chrono_literals;
using social::AuthChangeEvent;

TEST(SessionVault, WithoutASecretServiceKeepsTheSessionInMemoryAndSaysSoOnce) {
  // A session bus that is not there (this process uses no other).
  setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zepo-test-bus", 1);
  rt::LogCapture log;
  rt::VirtualScheduler scheduler;
  social::SecretServiceVault vault(scheduler);
  auto pump = [&](const std::function<bool()>& done) {
    const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) {
      g_main_context_iteration(nullptr, FALSE);
      scheduler.runUntilIdle();
    }
    return done();
  };

  auto loaded = vault.load("http://127.0.0.1:1");
  ASSERT_TRUE(pump([&] { return loaded.ready(); }));
  EXPECT_TRUE(loaded.succeeded());
  EXPECT_FALSE(loaded.value());
  EXPECT_FALSE(vault.persistent());

  auto saved = vault.save("http://127.0.0.1:1", "secret");
  ASSERT_TRUE(pump([&] { return saved.ready(); }));
  auto again = vault.load("http://127.0.0.1:1");
  ASSERT_TRUE(pump([&] { return again.ready(); }));
  EXPECT_EQ(again.value(), std::optional<std::string>("secret"));
  auto cleared = vault.clear("http://127.0.0.1:1");
  ASSERT_TRUE(pump([&] { return cleared.ready(); }));
  EXPECT_EQ(log.count(social::kNotRememberedLog), 1u);
  for (const auto& line : log.lines()) EXPECT_EQ(line.find("secret\""), std::string::npos);
}

// A store that answers each call `delay` of virtual time after it arrives
// (the next entry of `delays` when there is one), as a keyring behind an
// unlock prompt or on a loaded machine does.
class LateSecretStore : public social::SecretStore {
 public:
  LateSecretStore(rt::Scheduler& scheduler, rt::Micros delay) : scheduler_(scheduler), delay_(delay) {}

  rt::Future<std::optional<std::string>> lookup(const std::string& service) override {
    rt::Promise<std::optional<std::string>> answer(scheduler_);
    calls.push_back("lookup");
    scheduler_.schedule(next(), [this, answer, service]() mutable {
      auto it = secrets.find(service);
      answer.setValue(it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second));
    });
    return answer.future();
  }
  rt::Future<void> store(const std::string& service, const std::string& secret) override {
    rt::Promise<void> answer(scheduler_);
    calls.push_back("store");
    scheduler_.schedule(next(), [this, answer, service, secret]() mutable {
      secrets[service] = secret;
      answer.setValue();
    });
    return answer.future();
  }
  rt::Future<void> clear(const std::string& service) override {
    rt::Promise<void> answer(scheduler_);
    calls.push_back("clear");
    scheduler_.schedule(next(), [this, answer, service]() mutable {
      secrets.erase(service);
      answer.setValue();
    });
    return answer.future();
  }

  std::map<std::string, std::string> secrets;
  std::vector<std::string> calls;  // as they reached the store
  std::deque<rt::Micros> delays;

 private:
  rt::Micros next() {
    if (delays.empty()) return delay_;
    rt::Micros d = delays.front();
    delays.pop_front();
    return d;
  }
  rt::Scheduler& scheduler_;
  rt::Micros delay_;
};

TEST(SessionVault, ASlowStoreIsWaitedForAndAskedInOrder) {
  rt::LogCapture log;
  rt::VirtualScheduler scheduler;
  auto store = std::make_shared<LateSecretStore>(scheduler, 1s);
  social::SecretServiceVault vault(scheduler, 5s, store);
  // A save that takes 30 s (an unlock prompt), then a sign-out's clear that
  // the store would answer at once.
  store->delays = {30s, 1s};
  auto saved = vault.save("svc", "session");
  auto cleared = vault.clear("svc");
  scheduler.advance(10s);
  EXPECT_FALSE(saved.ready()) << "still waiting for the store";
  EXPECT_EQ(store->calls, std::vector<std::string>{"store"}) << "the clear waits for the save's answer";
  EXPECT_EQ(log.count(social::kSlowStoreLog), 1u);
  scheduler.advance(30s);
  ASSERT_TRUE(saved.succeeded());
  ASSERT_TRUE(cleared.succeeded());
  EXPECT_TRUE(store->secrets.empty()) << "the sign-out is what remains";
  EXPECT_TRUE(vault.persistent());
  EXPECT_EQ(log.count(social::kNotRememberedLog), 0u) << "a slow store is not a missing one";

  auto saved2 = vault.save("svc", "session-2");
  auto loaded = vault.load("svc");
  scheduler.advance(2s);
  ASSERT_TRUE(loaded.succeeded());
  EXPECT_EQ(loaded.value(), std::optional<std::string>("session-2"));
}

class SlowSecretStore : public AccountRig {
 public:
  std::shared_ptr<LateSecretStore> store = std::make_shared<LateSecretStore>(scheduler, 8s);

  // Starts a client over a vault of `store` (one run of the application):
  // the start goes on after 5 s without the store's answer.
  void startRun() {
    makeClient(std::make_shared<social::SecretServiceVault>(scheduler, 5s, store));
    social::SupabaseOptions options;
    options.url = server.baseUrl();
    options.anonKey = "zepo-dev-anon-key";
    auto ready = client->initialize(options);
    scheduler.advance(5s);
    ASSERT_TRUE(pumpUntilReady(ready));
    ASSERT_TRUE(ready.succeeded());
    EXPECT_FALSE(client->currentSession()) << "the store has not answered yet";
  }
  void waitForTheStore() {
    scheduler.advance(8s);
    pump([] { return false; }, 20);
  }
};

TEST_F(SlowSecretStore, TheSessionIsStoredAndASignOutRemovesItHoweverLateTheStoreAnswers) {
  rt::LogCapture log;
  startRun();
  waitForTheStore();
  signIn();
  ASSERT_TRUE(client->currentSession());
  const std::string userId = client->currentSession()->userId;
  waitForTheStore();
  ASSERT_EQ(store->secrets.count(server.baseUrl()), 1u) << "the session reached the store";

  // The next run: the store answers after the start went on; the session
  // it hands over is taken then, and refreshed.
  client.reset();
  states.clear();
  startRun();
  waitForTheStore();
  ASSERT_TRUE(pump([&] { return client->currentSession().has_value(); }));
  EXPECT_EQ(client->currentSession()->userId, userId);
  EXPECT_TRUE(std::any_of(states.begin(), states.end(), [](const social::AuthState& s) {
    return s.event == AuthChangeEvent::signedIn && s.session;
  }));

  auto out = client->signOut();
  ASSERT_TRUE(pumpUntilReady(out));
  ASSERT_TRUE(out.succeeded());
  waitForTheStore();
  waitForTheStore();
  EXPECT_EQ(store->secrets.count(server.baseUrl()), 0u) << "the sign-out removed the stored session";
  EXPECT_EQ(log.count(social::kNotRememberedLog), 0u);
}

TEST_F(SlowSecretStore, ASignInBeforeTheStoreAnswersIsNotReplacedByTheStoredSession) {
  store->secrets[server.baseUrl()] =
      Json{{"access_token", "old"}, {"refresh_token", "old-refresh"}, {"expires_at", 4102444800},
           {"user", {{"id", "someone-else"}}}}
          .dump();
  startRun();
  signIn();
  ASSERT_TRUE(client->currentSession());
  const auto signedIn = *client->currentSession();
  waitForTheStore();
  waitForTheStore();
  EXPECT_EQ(client->currentSession(), signedIn);
  EXPECT_EQ(Json::parse(store->secrets.at(server.baseUrl()))["access_token"], signedIn.accessToken);
}

}  // namespace
}  // namespace zepo::test
