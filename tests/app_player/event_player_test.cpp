// The event player: queueing, beats, pacing, pause and resume, finishBeat,
// snapshots, the ready handshake, acts and disposal.
#include <gtest/gtest.h>

#include "app/player/event_player.hpp"
#include "app/player/quelt_play.hpp"
#include "player_test_support.hpp"

namespace zepo::player {
namespace {

using namespace testing;
using std::chrono::milliseconds;

// A play whose length (and trail) the test chooses.
class ScriptedPlay final : public GamePlay {
 public:
  // Inside the initializer list the name in the brackets is the parameter and the one before them
  // the member, so equal names are fine here. A null trail means that the queue goes on directly
  // after the beat.
  ScriptedPlay(std::string name, rt::Micros length, GamePlayPtr trail = nullptr)
      : name(std::move(name)), length(length), trail(std::move(trail)) {}
  rt::Micros duration() const override { return length; }
  GamePlayPtr trailPlay() const override { return trail; }
  std::string name;
  rt::Micros length;
  GamePlayPtr trail;
};

// Events {"type": name, "ms": length, "trailMs": trail length}; the keyframe
// is the event's payload. A card is shown with a 400 ms beat, a cut silently;
// other actions are not planned.
const Playbook& scriptedPlaybook() {
  // A function-local static lives until the program ends, so the returned reference stays valid
  // for each player built on it. The lambdas keep no state, and tests can share the one playbook.
  static const Playbook playbook{
      [](const StreamEvent& event, int) -> GamePlayPtr {
        GamePlayPtr trail;
        // Presence of the key decides, not its value: "trailMs" 0 would still make a trail play.
        // The trail itself gets no trail, so the chain ends after one.
        if (event.event.contains("trailMs")) {
          trail = std::make_shared<ScriptedPlay>(
              "trail", milliseconds(event.event["trailMs"].get<int>()));
        }
        // A missing "ms" counts as 0, and such an event is committed without a beat.
        return std::make_shared<ScriptedPlay>(event.event.value("type", ""),
                                              milliseconds(event.event.value("ms", 0)), trail);
      },
      [](const StreamEvent& event, const MatchViewPayload*) { return event.payload; },
      [](const PlayerAction& action, const MatchViewPayload* presented,
         int) -> std::optional<ActPlan> {
        // The pointer form of dynamic_cast gives null for another kind of action, so the checks
        // can be tried one after the other. Both plans close the turn, as the real playbook does,
        // and PlaceBid falls through to "not planned".
        if (dynamic_cast<const PlayCardAction*>(&action)) {
          return ActPlan{std::make_shared<ScriptedPlay>("act", milliseconds(400)),
                         closeTurn(*presented)};
        }
        if (dynamic_cast<const CutDeckAction*>(&action)) {
          return ActPlan{SilentPlay::instance(), closeTurn(*presented)};
        }
        return std::nullopt;
      },
  };
  return playbook;
}

Json ev(const std::string& type, int ms, std::optional<int> trailMs = std::nullopt) {
  Json e = {{"type", type}, {"ms", ms}};
  if (trailMs) e["trailMs"] = *trailMs;
  return e;
}

// The lengths of the beats begun on `state`, in order.
class BeatLog {
 public:
  // The listener captures `this`, so a log must stay where it was built. Listeners can be called
  // more than once during one beat; comparing beat numbers records a beat once. Snapshots and
  // silent commits have no tween and are left out, although they raise the beat counter too.
  explicit BeatLog(PresentedState& state)
      : state_(state), sub_(state.listen([this] {
          const auto& tween = state_.activeTween();
          if (tween && tween->beat != lastBeat_) {
            lastBeat_ = tween->beat;
            durations.push_back(tween->duration);
          }
        })) {}
  std::vector<rt::Micros> durations;

 private:
  PresentedState& state_;
  int lastBeat_ = -1;
  // Declared last on purpose of order: members are built in declaration order and destroyed in
  // reverse, so the listener exists just while the fields it uses do.
  rt::ListenerSubscription sub_;
};

// An empty name means that no beat is shown, and "?" a play that is not a ScriptedPlay, as when
// the Quelt playbook is in use.
std::string tweenName(const PresentedState& state) {
  if (!state.activeTween()) return "";
  auto play = std::dynamic_pointer_cast<const ScriptedPlay>(state.activeTween()->play);
  return play ? play->name : "?";
}

class EventPlayerTest : public ::testing::Test {
 protected:
  EventPlayerTest() : counting(virt), port(0) {}

  // Building and starting are left to the test, because start() attaches to the port and messages
  // may come in during that call. A port.onAttach hook therefore has to be set before this.
  void startWith(const Playbook& playbook = scriptedPlaybook()) {
    player = std::make_unique<EventPlayer>(playbook, port, state, counting);
    player->start();
  }
  void advance(int ms) { virt.advance(milliseconds(ms)); }
  MatchViewPayload version(int v, std::optional<TurnInfo> t = std::nullopt) {
    return payloadOf(queltView(), v, t);
  }
  // -1 stands for "nothing shown yet", which no test uses as a version.
  std::int64_t shownVersion() const { return state.payload() ? state.payload()->stateVersion : -1; }

  // Disposes first, so that the player is detached before the check. maxPending is the highest
  // number seen over the whole test, so two timers that overlapped for a moment fail it even if
  // both are gone by now. Players that a test builds itself on `counting` are covered too.
  void TearDown() override {
    if (player) player->dispose();
    EXPECT_LE(counting.maxPending, 1u) << "more than one beat timer was pending";
  }

  rt::VirtualScheduler virt;
  CountingScheduler counting;
  RecordingPort port;
  PresentedState state;
  // Declared after the scheduler, port and state it refers to, and so destroyed before them.
  std::unique_ptr<EventPlayer> player;
};

TEST_F(EventPlayerTest, BeatsRunOneAtATimeAndZeroLengthEventsCommitAtOnce) {
  startWith();
  port.snapshot(version(1));
  // The counter goes up when something new is shown, not when a beat ends: 1 for the snapshot, 2
  // for a, 3 for b, 4 for c. That is why it is still 4 after c has finished.
  EXPECT_EQ(state.beatCounter(), 1);
  port.event(ev("a", 500), version(2));
  port.event(ev("b", 0), version(3));
  port.event(ev("c", 300), version(4));
  EXPECT_EQ(tweenName(state), "a");
  EXPECT_EQ(shownVersion(), 1);  // the payload before the beat
  EXPECT_EQ(state.activeTween()->target.stateVersion, 2);
  EXPECT_EQ(player->queueLength(), 2u);
  // 499 ms and then 1 ms pin the end of the beat exactly. At 500 ms a single timer call commits a,
  // commits b, which has no length, and begins c.
  advance(499);
  EXPECT_EQ(tweenName(state), "a");
  advance(1);
  // a ends, b is committed at once, c begins.
  EXPECT_EQ(tweenName(state), "c");
  EXPECT_EQ(shownVersion(), 3);
  EXPECT_EQ(state.beatCounter(), 4);
  advance(300);
  EXPECT_TRUE(player->idle());
  EXPECT_EQ(shownVersion(), 4);
  EXPECT_EQ(state.beatCounter(), 4);
}

// The payload is committed when the main beat ends, before the trail. During the trail version 2
// is both shown and target, while version 3 waits in the queue: the round takes 100 ms, the trail
// 300, and "next" begins at 400.
TEST_F(EventPlayerTest, TrailFollowsItsBeatWithTheSamePayload) {
  startWith();
  port.snapshot(version(1));
  port.event(ev("round", 100, 300), version(2));
  port.event(ev("next", 50), version(3));
  advance(100);
  EXPECT_EQ(tweenName(state), "trail");
  EXPECT_EQ(shownVersion(), 2);
  EXPECT_EQ(state.activeTween()->target.stateVersion, 2);
  EXPECT_EQ(state.activeTween()->duration, milliseconds(300));
  advance(300);
  EXPECT_EQ(tweenName(state), "next");
  advance(50);
  EXPECT_TRUE(player->idle());
}

// A length of 0 skips the beat but not the trail: the event commits version 2 inside the delivery,
// and its hold of 200 ms begins in the same call.
TEST_F(EventPlayerTest, TrailOfAZeroLengthPlayBeginsAtOnce) {
  startWith();
  port.snapshot(version(1));
  port.event(ev("instant", 0, 200), version(2));
  EXPECT_EQ(shownVersion(), 2);
  EXPECT_EQ(tweenName(state), "trail");
  advance(200);
  EXPECT_TRUE(player->idle());
}

TEST_F(EventPlayerTest, SnapshotCancelsTheBeatAndTheQueue) {
  enum class When { beating, paused, beforeTrail, inTrail };
  for (When when : {When::beating, When::paused, When::beforeTrail, When::inTrail}) {
    SCOPED_TRACE(static_cast<int>(when));
    PresentedState local;
    RecordingPort localPort(0);
    EventPlayer p(scriptedPlaybook(), localPort, local, counting);
    p.start();
    localPort.snapshot(version(1));
    localPort.event(ev("a", 1000, 500), version(2));
    localPort.event(ev("b", 400), version(3));
    localPort.event(ev("c", 400), version(4));
    // Brings the player into the state in which the snapshot hits it. In the trail case 1000 ms
    // ends a's beat, and the 500 ms hold is running; otherwise a is stopped 200 ms in, with or
    // without a pause.
    if (when == When::paused) {
      advance(200);
      p.pause();
    } else if (when == When::inTrail) {
      advance(1000);
      ASSERT_EQ(local.activeTween()->duration, milliseconds(500));
    } else {
      advance(200);
    }
    const int before = local.beatCounter();
    // A snapshot is a new starting point: it is committed at once as one step of the counter, and
    // beat, trail, queue and pause are all dropped. If the pause stayed, later events would wait
    // for a resume that nobody calls.
    localPort.snapshot(version(9));
    EXPECT_EQ(local.beatCounter(), before + 1);
    EXPECT_FALSE(local.activeTween().has_value());
    EXPECT_EQ(local.payload()->stateVersion, 9);
    EXPECT_TRUE(p.idle());
    EXPECT_EQ(p.queueLength(), 0u);
    EXPECT_FALSE(p.paused());
    // Nothing of the cancelled beat, its trail or the queue shows later.
    advance(10000);
    // The 10000 ms are longer than everything that was cancelled, 1000 + 500 + 400 + 400 = 2300
    // ms. The resume is a second probe: it must not bring back the time left over from a pause
    // that the snapshot ended.
    p.resume();
    EXPECT_EQ(local.beatCounter(), before + 1);
    EXPECT_EQ(local.payload()->stateVersion, 9);
    p.dispose();
  }
}

TEST_F(EventPlayerTest, PauseKeepsTheRemainingTimeAndResumeContinues) {
  startWith();
  port.snapshot(version(1));
  port.event(ev("a", 1000), version(2));
  port.event(ev("b", 200), version(3));
  advance(300);
  // 300 of 1000 ms have passed, so 700 are kept. The timer is cancelled and not just ignored, as
  // the pending count shows, and the 5000 ms below use up none of the remainder.
  player->pause();
  EXPECT_TRUE(player->paused());
  EXPECT_FALSE(player->beating());
  EXPECT_EQ(counting.pending(), 0u);
  player->pause();  // a second pause changes nothing
  advance(5000);
  EXPECT_EQ(tweenName(state), "a");
  // Events arriving while paused wait.
  port.event(ev("c", 100), version(4));
  EXPECT_EQ(player->queueLength(), 2u);
  player->resume();
  EXPECT_FALSE(player->paused());
  EXPECT_EQ(counting.delays.back(), milliseconds(700));
  advance(699);
  EXPECT_EQ(tweenName(state), "a");
  advance(1);
  EXPECT_EQ(tweenName(state), "b");
  // Beat b has just begun. A resume without a pause must not start a second timer or change b's
  // end, so b's 200 ms and c's 100 ms fit exactly into the 300 ms that follow.
  player->resume();  // not paused: nothing
  advance(300);
  EXPECT_TRUE(player->idle());
  EXPECT_EQ(shownVersion(), 4);
}

TEST_F(EventPlayerTest, PauseAndResumeWithNothingRunningDoNothing) {
  startWith();
  port.snapshot(version(1));
  const int before = state.beatCounter();
  // A pause needs a beat to hold. If it stuck on an idle player, the next event would be queued
  // with nothing running to release it.
  player->pause();
  EXPECT_FALSE(player->paused());
  player->resume();
  player->finishBeat();
  EXPECT_EQ(state.beatCounter(), before);
  EXPECT_TRUE(player->idle());
}

// A scheduler whose clock runs ahead of its timers, so that a beat can be
// paused after its end time has passed.
class SkewedScheduler : public CountingScheduler {
 public:
  using CountingScheduler::CountingScheduler;
  // Timers still fire by the virtual clock underneath; just the time that the player reads is
  // moved ahead.
  rt::Micros monotonic() const override { return CountingScheduler::monotonic() + skew; }
  rt::Micros skew{0};
};

TEST_F(EventPlayerTest, ResumeWithNoTimeLeftCompletesAtOnce) {
  SkewedScheduler skewed(virt);
  // This player uses the fixture's port and state but its own scheduler. The fixture's `player`
  // stays null, so TearDown does not dispose this one and the test has to.
  EventPlayer p(scriptedPlaybook(), port, state, skewed);
  p.start();
  port.snapshot(version(1));
  port.event(ev("a", 500, 300), version(2));
  port.event(ev("b", 200), version(3));
  // Beat a began at skew 0 and should end after 500 ms. With the clock 900 ms ahead, 400 ms more
  // than its length have gone by, so no time is left when the pause is taken. The late 400 ms are
  // not taken off the trail, which gets its full 300.
  skewed.skew = milliseconds(900);  // now past the end time
  p.pause();
  ASSERT_TRUE(p.paused());
  p.resume();
  // a completes at once, its trail begins at full length.
  EXPECT_EQ(shownVersion(), 2);
  EXPECT_EQ(tweenName(state), "trail");
  EXPECT_EQ(state.activeTween()->duration, milliseconds(300));
  p.dispose();
}

TEST_F(EventPlayerTest, FinishBeatCommitsTheTargetAndSkipsTheTrail) {
  struct Case {
    const char* name;
    bool pauseFirst;
  };
  for (const Case& c : {Case{"running", false}, Case{"paused", true}}) {
    SCOPED_TRACE(c.name);
    PresentedState local;
    RecordingPort localPort(0);
    EventPlayer p(scriptedPlaybook(), localPort, local, counting);
    p.start();
    localPort.snapshot(version(1));
    localPort.event(ev("round", 1550, 2800), version(2));
    localPort.event(ev("next", 250), version(3));
    advance(100);
    if (c.pauseFirst) p.pause();
    // Ending a beat by hand differs from letting it run out: the target is committed, but the 2800
    // ms hold is dropped and the next event's beat of 250 ms begins within this call. From a pause
    // it also ends the pause; otherwise "next" would have to wait.
    p.finishBeat();
    EXPECT_FALSE(p.paused());
    EXPECT_EQ(local.payload()->stateVersion, 2);
    // The queue continues with the next event, not with the hold.
    ASSERT_TRUE(local.activeTween().has_value());
    EXPECT_EQ(local.activeTween()->target.stateVersion, 3);
    EXPECT_EQ(local.activeTween()->duration, milliseconds(250));
    advance(250);
    EXPECT_TRUE(p.idle());
    EXPECT_EQ(local.payload()->stateVersion, 3);
    p.dispose();
  }
}

// Version 2 was committed when the main beat ended, so cutting the hold short changes no payload.
// It just frees the queue, which is empty here.
TEST_F(EventPlayerTest, FinishBeatDuringTheTrailEndsIt) {
  startWith();
  port.snapshot(version(1));
  port.event(ev("round", 100, 2800), version(2));
  advance(100);
  ASSERT_EQ(tweenName(state), "trail");
  player->finishBeat();
  EXPECT_TRUE(player->idle());
  EXPECT_EQ(shownVersion(), 2);
}

TEST_F(EventPlayerTest, ReadyHandshakeOncePerTurnId) {
  struct Step {
    const char* what;
    std::optional<TurnInfo> turn;
    bool asSnapshot;
    int beatMs;
    // The full list of acknowledged turn ids after the step, not just the new ones, so an extra
    // acknowledgement shows up in whichever step causes it.
    std::vector<std::int64_t> readiesAfter;
  };
  const TurnPhase ready = TurnPhase::awaitingReady;
  // An acknowledgement needs a turn of seat 0 in the awaitingReady phase whose id differs from the
  // last one acknowledged. Just that last id is compared, not a history: turn 6 is sent once over
  // four steps, but after 8 the older 7 is sent again, which gives {6, 7, 8, 7}.
  const Step steps[] = {
      {"another seat's ready turn", turn(4, 1, ready), true, 0, {}},
      {"my turn awaiting a move", turn(5, 0), false, 0, {}},
      {"my ready turn from a snapshot", turn(6, 0, ready), true, 0, {6}},
      {"the same turn again", turn(6, 0, ready), false, 0, {6}},
      {"the same turn after a beat", turn(6, 0, ready), false, 300, {6}},
      {"the same turn in a new snapshot", turn(6, 0, ready), true, 0, {6}},
      {"a new turn id", turn(7, 0, ready), false, 0, {6, 7}},
      {"a new turn id after a beat", turn(8, 0, ready), false, 500, {6, 7, 8}},
      {"an old turn id again", turn(7, 0, ready), false, 0, {6, 7, 8, 7}},
  };
  startWith();
  int version_ = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The version rises with each step while the turn may stay the same, which shows that the turn
    // id decides and not the payload's version.
    MatchViewPayload payload = version(++version_, step.turn);
    const std::size_t readiesBefore = port.readies.size();
    if (step.asSnapshot) {
      port.snapshot(payload);
    } else {
      port.event(ev("e", step.beatMs), payload);
      if (step.beatMs > 0) {
        // Not acknowledged before the beat that leads to it ends.
        EXPECT_EQ(port.readies.size(), readiesBefore);
        advance(step.beatMs);
      }
    }
    EXPECT_EQ(port.readies, step.readiesAfter);
  }
}

// A card_played event: the five of spades by `seat`.
Json fiveOfSpadesBy(int seat) {
  return Json{{"type", "card_played"}, {"seat", seat}, {"card", {{"suit", "S"}, {"rank", 5}}}};
}

TEST_F(EventPlayerTest, CatchUpPacesTheBeatsBeforeTheUsersAutoPlayedMove) {
  // Uses the real Quelt playbook, because catching up is checked here against its true beat
  // lengths.
  startWith(queltPlaybook());
  MatchViewPayload payload = payloadOf(queltView(), 1);
  port.snapshot(payload);
  BeatLog log(state);
  port.event(fiveOfSpadesBy(1), payload);  // begins at once, before the target is known
  for (int i = 0; i < 14; ++i) port.event(fiveOfSpadesBy(1 + i % 3), payload);
  port.event(fiveOfSpadesBy(0), payload, true, /*autoPlayed=*/true);
  port.event(fiveOfSpadesBy(2), payload);
  port.event(fiveOfSpadesBy(3), payload, true, /*autoPlayed=*/true);  // another seat: no target
  port.event(fiveOfSpadesBy(1), payload);
  virt.runAll();
  // A card's distance is the number of places to the user's own auto-played card. The 14 cards
  // queued before it have distances 14 down to 1: three of 33 ms, then eleven of 195 ms, which is
  // 650 × 0.3. The own card at distance 0 keeps its normal 400, and the three cards after it are
  // back at 650, since seat 3's auto-played card is no target for this user.
  std::vector<rt::Micros> expected = {milliseconds(650)};
  for (int i = 0; i < 3; ++i) expected.push_back(milliseconds(33));    // distances 14, 13, 12
  for (int i = 0; i < 11; ++i) expected.push_back(milliseconds(195));  // distances 11 .. 1
  expected.push_back(milliseconds(400));                               // the user's own card
  for (int i = 0; i < 3; ++i) expected.push_back(milliseconds(650));
  EXPECT_EQ(log.durations, expected);
  EXPECT_TRUE(player->idle());
}

TEST_F(EventPlayerTest, ANewAutoPlayedMoveReplacesTheCatchUpTarget) {
  startWith(queltPlaybook());
  MatchViewPayload payload = payloadOf(queltView(), 1);
  port.snapshot(payload);
  BeatLog log(state);
  port.event(fiveOfSpadesBy(1), payload);                              // full: nothing known yet
  port.event(fiveOfSpadesBy(1), payload);                              // caught up to the first target
  port.event(fiveOfSpadesBy(0), payload, true, true);                  // first target
  port.event(fiveOfSpadesBy(2), payload);                              // caught up to the second
  port.event(fiveOfSpadesBy(0), payload, true, true);                  // second target replaces the first
  // The four later events arrive while the first beat is still running, so the second target is
  // known before any of them begins. Their distances to it are 3, 2, 1 and 0. The user's first
  // card is at distance 2 and is shortened like the others, 400 × 0.3 = 120 ms, while the last one
  // keeps 400.
  virt.runAll();
  // The first target was replaced before it was reached, so both own cards
  // and the card between them are paced against the second one.
  EXPECT_EQ(log.durations, (std::vector<rt::Micros>{milliseconds(650), milliseconds(195), milliseconds(120),
                                            milliseconds(195), milliseconds(400)}));
}

TEST_F(EventPlayerTest, ActShowsFirstThenSends) {
  startWith();
  port.snapshot(version(1, turn(1, 0)));
  ASSERT_TRUE(player->canAct());
  const int before = state.beatCounter();
  // By the time act returns, the beat has begun and the action has gone to the port. The target's
  // turn is already closed, so canAct is false first because of the beat and afterwards because no
  // turn is open; the user can act again when a new payload brings one.
  player->act(PlayCardAction(card(game::Suit::s, 14)));
  EXPECT_EQ(port.sent, (std::vector<std::string>{R"(PlayCard({"suit":"S","rank":14}))"}));
  ASSERT_TRUE(state.activeTween().has_value());
  EXPECT_EQ(state.activeTween()->beat, before + 1);
  EXPECT_EQ(state.activeTween()->duration, milliseconds(400));
  EXPECT_FALSE(state.activeTween()->target.turn.has_value());
  EXPECT_FALSE(player->canAct());
  advance(400);
  EXPECT_TRUE(player->idle());
  EXPECT_FALSE(player->canAct());  // the turn was closed

  // The first act closed turn 1, so a new turn is needed before the second act. The cut is planned
  // as silent: its payload is shown at once, with no tween to wait for.
  port.snapshot(version(2, turn(2, 0)));
  player->act(CutDeckAction(17));
  EXPECT_EQ(port.sent.back(), "CutDeck(17)");
  EXPECT_FALSE(state.activeTween().has_value());
  EXPECT_FALSE(state.payload()->turn.has_value());
  EXPECT_EQ(state.beatCounter(), before + 3);  // act beat, snapshot, silent commit
}

TEST_F(EventPlayerTest, EventsDeliveredDuringTheSendWaitForTheActsBeat) {
  startWith();
  port.snapshot(version(1, turn(1, 0)));
  // The port answers from inside the send, as a local session can. This works because the act's
  // beat has begun by then: both events are queued behind it. If sending came first, they would be
  // played before the user's own card was on screen.
  port.onSend = [&](const PlayerAction&) {
    port.event(ev("mine", 0), version(2));
    port.event(ev("bot", 650), version(3, turn(2, 0)));
  };
  player->act(PlayCardAction(card(game::Suit::s, 14)));
  EXPECT_EQ(player->queueLength(), 2u);
  // At 400 ms the act's beat ends, "mine" commits version 2 without a beat and "bot" begins. Its
  // 650 ms later bring version 3 with turn 2, and the user may act again.
  advance(400);
  EXPECT_EQ(shownVersion(), 2);
  advance(650);
  EXPECT_EQ(shownVersion(), 3);
  EXPECT_TRUE(player->canAct());
}

TEST_F(EventPlayerTest, ActDoesNothingUnlessTheUserCanAct) {
  enum class Situation { beating, paused, queued, otherSeat, noTurn, unplanned, nothingShown };
  for (Situation s : {Situation::beating, Situation::paused, Situation::queued,
                      Situation::otherSeat, Situation::noTurn, Situation::unplanned,
                      Situation::nothingShown}) {
    SCOPED_TRACE(static_cast<int>(s));
    PresentedState local;
    RecordingPort localPort(0);
    EventPlayer p(scriptedPlaybook(), localPort, local, counting);
    p.start();
    const std::optional<TurnInfo> mine = turn(1, 0);
    switch (s) {
      case Situation::beating:
        localPort.snapshot(version(1, mine));
        localPort.event(ev("a", 500), version(2, mine));
        break;
      case Situation::paused:
        localPort.snapshot(version(1, mine));
        localPort.event(ev("a", 500), version(2, mine));
        p.pause();
        break;
      // A queue can be seen from outside just while a beat holds it up, so this case has to leave
      // one paused. finishBeat shows version 2, then b commits version 3 at once; c is begun and
      // paused, and d stays in the queue.
      case Situation::queued:
        localPort.snapshot(version(1, mine));
        localPort.event(ev("a", 500), version(2, mine));
        localPort.event(ev("b", 0), version(3, mine));
        p.finishBeat();  // a done; b committed; idle again ...
        localPort.event(ev("c", 500), version(4, mine));
        p.pause();
        localPort.event(ev("d", 0), version(5, mine));  // ... d waits behind paused c
        break;
      case Situation::otherSeat:
        localPort.snapshot(version(1, turn(1, 2)));
        break;
      case Situation::noTurn:
        localPort.snapshot(version(1));
        break;
      case Situation::unplanned:
        localPort.snapshot(version(1, mine));
        break;
      case Situation::nothingShown:
        break;
    }
    const int before = local.beatCounter();
    // Takes a copy of the payload, so that the comparison after act is with the old value and not
    // with the state's own, possibly changed, object.
    const auto shown = local.payload() ? std::optional(*local.payload()) : std::nullopt;
    // The one situation in which canAct is true: it looks at the turn and the player's state, not
    // at the action. The playbook has no plan for a bid, and without a plan nothing is shown and
    // nothing is sent.
    if (s == Situation::unplanned) {
      EXPECT_TRUE(p.canAct());
      p.act(PlaceBidAction(7));
    } else {
      EXPECT_FALSE(p.canAct());
      p.act(PlayCardAction(card(game::Suit::h, 10)));
    }
    EXPECT_TRUE(localPort.sent.empty());
    EXPECT_EQ(local.beatCounter(), before);
    EXPECT_EQ(local.payload() ? std::optional(*local.payload()) : std::nullopt, shown);
    p.dispose();
  }
}

TEST_F(EventPlayerTest, ListenersNeverSeeCanActWhileABeatIsShown) {
  // A screen that rebuilds inside its listener reads canAct there; a beat
  // must already count as running when its listeners hear of it.
  startWith();
  std::vector<std::string> seen;
  // Notes the names of beats during which canAct was wrongly true. The check has to run inside the
  // listener, since after the call returns the player has long finished setting up the beat.
  auto sub = state.listen([&] {
    if (state.activeTween() && player->canAct()) seen.push_back(tweenName(state));
  });
  const std::optional<TurnInfo> mine = turn(1, 0);
  port.snapshot(version(1, mine));
  player->act(PlayCardAction(card(game::Suit::s, 14)));  // the act's own beat
  advance(400);
  port.snapshot(version(2, mine));
  port.event(ev("a", 500, 300), version(3, mine));  // a beat and its trail
  // 800 ms cover the beat of 500 and its trail of 300. Version 3 still carries the user's turn, so
  // canAct must become true once both are over.
  advance(800);
  EXPECT_TRUE(player->canAct());
  // The streamed text is evaluated just when the expectation fails, so front() is never called on
  // an empty vector.
  EXPECT_TRUE(seen.empty()) << seen.front();
}

// The listener runs while the player is still in the middle of beginning the beat. A pause made
// there must not be undone by the rest of that work, such as starting the beat's timer.
TEST_F(EventPlayerTest, APauseFromTheListenerOfANewBeatHolds) {
  startWith();
  bool pauseNext = true;
  auto sub = state.listen([&] {
    if (state.activeTween() && pauseNext) {
      // Cleared before the call, so that a notification during pause() or the later resume() does
      // not pause again.
      pauseNext = false;
      player->pause();
    }
  });
  port.snapshot(version(1));
  port.event(ev("a", 500), version(2));
  EXPECT_TRUE(player->paused());
  advance(5000);
  EXPECT_EQ(tweenName(state), "a");
  // The pause came at the very start of the beat, so its whole 500 ms are still to run.
  player->resume();
  advance(500);
  EXPECT_TRUE(player->idle());
  EXPECT_EQ(shownVersion(), 2);
}

TEST_F(EventPlayerTest, ReadyCheckIsAboutThePayloadCommittedEvenWhenAListenerActsAtOnce) {
  // A listener that acts as soon as it may: the act closes the turn before
  // the ready check runs, yet the turn that was shown is acknowledged.
  startWith();
  auto sub = state.listen([&] {
    // Acting changes the state and so calls this listener again from within itself. That ends by
    // itself: the cut closes the turn, and canAct is then false. A cut is used because it is
    // silent and leaves no beat in the way.
    if (player->canAct()) player->act(CutDeckAction(0));
  });
  const TurnPhase ready = TurnPhase::awaitingReady;
  port.snapshot(version(1, turn(6, 0, ready)));
  EXPECT_EQ(port.readies, (std::vector<std::int64_t>{6}));
  port.event(ev("turn", 0), version(2, turn(7, 0, ready)));  // committed at once
  EXPECT_EQ(port.readies, (std::vector<std::int64_t>{6, 7}));
  // The same check on the other path: here the payload is committed by the timer and not inside
  // the delivery. The listener's cut again comes first, and turn 8 is acknowledged all the same.
  port.event(ev("beat", 300), version(3, turn(8, 0, ready)));  // committed when its beat ends
  advance(300);
  EXPECT_EQ(port.readies, (std::vector<std::int64_t>{6, 7, 8}));
  EXPECT_EQ(port.sent, (std::vector<std::string>{"CutDeck(0)", "CutDeck(0)", "CutDeck(0)"}));
  EXPECT_FALSE(state.payload()->turn.has_value());
}

TEST_F(EventPlayerTest, ASnapshotDeliveredWhileABeatCommitsDropsItsTrail) {
  // A session that answers inside a listener (an offline refusal does),
  // with or without an event after its snapshot.
  struct Case {
    const char* what;
    int ms;
    bool eventAfter;
  };
  for (const Case& c : {Case{"after a beat", 100, false}, Case{"after a beat, then an event", 100, true},
                        Case{"committed at once", 0, false},
                        Case{"committed at once, then an event", 0, true}}) {
    SCOPED_TRACE(c.what);
    PresentedState local;
    RecordingPort localPort(0);
    EventPlayer p(scriptedPlaybook(), localPort, local, counting);
    p.start();
    localPort.snapshot(version(1));
    bool sent = false;
    auto sub = local.listen([&] {
      // No tween together with version 2 is the moment when the round has been committed and its
      // trail has not yet begun. `sent` is set before the snapshot, because that notifies this
      // listener again. The payload can be read without a check, as version 1 was shown before the
      // listener was added.
      if (!sent && !local.activeTween() && local.payload()->stateVersion == 2) {
        sent = true;
        localPort.snapshot(version(9));
        if (c.eventAfter) localPort.event(ev("after", 50), version(10));
      }
    });
    // The replaced payload's turn waits for readiness: it is not acknowledged.
    localPort.event(ev("round", c.ms, 2800), version(2, turn(5, 0, TurnPhase::awaitingReady)));
    // For a length of 0 the commit already happened inside the delivery, and advancing by 0
    // changes nothing.
    advance(c.ms);
    ASSERT_TRUE(sent);
    EXPECT_TRUE(localPort.readies.empty());
    // Never the hold of the replaced round.
    if (c.eventAfter) {
      // When the inner calls return, the player goes on with the commit it was in. It must notice
      // that its payload was replaced; otherwise it would start the 2800 ms hold over version 9 or
      // over the beat of "after".
      ASSERT_TRUE(local.activeTween().has_value());
      EXPECT_EQ(local.activeTween()->target.stateVersion, 10);
      EXPECT_EQ(local.activeTween()->duration, milliseconds(50));
      advance(50);
    } else {
      EXPECT_FALSE(local.activeTween().has_value());
    }
    EXPECT_TRUE(p.idle());
    EXPECT_EQ(local.payload()->stateVersion, c.eventAfter ? 10 : 9);
    p.dispose();
  }
}

TEST_F(EventPlayerTest, DisposeDetachesAndIgnoresEverythingAfter) {
  startWith();
  port.snapshot(version(1, turn(1, 0)));
  port.event(ev("a", 500), version(2));
  port.event(ev("b", 500), version(3));
  // Disposing in the middle of a beat commits nothing: the shown version stays 1, although a was
  // under way to version 2. The timer is cancelled and the queue is not played.
  player->dispose();
  EXPECT_EQ(port.detachCount, 1);
  EXPECT_EQ(counting.pending(), 0u);
  const int before = state.beatCounter();
  port.deliver(StreamSnapshot{version(7)});  // detached: goes nowhere
  player->pause();
  player->resume();
  player->finishBeat();
  player->act(CutDeckAction(0));
  advance(5000);
  EXPECT_FALSE(player->canAct());
  EXPECT_EQ(state.beatCounter(), before);
  EXPECT_EQ(shownVersion(), 1);
  EXPECT_TRUE(port.sent.empty());
  // A second dispose must not detach again. The fixture relies on this too, since TearDown
  // disposes this player once more.
  player->dispose();
  EXPECT_EQ(port.detachCount, 1);
}

TEST_F(EventPlayerTest, LateMessagesThroughAStaleHandlerChangeNothing) {
  // A session that keeps calling the handler it was given.
  session::StreamHandler kept;
  class KeepingPort : public RecordingPort {
   public:
    explicit KeepingPort(session::StreamHandler& kept) : kept_(kept) {}
    session::Detach attach(session::StreamHandler handler) override {
      // Copies the handler before the original is moved on to the base class; in the other order
      // an emptied handler would be kept.
      kept_ = handler;
      return RecordingPort::attach(std::move(handler));
    }
    session::StreamHandler& kept_;
  } keeping(kept);
  PresentedState local;
  EventPlayer p(scriptedPlaybook(), keeping, local, counting);
  p.start();
  kept(StreamSnapshot{version(1)});
  p.dispose();
  // This call bypasses the port, so being detached does not help: the player itself has to ignore
  // messages once it is disposed. The counter of 1 below comes from the first snapshot alone.
  kept(StreamSnapshot{version(2)});
  kept(StreamEvent{ev("a", 100), true, version(3), false});
  advance(1000);
  EXPECT_EQ(local.payload()->stateVersion, 1);
  EXPECT_EQ(local.beatCounter(), 1);
}

TEST_F(EventPlayerTest, MessagesDeliveredInsideAttachArePresented) {
  // Both messages arrive while start() is still inside attach, before the player has been given
  // the means to detach. They are handled as usual: the snapshot is shown and the event's beat
  // begins before startWith returns.
  port.onAttach = [&] {
    port.snapshot(version(1));
    port.event(ev("a", 200), version(2, turn(1, 0)));
  };
  startWith();
  EXPECT_EQ(tweenName(state), "a");
  advance(200);
  EXPECT_TRUE(player->canAct());
}

}  // namespace
}  // namespace zepo::player
