// The real client against the fake game server: authenticate, open a table,
// start it with computer players, take the snapshot, play the user's turns
// with legal moves until a round ends, and have an illegal move refused with
// a fresh snapshot. Every wait is bounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "client_rig.hpp"

using namespace fakeserver_test;

namespace {

// Leaves the match running with the user in seat 0, computer players in the other seats and a
// snapshot at the front of the stream; the turn loops in both tests build on that state.
void openAndStart(Rig& rig, Client& ana, session::GameType type) {
  ana.await(ana.controller.create(type, "male_1", std::string("Ana")));
  EXPECT_EQ(ana.controller.phase(), MatchPhase::lobby);
  ASSERT_TRUE(ana.controller.inviteCode().has_value());
  EXPECT_EQ(ana.controller.inviteCode()->size(), 6u);
  EXPECT_EQ(ana.controller.seat(), 0);
  EXPECT_EQ(rig.server.lastSocketQuery(), "client=desktop&clientVersion=1.0.0");
  EXPECT_GE(rig.server.wakeUps(), 1);

  ana.await(ana.controller.startMatch());
  // The reply to the start and the first stream message are waited for separately, so front() is
  // read only once the stream holds something.
  ASSERT_TRUE(pumpUntil([&] { return !ana.stream.empty(); }));
  EXPECT_EQ(ana.controller.phase(), MatchPhase::playing);
  ASSERT_TRUE(std::holds_alternative<StreamSnapshot>(ana.stream.front()));
  const auto seats = ana.controller.seats();
  ASSERT_EQ(seats.size(), type == session::GameType::quelt ? 4u : 6u);
  EXPECT_FALSE(seats[0].isBot);
  for (std::size_t s = 1; s < seats.size(); ++s) EXPECT_TRUE(seats[s].isBot) << s;
}

// The cards of the hand in the order to try: the led suit first.
std::vector<game::Card> candidates(const Json& view) {
  std::vector<game::Card> hand;
  for (const Json& c : view.at("ownHand")) hand.push_back(game::Card::fromJson(c));
  const Json& plays = view.at("currentTrick").at("plays");
  // With no card on the table the user leads, so there is no suit to follow and the hand keeps its
  // order.
  if (!plays.empty()) {
    const game::Suit led = game::Card::fromJson(plays.front().at("card")).suit;
    // Led hearts turn s5 h9 s2 h3 into h9 h3 s5 s2. Other suits stay in the list, since a hand
    // without the led suit must still play something.
    std::stable_partition(hand.begin(), hand.end(), [&](const game::Card& c) { return c.suit == led; });
  }
  return hand;
}

// A card the user does not hold.
game::Card cardNotHeld(const Json& view) {
  std::set<std::pair<int, int>> held;
  for (const Json& c : view.at("ownHand")) {
    const game::Card card = game::Card::fromJson(c);
    held.insert({static_cast<int>(card.suit), card.rank});
  }
  // Scans from the two of spades upwards: a hand with s2 and s3 but no s4 gives s4. Only a hand of
  // all 52 cards reaches the return after the loops.
  for (game::Suit suit : {game::Suit::s, game::Suit::h, game::Suit::d, game::Suit::c}) {
    for (int rank = 2; rank <= 14; ++rank) {
      if (!held.count({static_cast<int>(suit), rank})) return game::Card{suit, rank};
    }
  }
  return game::Card{game::Suit::s, 2};
}

// Plays the current turn with the first card the server takes; refusals on
// the way are the server telling which cards break the rules.
bool playSomeCard(Client& c, const Json& view) {
  // The list comes from the view before the first try and stays valid through refusals, because a
  // refused card does not leave the hand.
  for (const game::Card& card : candidates(view)) {
    if (c.act([&] { return c.controller.sendPlayCard(card); })) return true;
  }
  return false;
}

// The stream length and state version are read before sending, as the baseline for what the
// refusal brings.
void expectRefusedWithSnapshot(Client& c, const std::function<std::string()>& send) {
  const std::size_t before = c.stream.size();
  const std::int64_t version = payloadOf(c.stream.back()).stateVersion;
  EXPECT_FALSE(c.act(send));
  ASSERT_TRUE(c.controller.lastRejection().has_value());
  EXPECT_EQ(c.controller.lastRejection()->reason, "illegal");
  EXPECT_TRUE(c.controller.lastRejection()->error.has_value());
  ASSERT_TRUE(pumpUntil([&] { return c.stream.size() > before; }));
  ASSERT_TRUE(std::holds_alternative<StreamSnapshot>(c.stream.back()));
  // A refused move changes nothing in the match, so the fresh snapshot carries the version from
  // before it.
  EXPECT_EQ(payloadOf(c.stream.back()).stateVersion, version);
  EXPECT_EQ(c.controller.baseVersion(), version);
}

TEST(FakeServerPlay, QueltRoundAgainstComputerPlayers) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  openAndStart(rig, ana, session::GameType::quelt);
  // A failed ASSERT in a helper returns from that helper only, so the test has to stop itself
  // here.
  if (HasFatalFailure()) return;

  bool refusedOnce = false;
  int myMoves = 0;
  // Empty until the first turn, and an empty optional differs from every turn id, so the first
  // turn counts as new. Later it keeps the loop from acting twice on one turn.
  std::optional<std::int64_t> lastTurn;
  for (int step = 0; step < 200 && !ana.sawEvent("round_won"); ++step) {
    ASSERT_TRUE(pumpUntil([&] {
      return ana.sawEvent("round_won") || (ana.myTurn() && ana.myTurn()->turnId != lastTurn);
    })) << "the match stalled";
    // The wait also ends when the round does, and then there may be no turn to read.
    if (ana.sawEvent("round_won")) break;
    const session::TurnInfo turn = *ana.myTurn();
    EXPECT_GT(turn.expiresAt, 0);
    EXPECT_EQ(turn.durationMs, 60000);
    EXPECT_EQ(turn.phase, session::TurnPhase::awaitingMove);
    lastTurn = turn.turnId;
    // A copy, so it stays usable while the moves below add messages to the stream.
    const Json view = payloadOf(ana.stream.back()).view;
    const std::string phase = view.at("phase");
    if (phase == "awaiting_cut") {
      EXPECT_TRUE(ana.act([&] { return ana.controller.sendCutDeck(10); }));
    } else if (phase == "awaiting_trump") {
      // The suit of the first card in hand serves as trump; the test needs an accepted choice, not
      // a good one.
      const game::Suit suit = game::Card::fromJson(view.at("ownHand").at(0)).suit;
      EXPECT_TRUE(ana.act([&] { return ana.controller.sendDeclareTrump(suit); }));
    } else {
      ASSERT_EQ(phase, "playing");
      // Tried once, on the first card turn. The refusal leaves the turn open, so the legal card
      // below is played in that same turn.
      if (!refusedOnce) {
        refusedOnce = true;
        const game::Card wrong = cardNotHeld(view);
        expectRefusedWithSnapshot(ana, [&] { return ana.controller.sendPlayCard(wrong); });
      }
      ASSERT_TRUE(playSomeCard(ana, view));
    }
    ++myMoves;
  }
  EXPECT_TRUE(ana.sawEvent("round_won"));
  EXPECT_TRUE(refusedOnce);
  EXPECT_GT(myMoves, 0);

  // Events arrived in sequence: the controller never had to ask again.
  EXPECT_FALSE(ana.controller.resyncing());
  EXPECT_EQ(ana.controller.baseVersion(), payloadOf(ana.stream.back()).stateVersion);
}

TEST(FakeServerPlay, BoliBiddingAndFirstMoves) {
  Rig rig;
  Client& ana = rig.client("user-ana");
  openAndStart(rig, ana, session::GameType::boli);
  if (HasFatalFailure()) return;

  // A hand ends either by being won or by nobody bidding, so waiting for just one of them could
  // stall.
  auto handOver = [&] { return ana.sawEvent("hand_won") || ana.sawEvent("no_bid"); };
  bool refusedOnce = false;
  int myMoves = 0;
  std::optional<std::int64_t> lastTurn;
  // Stops after four accepted turns of the user, cuts and bids included; the 40 steps are only an
  // upper bound.
  for (int step = 0; step < 40 && myMoves < 4 && !handOver(); ++step) {
    ASSERT_TRUE(pumpUntil([&] { return handOver() || (ana.myTurn() && ana.myTurn()->turnId != lastTurn); }))
        << "the match stalled";
    // The wait may have ended because the hand did, with no new turn for the user.
    if (!ana.myTurn() || ana.myTurn()->turnId == lastTurn) break;
    lastTurn = ana.myTurn()->turnId;
    const Json view = payloadOf(ana.stream.back()).view;
    const std::string phase = view.at("phase");
    if (phase == "awaiting_cut") {
      EXPECT_TRUE(ana.act([&] { return ana.controller.sendCutDeck(10); }));
    } else if (phase == "bidding") {
      // A bid of 1 is refused and leaves the bidding turn open for the pass or bid that follows.
      if (!refusedOnce) {
        refusedOnce = true;
        expectRefusedWithSnapshot(ana, [&] { return ana.controller.sendPlaceBid(1); });
      }
      // When the server refuses the pass, the lowest bid named in the view must be accepted
      // instead.
      if (!ana.act([&] { return ana.controller.sendPassBid(); })) {
        const int minimum = view.at("bidMinimum");
        EXPECT_TRUE(ana.act([&] { return ana.controller.sendPlaceBid(minimum); }));
      }
    } else if (phase == "playing" && view.value("pendingQueltSeat", Json()) == Json(0)) {
      // Reached only when the view names seat 0, the user's own, as pending; a missing field reads
      // as null, which does not equal 0 and falls through to playing a card.
      const game::Suit suit = game::Card::fromJson(view.at("ownHand").at(0)).suit;
      EXPECT_TRUE(ana.act([&] { return ana.controller.sendDeclareQuelt(suit); }));
    } else {
      ASSERT_EQ(phase, "playing");
      ASSERT_TRUE(playSomeCard(ana, view));
    }
    ++myMoves;
  }
  EXPECT_GT(myMoves, 0);
  // Set only in the bidding branch, so this fails when the hand ended before the user had a
  // bidding turn.
  EXPECT_TRUE(refusedOnce) << "the user never bid";
  EXPECT_TRUE(ana.sawEvent("deck_cut"));
  EXPECT_FALSE(ana.controller.resyncing());
}

}  // namespace
