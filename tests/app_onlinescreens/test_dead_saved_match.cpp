// Saved online matches the server refuses: the user is told why instead of
// landing back on the home page in silence, and a match refused for good
// leaves "Continue your match" and the "Continue Playing" list.
#include "online_fixture.hpp"

#include "app/online/match_notices.hpp"

using namespace zepo;
using namespace zepo::testing;
using session::GameType;

namespace {

struct DeadSavedMatchTest : OnlineFixture {
  // Opens the entry to resume a saved match and lets the server answer the
  // rejoin with `reply`.
  void resume(const Json& reply) {
    signIn();
    saved.remember(GameType::quelt, "ZZ99", "old-1", 2).ignore();
    sched.runUntilIdle();
    onlinescreens::EntryRequest r;
    r.savedMatch = saved.matches().at(0);
    openEntry(r);
    authenticate();
    settle();
    ASSERT_EQ(ch()->sentOfType("join").size(), 1u);
    server(reply);
    settle();
    settle();
  }
};

TEST_F(DeadSavedMatchTest, ARefusedResumeIsExplainedAndADeadMatchIsDropped) {
  struct Case {
    const char* error;
    bool dropped;
    const char* title;
  };
  const Case cases[] = {
      {"The match has already started", true, online::kMatchGoneTitle},
      {"No table has that invite code", true, online::kMatchGoneTitle},
      {"That match has ended", true, online::kMatchGoneTitle},
      {"Timed out waiting for the game server", false, "Couldn't rejoin the table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    resume({{"type", "error"}, {"message", c.error}});
    EXPECT_TRUE(hasKey("test-home"));
    ASSERT_TRUE(hasKey(online::kMatchGoneDialogKey)) << "never a silent return";
    EXPECT_EQ(textOf("match-gone-dialog-title"), c.title);
    EXPECT_EQ(textOf(online::kMatchGoneDialogTextKey), c.error);
    EXPECT_EQ(saved.matches().empty(), c.dropped);
    tap("match-gone-dialog-ok");
    settle();
    EXPECT_FALSE(hasKey(online::kMatchGoneDialogKey));
    saved.forget("old-1").ignore();
    sched.runUntilIdle();
  }
}

TEST_F(DeadSavedMatchTest, ATableTakenUpAgainAndThenLeftSaysNothing) {
  resume({{"type", "joined"}, {"matchId", "old-1"}, {"inviteCode", "ZZ99"}, {"seat", 2}, {"status", "lobby"},
          {"seats", {lobbySeatJson(2, "user-a")}}});
  ASSERT_TRUE(hasKey("lobby-leave"));
  tap("lobby-leave");
  settle();
  server({{"type", "quit"}});
  settle();
  EXPECT_TRUE(hasKey("test-home"));
  EXPECT_FALSE(hasKey(online::kMatchGoneDialogKey));
  EXPECT_EQ(saved.matches().size(), 1u);
}

TEST(ResumeFailureNotice, TheWordsThatMeanAMatchIsGone) {
  struct Case {
    const char* text;
    bool gone;
  };
  const Case cases[] = {
      {"Match has ENDED", true},         {"No match with that id", true},
      {"not seated at this table", true}, {"The match has already started", true},
      {"The table is full", true},        {"No table has that invite code", true},
      {"Could not connect to the game server", false}, {"Timed out authenticating", false},
      {"Not signed in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto notice = onlinescreens::resumeFailureNotice(c.text);
    EXPECT_EQ(notice.gone, c.gone);
    EXPECT_EQ(notice.text, c.text);
  }
}

}  // namespace
