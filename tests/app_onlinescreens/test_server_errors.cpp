// What the game server's errors do to a match the user resumed and plays:
// during play an error is shown and the match goes on; after a reconnect,
// only a rejoin refused in words that say the match can never be taken up
// again ends it; and a match the user saw end, quit or was kicked from is
// no longer offered to continue. The saved match follows the match.
#include "online_fixture.hpp"

#include "app/net/protocol.hpp"

using namespace zepo;
using namespace zepo::testing;
using namespace std::chrono_literals;
using session::GameType;

namespace {

struct ServerErrorsTest : OnlineFixture {
  // The saved match "old-1" resumed from the entry and playing at the
  // (stand-in) game page.
  void resumeAndPlay() {
    ASSERT_NO_FATAL_FAILURE(resumeSavedMatch("old-1"));
    server({{"type", "joined"}, {"matchId", "old-1"}, {"inviteCode", "ZZ99"}, {"gameType", "quelt"}, {"seat", 2},
            {"status", "in_progress"}, {"seats", Json::array({lobbySeatJson(2, "user-a")})}});
    server({{"type", "snapshot"}, {"seq", 1}, {"payload", {{"view", Json::object()}, {"stateVersion", 1}}}});
    settle();
    ASSERT_TRUE(hasKey("test-game-host"));
  }
  // The connection drops and comes back; the rejoin goes out.
  void reconnect() {
    ch()->serverClose();
    sched.advance(1s);
    authenticate();
    ASSERT_EQ(ch()->sentOfType("join").size(), 1u) << "the rejoin";
  }
  net::MatchSessionController& session() { return matches.at(0)->session(); }
  bool savedKept() {
    sched.runUntilIdle();
    for (const auto& m : saved.matches())
      if (m.matchId == "old-1") return true;
    return false;
  }
};

// One more table of the fixture, for each case of a table of cases.
struct Fresh : ServerErrorsTest {
  void TestBody() override {}
};

TEST_F(ServerErrorsTest, WhatEachErrorDoesToTheMatchAndItsSavedEntry) {
  struct Case {
    const char* name;
    bool rejoinFirst;
    std::vector<Json> said;  // null: the socket closes
    rt::Micros waitAfter;
    bool matchKept;
  };
  auto error = [](const char* text) { return Json{{"type", "error"}, {"message", text}}; };
  const Json upgrade = {{"type", "error"}, {"code", "upgrade_required"}, {"message", "This version is no longer supported"}};
  const Case cases[] = {
      {"play: emotes suspended", false, {error("Emotes suspended for 10 seconds")}, 0s, true},
      {"play: timer extended", false, {error("Your turn timer was extended")}, 0s, true},
      {"play: bidding has ended", false, {error("Bidding has ended")}, 0s, true},
      {"play: card no longer in hand", false, {error("That card is no longer in your hand")}, 0s, true},
      {"play: upgrade_required", false, {upgrade}, 0s, true},
      {"rejoin: server error", true, {error("Server error")}, 0s, true},
      {"rejoin: busy", true, {error("Server busy, try again")}, 0s, true},
      {"rejoin: too many connections", true, {error("Too many connections, try again in a minute")}, 0s, true},
      {"rejoin: rate limit", true, {error("Rate limit exceeded")}, 0s, true},
      {"rejoin: unrelated error just before joined", true,
       {error("Emotes suspended for 10 seconds"),
        {{"type", "joined"}, {"matchId", "old-1"}, {"inviteCode", "ZZ99"}, {"status", "in_progress"}}},
       0s, true},
      {"rejoin: upgrade_required", true, {upgrade}, 0s, true},
      {"rejoin: no answer (a time-out)", true, {}, 20s, true},
      {"rejoin: the socket closes", true, {nullptr}, 3s, true},
      {"rejoin: ended", true, {error("That match has ended"), error("That match has ended")}, 0s, false},
      {"rejoin: No match", true, {error("No match has that invite code"), error("No match has that invite code")}, 0s, false},
      {"rejoin: not seated", true, {error("You are not seated at this table"), error("You are not seated at this table")}, 0s, false},
      {"rejoin: complete", true, {error("The match is already COMPLETE"), error("The match is already COMPLETE")}, 0s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh t;
    t.resumeAndPlay();
    if (c.rejoinFirst) t.reconnect();
    for (const Json& m : c.said) {
      if (m.is_null()) {
        t.ch()->serverClose();
        t.sched.runUntilIdle();
      } else {
        t.server(m);
      }
    }
    if (c.waitAfter > 0s) t.sched.advance(c.waitAfter);
    t.settle();
    EXPECT_EQ(!t.session().matchGone().has_value(), c.matchKept);
    EXPECT_EQ(t.session().matchId().has_value(), c.matchKept);
    EXPECT_EQ(t.savedKept(), c.matchKept) << "the saved match follows the match";
    if (!c.said.empty() && !c.said.front().is_null()) {
      EXPECT_EQ(t.session().message(), net::textOr(c.said.front(), "message", "")) << "the server's words are shown";
    }
  }
}

// A match the user saw end, quit or was kicked from leaves the saved
// matches; closing the table without quitting keeps it to come back to.
TEST_F(ServerErrorsTest, AMatchOverForTheUserIsNoLongerOffered) {
  struct Case {
    const char* name;
    std::function<void(Fresh&)> act;
    bool kept;
  };
  const Case cases[] = {
      {"kicked",
       [](Fresh& t) { t.server({{"type", "kick"}, {"reason", "inactivity"}}); }, false},
      {"the match completes",
       [](Fresh& t) {
         t.server({{"type", "event"}, {"seq", 2}, {"event", {{"type", "match_won"}}},
                   {"payload", {{"view", Json::object()}, {"status", "complete"}, {"winner", 0}, {"stateVersion", 2}}}});
       },
       false},
      {"quit from the table",
       [](Fresh& t) {
         t.hostOptions.onlineSession->leaveMatch().ignore();
         t.sched.runUntilIdle();
         t.server({{"type", "quit"}});
       },
       false},
      {"the table closed without quitting",
       [](Fresh& t) {
         t.hostOptions = {};
         t.matches.at(0)->end().ignore();
         t.sched.runUntilIdle();
       },
       true},
      {"a round won, the match going on",
       [](Fresh& t) {
         t.server({{"type", "event"}, {"seq", 2}, {"event", {{"type", "round_won"}}},
                   {"payload", {{"view", Json::object()}, {"status", "in_progress"}, {"stateVersion", 2}}}});
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh t;
    t.resumeAndPlay();
    ASSERT_TRUE(t.savedKept());
    c.act(t);
    t.settle();
    EXPECT_EQ(t.savedKept(), c.kept);
  }
}

}  // namespace
