// The vault without a Secret Service: it keeps the session for this run,
// says once in the log that sign-in will not be remembered, and never fails
// its caller.
#include <gtest/gtest.h>

#include <cstdlib>

#include "account_rig.hpp"

namespace zepo::test {
namespace {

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

}  // namespace
}  // namespace zepo::test
