// The account client against the loopback account server: the browser
// sign-in with PKCE, its failures (each a message and nothing kept), the
// refresh before expiry and its failures, the restore at start, sign-out,
// and the profile calls with the database's answers.
#include <gtest/gtest.h>

#include "account_rig.hpp"
#include "app/social/profile.hpp"
#include "app/social/username_rules.hpp"

namespace zepo::test {
namespace {

using social::AuthChangeEvent;
using fakeauth::Fault;

// Gives one decoded query parameter, or an empty string when the URL does not parse, has no query
// or lacks the key. The query is kept percent-encoded while the URL is parsed, so an encoded "&"
// inside a value does not split it; g_uri_parse_params decodes each value after splitting.
std::string queryOf(const std::string& url, const std::string& key) {
  GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_ENCODED_QUERY, nullptr);
  std::string out;
  if (uri != nullptr && g_uri_get_query(uri) != nullptr) {
    GHashTable* params = g_uri_parse_params(g_uri_get_query(uri), -1, "&", G_URI_PARAMS_NONE, nullptr);
    // The table owns the value, so it is copied into out before the table is released.
    if (const char* v = static_cast<const char*>(g_hash_table_lookup(params, key.c_str()))) out = v;
    g_hash_table_unref(params);
  }
  if (uri != nullptr) g_uri_unref(uri);
  return out;
}

using AccountClient = AccountRig;

// Follows the whole successful path: open the browser, hand back the link, then compare the
// session in memory with the kept one and look at the requests sent.
TEST_F(AccountClient, BrowserSignInExchangesTheReturnedCodeAndKeepsTheSession) {
  makeClient();
  initialize();
  auto started = client->signInWithOAuth("google", social::kLoginCallback);
  ASSERT_TRUE(pumpUntilReady(started));
  EXPECT_TRUE(started.succeeded());
  EXPECT_FALSE(client->currentSession()) << "the call ends once the browser is open";

  ASSERT_EQ(opened.size(), 1u);
  const std::string url = opened[0];
  // rfind with position 0 tests for a prefix. It pins the parameter order and the escaping of the
  // callback, where "://" becomes "%3A%2F%2F".
  EXPECT_EQ(url.rfind(server.baseUrl() + "/auth/v1/authorize?provider=google&redirect_to=mirvanta%3A%2F%2Flogin-callback&code_challenge=", 0), 0u) << url;
  EXPECT_EQ(queryOf(url, "code_challenge_method"), "s256");
  // A SHA-256 digest is 32 bytes, or 256 bits; at 6 bits a character, unpadded base64url needs 43
  // characters.
  EXPECT_EQ(queryOf(url, "code_challenge").size(), 43u);

  // The session appears only after the code from this link has been exchanged, so the test turns
  // the loop until it is there.
  links.deliver(consent(url));
  ASSERT_TRUE(pump([this] { return client->currentSession().has_value(); }));
  const auto session = *client->currentSession();
  EXPECT_EQ(session.userId, server.userIdOf("player@zepo.test"));
  EXPECT_EQ(session.email, std::optional<std::string>("player@zepo.test"));
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back().event, AuthChangeEvent::signedIn);
  EXPECT_FALSE(client->awaitingReturn()) << "the verifier is used once and dropped";

  // The kept copy has to name the same user and access token as the session in memory, or a
  // restart would restore something else.
  auto kept = keptSession();
  ASSERT_TRUE(kept);
  EXPECT_EQ((*kept)["user"]["id"], session.userId);
  EXPECT_EQ((*kept)["access_token"], session.accessToken);
  EXPECT_TRUE(failures.empty());

  // Every request carried the key and a bearer.
  for (const auto& r : http->requests) {
    // Both flags start again for each request, so a single request lacking either header fails and
    // names its URL.
    bool apikey = false, bearer = false;
    for (const auto& [k, v] : r.headers) {
      apikey = apikey || (k == "apikey" && v == "zepo-dev-anon-key");
      bearer = bearer || (k == "Authorization" && v.rfind("Bearer ", 0) == 0);
    }
    EXPECT_TRUE(apikey && bearer) << r.url;
  }
}

// Each failure of the return leg: a message for the page, no session,
// nothing kept.
struct ReturnFault {
  // Shown when the wait for a failure times out, and also the source of the generated test name.
  const char* name;
  // May be null when the case needs no preparation.
  std::function<void(AccountRig&)> arrange;  // before the link is handed over
  // Makes the link to deliver from the URL opened in the browser. Unlike the two steps around it,
  // it is called without a null check, so each case must supply it.
  std::function<std::string(AccountRig&, const std::string& link)> link;
  // May be null; used when something has to happen while the exchange is under way.
  std::function<void(AccountRig&)> afterDelivery;
  // A part of the expected text, searched for within the first reported failure.
  const char* message;
};

// AccountRig is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SignInFaults : public AccountRig, public ::testing::WithParamInterface<ReturnFault> {};

TEST_P(SignInFaults, ShowAMessageAndKeepNothing) {
  const ReturnFault& c = GetParam();
  makeClient();
  initialize();
  auto started = client->signInWithOAuth("google", social::kLoginCallback);
  ASSERT_TRUE(pumpUntilReady(started));
  // The sign-in has started but no link has been delivered, so a fault set here meets the code
  // exchange that follows.
  if (c.arrange) c.arrange(*this);
  const std::string link = c.link(*this, opened.back());
  ASSERT_FALSE(link.empty());
  links.deliver(link);
  if (c.afterDelivery) c.afterDelivery(*this);
  ASSERT_TRUE(pump([this] { return !failures.empty(); })) << c.name;
  EXPECT_NE(failures[0].find(c.message), std::string::npos) << failures[0];
  EXPECT_FALSE(client->currentSession());
  EXPECT_FALSE(keptSession());
  // Looks at the server's side too: a failed sign-in leaves no usable refresh token behind.
  EXPECT_EQ(server.liveRefreshTokens(), 0u);
}

// Gives consent the signature of the link step, so cases that need a genuine link can name it
// directly.
std::string followed(AccountRig& rig, const std::string& url) { return rig.consent(url); }

INSTANTIATE_TEST_SUITE_P(
    Return, SignInFaults,
    ::testing::Values(
        ReturnFault{"unknown code", nullptr,
                    [](AccountRig&, const std::string&) { return std::string("mirvanta://login-callback?code=bogus"); },
                    nullptr, "Invalid or expired sign-in code"},
        ReturnFault{"verifier mismatch", nullptr,
                    [](AccountRig& rig, const std::string& url) {
                      // The server is given another challenge than the
                      // client's verifier answers to.
                      const std::string challenge = queryOf(url, "code_challenge");
                      // The challenge is base64url text, which needs no percent-encoding, so the
                      // decoded value from queryOf is found unchanged in the URL.
                      std::string forged = url;
                      forged.replace(forged.find(challenge), challenge.size(), fakeauth::s256Challenge("x" + challenge));
                      return followed(rig, forged);
                    },
                    nullptr, "Code challenge does not match"},
        ReturnFault{"server error",
                    [](AccountRig& rig) { rig.server.injectFault("/auth/v1/token", Fault::serverError); },
                    followed, nullptr, "unavailable right now (HTTP 500)"},
        ReturnFault{"garbage", [](AccountRig& rig) { rig.server.injectFault("/auth/v1/token", Fault::garbage); },
                    followed, nullptr, "could not be read"},
        ReturnFault{"no answer", [](AccountRig& rig) { rig.server.injectFault("/auth/v1/token", Fault::stall); },
                    followed,
                    [](AccountRig& rig) {
                      // The request must have reached the server before the clock moves, or the 30
                      // seconds could pass before its time limit is running. A failed ASSERT here
                      // leaves only this lambda, not the test.
                      ASSERT_TRUE(rig.pump([&] { return rig.server.count("POST /auth/v1/token") == 1; }));
                      rig.scheduler.advance(std::chrono::seconds(30));
                    },
                    "did not answer in time"},
        ReturnFault{"refused consent", nullptr,
                    [](AccountRig&, const std::string&) {
                      return std::string("mirvanta://login-callback?error=access_denied&error_description=User+cancelled");
                    },
                    nullptr, "User cancelled"}),
    [](const ::testing::TestParamInfo<ReturnFault>& info) {
      // Google Test allows no spaces in a parameter name, so "no answer" becomes "no_answer".
      std::string name = info.param.name;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

// No signInWithOAuth call comes first, so there is no verifier to go with the code. The link is
// answered with the stale-link message and no token request is made.
TEST_F(AccountClient, AReturnLinkWithoutASignInStartedHereIsRefused) {
  makeClient();
  initialize();
  links.deliver("mirvanta://login-callback?code=whatever");
  ASSERT_TRUE(pump([this] { return !failures.empty(); }));
  EXPECT_EQ(failures[0], social::kStaleLinkMessage);
  EXPECT_EQ(server.count("POST /auth/v1/token"), 0);
  // Other links are not the client's business.
  links.deliver("https://zepo.app/join?invite=ABCD");
  // A condition that is never true keeps the loop turning for the whole wait, giving an unwanted
  // second failure time to show up.
  pump([] { return false; }, 50);
  EXPECT_EQ(failures.size(), 1u);
}

// The server's own wording has to reach the failure message, and exactly one failure may be
// reported.
TEST_F(AccountClient, AWrongKeyIsRefusedWithTheServersMessage) {
  makeClient();
  initialize("not-the-key");
  signIn();
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_NE(failures[0].find("Invalid API key"), std::string::npos);
  EXPECT_FALSE(keptSession());
}

TEST_F(AccountClient, RefreshesBeforeExpiryAndRotatesTheKeptToken) {
  makeClient();
  initialize();
  signIn();
  const auto first = *client->currentSession();
  // Copied now because the refresh replaces both the session and the kept token.
  const std::string firstRefresh = (*keptSession())["refresh_token"];
  EXPECT_TRUE(client->refreshScheduled());

  // 300 s tokens: the refresh runs 60 s before the end (the server counts
  // whole seconds of its own clock, so the end is 300 or 301 s away here).
  scheduler.advance(std::chrono::seconds(238));
  // At 238 s nothing is due yet: the refresh falls at 300 - 60 = 240 s or 301 - 60 = 241 s.
  pump([] { return false; }, 50);
  EXPECT_EQ(server.count("POST /auth/v1/token"), 1) << "only the sign-in so far";
  // 238 + 4 = 242 s, which is past both possible times.
  scheduler.advance(std::chrono::seconds(4));
  // The server counts the request before the client has taken in the answer, so the wait also
  // needs the access token to change.
  ASSERT_TRUE(pump([&] { return server.count("POST /auth/v1/token") == 2 && client->currentSession()->accessToken != first.accessToken; }));
  EXPECT_EQ(states.back().event, AuthChangeEvent::tokenRefreshed);
  EXPECT_EQ(client->currentSession()->userId, first.userId);
  EXPECT_NE((*keptSession())["refresh_token"], firstRefresh);
  EXPECT_EQ(server.liveRefreshTokens(), 1u) << "the used refresh token is spent";
}

// A refusal by the server ends the session for good, unlike the server errors in the next test,
// which keep it.
TEST_F(AccountClient, ARefusedRefreshSignsOutAndForgetsTheSession) {
  makeClient();
  initialize();
  signIn();
  server.injectFault("/auth/v1/token", Fault::refuse);
  auto refreshed = client->refreshNow();
  ASSERT_TRUE(pumpUntilReady(refreshed));
  // The result is not checked here; if the event never comes, the expectations below report it.
  pump([this] { return !states.empty() && states.back().event == AuthChangeEvent::signedOut; });
  EXPECT_FALSE(client->currentSession());
  EXPECT_EQ(states.back().event, AuthChangeEvent::signedOut);
  EXPECT_FALSE(keptSession());
  // With the session gone, no timer may be left to try the refresh again.
  EXPECT_FALSE(client->refreshScheduled());
  ASSERT_TRUE(pump([this] { return !failures.empty(); }));
  EXPECT_EQ(failures[0], social::kSessionEndedMessage) << "what the sign-in page shows next";
}

TEST_F(AccountClient, ANetworkFailureKeepsTheSessionAndRetriesWithGrowingPauses) {
  makeClient();
  initialize();
  signIn();
  const auto before = *client->currentSession();
  // The fault covers two requests: the refreshNow below and the first retry. The second retry then
  // succeeds.
  server.injectFault("/auth/v1/token", Fault::serverError, 2);
  auto refreshed = client->refreshNow();
  ASSERT_TRUE(pumpUntilReady(refreshed));
  // Compares the whole session, so a failed refresh may not change any part of it.
  EXPECT_EQ(client->currentSession(), before);
  EXPECT_TRUE(keptSession());

  scheduler.advance(std::chrono::seconds(2));  // first retry: fails again
  // Three token requests so far: the sign-in, refreshNow and the first retry.
  ASSERT_TRUE(pump([&] { return server.count("POST /auth/v1/token") == 3; }));
  // Lets the failed answer reach the client, so that the next pause starts before the clock is
  // moved again.
  pump([] { return false; }, 50);
  EXPECT_EQ(client->currentSession(), before);
  // 3 s of the 4 s pause: the count has to stay at 3.
  scheduler.advance(std::chrono::seconds(3));
  pump([] { return false; }, 50);
  EXPECT_EQ(server.count("POST /auth/v1/token"), 3) << "the second pause is 4 s";
  // 3 + 1 = 4 s completes the pause, and the fourth token request brings a new access token.
  scheduler.advance(std::chrono::seconds(1));
  ASSERT_TRUE(pump([&] { return client->currentSession()->accessToken != before.accessToken; }));
  EXPECT_EQ(server.count("POST /auth/v1/token"), 4);
}

// Two clients run one after the other on the same rig, standing for two runs of the program.
TEST_F(AccountClient, AKeptSessionIsRestoredAndRefreshedAtStart) {
  makeClient();
  initialize();
  signIn();
  const auto first = *client->currentSession();
  // The first client is gone before the second is made, so the session can come only from what was
  // kept. Clearing states makes the indexes below count the second client's events alone.
  client.reset();
  states.clear();

  makeClient();  // the same vault: the next run
  initialize();
  // Checked straight after initialize, without turning the loop further: the restored session is
  // usable before its refresh is answered.
  ASSERT_TRUE(client->currentSession());
  EXPECT_EQ(client->currentSession()->userId, first.userId);
  // The restored access token is replaced at start, without waiting for its expiry.
  ASSERT_TRUE(pump([&] { return client->currentSession()->accessToken != first.accessToken; }));
  // The replay made on subscribing (before initialize), the restored
  // session, then its refresh.
  ASSERT_GE(states.size(), 3u);
  EXPECT_EQ(states[1].event, AuthChangeEvent::initialSession);
  EXPECT_TRUE(states[1].session);
  EXPECT_EQ(states.back().event, AuthChangeEvent::tokenRefreshed);
}

// Covers both ends: the session is gone from memory and from the vault, and the server was asked
// once and holds no live refresh token.
TEST_F(AccountClient, SignOutEndsTheSessionOnTheServerAndForgetsIt) {
  makeClient();
  initialize();
  signIn();
  auto out = client->signOut();
  ASSERT_TRUE(pumpUntilReady(out));
  EXPECT_TRUE(out.succeeded());
  EXPECT_FALSE(client->currentSession());
  EXPECT_FALSE(keptSession());
  EXPECT_EQ(server.liveRefreshTokens(), 0u);
  EXPECT_EQ(server.count("POST /auth/v1/logout"), 1);
}

// The reverse of the test above: when logout fails, the result carries the error and the session
// stays both in memory and in the vault, so signing out can be tried again.
TEST_F(AccountClient, ASignOutTheServerCannotTakeFailsAndKeepsTheSession) {
  makeClient();
  initialize();
  signIn();
  server.injectFault("/auth/v1/logout", Fault::serverError);
  auto out = client->signOut();
  ASSERT_TRUE(pumpUntilReady(out));
  ASSERT_TRUE(out.failed());
  EXPECT_NE(rt::describeError(out.error()).find("HTTP 500"), std::string::npos);
  EXPECT_TRUE(client->currentSession());
  EXPECT_TRUE(keptSession());
}

// Walks through a new user's setup: read the row, test two names, fail to save the taken one, then
// save the free one.
TEST_F(AccountClient, TheProfileCallsReadAndWriteTheOwnRow) {
  makeClient();
  initialize();
  // Puts "alice" in use by another user, which the availability check, the name clash and the
  // final update rely on.
  server.seedUser("taken@zepo.test", "alice", "Alice", true);
  signIn();
  const std::string uid = client->currentSession()->userId;

  auto fetched = social::fetchProfile(*client, uid);
  ASSERT_TRUE(pumpUntilReady(fetched));
  ASSERT_TRUE(fetched.succeeded()) << rt::describeError(fetched.error());
  ASSERT_TRUE(fetched.value());
  EXPECT_EQ(fetched.value()->id, uid);
  EXPECT_FALSE(fetched.value()->onboarded);

  // Both checks are started before either is awaited, so they are also exercised side by side.
  auto taken = social::isUsernameAvailable(*client, "alice");
  auto free = social::isUsernameAvailable(*client, "newname");
  ASSERT_TRUE(pumpUntilReady(taken) && pumpUntilReady(free));
  EXPECT_FALSE(taken.value());
  EXPECT_TRUE(free.value());

  // Saves the taken name without regard to the check above, as happens when someone else claims a
  // name between check and save.
  auto clash = social::saveProfile(*client, scheduler, uid, std::string("Me"), true, std::string("alice"));
  ASSERT_TRUE(pumpUntilReady(clash));
  ASSERT_TRUE(clash.failed());
  EXPECT_TRUE(social::isDuplicateUsernameError(clash.error()));
  try {
    // The error is held as an exception pointer, so its code can be read only by rethrowing it and
    // catching the type. Another type would escape and fail the test.
    std::rethrow_exception(clash.error());
  } catch (const social::DatabaseError& e) {
    // PostgreSQL's code for a unique constraint violation.
    EXPECT_EQ(e.code(), "23505");
  }

  auto saved = social::saveProfile(*client, scheduler, uid, std::string("Me"), true, std::string("newname"));
  ASSERT_TRUE(pumpUntilReady(saved));
  ASSERT_TRUE(saved.succeeded()) << rt::describeError(saved.error());
  // Read from the server and not through the client, to show that the save reached the stored row.
  auto row = server.profileOf(uid);
  EXPECT_EQ((*row)["username"], "newname");
  EXPECT_EQ((*row)["display_name"], "Me");
  EXPECT_EQ((*row)["onboarded"], true);
  // The userUpdated event may arrive after the save has finished, so it is waited for.
  EXPECT_TRUE(pump([this] { return !states.empty() && states.back().event == AuthChangeEvent::userUpdated; }));

  // Another user's row is not the client's to change.
  auto other = client->update("profiles", Json{{"display_name", "x"}}, "id", server.userIdOf("taken@zepo.test"));
  ASSERT_TRUE(pumpUntilReady(other));
  // The update names the other user's id, and it has to come back as a failure rather than a
  // silent success.
  EXPECT_TRUE(other.failed());
}

TEST_F(AccountClient, NoTokenReachesTheLog) {
  // Created before the client, so the lines from its start and sign-in are captured as well.
  rt::LogCapture log;
  makeClient();
  initialize();
  signIn();
  // Makes the first refresh fail, since an error path is where request details could slip into a
  // log line.
  server.injectFault("/auth/v1/token", Fault::serverError);
  auto failed = client->refreshNow();
  ASSERT_TRUE(pumpUntilReady(failed));
  auto refreshed = client->refreshNow();
  pump([] { return false; }, 20);
  scheduler.advance(std::chrono::seconds(2));
  // The sign-in, the failed refresh and one more token request, so both a failure and a renewal
  // have had their chance to log.
  ASSERT_TRUE(pump([&] { return server.count("POST /auth/v1/token") == 3; }));
  auto out = client->signOut();
  ASSERT_TRUE(pumpUntilReady(out));
  // Without issued tokens the loop below would check nothing and still pass. The expected log line
  // guards the same way against an empty capture.
  ASSERT_FALSE(server.issuedTokens().empty());
  EXPECT_TRUE(log.contains("Session refresh failed"));
  // Looks for every issued token in every captured line, the replaced ones included.
  for (const auto& token : server.issuedTokens())
    for (const auto& line : log.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
}

TEST(AccountServiceAddress, HttpsOnlyExceptForThisComputer) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {{"https://acct.example.com", true}, {"http://127.0.0.1:5555", true}, {"http://localhost:9", true},
               {"http://[::1]:9", true},            {"http://acct.example.com", false}, {"ftp://127.0.0.1", false},
               {"not a url", false},                {"https://", false}};
  for (const auto& c : cases) EXPECT_EQ(social::isAllowedServiceUrl(c.url), c.allowed) << c.url;
}

// Applies the address rule through initialize, where the refusal arrives as an error in the
// returned result.
TEST_F(AccountClient, APlainHttpAddressElsewhereIsRefusedAtStart) {
  makeClient();
  social::SupabaseOptions options;
  options.url = "http://acct.example.com";
  options.anonKey = "k";
  auto ready = client->initialize(options);
  ASSERT_TRUE(pumpUntilReady(ready));
  EXPECT_NE(rt::describeError(ready.error()).find("must use https"), std::string::npos);
  // The refusal comes before any request, so the key is not sent over plain http.
  EXPECT_TRUE(http->requests.empty());
}

}  // namespace
}  // namespace zepo::test
