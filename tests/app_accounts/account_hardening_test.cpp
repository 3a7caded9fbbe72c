// The account client against a scripted service, all in virtual time: which
// refused refreshes end the session, a request that times out is cancelled,
// refresh timing after the wall clock jumped (a suspend), an expired session
// at load, answers that are refused as unreadable (tokens that would split a
// header, expiry values out of range, oversized bodies), the rules every
// request carries (a token request's body is a secret), and the service's
// failure texts as they are shown.
#include <gtest/gtest.h>

#include <glib.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/env.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/session_token_source.hpp"
#include "app/social/supabase/supabase_http_client.hpp"

namespace zepo::test {
namespace {

using namespace std::chrono_literals;
using social::AuthChangeEvent;
using social::Json;

// Answers each request with what `reply` gives (none: never answers);
// remembers every request and every cancel.
class ScriptedAccountHttp : public net::HttpSender {
 public:
  explicit ScriptedAccountHttp(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  // Requests and rules are pushed together, so one index names both. The cancel callback captures
  // that index, and a value in `cancelled` therefore points back into `requests`. It also captures
  // `this`, so the sender has to outlive what it returns.
  net::HttpSending start(const net::HttpRequest& request, const net::HttpRequestRules& r) override {
    requests.push_back(request);
    rules.push_back(r);
    // An unset `reply` counts as no answer, just like one that returns nullopt: the promise is
    // left open and the future stays pending until the client gives up on it.
    std::optional<net::HttpResponse> answer = reply ? reply(request) : std::nullopt;
    rt::Promise<net::HttpResponse> out(scheduler_);
    if (answer) out.setValue(*answer);
    const std::size_t index = requests.size() - 1;
    return {out.future(), [this, index] { cancelled.push_back(index); }};
  }
  // Counts by substring over everything recorded since the sender was made or `requests` was last
  // cleared. `startOver` leaves the records alone, so a loop that wants counts per case has to
  // clear them itself.
  std::size_t count(const std::string& pathPart) const {
    std::size_t n = 0;
    for (const auto& r : requests) n += r.url.find(pathPart) != std::string::npos ? 1 : 0;
    return n;
  }

  std::function<std::optional<net::HttpResponse>(const net::HttpRequest&)> reply;
  std::vector<net::HttpRequest> requests;
  std::vector<net::HttpRequestRules> rules;
  std::vector<std::size_t> cancelled;

 private:
  rt::Scheduler& scheduler_;
};

constexpr const char* kBase = "https://accounts.example.test";

net::HttpResponse json(int status, const Json& body) { return {status, std::nullopt, body.dump()}; }

class AccountHardening : public ::testing::Test {
 public:
  // The wall clock is pinned to a fixed second before any client exists, so expiry times come out
  // the same on each run and don't depend on the machine's clock.
  AccountHardening() {
    scheduler.reportErrors(true);
    scheduler.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(kStart)));
  }

  // Seconds since the epoch. A session issued at the start with the default lifetime has
  // expires_at 1800003600, the value the unreadable expiry cases further down are built around.
  static constexpr std::int64_t kStart = 1'800'000'000;

  std::int64_t wallSeconds() const { return scheduler.nowEpochMs() / 1000; }

  // A session the service issues: tokens numbered so that each refresh is
  // told apart, valid for `lifetime` seconds.
  Json issued(std::int64_t lifetime = 3600) {
    // Counting up before use makes the first session access-1 and refresh-1. Tests name tokens by
    // these numbers, so an extra call shifts what they expect.
    ++issuedCount;
    // Both expiry fields are given and agree at the moment of issue: 3600 s at kStart gives
    // expires_at kStart + 3600. Cases that spoil one of them leave the other valid.
    return Json{{"access_token", "access-" + std::to_string(issuedCount)},
                {"refresh_token", "refresh-" + std::to_string(issuedCount)},
                {"expires_in", lifetime},
                {"expires_at", wallSeconds() + lifetime},
                {"user", {{"id", "user-1"}, {"email", "a@example.test"}}}};
  }

  // Every token request answered with a fresh session; the rest with [].
  void serveSessions() {
    // The match is on the path alone, so id_token, refresh_token and pkce grants are all answered
    // alike. An empty array lets a select succeed with no row.
    http->reply = [this](const net::HttpRequest& r) -> std::optional<net::HttpResponse> {
      if (r.url.find("/auth/v1/token") != std::string::npos) return json(200, issued());
      return json(200, Json::array());
    };
  }

  // Builds the client on the fixture's current `http` and `vault`. Whatever the vault holds at
  // this point is what the client finds at load, so a test about a stored session fills the vault
  // first.
  social::SupabaseHttpClient& makeClient() {
    social::SupabaseHttpClient::Parts parts;
    parts.http = http;
    parts.vault = vault;
    parts.openBrowser = [this](const std::string&) { return rt::makeReadyFuture(scheduler); };
    client = std::make_shared<social::SupabaseHttpClient>(scheduler, std::move(parts));
    // Both subscriptions are made before `initialize`, so that events and failures raised while
    // the stored session is loaded are recorded too.
    subscription = client->onAuthStateChange([this](const social::AuthState& s) { states.push_back(s); });
    failureSubscription = client->onSignInFailure([this](const std::string& m) { failures.push_back(m); });
    social::SupabaseOptions options;
    options.url = kBase;
    options.anonKey = "anon";
    auto ready = client->initialize(options);
    scheduler.runUntilIdle();
    EXPECT_TRUE(ready.succeeded());
    return *client;
  }

  // The ASSERT leaves only this helper when it fails; the calling test runs on. Callers that
  // depend on a session assert or dereference it themselves afterwards.
  void signIn() {
    auto session = client->signInWithIdToken("google", "id-token", "nonce");
    scheduler.runUntilIdle();
    ASSERT_TRUE(session.succeeded()) << rt::describeError(session.error());
  }

  // A new client, signed in, against a service that issues sessions.
  void startSignedIn() {
    serveSessions();
    makeClient();
    signIn();
  }

  // No client and nothing it said; an empty vault: the next case starts
  // afresh.
  void startOver() {
    // The vault is replaced, not emptied, and the client is dropped first. The virtual clock,
    // `issuedCount`, the scripted reply and the recorded requests all carry over into the next
    // case.
    client.reset();
    states.clear();
    failures.clear();
    vault = std::make_shared<social::MemorySessionVault>(scheduler);
  }

  // Reads the vault's map directly, without going through the scheduler, so the result is what is
  // stored at this instant. Nullopt means nothing is stored under the service's address.
  std::optional<Json> kept() const {
    auto it = vault->secrets().find(kBase);
    if (it == vault->secrets().end()) return std::nullopt;
    return Json::parse(it->second);
  }

  // Members are destroyed in reverse order: the subscriptions go before the client, and the
  // scheduler goes last, after the sender, vault and client that were built on it.
  rt::VirtualScheduler scheduler;
  std::shared_ptr<ScriptedAccountHttp> http = std::make_shared<ScriptedAccountHttp>(scheduler);
  std::shared_ptr<social::MemorySessionVault> vault = std::make_shared<social::MemorySessionVault>(scheduler);
  std::shared_ptr<social::SupabaseHttpClient> client;
  social::AuthSubscription subscription, failureSubscription;
  std::vector<social::AuthState> states;
  std::vector<std::string> failures;
  int issuedCount = 0;
};

// Each case signs in anew, answers one refresh with the case's status and body, and then checks
// one of two outcomes. Status and code count together: refresh_token_not_found ends the session
// with 400 but not with 429, and a 400 with validation_failed does not end it either.
TEST_F(AccountHardening, OnlyARevokedGrantEndsTheSessionOnRefresh) {
  struct Case {
    const char* name;
    int status;
    Json body;
    bool endsSession;
  };
  const Case cases[] = {
      {"408 request time-out", 408, Json{{"message", "timeout"}}, false},
      {"429 too many requests", 429, Json{{"error", "over_request_rate_limit"}}, false},
      {"500 server error", 500, Json{{"message", "internal"}}, false},
      {"503 unavailable", 503, Json::object(), false},
      {"400 without a grant error", 400, Json{{"error", "validation_failed"}}, false},
      {"400 invalid_grant", 400, Json{{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token"}},
       true},
      {"400 refresh token not found", 400, Json{{"error_code", "refresh_token_not_found"}}, true},
      {"400 refresh token already used", 400, Json{{"error_code", "refresh_token_already_used"}}, true},
      {"403 session not found", 403, Json{{"error_code", "session_not_found"}}, true},
      {"403 session expired", 403, Json{{"error_code", "session_expired"}}, true},
      {"404 user not found", 404, Json{{"error_code", "user_not_found"}}, true},
      {"403 user banned", 403, Json{{"error_code", "user_banned"}}, true},
      {"429 with a grant code is still a pause", 429, Json{{"error_code", "refresh_token_not_found"}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startSignedIn();
    // A copy, because the client's session is replaced by the later retry and the old access token
    // is still needed for comparison.
    const auto before = *client->currentSession();
    // Captures the case by reference, which holds for this iteration. The next `startSignedIn`
    // installs another reply before a request is made.
    http->reply = [&c](const net::HttpRequest&) { return json(c.status, c.body); };
    auto refreshed = client->refreshNow();
    scheduler.runUntilIdle();
    // Only completion is asserted here; what the refusal did is read from the client's state, the
    // vault and the recorded events.
    ASSERT_TRUE(refreshed.ready());
    if (c.endsSession) {
      // An ended session has to be gone in both places, memory and vault. If the stored copy
      // survived, the next load would bring the revoked grant back.
      EXPECT_FALSE(client->currentSession());
      EXPECT_FALSE(kept());
      EXPECT_EQ(states.back().event, AuthChangeEvent::signedOut);
      ASSERT_FALSE(failures.empty());
      EXPECT_EQ(failures.back(), social::kSessionEndedMessage);
      EXPECT_FALSE(client->refreshScheduled());
    } else {
      // The refusal must leave the session exactly as it was, with the stored copy in place and no
      // message to the user, since the refresh token may still be good.
      EXPECT_EQ(client->currentSession(), before);
      EXPECT_TRUE(kept());
      EXPECT_TRUE(failures.empty());
      EXPECT_TRUE(client->refreshScheduled()) << "retried with backoff";
      // The service is back: the retry (2 s later) refreshes.
      serveSessions();
      scheduler.advance(2s);
      ASSERT_TRUE(client->currentSession());
      EXPECT_NE(client->currentSession()->accessToken, before.accessToken);
    }
    startOver();
  }
}

// Answers to a refresh that cannot be taken as they are.
struct UnusableAnswer {
  const char* name;
  // Edits a freshly issued session in place before it is sent. A null function is used by one test
  // to mean a plain 400 instead of a session.
  std::function<void(Json&)> change;
  bool rotatesRefreshToken;  // whether the next attempt sends the answer's refresh token
};
const UnusableAnswer kUnusableAnswers[] = {
    {"a session already expired",
     [](Json& s) {
       // Without this the answer would still state a lifetime of 3600 s. With expires_at alone, an
       // answer issued at T says T + 3600 - 7200, which is an hour in the past.
       s.erase("expires_in");
       s["expires_at"] = s["expires_at"].get<std::int64_t>() - 7200;
     },
     true},
    {"a session of one second", [](Json& s) { s["expires_in"] = 1; }, true},
    {"a session of another user", [](Json& s) { s["user"]["id"] = "user-2"; }, false},
};

// A request without a body, or without that field, gives "" instead of failing, so a comparison
// with the expected token simply does not match.
std::string sentRefreshToken(const net::HttpRequest& request) {
  return Json::parse(request.body.value_or("{}")).value("refresh_token", "");
}

// Follows the refresh token through a refused answer. Sign-in yields refresh-1 and the spoiled
// answer carries refresh-2. The retry sends refresh-2 when the answer was for the same user, since
// the old token may have been used up, and refresh-1 when it named someone else.
TEST_F(AccountHardening, AnUnusableRefreshIsRefusedAndTheRefreshStaysScheduled) {
  for (const UnusableAnswer& c : kUnusableAnswers) {
    SCOPED_TRACE(c.name);
    startSignedIn();
    const auto before = *client->currentSession();
    std::string answered;
    http->reply = [&](const net::HttpRequest&) {
      Json session = issued();
      // Taken from the answer as issued, for comparison with what the retry sends. None of the
      // changes in the table touches this field.
      answered = session["refresh_token"];
      c.change(session);
      return json(200, session);
    };
    scheduler.advance(3540s);  // the timer's refresh, a minute before the hour is up
    ASSERT_EQ(http->count("/auth/v1/token"), 2u);
    EXPECT_EQ(client->currentSession(), before) << "not taken";
    // The last event is still the one from `startSignedIn`. A refused answer must not show up as a
    // token change to listeners.
    EXPECT_EQ(states.back().event, AuthChangeEvent::signedIn) << "nothing announced";
    EXPECT_TRUE(failures.empty());
    EXPECT_TRUE(client->refreshScheduled()) << "the refresh is tried again";

    serveSessions();
    scheduler.advance(2s);
    // The third request is the retry: the first was the sign-in and the second the refused
    // refresh. It goes out within 2 s of virtual time.
    ASSERT_EQ(http->count("/auth/v1/token"), 3u);
    EXPECT_EQ(sentRefreshToken(http->requests.back()), c.rotatesRefreshToken ? answered : "refresh-1");
    ASSERT_TRUE(client->currentSession());
    EXPECT_NE(client->currentSession()->accessToken, before.accessToken);
    EXPECT_EQ(client->currentSession()->userId, "user-1");
    EXPECT_TRUE(client->refreshScheduled());
    startOver();
    // The literal "refresh-1" above relies on this. One case issues three sessions, so without the
    // reset the next sign-in would get refresh-4.
    issuedCount = 0;
    // The expected counts of 2 and 3 are per case, and the sender is shared by the whole loop.
    http->requests.clear();
  }
}

// Once the access token has expired, a refresh the service keeps refusing
// (a 4xx outside the revoked grants, or an answer that cannot be used) signs
// the user out here and tells them; the stored copy stays until a sign-out
// or a new sign-in.
TEST_F(AccountHardening, RefusalsAfterTheTokenExpiredSignOutAndSaySo) {
  // Runs the unusable answers plus a plain 400 through the end of the token's life. Sign-in is at
  // T with expiry at T + 3600; the steps below stop at T + 3540, T + 3599 and T + 3659, so the
  // last second of validity and the time after it are both looked at.
  std::vector<UnusableAnswer> refusals(std::begin(kUnusableAnswers), std::end(kUnusableAnswers));
  refusals.push_back({"400 validation_failed", nullptr, false});
  for (const UnusableAnswer& c : refusals) {
    SCOPED_TRACE(c.name);
    startSignedIn();
    http->reply = [&](const net::HttpRequest&) {
      // An empty `change` selects the plain refusal. It has to be tested before the call further
      // down, because calling an empty std::function throws.
      if (!c.change) return json(400, Json{{"error", "validation_failed"}});
      Json session = issued();
      c.change(session);
      return json(200, session);
    };
    scheduler.advance(3540s);
    ASSERT_TRUE(client->currentSession()) << "kept while the token works";
    scheduler.advance(59s);
    ASSERT_TRUE(client->currentSession()) << "kept while the token works";
    scheduler.advance(60s);  // the first retry after the end of the hour
    EXPECT_FALSE(client->currentSession());
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().event, AuthChangeEvent::signedOut);
    // Several attempts were refused by now, but the user is told once. `startOver` clears the
    // list, so the count is per case.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], social::kSessionEndedMessage);
    EXPECT_FALSE(client->refreshScheduled());
    const std::size_t asked = http->count("/auth/v1/token");
    // An hour of virtual time without a new token request shows that no retry timer was left
    // behind.
    scheduler.advance(3600s);
    EXPECT_EQ(http->count("/auth/v1/token"), asked) << "nothing more is tried";
    EXPECT_TRUE(kept()) << "the stored copy waits for a sign-out or a new sign-in";

    // The scripted service still gives its unusable answer here and there is no current session.
    // Sign-out must succeed and remove the stored copy all the same.
    auto out = client->signOut();
    scheduler.runUntilIdle();
    EXPECT_TRUE(out.succeeded());
    EXPECT_FALSE(kept());
    startOver();
  }
}

TEST_F(AccountHardening, ARequestThatTimesOutIsCancelled) {
  startSignedIn();
  http->reply = [](const net::HttpRequest&) { return std::nullopt; };  // never answers
  auto select = client->selectMaybeSingle("profiles", "*", "id", "user-1");
  scheduler.runUntilIdle();
  // Index 0 is the sign-in and index 1 the select, which is why the cancelled list below must hold
  // exactly 1.
  ASSERT_EQ(http->requests.size(), 2u);
  EXPECT_TRUE(http->cancelled.empty());
  // Reaches the client's request time-out without real waiting. Before this step the request is
  // merely pending and nothing has been cancelled.
  scheduler.advance(20s);
  ASSERT_TRUE(select.failed());
  EXPECT_EQ(rt::describeError(select.error()), social::kNoAnswerMessage);
  EXPECT_EQ(http->cancelled, std::vector<std::size_t>{1}) << "the transfer is stopped, not left running";
  // A time-out says nothing about the grant, so the user stays signed in.
  EXPECT_TRUE(client->currentSession());
}

TEST_F(AccountHardening, AnOversizedAnswerIsRefusedWithItsOwnMessage) {
  startSignedIn();
  // Whatever carried it, an oversized answer is refused with its own message.
  http->reply = [](const net::HttpRequest&) {
    // The body is the limit in blanks plus two brackets, so two bytes over. It is also a valid
    // empty JSON array, which leaves its size as the one reason to refuse it.
    return net::HttpResponse{200, std::nullopt, "[" + std::string(social::kMaxReplyBytes, ' ') + "]"};
  };
  auto select = client->selectMaybeSingle("profiles", "*", "id", "user-1");
  scheduler.runUntilIdle();
  ASSERT_TRUE(select.failed());
  EXPECT_EQ(rt::describeError(select.error()), social::kTooLargeMessage);
}

// Each case spoils one field of an otherwise good session, apart from the last, which drops both
// expiry fields. A bad expires_at is refused although expires_in still says 3600, and the reverse,
// so one valid field does not excuse the other.
TEST_F(AccountHardening, UnreadableSessionsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
  };
  // The token with a NUL is built with an explicit length of 7; from the bare literal the string
  // would end after "abc" and the case would test nothing. The first expires_at value is 2^64 - 1,
  // which fits an unsigned but not a signed 64-bit integer.
  const Case cases[] = {
      {"CR LF in the access token", [](Json& s) { s["access_token"] = "abc\r\nX-Injected: 1"; }},
      {"NUL in the access token", [](Json& s) { s["access_token"] = std::string("abc\0def", 7); }},
      {"control character in the refresh token", [](Json& s) { s["refresh_token"] = "r\x01"; }},
      {"blank in the access token", [](Json& s) { s["access_token"] = "a b"; }},
      {"byte beyond ASCII in the refresh token", [](Json& s) { s["refresh_token"] = "r\xC3\xA9"; }},
      {"expires_at beyond 64 bits signed", [](Json& s) { s["expires_at"] = 18446744073709551615ULL; }},
      {"expires_at 1e300", [](Json& s) { s["expires_at"] = 1e300; }},
      {"expires_at negative", [](Json& s) { s["expires_at"] = -5; }},
      {"expires_at a fraction", [](Json& s) { s["expires_at"] = 1800003600.5; }},
      {"expires_at a string", [](Json& s) { s["expires_at"] = "1800003600"; }},
      {"expires_in negative", [](Json& s) { s["expires_in"] = -1; }},
      {"expires_in 1e300", [](Json& s) { s["expires_in"] = 1e300; }},
      {"expires_in zero", [](Json& s) { s["expires_in"] = 0; }},
      {"expires_in a fraction", [](Json& s) { s["expires_in"] = 3600.5; }},
      {"no expiry at all", [](Json& s) {
         s.erase("expires_in");
         s.erase("expires_at");
       }},
  };
  // One client serves all cases. That works because a refused sign-in must leave no session,
  // stored copy or timer, which is asserted at the end of each round.
  makeClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http->reply = [&](const net::HttpRequest&) {
      Json session = issued();
      c.change(session);
      return json(200, session);
    };
    auto session = client->signInWithIdToken("google", "id-token", "nonce");
    scheduler.runUntilIdle();
    ASSERT_TRUE(session.failed());
    EXPECT_EQ(rt::describeError(session.error()), social::kUnreadableMessage);
    EXPECT_FALSE(client->currentSession());
    EXPECT_FALSE(kept());
    EXPECT_FALSE(client->refreshScheduled());
  }
  // Only the lifetime given counts: one answer with both is in range.
  serveSessions();
  // The same client still accepts a good answer after all those refusals, so none of them left it
  // stuck.
  signIn();
  EXPECT_TRUE(client->currentSession());
}

// At kStart + 7200 the token has been expired for an hour, yet a timer that counted monotonic time
// alone would still have 3540 s to wait. The refresh must therefore come from comparing the expiry
// with the wall clock at short intervals.
TEST_F(AccountHardening, ASuspendThatJumpsTheWallClockRefreshesOnTheNextCheck) {
  startSignedIn();
  const std::string first = client->currentSession()->accessToken;
  ASSERT_EQ(http->count("/auth/v1/token"), 1u);
  // Asleep for two hours: the wall clock moved, monotonic time did not.
  scheduler.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(kStart + 7200)));
  scheduler.advance(30s);  // the timer's next look at the wall clock
  // One request is the sign-in and the other the refresh. The session check below would also pass
  // with more, so the count is what shows that it refreshed once.
  EXPECT_EQ(http->count("/auth/v1/token"), 2u);
  EXPECT_NE(client->currentSession()->accessToken, first);
  EXPECT_TRUE(client->refreshScheduled());
}

// No virtual time is advanced in this test, so the periodic check does not get a turn. Any refresh
// seen here was triggered by the call that needed the token.
TEST_F(AccountHardening, ATokenPastItsTimeIsRefreshedBeforeItIsSent) {
  startSignedIn();
  const std::string first = client->currentSession()->accessToken;
  scheduler.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(kStart + 7200)));
  // Used at once after waking, before the timer looked: a request to the
  // database and a caller that asks for a token to send elsewhere.
  auto select = client->selectMaybeSingle("profiles", "*", "id", "user-1");
  scheduler.runUntilIdle();
  ASSERT_TRUE(select.succeeded());
  // The order is sign-in, refresh, select. The select had to wait for the refresh, otherwise it
  // would have gone out second with the expired token.
  ASSERT_EQ(http->requests.size(), 3u);
  EXPECT_NE(http->requests[1].url.find("grant_type=refresh_token"), std::string::npos) << "refreshed first";
  const std::string second = client->currentSession()->accessToken;
  EXPECT_NE(second, first);
  // Looks at the second header by position, so a change in the order in which the client adds
  // headers shows up here.
  EXPECT_EQ(http->requests[2].headers[1].second, "Bearer " + second);

  // The second token was issued at kStart + 7200 and ran out at kStart + 10800. The clock now
  // stands at kStart + 28800, so it is expired again.
  scheduler.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(kStart + 4 * 7200)));
  auto token = client->freshSession();
  scheduler.runUntilIdle();
  ASSERT_TRUE(token.succeeded());
  ASSERT_TRUE(token.value());
  EXPECT_NE(token.value()->accessToken, second);
  EXPECT_EQ(token.value()->accessToken, client->currentSession()->accessToken);
  // A token still fresh is handed out as it is.
  const std::size_t sent = http->requests.size();
  auto again = client->freshSession();
  scheduler.runUntilIdle();
  EXPECT_EQ(http->requests.size(), sent);
  EXPECT_EQ(again.value()->accessToken, token.value()->accessToken);
}

// Walks through the client's kinds of request and compares the rules recorded with each one. The
// five requests are sign-in, refresh, select, metadata update and code exchange; starting the
// browser sign-in adds none.
TEST_F(AccountHardening, EveryRequestCarriesTheServiceRulesAndATokenRequestItsSecret) {
  serveSessions();
  makeClient();
  signIn();                                                                  // id_token
  client->refreshNow().ignore();                                             // refresh_token
  client->selectMaybeSingle("profiles", "*", "id", "user-1").ignore();       // no secret
  client->updateUserMetadata(Json{{"username", "ann"}}).ignore();            // no secret
  scheduler.runUntilIdle();
  // PKCE ties the returned code to a verifier made when the sign-in starts, so the start has to
  // finish before the link is handed over.
  auto started = client->signInWithOAuth("google", social::kLoginCallback);  // pkce
  scheduler.runUntilIdle();
  ASSERT_TRUE(started.succeeded());
  client->handleLink(std::string(social::kLoginCallback) + "?code=the-code");
  scheduler.runUntilIdle();
  ASSERT_EQ(http->requests.size(), 5u);
  for (std::size_t i = 0; i < http->requests.size(); ++i) {
    const net::HttpRequest& request = http->requests[i];
    const net::HttpRequestRules& rules = http->rules[i];
    SCOPED_TRACE(request.url);
    const bool tokenRequest = request.url.find("/auth/v1/token") != std::string::npos;
    // Checked in both directions: token requests are marked as secret, and the select and the
    // metadata update are not.
    EXPECT_EQ(rules.secretBody, tokenRequest);
    EXPECT_EQ(rules.maxReplyBytes, social::kMaxReplyBytes);
    // An ASSERT because calling an empty std::function would throw. The two addresses that follow
    // differ in their scheme alone, so plain http is refused even on the service's own host.
    ASSERT_TRUE(rules.redirectAllowed);
    EXPECT_FALSE(rules.redirectAllowed("http://accounts.example.test/auth/v1/token"));
    EXPECT_TRUE(rules.redirectAllowed("https://accounts.example.test/auth/v1/token"));
  }
  // Confirms that the last request really is the code exchange and that the code travels in its
  // body, the part covered by the secret flag.
  EXPECT_NE(http->requests[4].body->find("the-code"), std::string::npos);
}

// Sends each text through both ways a failure arrives, the return link and the token endpoint, and
// expects the same cleaned form after a different prefix.
TEST_F(AccountHardening, AServiceFailureTextIsShownBoundedAndPrintable) {
  const std::string huge(1 << 20, 'A');
  struct Case {
    const char* name;
    std::string description;
    std::string shown;  // what follows the message's prefix
  };
  // The ellipsis takes one of the allowed characters, so kMaxShownServiceText - 1 letters remain
  // before it. In UTF-8 it is three bytes, so the limit here is in characters and not in bytes.
  const std::string cut = std::string(social::kMaxShownServiceText - 1, 'A') + "\u2026";
  // In the first row the escape character turns into a blank, CR LF together into one blank, and
  // the trailing bell vanishes. In the second the outer blanks are trimmed and the inner run
  // shrinks to one. A text with nothing left is shown as the error code instead.
  const Case cases[] = {
      {"control characters", "Bad\x1b[31m request\r\nX-Injected: 1\x07", "Bad [31m request X-Injected: 1"},
      {"format characters and blanks", "  \u202Eevil\u200B \t name  ", "evil name"},
      {"one megabyte", huge, cut},
      {"only unprintable", "\x01\x02", ""},
  };
  makeClient();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // In the return link, as the browser hands it over.
    failures.clear();
    // With FALSE for UTF-8, bytes beyond ASCII are percent-escaped as well, so the link is plain
    // ASCII. The string belongs to the caller and is released with g_free once the link has been
    // built.
    gchar* escaped = g_uri_escape_string(c.description.c_str(), nullptr, FALSE);
    client->handleLink(std::string(social::kLoginCallback) + "?error=access_denied&error_description=" + escaped);
    g_free(escaped);
    scheduler.runUntilIdle();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], "Sign-in did not complete: " + (c.shown.empty() ? "access_denied" : c.shown));
    // In a refusal of the token endpoint.
    http->reply = [&c](const net::HttpRequest&) {
      return json(400, Json{{"error", "invalid_request"}, {"error_description", c.description}});
    };
    auto refused = client->signInWithIdToken("google", "id-token", "nonce");
    scheduler.runUntilIdle();
    ASSERT_TRUE(refused.failed());
    EXPECT_EQ(rt::describeError(refused.error()), "Sign-in failed: " + (c.shown.empty() ? "invalid_request" : c.shown));
  }
}

// Records what the game server would be sent.
class RecordingPoster : public social::HttpPoster {
 public:
  explicit RecordingPoster(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  // Answers at once with an empty object and gives no cancel function. It expects the
  // authorization as the first header: `at(0)` throws when a request has no headers at all.
  net::HttpSending start(const net::HttpRequest& request, const net::HttpRequestRules&) override {
    authorizations.push_back(request.headers.at(0).second);
    return {rt::makeReadyFuture(scheduler_, social::HttpReply{200, std::nullopt, "{}"}), {}};
  }
  std::vector<std::string> authorizations;

 private:
  rt::Scheduler& scheduler_;
};

TEST_F(AccountHardening, TheGameServerAndTheSocketGetATokenRefreshedWhenDue) {
  startSignedIn();
  // Neither the game server client nor the socket's token source is handed a client below; this
  // object is what links them to the fixture's.
  social::ScopedSupabaseClient installed(client);
  // The override is static state that would outlast the fixture, so the end of the test takes it
  // back with nullopt.
  shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{{"GAME_HTTP_URL", "https://game.test"}});
  RecordingPoster poster(scheduler);
  social::GameServerClient server(scheduler, poster);
  social::SupabaseAccessTokenSource socketTokens;

  // Fresh: sent as it is, nothing refreshed.
  EXPECT_FALSE(socketTokens.refreshIfDue());
  server.post("/v1/friends/list", Json::object()).ignore();
  scheduler.runUntilIdle();
  ASSERT_EQ(poster.authorizations.size(), 1u);
  EXPECT_EQ(poster.authorizations[0], "Bearer access-1");

  // After a suspend: both refresh before they send.
  scheduler.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(kStart + 7200)));
  server.post("/v1/friends/list", Json::object()).ignore();
  scheduler.runUntilIdle();
  ASSERT_EQ(poster.authorizations.size(), 2u);
  EXPECT_EQ(poster.authorizations[1], "Bearer access-2");
  // The sign-in and one refresh. Together with access-2 in the header this shows that the post
  // waited for the refresh and did not send the old token first.
  EXPECT_EQ(http->count("/auth/v1/token"), 2u);

  scheduler.setWallTime(std::chrono::system_clock::time_point(std::chrono::seconds(kStart + 4 * 7200)));
  auto refreshing = socketTokens.refreshIfDue();
  // The result is dereferenced below, so an empty one must stop the test here. The token from the
  // second refresh ran out at kStart + 10800, well before the present kStart + 28800.
  ASSERT_TRUE(refreshing);
  scheduler.runUntilIdle();
  EXPECT_TRUE(refreshing->succeeded());
  EXPECT_EQ(socketTokens.accessToken(), "access-3");
  shell::Env::overrideDefinesForTesting(std::nullopt);
}

TEST_F(AccountHardening, AnExpiredSessionAtLoadIsRefreshedAndScheduledAgain) {
  // Written before `makeClient`, because the stored session is read during initialization. It
  // expired ten minutes before the test's clock starts.
  vault->save(kBase, Json{{"access_token", "old-access"},
                          {"refresh_token", "old-refresh"},
                          {"expires_at", kStart - 600},
                          {"user", {{"id", "user-1"}, {"email", "a@example.test"}}}}
                         .dump())
      .ignore();
  serveSessions();
  makeClient();
  // There was no sign-in, so this one token request came from the load itself.
  EXPECT_EQ(http->count("/auth/v1/token"), 1u);
  ASSERT_TRUE(client->currentSession());
  EXPECT_EQ(client->currentSession()->accessToken, "access-1");
  // The vault has to follow the refresh: with old-refresh still stored, the next load would
  // present a token the service has already replaced.
  EXPECT_EQ((*kept())["refresh_token"], "refresh-1");
  EXPECT_TRUE(client->refreshScheduled());
  // Due a minute before its hour is up.
  scheduler.advance(3540s);
  EXPECT_EQ(http->count("/auth/v1/token"), 2u);
  EXPECT_EQ(client->currentSession()->accessToken, "access-2");
  EXPECT_TRUE(client->refreshScheduled());
}

// The difference from the case before is a 503 during the load. That does not show the grant to be
// revoked, so even an expired session is kept, and initialization still counts as successful.
TEST_F(AccountHardening, AnExpiredSessionAtLoadThatCannotBeRefreshedIsKeptAndRetried) {
  vault->save(kBase, Json{{"access_token", "old-access"},
                          {"refresh_token", "old-refresh"},
                          {"expires_at", kStart - 600},
                          {"user", {{"id", "user-1"}}}}
                         .dump())
      .ignore();
  http->reply = [](const net::HttpRequest&) { return json(503, Json::object()); };
  makeClient();
  EXPECT_EQ(http->count("/auth/v1/token"), 1u);
  EXPECT_TRUE(client->currentSession());
  EXPECT_TRUE(client->refreshScheduled());
  serveSessions();
  // The first retry comes within 2 s. The service has issued nothing before it, so the session
  // that results is number 1.
  scheduler.advance(2s);
  EXPECT_EQ(http->count("/auth/v1/token"), 2u);
  EXPECT_EQ(client->currentSession()->accessToken, "access-1");
  EXPECT_TRUE(client->refreshScheduled());
}

TEST(AccountServiceAddressChecks, ANulInsideTheAddressIsRefused) {
  EXPECT_FALSE(social::isAllowedServiceUrl(std::string("https://a.example\0.evil.example/", 32)));
  EXPECT_FALSE(social::isAllowedServiceUrl(std::string("http://127.0.0.1\0@evil.example", 30)));
  EXPECT_TRUE(social::isAllowedServiceUrl("https://a.example"));
}

}  // namespace
}  // namespace zepo::test
