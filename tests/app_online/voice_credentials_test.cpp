// The voice token request: its shape, its failures, that no token reaches
// the log or an error, and one real round trip through libsoup against a
// server on 127.0.0.1.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <deque>

#include "app/online/voice_credentials.hpp"
#include "app/online/voice_services.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app_net/loopback_soup_server.hpp"

using namespace zepo;
using namespace zepo::online;

namespace {

constexpr const char* kUserToken = "user-access-token-xyz";

class RecordingPoster : public HttpPoster {
 public:
  explicit RecordingPoster(rt::Scheduler& s) : s_(s) {}
  rt::Future<HttpReply> post(const std::string& url, const HttpHeaders& headers, const std::string& body) override {
    urls.push_back(url);
    lastHeaders = headers;
    bodies.push_back(body);
    if (failWith) return rt::makeFailedFuture<HttpReply>(s_, std::make_exception_ptr(std::runtime_error(*failWith)));
    return rt::makeReadyFuture(s_, reply);
  }
  std::vector<std::string> urls;
  std::vector<std::string> bodies;
  HttpHeaders lastHeaders;
  HttpReply reply{200, R"({"url":"wss://voice.test","token":"room-token"})"};
  std::optional<std::string> failWith;

 private:
  rt::Scheduler& s_;
};

class CredentialsTest : public ::testing::Test {
 protected:
  CredentialsTest()
      : poster(s), tokens(true, std::string(kUserToken)),
        client(s, poster, tokens, [] { return std::string("https://game.test"); }) {}

  // The fetch's outcome: the credentials or the error text.
  std::variant<VoiceCredentials, std::string> fetch(const std::string& matchId = "m1") {
    auto f = client.fetch(matchId);
    s.runUntilIdle();
    if (f.failed()) return rt::describeError(f.error());
    return f.value();
  }

  rt::VirtualScheduler s;
  RecordingPoster poster;
  net::FixedAccessTokenSource tokens;
  LivekitTokenClient client;
};

TEST_F(CredentialsTest, PostsTheMatchWithTheBearerTokenAndReadsTheReply) {
  rt::LogCapture logs;
  auto result = fetch("m-42");
  ASSERT_TRUE(std::holds_alternative<VoiceCredentials>(result));
  EXPECT_EQ(std::get<VoiceCredentials>(result).url, "wss://voice.test");
  EXPECT_EQ(std::get<VoiceCredentials>(result).token, "room-token");
  EXPECT_EQ(poster.urls, (std::vector<std::string>{"https://game.test/v1/livekit-token"}));
  EXPECT_EQ(poster.bodies, (std::vector<std::string>{R"({"matchId":"m-42"})"}));
  EXPECT_EQ(poster.lastHeaders,
            (HttpHeaders{{"Authorization", std::string("Bearer ") + kUserToken}, {"Content-Type", "application/json"}}));
  EXPECT_TRUE(logs.lines().empty());
}

TEST_F(CredentialsTest, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string error;
    bool sent;
  };
  const std::vector<Case> cases = {
      {"forbidden", [&] { poster.reply = {403, R"({"error":"nope"})"}; }, "livekit-token failed (403)", true},
      {"server error", [&] { poster.reply = {500, ""}; }, "livekit-token failed (500)", true},
      {"no token in reply", [&] { poster.reply = {200, R"({"url":"wss://v"})"}; },
       "livekit-token reply: \"token\" is not a text", true},
      {"url not a text", [&] { poster.reply = {200, R"({"url":5,"token":"t"})"}; },
       "livekit-token reply: \"url\" is not a text", true},
      {"not an object", [&] { poster.reply = {200, "[]"}; }, "livekit-token reply is not a JSON object", true},
      {"transport", [&] { poster.failWith = "connection refused"; }, "connection refused", true},
      {"signed out", [&] { tokens.set(true, std::nullopt); }, "Not signed in", false},
      {"empty token", [&] { tokens.set(true, std::string()); }, "Not signed in", false},
      {"no account service", [&] { tokens.set(false, std::string(kUserToken)); }, "Supabase is not configured",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    poster.urls.clear();
    poster.bodies.clear();
    poster.reply = {200, R"({"url":"wss://voice.test","token":"room-token"})"};
    poster.failWith.reset();
    tokens.set(true, std::string(kUserToken));
    c.arrange();
    auto result = fetch();
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), c.error);
    EXPECT_EQ(poster.urls.size(), c.sent ? 1u : 0u);
  }
}

TEST_F(CredentialsTest, AMissingServerAddressFailsWithoutSending) {
  LivekitTokenClient unconfigured(s, poster, tokens, []() -> std::string { throw std::runtime_error("no server"); });
  auto f = unconfigured.fetch("m1");
  s.runUntilIdle();
  ASSERT_TRUE(f.failed());
  EXPECT_EQ(rt::describeError(f.error()), "no server");
  EXPECT_TRUE(poster.urls.empty());
}

TEST_F(CredentialsTest, TheDefaultServicesHaveNoVoiceRooms) {
  DefaultVoiceServices services(s, tokens);
  auto room = services.rooms().createRoom();
  auto connected = room->connect("wss://voice.test", "t");
  s.runUntilIdle();
  ASSERT_TRUE(connected.failed());
  EXPECT_EQ(rt::describeError(connected.error()), kVoiceUnavailable);
  EXPECT_FALSE(room->hasLocalParticipant());
}

// ---- libsoup against a loopback server ----

class LoopbackTokenServer {
 public:
  LoopbackTokenServer() {
    soup_server_add_handler(server_.get(), "/v1/livekit-token", &LoopbackTokenServer::handle, this, nullptr);
  }
  std::string base() const { return server_.httpBase(); }

  int status = 200;
  std::string method, authorization, contentType, body;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackTokenServer*>(data);
    self->method = soup_server_message_get_method(message);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    const char* auth = soup_message_headers_get_one(headers, "Authorization");
    self->authorization = auth != nullptr ? auth : "";
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    self->contentType = type != nullptr ? type : "";
    SoupMessageBody* requestBody = soup_server_message_get_request_body(message);
    self->body.assign(requestBody->data, requestBody->length);
    const std::string reply = R"({"url":"wss://voice.example","token":"issued-room-token"})";
    soup_server_message_set_status(message, self->status, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, reply.data(), reply.size());
  }

  test::LoopbackSoupServer server_;
};

using test::pumpUntilReady;

TEST(SoupVoiceCredentials, OneRoundTripAndARefusal) {
  rt::GlibScheduler scheduler;
  LoopbackTokenServer server;
  auto poster = makeSoupHttpPoster(scheduler);
  net::FixedAccessTokenSource tokens(true, std::string(kUserToken));
  LivekitTokenClient client(scheduler, *poster, tokens, [&] { return server.base(); });

  auto ok = client.fetch("m7");
  ASSERT_TRUE(pumpUntilReady(ok));
  ASSERT_TRUE(ok.succeeded()) << rt::describeError(ok.error());
  EXPECT_EQ(ok.value().url, "wss://voice.example");
  EXPECT_EQ(ok.value().token, "issued-room-token");
  EXPECT_EQ(server.method, "POST");
  EXPECT_EQ(server.authorization, std::string("Bearer ") + kUserToken);
  EXPECT_EQ(server.contentType, "application/json");
  EXPECT_EQ(server.body, R"({"matchId":"m7"})");

  server.status = 403;
  auto refused = client.fetch("m7");
  ASSERT_TRUE(pumpUntilReady(refused));
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(rt::describeError(refused.error()), "livekit-token failed (403)");
}

}  // namespace
