// The turn countdown ring: synchronisation with the deadline and painting.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/turn_ring.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

struct RingFixture : test_support::JumpFixture {
  std::shared_ptr<TurnCountdownRing> ring;

  RingFixture() : JumpFixture({80, 80}) {}
  std::int64_t now() const { return sched.nowEpochMs(); }
  void mount(TurnRingConfig c) {
    ring = ui::make<TurnCountdownRing>(sched, c);
    tree.setRoot(ui::make<ui::Center>(ring));
    tree.flushLayout();
  }
};

TEST(TurnRingMathTest, RemainingFraction) {
  EXPECT_EQ(turnRemainingFraction(20000, 20000, 5000), 0.75);
  EXPECT_EQ(turnRemainingFraction(1000, 20000, 5000), 0);      // passed
  EXPECT_EQ(turnRemainingFraction(50000, 20000, 0), 1);        // clock behind: full
  EXPECT_EQ(turnRemainingFraction(10, 0, 9), 1);               // duration treated as 1 ms
}

TEST_F(RingFixture, CreatedFiveSecondsIntoATwentySecondTurnEmptiesLinearly) {
  TurnRingConfig c;
  c.expiresAt = now() + 15000;
  c.durationMs = 20000;
  c.size = 52.8;
  mount(c);
  EXPECT_NEAR(ring->progress(), 0.75, 1e-9);
  EXPECT_TRUE(ring->running());
  run(milliseconds(7500));
  EXPECT_NEAR(ring->progress(), 0.375, 0.002);
  // A rebuild with only a new size keeps the countdown where it is.
  c.size = 66;
  ring->update(c);
  EXPECT_NEAR(ring->progress(), 0.375, 0.002);
  tree.flushLayout();
  EXPECT_EQ(ring->size(), (Size{66, 66}));
  run(milliseconds(7500));
  EXPECT_EQ(ring->progress(), 0);
  EXPECT_FALSE(ring->running());
}

TEST_F(RingFixture, NewDeadlineResyncsAndAPassedOneIsEmpty) {
  TurnRingConfig c;
  c.expiresAt = now() - 10;
  c.durationMs = 20000;
  mount(c);
  EXPECT_EQ(ring->progress(), 0);
  EXPECT_FALSE(ring->running());
  c.expiresAt = now() + 10000;
  ring->update(c);
  EXPECT_NEAR(ring->progress(), 0.5, 1e-9);
  EXPECT_TRUE(ring->running());
}

// A seat waiting through a long turn: the ring wakes only when its arc's end
// has moved half a pixel (not on every frame of the ticker), each such frame
// repaints the ring's own box and leaves the window as a full repaint does.
TEST_F(RingFixture, ALongTurnRepaintsOnlyInVisibleSteps) {
  const ui::Size window{80, 80};
  tree.setSize(window);
  TurnRingConfig c;
  c.expiresAt = now() + 30000;
  c.durationMs = 30000;
  c.size = 52.8;
  mount(c);
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  const ui::Rect box{(80 - 52.8) / 2, (80 - 52.8) / 2, 52.8, 52.8};
  // Steps of half a pixel along the ring of (52.8 - 2) pi px in 30 s.
  const double stepMs = 30000 * TurnCountdownRing::kStepPixels / (M_PI * (52.8 - 2));
  const int seconds = 5;
  int repainted = 0;
  for (int tick = 0; tick < seconds * 100; ++tick) {
    sched.advance(milliseconds(10));
    const auto painted = frames.frame();
    if (painted.empty()) continue;
    ++repainted;
    SCOPED_TRACE(tick);
    ASSERT_FALSE(frames.lastWasFull());
    EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, {box}), 0);
    EXPECT_EQ(frames.differenceFromFullRepaint(), 0);
  }
  EXPECT_GE(repainted, int(seconds * 1000 / std::ceil(stepMs)) - 1);
  EXPECT_LE(repainted, int(seconds * 1000 / std::floor(stepMs)) + 1);
  EXPECT_NEAR(ring->progress(), 25.0 / 30.0, 0.5 / (M_PI * (52.8 - 2)) + 1e-9);
  // Near the deadline the last step empties the ring exactly, and it sleeps.
  sched.advance(milliseconds(25000));
  frames.frame();
  EXPECT_EQ(ring->progress(), 0);
  EXPECT_FALSE(ring->running());
  EXPECT_EQ(frames.differenceFromFullRepaint(), 0);
}

TEST(TurnRingPaintTest, ArcFromTheTopClockwise) {
  // A quarter: from 12 o'clock to 3 o'clock.
  auto img = ui::renderPainter({52, 52}, [](cairo_t* cr) {
    paintTurnRing(cr, 52, 0.25, Color(0xFFF7F3EA), Color(0), 2);
  });
  EXPECT_GT(img.pixel(26 + 18, 26 - 18).alpha(), 100);  // upper right, on the circle (r = 25)
  EXPECT_EQ(img.pixel(26 - 18, 26 - 18).alpha(), 0);     // upper left: not yet
  EXPECT_EQ(img.pixel(26, 50).alpha(), 0);               // bottom: not yet
  EXPECT_EQ(img.pixel(26, 26).alpha(), 0);
  auto none = ui::renderPainter({52, 52}, [](cairo_t* cr) {
    paintTurnRing(cr, 52, 0, Color(0xFFF7F3EA), Color(0), 2);
  });
  EXPECT_EQ(none.totalAlpha(), 0);
}

}  // namespace
}  // namespace zepo::table
