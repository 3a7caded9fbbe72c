// Match invites: the three calls, the list that follows the signed-in user
// with its dismissed invites, and the join step of the invite dialog.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/social/match_invites.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

using test::AccountsFixture;
using test::NotifyCounter;
using test::RecordingHttpPoster;

// Feeds hand-built invite JSON through the entry parser, the three server calls, the list
// controller and the join step, with scripted HTTP replies in place of a server. A test sets or
// holds a reply for a path, starts a call, lets the scheduler run, then reads the future, the
// recorded requests or the controller's state. The controller tests go further and change the
// signed-in user between fetches, since the list belongs to that user while the dismissed ids do
// not.
Json invite(const std::string& id, Json gameType = "quelt") {
  return Json{{"inviteId", id},           {"matchId", "m-" + id},       {"fromUserId", "u-" + id},
              {"fromUsername", "ann"},    {"fromDisplayName", "Ann"},   {"fromAvatarUrl", "female_2"},
              {"gameType", gameType}};
}

// Takes the base by value, so the caller's JSON stays as it was. The key is overwritten if present
// and added if not.
Json withKey(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}

// Also works on a copy; with it a test can tell an absent key from one that is null.
Json without(Json base, const std::string& key) {
  base.erase(key);
  return base;
}

TEST(MatchInviteEntryTest, ReadsByTheFieldRules) {
  const MatchInviteEntry full = MatchInviteEntry::fromJson(invite("i1", "boli"));
  EXPECT_EQ(full, (MatchInviteEntry{"i1", "ann", "Ann", "female_2", "boli"}));
  EXPECT_EQ(inviteModeLabel(full.gameType), "3v3");

  // Here username and avatar are absent while display name and game type are null. Both forms
  // count as not given: the name becomes "Unknown", the game type "quelt", and the other two stay
  // empty.
  const MatchInviteEntry sparse = MatchInviteEntry::fromJson(
      Json{{"inviteId", "i2"}, {"matchId", "m"}, {"fromUserId", "u"}, {"fromDisplayName", nullptr}, {"gameType", nullptr}});
  EXPECT_EQ(sparse, (MatchInviteEntry{"i2", std::nullopt, "Unknown", std::nullopt, "quelt"}));
  EXPECT_EQ(inviteModeLabel(sparse.gameType), "2v2");
  // An unknown game type gets the "2v2" label instead of failing; of the values tried here, "boli"
  // alone gives "3v3".
  EXPECT_EQ(inviteModeLabel("anything"), "2v2");

  // Each row spoils one field of an otherwise good invite. matchId and fromUserId are required
  // although the entry does not keep them, and null does not satisfy a required field. The
  // optional fields accept null but not a value of the wrong type.
  const std::vector<std::pair<const char*, Json>> broken = {
      {"no inviteId", without(invite("i"), "inviteId")},
      {"no matchId", without(invite("i"), "matchId")},
      {"fromUserId null", withKey(invite("i"), "fromUserId", nullptr)},
      {"fromUsername number", withKey(invite("i"), "fromUsername", 1)},
      {"fromDisplayName bool", withKey(invite("i"), "fromDisplayName", false)},
      {"fromAvatarUrl list", withKey(invite("i"), "fromAvatarUrl", Json::array())},
      {"gameType number", withKey(invite("i"), "gameType", 2)},
  };
  for (const auto& [name, json] : broken) {
    EXPECT_THROW(MatchInviteEntry::fromJson(json), game::TypeError) << name;
  }
}

class MatchInviteApiTest : public AccountsFixture {
 protected:
  void SetUp() override {
    // Auth has to be running before the sign-in. The calls below then carry the token of "me".
    startAuth();
    signIn("me");
  }
};

TEST_F(MatchInviteApiTest, CallsPostTheirBodiesAndReadTheirReplies) {
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({invite("i1"), invite("i2")})}});
  http.replyJson("/v1/match-invite", 200, Json{{"inviteId", "new-1"}});
  http.replyJson("/v1/match-invite-resolve", 200, Json{{"inviteCode", "ABC123"}});
  // All three calls start before the scheduler runs, so the recorded requests are expected in the
  // order of the calls: list, send, resolve.
  auto list = fetchMatchInvitesList(server);
  auto sent = sendMatchInvite(server, "m1", "u2");
  auto code = resolveMatchInvite(server, "i1");
  scheduler.runUntilIdle();
  ASSERT_EQ(list.value().size(), 2u);
  EXPECT_EQ(sent.value(), "new-1");
  EXPECT_EQ(code.value(), "ABC123");
  ASSERT_EQ(http.requests.size(), 3u);
  // The list call has no parameters but still posts an empty JSON object.
  EXPECT_EQ(Json::parse(http.requests[0].body), Json::object());
  EXPECT_EQ(Json::parse(http.requests[1].body), (Json{{"matchId", "m1"}, {"userId", "u2"}}));
  EXPECT_EQ(Json::parse(http.requests[2].body), (Json{{"inviteId", "i1"}}));
  EXPECT_EQ(http.requests[2].headers[0], (std::pair<std::string, std::string>{"Authorization", "Bearer tok-me"}));
}

TEST_F(MatchInviteApiTest, MissingOrBrokenReplies) {
  struct Case {
    const char* name;
    std::string path;
    Json reply;
    std::function<rt::Future<void>()> call;
    std::string message;  // empty: a TypeError
  };
  // The continuations drop the result, so three calls with different result types fit the one call
  // field of Case. A failure passes through them unchanged to the checks below.
  auto list = [&] { return fetchMatchInvitesList(server).then([](const std::vector<MatchInviteEntry>&) {}); };
  auto send = [&] { return sendMatchInvite(server, "m", "u").then([](const std::string&) {}); };
  auto resolve = [&] { return resolveMatchInvite(server, "i").then([](const std::string&) {}); };
  // For the two calls that return a single text, an empty, absent or wrongly typed value is
  // reported as missing, with a readable message. A list of the wrong shape is a TypeError
  // instead.
  const std::vector<Case> cases = {
      {"inviteId empty", "/v1/match-invite", Json{{"inviteId", ""}}, send, "Invite response missing inviteId"},
      {"inviteId number", "/v1/match-invite", Json{{"inviteId", 5}}, send, "Invite response missing inviteId"},
      {"inviteCode empty", "/v1/match-invite-resolve", Json{{"inviteCode", ""}}, resolve,
       "Invite response missing inviteCode"},
      {"inviteCode missing", "/v1/match-invite-resolve", Json::object(), resolve, "Invite response missing inviteCode"},
      {"invites not a list", "/v1/match-invites-list", Json{{"invites", "x"}}, list, ""},
      {"element not an object", "/v1/match-invites-list", Json{{"invites", Json::array({"x"})}}, list, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    http.replyJson(c.path, 200, c.reply);
    auto f = c.call();
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.failed());
    if (c.message.empty()) {
      EXPECT_THROW(std::rethrow_exception(f.error()), game::TypeError);
    } else {
      EXPECT_EQ(errorDisplayText(f.error()), "Bad state: " + c.message);
    }
  }
  // A null list reads as no invites, unlike the text "x" above, which fails.
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", nullptr}});
  auto none = fetchMatchInvitesList(server);
  scheduler.runUntilIdle();
  EXPECT_TRUE(none.value().empty());
}

class MatchInvitesControllerTest : public AccountsFixture {
 protected:
  MatchInvitesController invites{scheduler, auth, server};
  // Nobody is signed in yet, so each test decides when the first fetch happens.
  void SetUp() override { startAuth(); }
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& e : invites.invites()) out.push_back(e.inviteId);
    return out;
  }
};

TEST_F(MatchInvitesControllerTest, FollowsTheUserAndKeepsDismissedInvitesHidden) {
  invites.start().ignore();
  scheduler.runUntilIdle();
  // Starting while signed out must not ask the server, as there is no user to ask for.
  EXPECT_EQ(http.countTo("/v1/match-invites-list"), 0u);

  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({invite("i1"), invite("i2"), invite("i3")})}});
  signIn("u1");
  EXPECT_EQ(ids(), (std::vector<std::string>{"i1", "i2", "i3"}));
  EXPECT_EQ(invites.loadedUserId(), "u1");

  // Created after the first load, so the count covers the dismissal and not the sign-in.
  NotifyCounter notified(invites);
  invites.dismiss("i2");
  EXPECT_EQ(notified.take(), 1);
  EXPECT_EQ(ids(), (std::vector<std::string>{"i1", "i3"}));

  // The server still lists the dismissed i2. The controller filters the new reply, so i2 and i4
  // come in and i4 alone is shown.
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({invite("i2"), invite("i4")})}});
  invites.refetch().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(ids(), (std::vector<std::string>{"i4"}));

  // Sign-out empties at once; the dismissed set stays for the process.
  signOut();
  EXPECT_TRUE(ids().empty());
  EXPECT_FALSE(invites.loadedUserId());
  // i2 was dismissed under u1 and stays hidden for u2 as well, because the set is not tied to a
  // user.
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({invite("i2"), invite("i5")})}});
  signIn("u2");
  EXPECT_EQ(ids(), (std::vector<std::string>{"i5"}));
}

TEST_F(MatchInvitesControllerTest, AFailedFetchIsLoggedAndKeepsTheList) {
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({invite("i1")})}});
  signIn("u1");
  // One invite without its matchId makes the whole reply fail; the controller does not keep a part
  // of a list.
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({without(invite("i9"), "matchId")})}});
  rt::LogCapture log;
  auto f = invites.refetch();
  // loading is set as soon as refetch is called, before the scheduler has run anything.
  EXPECT_TRUE(invites.loading());
  scheduler.runUntilIdle();
  // The controller logs the failure and completes the future normally, so a caller cannot learn of
  // the failure from it.
  EXPECT_TRUE(f.succeeded());
  EXPECT_TRUE(log.contains("fetchMatchInvitesList failed: "));
  EXPECT_FALSE(invites.loading());
  EXPECT_EQ(ids(), (std::vector<std::string>{"i1"}));

  // A failure before anything was loaded leaves nothing loaded: the next
  // notification for the signed-in user tries again.
  signOut();
  http.replyJson("/v1/match-invites-list", 500, Json{{"error", "busy"}});
  signIn("u2");
  EXPECT_FALSE(invites.loadedUserId());
  // A token refresh for the same user is enough to fetch again, because loadedUserId is still
  // empty after the error reply.
  client->emit(AuthChangeEvent::tokenRefreshed, test::sessionFor("u2", "fresh"));
  scheduler.runUntilIdle();
  EXPECT_EQ(invites.loadedUserId(), "u2");
}

class MatchInviteJoinTest : public MatchInviteApiTest {
 protected:
  // Declared before join, whose callbacks write to it, so it is built first and destroyed last.
  std::vector<std::string> events;
  MatchInviteJoin join{server, "i1", [this] { events.push_back("close"); },
                       [this](const std::string& code) { events.push_back("join " + code); },
                       [this](const std::string& error) { events.push_back("error " + error); }};
};

TEST_F(MatchInviteJoinTest, ResolvesClosesAndJoins) {
  // Holding the reply keeps the first join running, so the second call really overlaps it.
  http.hold("/v1/match-invite-resolve");
  EXPECT_EQ(join.joinLabel(), "Join match");
  join.join();
  join.join();  // ignored while a join runs
  EXPECT_TRUE(join.joining());
  EXPECT_EQ(join.joinLabel(), "Joining\u2026");
  http.release("/v1/match-invite-resolve", HttpReply{200, "OK", R"({"inviteCode":"QX7"})"});
  scheduler.runUntilIdle();
  EXPECT_EQ(http.countTo("/v1/match-invite-resolve"), 1u);
  // The dialog closes before the match is joined, and the ignored second call adds no events.
  EXPECT_EQ(events, (std::vector<std::string>{"close", "join QX7"}));
}

TEST_F(MatchInviteJoinTest, AFailureShowsItsTextAndEnablesJoinAgain) {
  // The server answers 200, yet an empty code counts as a failure, so neither close nor join is
  // called.
  http.replyJson("/v1/match-invite-resolve", 200, Json{{"inviteCode", ""}});
  join.join();
  scheduler.runUntilIdle();
  EXPECT_EQ(events, (std::vector<std::string>{"error Bad state: Invite response missing inviteCode"}));
  EXPECT_FALSE(join.joining());

  http.hold("/v1/match-invite-resolve");
  join.join();
  join.dispose();  // the dialog went away
  http.release("/v1/match-invite-resolve", HttpReply{200, "OK", R"({"inviteCode":"QX7"})"});
  scheduler.runUntilIdle();
  // The one event is the earlier error. A reply that comes after dispose calls none of the
  // callbacks, even though it holds a good code.
  EXPECT_EQ(events.size(), 1u);
}

}  // namespace
}  // namespace zepo::social
