/*
 * Plays offline Quelt sessions against the game engine and checks the stream they emit. Attaching
 * a stream handler starts play: the session sends a snapshot, lets the computer players move and
 * stops at the user's next decision. A scripted user reads the open turn from the recorder and
 * answers it, and the session runs on to the next decision inside that same call, so the scheduler
 * need not be run for play to advance. On this base the tests check turn ids, state versions,
 * request ids, refusals, checkpoints, restarts and restoring a saved match.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "app/game/quelt_rules.hpp"
#include "app/platform/file_preference_store.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/bot_avatars.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "session_support.hpp"

using namespace zepo;
using session::OfflineQueltSession;
using session::StreamEvent;
using session::StreamSnapshot;
namespace quelt = game::quelt;

namespace {

// Plays the user's seat: a legal card (after first trying an illegal one
// when asked to), a cut, and a trump choice that alternates declaring and
// deferring.
class QueltUser {
 public:
  // Only references are kept, so the session and the recorder must outlive this object. The
  // recorder has to be the session's current stream handler, since decisions are read from its
  // last payload.
  QueltUser(OfflineQueltSession& s, test::StreamRecorder& rec) : s_(s), rec_(rec) {}

  // One decision; false when no decision of the user's is open.
  bool act(bool tryIllegalFirst) {
    const auto& p = rec_.lastPayload();
    // A missing turn, a turn of another seat or a finished match all mean there is nothing to
    // decide, which is how the playing loops learn to stop.
    if (!p.turn || p.turn->seat != s_.mySeat() || s_.match().status != game::MatchStatus::inProgress) return false;
    const auto& round = s_.match().round;
    switch (round.phase) {
      case quelt::RoundPhase::awaitingCut:
        // Half the remaining deck is a cut point well inside the deck, away from both ends.
        s_.cutDeck(static_cast<int>(round.remainingDeck.size() / 2));
        return true;
      case quelt::RoundPhase::awaitingTrump:
        // The counter moves on trump decisions only: the first, third and fifth declare, the
        // second and fourth defer.
        if (decisions_++ % 2 == 0) {
          // Takes the suit of the first card in hand, so the user always names a suit they hold.
          s_.declareTrump(round.hands[s_.mySeat()].front().suit);
        } else {
          // Position 12 would be ignored without any message and leave the turn open, which would
          // stall the loops that drive this user.
          s_.deferTrump(13);
        }
        return true;
      case quelt::RoundPhase::playing: {
        const auto& hand = round.hands[s_.mySeat()];
        std::optional<game::Suit> lead;
        // With no card on the table the user leads and the lead suit stays unset; otherwise the
        // first card played sets it.
        if (!round.currentTrick.plays.empty()) lead = round.currentTrick.plays.front().card.suit;
        auto legal = quelt::legalMoves(hand, lead, test::realBridge());
        if (tryIllegalFirst) {
          // A card the user does not hold.
          for (game::Suit suit : game::kAllSuits) {
            // Two to fourteen in each suit covers the whole range of cards, and the first one not
            // in the hand is taken.
            for (int rank = 2; rank <= 14; ++rank) {
              game::Card c{suit, rank};
              if (std::find(hand.begin(), hand.end(), c) == hand.end()) {
                auto before = rec_.size();
                auto version = s_.stateVersion();
                // Announced before the play, because the messages of the refusal reach the
                // recorder while playCard is still running.
                rec_.expectRefusal();
                s_.playCard(c);
                ++refusals_;
                // A refusal shows the open turn again and repeats the event that opened it; it is
                // no new step, so the state version stays put.
                EXPECT_EQ(rec_.typesSince(before), (std::vector<std::string>{"snapshot", "turn_started"}));
                EXPECT_EQ(s_.stateVersion(), version);
                EXPECT_TRUE(s_.lastRejection().has_value());
                // This matches only while all refusals of the current match come from this object.
                // A restart sets the session's ids back to 1 but not this counter, so tests that
                // restart use refuseACard for their later refusals.
                EXPECT_EQ(s_.lastRejection()->requestId, std::to_string(refusals_));
                EXPECT_EQ(s_.lastRejection()->reason, "illegal");
                EXPECT_TRUE(s_.lastRejection()->error.has_value());
                // Leaves both loops at once. The legal moves found earlier still hold, because the
                // refusal changed nothing.
                goto played;
              }
            }
          }
        }
      played:
        s_.playCard(legal.front());
        return true;
      }
      default:
        // An open turn in another phase would leave the user without an answer, so it fails the
        // test instead of looping.
        ADD_FAILURE() << "a turn is open in a phase without a decision";
        return false;
    }
  }
  int refusals() const { return refusals_; }

 private:
  OfflineQueltSession& s_;
  test::StreamRecorder& rec_;
  int decisions_ = 0;
  int refusals_ = 0;
};

// A card the user does not hold, refused by the engine; returns what the
// refusal emitted.
std::vector<session::StreamMessage> refuseACard(OfflineQueltSession& s, test::StreamRecorder& rec) {
  // Unlike the scripted user's illegal try, this one plays no legal card afterwards, so the turn
  // stays open and the refusal can be repeated.
  const auto& hand = s.match().round.hands[s.mySeat()];
  for (game::Suit suit : game::kAllSuits) {
    for (int rank = 2; rank <= 14; ++rank) {
      game::Card c{suit, rank};
      if (std::find(hand.begin(), hand.end(), c) != hand.end()) continue;
      auto before = rec.size();
      rec.expectRefusal();
      s.playCard(c);
      // Copies the messages from the old end of the recording onwards, so the result stays valid
      // while the recorder grows.
      return {rec.messages().begin() + static_cast<std::ptrdiff_t>(before), rec.messages().end()};
    }
  }
  return {};
}

// Plays until the match ends; returns the number of user decisions.
int playToEnd(OfflineQueltSession& s, QueltUser& user, int illegalEvery = 0, int limit = 5000) {
  int n = 0;
  // The limit keeps a match that never ends from hanging the test; the caller then sees a status
  // other than complete.
  while (s.match().status == game::MatchStatus::inProgress && n < limit) {
    // With 7, the decisions 0, 7, 14 and so on are marked, and 0 turns this off. A marked decision
    // that is a cut or a trump choice is simply made legally.
    bool illegal = illegalEvery > 0 && n % illegalEvery == 0;
    if (!user.act(illegal)) break;
    ++n;
  }
  return n;
}

class OfflineQueltSessionTest : public ::testing::Test {
 protected:
  rt::VirtualScheduler scheduler;
  rt::RecordingErrorSink errors;
  // Declared after the sink it installs, so it is destroyed before that sink.
  rt::ScopedErrorSink scope{errors};
};

TEST_F(OfflineQueltSessionTest, NewRosterSeatsTheUserAndThreeNamedBots) {
  test::seedEngine(11);
  // Without a name the user is called "Player"; the session built further down shows that an empty
  // name is not treated as a missing one.
  OfflineQueltSession s(scheduler, 2, std::string("female_3"), std::nullopt, test::realBridge());
  auto players = s.players();
  ASSERT_EQ(players.size(), 4u);
  EXPECT_EQ(players[0], (game::PlayerInfo{0, "Player", false, std::string("female_3")}));
  for (int seat = 1; seat <= 3; ++seat) {
    EXPECT_EQ(players[seat].seat, seat);
    EXPECT_TRUE(players[seat].isBot);
    EXPECT_TRUE(players[seat].avatarId.has_value());
    EXPECT_FALSE(players[seat].name.empty());
  }
  // The avatars follow the seed "offline|" + the names.
  std::vector<session::BotSeat> bots;
  for (int seat = 1; seat <= 3; ++seat) bots.push_back({players[seat].name, seat});
  // The user's avatar is passed along with the bots, and the seed text joins the bot names in seat
  // order, so a change to either the names or their order can change the expected avatars.
  auto expected = session::assignBotAvatarsForMatch(
      bots, {"female_3"}, "offline|" + players[1].name + "|" + players[2].name + "|" + players[3].name);
  for (int seat = 1; seat <= 3; ++seat) EXPECT_EQ(players[seat].avatarId, expected[seat]);
  // The match carries the roster's identities.
  EXPECT_EQ(s.match().players, players);
  EXPECT_TRUE(s.seatUserIds().empty());
  EXPECT_TRUE(s.seatUsernames().empty());
  EXPECT_TRUE(s.seatMuted().empty());

  OfflineQueltSession named(scheduler, 2, std::nullopt, std::string(""), test::realBridge());
  EXPECT_EQ(named.players()[0].name, "") << "an empty name stays empty";
  EXPECT_FALSE(named.players()[0].avatarId.has_value());
}

// Plays whole matches against the real engine, with refusals along the way.
TEST_F(OfflineQueltSessionTest, ScriptedUserPlaysWholeMatchesWithTheShapeOfTheStream) {
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    test::seedEngine(seed);
    // The seed doubles as the AI level, so the three rounds of this loop cover levels 1, 2 and 3.
    OfflineQueltSession s(scheduler, static_cast<int>(seed), std::nullopt, std::nullopt, test::realBridge());
    const std::int64_t created = s.stateVersion();
    EXPECT_GT(created, 0) << "the state version starts at the creation events";
    test::StreamRecorder rec;
    test::CheckpointLog checkpoints(rec);
    // Installed before the stream handler because attaching that one already starts play, and a
    // step ending then would otherwise go uncounted.
    s.setCheckpointHandler(checkpoints.handler());
    auto detach = s.setStreamHandler(rec.handler());
    ASSERT_GE(rec.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(rec.messages()[0]));
    // The first snapshot shows the state before any move, so its version equals the one read right
    // after construction.
    EXPECT_EQ(std::get<StreamSnapshot>(rec.messages()[0]).payload.stateVersion, created);
    ASSERT_TRUE(rec.lastPayload().turn.has_value()) << "the run stops at the user's first decision";
    EXPECT_EQ(rec.lastPayload().turn->turnId, 1);

    QueltUser user(s, rec);
    int decisions = playToEnd(s, user, 7);
    EXPECT_EQ(s.match().status, game::MatchStatus::complete);
    EXPECT_GT(decisions, 20);
    EXPECT_GT(user.refusals(), 0);
    // The count holds accepted decisions only. A refused card keeps its turn open under the same
    // id, so refusals leave no gaps and the highest id equals the count.
    EXPECT_EQ(rec.maxTurnId(), decisions) << "one turn per decision, ids without gaps";
    // Each engine event raises the version by one, starting from the value left by the creation
    // events.
    EXPECT_EQ(s.stateVersion(), created + rec.engineEvents());
    auto last = std::get<StreamEvent>(rec.messages().back());
    EXPECT_TRUE(last.stepEnd);
    EXPECT_EQ(last.payload.status, game::MatchStatus::complete);
    EXPECT_TRUE(last.payload.winner.has_value());
    EXPECT_FALSE(last.payload.turn.has_value());
    bool matchWon = false;
    for (const auto& m : rec.messages()) {
      // The flag is carried through the whole stream, and snapshots are passed over because they
      // hold no event.
      if (const auto* e = std::get_if<StreamEvent>(&m)) matchWon = matchWon || e->event.value("type", "") == "match_won";
    }
    EXPECT_TRUE(matchWon);
    EXPECT_EQ(last.event.value("type", ""), "match_won") << "nothing after the match is won";
    // A checkpoint after every trick, round and the match's end.
    checkpoints.expectOnePerEndingStep();
    EXPECT_GT(checkpoints.calls(), 13);

    // Nothing happens after the end.
    auto size = rec.size();
    // All three kinds of action are tried, since none of them may produce even a refusal once the
    // match is over.
    s.playCard(game::Card{game::Suit::s, 14});
    s.cutDeck(3);
    s.declareTrump(game::Suit::h);
    EXPECT_EQ(rec.size(), size);
    detach();
  }
  EXPECT_TRUE(errors.entries().empty());
}

TEST_F(OfflineQueltSessionTest, IgnoredActionsSendNothingAndDeferTwelveNeedsNoEngine) {
  test::seedEngine(5);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::nullopt, test::realBridge());
  // Before attach no turn is open: every action is ignored.
  s.playCard(game::Card{game::Suit::s, 2});
  s.cutDeck(4);
  EXPECT_FALSE(s.lastRejection().has_value());
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  QueltUser user(s, rec);
  // Drive to an open trump decision of the user's, then try position 12.
  for (int i = 0; i < 400 && s.match().round.phase != quelt::RoundPhase::awaitingTrump; ++i) {
    if (!user.act(false)) break;
  }
  // The session stops only at the user's decisions, so resting in this phase means that the open
  // trump choice is the user's.
  ASSERT_EQ(s.match().round.phase, quelt::RoundPhase::awaitingTrump);
  auto size = rec.size();
  s.deferTrump(12);
  // An action of the wrong phase is ignored, not refused: no message and no rejection. A refusal
  // needs an action that fits the open turn but breaks the rules.
  s.playCard(s.match().round.hands[0].front());  // out of phase
  EXPECT_EQ(rec.size(), size);
  EXPECT_FALSE(s.lastRejection().has_value());
}

TEST_F(OfflineQueltSessionTest, RestartDealsANewMatchWithTheSameRosterAndCountersFromOne) {
  test::seedEngine(9);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::string("Ann"), test::realBridge());
  auto roster = s.players();
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  QueltUser user(s, rec);
  // The steps 0, 3, 6 and 9 ask for an illegal try, so that the restart has something to reset.
  for (int i = 0; i < 10; ++i) user.act(i % 3 == 0);
  ASSERT_TRUE(s.lastRejection().has_value() || user.refusals() > 0);
  int notified = 0;
  auto sub = s.listen([&] { ++notified; });
  test::StreamRecorder& after = rec;
  // The recorder keeps the old match's messages, so this index marks the first message of the new
  // one.
  auto before = after.size();
  after.expectRestart();
  s.restart();
  // Listeners hear of the restart once, however many messages it streams.
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(s.players(), roster);
  EXPECT_FALSE(s.lastRejection().has_value());
  ASSERT_GT(after.size(), before);
  EXPECT_TRUE(std::holds_alternative<StreamSnapshot>(after.messages()[before]));
  ASSERT_TRUE(after.lastPayload().turn.has_value());
  EXPECT_EQ(after.lastPayload().turn->turnId, 1);
  // Request ids start again at "1": the new match opens with a cut, so play
  // legally up to the user's first card and then offer one not held.
  auto usersCardTurn = [&] {
    // Both parts are needed: the user's turn may also be a cut or a trump choice, where a card
    // would be ignored and give no request id.
    return rec.lastPayload().turn && rec.lastPayload().turn->seat == s.mySeat() &&
           s.match().round.phase == quelt::RoundPhase::playing;
  };
  for (int i = 0; i < 400 && !usersCardTurn(); ++i) {
    if (!user.act(false)) break;
  }
  ASSERT_TRUE(usersCardTurn()) << "the user never got a card to play";
  ASSERT_FALSE(s.lastRejection().has_value());
  // Two messages, because play since the restart has produced an event that can be repeated.
  ASSERT_EQ(refuseACard(s, rec).size(), 2u);
  ASSERT_TRUE(s.lastRejection().has_value());
  EXPECT_EQ(s.lastRejection()->requestId, "1");
}

TEST_F(OfflineQueltSessionTest, DisposedSessionEmitsNothing) {
  test::seedEngine(4);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::nullopt, test::realBridge());
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  int notified = 0;
  s.addListener([&] { ++notified; });
  s.dispose();
  auto size = rec.size();
  s.restart();
  // Attaching to a live session sends a snapshot at once; after dispose it sends nothing.
  s.setStreamHandler(rec.handler());
  s.playCard(game::Card{game::Suit::s, 2});
  EXPECT_EQ(rec.size(), size);
  EXPECT_EQ(notified, 0);
}

TEST_F(OfflineQueltSessionTest, LeaveMatchCompletesOnTheLoopAndChangesNothing) {
  test::seedEngine(4);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::nullopt, test::realBridge());
  auto match = s.match();
  auto left = s.leaveMatch();
  // The scheduler has not run, so the future was already complete when it was returned.
  EXPECT_TRUE(left.succeeded()) << "completes at once";
  EXPECT_EQ(s.match(), match);
  bool detached = false;
  // Despite its name, the flag is set by an incoming reaction. It staying false shows that neither
  // detach() nor retryConnection() delivers one.
  auto detach = s.setReactionHandler([&](int, const std::string&) { detached = true; }, nullptr, nullptr);
  detach();
  s.retryConnection();
  EXPECT_FALSE(detached);
}

TEST_F(OfflineQueltSessionTest, OlderDetachLeavesTheNewerHandler) {
  test::seedEngine(4);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::nullopt, test::realBridge());
  test::StreamRecorder first, second;
  auto detachFirst = s.setStreamHandler(first.handler());
  s.setStreamHandler(second.handler());
  // The function returned for the first handler is tied to that registration, so calling it late
  // must not cut off the handler that replaced it.
  detachFirst();
  auto size = second.size();
  QueltUser user(s, second);
  user.act(false);
  EXPECT_GT(second.size(), size);
}

// A computer step the engine refuses is reported and leaves the session
// restartable.
TEST_F(OfflineQueltSessionTest, RefusedBotStepIsReportedAndTheSessionCanRestart) {
  test::seedEngine(21);
  test::FaultyEngine faulty(test::realEngine());
  game::EngineBridge bridge(faulty);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::nullopt, bridge);
  // The replies are replaced before the handler is attached, because attaching already lets the
  // computer players act. All three actions are covered, since the deal decides which one comes
  // first.
  faulty.replaceCall("play_card_json", 1, R"({"ok":false,"error":"It is not your turn."})");
  faulty.replaceCall("cut_deck_json", 1, R"({"ok":false,"error":"It is not your turn."})");
  // The other two replies are well-formed refusals; this one cannot be parsed at all, and both
  // kinds have to end up in the error sink.
  faulty.replaceCall("choose_trump_decision_json", 1, "not json");
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  QueltUser user(s, rec);
  // Play goes on only until the first reported error.
  for (int i = 0; i < 20 && errors.entries().empty(); ++i) {
    if (!user.act(false)) break;
  }
  ASSERT_FALSE(errors.entries().empty());
  // rfind with position 0 tests for a prefix, so the context may continue after the class name.
  EXPECT_EQ(errors.entries()[0].context.rfind("OfflineQueltSession", 0), 0u);
  // Restart deals a new match and play goes on.
  faulty.replaceCall("play_card_json", 1000000, "");
  s.restart();
  test::StreamRecorder again;
  s.setStreamHandler(again.handler());
  QueltUser user2(s, again);
  EXPECT_TRUE(user2.act(false));
}

// The exact refusal: a snapshot of the unchanged state with the open turn,
// then the last event again with the same payload; request ids 1, 2, ...
TEST_F(OfflineQueltSessionTest, RefusalRepeatsTheLastEventWithTheUnchangedPayload) {
  test::seedEngine(17);
  OfflineQueltSession s(scheduler, 3, std::nullopt, std::nullopt, test::realBridge());
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  QueltUser user(s, rec);
  for (int i = 0; i < 50 && s.match().round.phase != quelt::RoundPhase::playing; ++i) ASSERT_TRUE(user.act(false));
  ASSERT_EQ(s.match().round.phase, quelt::RoundPhase::playing);
  // Taken as a copy, because the recorder goes on growing during the refusals below.
  const auto turnStarted = std::get<StreamEvent>(rec.messages().back());
  ASSERT_EQ(turnStarted.event.value("type", ""), "turn_started");
  int notified = 0;
  auto sub = s.listen([&] { ++notified; });

  // The second round shows that a refusal leaves the remembered event and payload as they were,
  // while the request id counts on.
  for (int n = 1; n <= 2; ++n) {
    SCOPED_TRACE("refusal " + std::to_string(n));
    auto out = refuseACard(s, rec);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(std::get<StreamSnapshot>(out[0]).payload, turnStarted.payload);
    EXPECT_EQ(std::get<StreamEvent>(out[1]), (StreamEvent{turnStarted.event, true, turnStarted.payload, false}));
    ASSERT_TRUE(s.lastRejection().has_value());
    EXPECT_EQ(s.lastRejection()->requestId, std::to_string(n));
    EXPECT_EQ(s.lastRejection()->reason, "illegal");
    EXPECT_EQ(notified, n);
  }
  // An accepted move clears the rejection.
  user.act(false);
  EXPECT_FALSE(s.lastRejection().has_value());

  // A turn opened by a restart has no last event: the snapshot alone.
  bool restartChecked = false;
  // Who cuts first depends on the deal. When another seat does, its events come before the user's
  // turn, so the test restarts until the user's own cut opens the match with no event before it.
  for (int i = 0; i < 40 && !restartChecked; ++i) {
    rec.expectRestart();
    s.restart();
    if (!rec.lastPayload().turn || s.match().round.phase != quelt::RoundPhase::awaitingCut) continue;
    restartChecked = true;
    const auto snapshot = std::get<StreamSnapshot>(rec.messages().back());
    auto before = rec.size();
    rec.expectRefusal();
    // A cut point of 1000 lies far beyond the deck, so the engine refuses it, and the id is 1
    // again because of the restart.
    s.cutDeck(1000);
    ASSERT_EQ(rec.size(), before + 1) << "no event to repeat after a restart";
    EXPECT_EQ(std::get<StreamSnapshot>(rec.messages().back()), snapshot);
    EXPECT_EQ(s.lastRejection(), (session::MatchRejection{"1", "illegal", std::string("Invalid cut point.")}));
  }
  EXPECT_TRUE(restartChecked) << "some restart opens the user's cut at once";

  for (int i = 0; i < 50 && s.match().round.phase != quelt::RoundPhase::playing; ++i) ASSERT_TRUE(user.act(false));
  // The saved state has the user's card turn open, so attaching needs no computer move and emits
  // no event.
  auto restored = OfflineQueltSession::fromSaved(scheduler, 3, s.match(), 0, s.players(), test::realBridge());
  test::StreamRecorder fresh;
  restored->setStreamHandler(fresh.handler());
  ASSERT_EQ(fresh.size(), 1u) << "a turn opened on attach: one snapshot";
  auto out = refuseACard(*restored, fresh);
  ASSERT_EQ(out.size(), 1u) << "nothing emitted before: no event to repeat";
  EXPECT_EQ(std::get<StreamSnapshot>(out[0]).payload, std::get<StreamSnapshot>(fresh.messages()[0]).payload);
  EXPECT_EQ(restored->lastRejection()->requestId, "1");
}

// Save mid-match, reload through a new preference store, restore, finish.
TEST_F(OfflineQueltSessionTest, DraftRoundTripRestoresTheSameMatchAndPlaysOn) {
  namespace fs = std::filesystem;
  // mkdtemp overwrites the six X characters in place, so it needs a writable buffer and not a
  // temporary string.
  std::string dirPattern = (fs::temp_directory_path() / "zepo-draft-XXXXXX").string();
  fs::path dir = ::mkdtemp(dirPattern.data());
  fs::path file = dir / "preferences.json";

  test::seedEngine(33);
  OfflineQueltSession s(scheduler, 2, std::string("male_2"), std::string("Sam"), test::realBridge());
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  QueltUser user(s, rec);
  // Twenty-five decisions take the match well past its opening, and the assertion below makes sure
  // that it has not ended.
  for (int i = 0; i < 25; ++i) user.act(false);
  ASSERT_EQ(s.match().status, game::MatchStatus::inProgress);

  session::OfflineMatchDraft draft;
  draft.gameType = session::GameType::quelt;
  draft.aiLevel = s.aiLevel();
  draft.mySeat = s.mySeat();
  for (const auto& p : s.players()) draft.players.push_back(session::OfflinePlayerSlot::fromPlayer(p));
  draft.savedAt = scheduler.nowEpochMs();
  draft.match = s.match().toJson();
  {
    // The inner scope destroys the first preference store and match store before the file is
    // opened again, so the loaded draft can only come from the file.
    platform::FilePreferenceStore prefs(scheduler, file);
    session::OfflineMatchStore store(scheduler, prefs);
    auto saved = store.save(draft);
    scheduler.runUntilIdle();
    saved.get();
  }
  platform::FilePreferenceStore prefs(scheduler, file);
  session::OfflineMatchStore store(scheduler, prefs);
  auto loaded = store.load();
  scheduler.runUntilIdle();
  loaded.get();
  ASSERT_TRUE(store.draft().has_value());
  EXPECT_EQ(*store.draft(), draft);

  auto restored = OfflineQueltSession::fromDraft(scheduler, *store.draft(), test::realBridge());
  EXPECT_EQ(restored->match(), s.match()) << "the restored match equals the saved one";
  EXPECT_EQ(restored->players(), s.players());
  EXPECT_EQ(restored->aiLevel(), 2);
  // A restored match has no creation events in this session, so its version starts at 0, whereas a
  // new match starts above it.
  EXPECT_EQ(restored->stateVersion(), 0);
  test::StreamRecorder rec2;
  restored->setStreamHandler(rec2.handler());
  ASSERT_TRUE(rec2.lastPayload().turn.has_value());
  // Turn ids are not part of the draft: the decision that was open when saving gets id 1 in the
  // restored session.
  EXPECT_EQ(rec2.lastPayload().turn->turnId, 1);
  QueltUser user2(*restored, rec2);
  // Playing to the end shows that the engine accepts the restored state for further moves, which
  // equality alone would not prove.
  playToEnd(*restored, user2);
  EXPECT_EQ(restored->match().status, game::MatchStatus::complete);
  fs::remove_all(dir);
}

}  // namespace
