// Saved online matches the server refuses: the user is told why instead of
// landing back on the home page in silence, and a match refused for good
// leaves "Continue your match" and the "Continue Playing" list.
#include "online_fixture.hpp"

#include "app/online/match_notices.hpp"

using namespace zepo;
using namespace zepo::testing;
using namespace std::chrono_literals;
using session::GameType;

namespace {

struct DeadSavedMatchTest : OnlineFixture {
  // Opens the entry to resume a saved match and lets the server answer the
  // rejoin with `reply`.
  // The reply "silence": the server never answers; "close": the socket closes.
  void resume(const Json& reply) {
    ASSERT_NO_FATAL_FAILURE(resumeSavedMatch("old-1"));
    if (reply == "silence") {
      sched.advance(16s);
    } else if (reply == "close") {
      ch()->serverClose();
      sched.advance(16s);
    } else {
      server(reply);
    }
    settle();
    settle();
  }
};

TEST_F(DeadSavedMatchTest, ARefusedResumeIsExplainedAndADeadMatchIsDropped) {
  struct Case {
    const char* error;  // the text the user is shown
    bool dropped;
    const char* title;
    Json reply = nullptr;  // the error with that text when null
  };
  const char* kept = "Couldn't rejoin the table";
  const Case cases[] = {
      {"That match has ended", true, online::kMatchGoneTitle},
      {"No match has that invite code", true, online::kMatchGoneTitle},
      {"You are not seated at this table", true, online::kMatchGoneTitle},
      {"The match is complete", true, online::kMatchGoneTitle},
      {"The match has already started", false, kept},
      {"No table has that invite code", false, kept},
      {"Server busy, try again", false, kept},
      {"Rate limit exceeded", false, kept},
      {"Server error", false, kept, Json{{"type", "error"}}},
      {"This version is no longer supported", false, kept,
       Json{{"type", "error"}, {"code", "upgrade_required"}, {"message", "This version is no longer supported"}}},
      {"Timed out waiting for the game server", false, kept, Json("silence")},
      {"Timed out waiting for the game server", false, kept, Json("close")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + (c.reply.is_string() ? " (" + c.reply.get<std::string>() + ")" : std::string()));
    resume(c.reply.is_null() ? Json{{"type", "error"}, {"message", c.error}} : c.reply);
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
  EXPECT_TRUE(saved.matches().empty()) << "a table the user quit is not offered again";
}

TEST(ResumeFailureNotice, TheWordsThatMeanAMatchIsGone) {
  struct Case {
    const char* text;
    bool gone;
  };
  const Case cases[] = {
      {"Match has ENDED", true},         {"No match with that id", true},
      {"not seated at this table", true}, {"The match is Complete", true},
      {"The match has already started", false}, {"The table is full", false},
      {"No table has that invite code", false}, {"This version is no longer supported", false},
      {"Server busy, try again", false},  {"Rate limit exceeded", false},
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
