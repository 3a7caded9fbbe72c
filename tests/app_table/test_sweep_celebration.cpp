// The sweep celebration: slam and shake frames, the burst's particles, the
// one impact per celebration, what is painted, and what its frames repaint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/sweep_celebration.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

TEST(SweepSlamTest, EmblemScaleContentAndShake) {
  EXPECT_DOUBLE_EQ(SweepSlamFrame::at(0).emblemScale, 3.4);
  EXPECT_DOUBLE_EQ(SweepSlamFrame::at(0).contentOpacity, 0);
  EXPECT_NEAR(SweepSlamFrame::at(0.62).emblemScale, 0.9, 1e-9);
  EXPECT_DOUBLE_EQ(SweepSlamFrame::at(0.7).contentOpacity, 0);
  EXPECT_GT(SweepSlamFrame::at(0.75).contentOpacity, 0);
  EXPECT_NEAR(SweepSlamFrame::at(1).emblemScale, 1, 1e-9);
  EXPECT_DOUBLE_EQ(SweepSlamFrame::at(1).contentOpacity, 1);
  // The overshoot after landing.
  double peak = 0;
  for (int i = 62; i <= 100; ++i) peak = std::max(peak, SweepSlamFrame::at(i / 100.0).emblemScale);
  EXPECT_GT(peak, 1.0);
  // The panel only shakes strictly between 0.58 and 0.92.
  for (double s : {0.0, 0.3, 0.58, 0.92, 0.95, 1.0}) EXPECT_EQ(SweepSlamFrame::at(s).shake, (Point{0, 0})) << s;
  auto mid = SweepSlamFrame::at(0.65);
  EXPECT_GT(std::abs(mid.shake.x) + std::abs(mid.shake.y), 1);
}

// A uniform source that walks through fixed values.
std::function<double()> cycling(std::vector<double> values) {
  auto i = std::make_shared<size_t>(0);
  return [values, i] { return values[(*i)++ % values.size()]; };
}

TEST(BurstTest, ParticlesFromUniformNumbers) {
  auto burst = makeBurst(cycling({0.0, 0.3, 0.55, 0.8, 0.999}));
  ASSERT_EQ(burst.size(), 40u);
  for (size_t i = 0; i < burst.size(); ++i) {
    const auto& p = burst[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(p.glyph, i % 2 == 0);
    EXPECT_GE(p.angle, -165.6 * M_PI / 180 - 1e-9);
    EXPECT_LE(p.angle, -14.4 * M_PI / 180 + 1e-9);
    EXPECT_GE(p.distance, 340);
    EXPECT_LE(p.distance, 800);
    EXPECT_GE(p.gravity, 880);
    EXPECT_LE(p.gravity, 1200);
    EXPECT_LE(std::abs(p.spin), 6);
    EXPECT_GE(p.delay, 0);
    EXPECT_LE(p.delay, 0.06);
    if (p.glyph) {
      bool red = p.symbol == game::Suit::h || p.symbol == game::Suit::d;
      EXPECT_EQ(p.color, red ? kBurstRed : kBurstLight);
      EXPECT_GE(p.size, 16);
      EXPECT_LE(p.size, 26);
    } else {
      EXPECT_GE(p.size, 5);
      EXPECT_LE(p.size, 12);
    }
  }
  EXPECT_EQ(burst[0].symbolText(), "\u2660");
}

TEST(BurstTest, DelayedParticleShowsAfterItsDelayAndFades) {
  BurstParticle p;
  p.angle = -M_PI / 2;
  p.distance = 400;
  p.gravity = 1000;
  p.delay = 0.06;
  EXPECT_FALSE(BurstParticleFrame::at(p, 0.0).visible);
  EXPECT_FALSE(BurstParticleFrame::at(p, 0.06).visible);
  auto early = BurstParticleFrame::at(p, 0.07);
  EXPECT_TRUE(early.visible);
  EXPECT_DOUBLE_EQ(early.opacity, 1);  // whole for the first sixth
  auto end = BurstParticleFrame::at(p, 1.0);
  EXPECT_DOUBLE_EQ(end.opacity, 0);
  EXPECT_NEAR(end.offset.x, 0, 1e-9);
  EXPECT_NEAR(end.offset.y, -400 + 500, 1e-9);  // up, then pulled down by gravity
}

TEST(BurstTest, PaintsGlyphsAndChipsWhereTheyAre) {
  BurstParticle glyph;
  glyph.glyph = true;
  glyph.symbol = game::Suit::d;
  glyph.color = kBurstRed;
  glyph.angle = -M_PI / 2;
  glyph.distance = 500;
  glyph.size = 24;
  BurstParticle chip = glyph;
  chip.glyph = false;
  chip.color = kSweepMint;
  chip.angle = 0;
  chip.size = 12;
  // The burst as the celebration shows it.
  auto burst = [](const std::vector<BurstParticle>& particles, double t) {
    auto layer = ui::make<SweepBurstLayer>(particles, std::make_shared<BurstPictures>());
    layer->setProgress(t);
    return ui::renderToImage(layer, {400, 400});
  };
  auto img = burst({glyph, chip}, 0.1);
  // t 0.1 (still whole): the glyph 50 above the centre, the chip 50 to the right.
  auto g = img.pixel(200, 150);
  EXPECT_GT(g.alpha(), 200);
  EXPECT_GT(g.red(), 200);
  auto c = img.pixel(250, 200);
  EXPECT_GT(c.alpha(), 200);
  EXPECT_GT(c.green(), 200);
  EXPECT_EQ(img.pixel(200, 200).alpha(), 0);
  // Later in the flight they fade.
  chip.distance = 100;
  auto late = burst({chip}, 0.5);
  EXPECT_NEAR(late.pixel(250, 200).alpha(), 0.6 * 255, 3);
}

// A particle shown from its kept pictures (its symbol's glow blurred once
// upright, its shape filled once upright) and turned shows what it shows
// painted straight at its turn, up to resampling: the glow within a few
// levels everywhere, the shape's edge within what a bilinear copy of an
// antialiased edge turned off the pixel grid gives. One glow serves every
// turn at a pixel ratio, one shape each particle's size.
TEST(BurstTest, KeptPicturesTurnWithTheirParticleAsTheParticlePaintedAtTheTurn) {
  BurstParticle glyph;
  glyph.glyph = true;
  glyph.symbol = game::Suit::s;
  glyph.color = kBurstLight;
  glyph.size = 26;
  BurstParticle chip;
  chip.glyph = false;
  chip.color = kSweepMint;
  chip.size = 11;
  BurstPictures pictures;
  for (const BurstParticle& p : {glyph, chip})
    for (const double ratio : {1.0, 1.5, 2.0})
      for (const double turn : {0.0, 0.4, 1.9, -2.7}) {
        SCOPED_TRACE(::testing::Message() << (p.glyph ? "symbol" : "chip") << ", ratio " << ratio << ", turn "
                                          << turn);
        BurstParticleFrame f;
        f.visible = true;
        f.opacity = 0.8;
        f.rotation = turn;
        auto paint = [&](BurstPictures* kept) {
          ui::Image img = ui::Image::create(int(100 * ratio), int(100 * ratio));
          cairo_t* cr = cairo_create(img.surface());
          cairo_scale(cr, ratio, ratio);
          paintBurstParticle(cr, {50.3, 49.6}, p, f, kept);
          cairo_destroy(cr);
          return img;
        };
        const ui::Image kept = paint(&pictures), straight = paint(nullptr);
        // Only edge pixels differ by more than the glow's few levels.
        EXPECT_LE(test_support::PartialFrames::shareDifferingBy(kept, straight, 6), 0.02);
        EXPECT_LE(test_support::PartialFrames::difference(kept, straight), 96);
      }
  EXPECT_EQ(pictures.glowCount(), 3u);   // the symbol's, one a pixel ratio
  EXPECT_EQ(pictures.shapeCount(), 6u);  // the symbol's and the chip's, at each ratio
}

// A particle moving on repaints only its reach about where it was: past
// it, turned any way and at any pixel ratio, it paints nothing, from its
// kept pictures or straight (a pixel left there would stay on the table).
TEST(BurstTest, AParticlePaintsNothingPastItsReach) {
  BurstPictures pictures;
  for (const bool glyph : {true, false})
    for (const double size : {16.0, 26.0})
      for (const game::Suit symbol : {game::Suit::s, game::Suit::h, game::Suit::c, game::Suit::d})
        for (const double ratio : {1.0, 2.0})
          for (const double turn : {0.0, 0.7, 2.3})
            for (const bool kept : {true, false}) {
              BurstParticle p;
              p.glyph = glyph;
              p.symbol = symbol;
              p.color = kBurstLight;
              p.size = size;
              BurstParticleFrame f;
              f.visible = true;
              f.opacity = 1;
              f.rotation = turn;
              const Point at{60.4, 59.7};
              ui::Image img = ui::Image::create(int(120 * ratio), int(120 * ratio));
              cairo_t* cr = cairo_create(img.surface());
              cairo_scale(cr, ratio, ratio);
              paintBurstParticle(cr, at, p, f, kept ? &pictures : nullptr);
              cairo_destroy(cr);
              const double reach = burstParticleReach(p);
              int outside = 0;
              for (int y = 0; y < img.height(); ++y)
                for (int x = 0; x < img.width(); ++x)
                  if (img.pixel(x, y).alpha() > 0) {
                    // The pixel's farthest corner, in logical pixels.
                    const double dx = std::max(std::abs(x / ratio - at.x), std::abs((x + 1) / ratio - at.x));
                    const double dy = std::max(std::abs(y / ratio - at.y), std::abs((y + 1) / ratio - at.y));
                    if (std::max(dx, dy) > reach) ++outside;
                  }
              EXPECT_EQ(outside, 0) << (glyph ? "symbol " : "chip ") << int(symbol) << ", size " << size << ", ratio "
                                    << ratio << ", turn " << turn << (kept ? ", kept" : ", straight");
            }
}

struct SweepCelebrationFixture : test_support::TreeFixture, test_support::FeedbackCapture {
  std::shared_ptr<SweepCelebration> sweep;

  SweepCelebrationFixture() : FeedbackCapture(sched) {}
  void mount(bool gKot) {
    sweep = ui::make<SweepCelebration>(gKot, ui::make<ui::SizedBox>(120.0, 40.0, ui::Box::color(Color(0xFFFFFFFF))),
                                       cycling({0.1, 0.5, 0.9}));
    tree.setRoot(sweep);
    tree.flushLayout();
  }
  // A kot's celebration over a plain table, in a window of `window`.
  void mountOverTable(ui::Size window) {
    tree.setSize(window);
    sweep = ui::make<SweepCelebration>(false, ui::make<ui::SizedBox>(120.0, 40.0, ui::Box::color(Color(0xFFFFFFFF))),
                                       cycling({0.1, 0.5, 0.9, 0.3, 0.7}));
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
        ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
        ui::Positioned::fill(sweep)}));
    tree.flushLayout();
  }
};

TEST_F(SweepCelebrationFixture, ImpactFiresOnceAtTheLanding) {
  mount(false);
  EXPECT_EQ(sweep->emblem()->config().title, "KOT");
  EXPECT_EQ(sweep->emblem()->config().subtitle, "CLEAN SWEEP");
  run(milliseconds(310));  // 0.596 of the slam
  EXPECT_FALSE(sweep->fired());
  EXPECT_EQ(haptics.heavyImpacts, 0);
  run(milliseconds(20));
  EXPECT_TRUE(sweep->fired());
  EXPECT_EQ(haptics.heavyImpacts, 1);
  // The banner rebuilding its content during the slam changes nothing.
  sweep->setContent(ui::make<ui::SizedBox>(100.0, 30.0));
  run(milliseconds(100));
  sweep->setContent(ui::make<ui::SizedBox>(100.0, 30.0));
  run(milliseconds(3000));
  EXPECT_EQ(haptics.heavyImpacts, 1);
  EXPECT_EQ(played("audio/sfx/kot.m4a"), 1);
  EXPECT_EQ(played("audio/sfx/g-kot.m4a"), 0);
  EXPECT_DOUBLE_EQ(sweep->slamValue(), 1);
  EXPECT_DOUBLE_EQ(sweep->particleValue(), 1);
}

TEST_F(SweepCelebrationFixture, GKotShowsTheStrongEmblemAndItsSound) {
  mount(true);
  EXPECT_EQ(sweep->emblem()->config().title, "G-KOT");
  EXPECT_EQ(sweep->emblem()->config().subtitle, "HAKEM KOTI");
  EXPECT_EQ(sweep->emblem()->config().titleSize, 48);
  EXPECT_TRUE(sweep->emblem()->config().strong);
  run(milliseconds(600));
  EXPECT_EQ(played("audio/sfx/g-kot.m4a"), 1);
  EXPECT_EQ(played("audio/sfx/kot.m4a"), 0);
}

TEST_F(SweepCelebrationFixture, RestingEmblemAndContentArePainted) {
  mount(false);
  run(milliseconds(2500));
  auto img = ui::renderSubtree(*sweep, 1, Color(0xFF000000));
  // The content (a white box) has faded in below the emblem, at the centre.
  int white = 0, teal = 0;
  for (int y = 300; y < 560; ++y)
    for (int x = 120; x < 270; ++x) {
      auto c = img.pixel(x, y);
      if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
      if (c.green() > 150 && c.red() < 150) ++teal;
    }
  EXPECT_GT(white, 120 * 30);  // the content box, whole
  EXPECT_GT(teal, 100);        // the metallic title and its glow
  // The emblem's pulse runs on.
  double q0 = sweep->emblem()->pulse();
  run(milliseconds(300));
  EXPECT_NE(sweep->emblem()->pulse(), q0);
}

// While the burst flies (every frame paints it), the emblem's pulse steps
// about half as often as it does at rest, and still steps.
TEST_F(SweepCelebrationFixture, ThePulseStepsLessOftenWhileTheBurstFlies) {
  for (const bool gKot : {false, true}) {
    SCOPED_TRACE(gKot ? "g-kot" : "kot");
    mount(gKot);
    // Steps of the pulse over a half period (its glow's whole swing) from now.
    auto steps = [&] {
      int n = 0;
      double q = sweep->emblem()->pulse();
      for (int ms = 0; ms < 1400; ms += 5) {
        run(milliseconds(5));
        if (sweep->emblem()->pulse() != q) {
          ++n;
          q = sweep->emblem()->pulse();
        }
      }
      return n;
    };
    run(milliseconds(600));  // landed
    ASSERT_TRUE(sweep->bursting());
    const int flying = steps();
    ASSERT_TRUE(sweep->bursting());
    run(milliseconds(800));
    ASSERT_FALSE(sweep->bursting());
    const int resting = steps();
    EXPECT_GT(flying, 4);
    EXPECT_LT(flying * 3, resting * 2) << flying << " steps flying, " << resting << " resting";
    tree.setRoot(nullptr);
  }
}

TEST_F(SweepCelebrationFixture, EarlyFrameShowsTheBigEmblemButNoContent) {
  mount(false);
  run(milliseconds(100));
  auto img = ui::renderSubtree(*sweep, 1, Color(0xFF000000));
  int white = 0;
  for (int y = 380; y < 470; ++y)
    for (int x = 130; x < 260; ++x) {
      auto c = img.pixel(x, y);
      if (c.red() > 240 && c.green() > 240 && c.blue() > 240) ++white;
    }
  EXPECT_EQ(white, 0);
}

}  // namespace
}  // namespace zepo::table

namespace zepo::table {
namespace {

TEST_F(SweepCelebrationFixture, WithAnimationsDisabledTheEmblemRestsAtOnce) {
  ui::setAnimationsDisabled(true);
  mount(false);
  ui::setAnimationsDisabled(false);
  EXPECT_DOUBLE_EQ(sweep->slamValue(), 1);
  EXPECT_TRUE(sweep->fired());
  EXPECT_EQ(haptics.heavyImpacts, 1);
}

// Once the emblem has landed, each frame of the burst, painted as the window
// paints it over a felt, repaints only around the particles (the box from
// where each was to where it is) and the pulsing emblem, and leaves the
// window as a full repaint does.
// The emblem's title is a sheared text path filled with a gradient: where a
// particle's region cuts it, cairo rasterises the cut glyphs up to about ten
// levels differently in the row next to the cut (a particle left stale
// differs by far more).

TEST_F(SweepCelebrationFixture, BurstFramesRepaintOnlyAroundTheParticlesAndTheEmblem) {
  const ui::Size window{1280, 720};
  mountOverTable(window);
  run(milliseconds(600));  // landed: only the burst and the emblem's pulse move
  auto particles = [&] {
    // The celebration's stack holds the burst first, then the panel.
    auto* layer = dynamic_cast<SweepBurstLayer*>(sweep->children().front()->children().front()->children().front().get());
    std::vector<ui::Rect> out;
    if (!layer) {
      ADD_FAILURE() << "no burst layer";
      return out;
    }
    const auto toRoot = layer->transformToRoot();
    for (const ui::Rect& r : layer->areas()) out.push_back(r.isEmpty() || !toRoot ? ui::Rect() : toRoot->mapRect(r));
    return out;
  };
  auto emblem = [&] {
    // All the emblem may cover as it breathes (its widest, 4 % larger than
    // at rest), where the window keeps the table under it.
    auto toRoot = sweep->emblem()->transformToRoot();
    if (!toRoot) return ui::Rect();
    const ui::Rect r = toRoot->mapRect(sweep->emblem()->subtreeBounds());
    return ui::Rect::fromCenter(r.center(), r.width * 1.04, r.height * 1.04).inflate(5);
  };
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  // The first partial frame takes the table under the celebration, whole.
  run(milliseconds(20));
  frames.frame();
  EXPECT_GT(tree.keptBackdropBytes(sweep.get()), 0u);
  auto was = particles();
  ui::Rect emblemWas = emblem();
  double largest = 0;
  while (sweep->particleValue() < 0.99) {
    run(milliseconds(20));
    const auto now = particles();
    const ui::Rect emblemNow = emblem();
    const auto painted = frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << sweep->particleValue() * 2400 << " ms");
    ASSERT_FALSE(frames.lastWasFull());
    // Each particle's box from where it was to where it is.
    std::vector<ui::Rect> moving;
    for (std::size_t i = 0; i < now.size(); ++i) moving.push_back(ui::join(was[i], now[i]));
    moving.push_back(emblemWas);
    moving.push_back(emblemNow);
    EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, moving), 0);
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
    largest = std::max(largest, test_support::PartialFrames::area(painted));
    was = now;
    emblemWas = emblemNow;
  }
  // Forty small particles and the emblem: well under half the window.
  EXPECT_LT(largest, 0.5 * frames.windowArea());
  // The burst over, the emblem keeps the table under itself alone.
  run(milliseconds(200));
  frames.frame();
  run(milliseconds(100));
  frames.frame();
  EXPECT_FALSE(sweep->bursting());
  EXPECT_EQ(tree.keptBackdropBytes(sweep.get()), 0u);
  EXPECT_GT(tree.keptBackdropBytes(sweep->emblem().get()), 0u);
  EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
}

// The emblem's plate is opaque: a particle flying under it changes no pixel
// there, so a frame repaints inside the plate only when the emblem itself
// steps, and the window still shows what a whole repaint shows.
TEST_F(SweepCelebrationFixture, ParticlesUnderThePlateRepaintNothingThere) {
  const ui::Size window{1280, 720};
  mountOverTable(window);
  run(milliseconds(600));  // landed
  auto* layer = dynamic_cast<SweepBurstLayer*>(sweep->children().front()->children().front()->children().front().get());
  ASSERT_NE(layer, nullptr);
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  run(milliseconds(20));
  frames.frame();
  const auto toRoot = sweep->emblem()->transformToRoot();
  ASSERT_TRUE(toRoot);
  const ui::Rect plate = toRoot->mapRect(sweep->emblem()->opaqueArea());
  ASSERT_GT(plate.width, 100);
  ASSERT_GT(plate.height, 40);
  // Inside the frame's margin about what it repaints next to the plate.
  const ui::Rect inside = plate.inflate(-4);
  int hiddenFrames = 0;
  while (sweep->particleValue() < 0.99) {
    const double pulse = sweep->emblem()->pulse();
    run(milliseconds(20));
    const auto layerToRoot = layer->transformToRoot();
    ASSERT_TRUE(layerToRoot);
    bool under = false;
    for (const ui::Rect& r : layer->areas())
      under = under || (!r.isEmpty() && !layerToRoot->mapRect(r).intersect(inside).isEmpty());
    const auto painted = frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << sweep->particleValue() * 2400 << " ms");
    ASSERT_FALSE(frames.lastWasFull());
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
    if (sweep->emblem()->pulse() != pulse) continue;  // the emblem stepped: it repaints itself
    double paintedInside = 0;
    for (const ui::Rect& r : painted) paintedInside += test_support::PartialFrames::area({r.intersect(inside)});
    EXPECT_EQ(paintedInside, 0);
    if (under) ++hiddenFrames;
  }
  // The burst starts under the plate's lower edge and flies up through it.
  EXPECT_GT(hiddenFrames, 5);
}

// What holds the celebration builds it into a new place of its tree now and
// then (the table's rebuild at a beat's hand-over): the burst's layer is
// laid out again where it was, and a frame then still repaints only where
// its particles were and are, not its whole box (the window's width).
TEST_F(SweepCelebrationFixture, AHoldersRebuildRepaintsOnlyAroundTheParticles) {
  const ui::Size window{1280, 720};
  tree.setSize(window);
  sweep = ui::make<SweepCelebration>(false, ui::make<ui::SizedBox>(120.0, 40.0, ui::Box::color(Color(0xFFFFFFFF))),
                                     cycling({0.1, 0.5, 0.9, 0.3, 0.7}));
  auto holder = ui::make<ui::Builder>([&] { return ui::make<ui::Center>(sweep); });
  tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
      ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
      ui::Positioned::fill(holder)}));
  tree.flushLayout();
  run(milliseconds(600));  // landed
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  run(milliseconds(20));
  frames.frame();
  for (int rebuild = 0; rebuild < 3; ++rebuild) {
    run(milliseconds(20));
    holder->markNeedsBuild();
    const auto painted = frames.frame();
    SCOPED_TRACE(::testing::Message() << "rebuild " << rebuild);
    ASSERT_FALSE(frames.lastWasFull());
    EXPECT_LT(test_support::PartialFrames::area(painted), 0.25 * frames.windowArea());
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
  }
}

// While the emblem slams down, the panel is built again every frame and the
// burst's layer, as wide as the window, is laid out again with it: both are
// the celebration's own, so each frame restores the table under them from
// the window's kept copy rather than painting the table again.
TEST_F(SweepCelebrationFixture, TheSlamRestoresTheTableUnderItInsteadOfPaintingItAgain) {
  const ui::Size window{1280, 720};
  tree.setSize(window);
  int tablePaints = 0;
  auto table = ui::make<ui::CustomPaint>([&](cairo_t* cr, ui::Size s) {
    ++tablePaints;
    cairo_set_source_rgb(cr, 0.06, 0.32, 0.2);
    cairo_rectangle(cr, 0, 0, s.width, s.height);
    cairo_fill(cr);
  });
  sweep = ui::make<SweepCelebration>(false, ui::make<ui::SizedBox>(120.0, 40.0, ui::Box::color(Color(0xFFFFFFFF))),
                                     cycling({0.1, 0.5, 0.9, 0.3, 0.7}));
  tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::Positioned::fill(table), ui::Positioned::fill(sweep)}));
  tree.flushLayout();
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  run(milliseconds(20));
  frames.frame();  // takes the table under the celebration
  ASSERT_GT(tree.keptBackdropBytes(sweep.get()), 0u);
  int slamFrames = 0, checks = 0;
  const int taken = tablePaints;
  while (sweep->slamValue() < 1) {
    run(milliseconds(20));
    frames.frame();
    SCOPED_TRACE(::testing::Message() << "at " << sweep->slamValue() * 520 << " ms");
    ASSERT_FALSE(frames.lastWasFull());
    ++slamFrames;
    if (slamFrames % 5 == 0) {
      ++checks;  // a whole repaint paints the table once
      EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels);
    }
  }
  EXPECT_GT(slamFrames, 20);
  EXPECT_EQ(tablePaints - taken, checks);
}

// Once the emblem rests, a step of its pulse fades the plate's two kept
// glows and scales the kept plate with its title and the kept sheen: over a
// whole period the title is painted once, the sheen made again only as its
// colours step, the table under the emblem is restored from the window's
// kept copy, and every frame shows what a whole repaint shows. The kept
// layers look as the layers painted straight, up to resampling where the
// breath scales them.
TEST_F(SweepCelebrationFixture, TheRestingEmblemsPulseCompositesItsKeptLayers) {
  const ui::Size window{640, 560};
  for (const bool gKot : {false, true}) {
    for (const double ratio : {1.0, 2.0}) {
      SCOPED_TRACE(::testing::Message() << (gKot ? "g-kot" : "kot") << " at ratio " << ratio);
      tree.setSize(window);
      sweep = ui::make<SweepCelebration>(gKot, ui::make<ui::SizedBox>(120.0, 40.0, ui::Box::color(Color(0xFFFFFFFF))),
                                         cycling({0.1, 0.5, 0.9}));
      tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
          ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
          ui::Positioned::fill(sweep)}));
      tree.flushLayout();
      test_support::PartialFrames frames{tree, window, ratio};
      frames.frame();
      run(milliseconds(2500));  // landed, the burst over
      frames.frame();
      // Renders of the emblem's kept pictures: of the sheen (the one over
      // a plain box that ignores the pointer), or of all the others.
      auto renders = [&](bool sheen) {
        int n = 0;
        std::function<void(const ui::Node&)> walk = [&](const ui::Node& node) {
          if (auto* p = dynamic_cast<const ui::KeptPicture*>(&node)) {
            const bool overSheen =
                p->children().size() == 1 && dynamic_cast<const ui::IgnorePointer*>(p->children()[0].get());
            if (overSheen == sheen) n += p->renders();
          }
          for (const auto& c : node.children()) walk(*c);
        };
        walk(*sweep->emblem());
        return n;
      };
      // The emblem's pictures painted straight, or kept again as at rest.
      auto paintStraight = [&](bool straight) {
        std::function<void(ui::Node&)> walk = [&](ui::Node& node) {
          if (auto* p = dynamic_cast<ui::KeptPicture*>(&node); p && straight)
            p->setKeeping(ui::KeptPicture::Keeping::never);
          for (const auto& c : node.children()) walk(*c);
        };
        walk(*sweep->emblem());
        if (!straight) {
          sweep->emblem()->setLanding(true);
          sweep->emblem()->setLanding(false);
        }
      };
      // Against the layers painted straight, through the pulse's turn at rest.
      bool sawRest = false, sawBreath = false;
      for (int step = 0; step < 40; ++step) {
        run(milliseconds(16));
        frames.frame();
        if (step % 8 != 0 && sweep->emblem()->pulse() != 0) continue;
        const ui::Image kept = frames.fullRepaint();
        paintStraight(true);
        const ui::Image straight = frames.fullRepaint();
        paintStraight(false);
        frames.frame();
        if (sweep->emblem()->pulse() == 0) {
          sawRest = true;
          EXPECT_LE(test_support::PartialFrames::difference(kept, straight), 3);
        } else {
          sawBreath = true;
          // Bilinear resampling softens the edges of what the breath scales
          // by a few levels, the sheared title's by more, in a few pixels
          // (about 0.2 % of them at the breath's widest, whichever of
          // pixman's sampler or ours places the samples).
          EXPECT_LT(test_support::PartialFrames::shareDifferingBy(kept, straight, 24), 0.0025);
        }
      }
      EXPECT_TRUE(sawRest);
      EXPECT_TRUE(sawBreath);
      // A whole period of steps.
      run(milliseconds(16));
      frames.frame();
      const int rendersBefore = renders(false), sheenRendersBefore = renders(true);
      int painted = 0;
      for (int step = 0; step < 90; ++step) {
        run(milliseconds(16));
        if (!frames.frame().empty()) ++painted;
        ASSERT_FALSE(frames.lastWasFull());
        // Cairo rasterises the content's edge cut by a region's clip a few
        // levels apart from the edge painted whole (see above).
        ASSERT_LE(frames.differenceFromFullRepaint(), test_support::kClipPathEdgeLevels) << "at step " << step;
        EXPECT_GT(tree.keptBackdropBytes(sweep->emblem().get()), 0u);
      }
      // The title and the glows are painted once; the sheen again only as
      // its colours step by the glows' levels, a few times in the period.
      EXPECT_EQ(renders(false), rendersBefore);
      EXPECT_GT(renders(true), sheenRendersBefore);
      EXPECT_LE(renders(true) - sheenRendersBefore, 10);
      // The pulse steps when it changes visibly, not on every frame.
      EXPECT_GT(painted, 10);
      EXPECT_LT(painted, 60);
      tree.setRoot(nullptr);
    }
  }
}

}  // namespace
}  // namespace zepo::table
