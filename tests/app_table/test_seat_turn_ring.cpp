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
// repaints the few pixels round the arc's end inside the ring's own box and
// leaves the window as a full repaint does.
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
    // The cap of a 2 px stroke moved half a pixel, with the frame's margin
    // of two pixels round it: a dozen pixels square at most.
    EXPECT_LE(test_support::PartialFrames::area(painted), 12 * 12);
    // Only single pixels of the still circle, which is seen through a clip.
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
  }
  EXPECT_GE(repainted, int(seconds * 1000 / std::ceil(stepMs)) - 1);
  EXPECT_LE(repainted, int(seconds * 1000 / std::floor(stepMs)) + 1);
  EXPECT_NEAR(ring->progress(), 25.0 / 30.0, 0.5 / (M_PI * (52.8 - 2)) + 1e-9);
  // Near the deadline the last step empties the ring exactly, and it sleeps.
  sched.advance(milliseconds(25000));
  frames.frame();
  EXPECT_EQ(ring->progress(), 0);
  EXPECT_FALSE(ring->running());
  EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
}

// The steps of a ring kept in a layer's image (a seat inside a kept
// boundary) and over a picture: the layer repaints its image where the arc's
// end moved, so no step leaves a stale cap behind; a new deadline repaints
// the whole ring.
TEST_F(RingFixture, StepsInsideAKeptLayerOverAPictureLeaveNothingStale) {
  const ui::Size window{80, 80};
  tree.setSize(window);
  TurnRingConfig c;
  c.expiresAt = now() + 8000;
  c.durationMs = 8000;
  c.size = 52.8;
  c.color = Color(0xFFF7F3EA);
  c.trackColor = Color(0x40FFFFFF);
  ring = ui::make<TurnCountdownRing>(sched, c);
  ui::Decoration face;
  face.circle = true;
  face.color = Color(0xFF3A6EA5);
  face.borderColor = Color(0xFFE0C060);
  face.borderWidth = 3;
  auto stack = ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::make<ui::Box>(face), ring},
                                   ui::Alignment::center());
  tree.setRoot(ui::make<ui::Center>(
      ui::make<ui::RepaintBoundary>(ui::make<ui::SizedBox>(52.8, 52.8, stack))));
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  int repainted = 0;
  for (int tick = 0; tick < 900; ++tick) {
    sched.advance(milliseconds(10));
    const auto painted = frames.frame();
    if (painted.empty()) continue;
    ++repainted;
    SCOPED_TRACE(tick);
    ASSERT_FALSE(frames.lastWasFull());
    EXPECT_LE(test_support::PartialFrames::area(painted), 12 * 12);
    ASSERT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
  }
  EXPECT_GT(repainted, 100);
  EXPECT_EQ(ring->progress(), 0);
  c.expiresAt = now() + 8000;
  ring->update(c);
  EXPECT_FALSE(frames.frame().empty());
  EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
  for (int tick = 0; tick < 200; ++tick) {
    sched.advance(milliseconds(10));
    frames.frame();
  }
  EXPECT_NEAR(ring->progress(), 0.75, 0.01);
  EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
}

TEST(TurnRingPaintTest, ChangedAreaHoldsTheArcBetweenBothEnds) {
  const double side = 52.8, stroke = 2;
  // Nothing moved: nothing to repaint; the whole ring: the whole square.
  EXPECT_TRUE(turnRingChangedArea(side, stroke, 0.4, 0.4).isEmpty());
  const ui::Rect whole = turnRingChangedArea(side, stroke, 0, 1);
  EXPECT_EQ(whole, ui::Rect(0, 0, side, side));
  // A step at the top (the end of a nearly full ring) and one at the bottom.
  const ui::Rect top = turnRingChangedArea(side, stroke, 0.999, 1.0);
  EXPECT_LE(top.width, 4.5);
  EXPECT_LE(top.bottom(), 4.5);
  EXPECT_NEAR(top.center().x, side / 2, 1);
  const ui::Rect bottom = turnRingChangedArea(side, stroke, 0.5, 0.503);
  EXPECT_GE(bottom.top, side - 4.5);
  EXPECT_NEAR(bottom.center().x, side / 2, 1.5);
  // Either order; half the ring from the top round the right holds the
  // right half.
  EXPECT_EQ(turnRingChangedArea(side, stroke, 0.6, 0.1), turnRingChangedArea(side, stroke, 0.1, 0.6));
  const ui::Rect right = turnRingChangedArea(side, stroke, 0, 0.5);
  EXPECT_NEAR(right.left, side / 2 - 2, 0.01);
  EXPECT_EQ(right.right(), side);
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

// The ring as it was stroked before it was drawn through a sector: the arc
// to its length with round caps.
void strokedArc(cairo_t* cr, double side, double progress, Color color, double strokeWidth) {
  const double r = (side - strokeWidth) / 2, c = side / 2, start = -M_PI / 2;
  cairo_set_line_width(cr, strokeWidth);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_new_path(cr);
  cairo_arc(cr, c, c, r, start, start + progress * 2 * M_PI);
  color.apply(cr);
  cairo_stroke(cr);
}

// The arc seen through its sector looks as the stroked arc did: over a
// whole turn in steps, no pixel more than 24 levels of 255 apart (single
// antialiased pixels on the rim; an arc stroked to another length differs
// from itself about as much) and under a level apart on average.
TEST(TurnRingPaintTest, LooksAsTheStrokedArc) {
  const double side = 52.8;
  const Color color(0xFFF7F3EA);
  for (double progress : {1.0, 0.999, 0.97, 0.875, 0.75, 0.6, 0.5, 0.33, 0.25, 0.1, 0.02, 0.004}) {
    SCOPED_TRACE(progress);
    auto now = ui::renderPainter({side, side}, [&](cairo_t* cr) {
      paintTurnRing(cr, side, progress, color, Color(0), 2);
    });
    auto before = ui::renderPainter({side, side}, [&](cairo_t* cr) { strokedArc(cr, side, progress, color, 2); });
    int most = 0;
    double sum = 0;
    for (int y = 0; y < now.height(); ++y)
      for (int x = 0; x < now.width(); ++x) {
        const int d = std::abs(int(now.pixel(x, y).alpha()) - int(before.pixel(x, y).alpha()));
        most = std::max(most, d);
        sum += d;
      }
    EXPECT_LE(most, 24);
    EXPECT_LT(sum / (now.width() * now.height()), 1.0);
  }
}

}  // namespace
}  // namespace zepo::table
