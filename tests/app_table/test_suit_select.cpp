// The suit chooser: entry out of the asker's chip, picks that fly to the
// badge and report once, defer choices, and the Boli trump prompt.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/boli_prompt.hpp"
#include "app/table/suit_select.hpp"
#include "app/table/trump_flights.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using game::Suit;
using std::chrono::milliseconds;

// Both values end in "th" although their last digits are 1 and 3: a rule that looked at the last
// digit alone would give "11st" and "13rd".
TEST(SuitSelectTest, DeferredPositionLabel) {
  EXPECT_EQ(SuitBidBadge::deferredPositionLabel(11), "11th");
  EXPECT_EQ(SuitBidBadge::deferredPositionLabel(13), "13th");
}

// The frame is a pure function of its arguments, so no prompt or clock is needed here. The first
// argument is the entry's progress and the second the pick's, with nullopt while nothing is
// picked.
TEST(SuitSelectFrameTest, EntryAndExitFrames) {
  Point chip{100, 700}, centre{195, 300};
  // Start of the entry: the panel sits on the chip, small and invisible; the chip is whole.
  auto start = SuitSelectFrame::at(0, std::nullopt, true, chip, centre, true);
  // The panel's offset counts from its resting centre, so sitting on the chip means chip - centre
  // = (-95, 400), and (0, 0) means at rest.
  EXPECT_EQ(start.panelOffset, chip - centre);
  EXPECT_DOUBLE_EQ(start.panelScale, 0.45);
  EXPECT_DOUBLE_EQ(start.panelOpacity, 0);
  ASSERT_TRUE(start.chipCenter);
  EXPECT_EQ(*start.chipCenter, chip);
  EXPECT_DOUBLE_EQ(start.chipOpacity, 1);
  // Midway the chip travels and grows; it is gone once v reaches 1.
  auto mid = SuitSelectFrame::at(0.5, std::nullopt, true, chip, centre, true);
  // Halfway from (100, 700) to (195, 300) is (147.5, 500), where the chip has grown to 1.575 of
  // its size.
  EXPECT_EQ(*mid.chipCenter, ui::lerp(chip, centre, 0.5));
  EXPECT_DOUBLE_EQ(mid.chipScale, 1 + 1.15 * 0.5);
  auto late = SuitSelectFrame::at(0.775, std::nullopt, true, chip, centre, true);
  // Half opacity at 0.775 fits a linear fade from 0.55 to 1, so the chip stays whole for the first
  // part of its way.
  EXPECT_NEAR(late.chipOpacity, 0.5, 1e-12);
  EXPECT_FALSE(SuitSelectFrame::at(1, std::nullopt, true, chip, centre, false).chipCenter);
  // At rest.
  auto rest = SuitSelectFrame::at(1, std::nullopt, true, chip, centre, false);
  EXPECT_EQ(rest.panelOffset, (Point{0, 0}));
  EXPECT_DOUBLE_EQ(rest.panelScale, 1);
  EXPECT_DOUBLE_EQ(rest.panelOpacity, 1);
  // After a pick: the choices fade first, the panel by 35 %, and it is pulled into the asker.
  auto picked = SuitSelectFrame::at(1, 0.3, true, chip, centre, false);
  // At 0.3 the choices are already gone while the panel still shows; the panel follows at 0.35.
  EXPECT_DOUBLE_EQ(picked.choicesFade, 0);
  EXPECT_GT(picked.panelFade, 0);
  EXPECT_DOUBLE_EQ(SuitSelectFrame::at(1, 0.35, true, chip, centre, false).panelOpacity, 0);
  auto pulled = SuitSelectFrame::at(1, 1, true, chip, centre, false);
  EXPECT_EQ(pulled.panelOffset, chip - centre);
  EXPECT_NEAR(pulled.panelScale, 0.45, 1e-12);
  // Without an asker there is no pull.
  EXPECT_EQ(SuitSelectFrame::at(1, 1, false, std::nullopt, std::nullopt, false).panelOffset, (Point{0, 0}));
}

// Each callback appends to a vector, so the tests can check how often a pick was reported as well
// as what it was.
struct SuitPromptFixture : test_support::FrameTapFixture {
  std::shared_ptr<SuitSelectPrompt> prompt;
  std::vector<Suit> suits;
  std::vector<int> defers;

  // The optional parts are switched by what is left unset: without onDefer there are no defer
  // buttons, and without askerKey the prompt starts at rest.
  SuitSelectConfig config(bool withDefer, bool withAsker) {
    SuitSelectConfig c;
    c.title = "Choose the trump";
    c.subtitle = "This suit beats every other suit this round";
    c.onSuit = [this](Suit s) { suits.push_back(s); };
    if (withDefer) c.onDefer = [this](int p) { defers.push_back(p); };
    c.badgeKey = "badge";
    if (withAsker) c.askerKey = "asker";
    return c;
  }
  // The prompt over a screen with an asker avatar at (80, 620) and,
  // optionally, the trump badge at (300, 40).
  void mount(std::shared_ptr<SuitSelectPrompt> p, bool withBadge = true) {
    prompt = std::move(p);
    auto asker = ui::make<ui::SizedBox>(40.0, 40.0);
    asker->setKey("asker");
    auto badge = ui::make<ui::SizedBox>(36.0, 36.0);
    // Without its key the badge box is still laid out, but the prompt can't find it and has to
    // fall back to another target.
    if (withBadge) badge->setKey("badge");
    tree.setRoot(ui::make<ui::Stack>(
        std::vector<ui::NodePtr>{
            ui::Positioned::at({80, 620}, {40, 40}, asker), ui::Positioned::at({300, 40}, {36, 36}, badge),
            ui::Positioned::fill(prompt)},
        ui::Alignment::topLeft(), ui::StackFit::expand));
    // Slots, chip and badge are all looked up by their laid-out rectangles, so the layout must be
    // done before a test taps or picks.
    tree.flushLayout();
  }
};

TEST_F(SuitPromptFixture, WithoutAskerATapPicksAtOnceAndReportsOnce) {
  mount(ui::make<SuitSelectPrompt>(config(true, false)));
  EXPECT_FALSE(prompt->entering());
  // Taken before the tap, because the flight has to start from where the card stood when it was
  // picked.
  Point slot = tree.rectOf(prompt->slotKey(Suit::h))->center();
  tap(prompt->slotKey(Suit::h));
  ASSERT_EQ(prompt->pickedSuit(), Suit::h);
  EXPECT_EQ(prompt->flightFrom(), slot);
  EXPECT_EQ(prompt->flightTo(), (Point{300, 40}));
  // A second suit and a defer do not replace the first pick.
  prompt->pickSuit(Suit::s);
  prompt->pickDefer(11);
  // The flight ends between 410 and 420 ms, and the callback waits for its end: nothing yet here,
  // exactly one report 10 ms later.
  run(milliseconds(410));
  EXPECT_TRUE(suits.empty());
  run(milliseconds(10));
  EXPECT_EQ(suits, std::vector<Suit>{Suit::h});
  EXPECT_TRUE(defers.empty());
  // More time after the report would bring out a second one, or a late one from the ignored picks.
  run(milliseconds(500));
  EXPECT_EQ(suits.size(), 1u);
}

TEST_F(SuitPromptFixture, TapsAreIgnoredDuringTheEntry) {
  mount(ui::make<SuitSelectPrompt>(config(false, true)));
  EXPECT_TRUE(prompt->entering());
  run(milliseconds(10));  // the first frame measures the chip and the panel
  ASSERT_TRUE(prompt->chipStart());
  // The chip starts 36 px above the asker's centre, at y = 584.
  EXPECT_EQ(*prompt->chipStart(), (Point{80, 620 - 36}));
  ASSERT_TRUE(prompt->panelCenter());
  run(milliseconds(150));
  EXPECT_TRUE(tree.rectOf(prompt->chipKey()));
  // At 160 ms the entry is still running. The pick is dropped, not queued, so the later tap on
  // clubs is free to take.
  prompt->pickSuit(Suit::s);
  EXPECT_FALSE(prompt->pickedSuit());
  // This makes 400 ms in all, by which time the entry is over and its chip has left the tree.
  run(milliseconds(240));
  EXPECT_FALSE(prompt->entering());
  EXPECT_FALSE(tree.rectOf(prompt->chipKey()));
  tap(prompt->slotKey(Suit::c));
  EXPECT_EQ(prompt->pickedSuit(), Suit::c);
  run(milliseconds(420));
  EXPECT_EQ(suits, std::vector<Suit>{Suit::c});
}

// A key is set but no node carries it, so there is no chip to grow from and the entry value goes
// straight to 1. Otherwise taps would stay ignored.
TEST_F(SuitPromptFixture, AskerNotOnScreenSkipsTheEntry) {
  auto c = config(false, true);
  c.askerKey = "nobody";
  mount(ui::make<SuitSelectPrompt>(c));
  run(milliseconds(10));
  EXPECT_FALSE(prompt->entering());
  EXPECT_EQ(prompt->entryValue(), 1);
}

TEST_F(SuitPromptFixture, WithoutDeferNoDividerOrButtons) {
  mount(ui::make<SuitSelectPrompt>(config(false, false)));
  EXPECT_FALSE(tree.rectOf(prompt->dividerKey()));
  EXPECT_FALSE(tree.rectOf(prompt->deferKey(11)));
  // A pick without a receiver must not be kept: the first pick wins, so it would block the suits
  // for good.
  prompt->pickDefer(11);
  EXPECT_TRUE(defers.empty());
  EXPECT_FALSE(prompt->pickedPosition());
}

TEST_F(SuitPromptFixture, DeferFliesTheLabelAndReportsThePosition) {
  mount(ui::make<SuitSelectPrompt>(config(true, false)));
  ASSERT_TRUE(tree.rectOf(prompt->dividerKey()));
  // A refused position leaves the prompt open, which is why the tap on 13 below still counts.
  prompt->pickDefer(12);  // not a position
  EXPECT_FALSE(prompt->pickedPosition());
  tap(prompt->deferKey(13));
  EXPECT_EQ(prompt->pickedPosition(), 13);
  // The first pick wins across both kinds: a suit tapped after a defer changes nothing.
  tap(prompt->slotKey(Suit::d));
  run(milliseconds(420));
  EXPECT_EQ(defers, std::vector<int>{13});
  EXPECT_TRUE(suits.empty());
}

TEST_F(SuitPromptFixture, WithoutTheBadgeTheSuitFliesHighToTheMiddle) {
  mount(ui::make<SuitSelectPrompt>(config(false, false)), false);
  prompt->pickSuit(Suit::d);
  // Half of the 390 px width and 12 % of the 844 px height, so (195, 101.28).
  EXPECT_EQ(prompt->flightTo(), (Point{195, 844 * 0.12}));
}

TEST_F(SuitPromptFixture, RemovedDuringTheFlightReportsNothing) {
  mount(ui::make<SuitSelectPrompt>(config(true, false)));
  prompt->pickSuit(Suit::s);
  // The pick took and its flight is under way (not ignored, not reported at once).
  ASSERT_EQ(prompt->pickedSuit(), Suit::s);
  ASSERT_TRUE(prompt->flightFrom());
  // 200 ms is about halfway through the flight. The checks below make sure that the empty result
  // at the end comes from the removal.
  run(milliseconds(200));
  ASSERT_GT(prompt->pickValue(), 0.0);
  ASSERT_LT(prompt->pickValue(), 1.0);
  ASSERT_FALSE(prompt->reported());
  ASSERT_TRUE(suits.empty());
  // The fixture's pointer keeps the prompt alive, so it is leaving the tree, not destruction, that
  // has to cancel the report.
  tree.setRoot(ui::make<ui::SizedBox>());
  tree.flushLayout();
  run(milliseconds(500));
  EXPECT_TRUE(suits.empty());
}

TEST_F(SuitPromptFixture, UnlaidPromptReportsAtOnceOnlyOnce) {
  // Never put in a tree, this prompt has no rectangles to fly between. It reports inside pickSuit,
  // with no time run, and still ignores later picks.
  SuitSelectPrompt loose(config(true, false));
  loose.pickSuit(Suit::c);
  loose.pickSuit(Suit::h);
  loose.pickDefer(11);
  EXPECT_EQ(suits, std::vector<Suit>{Suit::c});
  EXPECT_TRUE(defers.empty());
}

TEST_F(SuitPromptFixture, PanelShowsTheFourAcesInOrder) {
  mount(ui::make<SuitSelectPrompt>(config(false, false)));
  double lastX = -1;
  for (Suit s : game::kAllSuits) {
    auto r = tree.rectOf(prompt->slotKey(s));
    ASSERT_TRUE(r);
    EXPECT_GT(r->left, lastX);
    lastX = r->left;
    EXPECT_NEAR(r->width, GameLayout::forWindow({390, 844}).tableCard().width, 1e-9);
  }
  // The panel sits just above the middle.
  auto panel = tree.rectOf(prompt->panelKey());
  EXPECT_LT(panel->center().y, 422);
  // The hearts ace's face is drawn: light card colour at its centre.
  auto img = ui::renderSubtree(*prompt);
  auto hearts = tree.rectOf(prompt->slotKey(Suit::h));
  // Sampled 4 px in from the left edge at mid-height, clear of the red pip in the middle.
  auto px = img.pixel(int(hearts->left + 4), int(hearts->center().y));
  EXPECT_GT(px.red(), 230);
  EXPECT_EQ(px.alpha(), 255);
}

TEST_F(SuitPromptFixture, SuitCardsShowOneCentredPipAndNoCornerIndex) {
  mount(ui::make<SuitSelectPrompt>(config(false, false)));
  auto img = ui::renderSubtree(*prompt);
  auto hearts = tree.rectOf(prompt->slotKey(Suit::h));
  ASSERT_TRUE(hearts);
  // Green and blue must be low as well, since the light card face is also high in red.
  auto isRed = [](Color c) { return c.red() > 180 && c.green() < 140 && c.blue() < 140; };
  // The pip sits in the middle of the card.
  EXPECT_TRUE(isRed(img.pixel(int(hearts->center().x), int(hearts->center().y))));
  // The corner where a rank index would stand stays the plain face.
  int redInCorner = 0;
  for (int y = int(hearts->top + 2); y < int(hearts->top + 28); ++y)
    for (int x = int(hearts->left + 3); x < int(hearts->left + 12); ++x)
      if (isRed(img.pixel(x, y))) ++redInCorner;
  EXPECT_EQ(redInCorner, 0);
}

TEST_F(SuitPromptFixture, BoliPromptGrowsOutOfTheAskersChip) {
  // The trump prompt is the same SuitSelectPrompt with its own texts and no defer choice, so entry
  // and flight keep the timings tested above.
  mount(BoliQueltPrompt([this](Suit s) { suits.push_back(s); }, std::string("badge"), std::string("asker")));
  EXPECT_EQ(prompt->config().title, "You're asked for trump");
  EXPECT_EQ(prompt->config().subtitle, "Choose the trump suit");
  EXPECT_EQ(prompt->config().askerText, "trump?");
  EXPECT_FALSE(prompt->config().onDefer);
  EXPECT_FALSE(tree.rectOf(prompt->deferKey(11)));
  run(milliseconds(10));
  run(milliseconds(100));
  auto chip = tree.rectOf(prompt->chipKey());
  ASSERT_TRUE(chip);
  // 10 + 100 + 290 = 400 ms: the entry must be over, or the tap would be ignored.
  run(milliseconds(290));
  ASSERT_FALSE(prompt->entering());
  tap(prompt->slotKey(Suit::s));
  run(milliseconds(420));
  EXPECT_EQ(suits, std::vector<Suit>{Suit::s});
}

}  // namespace
}  // namespace zepo::table

namespace zepo::table {
namespace {

TEST_F(SuitPromptFixture, PickedSuitIsDrawnInFlight) {
  mount(ui::make<SuitSelectPrompt>(config(false, false)));
  prompt->pickSuit(game::Suit::h);
  run(milliseconds(210));
  // On black, pixels the prompt leaves unpainted can't pass for red.
  auto img = ui::renderSubtree(*prompt, 1, Color(0xFF000000));
  // The expected place is computed from the prompt's own progress and end points, so the search
  // window of 21 by 21 pixels follows the flight wherever 210 ms has brought it.
  auto frame = TrumpFlightFrame::at(prompt->pickValue(), *prompt->flightFrom(), *prompt->flightTo(), 36, false);
  int red = 0;
  for (int dx = -10; dx <= 10; ++dx)
    for (int dy = -10; dy <= 10; ++dy) {
      auto c = img.pixel(int(frame.center.x) + dx, int(frame.center.y) + dy);
      if (c.red() > 200 && c.green() < 120) ++red;
    }
  EXPECT_GT(red, 20);  // the heart on its way to the badge
}

}  // namespace
}  // namespace zepo::table

namespace zepo::table {
namespace {

TEST_F(SuitPromptFixture, WithAnimationsDisabledThePickReportsAtOnce) {
  // The setting is shared by the whole process, so it has to be turned back on before the test
  // ends or later tests would run without animations.
  ui::setAnimationsDisabled(true);
  mount(ui::make<SuitSelectPrompt>(config(false, true)));
  run(milliseconds(10));
  EXPECT_FALSE(prompt->entering());
  // The pick must come while animations are still off. No time is run after it, so the suit found
  // below was reported within this call.
  prompt->pickSuit(game::Suit::d);
  ui::setAnimationsDisabled(false);
  EXPECT_EQ(suits, std::vector<game::Suit>{game::Suit::d});
}

}  // namespace
}  // namespace zepo::table
