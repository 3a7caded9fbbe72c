/*
 * Plays offline Boli sessions from the user's side and checks the recorded message stream.
 * Installing a stream handler lets the computer players run until the user must decide; BoliUser
 * then reads the open turn from the last payload, sends one decision, and the session runs on
 * before the call returns. The engine is seeded before a session is built, because the deal and
 * the roster come from it. Most tests use the simple computer players of the fixture, while the
 * last one uses the engine's own. Restoring, restarting and ignored or refused commands are tested
 * along the way.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/game/boli_rules.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/bot_avatars.hpp"
#include "app/session/offline_boli_session.hpp"
#include "session_support.hpp"

using namespace zepo;
using session::OfflineBoliSession;
using session::StreamEvent;
using session::StreamSnapshot;
namespace boli = game::boli;

namespace {

// What the scripted user met on the way.
struct BoliLog {
  int cuts = 0;
  int bids = 0;
  int passes = 0;
  int trumpAnswers = 0;
  // Trump requests that reached the user as bidder while the card turn belonged to another seat.
  int askedWhileOthersTurn = 0;
  // Also gives the request id expected for the next refusal, so it has to rise exactly once per
  // refused command.
  int refusals = 0;
  int cards = 0;
};

// The user: bids the minimum in odd hands (after one refused low bid in the
// first hand), passes in even hands, answers the trump request with the
// suit of the first card, plays the first legal card.
class BoliUser {
 public:
  // Keeps references, so both must outlive the user, and the recorder has to be the session's
  // handler or act() would read an old turn.
  BoliUser(OfflineBoliSession& s, test::StreamRecorder& rec) : s_(s), rec_(rec) {}

  // Takes at most one decision and returns whether it did. The callers loop on the result and
  // compare the number of true answers with the highest turn id.
  bool act() {
    const auto& p = rec_.lastPayload();
    if (!p.turn || p.turn->seat != s_.mySeat() || s_.match().status != game::MatchStatus::inProgress) return false;
    const auto& round = s_.match().round;
    const int me = s_.mySeat();
    switch (round.phase) {
      case boli::RoundPhase::awaitingCut:
        EXPECT_EQ(OfflineBoliSession::cutterSeat(round), me);
        ++log.cuts;
        // Cuts in the middle, rounded down for an odd number of cards.
        s_.cutDeck(static_cast<int>(round.remainingDeck.size() / 2));
        return true;
      case boli::RoundPhase::bidding:
        // The cap of 8 ends the user's part in a bidding contest: a highest bid of 7 is answered
        // with 8, and a highest bid of 8 would need 9, so the user passes.
        if (round.handNumber % 2 == 1 && nextBid(round) <= 8) {
          // Done once per user, since the counter is no longer zero afterwards. The refused bid
          // leaves the turn open, and the valid bid below answers that same turn.
          if (log.refusals == 0) refuse([&] { s_.placeBid(1); });
          ++log.bids;
          s_.placeBid(nextBid(round));
        } else {
          ++log.passes;
          s_.passBid();
        }
        return true;
      case boli::RoundPhase::playing: {
        // Checked before any card is chosen, because a trump request arrives in the playing phase
        // and the open turn then asks for a suit, not a card.
        if (round.pendingQueltSeat && round.bidderSeat) {
          EXPECT_EQ(*round.bidderSeat, me);
          if (round.turnSeat != me) {
            ++log.askedWhileOthersTurn;
            auto size = rec_.size();
            // The open turn belongs to the user but is not for a card, so the session must drop
            // this silently, without even a refusal.
            s_.playCard(round.hands[me].front());  // not the user's card turn: ignored
            EXPECT_EQ(rec_.size(), size);
          }
          ++log.trumpAnswers;
          s_.declareQuelt(round.hands[me].front().suit);
          return true;
        }
        // Stays empty when the user leads the trick, so there is no suit to follow.
        std::optional<game::Suit> lead;
        if (!round.currentTrick.plays.empty()) lead = round.currentTrick.plays.front().card.suit;
        // Asks the real engine directly, so these questions do not use up replies scripted on the
        // fixture's engine.
        auto legal = boli::legalMoves(round.hands[me], lead, s_bridge());
        ++log.cards;
        s_.playCard(legal.front());
        return true;
      }
      default:
        // Returning false as well as failing ends the caller's loop, which would otherwise meet
        // the same phase again and again.
        ADD_FAILURE() << "a turn is open in a phase without a decision";
        return false;
    }
  }

  BoliLog log;

 private:
  // The larger of the minimum and one above the highest bid. With a minimum of 7, a highest bid of
  // 5 gives 7 and a highest bid of 8 gives 9; without a bid the result is the minimum.
  static int nextBid(const boli::RoundState& round) {
    return round.highestBid ? std::max(round.bidMinimum, round.highestBid->amount + 1) : round.bidMinimum;
  }
  // Runs a command that must be refused. The session answers with a fresh snapshot and opens the
  // turn again, while the state version stays as it was. It returns void because the ASSERT macro
  // leaves the function with a plain return.
  template <class F>
  void refuse(F&& f) {
    auto before = rec_.size();
    auto version = s_.stateVersion();
    // The recorder has to be told before the command runs, since the answer arrives during the
    // call.
    rec_.expectRefusal();
    f();
    // Raised before the comparison below, so the first refusal is expected to carry request id
    // "1".
    ++log.refusals;
    EXPECT_EQ(rec_.typesSince(before), (std::vector<std::string>{"snapshot", "turn_started"}));
    EXPECT_EQ(s_.stateVersion(), version);
    ASSERT_TRUE(s_.lastRejection().has_value());
    EXPECT_EQ(s_.lastRejection()->requestId, std::to_string(log.refusals));
    EXPECT_EQ(s_.lastRejection()->reason, "illegal");
  }
  game::EngineBridge& s_bridge() { return test::realBridge(); }

  OfflineBoliSession& s_;
  test::StreamRecorder& rec_;
};

// Declaration order matters: the bridge refers to the bots and the scope to the error sink, so
// each is declared after what it uses.
class OfflineBoliSessionTest : public ::testing::Test {
 protected:
  rt::VirtualScheduler scheduler;
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scope{errors};
  test::SimpleBoliBots bots{test::realEngine()};
  game::EngineBridge bridge{bots};
};

TEST_F(OfflineBoliSessionTest, NewRosterSeatsTheUserAndFiveBots) {
  test::seedEngine(3);
  OfflineBoliSession s(scheduler, 1, std::nullopt, std::nullopt, bridge);
  auto players = s.players();
  ASSERT_EQ(players.size(), 6u);
  EXPECT_EQ(players[0], (game::PlayerInfo{0, "Player", false, std::nullopt}));
  std::vector<session::BotSeat> seats;
  // Rebuilds the avatar key of an offline match: "offline" followed by a bar and the name for
  // seats 1 to 5. Names in another order would give another key and other avatars.
  std::string seed = "offline";
  for (int seat = 1; seat <= 5; ++seat) {
    EXPECT_EQ(players[seat].seat, seat);
    EXPECT_TRUE(players[seat].isBot);
    seats.push_back({players[seat].name, seat});
    seed += "|" + players[seat].name;
  }
  auto expected = session::assignBotAvatarsForMatch(seats, {}, seed);
  for (int seat = 1; seat <= 5; ++seat) EXPECT_EQ(players[seat].avatarId, expected[seat]);
  EXPECT_EQ(s.stateVersion(), 0);
}

// A whole match: the user cuts, bids and passes, answers trump requests as
// bidder, and meets no-bid hands (every computer player passes here).
TEST_F(OfflineBoliSessionTest, ScriptedUserPlaysAWholeMatch) {
  test::seedEngine(7);
  OfflineBoliSession s(scheduler, 3, std::nullopt, std::string("Kim"), bridge);
  test::StreamRecorder rec;
  // Installed before the stream handler, because the computer players start as soon as that one is
  // set and an early checkpoint would be missed.
  test::CheckpointLog checkpoints(rec);
  s.setCheckpointHandler(checkpoints.handler());
  s.setStreamHandler(rec.handler());
  ASSERT_TRUE(rec.lastPayload().turn.has_value());
  EXPECT_EQ(rec.lastPayload().turn->turnId, 1);
  BoliUser user(s, rec);
  // The limit of 20000 ends the loop if a match never finishes, and the status check after it then
  // fails.
  int decisions = 0;
  while (s.match().status == game::MatchStatus::inProgress && decisions < 20000 && user.act()) ++decisions;
  EXPECT_EQ(s.match().status, game::MatchStatus::complete);
  // One turn id per decision. The refused bid opened its turn again, so equality also shows that a
  // refusal takes no new id.
  EXPECT_EQ(rec.maxTurnId(), decisions);
  // The version rises by one with each engine event and by nothing else.
  EXPECT_EQ(s.stateVersion(), rec.engineEvents());
  EXPECT_GT(user.log.bids, 0);
  EXPECT_GT(user.log.passes, 0);
  EXPECT_GT(user.log.trumpAnswers, 0);
  EXPECT_GT(user.log.askedWhileOthersTurn, 0) << "a computer player asked while the user is the bidder";
  EXPECT_GT(user.log.cuts, 0);
  EXPECT_EQ(user.log.refusals, 1);
  int noBid = 0, asked = 0, handWon = 0;
  for (const auto& m : rec.messages()) {
    if (const auto* e = std::get_if<StreamEvent>(&m)) {
      std::string type = e->event.value("type", "");
      noBid += type == "no_bid";
      asked += type == "quelt_asked";
      handWon += type == "hand_won";
    }
  }
  EXPECT_GT(noBid, 0) << "no-bid hands";
  EXPECT_GT(asked, 0);
  EXPECT_GT(handWon, 0);
  // std::get throws if the last message is a snapshot, so this also checks that the stream ends
  // with an event.
  const auto& last = std::get<StreamEvent>(rec.messages().back());
  EXPECT_EQ(last.event.value("type", ""), "match_won");
  EXPECT_EQ(last.payload.status, game::MatchStatus::complete);
  EXPECT_EQ(last.payload.view.size(), 17u) << "the player view has its 17 keys";
  // A checkpoint after every trick, hand and the match's end.
  checkpoints.expectOnePerEndingStep();
  // Tricks give checkpoints too, so there must be more of them than hands won.
  EXPECT_GT(checkpoints.calls(), handWon);
  auto size = rec.size();
  // Once the match is over, commands are dropped without a message.
  s.passBid();
  s.placeBid(7);
  s.declareQuelt(game::Suit::h);
  EXPECT_EQ(rec.size(), size);
  EXPECT_TRUE(errors.entries().empty());
}

TEST_F(OfflineBoliSessionTest, UserCuttingFirstGetsOneSnapshotWithTurnOne) {
  // Who cuts first depends on the deal, so seeds 1 to 199 are tried until the user does. The flag
  // keeps the test from passing when none of them fits.
  bool seen = false;
  for (std::uint64_t seed = 1; seed < 200 && !seen; ++seed) {
    test::seedEngine(seed);
    OfflineBoliSession s(scheduler, 3, std::nullopt, std::nullopt, bridge);
    if (OfflineBoliSession::cutterSeat(s.match().round) != 0) continue;
    seen = true;
    test::StreamRecorder rec;
    s.setStreamHandler(rec.handler());
    ASSERT_EQ(rec.size(), 1u) << "one snapshot and no computer step";
    ASSERT_TRUE(rec.lastPayload().turn.has_value());
    EXPECT_EQ(rec.lastPayload().turn->turnId, 1);
    EXPECT_EQ(rec.lastPayload().turn->seat, 0);
    EXPECT_EQ(s.match().round.phase, boli::RoundPhase::awaitingCut);
  }
  EXPECT_TRUE(seen);
}

TEST_F(OfflineBoliSessionTest, DeclareQueltWithoutARequestIsIgnoredWithoutAnEngineCall) {
  test::seedEngine(8);
  OfflineBoliSession s(scheduler, 3, std::nullopt, std::nullopt, bridge);
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  auto size = rec.size();
  // Neither command fits the open decision. Being ignored differs from being refused: there is no
  // message and no rejection is stored.
  s.declareQuelt(game::Suit::s);
  s.playCard(game::Card{game::Suit::s, 14});
  EXPECT_EQ(rec.size(), size);
  EXPECT_FALSE(s.lastRejection().has_value());
}

TEST_F(OfflineBoliSessionTest, RestoredSessionStartsAtVersionZeroAndTurnOne) {
  test::seedEngine(12);
  OfflineBoliSession s(scheduler, 2, std::nullopt, std::nullopt, bridge);
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  BoliUser user(s, rec);
  // The result of act() is not checked here; the next line makes sure the match is still running,
  // so there is an unfinished state to save.
  for (int i = 0; i < 12; ++i) user.act();
  ASSERT_EQ(s.match().status, game::MatchStatus::inProgress);
  session::OfflineMatchDraft draft;
  draft.gameType = session::GameType::boli;
  draft.aiLevel = s.aiLevel();
  draft.mySeat = s.mySeat();
  for (const auto& p : s.players()) draft.players.push_back(session::OfflinePlayerSlot::fromPlayer(p));
  draft.match = s.match().toJson();
  // The validator returns an error if it finds one, so an empty result means the draft can be
  // restored.
  ASSERT_FALSE(session::validateOfflineDraft(draft).has_value());
  auto restored = OfflineBoliSession::fromDraft(scheduler, draft, bridge);
  EXPECT_EQ(restored->match(), s.match());
  // The match comes back equal, but version and turn ids belong to the session and start over,
  // although the first session had already moved on.
  EXPECT_EQ(restored->stateVersion(), 0);
  test::StreamRecorder rec2;
  restored->setStreamHandler(rec2.handler());
  ASSERT_TRUE(rec2.lastPayload().turn.has_value());
  EXPECT_EQ(rec2.lastPayload().turn->turnId, 1);
  // The lambda copies the draft and changes its game type alone, so the type check is what must
  // throw.
  EXPECT_THROW(session::OfflineBoliSession::fromDraft(scheduler, [&] {
                 auto quelt = draft;
                 quelt.gameType = session::GameType::quelt;
                 return quelt;
               }(), bridge),
               game::StateError);
}

TEST_F(OfflineBoliSessionTest, BotStepThatDoesNotReadIsReportedAndRestartRecovers) {
  test::seedEngine(31);
  OfflineBoliSession s(scheduler, 3, std::nullopt, std::nullopt, bridge);
  // The second pass is answered with JSON that claims success but holds an incomplete round, so
  // the failure comes when the reply is read.
  bots.replaceCall("boli_pass_bid_json", 2, R"({"ok":true,"round":{"phase":1}})");
  test::StreamRecorder rec;
  s.setStreamHandler(rec.handler());
  BoliUser user(s, rec);
  // Stops at the first reported error, which may already have come while the handler was being
  // installed.
  for (int i = 0; i < 10 && errors.entries().empty(); ++i) {
    if (!user.act()) break;
  }
  ASSERT_EQ(errors.entries().size(), 1u);
  // rfind with position 0 tests for a prefix, leaving the rest of the context text open.
  EXPECT_EQ(errors.entries()[0].context.rfind("OfflineBoliSession", 0), 0u);
  s.restart();
  // A new recorder keeps messages from the failed match out of the user's view of the open turn.
  test::StreamRecorder again;
  s.setStreamHandler(again.handler());
  BoliUser user2(s, again);
  EXPECT_TRUE(user2.act()) << "the restarted match asks the user again";
}

// With the engine's own computer players, when the library has them.
TEST_F(OfflineBoliSessionTest, RealComputerPlayersKeepTheStreamShape) {
  if (!test::engineHas("boli_choose_bid_json")) GTEST_SKIP() << "the engine has no Boli computer players yet";
  int bids = 0, trumpAnswers = 0;
  for (std::uint64_t seed : {1u, 2u, 3u}) {
    test::seedEngine(seed);
    // Seeds 1, 2 and 3 give levels 2, 3 and 1, so the three matches cover all levels.
    OfflineBoliSession s(scheduler, static_cast<int>(seed % 3 + 1), std::nullopt, std::nullopt, test::realBridge());
    test::StreamRecorder rec;
    s.setStreamHandler(rec.handler());
    BoliUser user(s, rec);
    int decisions = 0;
    while (s.match().status == game::MatchStatus::inProgress && decisions < 20000 && user.act()) ++decisions;
    EXPECT_EQ(s.match().status, game::MatchStatus::complete);
    EXPECT_EQ(rec.maxTurnId(), decisions);
    // Zero is allowed, because the low bid is tried just before a real one and the user may never
    // get to bid at 8 or below.
    EXPECT_LE(user.log.refusals, 1);
    bids += user.log.bids;
    trumpAnswers += user.log.trumpAnswers;
  }
  // Summed over the three matches, since a single one need not contain a user bid or a trump
  // request.
  EXPECT_GT(bids, 0);
  EXPECT_GT(trumpAnswers, 0) << "the user as bidder answered a trump request";
  EXPECT_TRUE(errors.entries().empty());
}

}  // namespace
