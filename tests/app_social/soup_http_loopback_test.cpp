// The libsoup poster and the request rule over it against a small HTTP server
// on 127.0.0.1 (random port): the request as the server sees it, a success,
// a refusal with an error text, a refusal with only a reason phrase, and a
// server that is not there.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <string>
#include <vector>

#include "accounts_test_support.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app_net/loopback_soup_server.hpp"
#include "app/social/friends.hpp"
#include "app/social/profile.hpp"

namespace zepo::social {
namespace {

class LoopbackServer {
 public:
  LoopbackServer() { soup_server_add_handler(server_.get(), "/v1", &LoopbackServer::handle, this, nullptr); }
  std::string base() const { return server_.httpBase(); }

  struct Seen {
    std::string method, path, authorization, contentType, body;
  };
  std::vector<Seen> seen;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    SoupMessageHeaders* headers = soup_server_message_get_request_headers(message);
    auto header = [headers](const char* name) {
      const char* v = soup_message_headers_get_one(headers, name);
      return std::string(v != nullptr ? v : "");
    };
    SoupMessageBody* body = soup_server_message_get_request_body(message);
    GBytes* bytes = soup_message_body_flatten(body);
    gsize size = 0;
    const char* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    self->seen.push_back({soup_server_message_get_method(message), path, header("Authorization"),
                          header("Content-Type"), std::string(raw != nullptr ? raw : "", size)});
    g_bytes_unref(bytes);

    const std::string p = path;
    if (p == "/v1/friend-search") {
      const std::string reply = R"({"results":[{"userId":"u9","displayName":"Nine"}]})";
      soup_server_message_set_status(message, 200, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, reply.data(), reply.size());
    } else if (p == "/v1/friend-request") {
      const std::string reply = R"({"error":"Already friends"})";
      soup_server_message_set_status(message, 409, nullptr);
      soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, reply.data(), reply.size());
    } else {
      soup_server_message_set_status(message, 503, "Down for maintenance");
      soup_server_message_set_response(message, "text/plain", SOUP_MEMORY_COPY, "down", 4);
    }
  }

  test::LoopbackSoupServer server_;
};

TEST(SoupHttpLoopback, TheRequestRuleOverLibsoup) {
  LoopbackServer loopback;
  test::ScopedAccountsEnv env("GAME_HTTP_URL=" + loopback.base() + "\n");
  rt::GlibScheduler scheduler;
  auto http = makeSoupHttpPoster(scheduler);
  GameServerClient server(scheduler, *http, [] { return std::optional<std::string>("loopback-token"); });

  auto found = searchUsers(server, "nine");
  test::pumpUntilReady(found);
  ASSERT_TRUE(found.succeeded()) << rt::describeError(found.error());
  ASSERT_EQ(found.value().size(), 1u);
  EXPECT_EQ(found.value()[0].displayName, "Nine");
  ASSERT_EQ(loopback.seen.size(), 1u);
  EXPECT_EQ(loopback.seen[0].method, "POST");
  EXPECT_EQ(loopback.seen[0].path, "/v1/friend-search");
  EXPECT_EQ(loopback.seen[0].authorization, "Bearer loopback-token");
  EXPECT_EQ(loopback.seen[0].contentType, "application/json");
  EXPECT_EQ(Json::parse(loopback.seen[0].body), (Json{{"query", "nine"}}));

  auto refused = sendFriendRequest(server, "u9");
  test::pumpUntilReady(refused);
  ASSERT_TRUE(refused.failed());
  EXPECT_EQ(errorDisplayText(refused.error()), "Bad state: Already friends");

  auto deleted = deleteAccount(server);
  test::pumpUntilReady(deleted);
  ASSERT_TRUE(deleted.failed());
  EXPECT_EQ(errorDisplayText(deleted.error()), "Bad state: Down for maintenance");
  EXPECT_EQ(loopback.seen.back().body, "{}");
}

TEST(SoupHttpLoopback, NoServerIsATransportFailure) {
  unsigned port = 0;
  {
    LoopbackServer gone;  // take a free port, then close it
    port = static_cast<unsigned>(std::stoi(gone.base().substr(gone.base().rfind(':') + 1)));
  }
  test::ScopedAccountsEnv env("GAME_HTTP_URL=http://127.0.0.1:" + std::to_string(port) + "\n");
  rt::GlibScheduler scheduler;
  auto http = makeSoupHttpPoster(scheduler);
  GameServerClient server(scheduler, *http, [] { return std::optional<std::string>("t"); });
  auto f = fetchFriendsList(server);
  test::pumpUntilReady(f);
  ASSERT_TRUE(f.failed());
  EXPECT_THROW(std::rethrow_exception(f.error()), HttpTransportError);
}

TEST(SoupHttpLoopback, PendingRequestsFailWhenThePosterGoes) {
  LoopbackServer loopback;
  rt::GlibScheduler scheduler;
  auto http = makeSoupHttpPoster(scheduler);
  auto f = http->start(net::HttpRequest{"POST", loopback.base() + "/v1/friends-list", {}, "{}"}, {}).reply;
  http.reset();
  test::pumpUntilReady(f);
  ASSERT_TRUE(f.failed());
  EXPECT_THROW(std::rethrow_exception(f.error()), HttpTransportError);
}

}  // namespace
}  // namespace zepo::social
