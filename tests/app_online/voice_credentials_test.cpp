// The voice token request: its shape, its failures, that no token reaches
// the log or an error, the game server's request rules (a time-out that
// stops the transfer, a reply cap, redirects only to https or to this
// computer), and real round trips through the product's libsoup sender
// against servers on 127.0.0.1, a hostile one among them.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <functional>

#include "app/online/voice_credentials.hpp"
#include "app/online/voice_services.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app_net/loopback_soup_server.hpp"

using namespace zepo;
using namespace zepo::online;
using namespace std::chrono_literals;

namespace {

// Drives LivekitTokenClient on three footings: a recording sender in virtual time for the request
// and the error texts, one real-time round trip for what goes over the wire, and real sockets
// under virtual time for the limits. A fetch takes the user token from the token source and the
// base address from a callback, hands one request to the HttpSender and settles a future with
// credentials or an error. The scheduler has to be run or pumped before that outcome is read. One
// further test covers the default voice services, which refuse to connect.
constexpr const char* kUserToken = "user-access-token-xyz";

net::HttpResponse replyOf(int status, std::string body) { return {status, std::nullopt, std::move(body)}; }

// Answers every request at once (or fails it, or holds it unanswered) and
// records what it was asked to send and under which rules.
class RecordingSender : public net::HttpSender {
 public:
  explicit RecordingSender(rt::Scheduler& s) : s_(s) {}
  // The request is recorded before any outcome is chosen, so a request that fails or hangs still
  // counts as sent. `hold` is looked at first and wins over `failWith` when both are set.
  net::HttpSending start(const net::HttpRequest& request, const net::HttpRequestRules& rules) override {
    requests.push_back(request);
    lastRules = rules;
    // Cancelling only counts; it leaves a held promise unsettled. A future that fails after a
    // time-out therefore got its error from the client, not from this sender. The lambda captures
    // this object, which must outlive every HttpSending it returns.
    auto cancel = [this] { ++cancelled; };
    if (hold) {
      // The promise stays in the deque so that a test can still answer it later, even after the
      // client has given up.
      held.emplace_back(s_);
      return {held.back().future(), cancel};
    }
    if (failWith) {
      return {rt::makeFailedFuture<net::HttpResponse>(
                  s_, std::make_exception_ptr(net::HttpTransportError(*failWith))),
              cancel};
    }
    return {rt::makeReadyFuture(s_, reply), cancel};
  }
  std::vector<net::HttpRequest> requests;
  net::HttpRequestRules lastRules;
  net::HttpResponse reply = replyOf(200, R"({"url":"wss://voice.test","token":"room-token"})");
  std::optional<std::string> failWith;
  bool hold = false;
  std::deque<rt::Promise<net::HttpResponse>> held;
  int cancelled = 0;

 private:
  rt::Scheduler& s_;
};

class CredentialsTest : public ::testing::Test {
 protected:
  CredentialsTest()
      : http(s), tokens(true, std::string(kUserToken)),
        client(s, http, tokens, [] { return std::string("https://game.test"); }) {}

  // The fetch's outcome: the credentials or the error text.
  std::variant<VoiceCredentials, std::string> fetch(const std::string& matchId = "m1") {
    auto f = client.fetch(matchId);
    s.runUntilIdle();
    if (f.failed()) return rt::describeError(f.error());
    return f.value();
  }

  // The order of these members matters: http is built from s, and client from s, http and tokens.
  // Members are constructed in the order they are declared, so a client moved up would be given
  // objects that do not exist yet.
  rt::VirtualScheduler s;
  RecordingSender http;
  net::FixedAccessTokenSource tokens;
  LivekitTokenClient client;
};

TEST_F(CredentialsTest, PostsTheMatchWithTheBearerTokenAndReadsTheReply) {
  // Capture starts before the fetch, so it covers building the request as well as reading the
  // reply. The check at the end asks for no log lines at all, which is stricter than searching
  // them for the token.
  rt::LogCapture logs;
  auto result = fetch("m-42");
  ASSERT_TRUE(std::holds_alternative<VoiceCredentials>(result));
  EXPECT_EQ(std::get<VoiceCredentials>(result).url, "wss://voice.test");
  EXPECT_EQ(std::get<VoiceCredentials>(result).token, "room-token");
  ASSERT_EQ(http.requests.size(), 1u);
  const net::HttpRequest& sent = http.requests[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.url, "https://game.test/v1/livekit-token");
  EXPECT_EQ(sent.body, std::optional<std::string>(R"({"matchId":"m-42"})"));
  EXPECT_EQ(sent.headers, (net::HttpHeaders{{"Authorization", std::string("Bearer ") + kUserToken},
                                            {"Content-Type", "application/json"}}));
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CredentialsTest, FailuresAndTheirTexts) {
  // `arrange` spoils one thing in an otherwise working set-up, and `sent` tells whether the
  // failure comes before or after the request goes out: a missing token is found first, a bad
  // reply only afterwards.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    bool sent;
  };
  // The last case keeps a valid token but switches the account service off, and still expects the
  // configuration error, so that flag has to count for more than the token. An empty token is
  // treated like a missing one.
  const std::vector<Case> cases = {
      {"forbidden", [&] { http.reply = replyOf(403, R"({"error":"nope"})"); }, "livekit-token failed (403)", true},
      {"server error", [&] { http.reply = replyOf(500, ""); }, "livekit-token failed (500)", true},
      {"no token in reply", [&] { http.reply = replyOf(200, R"({"url":"wss://v"})"); },
       "livekit-token reply: \"token\" is not a text", true},
      {"url not a text", [&] { http.reply = replyOf(200, R"({"url":5,"token":"t"})"); },
       "livekit-token reply: \"url\" is not a text", true},
      {"not an object", [&] { http.reply = replyOf(200, "[]"); }, "livekit-token reply is not a JSON object", true},
      {"transport", [&] { http.failWith = "connection refused"; }, "connection refused", true},
      {"signed out", [&] { tokens.set(true, std::nullopt); }, "Not signed in", false},
      {"empty token", [&] { tokens.set(true, std::string()); }, "Not signed in", false},
      {"no account service", [&] { tokens.set(false, std::string(kUserToken)); }, "Supabase is not configured",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so each pass first restores the working state. Without this
    // clear the second case would find 2 recorded requests where it expects 1.
    http.requests.clear();
    http.reply = replyOf(200, R"({"url":"wss://voice.test","token":"room-token"})");
    http.failWith.reset();
    tokens.set(true, std::string(kUserToken));
    c.arrange();
    auto result = fetch();
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.error);
    EXPECT_EQ(http.requests.size(), c.sent ? 1u : 0u);
  }
}

TEST_F(CredentialsTest, AMissingServerAddressFailsWithoutSending) {
  // The address callback throws while the client is preparing the request. The exception has to
  // come back through the future with its text intact, not escape from fetch into the caller.
  LivekitTokenClient unconfigured(s, http, tokens, []() -> std::string { throw std::runtime_error("no server"); });
  auto f = unconfigured.fetch("m1");
  s.runUntilIdle();
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(rt::describeError(f.error()), "no server");
  EXPECT_TRUE(http.requests.empty());
}

// The rules the sender is asked to keep, and the time-out on the Scheduler
// that stops a request nobody answers.
TEST_F(CredentialsTest, TheRequestKeepsTheGameServerRulesAndIsStoppedAfterItsTimeOut) {
  http.hold = true;
  auto f = client.fetch("m1");
  s.runUntilIdle();
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.lastRules.maxReplyBytes, net::kMaxServiceReplyBytes);
  EXPECT_FALSE(http.lastRules.secretBody) << "the body holds only the match id";
  ASSERT_TRUE(http.lastRules.redirectAllowed);
  EXPECT_TRUE(http.lastRules.redirectAllowed("https://elsewhere.example/v1/livekit-token"));
  EXPECT_TRUE(http.lastRules.redirectAllowed("http://127.0.0.1:8080/v1/livekit-token"));
  EXPECT_FALSE(http.lastRules.redirectAllowed("http://elsewhere.example/v1/livekit-token"));

  // With the limit at 45 s, this moves the clock to 44 s, where the future must still be pending.
  // The next step lands on 45 s exactly, so the time-out has to fire at the limit itself.
  s.advance(LivekitTokenClient::kRequestTimeout - 1s);
  EXPECT_FALSE(f.ready()) << "still within its time";
  EXPECT_EQ(http.cancelled, 0);
  s.advance(1s);
  ASSERT_TRUE(f.failed());
  EXPECT_THROW(std::rethrow_exception(f.error()), net::HttpTimeoutError);
  EXPECT_EQ(rt::describeError(f.error()), "the server did not answer within 45 s");
  // The failed future alone would not show that the transfer ended; the sender's cancel callback
  // must have run too, and only once.
  EXPECT_EQ(http.cancelled, 1) << "stopped, not only given up on";

  // An answer after the time-out changes nothing.
  http.held.front().setValue(replyOf(200, R"({"url":"wss://late.test","token":"late"})"));
  s.runUntilIdle();
  EXPECT_THROW(std::rethrow_exception(f.error()), net::HttpTimeoutError);
}

TEST_F(CredentialsTest, TheDefaultServicesHaveNoVoiceRooms) {
  DefaultVoiceServices services(s, tokens);
  auto room = services.rooms().createRoom();
  auto connected = room->connect("wss://voice.test", "t");
  // The refusal arrives through the future, so the scheduler is run before the failure is read.
  s.runUntilIdle();
  ASSERT_TRUE(connected.failed());
  EXPECT_EQ(rt::describeError(connected.error()), kVoiceUnavailable);
  EXPECT_FALSE(room->hasLocalParticipant());
}

// ---- libsoup against loopback servers ----

constexpr const char* kIssued = R"({"url":"wss://voice.example","token":"issued-room-token"})";

// The game server's token endpoint on 127.0.0.1, answering as `mode` says:
// credentials with `status`, no answer at all, credentials padded past the
// reply cap (declared or chunked), or a redirect (`redirectStatus`) to
// `redirectTo`.
class LoopbackTokenServer {
 public:
  enum class Mode { answer, hold, declaredTooLarge, streamedTooLarge, redirect };

  // The handler gets `this` as its user data, so the object must stay at one address for as long
  // as the server can take requests.
  LoopbackTokenServer() {
    soup_server_add_handler(server_.get(), "/v1/livekit-token", &LoopbackTokenServer::handle, this, nullptr);
  }
  std::string base() const { return server_.httpBase(); }
  std::size_t held() const { return held_.size(); }

  // The handler reads these fields afresh for every request, so a test can change the behaviour
  // between two fetches without a new server.
  Mode mode = Mode::answer;
  int status = 200;
  int redirectStatus = 302;
  std::string redirectTo;
  // Hold the latest request only; each new one overwrites them.
  std::string method, authorization, contentType, body;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackTokenServer*>(data);
    // Recording comes before the switch, so a request that is held or redirected has been noted as
    // well.
    self->record(message);
    switch (self->mode) {
      case Mode::answer:
        soup_server_message_set_status(message, self->status, nullptr);
        // SOUP_MEMORY_STATIC lets libsoup use the bytes without copying them, which holds here
        // because kIssued is a string literal.
        soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, kIssued,
                                         std::strlen(kIssued));
        break;
      case Mode::hold:
        self->held_.hold(message);
        break;
      case Mode::declaredTooLarge:
      // The two modes differ in how the size becomes known: a declared length can be refused from
      // the headers, while a chunked reply announces none and can only be caught as its bytes
      // arrive.
      case Mode::streamedTooLarge:
        // Whole, 3 MiB of padding would still read as credentials.
        test::answerPastTheCap(message, R"({"url":"wss://voice.example","token":"t","pad":")",
                               self->mode == Mode::streamedTooLarge);
        break;
      case Mode::redirect:
        soup_server_message_set_redirect(message, self->redirectStatus, self->redirectTo.c_str());
        break;
    }
  }

  void record(SoupServerMessage* message) {
    method = soup_server_message_get_method(message);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* auth = soup_message_headers_get_one(headers, "Authorization");
    // An absent header becomes an empty string, because a std::string must not be assigned a null
    // pointer.
    authorization = auth != nullptr ? auth : "";
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    contentType = type != nullptr ? type : "";
    SoupMessageBody* requestBody = soup_server_message_get_request_body(message);
    body.assign(requestBody->data, requestBody->length);
  }

  // Declared before held_, so it is destroyed after it: held messages are let go while their
  // server still exists.
  test::LoopbackSoupServer server_;
  test::HeldRequests held_;
};

// Plain http on 127.0.0.2 (another host as far as address rules go), handing
// out credentials of its own to whoever asks, and noting any bearer token.
class OtherAddressTokenServer {
 public:
  OtherAddressTokenServer() {
    // Registered at the root path, so it answers whatever path a redirected request arrives on.
    soup_server_add_handler(server_.get(), "/", &OtherAddressTokenServer::handle, this, nullptr);
  }
  bool listening() const { return server_.listening(); }
  std::string base() const { return server_.httpBase(); }
  int requests = 0;
  std::string authorization;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<OtherAddressTokenServer*>(data);
    // Counted apart from the header, so a redirect followed without the bearer token would still
    // show up.
    ++self->requests;
    const char* auth =
        soup_message_headers_get_one(soup_server_message_get_request_headers(message), "Authorization");
    if (auth != nullptr) self->authorization = auth;
    // Static because the response refers to these bytes without a copy, and they must still be
    // there after the handler returns.
    static const std::string reply = R"({"url":"wss://impostor.example","token":"impostor"})";
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, reply.data(), reply.size());
  }
  test::LoopbackSoupServer server_{"127.0.0.2"};
};

using test::pumpUntilReady;

TEST(SoupVoiceCredentials, OneRoundTripAndARefusal) {
  rt::GlibScheduler scheduler;
  LoopbackTokenServer server;
  auto http = net::makeSoupHttpSender(scheduler);
  net::FixedAccessTokenSource tokens(true, std::string(kUserToken));
  LivekitTokenClient client(scheduler, *http, tokens, [&] { return server.base(); });

  auto ok = client.fetch("m7");
  ASSERT_TRUE(pumpUntilReady(ok));
  ASSERT_TRUE(ok.succeeded()) << rt::describeError(ok.error());
  EXPECT_EQ(ok.value().url, "wss://voice.example");
  EXPECT_EQ(ok.value().token, "issued-room-token");
  EXPECT_EQ(server.method, "POST");
  EXPECT_EQ(server.authorization, std::string("Bearer ") + kUserToken);
  EXPECT_EQ(server.contentType, "application/json");
  EXPECT_EQ(server.body, R"({"matchId":"m7"})");

  // Only the status changes; the handler still sends valid credentials in the body. The refusal
  // must therefore rest on the 403 and not on a body that cannot be read.
  server.status = 403;
  auto refused = client.fetch("m7");
  ASSERT_TRUE(pumpUntilReady(refused));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(rt::describeError(refused.error()), "livekit-token failed (403)");
}

// The product's sender in virtual time against the token endpoint gone bad;
// GLib turns the sockets.
class VoiceTokenHardening : public ::testing::Test {
 protected:
  bool pump(const std::function<bool()>& done) { return test::pumpWithVirtualTime(scheduler, done); }

  LoopbackTokenServer server;
  // Declared ahead of http and client, whose initialisers both use it.
  rt::VirtualScheduler scheduler;
  // Counts the transfers the client asks the sender to stop.
  test::CountingSender http{net::makeSoupHttpSender(scheduler)};
  net::FixedAccessTokenSource tokens{true, std::string(kUserToken)};
  LivekitTokenClient client{scheduler, http, tokens, [this] { return server.base(); }};
};

TEST_F(VoiceTokenHardening, AStalledRequestIsStoppedAfterItsTimeOut) {
  server.mode = LoopbackTokenServer::Mode::hold;
  auto f = client.fetch("m1");
  // Waits until the server really holds the request, so that the time-out below has a transfer
  // under way to stop and not one that was never sent.
  ASSERT_TRUE(pump([&] { return server.held() == 1; }));
  scheduler.advance(LivekitTokenClient::kRequestTimeout - 1s);
  EXPECT_FALSE(f.ready()) << "still within its time";
  scheduler.advance(1s);
  // Read straight after the advance, with no further pumping: the time-out comes from the
  // scheduler and needs no socket event to be noticed.
  ASSERT_TRUE(f.ready()) << "a join would wait for it for ever";
  ASSERT_TRUE(f.failed());
  EXPECT_THROW(std::rethrow_exception(f.error()), net::HttpTimeoutError);
  EXPECT_EQ(http.cancelled, 1) << "stopped, not only given up on";
}

TEST_F(VoiceTokenHardening, AReplyOverTheCapFails) {
  for (auto mode : {LoopbackTokenServer::Mode::declaredTooLarge, LoopbackTokenServer::Mode::streamedTooLarge}) {
    SCOPED_TRACE(mode == LoopbackTokenServer::Mode::declaredTooLarge ? "declared length" : "chunked");
    server.mode = mode;
    auto f = client.fetch("m1");
    ASSERT_TRUE(pump([&] { return f.ready(); }));
    ASSERT_TRUE(f.failed()) << "3 MiB of reply taken as credentials";
    EXPECT_THROW(std::rethrow_exception(f.error()), net::HttpReplyTooLargeError);
  }
}

TEST_F(VoiceTokenHardening, ARedirectToPlainHttpElsewhereIsNotFollowed) {
  OtherAddressTokenServer other;
  if (!other.listening()) GTEST_SKIP() << "no 127.0.0.2 on this machine";
  server.mode = LoopbackTokenServer::Mode::redirect;
  server.redirectTo = other.base() + "/v1/livekit-token";
  // A client commonly turns a POST into a GET after a 302, while a 307 keeps the method and the
  // body. Both are tried, since following either one could carry the bearer token along.
  for (int status : {302, 307}) {
    SCOPED_TRACE(status);
    server.redirectStatus = status;
    auto f = client.fetch("m1");
    ASSERT_TRUE(pump([&] { return f.ready(); }));
    ASSERT_TRUE(f.failed()) << "the other address's credentials were taken";
    EXPECT_THROW(std::rethrow_exception(f.error()), net::HttpTransportError);
    // `other` lives through both passes, so zero here on the second pass covers the 302 and the
    // 307 together. It shows the redirect was refused before any request reached the other
    // address, not after reading its reply.
    EXPECT_EQ(other.requests, 0);
    EXPECT_EQ(other.authorization, "") << "the bearer token went to another address";
  }
}

}  // namespace
