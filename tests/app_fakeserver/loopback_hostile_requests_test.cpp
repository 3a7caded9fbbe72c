// The loopback servers against requests that do not hold what their
// endpoints read: each gets a 400 (a forged-but-signed token a 401) and the
// server answers the next request as before. The account server's /_test/
// controls answer only when enabled; both servers keep hundreds of clients
// that connect at once waiting instead of turning them away.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fcntl.h>

#include "client_rig.hpp"
#include "tools/fakeauth/fake_auth_server.hpp"

namespace fakeserver_test {
namespace {

constexpr const char* kAnonKey = "zepo-dev-anon-key";

// A token signed with the development secret whose header and claims are
// whatever `header` and `claims` say.
std::string signedToken(const std::string& header, const std::string& claims) {
  const std::string input = devtoken::base64UrlEncode(header) + "." + devtoken::base64UrlEncode(claims);
  const std::string secret = devtoken::secretFromEnvironment();
  GHmac* hmac = g_hmac_new(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(secret.data()), secret.size());
  g_hmac_update(hmac, reinterpret_cast<const guchar*>(input.data()), static_cast<gssize>(input.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_hmac_get_digest(hmac, digest, &length);
  g_hmac_unref(hmac);
  return input + "." + devtoken::base64UrlEncode(std::string(reinterpret_cast<const char*>(digest), length));
}

std::string claimsFor(const std::string& userId) {
  return Json{{"sub", userId}, {"exp", devtoken::nowEpochSeconds() + 600}}.dump();
}

struct Request {
  const char* name;
  std::string method;
  std::string path;
  std::string body;
  int status;
};

fakeauth::FakeAuthOptions authOptions(bool testControls) {
  fakeauth::FakeAuthOptions options;
  options.anonKey = kAnonKey;
  options.testControls = testControls;
  return options;
}

// The headers of a request with the anon key, signed in as `user`.
net::HttpHeaders signedInHeaders(const std::string& user) {
  return {{"apikey", kAnonKey}, {"Authorization", "Bearer " + signedToken(R"({"alg":"HS256"})", claimsFor(user))}};
}

TEST(LoopbackHostileRequests, TheAccountServerAnswersMalformedRequests400AndCarriesOn) {
  fakeauth::FakeAuthServer server(authOptions(true));
  server.start();
  const std::string user = server.seedUser("ana@zepo.test", "ana", "Ana", true);
  Caller caller(server.baseUrl(), signedInHeaders(user));
  const std::string profile = "/rest/v1/profiles?id=eq." + user;
  const Request requests[] = {
      {"a number for the code", "POST", "/auth/v1/token?grant_type=pkce", R"({"auth_code":1})", 400},
      {"a list for the verifier", "POST", "/auth/v1/token?grant_type=pkce", R"({"auth_code":"c","code_verifier":[]})",
       400},
      {"a number for the refresh token", "POST", "/auth/v1/token?grant_type=refresh_token", R"({"refresh_token":5})",
       400},
      {"a number for the display name", "PATCH", profile, R"({"display_name":5})", 400},
      {"an object for the avatar", "PATCH", profile, R"({"avatar_url":{}})", 400},
      {"text for onboarded", "PATCH", profile, R"({"onboarded":"yes"})", 400},
      {"a number for the fault's path", "POST", "/_test/fault", R"({"path":5,"fault":"500"})", 400},
      {"a number for the fault", "POST", "/_test/fault", R"({"path":"/auth","fault":500})", 400},
      {"text for the count", "POST", "/_test/fault", R"({"path":"/auth","fault":"500","count":"2"})", 400},
      {"a count past any int", "POST", "/_test/fault", R"({"path":"/auth","fault":"500","count":1e30})", 400},
      {"a number for the next account", "POST", "/_test/next-account", R"({"email":7})", 400},
      {"a number for a username", "POST", "/_test/seed-user", R"({"email":"b@zepo.test","username":1})", 400},
      {"text for onboarded of a seeded user", "POST", "/_test/seed-user", R"({"email":"c@zepo.test","onboarded":"1"})",
       400},
      {"a list for the body", "POST", "/_test/seed-user", "[]", 400},
  };
  for (const Request& r : requests) {
    EXPECT_EQ(caller.status(r.method, r.path, r.body), r.status) << r.name;
    EXPECT_EQ(caller.status("GET", "/_test/stats"), 200) << "after " << r.name;
  }
  // Nothing was stored from the refused requests.
  EXPECT_EQ(server.profileOf(user)->value("display_name", Json()), "Ana");
  EXPECT_EQ(server.profileOf(user)->value("onboarded", Json()), true);
  EXPECT_EQ(caller.status("PATCH", profile, R"({"display_name":"Ana B","avatar_url":null})"), 204);
  EXPECT_EQ(server.profileOf(user)->value("display_name", Json()), "Ana B");
}

// A user's data nested `levels` deep, the body counting as the first level:
// {"data":{"v":[[...]]}}.
std::string userDataNested(std::size_t levels) {
  const std::size_t lists = levels - 2;
  return R"({"data":{"v":)" + std::string(lists, '[') + std::string(lists, ']') + "}}";
}

// Copying a value recurses once per level of nesting: a body nested past what
// the application itself reads is refused before anything copies it, and what
// is stored stays as it was.
TEST(LoopbackHostileRequests, TheAccountServerRefusesBodiesNestedDeeperThanTheApplicationReads) {
  fakeauth::FakeAuthServer server(authOptions(false));
  server.start();
  const std::string user = server.seedUser("ana@zepo.test", "ana", "Ana", true);
  Caller caller(server.baseUrl(), signedInHeaders(user));
  ASSERT_EQ(caller.status("PUT", "/auth/v1/user", R"({"data":{"theme":"dark"}})"), 200);
  const struct {
    std::size_t levels;
    int status;
  } cases[] = {{64, 200}, {65, 400}, {100000, 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.levels);
    EXPECT_EQ(caller.status("PUT", "/auth/v1/user", userDataNested(c.levels)), c.status);
    const Json stored = Json::parse(caller.reply("GET", "/auth/v1/user").body, nullptr, false);
    ASSERT_TRUE(stored.is_object());
    EXPECT_EQ(stored["user_metadata"].value("theme", ""), "dark");
    EXPECT_EQ(stored["user_metadata"].value("v", Json()).is_array(), c.status == 200);
    if (c.status == 200) EXPECT_EQ(caller.status("PUT", "/auth/v1/user", R"({"data":{"v":null}})"), 200);
  }
  EXPECT_EQ(caller.status("PATCH", "/rest/v1/profiles?id=eq." + user, R"({"display_name":"Ana B"})"), 204);
}

// A token signed with the development secret is still read with checked
// types: a header whose "alg" is not text is refused like any bad token.
TEST(LoopbackHostileRequests, SignedTokensWithHeadersOfOtherTypesAreRefused) {
  fakeauth::FakeAuthServer auth(authOptions(false));
  auth.start();
  const std::string user = auth.seedUser("ana@zepo.test", "ana", "Ana", true);
  Rig rig;
  for (const char* header : {R"({"alg":5})", R"({"alg":null})", R"({"alg":["HS256"]})", R"([1])"}) {
    SCOPED_TRACE(header);
    const std::string token = signedToken(header, claimsFor(user));
    Caller toAuth;
    toAuth.base = auth.baseUrl();
    toAuth.headers = {{"apikey", kAnonKey}, {"Authorization", "Bearer " + token}};
    EXPECT_EQ(toAuth.status("GET", "/auth/v1/user"), 401);
    EXPECT_EQ(toAuth.status("POST", "/auth/v1/logout"), 401);
    Caller toGame;
    toGame.base = rig.server.httpBase();
    toGame.headers = {{"Authorization", "Bearer " + token}};
    EXPECT_EQ(toGame.status("POST", "/v1/friends-list", "{}"), 401);
  }
  Caller toAuth;
  toAuth.base = auth.baseUrl();
  toAuth.headers = {{"apikey", kAnonKey}, {"Authorization", "Bearer " + signedToken(R"({"alg":"HS256"})", claimsFor(user))}};
  EXPECT_EQ(toAuth.status("GET", "/auth/v1/user"), 200);
}

TEST(LoopbackHostileRequests, TestControlsAnswerOnlyWhenEnabled) {
  fakeauth::FakeAuthServer server(authOptions(false));
  server.start();
  server.seedUser("ana@zepo.test", "ana", "Ana", true);
  Caller caller;
  caller.base = server.baseUrl();
  caller.headers = {{"apikey", kAnonKey}};
  for (const char* path : {"/_test/issued", "/_test/stats", "/_test/profiles"})
    EXPECT_EQ(caller.status("GET", path), 404) << path;
  EXPECT_EQ(caller.status("POST", "/_test/seed-user", R"({"email":"eve@zepo.test"})"), 404);
  EXPECT_EQ(caller.status("POST", "/_test/fault", R"({"path":"/auth","fault":"500"})"), 404);
  EXPECT_EQ(server.userIdOf("eve@zepo.test"), "");

  fakeauth::FakeAuthServer enabled(authOptions(true));
  enabled.start();
  caller.base = enabled.baseUrl();
  EXPECT_EQ(caller.status("GET", "/_test/issued"), 200);
  EXPECT_EQ(caller.status("POST", "/_test/seed-user", R"({"email":"eve@zepo.test"})"), 200);
  EXPECT_NE(enabled.userIdOf("eve@zepo.test"), "");
}

TEST(LoopbackHostileRequests, TheGameServerAnswersMalformedRequests400AndCarriesOn) {
  auto options = fastOptions();
  options.testControls = true;
  Rig rig(options);
  Caller caller;
  caller.base = rig.server.httpBase();
  caller.headers = {{"Authorization", "Bearer " + accessTokenFor("user-ana")}};
  const Request requests[] = {
      {"text for on", "POST", "/test/stall", R"({"on":"yes"})", 400},
      {"a number for the user to drop", "POST", "/test/drop", R"({"userId":5})", 400},
      {"a number for the user to kick", "POST", "/test/kick", R"({"userId":5,"reason":"x"})", 400},
      {"a list for the reason", "POST", "/test/kick", R"({"userId":"user-ben","reason":[]})", 400},
      {"a number for the friend", "POST", "/v1/friend-request", R"({"userId":5})", 400},
      {"a list for the query", "POST", "/v1/friend-search", R"({"query":[]})", 400},
      {"an object for the friendship", "POST", "/v1/friend-accept", R"({"friendshipId":{}})", 400},
      {"a number for the match", "POST", "/v1/match-invite", R"({"matchId":1,"userId":"user-ben"})", 400},
  };
  for (const Request& r : requests) {
    EXPECT_EQ(caller.status(r.method, r.path, r.body), r.status) << r.name;
    EXPECT_EQ(caller.status("POST", "/v1/friends-list", "{}"), 200) << "after " << r.name;
  }
  EXPECT_FALSE(rig.server.stalled());
}

// Opens `count` connections at once without the server's loop running:
// the kernel completes them only while the server's listen backlog has room.
int connectionsHeldWaiting(unsigned port, int count) {
  std::vector<int> sockets;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < count; ++i) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0) break;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno != EINPROGRESS) {
      close(fd);
      continue;
    }
    sockets.push_back(fd);
  }
  // Waits until every connection is complete, or (bounded) gives up on the
  // rest: a dropped handshake is retried only after a second or more.
  int complete = 0;
  const gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  std::vector<bool> done(sockets.size(), false);
  while (complete < static_cast<int>(sockets.size()) && g_get_monotonic_time() < deadline) {
    std::vector<pollfd> waiting;
    std::vector<size_t> index;
    for (size_t i = 0; i < sockets.size(); ++i) {
      if (!done[i]) {
        waiting.push_back({sockets[i], POLLOUT, 0});
        index.push_back(i);
      }
    }
    if (poll(waiting.data(), waiting.size(), 100) <= 0) continue;
    for (size_t k = 0; k < waiting.size(); ++k) {
      if (waiting[k].revents == 0) continue;
      int error = 0;
      socklen_t length = sizeof error;
      getsockopt(waiting[k].fd, SOL_SOCKET, SO_ERROR, &error, &length);
      done[index[k]] = true;
      if (error == 0) ++complete;
    }
  }
  for (int fd : sockets) close(fd);
  return complete;
}

TEST(LoopbackHostileRequests, HundredsOfClientsConnectingAtOnceAreHeldForTheServer) {
  Rig rig;
  EXPECT_EQ(connectionsHeldWaiting(rig.server.port(), 300), 300);
  fakeauth::FakeAuthServer auth(authOptions(false));
  auth.start();
  EXPECT_EQ(connectionsHeldWaiting(auth.port(), 300), 300);
  // The servers then serve them and whoever comes next.
  Caller caller;
  caller.base = rig.server.httpBase();
  EXPECT_EQ(caller.status("GET", "/"), 200);
}

}  // namespace
}  // namespace fakeserver_test
