// The online entry, the game chooser and the lobby against a scripted game
// server, tapped through by keyed rectangles in virtual time.
#include "online_fixture.hpp"

#include "app/onlinescreens/lobby_table.hpp"

using namespace zepo;
using namespace zepo::testing;
using namespace std::chrono_literals;
using session::GameType;

namespace {

// Walks from the entry page through the lobby to the game host, with the test playing the server.
// A tap puts client messages on the scripted channel, `server()` delivers a reply and lets the
// pages settle, and the result is read back through widget keys, the saved matches and the match
// controllers. The steps have an order: the account is started with signIn before openEntry, and a
// new connection is answered with authenticate before the create or join message is looked for. A
// last test calls the label and failure-text functions directly.
struct EntryTest : OnlineFixture {};

TEST_F(EntryTest, ASignedOutUserIsSentToSignIn) {
  // The account is started without a stored session, so the page meets a settled signed-out state.
  signIn(false);
  openEntry();
  EXPECT_TRUE(hasKey("online-sign-in-needed"));
  EXPECT_FALSE(hasKey("online-start-quelt"));
  // Signing in moves on without leaving the entry.
  client->emit(social::AuthChangeEvent::signedIn, social::AuthSession{"token-a", "user-a", std::nullopt});
  // The emitted event is delivered through the scheduler; settling afterwards gives the page time
  // to rebuild.
  sched.runUntilIdle();
  settle();
  EXPECT_TRUE(hasKey("online-start-quelt"));
  EXPECT_EQ(textOf("online-title"), "Play Online");
}

TEST_F(EntryTest, TypedCodesAreCheckedBeforeAnyLobbyOpens) {
  signIn();
  openEntry();
  auto* field = dynamic_cast<ui::TextField*>(tree.findByKey("online-code-field"));
  ASSERT_NE(field, nullptr);
  struct Case {
    const char* typed;
    bool opens;
  };
  // The accepted code has to come last, because it opens a lobby and `matches` never shrinks
  // during the test. It also shows the clean-up: " ab12cd " is trimmed and put in capitals, and
  // goes out as "AB12CD".
  const Case cases[] = {{"   ", false}, {"ab-12", false}, {"x", false}, {" ab12cd ", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    field->setText(c.typed);
    tap("online-join");
    settle();
    // `matches` grows when the entry asks for a controller, so zero means a refused code did not
    // get as far as creating a match.
    EXPECT_EQ(matches.size(), c.opens ? 1u : 0u);
  }
  EXPECT_TRUE(hasKey("lobby-loading"));
  EXPECT_EQ(textOf("lobby-loading-text"), "Joining table\u2026");
  authenticate();
  ASSERT_EQ(ch()->sentOfType("join").size(), 1u);
  EXPECT_EQ(ch()->sentOfType("join")[0]["inviteCode"], "AB12CD");
}

TEST_F(EntryTest, AnInvalidCodeFromALinkOpensTheChooserInstead) {
  signIn();
  // Set up before the entry opens, because the link's code is judged during opening and the log
  // line would otherwise be missed.
  rt::LogCapture log;
  onlinescreens::EntryRequest r;
  r.joinCode = "AB'; DROP";
  openEntry(r);
  EXPECT_TRUE(hasKey("online-start-quelt"));
  EXPECT_TRUE(matches.empty());
  EXPECT_TRUE(log.contains("refused an invite code"));
}

struct LobbyTest : OnlineFixture {
  // Signed in, "Start 2v2" tapped, connected and the table created.
  void createQueltTable(Json seats = Json::array({lobbySeatJson(0, "user-a")})) {
    signIn();
    openEntry();
    tap("online-start-quelt");
    settle();
    authenticate();
    ASSERT_EQ(ch()->sentOfType("create").size(), 1u);
    server({{"type", "created"}, {"matchId", "m1"}, {"inviteCode", "AB12CD"}, {"gameType", "quelt"}, {"seat", 0},
            {"status", "lobby"}, {"seats", seats}});
  }
};

TEST_F(LobbyTest, CreatingATableShowsItsCodeSeatsAndStartLabel) {
  createQueltTable();
  EXPECT_EQ(textOf("lobby-title"), "2v2 \u00b7 Lobby");
  EXPECT_EQ(textOf("lobby-code"), "AB12CD");
  EXPECT_EQ(textOf("lobby-seat-0-label"), "You");
  // The user holds seat 0 and Quelt partners sit two seats apart, so seat 2 is the partner.
  EXPECT_EQ(textOf("lobby-seat-2-label"), "Partner");
  EXPECT_EQ(textOf("lobby-seat-1-name"), "Tap to sit");
  EXPECT_TRUE(hasKey("lobby-bots-note"));
  // The match is saved as soon as the table exists, before any game has started, so a lobby can be
  // resumed too.
  EXPECT_EQ(saved.matches().size(), 1u);
  EXPECT_EQ(saved.matches()[0].inviteCode, "AB12CD");

  // A second human joins: the label and the note follow.
  server({{"type", "lobby_update"}, {"seats", Json::array({lobbySeatJson(0, "user-a"), lobbySeatJson(1, "user-b")})}});
  EXPECT_FALSE(hasKey("lobby-bots-note"));
  EXPECT_EQ(textOf("lobby-seat-1-name"), "user-b");
  EXPECT_EQ(textOf("lobby-seat-1-label"), "West");
}

// A table waiting for players, alone and then with a second human seated
// (the voice button shown): over a minute the page asks for no frame and
// keeps nothing on the frame clock, while the socket's heartbeat goes on.
TEST_F(LobbyTest, AWaitingLobbyAsksForNoFrame) {
  createQueltTable();
  auto wait = [this](int seconds) {
    settle(2000);  // the page's entrance and the seats' pictures
    // Drops a request left over from the entrance, so that only what the idle page asks for is
    // counted.
    tree.clearFrameRequest();
    int frames = 0, tickingSlices = 0;
    size_t pings = ch()->sentOfType("ping").size();
    // Time moves in 10 ms slices, 6000 of them for 60 s, so even a brief animation or a single
    // stray frame is seen.
    for (int ms = 0; ms < seconds * 1000; ms += 10) {
      sched.advance(10ms);
      if (ticker.activeCount() > 0) ++tickingSlices;
      // Does the layout a real frame would do and then clears the flag, so a page that keeps
      // asking is counted again in the next slice.
      if (tree.frameRequested()) {
        ++frames;
        tree.flushLayout();
        tree.clearFrameRequest();
      }
      if (ch()->sentOfType("ping").size() != pings) {
        pings = ch()->sentOfType("ping").size();
        ch()->serverSend({{"type", "pong"}});
      }
    }
    EXPECT_GE(pings, 10u) << "the heartbeat ran";
    return std::pair{frames, tickingSlices};
  };
  {
    SCOPED_TRACE("alone");
    auto [frames, ticking] = wait(60);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ticking, 0);
  }
  server({{"type", "lobby_update"}, {"seats", Json::array({lobbySeatJson(0, "user-a"), lobbySeatJson(1, "user-b")})}});
  ASSERT_EQ(textOf("lobby-seat-1-name"), "user-b");
  {
    SCOPED_TRACE("with a guest");
    auto [frames, ticking] = wait(60);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(ticking, 0);
  }
}

TEST_F(LobbyTest, TheCodeCopiesAndSaysSoForOneAndAHalfSeconds) {
  createQueltTable();
  tap("lobby-code");
  // The clipboard call is recorded by the fixture, which shows that the code itself was copied and
  // not the hint or a link.
  EXPECT_EQ(copied, std::vector<std::string>{"AB12CD"});
  EXPECT_EQ(textOf("lobby-code-hint"), "Copied");
  settle(1000);
  tap("lobby-code");  // a second tap within the time: gone 1500 ms after the first
  // About 1600 ms have now passed since the first tap, but only 600 since the second. The hint is
  // back, so the second tap did not restart the 1500 ms; had it done so, "Copied" would stay until
  // about 2500.
  settle(600);
  EXPECT_EQ(textOf("lobby-code-hint"), "Tap code to copy");
}

TEST_F(LobbyTest, StartHandsTheMatchToTheGameHostInPlaceOfTheLobby) {
  createQueltTable();
  tap("lobby-start");
  EXPECT_EQ(ch()->sentOfType("start").size(), 1u);
  server({{"type", "started"}, {"matchId", "m1"}, {"gameType", "quelt"}, {"seat", 0},
          {"roster", Json::array({lobbySeatJson(0, "user-a"), lobbySeatJson(1, "Computer 1", true),
                                  lobbySeatJson(2, "Computer 2", true), lobbySeatJson(3, "Computer 3", true)})}});
  settle();
  EXPECT_TRUE(hasKey("test-game-host"));
  EXPECT_FALSE(hasKey("lobby-start"));
  ASSERT_EQ(hostGame, GameType::quelt);
  // The host receives the very controller the lobby used, so the game goes on over the same match
  // instead of joining anew.
  EXPECT_EQ(hostOptions.matchController, matches.at(0));
  EXPECT_TRUE(hostOptions.onlineSession);
  EXPECT_FALSE(matches[0]->ended());  // the host owns it now
  // The host's exit goes back to the navigator's first page.
  hostOptions.onExit();
  settle();
  EXPECT_TRUE(hasKey("test-home"));
  // The exit goes past the entry page as well; returning just one page would show the chooser
  // here.
  EXPECT_FALSE(hasKey("online-start-quelt"));
}

TEST_F(LobbyTest, LeavingEndsTheMatchAndReturnsToTheChooser) {
  createQueltTable();
  tap("lobby-leave");
  EXPECT_EQ(ch()->sentOfType("quit").size(), 1u);
  // Leaving has two halves: the tap sends "quit", and the server's own "quit" confirms it before
  // the page is checked.
  server({{"type", "quit"}});
  settle();
  EXPECT_TRUE(hasKey("online-start-quelt"));
  EXPECT_TRUE(matches.at(0)->ended());
}

TEST_F(LobbyTest, AKickClosesTheLobbyThenShowsTheKickedDialog) {
  createQueltTable();
  server({{"type", "kick"}, {"reason", "inactivity"}});
  settle();
  EXPECT_TRUE(hasKey(online::kKickedDialogKey));
  EXPECT_FALSE(hasKey("lobby-start"));
  EXPECT_TRUE(matches.at(0)->ended());
  // A tap outside does not close it; OK does.
  tapAt({5, 5});
  EXPECT_TRUE(hasKey(online::kKickedDialogKey));
  tap(online::kKickedDialogOkKey);
  settle();
  EXPECT_FALSE(hasKey(online::kKickedDialogKey));
  EXPECT_TRUE(hasKey("online-start-quelt"));
}

TEST_F(LobbyTest, AResumeThatFailsForgetsTheMatchOnlyWhenItIsGone) {
  struct Case {
    const char* error;
    bool forgotten;
  };
  // The capitals in "ENDED" check that case is ignored. A time-out says nothing about the match
  // itself, so that one stays saved for another try.
  const Case cases[] = {{"Match has ENDED", true}, {"Timed out waiting for the game server", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    ASSERT_NO_FATAL_FAILURE(resumeSavedMatch("gone-1"));
    server({{"type", "error"}, {"message", c.error}});
    settle();
    EXPECT_TRUE(hasKey("test-home"));
    EXPECT_EQ(saved.matches().empty(), c.forgotten);
    // Empties the list for the next pass, because resumeSavedMatch takes the first saved match. It
    // matters for a failure that keeps the match.
    saved.forget("gone-1").ignore();
    sched.runUntilIdle();
  }
}

TEST(LobbyLabels, StartLabelAndRoles) {
  // The bots fill whatever seats the humans leave: Quelt has 4, so 1 human gives 3 bots, and boli
  // has 6, so 1 human gives 5. Once starting, the label drops the counts.
  EXPECT_EQ(onlinescreens::lobbyStartLabel(GameType::quelt, 1, false), "Start \u00b7 1 human, 3 bots");
  EXPECT_EQ(onlinescreens::lobbyStartLabel(GameType::quelt, 4, false), "Start \u00b7 4 humans, 0 bots");
  EXPECT_EQ(onlinescreens::lobbyStartLabel(GameType::boli, 1, false), "Start \u00b7 1 human, 5 bots");
  EXPECT_EQ(onlinescreens::lobbyStartLabel(GameType::boli, 5, true), "Starting\u2026");
  struct Case {
    GameType game;
    int seat;
    std::optional<int> mine;
    const char* label;
  };
  // Labels are relative to the user's own seat. In Quelt, seats 3 and 1 are two apart and so
  // partners; in boli, seats 1 and 3 are both odd and share a team, while 4 is even and does not.
  // With no own seat the label is the index plus one, so seat 2 reads "Seat 3".
  const Case cases[] = {
      {GameType::quelt, 2, std::nullopt, "Seat 3"}, {GameType::quelt, 1, 1, "You"},
      {GameType::quelt, 3, 1, "Partner"},           {GameType::quelt, 0, 1, "South"},
      {GameType::quelt, 2, 1, "North"},             {GameType::boli, 1, 3, "Teammate"},
      {GameType::boli, 4, 3, "Them"},               {GameType::boli, 5, std::nullopt, "Seat 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(onlinescreens::lobbyRoleLabel(c.game, c.seat, c.mine), c.label);
  // The phrase is found inside a longer sentence and in any case, so the server's wording around
  // it may vary.
  EXPECT_TRUE(onlinescreens::resumeFailureMeansGone("you are NOT SEATED here"));
  EXPECT_FALSE(onlinescreens::resumeFailureMeansGone("Could not connect to the game server"));
}

}  // namespace
