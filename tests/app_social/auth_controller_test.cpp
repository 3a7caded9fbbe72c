// Start-up of the account service client and the signed-in state in virtual
// time: configuration, the kept session, the stream's events, the browser
// sign-in and the sign-out.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/social/session_token_source.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

using test::AccountsFixture;
using test::NotifyCounter;
using test::ScopedAccountsEnv;
using test::sessionFor;

// The environment names only the game server, so the start-up has no account service address or
// key. It must then finish successfully with the value false and log one line, without calling the
// client factory at all.
TEST(SupabaseBootstrap, UnconfiguredStaysSignedOutAndIdle) {
  ScopedAccountsEnv env("GAME_HTTP_URL=https://game.test\n");
  rt::VirtualScheduler scheduler;
  int made = 0;
  rt::LogCapture log;
  auto ready = bootstrapSupabase(scheduler, [&] {
    ++made;
    return std::make_shared<FakeSupabaseClient>(scheduler);
  });
  scheduler.runUntilIdle();
  ASSERT_TRUE(ready.succeeded());
  EXPECT_FALSE(ready.value());
  EXPECT_EQ(made, 0);
  EXPECT_FALSE(isSupabaseReady());
  EXPECT_EQ(log.count("Supabase not configured \u2014 set SUPABASE_URL / SUPABASE_ANON_KEY"), 1u);

  // A controller without a client still works: start() gives its one notification with no session,
  // and the calls below add none, so the count is still 1 at the end.
  AuthController auth(scheduler);
  NotifyCounter notified(auth);
  auth.start().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(notified.count(), 1);
  EXPECT_FALSE(auth.session());
  EXPECT_FALSE(auth.appleSignInAvailable());

  // Both sign-ins fail with the same "not configured" message, whereas signing out succeeds, since
  // there is no session to end.
  auto google = auth.signInWithGoogle();
  auto apple = auth.signInWithApple();
  auto out = auth.signOut();
  scheduler.runUntilIdle();
  EXPECT_EQ(rt::describeError(google.error()), kSupabaseNotConfiguredMessage);
  EXPECT_EQ(rt::describeError(apple.error()), kSupabaseNotConfiguredMessage);
  EXPECT_TRUE(out.succeeded());
  EXPECT_EQ(notified.count(), 1);
}

TEST(SupabaseBootstrap, ConfiguredInitialisesWithPkceAndInstalls) {
  ScopedAccountsEnv env;
  rt::VirtualScheduler scheduler;
  auto fake = std::make_shared<FakeSupabaseClient>(scheduler);
  // The factory hands out the fake made above, which lets the test compare the address of the
  // installed client and read the settings given to its initialisation.
  auto ready = bootstrapSupabase(scheduler, [&] { return fake; });
  scheduler.runUntilIdle();
  ASSERT_TRUE(ready.succeeded());
  EXPECT_TRUE(ready.value());
  EXPECT_TRUE(isSupabaseReady());
  EXPECT_EQ(&supabase(), fake.get());
  ASSERT_TRUE(fake->initializedWith);
  EXPECT_EQ(fake->initializedWith->url, "https://acct.test");
  EXPECT_EQ(fake->initializedWith->anonKey, "anon");
  EXPECT_EQ(fake->initializedWith->authFlow, AuthFlowType::pkce);
  EXPECT_TRUE(fake->initializedWith->autoRefreshToken);
  EXPECT_TRUE(fake->initializedWith->detectSessionInLinks);
  // The client is reached through free functions and outlives a single call, so it is taken out
  // before the second half. Otherwise the last check would still see the first client and could
  // not tell whether the broken one was installed.
  installSupabaseClient(nullptr);

  // A failing initialisation fails the start-up call and installs nothing.
  auto broken = std::make_shared<FakeSupabaseClient>(scheduler);
  broken->failNext("initialize", std::make_exception_ptr(std::runtime_error("no network")));
  auto failed = bootstrapSupabase(scheduler, [&] { return broken; });
  scheduler.runUntilIdle();
  EXPECT_TRUE(failed.failed());
  EXPECT_FALSE(isSupabaseReady());
}

// Both calls are made before the scheduler runs. The controller must neither fail nor settle for
// "signed out" because the client is missing at that moment; it picks up the kept session once the
// initialisation is through and subscribes to the stream exactly once.
TEST(SupabaseBootstrap, AStartDuringTheInitialisationWaitsForIt) {
  ScopedAccountsEnv env;
  rt::VirtualScheduler scheduler;
  auto fake = std::make_shared<FakeSupabaseClient>(scheduler);
  fake->storedSession = sessionFor("u1");
  auto ready = bootstrapSupabase(scheduler, [&] { return fake; });
  AuthController auth(scheduler);
  auto started = auth.start();  // before the client is installed
  scheduler.runUntilIdle();
  EXPECT_TRUE(started.succeeded());
  EXPECT_TRUE(ready.succeeded());
  ASSERT_TRUE(auth.session());
  EXPECT_EQ(auth.session()->userId, "u1");
  EXPECT_EQ(fake->listenerCount(), 1u);
  installSupabaseClient(nullptr);
}

class AuthControllerTest : public AccountsFixture {};

// The client has to be initialised before start(), because start() reads the kept session in the
// call itself. The first block of checks therefore comes before the scheduler runs, and the
// stream's replay then accounts for a second, separate notification.
TEST_F(AuthControllerTest, KeptSessionIsTakenAndIdentifiedBeforeTheStreamReplays) {
  client->storedSession = sessionFor("u1");
  client->initialize({}).ignore();
  NotifyCounter notified(auth);
  auth.start().ignore();
  // Synchronously in start: the session and the analytics user.
  ASSERT_TRUE(auth.session());
  EXPECT_EQ(auth.session()->userId, "u1");
  EXPECT_EQ(analytics.userId, "u1");
  EXPECT_EQ(notified.take(), 1);
  scheduler.runUntilIdle();
  EXPECT_EQ(notified.take(), 1);  // the replayed first state
  EXPECT_EQ(auth.userId(), "u1");
}

TEST_F(AuthControllerTest, StreamEventsMoveTheSessionAndAnalytics) {
  startAuth();
  NotifyCounter notified(auth);
  EXPECT_FALSE(auth.session());

  // One event of the stream, with the session it carries and the user the analytics should hold
  // afterwards; an empty analyticsUser means nobody is identified.
  struct Step {
    AuthChangeEvent event;
    std::optional<AuthSession> session;
    std::optional<std::string> analyticsUser;  // after the step
  };
  const std::vector<Step> steps = {
      {AuthChangeEvent::signedIn, sessionFor("u1"), "u1"},
      {AuthChangeEvent::tokenRefreshed, sessionFor("u1", "fresh-token"), "u1"},
      {AuthChangeEvent::userUpdated, sessionFor("u1", "fresh-token"), "u1"},
      {AuthChangeEvent::signedOut, std::nullopt, std::nullopt},
      {AuthChangeEvent::signedIn, AuthSession{"t", "", std::nullopt}, std::nullopt},  // no user id: not identified
  };
  // The steps build on each other, and each gives exactly one notification, even a token refresh
  // for the same user. Whole sessions are compared, so the second step also proves that
  // "fresh-token" replaced the first token.
  for (const Step& step : steps) {
    client->emit(step.event, step.session);
    scheduler.runUntilIdle();
    EXPECT_EQ(auth.session(), step.session);
    EXPECT_EQ(analytics.userId, step.analyticsUser);
    EXPECT_EQ(notified.take(), 1);
  }
}

TEST_F(AuthControllerTest, GoogleSignInOnlyOpensTheBrowser) {
  startAuth();
  auto started = auth.signInWithGoogle();
  scheduler.runUntilIdle();
  ASSERT_TRUE(started.succeeded());
  ASSERT_EQ(client->oauthRequests.size(), 1u);
  EXPECT_EQ(client->oauthRequests[0], (std::pair<std::string, std::string>{"google", "mirvanta://login-callback"}));
  EXPECT_FALSE(auth.session());  // not yet: the callback link has not come back

  signIn("u7");  // the client handled the callback link
  EXPECT_EQ(auth.userId(), "u7");

  // The failure is set for the next call only. A browser that does not open is reported to the
  // caller and leaves u7 signed in.
  client->failNext("signInWithOAuth", std::make_exception_ptr(AuthError("browser would not open")));
  auto failed = auth.signInWithGoogle();
  scheduler.runUntilIdle();
  EXPECT_EQ(failureOf(failed), "browser would not open");
  EXPECT_EQ(auth.userId(), "u7");
}

TEST_F(AuthControllerTest, AppleSignInIsNotOfferedHere) {
  startAuth();
  EXPECT_FALSE(auth.appleSignInAvailable());
  auto apple = auth.signInWithApple();
  scheduler.runUntilIdle();
  EXPECT_EQ(failureOf(apple), kAppleUnavailableMessage);
  // The refusal comes before the client is involved, so no identity token sign-in may have been
  // recorded.
  EXPECT_TRUE(client->idTokenSignIns.empty());
}

TEST_F(AuthControllerTest, SignOutClearsTheSessionAndAFailureKeepsIt) {
  startAuth();
  signIn("u1");
  NotifyCounter notified(auth);

  // Only the next sign-out fails; the second one below goes through. The failed one must leave the
  // user in place and stay silent, since nothing changed for a listener.
  client->failNext("signOut", std::make_exception_ptr(AuthError("offline")));
  auto failed = auth.signOut();
  scheduler.runUntilIdle();
  EXPECT_EQ(failureOf(failed), "offline");
  EXPECT_EQ(auth.userId(), "u1");
  EXPECT_EQ(notified.take(), 0);

  auto out = auth.signOut();
  scheduler.runUntilIdle();
  ASSERT_TRUE(out.succeeded());
  EXPECT_FALSE(auth.session());
  EXPECT_FALSE(analytics.userId);  // the stream's signed-out event reset it
  EXPECT_GE(notified.take(), 1);
}

TEST_F(AuthControllerTest, NoStreamCallbackAfterTheControllerIsGone) {
  auto other = std::make_unique<AuthController>(scheduler);
  other->start().ignore();
  // The controller is destroyed before the scheduler has run since start(), so work that is still
  // waiting must cope with its absence. The fixture's own controller is not started here, which is
  // why the listener count has to be 0.
  other.reset();
  client->emit(AuthChangeEvent::signedIn, sessionFor("u1"));
  scheduler.runUntilIdle();
  EXPECT_EQ(client->listenerCount(), 0u);
}

}  // namespace
}  // namespace zepo::social

namespace zepo::social {
namespace {

// Readiness and token are separate answers: with a client but no session the source is ready and
// has no token. Removing the client takes both away, although that client still holds the session
// of u1. No controller is started, so the token cannot come from one.
TEST_F(AuthControllerTest, TheMatchSessionsTokensComeFromTheClientsSession) {
  SupabaseAccessTokenSource tokens;
  EXPECT_TRUE(tokens.ready());
  EXPECT_FALSE(tokens.accessToken());
  signIn("u1");
  EXPECT_EQ(tokens.accessToken(), "tok-u1");
  installSupabaseClient(nullptr);
  EXPECT_FALSE(tokens.ready());
  EXPECT_FALSE(tokens.accessToken());
}

}  // namespace
}  // namespace zepo::social
