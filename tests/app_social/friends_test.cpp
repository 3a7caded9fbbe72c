// The game-server request rule and the friends calls and controller, in
// virtual time over a recording HTTP poster.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/social/friends.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

using test::AccountsFixture;
using test::NotifyCounter;
using test::RecordingHttpPoster;

// Builds a complete list entry that passes the reader's checks; the one name serves as both
// username and display name.
Json friendJson(const std::string& friendshipId, const std::string& userId, const std::string& name) {
  return Json{{"friendshipId", friendshipId}, {"userId", userId}, {"username", name}, {"displayName", name}};
}

// Gives the request tests a signed-in client without starting the controller, as the requests take
// their token from the client's session. The session must be stored before initialize(), which is
// what makes it current.
class RequestRuleTest : public AccountsFixture {
 protected:
  void SetUp() override { client->storedSession = test::sessionFor("me", "secret-token"); client->initialize({}).ignore(); }
};

TEST_F(RequestRuleTest, PostsJsonWithExactlyTheBearerAndContentTypeHeaders) {
  auto reply = server.post("/v1/friend-search", Json{{"query", "ann"}});
  scheduler.runUntilIdle();
  ASSERT_TRUE(reply.succeeded());
  // ASSERT stops the test here if nothing was sent, so the reference to the first request below
  // never points into an empty list.
  ASSERT_EQ(http.requests.size(), 1u);
  const auto& request = http.requests[0];
  EXPECT_EQ(request.url, "https://game.test/v1/friend-search");  // the base's final "/" removed
  // The whole header map is compared, so an additional header fails the test just as a missing one
  // does.
  EXPECT_EQ(request.headers, (HttpHeaders{{"Authorization", "Bearer secret-token"},
                                          {"Content-Type", "application/json"}}));
  EXPECT_EQ(Json::parse(request.body), (Json{{"query", "ann"}}));
}

TEST_F(RequestRuleTest, RepliesTurnIntoResultsOrStateErrors) {
  // A case with a result expects success; one without expects a failure carrying the message. An
  // empty message is therefore a real expectation in a failing case and unused in a successful
  // one.
  struct Case {
    const char* name;
    HttpReply reply;
    std::optional<Json> result;  // else the failure message
    std::string message;
  };
  // The success range ends between 299 and 300. A successful reply whose body is empty, is not
  // JSON or is not an object counts as an empty object. For a failure the message is the "error"
  // field if it is a non-empty text, else the reason phrase, else "Request failed". An empty
  // reason phrase is still a phrase: 500 with "" gives "", while 500 without one gives "Request
  // failed".
  const std::vector<Case> cases = {
      {"2xx object", {200, "OK", R"({"a":1})"}, Json{{"a", 1}}, ""},
      {"299 is success", {299, "OK", R"({"a":2})"}, Json{{"a", 2}}, ""},
      {"2xx empty body", {204, "No Content", ""}, Json::object(), ""},
      {"2xx not json", {200, "OK", "<html>"}, Json::object(), ""},
      {"2xx json list", {200, "OK", "[1,2]"}, Json::object(), ""},
      {"4xx error text", {400, "Bad Request", R"({"error":"Already friends"})"}, std::nullopt, "Already friends"},
      {"4xx empty error", {400, "Bad Request", R"({"error":""})"}, std::nullopt, "Bad Request"},
      {"4xx error not text", {400, "Bad Request", R"({"error":7})"}, std::nullopt, "Bad Request"},
      {"5xx not json", {502, "Bad Gateway", "oops"}, std::nullopt, "Bad Gateway"},
      {"empty reason phrase", {500, "", "oops"}, std::nullopt, ""},
      {"no reason phrase", {500, std::nullopt, "oops"}, std::nullopt, "Request failed"},
      {"300 fails", {300, std::nullopt, R"({"x":1})"}, std::nullopt, "Request failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http.reply("/v1/x", c.reply);
    auto f = server.post("/v1/x", Json::object());
    scheduler.runUntilIdle();
    if (c.result) {
      ASSERT_TRUE(f.succeeded());
      EXPECT_EQ(f.value(), *c.result);
    } else {
      ASSERT_TRUE(f.failed());
      // Only StateError is caught, so an error of another type leaves the test body and fails it.
      // The text shown to the user has a prefix that what() lacks: "Already friends" becomes "Bad
      // state: Already friends".
      try {
        std::rethrow_exception(f.error());
      } catch (const game::StateError& e) {
        EXPECT_EQ(std::string(e.what()), c.message);
      }
      EXPECT_EQ(errorDisplayText(f.error()), "Bad state: " + c.message);
    }
  }
}

// When no reply arrives at all, the poster's own error reaches the caller with its type intact and
// is shown without the "Bad state: " prefix that refused requests get.
TEST_F(RequestRuleTest, TransportFailuresPassThroughUnchanged) {
  http.failTransport("/v1/x", "Could not resolve host");
  auto f = server.post("/v1/x", Json::object());
  scheduler.runUntilIdle();
  ASSERT_TRUE(f.failed());
  EXPECT_THROW(std::rethrow_exception(f.error()), HttpTransportError);
  EXPECT_EQ(errorDisplayText(f.error()), "Could not resolve host");
}

// Three obstacles are tried in turn, each with a different call, and the single check at the end
// covers them all: the poster has seen no request. It uses the plain fixture because the request
// fixture would already be signed in.
TEST_F(AccountsFixture, WithoutSessionOrServerAddressNothingIsSent) {
  // No session at all.
  auto f = fetchFriendsList(server);
  scheduler.runUntilIdle();
  EXPECT_EQ(failureOf(f), "Not signed in");

  // A session without an access token.
  client->emit(AuthChangeEvent::signedIn, AuthSession{"", "u1", std::nullopt});
  scheduler.runUntilIdle();
  auto g = sendFriendRequest(server, "u2");
  scheduler.runUntilIdle();
  EXPECT_EQ(failureOf(g), "Not signed in");

  // Signed in, but no game server configured.
  signIn("u1");
  // This environment replaces the fixture's for the rest of the test and lacks the game server's
  // address. With u1 signed in and holding a token, the address is the only thing left to stop the
  // request.
  test::ScopedAccountsEnv bare("SUPABASE_URL=https://acct.test\nSUPABASE_ANON_KEY=anon\n");
  auto h = searchUsers(server, "x");
  scheduler.runUntilIdle();
  EXPECT_TRUE(h.failed());
  EXPECT_TRUE(http.requests.empty());
}

class FriendsApiTest : public RequestRuleTest {};

TEST_F(FriendsApiTest, EachCallPostsItsPathAndBody) {
  // The calls have different result types, so the two that return data drop it through then() to
  // fit one table of futures without a value.
  struct Case {
    std::function<rt::Future<void>()> call;
    std::string path;
    Json body;
  };
  const std::vector<Case> cases = {
      {[&] { return fetchFriendsList(server).then([](const FriendsList&) {}); }, "/v1/friends-list", Json::object()},
      {[&] { return sendFriendRequest(server, "u2"); }, "/v1/friend-request", Json{{"userId", "u2"}}},
      {[&] { return acceptFriendRequest(server, "f1"); }, "/v1/friend-accept", Json{{"friendshipId", "f1"}}},
      {[&] { return declineFriendRequest(server, "f2"); }, "/v1/friend-decline", Json{{"friendshipId", "f2"}}},
      {[&] { return unfriend(server, "u3"); }, "/v1/friend-unfriend", Json{{"userId", "u3"}}},
      {[&] { return searchUsers(server, "an").then([](const std::vector<UserSearchResult>&) {}); },
       "/v1/friend-search", Json{{"query", "an"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Emptied for each case so that the count of 1 below refers to this call alone. No reply is
    // prepared, so the poster's default answer must be good enough for every call to succeed.
    http.requests.clear();
    auto f = c.call();
    scheduler.runUntilIdle();
    EXPECT_TRUE(f.succeeded());
    ASSERT_EQ(http.requests.size(), 1u);
    EXPECT_EQ(RecordingHttpPoster::pathOf(http.requests[0].url), c.path);
    EXPECT_EQ(Json::parse(http.requests[0].body), c.body);
  }
}

TEST_F(FriendsApiTest, RepliesAreReadByTheRecordRules) {
  // One entry covers the lenient rules: a null display name becomes "Unknown" and a missing
  // username stays empty. At the top level, a null list and an absent one both read as empty
  // lists.
  http.replyJson("/v1/friends-list", 200,
                 Json{{"friends", Json::array({Json{{"friendshipId", "f1"}, {"userId", "u1"}, {"displayName", nullptr}}})},
                      {"incoming", nullptr}});
  auto lists = fetchFriendsList(server);
  http.replyJson("/v1/friend-search", 200,
                 Json{{"results", Json::array({Json{{"userId", "u9"}, {"username", "nine"}, {"avatarUrl", "male_1"}}})}});
  auto found = searchUsers(server, "n");
  // Both searches start before the scheduler runs, and each must get the reply set just ahead of
  // it. The second has an empty body, which the request rule turns into an empty object and the
  // reader into no results.
  http.reply("/v1/friend-search", HttpReply{200, "OK", ""});
  auto empty = searchUsers(server, "n");
  scheduler.runUntilIdle();
  ASSERT_TRUE(lists.succeeded());
  ASSERT_EQ(lists.value().friends.size(), 1u);
  EXPECT_EQ(lists.value().friends[0].displayName, "Unknown");
  EXPECT_FALSE(lists.value().friends[0].username);
  EXPECT_TRUE(lists.value().incoming.empty());
  EXPECT_TRUE(lists.value().outgoing.empty());
  ASSERT_TRUE(found.succeeded());
  EXPECT_EQ(found.value(), (std::vector<UserSearchResult>{{"u9", "nine", "Unknown", "male_1"}}));
  ASSERT_TRUE(empty.succeeded());
  EXPECT_TRUE(empty.value().empty());

  // Leniency ends here: the two ids are required texts, names must be texts when given, and lists
  // must hold objects. A bad entry fails the whole fetch instead of being skipped.
  const std::vector<std::pair<const char*, Json>> broken = {
      {"no friendshipId", Json{{"friends", Json::array({Json{{"userId", "u1"}}})}}},
      {"userId null", Json{{"incoming", Json::array({Json{{"friendshipId", "f"}, {"userId", nullptr}}})}}},
      {"username not text", Json{{"outgoing", Json::array({Json{{"friendshipId", "f"}, {"userId", "u"}, {"username", 3}}})}}},
      {"displayName not text", Json{{"friends", Json::array({Json{{"friendshipId", "f"}, {"userId", "u"}, {"displayName", true}}})}}},
      {"list not a list", Json{{"friends", "nope"}}},
      {"element not an object", Json{{"friends", Json::array({1})}}},
  };
  for (const auto& [name, body] : broken) {
    SCOPED_TRACE(name);
    http.replyJson("/v1/friends-list", 200, body);
    auto f = fetchFriendsList(server);
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.failed());
    // A malformed but successful reply is a TypeError, distinct from the StateError of a refused
    // request.
    EXPECT_THROW(std::rethrow_exception(f.error()), game::TypeError);
  }
}

class FriendsControllerTest : public AccountsFixture {
 protected:
  // The controller follows the signed-in user from its construction on: most tests below never
  // call friends.start() and still find the lists loaded after signIn(). As a member of the
  // derived class it is also destroyed before the fixture parts it was given.
  FriendsController friends{scheduler, auth, server};
  void SetUp() override { startAuth(); }
};

TEST_F(FriendsControllerTest, FollowsTheSignedInUser) {
  NotifyCounter notified(friends);
  friends.start().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(http.countTo("/v1/friends-list"), 0u);  // signed out: nothing asked
  EXPECT_TRUE(friends.friends().empty());

  // The reply has to be in place before signIn(), because the change of user is what sends the
  // fetch; no test code asks for the list here.
  http.replyJson("/v1/friends-list", 200, Json{{"friends", Json::array({friendJson("f1", "u2", "bo")})}});
  signIn("u1");
  EXPECT_EQ(http.countTo("/v1/friends-list"), 1u);
  EXPECT_EQ(friends.loadedUserId(), "u1");
  EXPECT_FALSE(friends.loading());
  ASSERT_EQ(friends.friends().size(), 1u);

  // A token refresh for the same user asks nothing.
  client->emit(AuthChangeEvent::tokenRefreshed, test::sessionFor("u1", "fresh"));
  scheduler.runUntilIdle();
  EXPECT_EQ(http.countTo("/v1/friends-list"), 1u);

  // Sign-out empties at once; another user loads their lists.
  const std::vector<FriendEntry> kept = friends.friends();
  // Discards the notifications of the sign-in and the load, so that the check after signOut()
  // counts only those of the sign-out.
  notified.take();
  signOut();
  EXPECT_TRUE(friends.friends().empty());
  EXPECT_FALSE(friends.loadedUserId());
  EXPECT_GE(notified.take(), 1);
  EXPECT_EQ(kept.size(), 1u);  // a list handed out stays as it was
  signIn("u3");
  // One fetch for u1 and one for u3 make 2, so neither the token refresh nor the sign-out has
  // asked the server for anything.
  EXPECT_EQ(http.countTo("/v1/friends-list"), 2u);
  EXPECT_EQ(friends.loadedUserId(), "u3");
}

TEST_F(FriendsControllerTest, AFailedFetchIsLoggedAndKeepsTheLists) {
  http.replyJson("/v1/friends-list", 200, Json{{"friends", Json::array({friendJson("f1", "u2", "bo")})}});
  signIn("u1");
  // This entry has no friendshipId, so the reply arrives with status 200 and fails only while
  // being read. The list loaded at sign-in must survive that.
  http.replyJson("/v1/friends-list", 200, Json{{"friends", Json::array({Json{{"userId", "u5"}}})}});
  rt::LogCapture log;
  auto f = friends.refetch();
  // Checked before the scheduler runs: the loading flag is raised inside the call, not when the
  // request goes out.
  EXPECT_TRUE(friends.loading());
  scheduler.runUntilIdle();
  // The returned future succeeds although the fetch failed, so a caller learns of the failure from
  // the log alone and must not take success as proof of new lists.
  EXPECT_TRUE(f.succeeded());
  EXPECT_TRUE(log.contains("fetchFriendsList failed: "));
  EXPECT_FALSE(friends.loading());
  ASSERT_EQ(friends.friends().size(), 1u);
  EXPECT_EQ(friends.friends()[0].userId, "u2");
}

TEST_F(FriendsControllerTest, StatusForReadsTheHeldLists) {
  http.replyJson("/v1/friends-list", 200,
                 Json{{"friends", Json::array({friendJson("f1", "both", "b")})},
                      {"incoming", Json::array({friendJson("f2", "both", "b"), friendJson("f3", "in", "i")})},
                      {"outgoing", Json::array({friendJson("f4", "out", "o")})}});
  signIn("u1");
  // The user "both" is a friend and has an incoming request; friendship wins. Requests in either
  // direction count as pending, and ids are compared with their case, so "OUT" does not match
  // "out".
  const std::vector<std::pair<std::string, FriendCardStatus>> cases = {
      {"both", FriendCardStatus::friend_}, {"in", FriendCardStatus::pending}, {"out", FriendCardStatus::pending},
      {"OUT", FriendCardStatus::none},     {"nobody", FriendCardStatus::none},
  };
  for (const auto& [user, status] : cases) EXPECT_EQ(friends.statusFor(user), status) << user;
}

TEST_F(FriendsControllerTest, MutationsRefetchOnlyAfterSuccess) {
  signIn("u1");
  ASSERT_EQ(http.countTo("/v1/friends-list"), 1u);
  struct Case {
    std::function<rt::Future<void>()> call;
    std::string path;
  };
  const std::vector<Case> cases = {
      {[&] { return friends.sendRequest("u2"); }, "/v1/friend-request"},
      {[&] { return friends.accept("f1"); }, "/v1/friend-accept"},
      {[&] { return friends.decline("f2"); }, "/v1/friend-decline"},
      {[&] { return friends.removeFriend("u3"); }, "/v1/friend-unfriend"},
  };
  // The sign-in has already fetched once. Each accepted change raises the expected count by one
  // before comparing, and the refused change that follows must leave it there: 2 after the first
  // case, 5 after the last.
  std::size_t lists = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto ok = c.call();
    scheduler.runUntilIdle();
    EXPECT_TRUE(ok.succeeded());
    EXPECT_EQ(http.countTo("/v1/friends-list"), ++lists);

    http.replyJson(c.path, 409, Json{{"error", "Not allowed"}});
    auto refused = c.call();
    scheduler.runUntilIdle();
    EXPECT_EQ(failureOf(refused), "Not allowed");
    EXPECT_EQ(http.countTo("/v1/friends-list"), lists);
  }
}

TEST_F(FriendsControllerTest, OverlappingRefetchesEndWithTheLastToComplete) {
  signIn("u1");
  // Set only after signIn(), whose own fetch must finish normally. From here on requests wait
  // until release() answers them, which keeps both refetches under way at the same time.
  http.hold("/v1/friends-list");
  auto first = friends.refetch();
  auto second = friends.refetch();
  http.release("/v1/friends-list", HttpReply{200, "OK", Json{{"friends", Json::array({friendJson("a", "ua", "a")})}}.dump()});
  scheduler.runUntilIdle();
  EXPECT_FALSE(friends.loading());  // each clears it at its end
  http.release("/v1/friends-list", HttpReply{200, "OK", Json{{"friends", Json::array({friendJson("b", "ub", "b")})}}.dump()});
  scheduler.runUntilIdle();
  // The second answer replaces the first instead of being merged with it, so a single entry
  // remains. The loading flag had already gone down after the first answer, so it does not show
  // that all fetches are finished.
  ASSERT_EQ(friends.friends().size(), 1u);
  EXPECT_EQ(friends.friends()[0].userId, "ub");
}

}  // namespace
}  // namespace zepo::social
