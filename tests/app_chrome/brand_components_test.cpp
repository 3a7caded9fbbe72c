// The brand components mounted in a headless tree, driven by synthetic
// pointer events in virtual time.
#include <gtest/gtest.h>

#include <cairo.h>

#include <set>

#include "app/paint/brand_logo.hpp"
#include "app/paint/menu_backdrop.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/offscreen.hpp"
#include "test_support.hpp"

namespace zepo::paint {
namespace {

using std::chrono::milliseconds;
using ui::Point;
using ui::Size;

// Mounts a node in a tree whose ticks, timers and event times all come from one virtual scheduler,
// so tests step time exactly. The tree is declared last and therefore destroyed first, while the
// ticker and scheduler it points to still exist.
struct Mounted : ::testing::Test {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{&ticker, &sched};
  rt::Micros now{0};

  // The animation switch outlives a test, so it is put back here for tests that turned it off;
  // otherwise the next one would start with animations disabled.
  void TearDown() override {
    tree.setRoot(nullptr);
    ui::setAnimationsDisabled(false);
  }
  // The top-left alignment lets the node keep its own size and puts it at the origin, so a tap at
  // (25, 25) hits the middle of a 50-unit spade.
  void mount(ui::NodePtr node, Size size = Size(400, 300)) {
    tree.setSize(size);
    tree.setRoot(ui::make<ui::Align>(ui::Alignment::topLeft(), std::move(node)));
    tree.flushLayout();
  }
  // Flushes after the clock has moved, so that changes made by ticks and timers are laid out
  // before a test reads them.
  void advance(rt::Micros d) {
    sched.advance(d);
    now += d;
    tree.flushLayout();
  }
  void send(ui::PointerKind k, Point p) {
    ui::PointerEvent e;
    e.kind = k;
    e.position = p;
    e.time = sched.monotonic();
    tree.dispatchPointer(e);
  }
  // Down and up carry the same virtual time, so a morph begun by the tap starts at the current
  // instant and later advances measure from there.
  void tap(Point p) {
    send(ui::PointerKind::down, p);
    send(ui::PointerKind::up, p);
    tree.flushLayout();
  }
};

std::shared_ptr<BrandSpade> tapCycleSpade(double size = 50) {
  BrandSpade::Options o;
  o.size = size;
  o.tapCycle = true;
  return ui::make<BrandSpade>(o);
}

// Each 600 ms step outlasts the 550 ms morph but is far shorter than the five-second return wait.
// The fifth tap wraps, (4 + 1) % 5 = 0, so home is reached by tapping and not by the timer.
TEST_F(Mounted, FiveSpacedTapsWalkThroughTheSuitsAndHome) {
  auto spade = tapCycleSpade();
  mount(spade);
  auto* cycle = spade->tapCycleSpade();
  ASSERT_NE(cycle, nullptr);
  std::vector<int> seen;
  for (int i = 0; i < 5; ++i) {
    tap({25, 25});
    EXPECT_TRUE(cycle->morphing());
    EXPECT_EQ(cycle->targetIndex(), (i + 1) % 5);
    advance(milliseconds(600));
    seen.push_back(cycle->currentIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 0}));
  // Back at the brand spade: no return is pending.
  EXPECT_FALSE(cycle->returnPending());
}

TEST_F(Mounted, MorphValuesAtFixedTimes) {
  auto spade = tapCycleSpade();
  mount(spade);
  auto* cycle = spade->tapCycleSpade();
  tap({25, 25});
  advance(milliseconds(270));  // 270 / 550 of the morph
  BrandSpadeLoaderPainter p = cycle->painter();
  // 270 / 550 is about 0.49 of the way before easing; the tolerance leaves room for the 10 ms
  // ticks.
  EXPECT_NEAR(p.t, loaderMorphEasing(270.0 / 550), 0.02);
  EXPECT_NEAR(p.flipY, 2 * M_PI * p.t, 1e-9);
  EXPECT_EQ(p.from, &loaderKeyframes()[0].samples);
  EXPECT_EQ(p.to, &loaderKeyframes()[1].samples);
  // 570 ms after the tap the morph is over: the shape reached becomes the new start and progress
  // is back at 0.
  advance(milliseconds(300));
  p = cycle->painter();
  EXPECT_EQ(p.t, 0);
  EXPECT_EQ(p.from, &loaderKeyframes()[1].samples);
  EXPECT_EQ(p.brand, 0);
}

// The second tap falls 200 ms into the first morph. Were it queued or taken over, the target would
// be 2; instead shape 1 is reached and nothing follows.
TEST_F(Mounted, TapDuringTheMorphIsIgnored) {
  auto spade = tapCycleSpade();
  mount(spade);
  auto* cycle = spade->tapCycleSpade();
  tap({25, 25});
  advance(milliseconds(200));
  tap({25, 25});
  EXPECT_EQ(cycle->targetIndex(), 1);
  advance(milliseconds(400));
  EXPECT_EQ(cycle->currentIndex(), 1);
  EXPECT_FALSE(cycle->morphing());
}

TEST_F(Mounted, ReturnsToTheBrandSpadeFiveSecondsAfterTheMorph) {
  auto spade = tapCycleSpade();
  mount(spade);
  auto* cycle = spade->tapCycleSpade();
  tap({25, 25});
  advance(milliseconds(550));
  EXPECT_EQ(cycle->currentIndex(), 1);
  EXPECT_TRUE(cycle->returnPending());
  // 550 + 4990 = 5540 ms, just short of the return due at 5550; the next 20 ms pass it.
  advance(milliseconds(4990));
  EXPECT_FALSE(cycle->returning());
  advance(milliseconds(20));
  EXPECT_TRUE(cycle->returning());
  EXPECT_EQ(cycle->targetIndex(), 0);
  // Taps while returning are ignored.
  tap({25, 25});
  EXPECT_EQ(cycle->targetIndex(), 0);
  advance(milliseconds(600));
  EXPECT_EQ(cycle->currentIndex(), 0);
  EXPECT_FALSE(cycle->returning());
  EXPECT_FALSE(cycle->returnPending());
}

// The first morph ends at 550 ms, which would put the return at 5550. The second tap at 3000 ends
// its morph at 3550 and moves the return to 8550, so at 6000 nothing has happened and at 8600 it
// has begun.
TEST_F(Mounted, ANewTapRestartsTheReturnWait) {
  auto spade = tapCycleSpade();
  mount(spade);
  auto* cycle = spade->tapCycleSpade();
  tap({25, 25});
  advance(milliseconds(3000));
  tap({25, 25});
  advance(milliseconds(3000));  // 5.5 s after the first morph ended
  EXPECT_EQ(cycle->currentIndex(), 2);
  EXPECT_FALSE(cycle->returning());
  advance(milliseconds(2600));
  EXPECT_TRUE(cycle->returning() || cycle->currentIndex() == 0);
}

// Disabled animations remove the movement but not the timer: the tap switches the shape without a
// tick, and the return still waits five seconds, then jumps home.
TEST_F(Mounted, WithAnimationsDisabledShapesChangeAtOnce) {
  ui::setAnimationsDisabled(true);
  BrandSpade::Options o;
  o.size = 50;
  o.tapCycle = true;
  o.breathing = true;
  auto spade = ui::make<BrandSpade>(o);
  mount(spade);
  EXPECT_EQ(spade->breathingScale(), nullptr);
  auto* cycle = spade->tapCycleSpade();
  tap({25, 25});
  EXPECT_EQ(cycle->currentIndex(), 1);
  EXPECT_FALSE(cycle->morphing());
  EXPECT_EQ(ticker.activeCount(), 0u);
  advance(milliseconds(5000));
  EXPECT_EQ(cycle->currentIndex(), 0);
  EXPECT_FALSE(cycle->returning());
}

TEST_F(Mounted, UnmountedSpadeForgetsItsPendingReturn) {
  auto spade = tapCycleSpade();
  mount(spade);
  tap({25, 25});
  advance(milliseconds(600));
  tree.setRoot(nullptr);
  tree.flushLayout();
  // Runs past 5550 ms, when the return would have been due, while the test still holds the spade.
  advance(milliseconds(6000));
  EXPECT_EQ(sched.pendingCount(), 0u);
}

// One breath takes 8 s: 1.0 up to 1.025 at 4 s and back to 1.0 at 8 s, with 1.0125 halfway up at 2
// s.
TEST_F(Mounted, BreathingScalesAboutTheCentre) {
  BrandSpade::Options o;
  o.size = 100;
  o.breathing = true;
  auto spade = ui::make<BrandSpade>(o);
  mount(spade);
  ASSERT_NE(spade->breathingScale(), nullptr);
  EXPECT_DOUBLE_EQ(spade->breathingScale()->scale(), 1.0);
  advance(milliseconds(2000));
  EXPECT_NEAR(spade->breathingScale()->scale(), 1.0125, 1e-4);
  advance(milliseconds(2000));
  EXPECT_NEAR(spade->breathingScale()->scale(), 1.025, 1e-4);
  advance(milliseconds(4000));
  EXPECT_NEAR(spade->breathingScale()->scale(), 1.0, 1e-4);
  // Turning animations off stops it.
  ui::setAnimationsDisabled(true);
  // The flush lets the spade react to the switch and drop its scale node.
  tree.flushLayout();
  EXPECT_EQ(spade->breathingScale(), nullptr);
}

// The first node of type `T` below `n`, in paint order.
template <class T>
T* firstOf(ui::Node* n) {
  // The node itself is tried before its children, depth first; null means no match in the whole
  // subtree.
  if (auto* t = dynamic_cast<T*>(n)) return t;
  for (auto& c : n->children())
    if (T* t = firstOf<T>(c.get())) return t;
  return nullptr;
}

// The largest difference of a channel between two images of one size.
int largestDifference(const ui::Image& a, const ui::Image& b) {
  // Cairo may hold back drawing, so both surfaces are flushed before their bytes are read
  // directly.
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  // The stride of the first image serves for both, so they must share size and pixel format.
  const int stride = cairo_image_surface_get_stride(a.surface());
  const unsigned char* pa = cairo_image_surface_get_data(a.surface());
  const unsigned char* pb = cairo_image_surface_get_data(b.surface());
  int largest = 0;
  for (int i = 0; i < stride * a.height(); ++i) largest = std::max(largest, std::abs(pa[i] - pb[i]));
  return largest;
}

TEST_F(Mounted, ABreathingSpadeAtRestIsCopiedFromAFewKeptPicturesOfWhatItsPainterPaints) {
  // The home screen's spade, at a place that is not on whole pixels.
  BrandSpade::Options o;
  o.size = ZepoBrandLogo::kSpadeSize;
  o.tapCycle = true;
  o.breathing = true;
  auto spade = ui::make<BrandSpade>(o);
  mount(ui::make<ui::Padding>(ui::EdgeInsets::only(20.3, 30.6, 0, 0), spade), Size(120, 120));
  auto* cycle = spade->tapCycleSpade();
  ASSERT_NE(cycle, nullptr);
  auto* glyph = firstOf<ui::CustomPaint>(cycle);
  ASSERT_NE(glyph, nullptr);
  auto frame = [&] {
    ui::Image img = ui::Image::create(120, 120);
    cairo_t* cr = cairo_create(img.surface());
    tree.paint(cr);
    cairo_destroy(cr);
    return img;
  };
  // What the painter paints straight where the glyph stands now.
  auto straight = [&] {
    ui::Image img = ui::Image::create(120, 120);
    cairo_t* cr = cairo_create(img.surface());
    // The glyph's transform holds both the fractional padding and the current breathing scale, so
    // the reference lands exactly where the tree draws it.
    glyph->transformToRoot()->applyTo(cr);
    cycle->painter().paint(cr, glyph->size());
    cairo_destroy(cr);
    return img;
  };
  // Two whole breaths (in and out, 4 s each way): the spade is shown at a
  // few scales, each painted into a picture during the first breath only.
  std::set<double> scales;
  int picturesAfterFirstBreath = 0;
  for (int ms = 0; ms <= 16000; ms += 16) {
    // Read before the clock moves, so that a step which leaves the shown scale unchanged can be
    // skipped below; the first step is compared regardless.
    const double shown = spade->breathingScale()->shownScale();
    advance(milliseconds(16));
    // The clock stands at 8016 ms here, just after the first breath, so the count holds every
    // scale met on the way in and out.
    if (ms == 8000) picturesAfterFirstBreath = cycle->picturesPainted();
    if (spade->breathingScale()->shownScale() == shown && ms > 0) continue;
    scales.insert(spade->breathingScale()->shownScale());
    EXPECT_LE(largestDifference(frame(), straight()), 1) << "at " << ms << " ms";
  }
  EXPECT_GE(scales.size(), 3u);
  EXPECT_LE(scales.size(), 4u);
  EXPECT_TRUE(scales.count(1.0) && scales.count(BreathingScale::kFullScale));
  // One picture per distinct scale, and none added by the second breath: returning to a scale
  // reuses its picture.
  EXPECT_EQ(cycle->picturesPainted(), int(scales.size()));
  EXPECT_EQ(cycle->picturesPainted(), picturesAfterFirstBreath);
}

TEST_F(Mounted, PlainSpadeAtZeroOpacityPaintsNothing) {
  BrandSpade::Options o;
  o.size = 60;
  o.opacity = 0;
  EXPECT_EQ(ui::renderToImage(ui::make<BrandSpade>(o), Size(60, 60)).totalAlpha(), 0);
  o.opacity = 1;
  EXPECT_GT(ui::renderToImage(ui::make<BrandSpade>(o), Size(60, 60)).totalAlpha(), 0);
}

TEST_F(Mounted, LoaderCyclesOneShapePerSecond) {
  auto loader = ui::make<BrandSpadeLoader>(40);
  mount(loader);
  // 40 * 1.56 = 62.4: the box leaves room for the painter's base scale checked below.
  EXPECT_NEAR(loader->size().width, 62.4, 1e-9);
  EXPECT_NEAR(loader->size().height, 62.4, 1e-9);
  advance(milliseconds(500));  // middle of the first segment's morph
  BrandSpadeLoaderPainter p = loader->painter();
  EXPECT_NEAR(p.t, 0.5, 0.01);
  EXPECT_EQ(p.base, 1.56);
  advance(milliseconds(3000));  // 3.5 s: heart towards club
  EXPECT_EQ(loader->painter().from, &loaderKeyframes()[3].samples);
  // Five shapes of one second each make a 5 s round, so 5.2 s is 200 ms into the first segment,
  // before its morph starts at 280 ms.
  advance(milliseconds(1700));  // 5.2 s: round again, resting on the brand spade
  p = loader->painter();
  EXPECT_EQ(p.from, &loaderKeyframes()[0].samples);
  EXPECT_EQ(p.t, 0);
  tree.setRoot(nullptr);
  tree.flushLayout();
  EXPECT_EQ(ticker.activeCount(), 0u);
}

TEST_F(Mounted, LoaderRepaintsOnlyWhileTheShapeMoves) {
  auto loader = ui::make<BrandSpadeLoader>(40);
  mount(loader);
  advance(milliseconds(50));
  // Mounting leaves a frame request behind; it is cleared so that only the loader can raise a new
  // one. The clock then reads 250 ms, still resting, and 350 ms, morphing.
  tree.clearFrameRequest();
  advance(milliseconds(200));  // resting on the brand spade until 280 ms
  EXPECT_FALSE(tree.frameRequested());
  advance(milliseconds(100));  // morphing
  EXPECT_TRUE(tree.frameRequested());
}

TEST_F(Mounted, LogoFitsItsBoxAndCarriesTheSpadeAnchor) {
  int taps = 0;
  ZepoBrandLogo::Options o;
  o.spadeAnchor = "home-spade";
  o.onTap = [&] { ++taps; };
  auto logo = ui::make<ZepoBrandLogo>(o);
  mount(logo);
  EXPECT_EQ(logo->size(), Size(200, 68));
  auto rect = tree.rectOf("home-spade");
  ASSERT_TRUE(rect);
  // The parts are 251.717 wide together, so fitting 200 scales them by about 0.795 and the spade
  // comes out near 42.1 wide, flush with the right edge.
  const double k = 200 / (180.997232 + 17.68 + 53.04);
  EXPECT_NEAR(rect->width, 53.04 * k, 0.01);
  EXPECT_NEAR(rect->right(), 200, 0.01);
  // A tap on the wordmark reaches onTap; one on the spade morphs it instead.
  tap({60, 34});
  EXPECT_EQ(taps, 1);
  tap(rect->center());
  EXPECT_EQ(taps, 1);
  EXPECT_TRUE(logo->spade()->tapCycleSpade()->morphing());
}

// At 0.4 opacity no scale node exists; reaching 1 creates it on the next flush.
TEST_F(Mounted, LogoSpadeBreathesOnlyOnceFullyShown) {
  ZepoBrandLogo::Options o;
  o.spadeOpacity = 0.4;
  auto logo = ui::make<ZepoBrandLogo>(o);
  mount(logo);
  EXPECT_EQ(logo->spade()->breathingScale(), nullptr);
  logo->setSpadeOpacity(1);
  tree.flushLayout();
  EXPECT_NE(logo->spade()->breathingScale(), nullptr);
}

// One way takes 24 s, so 6 s gives 6 / 24 = 0.25, and 30 s is 6 s into the way back, 1 - 0.25 =
// 0.75.
TEST_F(Mounted, MenuBackdropDriftsAndIgnoresInput) {
  auto backdrop = ui::make<MenuBackdrop>(true);
  mount(ui::make<ui::SizedBox>(400.0, 300.0, backdrop));
  EXPECT_EQ(backdrop->paintedDrift(), 0);
  advance(milliseconds(6000));
  EXPECT_NEAR(backdrop->paintedDrift(), 0.25, 1e-3);
  advance(milliseconds(24000));  // 30 s: on the way back
  EXPECT_NEAR(backdrop->paintedDrift(), 0.75, 1e-3);
  EXPECT_TRUE(tree.hitTest({200, 150}).entries().empty());
}

// The mounted backdrop, drifting, paints what the painter paints anew at
// its drift value, pixel for pixel.
TEST_F(Mounted, MenuBackdropStepsMatchAFreshPainting) {
  auto backdrop = ui::make<MenuBackdrop>(false);
  mount(ui::make<ui::SizedBox>(400.0, 300.0, backdrop));
  for (int step = 0; step < 4; ++step) {
    ui::Image window = ui::renderPainter(Size(400, 300), [&](cairo_t* cr) { tree.paint(cr); });
    // No time passes between painting the tree and reading its drift, so both pictures show the
    // same step.
    MenuBackdropPainter fresh{backdrop->paintedDrift()};
    ui::Image expected = ui::renderPainter(Size(400, 300), [&](cairo_t* cr) { fresh.paintUncached(cr, Size(400, 300)); });
    EXPECT_TRUE(testing::samePixels(window, expected)) << "drift " << backdrop->paintedDrift();
    advance(milliseconds(3000));
  }
}

// Without animations the backdrop rests at the middle of its drift, 0.5, rather than at the 0
// where a moving one starts, and holds no ticker callback.
TEST_F(Mounted, MenuBackdropStandsStillWithAnimationsDisabled) {
  ui::setAnimationsDisabled(true);
  auto backdrop = ui::make<MenuBackdrop>(false);
  mount(ui::make<ui::SizedBox>(400.0, 300.0, backdrop));
  EXPECT_EQ(backdrop->paintedDrift(), 0.5);
  EXPECT_EQ(ticker.activeCount(), 0u);
  advance(milliseconds(5000));
  EXPECT_EQ(backdrop->paintedDrift(), 0.5);
  // Allowed again: the drift resumes.
  ui::setAnimationsDisabled(false);
  advance(milliseconds(1000));
  EXPECT_NE(backdrop->paintedDrift(), 0.5);
}

}  // namespace
}  // namespace zepo::paint
