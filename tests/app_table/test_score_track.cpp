// Score bar fill: urgency, colours, glow, the beam and its control.
#include <gtest/gtest.h>

#include <cmath>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/score_track.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

TEST(ScoreUrgencyTest, PulseIntensityOfTheTwoTracks) {
  // Quelt: wins / 7.
  const double quelt[] = {0, 0, 0.03, 0.20, 0.45, 0.77, 1, 1};
  for (int w = 0; w <= 7; ++w) EXPECT_NEAR(scorePulseIntensity(w / 7.0), quelt[w], 0.012) << w;
  // Boli: lead / 50.
  struct Row {
    int lead;
    double intensity;
  } boli[] = {{10, 0}, {20, 0.16}, {25, 0.32}, {30, 0.51}, {40, 1}, {50, 1}};
  for (auto r : boli) EXPECT_NEAR(scorePulseIntensity(r.lead / 50.0), r.intensity, 0.012) << r.lead;
  EXPECT_EQ(scorePulseIntensity(0.2), 0);
  EXPECT_EQ(scorePulseIntensity(-1), 0);
  EXPECT_EQ(scorePulseIntensity(0.8), 1);
}

TEST(ScoreUrgencyTest, ColourBlendsTowardsGreenOrRed) {
  const Color team = 0xFF4FD1C5;
  EXPECT_EQ(scoreUrgencyColor(team, true, 0.2), team);
  EXPECT_EQ(scoreUrgencyColor(team, true, 6 / 7.0), kUrgencyGood);
  EXPECT_EQ(scoreUrgencyColor(team, false, 6 / 7.0), kUrgencyBad);
  Color half = scoreUrgencyColor(team, false, 0.5);
  EXPECT_GT(half.red(), team.red());
  EXPECT_LT(half.red(), kUrgencyBad.red());
}

TEST(EnergyBeamTest, SweepsFromTheAnchoredEnd) {
  auto start = EnergyBeamPlace::at(0, 100, false);
  EXPECT_EQ(start.width, 42);
  EXPECT_EQ(start.left, -42);  // hidden at the left end
  EXPECT_EQ(EnergyBeamPlace::at(1, 100, false).left, 100);
  // From the right: hidden beyond the right end first, leaving at the left.
  EXPECT_EQ(EnergyBeamPlace::at(0, 100, true).left, 100);
  EXPECT_EQ(EnergyBeamPlace::at(1, 100, true).left, -42);
  EXPECT_EQ(EnergyBeamPlace::at(0.5, 20, false).width, 18);  // never narrower than 18
  // Painted: brightest at the beam's middle, nothing outside it.
  auto img = ui::renderPainter({100, 8}, [](cairo_t* cr) {
    paintEnergyBeam(cr, {100, 8}, 0.5, 1, Color(0xFF4FD1C5), false);
  });
  auto mid = EnergyBeamPlace::at(0.5, 100, false);
  int centre = int(mid.left + mid.width / 2);
  EXPECT_GT(img.pixel(centre, 4).alpha(), 160);
  EXPECT_EQ(img.pixel(int(mid.left) - 2, 4).alpha(), 0);
  EXPECT_LT(img.pixel(int(mid.left + 0.1 * mid.width), 4).alpha(), img.pixel(centre, 4).alpha());
}

TEST(CornerRadiiTest, PathRoundsOnlyTheGivenCorners) {
  auto p = roundedRectPath({0, 0, 100, 8}, CornerRadii::ends(999, 0));
  EXPECT_FALSE(p.contains({0.5, 0.5}));   // rounded left end
  EXPECT_TRUE(p.contains({99.5, 0.5}));   // square right end
  EXPECT_TRUE(p.contains({4, 4}));
}

struct FillFixture : test_support::JumpFixture {
  std::shared_ptr<ScoreTrackFill> fill;

  FillFixture() : JumpFixture({100, 8}) {}
  void mount(ScoreTrackFillConfig c) {
    fill = ui::make<ScoreTrackFill>(c);
    tree.setRoot(fill);
    tree.flushLayout();
  }
};

TEST_F(FillFixture, LowValueIsPlainWithoutBeam) {
  mount({Color(0xFF4FD1C5), 0.2, false, false, true, CornerRadii::all(999)});
  EXPECT_FALSE(fill->beamRunning());
  EXPECT_EQ(fill->strength(), 0);
  EXPECT_EQ(fill->shownColor(), Color(0xFF4FD1C5));
  EXPECT_EQ(fill->shownGlow(), 0);
  EXPECT_EQ(fill->size(), (Size{100, 8}));
  auto img = ui::renderSubtree(*fill);
  EXPECT_EQ(img.pixel(50, 4), Color(0xFF4FD1C5));
}

TEST_F(FillFixture, FlashStartsTheBeamAtFullStrengthWithTheDoubleGlow) {
  mount({Color(0xFF4FD1C5), 0.2, false, false, true, CornerRadii::all(999)});
  fill->update({Color(0xFF4FD1C5), 0.2, true, false, true, CornerRadii::all(999)});
  EXPECT_TRUE(fill->beamRunning());
  EXPECT_EQ(fill->strength(), 1);
  run(milliseconds(480));
  EXPECT_NEAR(fill->shownFlash(), 1, 1e-9);
  run(milliseconds(120));
  // 600 ms into the beam's 1200 ms period.
  EXPECT_NEAR(fill->beamValue(), 0.5, 0.02);
  run(milliseconds(620));
  EXPECT_LT(fill->beamValue(), 0.05);  // restarted at 0
  // Turning the flash off at a low value stops and resets the beam.
  fill->update({Color(0xFF4FD1C5), 0.2, false, false, true, CornerRadii::all(999)});
  EXPECT_FALSE(fill->beamRunning());
  EXPECT_EQ(fill->beamValue(), 0);
}

TEST_F(FillFixture, ValueChangeWhileRunningKeepsThePhaseAndColourEases) {
  mount({Color(0xFF4FD1C5), 0.9, false, false, true, {}});
  EXPECT_TRUE(fill->beamRunning());
  EXPECT_EQ(fill->shownColor(), kUrgencyGood);
  EXPECT_NEAR(fill->shownGlow(), 0.22, 1e-9);
  run(milliseconds(300));
  double phase = fill->beamValue();
  fill->update({Color(0xFF4FD1C5), 0.3, false, false, true, {}});
  EXPECT_NEAR(fill->beamValue(), phase, 1e-9);
  EXPECT_TRUE(fill->beamRunning());
  run(milliseconds(240));
  Color mid = fill->shownColor();
  EXPECT_NE(mid, kUrgencyGood);
  EXPECT_NE(mid, fill->targetColor());
  run(milliseconds(300));
  EXPECT_EQ(fill->shownColor(), fill->targetColor());
}

TEST_F(FillFixture, BeamFromTheRightRunsRightToLeft) {
  mount({Color(0xFFF472B6), 1, true, true, false, {}});
  run(milliseconds(300));  // eased phase below one half: the beam is still on the right
  auto img = ui::renderSubtree(*fill);
  auto place = EnergyBeamPlace::at(ui::curves::easeInOut(fill->beamValue()), 100, true);
  EXPECT_GT(place.left, 40);
  int mid = int(place.left + place.width / 2);
  // Lighter than the body inside the beam.
  EXPECT_GT(img.pixel(std::min(mid, 99), 4).green(), img.pixel(5, 4).green());
}

// A fill near its goal on a felt, as a score bar stands on the table: each
// frame of its running beam repaints the fill's own box (and the frame's
// two pixels of margin), not the glow around it, and leaves the window as a
// full repaint does.
TEST(ScoreTrackFillFrames, TheBeamRepaintsOnlyTheFillsOwnBox) {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  const ui::Size window{300, 80};
  tree.setSize(window);
  auto fill = ui::make<ScoreTrackFill>(ScoreTrackFillConfig{Color(0xFF4FD1C5), 0.9, false, false, true,
                                                            CornerRadii::ends(999, 0)});
  const Rect box{40, 36, 200, ScoreTrackFill::kHeight};
  tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
      ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
      ui::make<ui::Positioned>(ui::Positioned::Edges{box.left, box.top, {}, {}, box.width, box.height}, fill)}));
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  sched.advance(milliseconds(500));  // the glow has eased in; the beam runs
  frames.frame();
  ASSERT_TRUE(fill->beamRunning());
  for (int i = 0; i < 12; ++i) {
    sched.advance(milliseconds(50));
    const auto painted = frames.frame();
    SCOPED_TRACE(i);
    EXPECT_FALSE(painted.empty());
    EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, {box}), 0);
    EXPECT_EQ(frames.differenceFromFullRepaint(), 0);
  }
  tree.setRoot(nullptr);
  tree.flushLayout();
}

}  // namespace
}  // namespace zepo::table
