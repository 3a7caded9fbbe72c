// Boli's bid score line: targets from bids, the switch point of a bid beat
// and its animation in virtual time.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/chrome/theme.hpp"
#include "app/table/bid_score_line.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

// Checks how a bid becomes a pair of targets and how the score line moves from one pair to the
// next. The pure functions are tested with plain values first. The fixture then mounts a
// BidScoreLine, moves virtual time with run() and compares frame() with what the line and settle
// callbacks recorded. A beat keeps the old caps up to its switch fraction, then shows the new ones
// with a progress that runs to 1, and reports them once at its end. The last test covers the
// config made from a player view and caps.
TEST(BidCapsTest, TargetsOfABid) {
  // BidCaps puts the viewer's team first, and the parity of a seat gives its team. Seat 2 bidding
  // 6 is on team 0, so a viewer of team 0 gets 6 and the others 3; seat 3 turns the pair round.
  // Seat 5 bidding 8 is on team 1, the viewer's own in that case.
  EXPECT_EQ(capsForBid(6, 0, 2), (BidCaps{6, 3}));
  EXPECT_EQ(capsForBid(6, 0, 3), (BidCaps{3, 6}));
  EXPECT_EQ(capsForBid(8, 1, 5), (BidCaps{8, 1}));
  game::boli::PlayerView v;
  EXPECT_FALSE(stackCapacities(v, 0));  // before the first bid: no targets
  v.highestBid = game::boli::Bid{4, 6};
  EXPECT_EQ(stackCapacities(v, 0), (BidCaps{6, 3}));
  v.bidderSeat = 1;  // the bidder wins over the highest bid's seat
  EXPECT_EQ(stackCapacities(v, 0), (BidCaps{3, 6}));
}

TEST(BidCapsTest, SwitchPointOfTheBeat) {
  EXPECT_DOUBLE_EQ(BidBeatPhases::capsSwitch(false), 780.0 / 1200.0);
  EXPECT_DOUBLE_EQ(BidBeatPhases::capsSwitch(true), 360.0 / 780.0);
  BidCaps before{6, 3}, after{3, 7};
  // Progress is the part of the beat after the switch, stretched to 0..1: at 0.825 it is (0.825 -
  // 0.65) / (1 - 0.65) = 0.5. Exactly at 0.65 the old caps still stand and there is no progress.
  struct Case {
    double t;
    bool own;
    BidCaps caps;
    std::optional<double> progress;
  } cases[] = {
      {0.0, false, before, std::nullopt},
      {0.65, false, before, std::nullopt},
      {0.825, false, after, 0.5},
      {1.0, false, after, 1.0},
      {0.4, true, before, std::nullopt},
      {0.5, true, after, (0.5 - 360.0 / 780) / (1 - 360.0 / 780)},
  };
  for (const auto& k : cases) {
    auto f = BidScoreFrame::at(k.t, k.own, before, after);
    EXPECT_EQ(f.caps, k.caps) << k.t;
    // Ends the test on a mismatch, because the next line would otherwise read an empty progress.
    ASSERT_EQ(f.progress.has_value(), k.progress.has_value()) << k.t;
    if (k.progress) { EXPECT_NEAR(*f.progress, *k.progress, 1e-9) << k.t; }
  }
  // No caps before: both targets none until the switch.
  EXPECT_EQ(BidScoreFrame::at(0.1, false, std::nullopt, after).caps, BidCaps{});
}

struct BidLineFixture : test_support::TreeFixture {
  std::shared_ptr<BidScoreLine> line;
  // The arguments of each build of the line in order, so back() is the latest build.
  std::vector<std::pair<BidCaps, std::optional<double>>> built;
  std::vector<BidCaps> settled;

  BidLineFixture() : TreeFixture({390, 60}) {}
  BidScoreLineConfig bidBeat(int beat, milliseconds duration, bool own) {
    BidScoreLineConfig c;
    c.beatNumber = beat;
    c.animating = true;
    c.duration = duration;
    c.ownNonAutoBid = own;
    c.capsBefore = BidCaps{6, 3};
    c.capsAfter = BidCaps{3, 7};
    c.onSettled = [this](const BidCaps& caps) { settled.push_back(caps); };
    c.line = [this](const BidCaps& caps, std::optional<double> p) {
      built.emplace_back(caps, p);
      return ui::make<ui::SizedBox>(10.0, 10.0);
    };
    return c;
  }
  void mount(BidScoreLineConfig c) {
    line = ui::make<BidScoreLine>(std::move(c));
    tree.setRoot(ui::make<ui::Center>(line));
    tree.flushLayout();
  }
};

TEST_F(BidLineFixture, AnotherSeatsBidSwitchesAt780msAndSettlesOnce) {
  mount(bidBeat(7, milliseconds(1200), false));
  // 770 / 1200 = 0.642 is just before the switch at 0.65. After 20 ms more, 790 / 1200 = 0.658 is
  // past it and progress is only about 0.024.
  run(milliseconds(770));
  EXPECT_EQ(line->frame().caps, (BidCaps{6, 3}));
  EXPECT_FALSE(line->frame().progress);
  run(milliseconds(20));
  EXPECT_EQ(line->frame().caps, (BidCaps{3, 7}));
  ASSERT_TRUE(line->frame().progress);
  EXPECT_LT(*line->frame().progress, 0.1);
  EXPECT_TRUE(settled.empty());
  // Brings the total to 1200 ms, the end of the beat, which is when the caps are reported.
  run(milliseconds(410));
  EXPECT_EQ(settled, (std::vector<BidCaps>{BidCaps{3, 7}}));
  EXPECT_EQ(built.back().second, 1.0);
  // The same beat number again does not restart or report again.
  line->update(bidBeat(7, milliseconds(1200), false));
  run(milliseconds(100));
  EXPECT_EQ(settled.size(), 1u);
  EXPECT_EQ(line->frame().progress, 1.0);
}

TEST_F(BidLineFixture, ShortenedBeatSwitchesAtTheSameFraction) {
  mount(bidBeat(3, milliseconds(600), false));  // catch-up: half length
  // At half length the switch moves from 780 to 390 ms, so 380 ms is still before it.
  run(milliseconds(380));
  EXPECT_EQ(line->frame().caps, (BidCaps{6, 3}));
  run(milliseconds(20));  // 400 / 600 > 780 / 1200
  EXPECT_EQ(line->frame().caps, (BidCaps{3, 7}));
}

TEST_F(BidLineFixture, OwnBidSwitchesAt360ms) {
  mount(bidBeat(4, milliseconds(780), true));
  // The switch lies at 360 / 780 = 0.462; 350 ms gives 0.449 and 370 ms gives 0.474.
  run(milliseconds(350));
  EXPECT_EQ(line->frame().caps, (BidCaps{6, 3}));
  run(milliseconds(20));
  EXPECT_EQ(line->frame().caps, (BidCaps{3, 7}));
}

TEST_F(BidLineFixture, ANewBeatRestarts) {
  mount(bidBeat(4, milliseconds(1200), false));
  run(milliseconds(1200));
  // The new beat number is what starts the animation again. Its caps before are the ones the last
  // beat ended on, so the targets do not jump.
  auto next = bidBeat(5, milliseconds(1200), false);
  next.capsBefore = BidCaps{3, 7};
  next.capsAfter = BidCaps{2, 8};
  line->update(next);
  tree.flushLayout();
  EXPECT_EQ(line->frame().caps, (BidCaps{3, 7}));
  run(milliseconds(1200));
  EXPECT_EQ(settled, (std::vector<BidCaps>{BidCaps{3, 7}, BidCaps{2, 8}}));
}

TEST_F(BidLineFixture, OutsideABidBeatTheLineIsStill) {
  auto c = bidBeat(9, milliseconds(1200), false);
  // A line that is not animating shows the caps before, with no progress, however much time
  // passes.
  c.animating = false;
  c.capsAfter.reset();
  mount(c);
  EXPECT_EQ(line->frame().caps, (BidCaps{6, 3}));
  EXPECT_FALSE(line->frame().progress);
  c.capsBefore.reset();
  line->update(c);
  tree.flushLayout();
  EXPECT_EQ(built.back().first, BidCaps{});
  EXPECT_FALSE(built.back().second);
  run(milliseconds(500));
  EXPECT_TRUE(settled.empty());
}

}  // namespace
}  // namespace zepo::table

namespace zepo::table {
namespace {

TEST(BoliScoreLineTest, ConfigFromTheViewAndTheCaps) {
  game::boli::PlayerView v;
  v.tricksWon = {4, 2};
  v.queltSuit = game::Suit::h;
  auto layout = GameLayout::forWindow({390, 844});
  // tricksWon is indexed by team and has to be read from the viewer's side, while the caps already
  // put the viewer first and are passed on in that order.
  auto c = boliRoundScoreLineConfig(v, 1, BidCaps{3, 6}, 0.4, {"mine", "theirs", "badge"}, layout);
  // Colours follow the viewer and not the team number: my side has colour 0 although my team is 1.
  EXPECT_EQ(c.myColor, chrome::teamColor(0));
  EXPECT_EQ(c.theirColor, chrome::teamColor(1));
  EXPECT_EQ(c.myTricks, 2);  // my team is 1
  EXPECT_EQ(c.theirTricks, 4);
  EXPECT_EQ(c.myTarget, 3);
  EXPECT_EQ(c.theirTarget, 6);
  EXPECT_EQ(c.trumpSuit, game::Suit::h);
  EXPECT_FALSE(c.badgeLabel);
  EXPECT_FALSE(c.feed);
  EXPECT_EQ(c.feedTravel, (Point{0, 0}));
  EXPECT_EQ(c.emerge, 0.4);
  EXPECT_EQ(c.myStackKey, "mine");
  EXPECT_EQ(c.badgeKey, "badge");
  EXPECT_EQ(c.badgeSize, layout.badgeSize);
  // Before the first bid: no targets, no trump.
  game::boli::PlayerView fresh;
  auto none = boliRoundScoreLineConfig(fresh, 0, BidCaps{}, std::nullopt, {}, layout);
  EXPECT_FALSE(none.myTarget);
  EXPECT_FALSE(none.theirTarget);
  EXPECT_FALSE(none.trumpSuit);
  EXPECT_EQ(none.myTricks, 0);
}

}  // namespace
}  // namespace zepo::table
