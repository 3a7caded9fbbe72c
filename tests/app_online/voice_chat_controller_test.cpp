// The voice chat controller against scripted rooms and credentials in
// virtual time: presence and the preference, joins with their three
// attempts and credential reuse, stale joins, the player's microphone,
// local muting of others, speakers, the live instance and disposal.
#include <gtest/gtest.h>

#include "app/online/scripted_voice_rooms.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app_online/voice_test_support.hpp"

using namespace zepo;
using namespace zepo::online;
using namespace std::chrono_literals;
using State = VoiceConnectionState;
using Mode = ScriptedVoiceRooms::ConnectMode;

namespace {

// Fixture that puts a controller on a virtual scheduler with scripted rooms and credentials, and
// records what it sends outwards: mute reports, crash captures and change notifications.
// Controller calls often only start work, so a test calls runUntilIdle before checking the
// outcome, and leaves that out when it wants to catch the state in between. The room and
// credential scripts are set before the call that will use them.
class VoiceTest : public ::testing::Test {
 protected:
  VoiceTest() : rooms(s), credentials(s) {}
  void TearDown() override {
    // The controller goes first, while the scheduler, rooms and credentials still exist, and the
    // scheduler then runs whatever its destruction left queued.
    voice.reset();
    s.runUntilIdle();
  }

  std::unique_ptr<VoiceChatController> make(bool enabled = true) {
    // The mute callback captures the fixture, so a controller made here must not outlive it. A
    // test that needs a second controller calls this directly; that one shares the rooms, the
    // credentials and both records but has no notification listener.
    auto c = std::make_unique<VoiceChatController>(
        s, rooms, credentials, enabled, [this](bool muted) { reports.push_back(muted); }, crashes);
    return c;
  }
  void build(bool enabled = true) {
    voice = make(enabled);
    listener = voice->listen([this] { ++notifications; });
  }
  // Another human at table "m1", joined.
  void joined() {
    // Builds only when the test has not done so itself, so an existing controller and its listener
    // are kept.
    if (!voice) build();
    voice->updatePresence(true, "m1");
    s.runUntilIdle();
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_EQ(voice->state(), State::connected);
    // The join itself reports the microphone as muted. Clearing here lets each test list just the
    // reports its own steps cause.
    reports.clear();
  }
  std::shared_ptr<ScriptedVoiceRoom> room() { return rooms.room(); }
  std::vector<std::string> roomCalls(std::size_t i) { return rooms.rooms().at(i)->calls(); }

  // Declared first because the constructor passes it to the rooms and credentials, and members are
  // built in declaration order. The controller comes after everything it refers to, so it is also
  // destroyed before them.
  rt::VirtualScheduler s;
  rt::LogCapture logs;
  ScriptedVoiceRooms rooms;
  fakes::ScriptedCredentials credentials;
  RecordingCrashCapture crashes;
  std::vector<bool> reports;
  std::unique_ptr<VoiceChatController> voice;
  rt::ListenerSubscription listener;
  int notifications = 0;
};

// ---- presence and preference ----

TEST_F(VoiceTest, JoinsOnlyWhileAnotherHumanIsPresentAndReportsTheMicrophoneMuted) {
  build();
  // Being alone records the match id without joining. A later tap on the microphone relies on that
  // id.
  voice->updatePresence(false, "m1");
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::idle);
  EXPECT_TRUE(rooms.rooms().empty());
  EXPECT_EQ(voice->matchId(), std::optional<std::string>("m1"));

  voice->updatePresence(true, "m1");
  // The state changes inside the call, before the scheduler has run any of the join, so a second
  // request can already see that one is under way.
  EXPECT_EQ(voice->state(), State::connecting);
  EXPECT_TRUE(voice->othersPresent());
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
  ASSERT_EQ(rooms.rooms().size(), 1u);
  EXPECT_EQ(roomCalls(0), (std::vector<std::string>{"connect wss://voice.test"}));
  EXPECT_EQ(room()->token(), "room-token-1");
  EXPECT_EQ(credentials.matchIds, (std::vector<std::string>{"m1"}));
  EXPECT_TRUE(voice->selfMuted());
  // Landing muted is reported once, although the microphone was never touched: the room's calls
  // above hold no "mic" entry.
  EXPECT_EQ(reports, (std::vector<bool>{true}));
  EXPECT_EQ(VoiceChatController::liveInstance(), voice.get());
  EXPECT_TRUE(logs.contains("VoiceChat: updatePresence(m1) — other human present, connecting"));
  EXPECT_TRUE(logs.contains("VoiceChat: connect(m1) starting"));
  EXPECT_TRUE(logs.contains("VoiceChat: _joinVoice(m1) attempt 1/3"));
  EXPECT_TRUE(logs.contains("VoiceChat: got credentials for m1, url=wss://voice.test"));
  EXPECT_TRUE(logs.contains("VoiceChat: room.connect succeeded for m1 (attempt 1)"));
  EXPECT_TRUE(logs.contains("VoiceChat: connect(m1) finished, joined=true state=VoiceConnectionState.connected"));
  // Searches for the token's prefix, so no numbered token may show up in the logs, even though the
  // url does.
  EXPECT_FALSE(logs.contains("room-token"));

  // Presence again while connected changes nothing.
  voice->updatePresence(true, "m1");
  s.runUntilIdle();
  EXPECT_EQ(rooms.rooms().size(), 1u);
}

TEST_F(VoiceTest, WithVoiceOffPresenceOnlyUpdatesAndSwitchingOnConnectsAtOnce) {
  build(/*enabled=*/false);
  voice->updatePresence(true, "m1");
  s.runUntilIdle();
  EXPECT_TRUE(voice->othersPresent());
  EXPECT_EQ(voice->state(), State::idle);
  EXPECT_TRUE(rooms.rooms().empty());
  // The change of presence is still announced to listeners, although no connection follows from
  // it.
  EXPECT_EQ(notifications, 1);

  voice->setEnabled(true);
  EXPECT_TRUE(logs.contains("VoiceChat: setEnabled(true)"));
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);

  voice->setEnabled(true);  // unchanged: nothing
  // The count stays at one because the unchanged call returns before it logs.
  EXPECT_EQ(logs.count("setEnabled("), 1u);
}

TEST_F(VoiceTest, SwitchingVoiceOffLeavesAndResetsTheWishToTalk) {
  joined();
  voice->toggleSelfMute();
  s.runUntilIdle();
  ASSERT_FALSE(voice->selfMuted());
  reports.clear();

  voice->setEnabled(false);
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::idle);
  // Switching voice off puts the wish back to muted, unlike leaving because one is alone, where
  // the wish is kept.
  EXPECT_TRUE(voice->userMuted());
  EXPECT_EQ(reports, (std::vector<bool>{true}));
  // The order matters: the room's listener is dropped before disconnect and dispose, so events
  // raised by the teardown do not come back to the controller.
  EXPECT_EQ(roomCalls(0), (std::vector<std::string>{"connect wss://voice.test", "mic on", "listener disposed",
                                                    "disconnect", "dispose"}));
  EXPECT_EQ(VoiceChatController::liveInstance(), nullptr);

  // Presence while switched off does not reconnect.
  voice->updatePresence(true, "m1");
  s.runUntilIdle();
  EXPECT_EQ(rooms.rooms().size(), 1u);
}

// Separates two flags: selfMuted is what the microphone is doing now, userMuted is what the player
// wants. After the leave they differ, true and false, and that difference is what lets the next
// join open the microphone without another tap.
TEST_F(VoiceTest, BeingAloneLeavesKeepingTheWishAndTheNextHumanReconnectsUnmuted) {
  joined();
  voice->toggleSelfMute();
  s.runUntilIdle();
  reports.clear();

  voice->updatePresence(false, "m1");
  EXPECT_TRUE(logs.contains("VoiceChat: updatePresence(m1) — alone in match, leaving"));
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::idle);
  EXPECT_TRUE(voice->selfMuted());
  EXPECT_FALSE(voice->userMuted());
  EXPECT_EQ(reports, (std::vector<bool>{true}));

  voice->updatePresence(true, "m1");
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
  EXPECT_FALSE(voice->selfMuted());
  EXPECT_EQ(roomCalls(1), (std::vector<std::string>{"connect wss://voice.test", "mic on"}));
  // The leave reports true and the rejoin reports false. No extra muted report comes in between,
  // because the rejoin goes straight to the wished state.
  EXPECT_EQ(reports, (std::vector<bool>{true, false}));
}

// ---- credentials and attempts ----

TEST_F(VoiceTest, CredentialsAreReusedFor570Seconds) {
  struct Case {
    rt::Micros rejoinAfter;
    int fetches;
  };
  // The cases sit one second either side of the limit: rejoining after 569 s uses the stored pair,
  // so one fetch in all, and after 571 s fetches a second time. Exactly 570 s is not pinned down.
  for (const Case& c : {Case{569s, 1}, Case{571s, 2}}) {
    SCOPED_TRACE(c.rejoinAfter.count());
    // A new source and controller per case, so neither the fetch count nor a stored pair carries
    // over from the case before.
    fakes::ScriptedCredentials fresh(s);
    VoiceChatController v(s, rooms, fresh, true, nullptr, crashes);
    v.connect("m1");
    s.runUntilIdle();
    v.leave();
    s.advance(c.rejoinAfter);
    v.connect("m1");
    s.runUntilIdle();
    EXPECT_EQ(v.state(), State::connected);
    EXPECT_EQ(fresh.fetches, c.fetches);
    // Disposed and drained inside the loop, so no queued work is left referring to these locals
    // when they go out of scope.
    v.dispose();
    s.runUntilIdle();
  }
}

TEST_F(VoiceTest, LaterAttemptsFetchFreshCredentialsAndTheThirdFailureGivesUp) {
  build();
  voice->connect("m1");  // fills the cache
  s.runUntilIdle();
  voice->leave();
  s.runUntilIdle();
  ASSERT_EQ(credentials.fetches, 1);

  // Each attempt takes one queued mode, so three failures use up the whole join and the next
  // connect finds the queue empty and succeeds.
  rooms.queueConnect(Mode::fail);
  rooms.queueConnect(Mode::fail);
  rooms.queueConnect(Mode::fail);
  logs.clear();
  voice->connect("m1");
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::error);
  // One fetch came from the first connect, none from attempt 1, and one each from attempts 2 and
  // 3. Fetching anew guards against retrying with a pair that may itself be the cause of the
  // failure.
  EXPECT_EQ(credentials.fetches, 3);  // the cached pair, then two fresh ones
  EXPECT_EQ(logs.count("VoiceChat: _joinVoice(m1) attempt "), 6u);  // three starts, three failures
  EXPECT_TRUE(logs.contains("VoiceChat: _joinVoice(m1) attempt 3 failed: could not reach the room server"));
  EXPECT_TRUE(logs.contains("VoiceChat: _joinVoice(m1) giving up after 3 attempts"));
  EXPECT_TRUE(logs.contains("VoiceChat: connect(m1) finished, joined=false state=VoiceConnectionState.error"));
  // One report for the join as a whole, not one per failed attempt.
  ASSERT_EQ(crashes.entries().size(), 1u);
  EXPECT_EQ(crashes.entries()[0].level, CrashLevel::error);
  EXPECT_EQ(crashes.entries()[0].tags, (CrashTags{{"voice_join_attempts", "3"}}));
  EXPECT_EQ(crashes.entries()[0].message, "could not reach the room server");
  // Starts at 1 because room 0 belongs to the earlier join that succeeded; the rest are the failed
  // attempts, and none may keep a listener or stay undisposed.
  for (std::size_t i = 1; i < rooms.rooms().size(); ++i) {
    EXPECT_TRUE(rooms.rooms()[i]->disposed());
    EXPECT_FALSE(rooms.rooms()[i]->hasActiveListener());
  }
  EXPECT_FALSE(voice->hasRoom());
  EXPECT_EQ(VoiceChatController::liveInstance(), nullptr);

  // From error, another human arriving connects again.
  voice->updatePresence(true, "m1");
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
}

TEST_F(VoiceTest, ATapRetriesFromTheErrorState) {
  build();
  rooms.queueConnect(Mode::fail);
  rooms.queueConnect(Mode::fail);
  rooms.queueConnect(Mode::fail);
  voice->updatePresence(true, "m1");
  s.runUntilIdle();
  ASSERT_EQ(voice->state(), State::error);
  const int fetches = credentials.fetches;
  // Presence was already true when the join failed, so these repeats are no change. If they did
  // retry, every presence update would start another round of three attempts and another crash
  // report.
  for (int i = 0; i < 20; ++i) voice->updatePresence(true, "m1");  // the same company: no retry
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::error);
  EXPECT_EQ(credentials.fetches, fetches);
  EXPECT_EQ(crashes.entries().size(), 1u);
  // The tap does two things at once: it starts a new join and records the wish to talk, so the
  // player lands unmuted.
  voice->toggleSelfMute();
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
  EXPECT_FALSE(voice->selfMuted());
}

TEST_F(VoiceTest, ACredentialFailureIsRetriedAndASecondAttemptCanSucceed) {
  build();
  credentials.failures = {"livekit-token failed (403)"};
  voice->connect("m1");
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
  EXPECT_EQ(credentials.fetches, 2);
  EXPECT_TRUE(logs.contains("VoiceChat: _joinVoice(m1) attempt 1 failed: livekit-token failed (403)"));
  // A join that recovers within its attempts leaves no crash report.
  EXPECT_TRUE(crashes.entries().empty());
  EXPECT_EQ(rooms.rooms().size(), 1u);  // no room before credentials
}

// ---- stale joins ----

TEST_F(VoiceTest, ALeaveDuringTheRoomConnectDiscardsTheRoomWhenItLands) {
  build();
  // The hanging connect stays open until completeConnect, which lets the leave fall in the middle
  // of a join.
  rooms.queueConnect(Mode::hang);
  voice->connect("m1");
  s.runUntilIdle();
  ASSERT_EQ(voice->state(), State::connecting);
  voice->leave();
  s.runUntilIdle();
  // Leaving does not wait for the open connect; the late room is dealt with when it arrives.
  EXPECT_EQ(voice->state(), State::idle);

  room()->completeConnect();
  s.runUntilIdle();
  EXPECT_TRUE(logs.contains("VoiceChat: _joinVoice(m1) superseded after connect, discarding room"));
  EXPECT_TRUE(logs.contains("VoiceChat: connect(m1) superseded while joining, ignoring result"));
  EXPECT_TRUE(room()->disposed());
  EXPECT_FALSE(room()->hasActiveListener());
  EXPECT_EQ(voice->state(), State::idle);
  EXPECT_FALSE(voice->hasRoom());
  // The stale join never went live, so there was no microphone state to report, neither on landing
  // nor on leaving.
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(VoiceChatController::liveInstance(), nullptr);
}

TEST_F(VoiceTest, AFailedAttemptOfAStaleJoinStopsBeforeTheNextAttempt) {
  build();
  credentials.hold = true;
  voice->connect("m1");
  s.runUntilIdle();
  voice->leave();
  // The held fetch fails only after the leave, so the failure reaches a join that is already out
  // of date. It must end there instead of fetching again for attempt 2.
  credentials.releaseOne("network down");
  s.runUntilIdle();
  EXPECT_TRUE(logs.contains("VoiceChat: _joinVoice(m1) aborting — superseded before attempt 2"));
  EXPECT_EQ(credentials.fetches, 1);
  EXPECT_EQ(voice->state(), State::idle);  // not error: the result was stale
  EXPECT_TRUE(crashes.entries().empty());
}

TEST_F(VoiceTest, ANewConnectAfterALeaveWinsOverTheOlderJoin) {
  build();
  rooms.queueConnect(Mode::hang);
  voice->connect("m1");
  s.runUntilIdle();
  voice->leave();
  // Accepted at once because the leave has already returned the state to idle. Only one hang was
  // queued, so this second room connects normally while the first is still open.
  voice->connect("m1");
  s.runUntilIdle();
  ASSERT_EQ(rooms.rooms().size(), 2u);
  EXPECT_EQ(voice->state(), State::connected);
  // The older room now lands while the newer one is live. The stale join may discard its own room
  // but must not touch the current room, its listener or the connected state.
  rooms.rooms()[0]->completeConnect();
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
  EXPECT_TRUE(rooms.rooms()[0]->disposed());
  EXPECT_FALSE(rooms.rooms()[1]->disposed());
  EXPECT_TRUE(rooms.rooms()[1]->hasActiveListener());
}

TEST_F(VoiceTest, ConnectWhileConnectingOrConnectedOnlyLogs) {
  build();
  rooms.queueConnect(Mode::hang);
  voice->connect("m1");
  // Nothing has run on the scheduler yet; the first call's immediate change to connecting is
  // enough to turn this one away.
  voice->connect("m1");
  EXPECT_TRUE(logs.contains("VoiceChat: connect(m1) no-op, already VoiceConnectionState.connecting"));
  s.runUntilIdle();
  ASSERT_TRUE(room());
  room()->completeConnect();
  s.runUntilIdle();
  voice->connect("m1");
  EXPECT_TRUE(logs.contains("VoiceChat: connect(m1) no-op, already VoiceConnectionState.connected"));
  s.runUntilIdle();
  EXPECT_EQ(rooms.rooms().size(), 1u);
  // The calls that did nothing did not count as new joins, so the one in flight was not superseded
  // by them.
  EXPECT_EQ(voice->generation(), 1u);
}

// ---- the player's microphone ----

TEST_F(VoiceTest, TappingTheMicrophoneWhileConnectingUnmutesWhenTheJoinLands) {
  build();
  rooms.queueConnect(Mode::hang);
  voice->connect("m1");
  s.runUntilIdle();
  voice->toggleSelfMute();
  EXPECT_TRUE(logs.contains("VoiceChat: toggleSelfMute() while connecting — will unmute on landing"));
  EXPECT_TRUE(voice->pendingUnmute());
  room()->completeConnect();
  s.runUntilIdle();
  EXPECT_FALSE(voice->selfMuted());
  EXPECT_FALSE(voice->pendingUnmute());
  EXPECT_TRUE(room()->micEnabled());
  // The join lands directly unmuted, so false is the only report; the muted report of an ordinary
  // join is left out.
  EXPECT_EQ(reports, (std::vector<bool>{false}));
  EXPECT_TRUE(logs.contains("VoiceChat: setMicrophoneEnabled(true) succeeded, selfMuted=false"));
}

TEST_F(VoiceTest, TappingTheMicrophoneWhileIdleConnectsAndUnmutes) {
  build();
  // Supplies the match id without company. The tap then connects anyway, so the player's own
  // request does not depend on another human being present.
  voice->updatePresence(false, "m1");
  voice->toggleSelfMute();
  EXPECT_TRUE(logs.contains("VoiceChat: toggleSelfMute() while disconnected — connecting to unmute"));
  s.runUntilIdle();
  EXPECT_EQ(voice->state(), State::connected);
  EXPECT_FALSE(voice->selfMuted());
  EXPECT_EQ(reports, (std::vector<bool>{false}));
}

TEST_F(VoiceTest, TappingTheMicrophoneWithoutAMatchOnlyRecordsTheWish) {
  build();
  voice->toggleSelfMute();
  s.runUntilIdle();
  EXPECT_TRUE(logs.contains("VoiceChat: toggleSelfMute() recorded unmuted intent, but no matchId yet"));
  EXPECT_FALSE(voice->userMuted());
  EXPECT_EQ(voice->state(), State::idle);
  // The recorded wish is itself a change that listeners hear about, even though the state stays
  // idle.
  EXPECT_EQ(notifications, 1);

  voice->updatePresence(true, "m1");  // the wish is kept for the first join
  s.runUntilIdle();
  EXPECT_FALSE(voice->selfMuted());
}

TEST_F(VoiceTest, TappingTheMicrophoneWhenConnectedSwitchesItOnAndOff) {
  joined();
  voice->toggleSelfMute();
  s.runUntilIdle();
  EXPECT_FALSE(voice->selfMuted());
  EXPECT_FALSE(voice->userMuted());
  voice->toggleSelfMute();
  s.runUntilIdle();
  EXPECT_TRUE(voice->selfMuted());
  EXPECT_TRUE(voice->userMuted());
  EXPECT_FALSE(room()->micEnabled());
  EXPECT_EQ(reports, (std::vector<bool>{false, true}));
  EXPECT_TRUE(logs.contains("VoiceChat: muted local mic"));
  // The entry is written before the tap takes effect. This one is from the second tap, which found
  // the microphone on; the first would have logged both flags as true.
  EXPECT_TRUE(logs.contains("VoiceChat: toggleSelfMute() tapped, state=VoiceConnectionState.connected "
                            "selfMuted=false userMuted=false"));
}

// A failed start must leave the visible state honest: selfMuted stays true, muted is reported
// again, and the denial is kept in a flag of its own until a later start succeeds.
TEST_F(VoiceTest, AMicrophoneThatCannotStartStaysOffAndIsReported) {
  joined();
  rooms.micFails = true;
  voice->toggleSelfMute();
  s.runUntilIdle();
  EXPECT_TRUE(voice->microphoneDenied());
  EXPECT_TRUE(voice->selfMuted());
  EXPECT_EQ(reports, (std::vector<bool>{true}));
  EXPECT_TRUE(logs.contains("VoiceChat: setMicrophoneEnabled(true) threw: microphone permission denied"));
  ASSERT_EQ(crashes.entries().size(), 1u);
  EXPECT_EQ(crashes.entries()[0].level, CrashLevel::error);

  rooms.micFails = false;  // the retry works
  // After a failure a single tap asks for the microphone again. The player does not have to tap
  // once to withdraw the failed wish and once more to renew it.
  voice->toggleSelfMute();
  s.runUntilIdle();
  EXPECT_FALSE(voice->microphoneDenied());
  EXPECT_FALSE(voice->selfMuted());
}

TEST_F(VoiceTest, LeavingWhileUnmutedReportsMutedOnce) {
  joined();
  voice->toggleSelfMute();
  s.runUntilIdle();
  reports.clear();
  voice->leave();
  // The second leave finds nothing to leave, so it adds no further report.
  voice->leave();
  s.runUntilIdle();
  EXPECT_EQ(reports, (std::vector<bool>{true}));
  EXPECT_TRUE(voice->selfMuted());
}

// ---- other participants ----

TEST_F(VoiceTest, ALocallyMutedParticipantStaysSilentAcrossReconnectsAndNewTracks) {
  rooms.members = {{"u2", 1}, {"u3", 2}};
  joined();
  EXPECT_TRUE(room()->hearing("u2"));
  // Takes effect on the room at once, with no scheduler run before the checks.
  voice->toggleParticipantMute("u2");
  EXPECT_TRUE(voice->isLocallyMuted("u2"));
  EXPECT_TRUE(room()->silenced("u2"));
  EXPECT_TRUE(room()->hearing("u3"));

  // A fresh track from someone already muted has to be silenced as well. It arrives as a room
  // event, so the scheduler must run before the result shows.
  room()->publishTrack("u2");
  s.runUntilIdle();
  EXPECT_TRUE(room()->silenced("u2"));

  // Local mutes belong to the controller and not to the room, so they are applied again to the
  // people found in the next one.
  voice->leave(true);
  voice->connect("m1");
  s.runUntilIdle();
  ASSERT_EQ(rooms.rooms().size(), 2u);
  EXPECT_TRUE(room()->silenced("u2"));
  EXPECT_TRUE(room()->hearing("u3"));

  room()->addParticipant("u4");
  s.runUntilIdle();
  EXPECT_TRUE(room()->hearing("u4"));

  voice->toggleParticipantMute("u2");
  EXPECT_FALSE(voice->isLocallyMuted("u2"));
  EXPECT_TRUE(room()->hearing("u2"));

  // Muting someone not in the room is remembered for when they come.
  voice->toggleParticipantMute("u5");
  room()->addParticipant("u5", 2);
  s.runUntilIdle();
  EXPECT_TRUE(room()->silenced("u5"));
}

TEST_F(VoiceTest, SpeakersFollowTheRoomAndAreClearedByALeave) {
  rooms.members = {{"u2", 1}};
  joined();
  room()->setSpeakers({"u2", "me"});
  s.runUntilIdle();
  EXPECT_TRUE(voice->isSpeaking("u2"));
  EXPECT_TRUE(voice->isSelfSpeaking());
  room()->setSpeakers({"me"});
  s.runUntilIdle();
  EXPECT_FALSE(voice->isSpeaking("u2"));
  // The participant goes while still listed as speaking. The removal alone has to clear them,
  // since no new speaker list follows, and it must leave the player's own entry in place.
  room()->setSpeakers({"u2", "me"});
  room()->removeParticipant("u2");
  s.runUntilIdle();
  EXPECT_FALSE(voice->isSpeaking("u2"));
  EXPECT_TRUE(voice->isSelfSpeaking());

  // Holds on to the room being left so that the test can still raise an event from it afterwards.
  auto old = room();
  voice->leave();
  // Speakers are cleared within the leave itself, before the scheduler runs.
  EXPECT_FALSE(voice->isSelfSpeaking());
  old->setSpeakers({"me"});  // a room left no longer reaches the controller
  s.runUntilIdle();
  EXPECT_FALSE(voice->isSpeaking("me"));
}

// ---- live instance and disposal ----

TEST_F(VoiceTest, ASecondControllerGoingLiveIsReportedAndTheFirstLeaves) {
  joined();
  // Going live replaces the one shared live instance. The newcomer wins and the older controller
  // is made to leave, with a single fatal entry naming both match ids.
  auto second = make();
  second->connect("m2");
  s.runUntilIdle();
  EXPECT_EQ(second->state(), State::connected);
  EXPECT_EQ(voice->state(), State::idle);
  EXPECT_EQ(VoiceChatController::liveInstance(), second.get());
  ASSERT_EQ(crashes.entries().size(), 1u);
  EXPECT_EQ(crashes.entries()[0].level, CrashLevel::fatal);
  EXPECT_EQ(crashes.entries()[0].message,
            "Two VoiceChatController instances went live at once (stale matchId=m1, new matchId=m2) — each "
            "MatchController owning a fresh instance should have prevented this.");
  second->dispose();
  s.runUntilIdle();
  EXPECT_EQ(VoiceChatController::liveInstance(), nullptr);
}

TEST_F(VoiceTest, DisposeLeavesTheRoomAndStopsNotifying) {
  joined();
  voice->toggleSelfMute();
  s.runUntilIdle();
  reports.clear();
  const int before = notifications;
  voice->dispose();
  EXPECT_TRUE(voice->disposed());
  // Disposal resets the wish to muted, as switching voice off does, although the player was
  // unmuted a moment before.
  EXPECT_TRUE(voice->userMuted());
  s.runUntilIdle();
  EXPECT_TRUE(room()->disposed());
  EXPECT_EQ(reports, (std::vector<bool>{true}));
  EXPECT_EQ(notifications, before + 1);  // the leave's own change, before the notifier ends
  // Still callable after disposal, but listeners no longer hear of it.
  voice->toggleParticipantMute("u2");
  EXPECT_EQ(notifications, before + 1);
}

TEST_F(VoiceTest, AnUnmuteLandingAfterDisposeReportsNothing) {
  joined();
  // The scheduler is not run before the dispose, so the switch is still pending. When it lands,
  // the controller must neither count as unmuted nor report; and as it never reported unmuted, the
  // leave has nothing to take back.
  voice->toggleSelfMute();  // the microphone is being switched on
  voice->dispose();
  s.runUntilIdle();
  EXPECT_TRUE(voice->selfMuted());
  EXPECT_TRUE(reports.empty());
  EXPECT_TRUE(room()->disposed());
}

TEST_F(VoiceTest, DestroyingTheControllerMidJoinLetsTheRoomGo) {
  build();
  rooms.queueConnect(Mode::hang);
  voice->connect("m1");
  s.runUntilIdle();
  // A shared pointer of the test's own keeps the room reachable after the controller is gone, so
  // the connect can still be completed.
  auto pending = room();
  voice.reset();
  pending->completeConnect();
  s.runUntilIdle();
  // The join's late result has to dispose of the room without relying on the destroyed controller.
  EXPECT_TRUE(pending->disposed());
  EXPECT_EQ(VoiceChatController::liveInstance(), nullptr);
}

TEST_F(VoiceTest, UnavailableRoomsEndInErrorWithoutTokensOrCrashReports) {
  UnavailableVoiceRooms unavailable(s);
  VoiceChatController v(s, unavailable, credentials, true, nullptr, crashes);
  EXPECT_FALSE(v.available());
  for (int i = 0; i < 20; ++i) {
    v.updatePresence(true, "m1");
    s.runUntilIdle();
  }
  v.toggleSelfMute();
  s.runUntilIdle();
  EXPECT_EQ(v.state(), State::error);
  // Availability is checked before credentials are asked for, so even the tap fetches no token.
  EXPECT_EQ(credentials.fetches, 0);
  EXPECT_TRUE(crashes.entries().empty());
  // Twenty presence updates and one tap produce a single log entry in total, which keeps repeated
  // presence from flooding the log.
  EXPECT_EQ(logs.count(std::string("skipped: ") + kVoiceUnavailable), 1u);
}

}  // namespace
