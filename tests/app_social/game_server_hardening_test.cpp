// The game-server requests keep to the same rules as the account service's:
// a request that does not answer is stopped after its time-out (virtual
// time), a reply over the cap fails, and a redirect goes only to https or
// to this computer. Against a hostile server on 127.0.0.1 through the
// product's libsoup sender, and against a script for what the sender is
// asked to do.
#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <string>
#include <vector>

#include "accounts_test_support.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/social/friends.hpp"
#include "app/social/profile.hpp"
#include "app_net/loopback_soup_server.hpp"

namespace zepo::social {
namespace {

using namespace std::chrono_literals;

// A plain-http server on 127.0.0.2: another address than the game
// server's, reachable from here. Answers everything with 200 {}.
class OtherAddressServer {
 public:
  OtherAddressServer() { soup_server_add_handler(server_.get(), "/", &OtherAddressServer::handle, this, nullptr); }
  bool listening() const { return server_.listening(); }
  std::string base() const { return server_.httpBase(); }
  int requests = 0;

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    ++static_cast<OtherAddressServer*>(data)->requests;
    soup_server_message_set_status(message, 200, nullptr);
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_STATIC, "{}", 2);
  }
  test::LoopbackSoupServer server_{"127.0.0.2"};
};

// The game server gone bad: "/v1/friends-list" answers as `mode` says.
class HostileGameServer {
 public:
  enum class Mode { hold, declaredTooLarge, streamedTooLarge, redirectElsewhere };

  HostileGameServer() { soup_server_add_handler(server_.get(), "/v1", &HostileGameServer::handle, this, nullptr); }
  std::string base() const { return server_.httpBase(); }

  Mode mode = Mode::hold;
  std::string redirectTo;
  std::size_t held() const { return held_.size(); }

 private:
  static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
    auto* self = static_cast<HostileGameServer*>(data);
    switch (self->mode) {
      case Mode::hold:
        self->held_.hold(message);
        break;
      case Mode::declaredTooLarge:
      case Mode::streamedTooLarge:
        // A JSON object of 3 MiB: whole, it would read as a friends list.
        test::answerPastTheCap(message, "{\"pad\":\"", self->mode == Mode::streamedTooLarge);
        break;
      case Mode::redirectElsewhere:
        soup_server_message_set_redirect(message, 302, self->redirectTo.c_str());
        break;
    }
  }

  test::LoopbackSoupServer server_;
  test::HeldRequests held_;
};

// The product's sender and client in virtual time; GLib turns the sockets.
class GameServerHardening : public ::testing::Test {
 protected:
  GameServerHardening() : env_("GAME_HTTP_URL=" + server.base() + "\n") {}

  bool pump(const std::function<bool()>& done) { return test::pumpWithVirtualTime(scheduler, done); }

  HostileGameServer server;
  test::ScopedAccountsEnv env_;
  rt::VirtualScheduler scheduler;
  // The product's sender, counting the transfers it is asked to stop.
  test::CountingSender http{makeSoupHttpPoster(scheduler)};
  GameServerClient client{scheduler, http, [] { return std::optional<std::string>("the-token"); }};
};

TEST_F(GameServerHardening, AStalledCallIsStoppedAfterItsTimeOut) {
  auto list = fetchFriendsList(client);
  ASSERT_TRUE(pump([&] { return server.held() == 1; }));
  scheduler.advance(GameServerClient::kRequestTimeout - 1s);
  EXPECT_FALSE(list.ready()) << "still within its time";
  scheduler.advance(1s);
  ASSERT_TRUE(list.failed());
  EXPECT_THROW(std::rethrow_exception(list.error()), net::HttpTimeoutError);
  EXPECT_THROW(std::rethrow_exception(list.error()), HttpTransportError) << "a transport failure to its callers";
  EXPECT_EQ(http.cancelled, 1) << "stopped, not only given up on";
}

TEST_F(GameServerHardening, AReplyOverTheCapFails) {
  for (auto mode : {HostileGameServer::Mode::declaredTooLarge, HostileGameServer::Mode::streamedTooLarge}) {
    SCOPED_TRACE(mode == HostileGameServer::Mode::declaredTooLarge ? "declared length" : "chunked");
    server.mode = mode;
    auto list = fetchFriendsList(client);
    ASSERT_TRUE(pump([&] { return list.ready(); }));
    ASSERT_TRUE(list.failed()) << "a 3 MiB object is no friends list";
    EXPECT_THROW(std::rethrow_exception(list.error()), net::HttpReplyTooLargeError);
  }
}

TEST_F(GameServerHardening, ARedirectToPlainHttpElsewhereIsNotFollowed) {
  OtherAddressServer other;
  if (!other.listening()) GTEST_SKIP() << "no 127.0.0.2 on this machine";
  server.mode = HostileGameServer::Mode::redirectElsewhere;
  server.redirectTo = other.base() + "/v1/friends-list";
  auto list = fetchFriendsList(client);
  ASSERT_TRUE(pump([&] { return list.ready(); }));
  ASSERT_TRUE(list.failed()) << "the other address's {} was taken as the friends list";
  EXPECT_THROW(std::rethrow_exception(list.error()), HttpTransportError);
  EXPECT_EQ(other.requests, 0);
}

// What each game-server call asks of the sender, and that the time-out
// stops the transfer (a script that never answers).
TEST(GameServerRequestRules, EveryCallCarriesTheServiceRulesAndATimeOutStopsIt) {
  rt::VirtualScheduler scheduler;
  test::ScopedAccountsEnv env;
  test::RecordingHttpPoster http(scheduler);
  GameServerClient client(scheduler, http, [] { return std::optional<std::string>("t"); });
  http.hold("/v1/friends-list");
  http.hold("/v1/account-delete");
  auto list = fetchFriendsList(client);
  auto deleted = deleteAccount(client);
  auto search = searchUsers(client, "ann");
  scheduler.runUntilIdle();
  ASSERT_EQ(http.requests.size(), 3u);
  for (const auto& request : http.requests) {
    SCOPED_TRACE(request.url);
    EXPECT_EQ(request.rules.maxReplyBytes, net::kMaxServiceReplyBytes);
    ASSERT_TRUE(request.rules.redirectAllowed);
    EXPECT_TRUE(request.rules.redirectAllowed("https://elsewhere.example/v1/friends-list"));
    EXPECT_TRUE(request.rules.redirectAllowed("http://127.0.0.1:8080/v1/friends-list"));
    EXPECT_FALSE(request.rules.redirectAllowed("http://elsewhere.example/v1/friends-list"));
  }
  EXPECT_TRUE(search.succeeded());
  scheduler.advance(GameServerClient::kRequestTimeout);
  ASSERT_TRUE(list.failed());
  ASSERT_TRUE(deleted.failed());
  EXPECT_THROW(std::rethrow_exception(deleted.error()), net::HttpTimeoutError);
  EXPECT_EQ(http.cancelled, (std::vector<std::size_t>{0, 1}));
  // An answer after the time-out changes nothing.
  http.release("/v1/friends-list", HttpReply{200, "OK", R"({"friends":[]})"});
  scheduler.runUntilIdle();
  EXPECT_THROW(std::rethrow_exception(list.error()), net::HttpTimeoutError);
}

}  // namespace
}  // namespace zepo::social
