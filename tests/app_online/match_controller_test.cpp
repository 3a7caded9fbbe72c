// The match controller over a real session on a scripted server and
// scripted voice rooms, in virtual time: presence from the seats, the
// background suspension, the exit request, and the end of the match.
#include <gtest/gtest.h>

#include "app/net/scripted_transport.hpp"
#include "app/online/match_controller.hpp"
#include "app/online/scripted_voice_rooms.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app_online/voice_test_support.hpp"

using namespace zepo;
using namespace zepo::online;
using namespace std::chrono_literals;
using game::Json;
using State = VoiceConnectionState;

namespace {

// Runs a match controller with its session and voice chat against scripted doubles, so that
// presence, background time and shutdown can be stepped through exactly. Server messages go in
// through the scripted channel, the seats decide whether another human is there, and voice joins
// or leaves a room accordingly. Time moves only when a test advances the virtual scheduler; after
// each step it is run until idle so that queued work is done before the checks. The doubles belong
// to the fixture and outlive the match, whose end still needs them.
Json seat(int n, const std::string& userId, bool bot = false) {
  Json j = {{"seat", n}, {"userId", userId}, {"displayName", userId}};
  // Written only for bots; for a human the key is missing and the reader's default applies.
  if (bot) j["isBot"] = true;
  return j;
}

class MatchTest : public ::testing::Test {
 protected:
  MatchTest()
      : transport(s), tokens(true, std::string("user-token")), rooms(s), credentials(s), lifecycle(s), store(s),
        preference(s, store) {}
  // The end's work still queued holds the session; let it finish while the
  // transport and the rooms are still here.
  void TearDown() override {
    // Destroying a match that is still running also ends it, so this queues work even in tests
    // that never call end().
    match.reset();
    s.runUntilIdle();
  }

  MatchServices services() {
    return MatchServices{s, transport, tokens, rooms, credentials, lifecycle, crashes, [] {
                           net::GameServerConfig c;
                           c.url = "ws://game.test/ws";
                           c.httpBase = [] { return std::string("http://game.test"); };
                           c.urlWithClient = [] { return std::string("ws://game.test/ws?client=desktop"); };
                           return c;
                         }};
  }
  void make() { match = MatchController::create(services(), preference); }
  net::MatchSessionController& session() { return match->session(); }
  VoiceChatController& voice() { return match->voice(); }
  std::shared_ptr<net::ScriptedChannel> ch() { return transport.channel(); }
  // Delivers one message and lets all its consequences finish, so a check may follow directly.
  void server(const Json& m) {
    ch()->serverSend(m);
    s.runUntilIdle();
  }
  void connectSession() {
    // Creates the match only if there is none, so a test can build it earlier; after a reset this
    // gives a new one.
    if (!match) make();
    session().start();
    s.runUntilIdle();
    // The socket has to be open before the reply can be sent, hence the idle run between start and
    // this.
    server({{"type", "authed"}});
  }
  void lobby(Json seats) {
    server({{"type", "lobby_update"}, {"matchId", "m1"}, {"inviteCode", "AB12"}, {"seat", 0}, {"seats", seats}});
  }
  // In the lobby with one other human, voice joined.
  void withOtherHuman() {
    connectSession();
    lobby(Json::array({seat(0, "me"), seat(1, "u2")}));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(voice().state(), State::connected);
  }
  // The kinds of message sent, in order. Pings are left out because their number depends on how
  // far time was advanced, and a mute carries its value, as in "voice_mute:true".
  std::vector<std::string> sentTypes() {
    std::vector<std::string> out;
    for (const Json& m : ch()->sent()) {
      const std::string type = m.value("type", "");
      if (type == "voice_mute") {
        out.push_back(type + (m.value("muted", false) ? ":true" : ":false"));
      } else if (type != "ping") {
        out.push_back(type);
      }
    }
    return out;
  }

  // Members are destroyed in reverse order, so the scheduler, which the others take in their
  // constructors, must stay first and the match last.
  rt::VirtualScheduler s;
  rt::LogCapture logs;
  net::ScriptedTransport transport;
  net::FixedAccessTokenSource tokens;
  ScriptedVoiceRooms rooms;
  fakes::ScriptedCredentials credentials;
  AppLifecycle lifecycle;
  RecordingCrashCapture crashes;
  platform::MemoryPreferenceStore store;
  shell::VoiceChatPreference preference;
  std::unique_ptr<MatchController> match;
};

// ---- presence ----

TEST_F(MatchTest, ASessionChangeWithoutAMatchIdLeavesVoiceAlone) {
  // Authenticated but at no table: without a match id there is nothing to compute presence for,
  // and no room is opened.
  connectSession();
  EXPECT_FALSE(voice().matchId());
  EXPECT_FALSE(voice().othersPresent());
  EXPECT_TRUE(rooms.rooms().empty());
}

TEST_F(MatchTest, OnlyAnotherHumanSeatCountsAsPresent) {
  connectSession();
  lobby(Json::array({seat(0, "me")}));
  EXPECT_EQ(voice().matchId(), std::optional<std::string>("m1"));
  EXPECT_FALSE(voice().othersPresent());

  // Three bots fill the table and still nobody is there to talk to, so no room is opened.
  server({{"type", "roster"},
          {"seats", Json::array({seat(0, "me"), seat(1, "bot-1", true), seat(2, "bot-2", true),
                                 seat(3, "bot-3", true)})}});
  EXPECT_FALSE(voice().othersPresent());
  EXPECT_TRUE(rooms.rooms().empty());

  // Seat 2 now holds a human, and this one roster is enough to make voice join without a further
  // call.
  server({{"type", "roster"},
          {"seats", Json::array({seat(0, "me"), seat(1, "bot-1", true), seat(2, "u2"), seat(3, "bot-3", true)})}});
  EXPECT_TRUE(voice().othersPresent());
  EXPECT_EQ(voice().state(), State::connected);
  // The join's microphone state went to the server as "voice_mute".
  EXPECT_EQ(ch()->sentOfType("voice_mute").size(), 1u);
  EXPECT_EQ(ch()->sentOfType("voice_mute")[0].dump(), R"({"type":"voice_mute","muted":true})");
}

// The rule behind presence on its own, as a function of the seats and the user's own seat. With
// the own seat unknown no seat can be excluded, so a single human counts as another one, even if
// it is the user.
TEST_F(MatchTest, PresenceTable) {
  struct Case {
    const char* name;
    std::vector<session::LobbySeat> seats;
    std::optional<int> own;
    bool present;
  };
  auto human = [](int n) { return session::LobbySeat{n, "u" + std::to_string(n), "", "P", false, std::nullopt, true}; };
  auto bot = [](int n) { return session::LobbySeat{n, "", "", "Bot", true, std::nullopt, true}; };
  const std::vector<Case> cases = {
      {"empty", {}, 0, false},
      {"only me", {human(0)}, 0, false},
      {"me and bots", {human(0), bot(1), bot(2), bot(3)}, 0, false},
      {"one other human", {human(0), bot(1), human(2)}, 0, true},
      {"seat unknown", {human(0)}, std::nullopt, true},
      {"only bots, seat unknown", {bot(1)}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(anotherHumanSeated(c.seats, c.own), c.present) << c.name;
  }
}

TEST_F(MatchTest, TheVoicePreferenceSetsTheControllersStartingState) {
  // Set before the match is created, because the controller takes its starting state from the
  // preference.
  preference.setEnabled(false);
  s.runUntilIdle();
  connectSession();
  EXPECT_FALSE(voice().enabled());
  // The same lobby as in withOtherHuman, which cannot be used here because it insists on a
  // connected voice.
  lobby(Json::array({seat(0, "me"), seat(1, "u2")}));
  EXPECT_TRUE(voice().othersPresent());
  EXPECT_TRUE(rooms.rooms().empty());
}

// ---- background and foreground ----

TEST_F(MatchTest, FortyFourSecondsInTheBackgroundKeepVoice) {
  withOtherHuman();
  lifecycle.pause();
  EXPECT_TRUE(match->backgroundTimerActive());
  // One second short of the 45 s after which voice is suspended.
  s.advance(44s);
  lifecycle.resume();
  s.runUntilIdle();
  EXPECT_FALSE(match->backgroundTimerActive());
  EXPECT_FALSE(match->voiceSuspended());
  EXPECT_EQ(voice().state(), State::connected);
  EXPECT_EQ(rooms.rooms().size(), 1u);
  EXPECT_FALSE(logs.contains("suspending voice"));
  s.advance(10s);  // the cancelled timer never fires
  EXPECT_EQ(voice().state(), State::connected);
}

TEST_F(MatchTest, ALongerStaySuspendsVoiceKeepingTheWishToTalkAndResumeReconnects) {
  withOtherHuman();
  // A join starts muted, so this toggle turns the microphone on; that is the wish which must
  // survive the suspension.
  voice().toggleSelfMute();
  s.runUntilIdle();
  ASSERT_FALSE(voice().selfMuted());

  lifecycle.pause();
  s.advance(30s);
  lifecycle.pause();  // a second pause restarts the 45 s
  // 30 + 44 = 74 s have passed since the first pause, but only 44 s since the second, so voice is
  // still connected. Two more seconds make 46 and the timer fires.
  s.advance(44s);
  EXPECT_EQ(voice().state(), State::connected);
  s.advance(2s);
  EXPECT_TRUE(match->voiceSuspended());
  EXPECT_TRUE(logs.contains("MatchController: app in background > 45s, suspending voice connection"));
  // Voice is idle although the other human is still seated; the suspension, not presence, took it
  // down.
  EXPECT_EQ(voice().state(), State::idle);
  EXPECT_FALSE(voice().userMuted());
  EXPECT_TRUE(rooms.rooms()[0]->disposed());

  lifecycle.resume();
  s.runUntilIdle();
  EXPECT_FALSE(match->voiceSuspended());
  EXPECT_TRUE(logs.contains("MatchController: resumed after suspension, recomputing presence"));
  EXPECT_EQ(voice().state(), State::connected);
  // The old room was disposed, so resuming opens a second one, with the microphone on again as the
  // user had left it.
  ASSERT_EQ(rooms.rooms().size(), 2u);
  EXPECT_TRUE(rooms.rooms()[1]->micEnabled());
  EXPECT_FALSE(voice().selfMuted());
}

TEST_F(MatchTest, AnExitRequestLeavesTheRoomBeforeTheApplicationGoes) {
  withOtherHuman();
  voice().toggleSelfMute();
  s.runUntilIdle();
  // Pausing first leaves a background timer running, which the exit has to cancel.
  lifecycle.pause();
  // The exit request completes through a future, so the application can wait until the room has
  // been left.
  auto exit = lifecycle.requestExit();
  s.runUntilIdle();
  ASSERT_TRUE(exit.succeeded());
  EXPECT_FALSE(match->backgroundTimerActive());
  EXPECT_EQ(voice().state(), State::idle);
  // An exit ends with the user muted, whereas a suspension keeps the microphone wish for the
  // return.
  EXPECT_TRUE(voice().userMuted());
  EXPECT_TRUE(rooms.rooms()[0]->disposed());
  EXPECT_EQ(sentTypes().back(), "voice_mute:true");
}

// ---- the end ----

TEST_F(MatchTest, EndDetachesLeavesDisposesInOrderAndOnlyOnce) {
  withOtherHuman();
  voice().toggleSelfMute();
  s.runUntilIdle();
  // Forgets what was sent while joining, so that sentTypes() below lists only the messages of the
  // end.
  ch()->clearSent();

  // The checks before the next idle run see what end() does at once: listeners are detached and
  // the leave has begun, but nothing is disposed yet.
  auto ended = match->end();
  EXPECT_TRUE(match->ended());
  EXPECT_FALSE(match->presenceAttached());
  EXPECT_EQ(lifecycle.listenerCount(), 0u);
  EXPECT_EQ(voice().state(), State::idle);  // the leave has begun
  EXPECT_FALSE(voice().disposed());
  EXPECT_FALSE(session().disposed());
  EXPECT_EQ(logs.count("MatchController.end() matchId=m1"), 1u);

  s.runUntilIdle();
  ASSERT_TRUE(ended.succeeded());
  EXPECT_EQ(rooms.rooms()[0]->calls().back(), "dispose");
  EXPECT_TRUE(voice().disposed());
  EXPECT_TRUE(session().disposed());
  // The mute goes out through the session, so voice must finish leaving before the session quits
  // and is disposed.
  EXPECT_EQ(sentTypes(), (std::vector<std::string>{"voice_mute:true", "quit"}));
  EXPECT_EQ(VoiceChatController::liveInstance(), nullptr);

  // A second call still gives a future that succeeds, but the work and its log line are not
  // repeated.
  auto again = match->end();
  s.runUntilIdle();
  EXPECT_TRUE(again.succeeded());
  EXPECT_EQ(logs.count("MatchController.end()"), 1u);

  // Nothing reaches the ended match any more.
  lifecycle.pause();
  EXPECT_FALSE(match->backgroundTimerActive());
}

TEST_F(MatchTest, TheEndFinishesWhenTheControllerGoesAwayAtOnce) {
  withOtherHuman();
  // Room and channel are fetched beforehand so that they can be inspected once the match is gone.
  auto room = rooms.room();
  auto channel = ch();
  auto ended = match->end();
  // The end has only begun here; its queued work must not depend on the controller object.
  match.reset();
  s.runUntilIdle();
  EXPECT_TRUE(ended.succeeded());
  EXPECT_TRUE(room->disposed());
  EXPECT_EQ(channel->sentOfType("quit").size(), 1u);
}

TEST_F(MatchTest, DestroyingAMatchThatWasNotEndedEndsIt) {
  withOtherHuman();
  auto room = rooms.room();
  auto channel = ch();
  // No end() was called, so the destructor has to start the same shutdown, including the quit to
  // the server.
  match.reset();
  s.runUntilIdle();
  EXPECT_TRUE(logs.contains("MatchController.end() matchId=m1"));
  EXPECT_TRUE(room->disposed());
  EXPECT_EQ(channel->sentOfType("quit").size(), 1u);
  EXPECT_EQ(lifecycle.listenerCount(), 0u);
}

TEST_F(MatchTest, EndBeforeAnyMatchLogsNull) {
  make();
  // No server message has arrived, so there is no match id and the log prints "null" in its place.
  match->end();
  s.runUntilIdle();
  EXPECT_TRUE(logs.contains("MatchController.end() matchId=null"));
  EXPECT_TRUE(session().disposed());
}

TEST_F(MatchTest, EachMatchHasItsOwnControllersAndOnlyOneRoomIsLive) {
  withOtherHuman();
  // The first match is ended but not destroyed, so its voice controller still exists and the
  // addresses below can be compared.
  match->end();
  s.runUntilIdle();
  auto next = MatchController::create(services(), preference);
  EXPECT_NE(&next->voice(), &voice());
  // The ended match took its listener away, so the one left belongs to the new match.
  EXPECT_EQ(lifecycle.listenerCount(), 1u);
  next->end();
  s.runUntilIdle();
  EXPECT_TRUE(crashes.entries().empty());
}

}  // namespace

namespace {

// The user is done with a match once: kicked, refused for good, the match
// complete, or a quit; each is told once, with the match id held last. An
// error during play, a lost connection or the end of the controller is not.
TEST_F(MatchTest, TheEndOfAMatchForTheUserIsToldOnce) {
  using Reason = MatchOverReason;
  const Json endedError = {{"type", "error"}, {"message", "That match has ended"}};
  // Closes the socket from the server side, gives the client a second to open a new one, and
  // authenticates on that.
  auto reconnect = [this] {
    ch()->serverClose();
    s.advance(1s);
    server({{"type", "authed"}});
  };
  struct Case {
    const char* name;
    std::function<void()> act;
    std::optional<Reason> told;  // none: not told (a kick afterwards is)
    bool ended = false;          // the controller was ended
  };
  const Case cases[] = {
      {"kicked", [this] { server({{"type", "kick"}}); }, Reason::kicked},
      {"complete",
       [this] {
         server({{"type", "snapshot"}, {"seq", 9},
                 {"payload", {{"view", Json::object()}, {"status", "complete"}, {"winner", 1}}}});
       },
       Reason::complete},
      {"quit", [this] { server({{"type", "quit"}}); }, Reason::left},
      {"refused for good after a reconnect",
       [this, reconnect, endedError] {
         reconnect();
         // The same error that is harmless during play is final once the connection was lost and
         // restored. It is sent twice, and still only one notice may come out.
         server(endedError);
         server(endedError);
       },
       Reason::gone},
      {"an error during play", [this, endedError] { server(endedError); }, std::nullopt},
      {"a lost connection", reconnect, std::nullopt},
      {"the table closed", [this] { match->end().ignore(); }, std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one fixture, so each begins by ending the previous match and building a new
    // one.
    match.reset();
    s.runUntilIdle();
    connectSession();
    server({{"type", "joined"}, {"matchId", "m1"}, {"inviteCode", "AB12"}, {"seat", 0}, {"status", "in_progress"}});
    std::vector<std::pair<std::string, Reason>> told;
    match->setOnMatchOver([&told](const std::string& id, Reason reason) { told.emplace_back(id, reason); });
    c.act();
    // The extra kick tests both directions. Where the end was already told it must add nothing;
    // where it was not, it shows that the match was still running.
    server({{"type", "kick"}});  // nothing more once told
    // An ended controller tells nothing, even on the kick. Otherwise the case's own reason is
    // expected, or kicked if it has none: after a lost connection told is empty, so the one notice
    // is the kick's.
    const std::optional<Reason> expected = c.ended ? std::nullopt : c.told ? c.told : Reason::kicked;
    ASSERT_EQ(told.size(), expected ? 1u : 0u);
    if (expected) EXPECT_EQ(told[0], std::make_pair(std::string("m1"), *expected));
  }
}

}  // namespace
