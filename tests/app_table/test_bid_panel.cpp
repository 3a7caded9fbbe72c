// The Boli bid panel: values by case, stepping, the bid's flight and its
// single report, in virtual time with synthetic taps.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/bid_panel.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

TEST(BidPanelViewTest, CaseTable) {
  struct Case {
    const char* name;
    int round, minimum;
    std::optional<game::boli::Bid> highest;
    std::optional<std::string> bidder;
    // The raw amount handed to the view, which may lie outside the legal range. The expected
    // amount is raised to the minimum and capped at 8: 5 with a minimum of 7 gives 7, and 9 with a
    // minimum of 9 gives 8.
    int stepped;
    int amount;
    // Minus needs an amount above the minimum, plus an amount below 8, and a bid a minimum of at
    // most 8. After a 7 the minimum is 8, so both steppers are off while bidding is still
    // possible.
    bool minus, plus, canBid;
    std::string title, subtitle;
    // The risk is twice the shown amount, so 7 gives 14; there is no line when no bid can be made.
    std::optional<std::string> risk;
  } cases[] = {
      {"first bid", 1, 6, {}, {}, 6, 6, false, true, true, "Bidding \u2014 round 1", "Minimum bid: 6",
       "Fall short and they score 12"},
      {"stepped to 8", 2, 6, {}, {}, 8, 8, true, false, true, "Bidding \u2014 round 2", "Minimum bid: 6",
       "Fall short and they score 16"},
      {"after a 7", 1, 8, game::boli::Bid{3, 7}, "Mira", 8, 8, false, false, true, "Bidding \u2014 round 1", "Mira bid 7",
       "Fall short and they score 16"},
      {"after an 8", 2, 9, game::boli::Bid{3, 8}, "Mira", 9, 8, false, false, false, "Bidding \u2014 round 2", "Mira bid 8",
       std::nullopt},
      {"last call", 3, 5, {}, {}, 5, 5, false, true, true, "Dealer's last call", "Minimum bid: 5",
       "Fall short and they score 10"},
      {"no bidder name", 1, 7, game::boli::Bid{2, 6}, {}, 7, 7, false, true, true, "Bidding \u2014 round 1",
       "Current bid: 6", "Fall short and they score 14"},
      {"stepped below a raised minimum", 1, 7, game::boli::Bid{2, 6}, {}, 5, 7, false, true, true,
       "Bidding \u2014 round 1", "Current bid: 6", "Fall short and they score 14"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    BidPanelConfig c;
    c.biddingRound = k.round;
    c.minimum = k.minimum;
    c.highestBid = k.highest;
    c.bidderName = k.bidder;
    auto v = BidPanelView::of(c, k.stepped);
    EXPECT_EQ(v.amount, k.amount);
    EXPECT_EQ(v.minusEnabled, k.minus);
    EXPECT_EQ(v.plusEnabled, k.plus);
    EXPECT_EQ(v.canBid, k.canBid);
    EXPECT_EQ(v.title, k.title);
    EXPECT_EQ(v.subtitle, k.subtitle);
    EXPECT_EQ(v.riskLine, k.risk);
    EXPECT_EQ(v.bidLabel, "Bid " + std::to_string(k.amount));
  }
}

// The panel is built without a tree here, so the start amount has to come from the config alone.
TEST(BidPanelViewTest, StartAmountIsTheMinimumClampedToOneToEight) {
  for (auto [minimum, start] : std::vector<std::pair<int, int>>{{9, 8}, {0, 1}, {-3, 1}, {6, 6}}) {
    BidPanelConfig c;
    c.minimum = minimum;
    EXPECT_EQ(BidPanel(c).amount(), start) << minimum;
  }
}

struct BidPanelFixture : test_support::FrameTapFixture {
  // Shared with the tree, so a test can still question the panel after the root has been replaced.
  std::shared_ptr<BidPanel> panel;
  std::shared_ptr<ui::SizedBox> target;
  std::vector<int> bids;
  int passes = 0;

  BidPanelConfig config(int minimum, std::optional<game::boli::Bid> highest = {}) {
    BidPanelConfig c;
    c.biddingRound = 1;
    c.minimum = minimum;
    c.highestBid = highest;
    // Both callbacks write into the fixture, so it must outlive every panel built from this
    // config.
    c.onBid = [this](int a) { bids.push_back(a); };
    c.onPass = [this] { ++passes; };
    c.flightTarget = "seat-0-role";
    return c;
  }
  // The panel fills the 390 by 844 root, so its own coordinates equal root coordinates. The
  // target's box starts at (175, 760) and is 40 square, which puts its centre at (195, 780).
  // Without `withTarget` the box is still there but has no key to be found by.
  void mount(BidPanelConfig c, bool withTarget = true) {
    panel = ui::make<BidPanel>(std::move(c));
    target = ui::make<ui::SizedBox>(40.0, 40.0);
    if (withTarget) target->setKey("seat-0-role");
    tree.setRoot(ui::make<ui::Stack>(
        std::vector<ui::NodePtr>{ui::Positioned::fill(panel),
                                 ui::make<ui::Positioned>(ui::Positioned::Edges{175, 760, {}, {}, 40, 40}, target)},
        ui::Alignment::topLeft(), ui::StackFit::expand));
    // The taps look rectangles up by key, so the tree needs a layout before the first one.
    tree.flushLayout();
  }
};

TEST_F(BidPanelFixture, SteppingUpToEightAndBackDown) {
  mount(config(6));
  tap(panel->minusKey());  // disabled at the minimum
  EXPECT_EQ(panel->amount(), 6);
  tap(panel->plusKey());
  // Both taps carry the same time, as `tap` does not move the clock, yet each must count as a step
  // of its own.
  tap(panel->plusKey());
  EXPECT_EQ(panel->amount(), 8);
  EXPECT_EQ(panel->view().riskLine, "Fall short and they score 16");
  tap(panel->plusKey());  // disabled at 8
  EXPECT_EQ(panel->amount(), 8);
  tap(panel->minusKey());
  EXPECT_EQ(panel->amount(), 7);
}

TEST_F(BidPanelFixture, DisabledStepperIsGreyAndStill) {
  // With a minimum of 8 the amount sits at both limits at once, so neither stepper may move it.
  mount(config(8, game::boli::Bid{1, 7}));
  auto img = ui::renderToImage(ui::make<StepperButton>("+", false, [] {}), {44, 44});
  auto on = ui::renderToImage(ui::make<StepperButton>("+", true, [] {}), {44, 44});
  // The label's stroke at the centre: grey when disabled, light when enabled.
  EXPECT_LT(img.pixel(22, 22).red(), 0x70);
  EXPECT_GT(on.pixel(22, 22).red(), 0xE0);
  tap(panel->plusKey());
  tap(panel->minusKey());
  EXPECT_EQ(panel->amount(), 8);
}

TEST_F(BidPanelFixture, ChangedMinimumResetsTheAmountUnlessFlying) {
  mount(config(6));
  tap(panel->plusKey());
  panel->update(config(6));  // same minimum keeps the stepping
  tree.flushLayout();
  EXPECT_EQ(panel->amount(), 7);
  panel->update(config(8, game::boli::Bid{2, 7}));
  tree.flushLayout();
  EXPECT_EQ(panel->amount(), 8);
  // A lower minimum resets too: 8 would still be a legal bid, but the amount drops to 5.
  panel->update(config(5));
  tree.flushLayout();
  EXPECT_EQ(panel->amount(), 5);
}

TEST_F(BidPanelFixture, BidFliesThenReportsOnceAndPassIsIgnoredDuringTheFlight) {
  mount(config(6));
  tap(panel->plusKey());
  // Read before the bid is tapped, while the amount is at rest.
  Point amountCentre = tree.rectOf(panel->amountKey())->center();
  tap(panel->bidKey());
  ASSERT_TRUE(panel->flying());
  EXPECT_EQ(panel->flightFrom(), amountCentre);            // the panel fills the root
  EXPECT_EQ(panel->flightTo(), (Point{195, 780}));        // the target's centre
  tap(panel->bidKey());
  tap(panel->passKey());
  // Called directly as well as by tap, so the guard has to be in the methods and not just in the
  // buttons.
  panel->confirmBid();
  panel->pass();
  EXPECT_EQ(passes, 0);
  run(milliseconds(150));
  EXPECT_NEAR(panel->opacity(), 0, 1e-9);  // gone after 35 % of the flight
  // This makes 410 ms in all, one 10 ms frame before the report is due at 420 ms.
  run(milliseconds(260));
  EXPECT_TRUE(bids.empty());
  // The report below must still be 7, the amount that took off, although the minimum is now 8.
  panel->update(config(8, game::boli::Bid{0, 7}));  // a new minimum does not reset a flying bid
  run(milliseconds(10));
  EXPECT_EQ(bids, std::vector<int>{7});
  // Runs well past the landing to show that no second report follows.
  run(milliseconds(500));
  EXPECT_EQ(bids, std::vector<int>{7});
}

TEST_F(BidPanelFixture, FlightHasAVisibleAmountMidway) {
  mount(config(6));
  tap(panel->bidKey());
  // At 200 of 420 ms the flight is past the 35 % (147 ms) by which the panel has faded, so bright
  // pixels can only come from the flying number.
  run(milliseconds(200));
  // The fly layer carries a white number; the panel has faded out.
  auto img = ui::renderSubtree(*panel);
  // The expected place is on the straight line between the flight's ends, at the eased share of
  // the way.
  Point at = *panel->flightFrom() + (*panel->flightTo() - *panel->flightFrom()) *
                                        ui::curves::easeInOutCubic(panel->flyValue());
  int bright = 0;
  for (int dx = -12; dx <= 12; ++dx)
    for (int dy = -14; dy <= 14; ++dy) {
      // Counts nearly opaque, light pixels in a 25 by 29 box around that place; more than 10 are
      // enough, so the exact glyph shape does not matter.
      auto c = img.pixel(int(at.x) + dx, int(at.y) + dy);
      if (c.alpha() > 200 && c.red() > 200 && c.green() > 200) ++bright;
    }
  EXPECT_GT(bright, 10);
}

TEST_F(BidPanelFixture, WithoutTargetTheAmountLandsHighInThePanel) {
  mount(config(6), false);
  tap(panel->bidKey());
  // Half the width of 390 is 195, and 12 % of the height of 844 is 101.28.
  EXPECT_EQ(panel->flightTo(), (Point{195, 844 * 0.12}));
}

TEST_F(BidPanelFixture, PassReportsAtOnce) {
  mount(config(6));
  tap(panel->passKey());
  EXPECT_EQ(passes, 1);
  EXPECT_TRUE(bids.empty());
}

TEST_F(BidPanelFixture, OnlyPassActsAfterAnEight) {
  // A minimum of 9 is above the highest bid of 8, so the amount shows 8 but cannot be bid. The
  // button must still be laid out, or the tap on its key fails.
  mount(config(9, game::boli::Bid{1, 8}));
  tap(panel->bidKey());
  EXPECT_FALSE(panel->flying());
  EXPECT_EQ(panel->amount(), 8);
  tap(panel->passKey());
  EXPECT_EQ(passes, 1);
  EXPECT_TRUE(bids.empty());
}

TEST_F(BidPanelFixture, RemovedBeforeTheFlightEndsNeverReports) {
  mount(config(6));
  tap(panel->bidKey());
  run(milliseconds(200));
  // The fixture still holds the panel, so the silence must come from its leaving the tree and not
  // from its destruction. The 600 ms that follow go past the 420 ms at which it would have
  // reported.
  tree.setRoot(ui::make<ui::SizedBox>());
  tree.flushLayout();
  run(milliseconds(600));
  EXPECT_TRUE(bids.empty());
}

TEST_F(BidPanelFixture, UnlaidPanelReportsAtOnce) {
  BidPanel loose(config(7));
  // Outside a tree there is no layout to fly across, so the callback has to run inside this call.
  loose.confirmBid();
  EXPECT_EQ(bids, std::vector<int>{7});
  EXPECT_FALSE(loose.flying());
}

}  // namespace
}  // namespace zepo::table

namespace zepo::table {
namespace {

TEST_F(BidPanelFixture, WithAnimationsDisabledTheBidReportsAtOnce) {
  ui::setAnimationsDisabled(true);
  mount(config(6));
  tap(panel->bidKey());
  // The switch is global and is put back before the check, so later tests animate again. No time
  // is run, so the report must have come during the tap itself.
  ui::setAnimationsDisabled(false);
  EXPECT_EQ(bids, std::vector<int>{6});
}

}  // namespace
}  // namespace zepo::table
