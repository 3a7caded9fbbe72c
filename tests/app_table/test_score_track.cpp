// Score bar fill: urgency, colours, glow, the beam and its control.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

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

// The least time between two steps of the beam, in milliseconds.
constexpr double minStepMs = ScoreTrackFill::kBeamMinStep.count() / 1000.0;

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

// A beaming fill `width` wide at `value` on a felt-green window, in virtual
// time, with the partial frames of its tree.
struct BeamOnFelt {
  BeamOnFelt(double value, double width)
      : window{width + 80, 40},
        box{40, 16, width, ScoreTrackFill::kHeight},
        fill(ui::make<ScoreTrackFill>(
            ScoreTrackFillConfig{color, value, false, false, true, CornerRadii::ends(999, 0)})) {
    tree.setSize(window);
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
        ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
        ui::make<ui::Positioned>(ui::Positioned::Edges{box.left, box.top, {}, {}, box.width, box.height}, fill)}));
    frames.emplace(tree, window);
  }

  // Paints the fill, lets its glow ease in and paints again: whether the
  // beam then runs.
  bool easeIn() {
    frames->frame();
    sched.advance(std::chrono::milliseconds(600));
    frames->frame();
    return fill->beamRunning();
  }

  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, std::chrono::milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  const Color color{0xFF4FD1C5};
  const ui::Size window;
  const Rect box;
  std::shared_ptr<ScoreTrackFill> fill;
  std::optional<test_support::PartialFrames> frames;
};

// The fill as a table shows it, on a felt; each case waits a whole beam
// period in 10 ms frames. A faint beam on a short fill (a side just past a
// fifth of the way) steps only when a pixel would change by
// kBeamVisibleLevels, a bright one on a long fill at nearly every
// kBeamMinStep (30 steps in its 1.2 s period). Either way every frame
// repaints only where the beam was and is inside the fill's box and leaves
// the window as a full repaint does; the beam it shows is the beam painted
// straight (as the fill painted it before it kept its pictures) within a
// level of rounding, at a phase at most a step's least wait or the step's
// levels behind.
TEST(ScoreTrackFillFrames, TheBeamStepsOnlyWhenAPixelChangesVisibly) {
  struct Case {
    double value, width;
    int fewestFrames, mostFrames;
  };
  for (const Case& c : {Case{0.3, 120, 1, 30}, Case{0.55, 300, 20, 100}, Case{0.9, 600, 30, 40}}) {
    SCOPED_TRACE(c.value);
    BeamOnFelt scene{c.value, c.width};
    rt::VirtualScheduler& sched = scene.sched;
    ui::Tree& tree = scene.tree;
    const Rect box = scene.box;
    const auto& fill = scene.fill;
    test_support::PartialFrames& frames = *scene.frames;
    ASSERT_TRUE(scene.easeIn());
    int repainted = 0, most = 0;
    // The beam's box in the window at a phase, clipped to the fill.
    auto beamBox = [&](double phase) {
      const auto p = EnergyBeamPlace::at(ui::curves::easeInOut(phase), c.width, false);
      const double left = std::clamp(p.left, 0.0, c.width), right = std::clamp(p.left + p.width, 0.0, c.width);
      return Rect(box.left + left, box.top, right - left, box.height);
    };
    for (int i = 0; i < 120; ++i) {
      const Rect was = beamBox(fill->shownBeamValue());
      sched.advance(milliseconds(10));
      const auto painted = frames.frame();
      if (!painted.empty()) ++repainted;
      EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, {box}), 0);
      // Where the beam was and is (the box round both), not the whole fill.
      const Rect is = beamBox(fill->shownBeamValue());
      const Rect both = was.isEmpty() ? is : is.isEmpty() ? was : was.expandToInclude(is);
      EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, {both.inflate(1)}), 0) << i;
      EXPECT_LE(test_support::PartialFrames::area(painted), (both.width + 8) * (ScoreTrackFill::kHeight + 4)) << i;
      ASSERT_EQ(frames.differenceFromFullRepaint(), 0) << i;
      // Behind the phase now by a frame's time at most, or by about a step
      // (the step comes due between two frames).
      const double lag = fill->beamValue() - fill->shownBeamValue();
      if (lag > 0) {
        const auto shown = EnergyBeamPlace::at(ui::curves::easeInOut(fill->shownBeamValue()), c.width, false);
        const auto now = EnergyBeamPlace::at(ui::curves::easeInOut(fill->beamValue()), c.width, false);
        const double levels = energyBeamChangeLevels(c.width, shown, now, fill->strength(), fill->shownColor());
        EXPECT_TRUE(levels < 1.25 * ScoreTrackFill::kBeamVisibleLevels ||
                    lag * 1200 <= minStepMs + 10)
            << i << ": " << levels << " levels, " << lag * 1200 << " ms behind";
      }
      // The fill's box against the body and the beam painted straight at
      // the phase shown.
      auto exact = ui::renderPainter({c.width, ScoreTrackFill::kHeight}, [&](cairo_t* cr) {
        cairo_new_path(cr);
        roundedRectPath({0, 0, c.width, ScoreTrackFill::kHeight}, CornerRadii::ends(999, 0)).addTo(cr);
        fill->shownColor().apply(cr);
        cairo_fill_preserve(cr);
        cairo_clip(cr);
        paintEnergyBeam(cr, {c.width, ScoreTrackFill::kHeight}, ui::curves::easeInOut(fill->shownBeamValue()),
                        fill->strength(), fill->shownColor(), false);
      });
      for (int y = 2; y < 6; ++y)
        for (int x = 8; x < int(c.width) - 8; ++x) {
          const Color a = exact.pixel(x, y), b = frames.window().pixel(int(box.left) + x, int(box.top) + y);
          most = std::max({most, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                           std::abs(a.blue() - b.blue())});
        }
    }
    EXPECT_GE(repainted, c.fewestFrames);
    EXPECT_LE(repainted, c.mostFrames);
    EXPECT_LE(most, 1);
    tree.setRoot(nullptr);
    tree.flushLayout();
  }
}

// Where the beam crosses the fill's rounded end, the pixels outside the
// body's corners (the glow over the felt) stay as they were while the beam
// was away from that end.
TEST(ScoreTrackFillFrames, TheBeamStaysInsideTheRoundedEnds) {
  BeamOnFelt scene{0.9, 300};
  ASSERT_TRUE(scene.easeIn());
  auto corners = [&] {
    const int x = int(scene.box.left), y = int(scene.box.top);
    return std::vector<std::uint32_t>{scene.frames->window().pixel(x, y).argb,
                                      scene.frames->window().pixel(x, y + int(ScoreTrackFill::kHeight) - 1).argb};
  };
  auto place = [&] {
    return EnergyBeamPlace::at(ui::curves::easeInOut(scene.fill->shownBeamValue()), scene.box.width, false);
  };
  for (int i = 0; i < 200 && place().left < 8; ++i) {
    scene.sched.advance(milliseconds(10));
    scene.frames->frame();
  }
  ASSERT_GE(place().left, 8);
  const auto away = corners();
  int across = 0;
  for (int i = 0; i < 240; ++i) {
    scene.sched.advance(milliseconds(10));
    scene.frames->frame();
    const auto p = place();
    if (p.left >= 4 || p.left + p.width <= 0) continue;
    ++across;
    EXPECT_EQ(corners(), away) << i;
  }
  EXPECT_GT(across, 0);
  scene.tree.setRoot(nullptr);
  scene.tree.flushLayout();
}

// A banner fading in over a table whose bar beams: the window keeps what
// lies under the banner, and the beam (stepping over and over meanwhile)
// does not take that from it; every frame shows what a whole repaint shows.
TEST(ScoreTrackFillFrames, ABeamLeavesAFadingBannerItsKeptBackdrop) {
  BeamOnFelt scene{0.9, 300};
  auto banner = ui::make<ui::KeptPicture>(0.2, 0.9, ui::Box::color(Color(0xFF20303A)));
  banner->setKeepsBackdrop(true);
  ui::Node* root = scene.tree.root();
  std::vector<ui::NodePtr> children = root->children();
  children.push_back(ui::make<ui::Positioned>(ui::Positioned::Edges{60, 4, {}, {}, 120, 30}, banner));
  root->setChildren(children);
  ASSERT_TRUE(scene.easeIn());
  int beamSteps = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    const double shown = scene.fill->shownBeamValue();
    banner->setLook(0.2 + 0.015 * i, 0.9 + 0.002 * i);
    scene.sched.advance(milliseconds(10));
    scene.frames->frame();
    beamSteps += scene.fill->shownBeamValue() != shown;
    EXPECT_GT(scene.tree.keptBackdropBytes(banner.get()), 0u);
    ASSERT_EQ(scene.frames->differenceFromFullRepaint(), 0);
  }
  EXPECT_GT(beamSteps, 10);
  scene.tree.setRoot(nullptr);
  scene.tree.flushLayout();
}

// Where the beam enters and leaves the fill only its faint edge crosses it,
// and a period ends with the beam gone and starts with it hidden: moving it
// there changes the fill's pixels far less than its steepest flank would.
TEST(EnergyBeamTest, ChangeLevelsCountOnlyWhatTheFillShows) {
  const double width = 400, strength = 1;
  const Color color(0xFF3FAF6E);
  const double lift = 0.72 * (1 - 0x3F / 255.0) * 255;
  auto place = [&](double t) { return EnergyBeamPlace::at(t, width, false); };
  // The same place, and a period's end against the next one's start.
  EXPECT_EQ(energyBeamChangeLevels(width, place(0.4), place(0.4), strength, color), 0);
  EXPECT_EQ(energyBeamChangeLevels(width, place(1), place(0), strength, color), 0);
  // Across the fill a pixel's move: the steepest flank.
  const auto a = place(0.5), b = EnergyBeamPlace{a.left + 1, a.width};
  EXPECT_NEAR(energyBeamChangeLevels(width, a, b, strength, color),
              energyBeamLevelsPerPixel(a.width, strength, color), 1e-9);
  // A whole beam width apart: the peak against nothing.
  const auto far = EnergyBeamPlace{a.left + a.width, a.width};
  EXPECT_NEAR(energyBeamChangeLevels(width, a, far, strength, color), 0.7 * lift, 1e-9);
  // Entering: only the first tenth of the beam inside, its faint ramp.
  const auto in = EnergyBeamPlace{-0.9 * a.width, a.width}, on = EnergyBeamPlace{-0.9 * a.width + 4, a.width};
  EXPECT_NEAR(energyBeamChangeLevels(width, in, on, strength, color), 4 * 0.2 / (0.28 * a.width) * lift, 1e-9);
  EXPECT_LT(energyBeamChangeLevels(width, in, on, strength, color),
            0.35 * 4 * energyBeamLevelsPerPixel(a.width, strength, color));
  // The strength scales it; no strength, no change.
  EXPECT_NEAR(energyBeamChangeLevels(width, a, far, 0.25, color), 0.25 * 0.7 * lift, 1e-9);
  EXPECT_EQ(energyBeamChangeLevels(width, a, far, 0, color), 0);
}

// Three beam periods of fills from faint to bright, in 10 ms frames, the
// frames a period takes against those the beam took before it measured
// what the fill shows (the steepest flank times the distance, and a step at
// every period's start): each frame that repaints changes the fill's pixels
// (none repaints a beam that moved out of sight or changed nothing), every
// frame leaves the window as a full repaint does, and what it shows is the
// beam painted straight now within the step's levels, or a step behind.
TEST(ScoreTrackFillFrames, EachStepOfTheBeamChangesWhatTheFillShows) {
  struct Case {
    double value, width;
    int mostFramesAPeriod;
  };
  for (const Case& c : {Case{0.3, 120, 20}, Case{0.35, 300, 40}, Case{0.55, 300, 54}, Case{0.9, 600, 64}}) {
    SCOPED_TRACE(c.value);
    BeamOnFelt scene{c.value, c.width};
    rt::VirtualScheduler& sched = scene.sched;
    ui::Tree& tree = scene.tree;
    const Rect box = scene.box;
    const auto& fill = scene.fill;
    test_support::PartialFrames& frames = *scene.frames;
    ASSERT_TRUE(scene.easeIn());
    auto copy = [&](const ui::Image& from) {
      ui::Image to = ui::Image::create(from.width(), from.height());
      cairo_t* cr = cairo_create(to.surface());
      cairo_set_source_surface(cr, from.surface(), 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_destroy(cr);
      return to;
    };
    ui::Image before = copy(frames.window());
    int repainted = 0, unchanged = 0;
    for (int i = 0; i < 360; ++i) {
      sched.advance(milliseconds(10));
      const auto painted = frames.frame();
      ASSERT_EQ(frames.differenceFromFullRepaint(), 0) << i;
      EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, {box}), 0);
      if (painted.empty()) continue;
      ++repainted;
      ui::Image after = copy(frames.window());
      if (test_support::PartialFrames::difference(before, after) == 0) ++unchanged;
      before = std::move(after);
      // What the fill shows against the beam now: within the visible step,
      // or a frame and a step's least wait behind.
      const double lag = fill->beamValue() - fill->shownBeamValue();
      if (lag > 0) {
        const auto shown = EnergyBeamPlace::at(ui::curves::easeInOut(fill->shownBeamValue()), c.width, false);
        const auto now = EnergyBeamPlace::at(ui::curves::easeInOut(fill->beamValue()), c.width, false);
        EXPECT_TRUE(energyBeamChangeLevels(c.width, shown, now, fill->strength(), fill->shownColor()) <
                        ScoreTrackFill::kBeamVisibleLevels ||
                    lag * 1200 <= minStepMs + 10)
            << i << ": " << lag * 1200 << " ms behind";
      }
    }
    EXPECT_EQ(unchanged, 0) << "repaints that changed no pixel";
    EXPECT_LE(repainted, 3 * c.mostFramesAPeriod);
    EXPECT_GE(repainted, 3);
    tree.setRoot(nullptr);
    tree.flushLayout();
  }
}

}  // namespace
}  // namespace zepo::table
