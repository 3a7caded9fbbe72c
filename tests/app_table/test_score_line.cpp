// The round score line: team stacks, dot positions, emergence and the feed.
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/score_line.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

// Pins the score line from the inside out: first the plain functions for slot counts, emergence
// and the feed, then the laid-out line, and last how much of it a frame repaints. The layout tests
// start from one base configuration, change a copy, hand it to mount() or update() and flush the
// layout before measuring. Positions are read from keyed nodes, and colours and fading from
// rendered pixels. The repaint tests draw frame after frame, since damage only has meaning against
// what was drawn before.
TEST(TeamStackMathTest, Slots) {
  // A positive target sets the number of slots; otherwise the tricks taken do. The result is held
  // between 1 and 8: a target of 12 gives 8, no target with 11 tricks gives 8, and nothing at all
  // still gives one slot.
  struct Row {
    std::optional<int> target;
    int count, slots;
  } rows[] = {{12, 0, 8}, {0, 0, 1}, {std::nullopt, 0, 1}, {std::nullopt, 5, 5}, {std::nullopt, 11, 8},
              {7, 3, 7},  {-2, 4, 4}};
  for (const auto& r : rows) EXPECT_EQ(teamStackSlots(r.target, r.count), r.slots);
}

TEST(TeamStackMathTest, EmergenceIsStaggered) {
  // With no dots to stagger the emergence counts as finished.
  EXPECT_EQ(stackEmergeT(0, 0, 0), 1);
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(stackEmergeT(i, 7, 0), 0);
    EXPECT_EQ(stackEmergeT(i, 7, 1), 1);
  }
  EXPECT_GT(stackEmergeT(0, 7, 0.3), stackEmergeT(3, 7, 0.3));
  EXPECT_EQ(stackEmergeT(3, 7, 0.21), 0);  // dot 3 starts at 0.21
  // Eight dots: the span never falls below 0.22.
  EXPECT_NEAR(stackEmergeT(7, 8, 0.49 + 0.255), ui::curves::easeOutCubic(0.5), 1e-9);
}

TEST(ScoreFeedTest, FadesAndOrb) {
  // The line's 404 is two rows of 170, a badge of 36 and two gaps of 14.
  const double R = 170, L = 404, H = 36;
  auto early = ScoreFeedFrame::at(0.05, true, {0, -100}, 1, R, L, H, 16);
  EXPECT_EQ(early.feedingOpacity, 1);
  EXPECT_EQ(early.othersOpacity, 1);
  EXPECT_FALSE(early.orbShown);
  auto mid = ScoreFeedFrame::at(0.4, false, {0, -100}, 0.5, R, L, H, 16);
  EXPECT_TRUE(mid.orbShown);
  EXPECT_EQ(mid.feedingOpacity, 0);
  // The orb flies from 0.18 to 0.61, so at 0.4 it is 0.22 / 0.43, about 0.51, of the way and about
  // 0.53 after easing. At a scale of 0.5 the 100 px of travel become 200 line units, which puts
  // the orb at about 18 - 107 = -89.
  const double q = ui::curves::easeInOutCubic((0.4 - 0.18) / 0.43);
  EXPECT_NEAR(mid.orbCenter.x, L - R / 2, 1e-9);
  EXPECT_NEAR(mid.orbCenter.y, H / 2 - 200 * q, 1e-9);  // travel in line units
  EXPECT_EQ(mid.orbSize, 24);
  EXPECT_EQ(mid.orbOpacity, 1);
  // The flight's end is already outside it: at 0.61 the orb is gone.
  EXPECT_FALSE(ScoreFeedFrame::at(0.61, true, {0, -100}, 1, R, L, H, 16).orbShown);
  auto late = ScoreFeedFrame::at(0.55, true, {0, -100}, 1, R, L, H, 16);
  EXPECT_LT(late.orbOpacity, 1);
}

struct LineFixture : test_support::TreeHarness {
  std::shared_ptr<RoundScoreLine> line;

  RoundScoreLineConfig base() {
    RoundScoreLineConfig c;
    c.myColor = 0xFF4FD1C5;
    c.theirColor = 0xFFF472B6;
    c.myTricks = 2;
    c.theirTricks = 1;
    c.myTarget = 7;
    c.theirTarget = 7;
    c.trumpSuit = game::Suit::s;
    c.myStackKey = "my-stack";
    c.theirStackKey = "their-stack";
    c.badgeKey = "badge";
    return c;
  }
  // Aligning to the top centre lets the line take its own size. The default window is wide enough
  // to show it unscaled.
  void mount(RoundScoreLineConfig c, Size window = {600, 100}) {
    tree.setSize(window);
    line = ui::make<RoundScoreLine>(std::move(c));
    tree.setRoot(ui::make<ui::Align>(ui::Alignment::topCenter(), line, std::nullopt, std::nullopt));
    tree.flushLayout();
  }
};

TEST_F(LineFixture, LaysOutRowsAroundTheBadgeAndFindsDots) {
  mount(base());
  EXPECT_EQ(line->downScale(), 1);
  auto badge = *tree.rectOf("badge");
  EXPECT_EQ(badge.width, 36);
  EXPECT_EQ(badge.top, 6);
  auto mine = *tree.rectOf("my-stack"), theirs = *tree.rectOf("their-stack");
  EXPECT_NEAR(mine.left + mine.width + 14, badge.left, 1e-9);
  EXPECT_NEAR(badge.left + 36 + 14, theirs.left, 1e-9);
  // Our dot 0 is the rightmost, next to the badge; index 9 is the farthest of 7.
  Point d0 = *teamStackDotCenterGlobal(tree, true, 0, 7, "my-stack");
  EXPECT_NEAR(d0.x, centre("my-stack-dot-0").x, 1e-9);
  EXPECT_NEAR(d0.y, centre("my-stack-dot-0").y, 1e-9);
  EXPECT_NEAR(d0.x, mine.left + mine.width - 8, 1e-9);
  // An index past the end is held at the last dot: 9 becomes 6, six steps of 22 px from the first,
  // or 140 px in from the row's right edge.
  Point far = *teamStackDotCenterGlobal(tree, true, 9, 7, "my-stack");
  EXPECT_NEAR(far.x, centre("my-stack-dot-6").x, 1e-9);
  EXPECT_NEAR(far.x, mine.left + mine.width - 8 - 6 * 22, 1e-9);
  Point t0 = *teamStackDotCenterGlobal(tree, false, 0, 7, "their-stack");
  EXPECT_NEAR(t0.x, theirs.left + 8, 1e-9);
  EXPECT_NEAR(t0.x, centre("their-stack-dot-0").x, 1e-9);
  // No slots or an unknown key gives no position rather than a made-up one.
  EXPECT_FALSE(teamStackDotCenterGlobal(tree, true, 0, 0, "my-stack"));
  EXPECT_FALSE(teamStackDotCenterGlobal(tree, true, 0, 7, "nowhere"));
  // Filled dots in full colour, empty ones faint.
  auto img = ui::renderSubtree(*tree.root());
  // Two tricks fill dots 0 and 1, so dot 2 is the first empty one.
  Point filled = centre("my-stack-dot-1"), empty = centre("my-stack-dot-2");
  EXPECT_EQ(img.pixel(int(filled.x), int(filled.y)), Color(0xFF4FD1C5));
  EXPECT_LT(img.pixel(int(empty.x), int(empty.y)).alpha(), 60);
}

TEST_F(LineFixture, ScalesDownToFitButNeverUp) {
  mount(base(), {300, 100});
  // Of the 300 px, 92 are kept free, which leaves 208 for the line.
  const double k = (300 - 92) / line->lineWidth();
  EXPECT_NEAR(line->downScale(), k, 1e-12);
  EXPECT_NEAR(tree.rectOf("badge")->width, 36 * k, 1e-9);
  auto mine = *tree.rectOf("my-stack");
  Point d0 = *teamStackDotCenterGlobal(tree, true, 0, 7, "my-stack");
  EXPECT_NEAR(d0.x, centre("my-stack-dot-0").x, 1e-6);
  // The dot's 8 px inset shrinks with the line, so the lookup has to return scaled window
  // positions.
  EXPECT_NEAR(d0.x, mine.left + mine.width - 8 * k, 1e-6);
}

TEST_F(LineFixture, ADotFillsOver280ms) {
  mount(base());
  auto c = base();
  // The third trick belongs to dot 2, which starts empty and slightly small.
  c.myTricks = 3;
  line->update(c);
  tree.flushLayout();
  EXPECT_EQ(line->myStack().dotFill(2), 0);
  EXPECT_NEAR(line->myStack().dotScale(2), 0.85, 1e-12);
  sched.advance(milliseconds(140));
  tree.flushLayout();
  // Half the time has passed but more than half the fill is done, so the fill runs faster at
  // first.
  EXPECT_GT(line->myStack().dotFill(2), 0.5);
  EXPECT_LT(line->myStack().dotFill(2), 1);
  // Goes to 290 ms, just past the end.
  sched.advance(milliseconds(150));
  tree.flushLayout();
  EXPECT_EQ(line->myStack().dotFill(2), 1);
  EXPECT_NEAR(line->myStack().dotScale(2), 1, 1e-12);
}

TEST_F(LineFixture, EmergingDotsStartAtTheBadgeAndTargetsSetTheDotCount) {
  auto c = base();
  c.myTarget = 5;
  c.theirTarget = std::nullopt;
  c.theirTricks = 0;
  c.emerge = 0.0;
  mount(c);
  EXPECT_EQ(line->myStack().slots(), 5);
  // With neither target nor tricks one slot is still shown.
  EXPECT_EQ(line->theirStack().slots(), 1);
  EXPECT_FALSE(tree.rectOf("my-stack-dot-5"));
  auto badge = *tree.rectOf("badge");
  // Dot 0 moved by the reach (badge / 2 + gap) towards the badge.
  EXPECT_NEAR(tree.rectOf("my-stack-dot-0")->left + 16, badge.left + 18, 1e-9);
  // At rest this dot starts 50 px right of the badge's left edge. Moved back by the reach of 18 +
  // 14 = 32 it starts at 18, the badge's centre, where our dot 0 ends.
  EXPECT_NEAR(tree.rectOf("their-stack-dot-0")->left, badge.left + 18, 1e-9);
  c.emerge = 1.0;
  line->update(c);
  tree.flushLayout();
  EXPECT_NEAR(tree.rectOf("my-stack-dot-0")->left + 16 + 14, badge.left, 1e-9);
}

TEST_F(LineFixture, FeedingFadesTheRowsAndFliesTheOrb) {
  auto c = base();
  c.feed = 0.4;
  c.feedMine = true;
  c.feedTravel = {0, 40};
  mount(c, {600, 200});
  auto img = ui::renderSubtree(*tree.root());
  // The orb below our row's centre, the row itself gone.
  auto mine = *tree.rectOf("my-stack");
  // The same flight as in the plain function: about 0.53 of the 40 px travel, so the orb is some
  // 21 px below the row's centre.
  const double q = ui::curves::easeInOutCubic((0.4 - 0.18) / 0.43);
  Point orb{mine.left + mine.width / 2, mine.top + mine.height / 2 + 40 * q};
  EXPECT_GT(img.pixel(int(orb.x), int(orb.y)).alpha(), 200);
  Point dot1 = centre("my-stack-dot-1");
  EXPECT_EQ(img.pixel(int(dot1.x), int(dot1.y)).alpha(), 0);
}

// A round-won beat feeds the line on every tick: before its fades start a
// tick changes nothing shown and repaints nothing; once they run, it does.
TEST_F(LineFixture, AFeedTickThatChangesNothingShownRepaintsNothing) {
  auto c = base();
  c.feed = 0.0;
  c.feedMine = true;
  c.feedTravel = {0, 40};
  mount(c, {600, 200});
  // Kept between frames, so a partial paint lands on what the last one left.
  auto window = ui::Image::create(600, 200);
  // Draws one frame and returns how many regions it repainted. A whole repaint counts as 1, so 0
  // can only mean that nothing was touched.
  auto paintAndTakeDamage = [&] {
    tree.flushLayout();
    std::vector<ui::Rect> regions;
    const bool partial = tree.takeDamage(regions);
    cairo_t* cr = cairo_create(window.surface());
    tree.paint(cr, partial ? &regions : nullptr);
    cairo_destroy(cr);
    return partial ? regions.size() : size_t(1);
  };
  // The first frame takes the damage of mounting, which would otherwise be counted against the
  // first tick.
  paintAndTakeDamage();
  for (double v : {0.01, 0.03, 0.05}) {
    c.feed = v;
    line->update(c);
    EXPECT_EQ(paintAndTakeDamage(), 0u) << v;
  }
  c.feed = 0.2;
  line->update(c);
  EXPECT_GT(paintAndTakeDamage(), 0u);
  // The feed stays the same, so the damage here comes from the new trick alone.
  c.feed = 0.2;
  c.myTricks = 3;  // anything else new is shown
  line->update(c);
  EXPECT_GT(paintAndTakeDamage(), 0u);
}

// The feed's fades change only the opacity of the rows and the badge: the
// dots (each with a blurred glow) are painted once when the fades start and
// then only faded, while every frame equals a whole repaint.
TEST_F(LineFixture, FeedFadesPaintTheDotsOnce) {
  for (bool mine : {true, false}) {
    SCOPED_TRACE(mine ? "our row feeds" : "their row feeds");
    auto c = base();
    c.myTricks = 7;
    c.feed = 0.0;
    c.feedMine = mine;
    c.feedTravel = {0, 40};
    mount(c, {600, 200});
    test_support::PartialFrames frames{tree, tree.size()};
    // Gets the first full frame out of the way; the loop below demands partial ones.
    frames.frame();
    auto paints = [&] { return line->myStack().dotPaints() + line->theirStack().dotPaints(); };
    int fadeTicks = 0, fadePaints = 0;
    for (double v = 0.0; v <= 0.4; v += 0.01) {
      c.feed = v;
      line->update(c);
      const int before = paints();
      const auto painted = frames.frame();
      SCOPED_TRACE(::testing::Message() << "feed " << v);
      ASSERT_FALSE(frames.lastWasFull());
      // Each partial frame is compared with a full repaint, allowing only the small differences at
      // clip edges.
      EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
      // Leaves out the ticks before the fades and those that repainted nothing.
      if (v < 0.06 || painted.empty()) continue;
      ++fadeTicks;
      fadePaints += paints() - before;
    }
    // Makes sure enough fading frames were counted for the bound below to mean something.
    EXPECT_GT(fadeTicks, 10);
    // 7 dots a row: each painted once when the rows are first kept.
    EXPECT_LE(fadePaints, 14);
    // Takes the line out of the tree before the next round mounts a new one.
    tree.setRoot(nullptr);
  }
}

}  // namespace
}  // namespace zepo::table
