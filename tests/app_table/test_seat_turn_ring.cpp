// The turn countdown ring: synchronisation with the deadline and painting.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/turn_ring.hpp"
#include "app/ui/offscreen.hpp"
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
