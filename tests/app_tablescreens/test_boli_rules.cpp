// The Boli table's decisions without widgets: names, caps, the standing
// after a hand, kick toasts, the active seat and the controls on offer.
#include <gtest/gtest.h>

#include "app/table/table_texts.hpp"
#include "app/tablescreens/boli_screen_rules.hpp"

namespace zepo::tablescreens {
namespace {

using game::boli::Bid;
using game::boli::PlayerView;
using game::boli::RoundPhase;

// The name is found by the entry's seat number, not by its place in the list: Mira is the second
// entry but sits at seat 3. A seat missing from the roster falls back to its number.
TEST(BoliRulesTest, NameOf) {
  std::vector<game::PlayerInfo> roster{{0, "You", false, {}}, {3, "Mira", true, {}}};
  EXPECT_EQ(table::tableSeatName(roster, std::nullopt), "?");
  EXPECT_EQ(table::tableSeatName(roster, 3), "Mira");
  EXPECT_EQ(table::tableSeatName(roster, 5), "Seat 5");
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

using game::boli::Bid;
using game::boli::PlayerView;
using game::boli::RoundPhase;
using player::BoliPlay;
using player::BoliPlayKind;

// Fields beyond these three keep their defaults, and a test that needs more sets them on the
// result. Calls below pass .get() of a temporary, which stays alive until the whole expression is
// done.
std::shared_ptr<BoliPlay> play(BoliPlayKind kind, std::optional<int> seat = {}, bool autoPlayed = false) {
  auto p = std::make_shared<BoliPlay>();
  p->kind = kind;
  p->seat = seat;
  p->autoPlayed = autoPlayed;
  return p;
}

// Points for the leader add to the lead, points for the other team cut it. Below zero the lead
// changes hands with its sign dropped: 3 - 8 = -5 becomes 5 for team 1.
TEST(BoliRulesTest, StandingAfterAHand) {
  struct Case {
    BoliStanding before;
    int team, points;
    BoliStanding after;
  } cases[] = {
      {{3, 0}, 1, 8, {5, 1}},   // overtaken
      {{3, 0}, 1, 3, {0, 0}},   // level: the leader stays
      {{3, 0}, 0, 6, {9, 0}},   // the leader adds
      {{10, 1}, 0, 4, {6, 1}},  // cut back
      {{0, 0}, 1, 7, {7, 1}},
  };
  for (const auto& k : cases) EXPECT_EQ(BoliStanding::after(k.before, k.team, k.points), k.after) << k.points;
}

// The reason is compared exactly: lower-case "inactivity" adds the suffix, other spellings and an
// empty reason add nothing. An unknown seat becomes "A player".
TEST(BoliRulesTest, KickToastText) {
  std::vector<game::PlayerInfo> roster{{2, "Mira", false, {}}};
  EXPECT_EQ(table::tableKickedToastText(roster, 4, "inactivity"), "A player got kicked (inactivity)");
  EXPECT_EQ(table::tableKickedToastText(roster, 2, "inactivity"), "Mira got kicked (inactivity)");
  EXPECT_EQ(table::tableKickedToastText(roster, 2, "Inactivity"), "Mira got kicked");
  EXPECT_EQ(table::tableKickedToastText(roster, 2, ""), "Mira got kicked");
}

TEST(BoliRulesTest, ControlsOnOffer) {
  PlayerView v;
  // Works on a copy, so a seat set for one phase does not leak into the next.
  auto at = [&](RoundPhase phase) {
    PlayerView w = v;
    w.phase = phase;
    return w;
  };
  // The cut: mine when I may act, waiting for another seat otherwise.
  auto cut = at(RoundPhase::awaitingCut);
  cut.turnSeat = 0;
  // After the view come the user's seat, whether the user may act, and whether a beat is running.
  EXPECT_TRUE(BoliControls::of(cut, 0, true, false).canCut);
  EXPECT_FALSE(BoliControls::of(cut, 0, true, false).waitingForCut);
  cut.turnSeat = 3;
  EXPECT_TRUE(BoliControls::of(cut, 0, false, false).waitingForCut);
  EXPECT_FALSE(BoliControls::of(cut, 0, false, true).waitingForCut);  // a beat runs
  // Bidding: my bid turn only.
  auto bid = at(RoundPhase::bidding);
  bid.bidTurnSeat = 0;
  EXPECT_TRUE(BoliControls::of(bid, 0, true, false).canBid);
  EXPECT_FALSE(BoliControls::of(bid, 0, false, false).canBid);
  bid.bidTurnSeat = 1;
  // Being allowed to act is not enough; the bid turn must also be at the user's seat.
  EXPECT_FALSE(BoliControls::of(bid, 0, true, false).canBid);
  // Playing with trump asked for: the hand waits, only the bidder names it.
  auto asked = at(RoundPhase::playing);
  asked.turnSeat = 0;
  // A pending request for trump closes the hand even on the user's own turn, so canPlay and
  // canNameTrump are not both true here.
  asked.pendingQueltSeat = 3;
  asked.bidderSeat = 0;
  auto c = BoliControls::of(asked, 0, true, false);
  EXPECT_FALSE(c.canPlay);
  EXPECT_TRUE(c.canNameTrump);
  EXPECT_FALSE(BoliControls::of(asked, 0, true, true).canNameTrump);
  asked.bidderSeat = 2;
  EXPECT_FALSE(BoliControls::of(asked, 0, true, false).canNameTrump);
  auto playing = at(RoundPhase::playing);
  playing.turnSeat = 0;
  EXPECT_TRUE(BoliControls::of(playing, 0, true, false).canPlay);
  playing.turnSeat = 5;
  EXPECT_FALSE(BoliControls::of(playing, 0, true, false).canPlay);
}

TEST(BoliRulesTest, CutReplayAndOwnBid) {
  // The numbers are the beat's own and that of the last replay finished: beat 5 after 5 has
  // finished stays hidden, beat 6 shows. The user's own cut is replayed only when it was played
  // automatically.
  EXPECT_FALSE(boliShowsCutReplay(play(BoliPlayKind::deckCut, 0).get(), 5, 0, std::nullopt));
  EXPECT_TRUE(boliShowsCutReplay(play(BoliPlayKind::deckCut, 0, true).get(), 5, 0, std::nullopt));
  EXPECT_TRUE(boliShowsCutReplay(play(BoliPlayKind::deckCut, 3).get(), 5, 0, std::nullopt));
  EXPECT_FALSE(boliShowsCutReplay(play(BoliPlayKind::deckCut, 3).get(), 5, 0, 5));  // finished
  EXPECT_TRUE(boliShowsCutReplay(play(BoliPlayKind::deckCut, 3).get(), 6, 0, 5));
  EXPECT_FALSE(boliShowsCutReplay(play(BoliPlayKind::bidMade, 3).get(), 5, 0, std::nullopt));
  EXPECT_TRUE(boliOwnManualBid(play(BoliPlayKind::bidMade, 0).get(), 0));
  EXPECT_FALSE(boliOwnManualBid(play(BoliPlayKind::bidMade, 0, true).get(), 0));
  EXPECT_FALSE(boliOwnManualBid(play(BoliPlayKind::bidMade, 2).get(), 0));
}

TEST(BoliRulesTest, PresentedHighestBidAndActiveSeat) {
  PlayerView v;
  v.phase = RoundPhase::bidding;
  v.highestBid = Bid{2, 6};
  v.bidTurnSeat = 4;
  auto made = play(BoliPlayKind::bidMade, 5);
  made->amount = 7;
  // While a bid's beat runs, its seat and amount stand in for the view's highest bid; without a
  // beat the view's own 6 by seat 2 counts.
  EXPECT_EQ(boliPresentedHighestBid(v, made.get()), (Bid{5, 7}));
  EXPECT_EQ(boliPresentedHighestBid(v, nullptr), (Bid{2, 6}));
  EXPECT_EQ(boliActiveSeat(v, made.get(), true), 5);
  EXPECT_EQ(boliActiveSeat(v, nullptr, false), 4);
  // During a card's beat no seat is active, although the view still names seat 4 for the bid turn.
  EXPECT_EQ(boliActiveSeat(v, play(BoliPlayKind::cardPlayed, 1).get(), true), std::nullopt);
  v.phase = RoundPhase::playing;
  v.turnSeat = 3;
  v.pendingQueltSeat = 3;
  v.bidderSeat = 1;
  EXPECT_EQ(boliActiveSeat(v, nullptr, false), 1);  // the bidder must name the trump
  v.pendingQueltSeat.reset();
  EXPECT_EQ(boliActiveSeat(v, nullptr, false), 3);
  v.phase = RoundPhase::awaitingCut;
  EXPECT_EQ(boliActiveSeat(v, nullptr, false), 3);
  // turnSeat is still 3 here, so these phases must ignore it.
  for (auto phase : {RoundPhase::complete, RoundPhase::noBid}) {
    v.phase = phase;
    EXPECT_EQ(boliActiveSeat(v, nullptr, false), std::nullopt);
  }
}

// Place i belongs to seat (4 + i) mod 6, so place 0 is the user and place 2 is seat 0.
TEST(BoliRulesTest, SeatsGoRoundFromTheUser) {
  std::vector<int> seats;
  for (int i = 0; i < 6; ++i) seats.push_back(boliSeatAt(4, i));
  EXPECT_EQ(seats, (std::vector<int>{4, 5, 0, 1, 2, 3}));
}

}  // namespace
}  // namespace zepo::tablescreens

namespace zepo::tablescreens {
namespace {

TEST(BoliRulesTest, TrickTargetsOfTheBid) {
  using table::BidCaps;
  // Arguments are the amount, the user's seat and the bidder's seat; the result holds my side's
  // target first. In these cases the two targets add up to 9: a bid of 5 leaves 4, a bid of 8
  // leaves 1.
  EXPECT_EQ(table::capsForBid(5, 0, 2), (BidCaps{5, 4}));  // my team bid 5
  EXPECT_EQ(table::capsForBid(8, 0, 3), (BidCaps{1, 8}));  // theirs bid 8
  game::boli::PlayerView v;
  EXPECT_EQ(table::stackCapacities(v, 0), std::nullopt);  // no bid: the stacks show tricks won
  v.highestBid = game::boli::Bid{1, 7};                   // no bidder yet: the highest bidder's
  EXPECT_EQ(table::stackCapacities(v, 0), (BidCaps{2, 7}));
  v.bidderSeat = 4;
  // A settled bidder overrides the highest bidder's seat while the amount still comes from
  // highestBid: seat 4 is on the user's side, so the targets swap.
  EXPECT_EQ(table::stackCapacities(v, 0), (BidCaps{7, 2}));
}

}  // namespace
}  // namespace zepo::tablescreens
