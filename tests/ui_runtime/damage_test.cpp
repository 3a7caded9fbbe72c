// Frames that repaint only what changed: the regions a change damages, and
// pixels identical to a full repaint after each kind of change.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/ui/component.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "support/paint_tree.hpp"

namespace zepo::ui {
namespace {

constexpr Size kCanvas{200, 120};

// The frosted panel's blur and corner radius.
struct PanelLook {
  double sigma = 4;
  double radius = 0;
};

// A still background in a repaint boundary, a painter whose stripe moves, a
// card moved by a transform, and a frosted panel over part of the window;
// below them a component that rebuilds a faded chip at a new place (as the
// table's effects do every frame) and a repaint boundary whose dot moves.
struct Scene {
  double stripe = 20;
  std::shared_ptr<CustomPaint> stripePaint;
  std::shared_ptr<Transform> card;
  std::shared_ptr<Box> panelFill;
  double chipX = 2;
  double chipOpacity = 1;
  std::shared_ptr<Builder> chips;
  double dotX = 4;
  std::shared_ptr<CustomPaint> dotPaint;
  std::shared_ptr<RepaintBoundary> dotLayer;
  NodePtr root;

  explicit Scene(PanelLook panel = {}) {
    Decoration felt;
    felt.gradient = Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(), {Color(0xFF0F5132), Color(0xFF331A44)});
    stripePaint = make<CustomPaint>([this](cairo_t* cr, Size s) { paintStripe(cr, s); }, Size(200, 20));
    stripePaint->setPaintOverflow(0);
    Decoration cardDeco;
    cardDeco.color = Color(0xFFF7F3EA);
    cardDeco.radius = 4;
    cardDeco.shadows = {BoxShadow{Color(0x66000000), {0, 2}, 6, 0}};
    card = make<Transform>(Matrix(), make<Box>(cardDeco));
    Decoration glass;
    glass.color = Color(0x20FFFFFF);
    panelFill = make<Box>(glass);
    chips = make<Builder>([this]() -> NodePtr {
      Decoration chip;
      chip.color = Color(0xFF2B6CB0);
      chip.radius = 3;
      chip.shadows = {BoxShadow{Color(0x66000000), {0, 1}, 2, 0}};
      NodePtr face = make<Box>(chip);
      if (chipOpacity < 1) face = make<Opacity>(chipOpacity, face);
      return make<Stack>(std::vector<NodePtr>{make<Positioned>(Positioned::Edges{chipX, 3, {}, {}, 10, 10}, face)});
    });
    dotPaint = make<CustomPaint>(
        [this](cairo_t* cr, Size) {
          cairo_arc(cr, dotX + 4, 8, 4, 0, 2 * M_PI);
          Color(0xFFF6E05E).apply(cr);
          cairo_fill(cr);
        },
        Size(45, 16));
    dotPaint->setPaintOverflow(0);
    dotLayer = make<RepaintBoundary>(make<Stack>(
        std::vector<NodePtr>{Positioned::fill(Box::color(Color(0xFF553C9A))), Positioned::fill(dotPaint)}));
    root = make<Stack>(std::vector<NodePtr>{
        Positioned::fill(make<RepaintBoundary>(make<Box>(felt))),
        make<Positioned>(Positioned::Edges{0, 100, {}, {}, 200, 20}, stripePaint),
        make<Positioned>(Positioned::Edges{20, 20, {}, {}, 30, 40}, card),
        make<Positioned>(Positioned::Edges{110, 10, {}, {}, 70, 60}, make<BackdropBlur>(panel.sigma, panelFill, panel.radius)),
        make<Positioned>(Positioned::Edges{0, 80, {}, {}, 45, 16}, chips),
        make<Positioned>(Positioned::Edges{50, 80, {}, {}, 45, 16}, dotLayer),
    });
  }
  void paintStripe(cairo_t* cr, Size s) const {
    cairo_rectangle(cr, stripe, 0, 30, s.height);
    Color(0xFFE2574C).apply(cr);
    cairo_fill(cr);
  }
};

bool samePixels(const Image& a, const Image& b) {
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const int stride = cairo_image_surface_get_stride(a.surface());
  const int h = cairo_image_surface_get_height(a.surface());
  return std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()),
                     size_t(stride) * size_t(h)) == 0;
}

class Damage : public ::testing::Test {
 protected:
  explicit Damage(PanelLook panel = {}) : scene(panel) {
    tree.setSize(kCanvas);
    tree.setRoot(scene.root);
    frame = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintFull(frame);
    std::vector<Rect> none;
    EXPECT_FALSE(tree.takeDamage(none));  // the first frame is always whole
  }
  ~Damage() override { tree.setRoot(nullptr); }

  void paintFull(Image& into) {
    cairo_t* cr = cairo_create(into.surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    tree.paint(cr);
    cairo_destroy(cr);
  }

  // What the root view does for a frame; returns the regions painted.
  std::vector<Rect> paintChanges() {
    tree.flushLayout();
    std::vector<Rect> regions;
    if (!tree.takeDamage(regions)) {
      paintFull(frame);
      return {Rect({0, 0}, kCanvas)};
    }
    regions = Tree::pixelAligned(regions, 1, kCanvas);
    if (regions.empty()) return regions;
    cairo_t* cr = cairo_create(frame.surface());
    for (const Rect& r : regions) cairo_rectangle(cr, r.left, r.top, r.width, r.height);
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    tree.paint(cr, &regions);
    cairo_destroy(cr);
    return regions;
  }

  // The partial frame equals a full repaint of the same tree.
  void expectSameAsFullRepaint() {
    Image full = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintFull(full);
    EXPECT_TRUE(samePixels(frame, full));
  }

  static double area(const std::vector<Rect>& rs) {
    double a = 0;
    for (const Rect& r : rs) a += r.width * r.height;
    return a;
  }

  Scene scene;
  Tree tree;
  Image frame;
};

TEST_F(Damage, NothingChangedPaintsNothing) {
  EXPECT_TRUE(paintChanges().empty());
}

// Changes of each kind, with the most of the window's 24000 they may repaint
// when the panel is the plain one.
struct Change {
  const char* what;
  std::function<void(Scene&)> change;
  double maxArea;
};

std::vector<Change> changes() {
  return {
      {"a painter's picture changes",
       [](Scene& s) {
         s.stripe = 120;
         s.stripePaint->markNeedsPaint();
       },
       200 * 24},
      {"a transform moves its subtree (old and new place)",
       [](Scene& s) { s.card->setMatrix(Matrix::translation(12, 6)); }, 6000},
      {"a change under the frosted panel",
       [](Scene& s) { s.card->setMatrix(Matrix::translation(95, 0)); }, 16000},
      {"a change of the panel's own fill",
       [](Scene& s) {
         Decoration d;
         d.color = Color(0x60FFFFFF);
         s.panelFill->setDecoration(d);
       },
       16000},
      {"a component rebuilt in place repaints where its chip was and is",
       [](Scene& s) {
         s.chipX = 30;
         s.chips->markNeedsBuild();
       },
       2 * 26 * 26},  // a 10 px chip with its shadow, where it was and is
      {"a rebuilt chip fading out",
       [](Scene& s) {
         s.chipX = 20;
         s.chipOpacity = 0.4;
         s.chips->markNeedsBuild();
       },
       2 * 26 * 26},  // a 10 px chip with its shadow, where it was and is
      {"a dot moving inside a repaint boundary repaints part of its cache",
       [](Scene& s) {
         s.dotX = 30;
         s.dotPaint->markNeedsPaint();
       },
       50 * 20},  // the painter's box
  };
}

TEST_F(Damage, EachChangeRepaintsLittleAndMatchesAFullRepaint) {
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.what);
    c.change(scene);
    const auto painted = paintChanges();
    EXPECT_FALSE(painted.empty());
    EXPECT_LE(area(painted), c.maxArea);
    expectSameAsFullRepaint();
  }
}

// A panel with round corners and a blur large enough to run on a reduced
// copy is written straight into the window's pixels: partial frames still
// equal full repaints.
class RoundedPanelDamage : public Damage {
 protected:
  RoundedPanelDamage() : Damage(PanelLook{12, 16}) {}
};

TEST_F(RoundedPanelDamage, EachChangeMatchesAFullRepaint) {
  for (const Change& c : changes()) {
    SCOPED_TRACE(c.what);
    c.change(scene);
    EXPECT_FALSE(paintChanges().empty());
    expectSameAsFullRepaint();
  }
}

TEST_F(Damage, LayersKeepTheirMemoryAcrossFrames) {
  // Many frames of a moving dot and a rebuilt chip: the boundary's cache is
  // made once and repainted in place; each frame matches a full repaint.
  for (int i = 0; i < 12; ++i) {
    scene.dotX = 2 + 3 * i;
    scene.dotPaint->markNeedsPaint();
    scene.chipX = 2 + 2 * i;
    scene.chips->markNeedsBuild();
    const auto painted = paintChanges();
    EXPECT_LE(area(painted), 2 * 26 * 26 + 50 * 20);
  }
  expectSameAsFullRepaint();
  EXPECT_EQ(scene.dotLayer->allocations(), 1);
}

TEST_F(Damage, AComponentThatChangesSizeLaysOutItsParentAgain) {
  // The chip's component in a column: a rebuild that makes it taller moves
  // what follows, and the frame still matches a full repaint.
  double tall = 10;
  auto grower = make<Builder>([&]() -> NodePtr { return make<SizedBox>(20.0, tall, Box::color(Color(0xFF38A169))); });
  auto below = Box::color(Color(0xFFE53E3E));
  scene.root->addChild(make<Positioned>(Positioned::Edges{170, 75, {}, {}, 20, {}},
                                        make<Column>(std::vector<NodePtr>{grower, make<SizedBox>(20.0, 8.0, below)})));
  paintChanges();
  tall = 16;
  grower->markNeedsBuild();
  paintChanges();
  expectSameAsFullRepaint();
  EXPECT_EQ(below->rectInRoot(), Rect(170, 91, 20, 8));
}

TEST_F(Damage, LayoutChangesRepaintTheWholeWindow) {
  scene.root->addChild(make<Positioned>(Positioned::Edges{5, 5, {}, {}, 10, 10}, Box::color(Color(0xFFFFFFFF))));
  tree.flushLayout();
  std::vector<Rect> regions;
  EXPECT_FALSE(tree.takeDamage(regions));
}

TEST(DamageRegions, PixelAlignedWidensRoundsOutAndStaysInTheCanvas) {
  const auto r = Tree::pixelAligned({Rect(10.3, 10.6, 5, 5), Rect(-10, 100, 30, 50)}, 2, {100, 110});
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], Rect(8, 8.5, 9.5, 9.5));  // 8.3 .. 17.3 by 8.6 .. 17.6 -> device 16 .. 35 by 17 .. 36
  EXPECT_EQ(r[1], Rect(0, 98, 22, 12));
}

// A burst's pieces: many small boxes scattered over the window merge into a
// region of many more boxes; their rows are rounded out to bands, which
// keeps the region to a few boxes a band and still covers every piece.
TEST(DamageRegions, ManyScatteredBoxesAreBandedAndStillCovered) {
  const Size canvas{640, 360};
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE(scale);
    std::vector<Rect> pieces;
    for (int i = 0; i < 80; ++i)
      pieces.push_back(Rect(7 + (i * 37) % 600, 5 + (i * 53) % 340, 6 + i % 9, 5 + i % 7));
    const auto banded = Tree::pixelAligned(pieces, scale, canvas);
    // The same pieces as one region, without bands.
    cairo_region_t* plain = cairo_region_create();
    for (const Rect& p : pieces) {
      const Rect d = p.inflate(2);
      const int x = int(std::floor(d.left * scale)), y = int(std::floor(d.top * scale));
      const cairo_rectangle_int_t r{x, y, int(std::ceil(d.right() * scale)) - x, int(std::ceil(d.bottom() * scale)) - y};
      cairo_region_union_rectangle(plain, &r);
    }
    ASSERT_GT(cairo_region_num_rectangles(plain), Tree::kManyDamageBoxes);
    EXPECT_LT(banded.size() * 3, std::size_t(cairo_region_num_rectangles(plain)) * 2);  // a third fewer at least
    cairo_region_t* covered = cairo_region_create();
    for (const Rect& b : banded) {
      const cairo_rectangle_int_t r{int(b.left * scale), int(b.top * scale), int(b.width * scale), int(b.height * scale)};
      EXPECT_EQ(r.y % Tree::kDamageBand, 0) << r.y;
      EXPECT_TRUE(r.y + r.height == int(canvas.height * scale) || (r.y + r.height) % Tree::kDamageBand == 0) << r.y + r.height;
      EXPECT_LE(r.x + r.width, int(canvas.width * scale));
      cairo_region_union_rectangle(covered, &r);
    }
    cairo_region_subtract(plain, covered);
    EXPECT_TRUE(cairo_region_is_empty(plain));
    cairo_region_destroy(covered);
    cairo_region_destroy(plain);
  }
}

}  // namespace
}  // namespace zepo::ui

namespace zepo::ui {
namespace {

void paintTree(Tree& tree, Image& into, const std::vector<Rect>* regions) {
  zepo::frame_checks::paintTreeOverBlack(tree, into, regions);
}

// Paints what changed into `frame` and checks it against a full repaint;
// returns the regions painted.
// The next frame as the window paints it: partial when the tree allows.
void paintNextFrame(Tree& tree, Image& frame) {
  tree.flushLayout();
  std::vector<Rect> regions;
  const bool partial = tree.takeDamage(regions);
  if (partial) regions = Tree::pixelAligned(regions, 1, kCanvas);
  paintTree(tree, frame, partial ? &regions : nullptr);
}

std::vector<Rect> partialFrameLikeFullRepaint(Tree& tree, Image& frame) {
  tree.flushLayout();
  std::vector<Rect> regions;
  EXPECT_TRUE(tree.takeDamage(regions));
  regions = Tree::pixelAligned(regions, 1, kCanvas);
  paintTree(tree, frame, &regions);
  Image full = Image::create(int(kCanvas.width), int(kCanvas.height));
  paintTree(tree, full, nullptr);
  EXPECT_TRUE(samePixels(frame, full));
  return regions;
}

// Two frosted panels side by side, near enough that each reads what lies
// under the other, over striped felt; a small dot above the left one's
// left end, a bar that slides under both, the right panel's fill and a
// chip painted over the left panel.
// Panels blurred on a reduced copy keep what lay under them: a change near
// one repaints the part of it within the blur's reach and nothing of the
// other.
struct FrostedPair {
  static constexpr double kSigma = 12;
  std::shared_ptr<Transform> dot, bar, chip;
  std::shared_ptr<BackdropBlur> left, right;
  std::shared_ptr<Box> rightFill;
  std::shared_ptr<Builder> rebuilt;  // the left panel made anew on each build
  bool rebuild = false;
  NodePtr root;

  FrostedPair() {
    auto felt = make<CustomPaint>([](cairo_t* cr, Size s) {
      Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(), {Color(0xFF14181E), Color(0xFF5A2040)})
          .apply(cr, Rect({0, 0}, s));
      cairo_paint(cr);
      for (double x = 0; x < s.width; x += 5) cairo_rectangle(cr, x, 0, 2, s.height);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
      cairo_fill(cr);
    });
    dot = make<Transform>(Matrix(), Box::color(Color(0xFFF6E05E)));
    bar = make<Transform>(Matrix(), Box::color(Color(0xFF38A169)));
    chip = make<Transform>(Matrix(), Box::color(Color(0xFFE53E3E)));
    Decoration glass;
    glass.color = Color(0x20FFFFFF);
    glass.radius = 10;
    rightFill = make<Box>(glass);
    right = make<BackdropBlur>(kSigma, make<ClipRRect>(10, rightFill), 10);
    rebuilt = make<Builder>([this]() -> NodePtr {
      Decoration tint;
      tint.color = Color(0x30FF66A3);
      tint.radius = 10;
      left = make<BackdropBlur>(kSigma, make<ClipRRect>(10, make<Box>(tint)), 10);
      return left;
    });
    root = make<Stack>(std::vector<NodePtr>{
        Positioned::fill(felt), make<Positioned>(Positioned::Edges{12, 34, {}, {}, 6, 6}, dot),
        make<Positioned>(Positioned::Edges{-40, 70, {}, {}, 30, 28}, bar),
        make<Positioned>(Positioned::Edges{10, 62, {}, {}, 85, 44}, rebuilt),
        make<Positioned>(Positioned::Edges{105, 62, {}, {}, 85, 44}, right),
        make<Positioned>(Positioned::Edges{40, 80, {}, {}, 8, 8}, chip)});
  }
};

class FrostedPairDamage : public ::testing::Test {
 protected:
  FrostedPairDamage() {
    tree.setSize(kCanvas);
    tree.setRoot(scene.root);
    frame = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintTree(tree, frame, nullptr);
    std::vector<Rect> none;
    EXPECT_FALSE(tree.takeDamage(none));
  }
  ~FrostedPairDamage() override { tree.setRoot(nullptr); }

  FrostedPair scene;
  Tree tree;
  Image frame;
};

bool overlaps(const std::vector<Rect>& regions, const Rect& r) { return overlapsAny(r, regions); }

TEST_F(FrostedPairDamage, AChangeNearOnePanelRepaintsAndBlursOnlyThePartOfItWithinReach) {
  const Rect leftBox(10, 62, 85, 44), rightBox(105, 62, 85, 44);
  for (int step = 1; step <= 8; ++step) {
    SCOPED_TRACE(step);
    scene.dot->setMatrix(Matrix::translation(0, step % 4));
    const std::uint64_t leftBlurred = scene.left->pixelsBlurred(), rightBlurred = scene.right->pixelsBlurred();
    const auto painted = partialFrameLikeFullRepaint(tree, frame);
    // The dot (where it was and is) and the top left of the near panel;
    // the panel beside it is neither repainted nor blurred again.
    EXPECT_TRUE(overlaps(painted, leftBox));
    EXPECT_FALSE(overlaps(painted, rightBox));
    double area = 0;
    for (const Rect& r : painted) area += r.width * r.height;
    EXPECT_LT(area, leftBox.width * leftBox.height);
    EXPECT_EQ(scene.right->pixelsBlurred(), rightBlurred);
    EXPECT_LT(scene.left->pixelsBlurred() - leftBlurred, std::uint64_t(leftBox.width * leftBox.height / 2));
  }
}

TEST_F(FrostedPairDamage, AChangePaintedOverAPanelRepaintsOnlyItselfThere) {
  for (int step = 1; step <= 4; ++step) {
    SCOPED_TRACE(step);
    scene.chip->setMatrix(Matrix::translation(step % 2, 0));
    const std::uint64_t blurred = scene.left->pixelsBlurred();
    const auto painted = partialFrameLikeFullRepaint(tree, frame);
    // What the panel blurs lies under the chip and did not change: the
    // frame repaints where the chip was and is, not the panel within the
    // blur's reach of it.
    double area = 0;
    for (const Rect& r : painted) area += r.width * r.height;
    EXPECT_LT(area, 16.0 * 16.0);
    EXPECT_EQ(scene.left->pixelsBlurred(), blurred);
  }
}

TEST_F(FrostedPairDamage, ChangesUnderBothPanelsOrOfAPanelMatchAFullRepaint) {
  // A bar sliding under both panels, the right panel's fill, the left
  // panel made anew in its place (it takes over the kept blur of the one
  // it replaces), each alone and all together.
  for (int step = 1; step <= 12; ++step) {
    SCOPED_TRACE(step);
    if (step % 2) {
      scene.bar->setMatrix(Matrix::translation(19.5 * step, 0));
    }
    if (step % 3 == 0) {
      Decoration d;
      d.color = Color(step % 2 ? 0x40FFFFFF : 0x18FFFFFF);
      d.radius = 10;
      scene.rightFill->setDecoration(d);
    }
    if (step % 4 == 0) scene.rebuilt->markNeedsBuild();
    partialFrameLikeFullRepaint(tree, frame);
  }
}

TEST(FrostedPanelUnderAClip, AMovedPanelWhoseBlurReachesPastTheClipSettles) {
  // A panel in a clipped strip (a scrolled list) reads past the strip's
  // edge, where nothing in the strip is ever painted: once it has moved and
  // been painted again, no further frame is asked for.
  auto felt = make<CustomPaint>([](cairo_t* cr, Size s) {
    Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(), {Color(0xFF14181E), Color(0xFF5A2040)})
        .apply(cr, Rect({0, 0}, s));
    cairo_paint(cr);
  });
  auto slide = make<Transform>(Matrix(), make<BackdropBlur>(12.0, Box::color(Color(0x20FFFFFF)), 8));
  auto strip = make<ClipRect>(make<Stack>(std::vector<NodePtr>{
      Positioned::fill(felt), make<Positioned>(Positioned::Edges{20, 38, {}, {}, 80, 30}, slide)}));
  Tree tree;
  tree.setSize(kCanvas);
  tree.setRoot(make<Stack>(std::vector<NodePtr>{make<Positioned>(Positioned::Edges{0, 0, {}, {}, 200, 80}, strip)}));
  Image frame = Image::create(int(kCanvas.width), int(kCanvas.height));
  paintTree(tree, frame, nullptr);
  std::vector<Rect> regions;
  EXPECT_FALSE(tree.takeDamage(regions));
  for (int step = 1; step <= 3; ++step) {
    SCOPED_TRACE(step);
    slide->setMatrix(Matrix::translation(7.0 * step, 0));
    partialFrameLikeFullRepaint(tree, frame);
    tree.flushLayout();
    EXPECT_TRUE(tree.takeDamage(regions));
    EXPECT_TRUE(regions.empty());
  }
  tree.setRoot(nullptr);
}

// A darkened layer at a fractional offset (a disabled hand of cards) with a
// card flying over it: frames that only repaint around the layer copy its
// kept image, and every frame equals a full repaint.
class DarkenedLayerDamage : public ::testing::Test {
 protected:
  DarkenedLayerDamage() {
    Decoration face;
    face.color = Color(0xFFF7F3EA);
    face.radius = 5;
    face.shadows = {BoxShadow{Color(0x66000000), {0, 2}, 6, 0}};
    std::vector<NodePtr> faces;
    for (int i = 0; i < 4; ++i)
      faces.push_back(make<Positioned>(Positioned::Edges{8.0 + 22 * i, 6, {}, {}, 30, 40}, make<Box>(face)));
    row = make<Stack>(faces);
    shade = make<DarkenedBoundary>(0.2, row);
    Decoration flying;
    flying.color = Color(0xFF2B6CB0);
    flying.radius = 4;
    card = make<Transform>(Matrix(), make<Box>(flying));
    Decoration felt;
    felt.gradient = Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(), {Color(0xFF0F5132), Color(0xFF331A44)});
    auto root = make<Stack>(std::vector<NodePtr>{
        Positioned::fill(make<RepaintBoundary>(make<Box>(felt))),
        make<Positioned>(Positioned::Edges{30.4, 60.7, {}, {}, 120, 52}, shade),
        make<Positioned>(Positioned::Edges{10, 10, {}, {}, 24, 34}, card),
    });
    tree.setSize(kCanvas);
    tree.setRoot(root);
    frame = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintTree(tree, frame, nullptr);
    std::vector<Rect> none;
    EXPECT_FALSE(tree.takeDamage(none));  // the first frame is always whole
  }
  ~DarkenedLayerDamage() override { tree.setRoot(nullptr); }

  void frameAndCompare() { partialFrameLikeFullRepaint(tree, frame); }

  std::shared_ptr<Stack> row;
  std::shared_ptr<DarkenedBoundary> shade;
  std::shared_ptr<Transform> card;
  Tree tree;
  Image frame;
};

TEST_F(DarkenedLayerDamage, ACardFlyingOverTheLayerCopiesItsKeptImage) {
  const int renders = shade->renders();
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    card->setMatrix(Matrix::translation(9.3 * i, 6.1 * i));
    frameAndCompare();
  }
  EXPECT_EQ(shade->renders(), renders);
  EXPECT_EQ(shade->allocations(), 1);
}

TEST_F(DarkenedLayerDamage, AChangeInsideOrOfTheDarknessMatchesAFullRepaint) {
  Decoration lifted;
  lifted.color = Color(0xFFFFE9A8);
  lifted.radius = 5;
  static_cast<Box&>(*row->children()[2]->children()[0]).setDecoration(lifted);
  frameAndCompare();
  shade->setDarken(0.5);
  frameAndCompare();
  shade->setDarken(0);
  card->setMatrix(Matrix::translation(40, 60));
  frameAndCompare();
  EXPECT_EQ(shade->allocations(), 1);
}

// A hand's darkened row whose card rises out of the row's box, is then
// dragged far from it, and whose box grows with the window: the kept image
// holds what lies within the reach past the box, the row is painted
// straight while kept is off, and a new size makes the image again. Every
// frame equals a full repaint and shows the card whole.
TEST(DarkenedLayerReach, ARaisedOrDraggedCardAndANewSizeArePaintedWhole) {
  Decoration face;
  face.color = Color(0xFFF7F3EA);
  face.radius = 5;
  face.shadows = {BoxShadow{Color(0x66000000), {0, 2}, 6, 0}};
  auto lift = make<Transform>(Matrix(), make<Box>(face));
  auto row = make<Stack>(std::vector<NodePtr>{
      make<Positioned>(Positioned::Edges{8, 6, {}, {}, 30, 40}, make<Box>(face)),
      make<Positioned>(Positioned::Edges{30, 6, {}, {}, 30, 40}, lift),
      make<Positioned>(Positioned::Edges{{}, 6, 4, {}, 30, 40}, make<Box>(face))});
  auto shade = make<DarkenedBoundary>(0.2, row);
  shade->setReach(EdgeInsets::only(8, 24, 8, 8));
  Decoration felt;
  felt.color = Color(0xFF0F5132);
  auto place = make<Positioned>(Positioned::Edges{30.4, 60.7, {}, {}, 120, 52}, shade);
  Tree tree;
  tree.setSize(kCanvas);
  tree.setRoot(make<Stack>(std::vector<NodePtr>{Positioned::fill(make<RepaintBoundary>(make<Box>(felt))), place}));
  Image frame = Image::create(int(kCanvas.width), int(kCanvas.height));
  paintTree(tree, frame, nullptr);
  std::vector<Rect> none;
  tree.takeDamage(none);
  auto isFace = [&](double x, double y) {
    const Color c = frame.pixel(int(x), int(y));
    return std::abs(c.red() - 0xF7 * 0.8) <= 2 && std::abs(c.green() - 0xF3 * 0.8) <= 2;
  };
  const double faceX = 30.4 + 30 + 15;
  // Raised 20: its top 14 px stand above the box, within the reach.
  lift->setMatrix(Matrix::translation(0, -20));
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_TRUE(isFace(faceX, 60.7 + 6 - 20 + 2));
  // Dragged 50 up, past the reach: painted straight, darkened the same.
  shade->setKept(false);
  lift->setMatrix(Matrix::translation(0, -50));
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_TRUE(isFace(faceX, 60.7 + 6 - 50 + 2));
  // Back in its slot and kept again: nothing of the drag stays.
  lift->setMatrix(Matrix());
  shade->setKept(true);
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_FALSE(isFace(faceX, 60.7 + 6 - 50 + 2));
  EXPECT_TRUE(isFace(faceX, 60.7 + 6 + 2));
  // The window grows and the row with it: the right card follows the edge.
  place->setEdges(Positioned::Edges{30.4, 60.7, {}, {}, 160, 52});
  tree.flushLayout();
  EXPECT_FALSE(tree.takeDamage(none));
  paintTree(tree, frame, nullptr);
  EXPECT_TRUE(isFace(30.4 + 160 - 4 - 15, 60.7 + 6 + 20));
}

TEST_F(DarkenedLayerDamage, TheLayerDarkensColourAndKeepsAlpha) {
  // The second face's uncovered middle: the face colour times 0.8 over the felt.
  const Color c = frame.pixel(70, 87);
  EXPECT_NEAR(c.red(), 0xF7 * 0.8, 2);
  EXPECT_NEAR(c.green(), 0xF3 * 0.8, 2);
  EXPECT_EQ(c.alpha(), 255);
}

}  // namespace
}  // namespace zepo::ui

namespace zepo::ui {
namespace {

// A component rebuilt from its state as the table screens are on each beat:
// a felt layer made anew in a repaint boundary, a row of cards, a label and
// a faded chip. A rebuild repaints only what it changed.
struct RebuiltTable {
  std::vector<Point> cards{{10, 40}, {40, 40}, {70, 40}, {100, 40}};
  std::string label = "Round 3";
  double chipOpacity = 0.6;
  bool keyedPainter = true;
  int painterTone = 0;
  std::shared_ptr<Builder> component;
  RepaintBoundary* felt = nullptr;

  RebuiltTable() {
    component = make<Builder>([this]() -> NodePtr {
      Decoration wash;
      wash.gradient = Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(), {Color(0xFF0F5132), Color(0xFF331A44)});
      auto feltLayer = make<RepaintBoundary>(make<Box>(wash));
      felt = feltLayer.get();
      std::vector<NodePtr> layers{Positioned::fill(feltLayer)};
      Decoration face;
      face.color = Color(0xFFF7F3EA);
      face.radius = 4;
      face.shadows = {BoxShadow{Color(0x66000000), {0, 2}, 6, 0}};
      for (Point p : cards) layers.push_back(make<Positioned>(Positioned::Edges{p.x, p.y, {}, {}, 24, 34}, make<Box>(face)));
      TextStyle style;
      style.size = 11;
      layers.push_back(make<Positioned>(Positioned::Edges{130, 8, {}, {}, 64, 16}, make<Text>(label, style)));
      layers.push_back(make<Positioned>(Positioned::Edges{150, 90, {}, {}, 12, 12},
                                        make<Opacity>(chipOpacity, Box::color(Color(0xFF2B6CB0)))));
      const Color tone = painterTone ? Color(0xFFE2574C) : Color(0xFFF6E05E);
      auto painter = make<CustomPaint>(
          [tone](cairo_t* cr, Size s) {
            cairo_rectangle(cr, 0, 0, s.width, s.height);
            tone.apply(cr);
            cairo_fill(cr);
          },
          Size(10, 10));
      painter->setPaintOverflow(0);
      if (keyedPainter) painter->setPaintKey("dot " + std::to_string(painterTone));
      layers.push_back(make<Positioned>(Positioned::Edges{170, 100, {}, {}, 10, 10}, painter));
      return make<Stack>(layers);
    });
  }
};

class RebuildDamageTest : public ::testing::Test {
 protected:
  RebuildDamageTest() {
    tree.setSize(kCanvas);
    tree.setRoot(make<Stack>(std::vector<NodePtr>{Positioned::fill(table.component)}));
    frame = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintTree(tree, frame, nullptr);
    std::vector<Rect> none;
    EXPECT_FALSE(tree.takeDamage(none));
  }
  ~RebuildDamageTest() override { tree.setRoot(nullptr); }

  // A rebuild and its frame; returns the area painted, after checking the
  // frame against a full repaint.
  double rebuild() {
    table.component->markNeedsBuild();
    double a = 0;
    for (const Rect& r : partialFrameLikeFullRepaint(tree, frame)) a += r.width * r.height;
    return a;
  }

  RebuiltTable table;
  Tree tree;
  Image frame;
};

TEST_F(RebuildDamageTest, ARebuildThatChangesNothingRepaintsNothing) {
  RepaintBoundary* before = table.felt;
  EXPECT_EQ(rebuild(), 0);
  EXPECT_NE(table.felt, before);  // a new layer, which kept the old one's image
  EXPECT_EQ(table.felt->renders(), 0);
  EXPECT_EQ(rebuild(), 0);
}

// Each change with the most of the window's 24000 it may repaint (a card
// with its shadow covers some 48 x 60).
TEST_F(RebuildDamageTest, EachChangeRepaintsWhatItChanged) {
  const struct {
    const char* what;
    std::function<void(RebuiltTable&)> change;
    double maxArea;
  } changes[] = {
      {"one card moves", [](RebuiltTable& t) { t.cards[1] = {48, 30}; }, 2 * 48 * 60},
      // The layers after it are paired with other ones and repaint too.
      {"a card goes", [](RebuiltTable& t) { t.cards.pop_back(); }, 8000},
      {"a card comes", [](RebuiltTable& t) { t.cards.push_back({100, 70}); }, 8000},
      {"the label's text", [](RebuiltTable& t) { t.label = "Round 4"; }, 2 * 80 * 30},
      {"the chip's opacity", [](RebuiltTable& t) { t.chipOpacity = 0.3; }, 20 * 20},
      {"a keyed painter with a new key", [](RebuiltTable& t) { t.painterTone = 1; }, 20 * 20},
      {"a painter without a key counts as changed",
       [](RebuiltTable& t) { t.keyedPainter = false; }, 20 * 20},
  };
  for (const auto& c : changes) {
    SCOPED_TRACE(c.what);
    c.change(table);
    const double a = rebuild();
    EXPECT_GT(a, 0);
    EXPECT_LE(a, c.maxArea);
  }
  // The unkeyed painter repaints on every rebuild, the rest stays.
  const double a = rebuild();
  EXPECT_GT(a, 0);
  EXPECT_LE(a, 20 * 20);
}

// A component the parent keeps while it builds anew around it (so it moves
// under a new parent) and that moves its card in the same frame: the frame
// clears where the card was.
TEST_F(RebuildDamageTest, AKeptComponentMovedToANewParentRepaintsWhereItWas) {
  double cardX = 10;
  auto inner = make<Builder>([&cardX]() -> NodePtr {
    return make<Stack>(std::vector<NodePtr>{
        make<Positioned>(Positioned::Edges{cardX, 40, {}, {}, 24, 34}, Box::color(Color(0xFFF7F3EA)))});
  });
  auto outer = make<Builder>([&inner]() -> NodePtr { return make<Stack>(std::vector<NodePtr>{Positioned::fill(inner)}); });
  tree.setRoot(make<Stack>(std::vector<NodePtr>{Positioned::fill(outer)}));
  tree.flushLayout();
  std::vector<Rect> regions;
  tree.takeDamage(regions);
  paintTree(tree, frame, nullptr);
  for (double x : {120.0, 60.0}) {
    SCOPED_TRACE(x);
    outer->markNeedsBuild();
    cardX = x;
    inner->markNeedsBuild();
    partialFrameLikeFullRepaint(tree, frame);
  }
  tree.setRoot(nullptr);
}

}  // namespace
}  // namespace zepo::ui

namespace zepo::ui {
namespace {

// The largest difference of any channel between two images of one size.
int largestDifference(const Image& a, const Image& b) {
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const int stride = cairo_image_surface_get_stride(a.surface());
  const size_t bytes = size_t(stride) * size_t(cairo_image_surface_get_height(a.surface()));
  const unsigned char* pa = cairo_image_surface_get_data(a.surface());
  const unsigned char* pb = cairo_image_surface_get_data(b.surface());
  int largest = 0;
  for (size_t i = 0; i < bytes; ++i) largest = std::max(largest, std::abs(int(pa[i]) - int(pb[i])));
  return largest;
}

// A dot that counts its paints and paints only inside its box.
struct CountingDot : Node {
  explicit CountingDot(std::shared_ptr<int> paints) : paints(std::move(paints)) {}
  void paint(PaintContext& ctx) override {
    ++*paints;
    cairo_arc(ctx.cr, size().width / 2, size().height / 2, size().width / 2, 0, 2 * M_PI);
    cairo_set_source_rgb(ctx.cr, 0.9, 0.7, 0.2);
    cairo_fill(ctx.cr);
  }
  std::shared_ptr<int> paints;
};

// Still content over a backdrop that moves by whole pixels (the menu's
// drift): a shadowed card reaching past the content's box, a label, and a
// frosted panel over a glow. The same content is built twice: once in a
// kept layer, once painted straight, as the reference.
struct DriftingContent {
  int shift = 0;  // the backdrop's offset in pixels
  std::shared_ptr<CustomPaint> backdrop;
  std::shared_ptr<Box> panel;
  std::shared_ptr<Text> label;
  std::shared_ptr<BackdropBlur> frosted;
  std::shared_ptr<Box> card;
  // Times the corner mark, away from the label, was painted.
  std::shared_ptr<int> markPaints = std::make_shared<int>(0);
  NodePtr content;

  explicit DriftingContent(bool kept) {
    backdrop = make<CustomPaint>(painterAt(0));
    Decoration card;
    card.color = Color(0xFF2B6CB0);
    card.radius = 6;
    card.shadows = {BoxShadow{Color(0x99000000), {0, 4}, 12, 0}};
    Decoration glow;
    glow.radius = 10;
    glow.shadows = {BoxShadow{Color(0x66FF66A3), {0, 6}, 16, 0}};
    Decoration tint;
    tint.color = Color(0x24FFFFFF);
    tint.radius = 10;
    tint.borderColor = Color(0x14FFFFFF);
    tint.borderWidth = 1;
    panel = make<Box>(tint);
    label = make<Text>("Offline", TextStyle{}.with(11, 600, Color(0xFFE0E0E0)));
    frosted = make<BackdropBlur>(6, make<ClipRRect>(10, panel), 10);
    this->card = make<Box>(card);
    auto mark = make<CountingDot>(markPaints);
    auto inner = make<Stack>(std::vector<NodePtr>{
        make<Positioned>(Positioned::Edges{4, 2, {}, {}, 36, 24}, this->card),
        make<Positioned>(Positioned::Edges{48, 6, {}, {}, {}, {}}, label),
        make<Positioned>(Positioned::Edges{8, 34, {}, {}, 84, 26}, make<Box>(glow, frosted)),
        make<Positioned>(Positioned::Edges{90, 2, {}, {}, 8, 8}, mark),
    });
    content = kept ? NodePtr(make<KeptLayer>(inner)) : inner;
    root = make<Stack>(std::vector<NodePtr>{Positioned::fill(backdrop),
                                            make<Positioned>(Positioned::Edges{40.4, 20.6, {}, {}, 100, 70}, content)});
  }
  static CustomPaint::Painter painterAt(int shift) {
    return [shift](cairo_t* cr, Size s) {
      Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(), {Color(0xFF14181E), Color(0xFF5A2040)})
          .apply(cr, Rect(double(shift), double(shift) / 2, s.width, s.height));
      cairo_paint(cr);
      // Thin stripes, which a frosted panel blurs away.
      for (double x = shift % 6 - 6; x < s.width; x += 6) cairo_rectangle(cr, x, 0, 2, s.height);
      cairo_set_source_rgba(cr, 1, 1, 1, 0.3);
      cairo_fill(cr);
    };
  }
  void step(int to) {
    shift = to;
    backdrop->setPainter(painterAt(to));
  }
  NodePtr root;
};

class KeptLayerDamage : public ::testing::Test {
 protected:
  KeptLayerDamage() {
    for (Tree* t : {&tree, &straightTree}) t->setSize(kCanvas);
    tree.setRoot(kept.root);
    straightTree.setRoot(straight.root);
    frame = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintTree(tree, frame, nullptr);
    std::vector<Rect> none;
    EXPECT_FALSE(tree.takeDamage(none));
    layer = std::static_pointer_cast<KeptLayer>(kept.content);
  }
  ~KeptLayerDamage() override {
    tree.setRoot(nullptr);
    straightTree.setRoot(nullptr);
  }
  // The same content painted straight, whole.
  Image straightFrame() {
    Image img = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintTree(straightTree, img, nullptr);
    return img;
  }

  DriftingContent kept{true}, straight{false};
  std::shared_ptr<KeptLayer> layer;
  Tree tree, straightTree;
  Image frame;
};

TEST_F(KeptLayerDamage, ABackdropStepCopiesTheLayerAndDrawsWhatStraightPaintingDraws) {
  const int renders = layer->renders(), panelRenders = kept.frosted->childRenders();
  for (int to : {1, 3, 2, -2, 0}) {
    SCOPED_TRACE(to);
    kept.step(to);
    straight.step(to);
    partialFrameLikeFullRepaint(tree, frame);
    // The frosted panel blurred the moved backdrop, as straight painting does.
    EXPECT_LE(largestDifference(frame, straightFrame()), 2);
  }
  EXPECT_EQ(layer->renders(), renders);
  EXPECT_EQ(layer->allocations(), 1);
  // Only the panel's blur was done again; its own content was copied.
  EXPECT_EQ(kept.frosted->childRenders(), panelRenders);
}

TEST_F(KeptLayerDamage, APanelChangeMatchesAFullRepaintAndStraightPainting) {
  Decoration pressed;
  pressed.color = Color(0x40FF66A3);
  pressed.radius = 10;
  for (DriftingContent* c : {&kept, &straight}) c->panel->setDecoration(pressed);
  const int renders = layer->renders(), panelRenders = kept.frosted->childRenders();
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_EQ(layer->renders(), renders + 1);
  EXPECT_EQ(kept.frosted->childRenders(), panelRenders + 1);
  EXPECT_LE(largestDifference(frame, straightFrame()), 2);
  kept.step(3);
  straight.step(3);
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_LE(largestDifference(frame, straightFrame()), 2);
}

TEST_F(KeptLayerDamage, AChangeInsideRepaintsTheImageOnlyWhereItLiesThoughTheFrameRepaintsMore) {
  // The backdrop moves under the whole layer while, in the same frames,
  // the card inside it changes colour: the frame repaints all the layer's
  // box, but its image is stale only where the card lies, so the mark in
  // the far corner is not painted into it again.
  auto cardOf = [](Color color) {
    Decoration d;
    d.color = color;
    d.radius = 6;
    d.shadows = {BoxShadow{Color(0x99000000), {0, 4}, 12, 0}};
    return d;
  };
  const std::vector<std::function<void(DriftingContent&)>> changes{
      [&](DriftingContent& c) { c.card->setDecoration(cardOf(Color(0xFF9B2C2C))); },
      [&](DriftingContent& c) { c.card->setDecoration(cardOf(Color(0xFF2F855A))); },
      [&](DriftingContent& c) { c.card->setDecoration(cardOf(Color(0xFF2B6CB0))); },
  };
  // The fixture's whole first frame leaves the image's changes unknown
  // once: a first change paints it again wherever the frame repaints.
  int to = 0;
  changes.back()(kept);
  changes.back()(straight);
  partialFrameLikeFullRepaint(tree, frame);
  for (const auto& change : changes) {
    const int renders = layer->renders(), marks = *kept.markPaints;
    ++to;
    for (DriftingContent* c : {&kept, &straight}) {
      c->step(to);
      change(*c);
    }
    partialFrameLikeFullRepaint(tree, frame);
    EXPECT_EQ(layer->renders(), renders + 1);
    EXPECT_EQ(*kept.markPaints, marks);
    EXPECT_LE(largestDifference(frame, straightFrame()), 2);
  }
  // A region of unknown origin in the meantime: the stale image is painted
  // again wherever the frame repaints it, the mark too.
  const int marks = *kept.markPaints;
  tree.addDamage(Rect(0, 0, kCanvas.width, kCanvas.height));
  for (DriftingContent* c : {&kept, &straight}) c->card->setDecoration(cardOf(Color(0xFF9B2C2C)));
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_GT(*kept.markPaints, marks);
  EXPECT_LE(largestDifference(frame, straightFrame()), 2);
}

TEST_F(KeptLayerDamage, ItsImageHoldsThePaintingPastItsBox) {
  // The card's shadow falls below and left of the layer's box: kept as well.
  const Image straightImage = straightFrame();
  EXPECT_LE(largestDifference(frame, straightImage), 2);
  EXPECT_GT(layer->renders(), 0);
}

// The share of channel values that differ by more than `over` between two
// images of one size.
double shareOver(const Image& a, const Image& b, int over) {
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const int stride = cairo_image_surface_get_stride(a.surface());
  const size_t bytes = size_t(stride) * size_t(cairo_image_surface_get_height(a.surface()));
  const unsigned char* pa = cairo_image_surface_get_data(a.surface());
  const unsigned char* pb = cairo_image_surface_get_data(b.surface());
  size_t n = 0;
  for (size_t i = 0; i < bytes; ++i) n += std::abs(int(pa[i]) - int(pb[i])) > over;
  return double(n) / double(bytes);
}

// A banner entering over a still felt: its body (a shadowed wash reaching
// past its box, with a label) in a kept picture that fades and grows, or,
// as the reference, in a faded group of the scaled subtree.
struct EnteringBanner {
  std::shared_ptr<Text> label;
  std::shared_ptr<KeptPicture> picture;
  std::shared_ptr<Opacity> fade;
  std::shared_ptr<Transform> grow;
  NodePtr banner, root;

  // With `button`, a frosted button lies in the banner's lower half.
  EnteringBanner(bool kept, double opacity, double scale, bool button = false) {
    Decoration wash;
    wash.color = Color(0xD0123A22);
    wash.radius = 12;
    wash.shadows = {BoxShadow{Color(0x99000000), {0, 3}, 6, 0}};
    label = make<Text>("You Won", TextStyle{}.with(16, 800, Color(0xFFFFD54F)));
    NodePtr content = make<Center>(label);
    if (button)
      content = make<Stack>(std::vector<NodePtr>{
          Positioned::fill(content),
          make<Positioned>(Positioned::Edges{10, 34, {}, {}, 70, 22},
                           make<BackdropBlur>(8.0, Box::color(Color(0x30FFFFFF)), 6))});
    NodePtr body = make<Box>(wash, content);
    if (kept) {
      picture = make<KeptPicture>(opacity, scale, body);
      banner = picture;
    } else {
      grow = Transform::scale(scale, body);
      fade = make<Opacity>(opacity, grow);
      banner = fade;
    }
    Decoration felt;
    felt.gradient = Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(),
                                     {Color(0xFF0E4A2A), Color(0xFF2E7A4A)});
    root = make<Stack>(std::vector<NodePtr>{
        Positioned::fill(make<RepaintBoundary>(make<Box>(felt))),
        make<Positioned>(Positioned::Edges{40.4, 20.6, {}, {}, 110, 70}, banner)});
  }
  void setLook(double opacity, double scale) {
    if (picture) return picture->setLook(opacity, scale);
    fade->setOpacity(opacity);
    grow->setMatrix(Matrix::scaling(scale));
  }
};

TEST(KeptPictureTest, ItPaintsWhatAFadedScaledGroupPaintsButForResampling) {
  struct Case {
    const char* what;
    double opacity, scale, ratio;
  };
  for (const Case& c : {Case{"faint, small", 0.2, 0.94, 1}, Case{"half in", 0.6, 0.97, 1},
                        Case{"nearly in, hi-dpi", 0.9, 0.99, 2}, Case{"half in, 1.5", 0.5, 0.96, 1.5},
                        Case{"in", 1, 1, 1}, Case{"faded, full size", 0.5, 1, 2}}) {
    SCOPED_TRACE(c.what);
    const Image kept = renderToImage(EnteringBanner(true, c.opacity, c.scale).root, kCanvas, c.ratio);
    const Image straight = renderToImage(EnteringBanner(false, c.opacity, c.scale).root, kCanvas, c.ratio);
    if (c.scale == 1) {
      // No resampling: the image lies on whole device pixels.
      EXPECT_LE(largestDifference(kept, straight), 2);
    } else {
      EXPECT_LT(shareOver(kept, straight, 24), 0.01);
      EXPECT_LE(largestDifference(kept, straight), 160);
    }
  }
}

TEST(KeptPictureTest, AnEntranceCopiesThePictureAndMatchesAFullRepaint) {
  EnteringBanner b(true, 0, 0.94);
  Tree tree;
  tree.setSize(kCanvas);
  tree.setRoot(b.root);
  Image frame = Image::create(int(kCanvas.width), int(kCanvas.height));
  paintTree(tree, frame, nullptr);
  std::vector<Rect> none;
  EXPECT_FALSE(tree.takeDamage(none));
  EXPECT_EQ(b.picture->renders(), 0);  // nothing shows yet
  for (double t : {0.1, 0.35, 0.6, 0.85}) {
    SCOPED_TRACE(t);
    b.setLook(t, 0.94 + 0.06 * t);
    const auto regions = partialFrameLikeFullRepaint(tree, frame);
    // Only around the banner (its shadow included), not the window.
    double area = 0;
    for (const Rect& r : regions) area += r.width * r.height;
    EXPECT_LT(area, 0.6 * kCanvas.width * kCanvas.height);
  }
  EXPECT_EQ(b.picture->renders(), 1);
  EXPECT_TRUE(b.picture->holdsImage());
  // A change inside paints the picture again, once.
  b.label->setText("You Lost");
  tree.flushLayout();
  std::vector<Rect> regions;
  paintTree(tree, frame, tree.takeDamage(regions) ? &regions : nullptr);
  b.setLook(0.95, 0.997);
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_EQ(b.picture->renders(), 2);
  // Fully in, it is painted straight and lets the image go.
  b.setLook(1, 1);
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_FALSE(b.picture->holdsImage());
  const Image straight = renderToImage(EnteringBanner(false, 1, 1).root, kCanvas);
  tree.setRoot(nullptr);
  EnteringBanner lost(false, 1, 1);
  lost.label->setText("You Lost");
  EXPECT_LE(largestDifference(frame, renderToImage(lost.root, kCanvas)), 2);
  EXPECT_GT(largestDifference(frame, straight), 2);  // the new label shows
}

// The tree lays its ground (a window's background) under what it paints,
// and over the whole canvas while it has no root.
TEST(TreeGround, LaidUnderWhatTheTreePaintsAndWithoutARoot) {
  Tree tree;
  tree.setSize({40, 30});
  tree.setGround(Color(0xFF204060));
  Image canvas = Image::create(40, 30);
  auto paint = [&] {
    cairo_t* cr = cairo_create(canvas.surface());
    cairo_set_source_rgb(cr, 1, 0, 1);  // what no frame shows
    cairo_paint(cr);
    tree.paint(cr);
    cairo_destroy(cr);
  };
  paint();
  EXPECT_EQ(canvas.pixel(20, 15), Color(0xFF204060));
  Decoration veil;
  veil.color = Color(0x80FFFFFF);
  tree.setRoot(make<Box>(veil));
  paint();
  const Color c = canvas.pixel(20, 15);
  EXPECT_NEAR(c.red(), 0x20 + (255 - 0x20) * 128 / 255.0, 1.5);
  EXPECT_NEAR(c.green(), 0x40 + (255 - 0x40) * 128 / 255.0, 1.5);
  EXPECT_NEAR(c.blue(), 0x60 + (255 - 0x60) * 128 / 255.0, 1.5);
  tree.setRoot(nullptr);
}

// A banner entering over a table that keeps what lies under it: frames at
// a pixel ratio, painted as the window paints them, each checked against a
// whole repaint. Under the banner a painter that counts its paints and a
// wide stripe (a change there must show through the banner's wash), and a
// dot well inside the banner that counts its paints too; over it, a chip
// that may change too. The felt lets the tree's ground show
// through; the canvas holds a colour no frame shows before each paint.
struct KeptBackdropEntrance : ::testing::TestWithParam<double> {
  void SetUp() override {
    if (button) banner = EnteringBanner(true, 0, 0.94, true);
    banner.picture->setKeepsBackdrop(true);
    tree.setGround(Color(0xFF102040));
    stripe = make<CustomPaint>(
        [this](cairo_t* cr, Size s) {
          ++stripePaints;
          stripeColor.apply(cr);
          cairo_rectangle(cr, 0, 0, s.width, s.height);
          cairo_fill(cr);
        },
        Size{0, 0});
    stripe->setPaintOverflow(0);
    auto dot = make<CustomPaint>(
        [this](cairo_t* cr, Size s) {
          ++dotPaints;
          cairo_set_source_rgb(cr, 0.9, 0.8, 0.2);
          cairo_rectangle(cr, 0, 0, s.width, s.height);
          cairo_fill(cr);
        },
        Size{0, 0});
    dot->setPaintOverflow(0);
    chip = make<Box>(chipLook(Color(0xFF3050C0)));
    auto stack = std::static_pointer_cast<Stack>(banner.root);
    std::vector<NodePtr> children = stack->children();
    Decoration felt;
    felt.gradient = Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(),
                                     {Color(0x800E4A2A), Color(0xC02E7A4A)});
    children[0] = Positioned::fill(make<RepaintBoundary>(make<Box>(felt)));
    children.insert(children.begin() + 1, make<Positioned>(Positioned::Edges{30, 50, {}, {}, 140, 14}, stripe));
    children.insert(children.begin() + 2, make<Positioned>(Positioned::Edges{80, 36, {}, {}, 20, 10}, dot));
    children.push_back(make<Positioned>(Positioned::Edges{150, 30, {}, {}, 24, 24}, chip));
    stack->setChildren(children);
    tree.setSize(kCanvas);
    tree.setRoot(banner.root);
    frame = Image::create(int(std::ceil(kCanvas.width * ratio())), int(std::ceil(kCanvas.height * ratio())));
    tree.flushLayout();
    std::vector<Rect> none;
    EXPECT_FALSE(tree.takeDamage(none));
    paintAt(frame, nullptr);
  }
  static Decoration chipLook(Color c) {
    Decoration d;
    d.color = c;
    d.radius = 6;
    return d;
  }
  double ratio() const { return GetParam(); }
  void paintAt(Image& into, const std::vector<Rect>* regions) {
    cairo_t* cr = cairo_create(into.surface());
    if (regions) {
      for (const Rect& r : *regions)
        cairo_rectangle(cr, r.left * ratio(), r.top * ratio(), r.width * ratio(), r.height * ratio());
      cairo_clip(cr);
    }
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 1, 0, 1);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, ratio(), ratio());
    tree.paint(cr, regions);
    cairo_destroy(cr);
  }
  // The next frame; the window then holds what a whole repaint paints (but
  // for a level where a region's edge cuts the wash's antialiased corner,
  // as a partial frame without a kept backdrop paints it too).
  void frameLikeFullRepaint() {
    tree.flushLayout();
    std::vector<Rect> regions;
    ASSERT_TRUE(tree.takeDamage(regions));
    regions = Tree::pixelAligned(regions, ratio(), kCanvas);
    paintAt(frame, &regions);
    Image full = Image::create(frame.width(), frame.height());
    paintAt(full, nullptr);
    EXPECT_LE(largestDifference(frame, full), tolerance);
  }
  void step(double t) { banner.setLook(t, 0.94 + 0.06 * t); }

  bool button = false;  // a frosted button in the banner, over the stripe
  // The picture resampled within a frame's regions and over the whole
  // window may round a level apart where it holds a sharp edge.
  int tolerance = 1;
  EnteringBanner banner{true, 0, 0.94};
  std::shared_ptr<CustomPaint> stripe;
  std::shared_ptr<Box> chip;
  Color stripeColor{0xFFB03030};
  int stripePaints = 0, dotPaints = 0;
  Tree tree;
  Image frame;
};

TEST_P(KeptBackdropEntrance, FramesRestoreWhatLiesUnderTheBannerAndMatchAWholeRepaint) {
  step(0.05);
  frameLikeFullRepaint();  // the first sight takes what the frame painted under the banner
  EXPECT_GT(tree.keptBackdropBytes(banner.picture.get()), 0u);
  const int dotSeen = dotPaints;
  step(0.1);
  frameLikeFullRepaint();  // paints the rest afresh and takes it in
  EXPECT_EQ(dotPaints, dotSeen + 1);  // the whole repaint the check makes: the frame restored it
  EXPECT_GT(banner.picture->keptBytes(), tree.keptBackdropBytes(banner.picture.get()));
  EXPECT_GT(tree.keptBackdropBytes(banner.picture.get()), 0u);
  const int taken = stripePaints;
  for (double t : {0.15, 0.3, 0.45}) {
    SCOPED_TRACE(t);
    step(t);
    frameLikeFullRepaint();
  }
  // The stripe under the banner was restored, not painted again (the whole
  // repaints each check makes aside).
  EXPECT_EQ(stripePaints, taken + 3);
}

TEST_P(KeptBackdropEntrance, ChangesUnderOrOverTheBannerMidEntranceShow) {
  struct Change {
    const char* what;
    std::function<void(KeptBackdropEntrance&)> make;
  };
  const std::vector<Change> changes{
      {"under it, with the banner",
       [](KeptBackdropEntrance& e) {
         e.stripeColor = Color(0xFF30B0B0);
         e.stripe->markNeedsPaint();
       }},
      {"over it", [](KeptBackdropEntrance& e) { e.chip->setDecoration(chipLook(Color(0xFFE0E0E0))); }},
      {"under it, the banner still",
       [](KeptBackdropEntrance& e) {
         e.stripeColor = Color(0xFF6020A0);
         e.stripe->markNeedsPaint();
       }},
  };
  step(0.05);
  frameLikeFullRepaint();
  step(0.1);
  frameLikeFullRepaint();
  double t = 0.1;
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    c.make(*this);
    if (std::string(c.what) != "under it, the banner still") step(t += 0.1);
    frameLikeFullRepaint();
    // And the frame after, over what it took in.
    step(t += 0.1);
    frameLikeFullRepaint();
  }
}

TEST_P(KeptBackdropEntrance, TheBackdropGoesOnceTheBannerIsInOrClosed) {
  step(0.2);
  frameLikeFullRepaint();
  step(0.6);
  frameLikeFullRepaint();
  ASSERT_GT(tree.keptBackdropBytes(banner.picture.get()), 0u);
  step(1);  // in: painted straight
  frameLikeFullRepaint();
  EXPECT_EQ(tree.keptBackdropBytes(banner.picture.get()), 0u);
  step(0.5);  // entering again, then closed mid-entrance
  frameLikeFullRepaint();
  step(0.7);
  frameLikeFullRepaint();
  ASSERT_GT(tree.keptBackdropBytes(banner.picture.get()), 0u);
  auto stack = std::static_pointer_cast<Stack>(banner.root);
  std::vector<NodePtr> children = stack->children();
  children.erase(children.begin() + 3);  // the banner's place
  stack->setChildren(children);
  EXPECT_EQ(tree.keptBackdropBytes(banner.picture.get()), 0u);
  tree.flushLayout();
  std::vector<Rect> regions;
  paintAt(frame, tree.takeDamage(regions) ? &(regions = Tree::pixelAligned(regions, ratio(), kCanvas)) : nullptr);
  Image full = Image::create(frame.width(), frame.height());
  paintAt(full, nullptr);
  EXPECT_TRUE(samePixels(frame, full));
}

INSTANTIATE_TEST_SUITE_P(PixelRatios, KeptBackdropEntrance, ::testing::Values(1.0, 2.0));

// The banner holds a frosted button over the stripe. The button blurs what
// the banner's picture holds under it, which the banner's fade and growth
// leave as it is: the stripe is restored, not painted again to be blurred.
struct FrostedBannerEntrance : KeptBackdropEntrance {
  FrostedBannerEntrance() {
    button = true;
    tolerance = 2;  // the button's edge
  }
};

TEST_P(FrostedBannerEntrance, TheBannersLookLeavesWhatLiesUnderItsButtonRestored) {
  // Frames alone, as the window paints them (a whole repaint to check one
  // makes the panels note what they read again).
  auto frameAlone = [&] {
    tree.flushLayout();
    std::vector<Rect> regions;
    ASSERT_TRUE(tree.takeDamage(regions));
    regions = Tree::pixelAligned(regions, ratio(), kCanvas);
    paintAt(frame, &regions);
  };
  step(0.05);
  frameAlone();
  step(0.1);
  frameAlone();  // takes what lies under the banner
  const int taken = stripePaints;
  for (double t : {0.15, 0.3, 0.45}) {
    SCOPED_TRACE(t);
    step(t);
    frameAlone();
  }
  EXPECT_EQ(stripePaints, taken);
  step(0.6);
  frameLikeFullRepaint();
}

INSTANTIATE_TEST_SUITE_P(PixelRatios, FrostedBannerEntrance, ::testing::Values(1.0, 2.0));

// A screen rebuilt on a beat puts its kept backdrop into a new parent: under
// the same constraints the boundary keeps its image; a change inside, or a
// new size, still paints it again.
TEST(RepaintBoundaryKeeping, ANewParentKeepsTheImageAChangeOrNewSizeDoesNot) {
  Decoration felt;
  felt.color = Color(0xFF1B5E20);
  auto fill = make<Box>(felt);
  auto boundary = make<RepaintBoundary>(fill);
  auto root = make<Stack>(std::vector<NodePtr>{Positioned::fill(boundary)});
  Tree tree;
  tree.setSize(kCanvas);
  tree.setRoot(root);
  Image frame = Image::create(int(kCanvas.width), int(kCanvas.height));
  paintNextFrame(tree, frame);
  EXPECT_EQ(boundary->renders(), 1);
  root->setChildren({make<Positioned>(Positioned::Edges{0, 0, 0, 0, {}, {}}, make<Stack>(std::vector<NodePtr>{
                                                                                 Positioned::fill(boundary)}))});
  paintNextFrame(tree, frame);
  EXPECT_EQ(boundary->renders(), 1);
  felt.color = Color(0xFF0D47A1);
  fill->setDecoration(felt);
  paintNextFrame(tree, frame);
  EXPECT_EQ(boundary->renders(), 2);
  EXPECT_EQ(frame.pixel(100, 60).argb, 0xFF0D47A1u);
  tree.setSize({160, 100});
  paintNextFrame(tree, frame);
  EXPECT_EQ(boundary->renders(), 3);
  tree.setRoot(nullptr);
}

// A kept picture moved by a rebuild (detached and attached again within one
// frame) keeps its image; one removed for good lets it go once the frame
// settles. Kept always, it holds its image at full opacity and size too;
// kept never, it paints straight.
TEST(KeptPictureKeeping, AMoveKeepsTheImageARemovalOrKeepingNeverLetsItGo) {
  EnteringBanner b(true, 0.5, 0.97);
  // The banner's place holds it; a rebuild moves it into a new box there.
  auto holder = make<Stack>(std::vector<NodePtr>{b.picture}, Alignment::topLeft(), StackFit::expand);
  auto root = std::static_pointer_cast<Stack>(b.root);
  root->setChildren({root->children().front(), make<Positioned>(Positioned::Edges{40.4, 20.6, {}, {}, 110, 70}, holder)});
  Tree tree;
  tree.setSize(kCanvas);
  tree.setRoot(root);
  Image frame = Image::create(int(kCanvas.width), int(kCanvas.height));
  paintTree(tree, frame, nullptr);
  ASSERT_EQ(b.picture->renders(), 1);
  holder->setChildren({make<SizedBox>(110.0, 70.0, b.picture)});
  paintNextFrame(tree, frame);
  EXPECT_EQ(b.picture->renders(), 1);
  EXPECT_TRUE(b.picture->holdsImage());

  b.picture->setKeeping(KeptPicture::Keeping::always);
  b.setLook(1, 1);
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_TRUE(b.picture->holdsImage());
  EXPECT_LE(largestDifference(frame, renderToImage(EnteringBanner(false, 1, 1).root, kCanvas)), 2);
  b.picture->setKeeping(KeptPicture::Keeping::never);
  b.setLook(0.5, 0.97);
  partialFrameLikeFullRepaint(tree, frame);
  EXPECT_FALSE(b.picture->holdsImage());
  b.picture->setKeeping(KeptPicture::Keeping::whileChanging);
  partialFrameLikeFullRepaint(tree, frame);
  ASSERT_TRUE(b.picture->holdsImage());

  holder->setChildren({});
  paintNextFrame(tree, frame);
  EXPECT_FALSE(b.picture->holdsImage());
  tree.setRoot(nullptr);
}

// A glow kept under an opaque plate that breathes with it about the same
// centre: the whole pixels the plate covers at rest (and so at every
// larger breath) are left out of the glow's composite, and the window
// shows the same pixels as when the glow is composited whole.
TEST(KeptPictureTest, WhatAnOpaquePlateCoversIsLeftOutOfTheComposite) {
  struct Scene {
    std::shared_ptr<KeptPicture> glow, plate;
    NodePtr root;
    Scene(bool withPlate, bool covered) {
      Decoration shine;
      shine.radius = 8;
      shine.shadows = {BoxShadow{Color(0xFF4FD1C5), {0, 0}, 14, 2}};
      Decoration body;
      body.radius = 8;
      body.gradient = Gradient::linear(Alignment::topLeft(), Alignment::bottomRight(),
                                       {Color(0xFF0C2422), Color(0xFF060C0B)});
      glow = make<KeptPicture>(0.8, 1.0, make<Box>(shine));
      plate = make<KeptPicture>(1.0, 1.0, make<Box>(body));
      for (const auto& p : {glow, plate}) p->setKeeping(KeptPicture::Keeping::always);
      // Inside the corners' arcs and a resampled pixel.
      if (covered) glow->setCovered(Rect(0, 0, 80, 50).inflate(-(8 * (1 - M_SQRT1_2) + 2)));
      std::vector<NodePtr> layers{Positioned::fill(glow)};
      if (withPlate) layers.push_back(Positioned::fill(plate));
      root = make<Stack>(std::vector<NodePtr>{
          Positioned::fill(Box::color(Color(0xFF0E4A2A))),
          make<Positioned>(Positioned::Edges{60.4, 35.6, {}, {}, 80, 50}, make<Stack>(std::move(layers)))});
    }
    Scene& breathe(double b) {
      glow->setLook(0.8, b);
      plate->setLook(1, b);
      return *this;
    }
  };
  for (const double ratio : {1.0, 1.5, 2.0})
    for (const double breath : {1.0, 1.013, 1.04}) {
      SCOPED_TRACE(::testing::Message() << "ratio " << ratio << ", breath " << breath);
      const Image whole = renderToImage(Scene(true, false).breathe(breath).root, kCanvas, ratio);
      const Image holed = renderToImage(Scene(true, true).breathe(breath).root, kCanvas, ratio);
      EXPECT_EQ(largestDifference(whole, holed), 0);
      // Without the plate the hole shows: the felt, not the glow.
      const Image bare = renderToImage(Scene(false, true).breathe(breath).root, kCanvas, ratio);
      const Image glowing = renderToImage(Scene(false, false).breathe(breath).root, kCanvas, ratio);
      const int cx = int(100 * ratio), cy = int(60.6 * ratio);
      EXPECT_EQ(bare.pixel(cx, cy).argb, Color(0xFF0E4A2A).argb);
      EXPECT_NE(glowing.pixel(cx, cy).argb, Color(0xFF0E4A2A).argb);
    }
}

// A picture under a scale that changes on every frame (an emblem falling
// onto the table from three times its size): kept in steps, it is made
// again only at a few scales on the way down, and each frame shows what
// painting it straight shows, but for the resampling.
TEST(KeptPictureKeeping, InStepsItIsMadeAtAFewScalesWhileWhatHoldsItShrinks) {
  // Made at every step (4, 2.8, 2, 1.4 and 1 times its size), or at twice
  // its size at most: shown enlarged up to 1.7 times while it is larger, then
  // made at 1.4 and 1.
  const struct {
    double largest;
    int renders;
  } cases[] = {{INFINITY, 5}, {2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.largest);
    struct Scene {
      std::shared_ptr<KeptPicture> picture;
      std::shared_ptr<Transform> grow;
      NodePtr root;
      Scene(bool kept, double largest) {
        Decoration plate;
        plate.color = Color(0xE0123A22);
        plate.radius = 8;
        plate.shadows = {BoxShadow{Color(0xAA4FD1C5), {0, 0}, 10, 1}};
        NodePtr body = make<Box>(plate, make<Center>(make<Text>("KOT", TextStyle{}.with(16, 900, Color(0xFFF2F0EB)))));
        if (kept) {
          picture = make<KeptPicture>(1.0, 1.0, body);
          picture->setKeeping(KeptPicture::Keeping::stepped);
          picture->setLargestStep(largest);
          body = picture;
        }
        grow = Transform::scale(3.4, body);
        root = make<Stack>(std::vector<NodePtr>{Positioned::fill(Box::color(Color(0xFF0E4A2A))),
                                                make<Positioned>(Positioned::Edges{70.4, 45.6, {}, {}, 60, 30}, grow)});
      }
    };
    Scene kept(true, c.largest), straight(false, c.largest);
    Tree tree;
    tree.setSize(kCanvas);
    tree.setRoot(kept.root);
    Image frame = Image::create(int(kCanvas.width), int(kCanvas.height));
    paintTree(tree, frame, nullptr);
    std::vector<Rect> none;
    tree.takeDamage(none);
    for (double scale = 3.4; scale > 0.95; scale -= 0.15) {
      SCOPED_TRACE(scale);
      for (Scene* s : {&kept, &straight}) s->grow->setMatrix(Matrix::scaling(scale));
      partialFrameLikeFullRepaint(tree, frame);
      EXPECT_TRUE(kept.picture->holdsImage());
      // Shown up to 0.7 times the size it was made at, or enlarged up to 1.7
      // times, the large letters' edges come out a pixel softer; a misplaced
      // picture differs in many times as many.
      EXPECT_LT(shareOver(frame, renderToImage(straight.root, kCanvas), 40), 0.03);
    }
    EXPECT_LE(kept.picture->renders(), c.renders);
    tree.setRoot(nullptr);
  }
}

}  // namespace
}  // namespace zepo::ui
