// Hit testing through transforms and clips, and keyed rectangles in root
// coordinates.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {
namespace {

std::shared_ptr<Listener> target(double w, double h) {
  return make<Listener>(make<SizedBox>(w, h), HitBehavior::opaque);
}

bool hits(Tree& t, Point p, const Node* n) { return t.hitTest(p).contains(n); }

TEST(HitTest, ThroughTransforms) {
  // A 100 x 50 target at (100, 100), rotated 90 degrees about its centre
  // (150, 125): it then covers x 125..175, y 75..175.
  auto rotated = target(100, 50);
  auto scaled = target(20, 20);
  auto root = make<Stack>(std::vector<NodePtr>{
      make<Positioned>(Positioned::Edges{100, 100, {}, {}, {}, {}}, Transform::rotate(M_PI / 2, rotated)),
      make<Positioned>(Positioned::Edges{300, 200, {}, {}, {}, {}},
                       make<Transform>(Matrix::scaling(2), scaled, Alignment::topLeft()))});
  Tree tree;
  tree.setSize({400, 300});
  tree.setRoot(root);
  struct Case {
    Point p;
    const Node* node;
    bool hit;
  };
  const Case cases[] = {
      {{150, 80}, rotated.get(), true},    // above the unrotated box, inside the rotated one
      {{150, 170}, rotated.get(), true},
      {{110, 125}, rotated.get(), false},  // inside the unrotated box only
      {{190, 110}, rotated.get(), false},
      {{335, 235}, scaled.get(), true},    // scaled x2 about its top left: 300..340
      {{345, 210}, scaled.get(), false},
  };
  for (const auto& c : cases) EXPECT_EQ(hits(tree, c.p, c.node), c.hit) << c.p.x << "," << c.p.y;
  // Local coordinates of the hit follow the inverse transform.
  auto result = tree.hitTest({150, 80});
  for (auto& e : result.entries())
    if (e.node == rotated.get()) {
      Point local = e.rootToLocal.apply({150, 80});
      EXPECT_NEAR(local.x, 5, 1e-9);
      EXPECT_NEAR(local.y, 25, 1e-9);
    }
}

TEST(HitTest, ClipsOrderAndIgnorePointer) {
  auto clipped = target(100, 100);
  auto below = target(400, 300);
  auto above = target(50, 50);
  auto ignored = make<IgnorePointer>(target(50, 50));
  auto root = make<Stack>(std::vector<NodePtr>{
      below, make<Positioned>(Positioned::Edges{0, 0, {}, {}, {}, {}}, make<ClipRRect>(50, clipped)),
      make<Positioned>(Positioned::Edges{200, 0, {}, {}, {}, {}}, above),
      make<Positioned>(Positioned::Edges{200, 0, {}, {}, {}, {}}, ignored)});
  Tree tree;
  tree.setSize({400, 300});
  tree.setRoot(root);
  EXPECT_TRUE(hits(tree, {50, 50}, clipped.get()));
  EXPECT_FALSE(hits(tree, {3, 3}, clipped.get()));  // the rounded corner is clipped away
  EXPECT_TRUE(hits(tree, {3, 3}, below.get()));
  // The opaque top target hides the one below it; the ignored one takes nothing.
  EXPECT_TRUE(hits(tree, {210, 10}, above.get()));
  EXPECT_FALSE(hits(tree, {210, 10}, below.get()));
  EXPECT_FALSE(hits(tree, {210, 10}, ignored.get()));
}

TEST(Keys, RectanglesInRootCoordinatesAfterNestedTransforms) {
  auto inner = make<SizedBox>(10.0, 20.0);
  inner->setKey("inner");
  // Translated by (30, 40), then scaled by 2 about its top left, inside a
  // padding of 5: the 10 x 20 box at (3, 4) inside lands at
  // 5 + 30 + 2 * 3 = 41, 5 + 40 + 2 * 4 = 53, size 20 x 40.
  auto tree_ = make<Padding>(
      EdgeInsets::all(5),
      make<Align>(Alignment::topLeft(),
                  Transform::translate({30, 40}, make<Transform>(Matrix::scaling(2),
                                                                 make<Padding>(EdgeInsets{3, 4, 0, 0}, inner),
                                                                 Alignment::topLeft()))));
  Tree tree;
  tree.setSize({400, 300});
  tree.setRoot(tree_);
  tree.flushLayout();
  auto r = tree.rectOf("inner");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->left, 41, 1e-9);
  EXPECT_NEAR(r->top, 53, 1e-9);
  EXPECT_NEAR(r->width, 20, 1e-9);
  EXPECT_NEAR(r->height, 40, 1e-9);
  EXPECT_EQ(tree.keyedRectsJson(), "{\"inner\":{\"left\":41,\"top\":53,\"width\":20,\"height\":40}}");
  // A node that leaves the tree leaves the registry; an unknown key has none.
  EXPECT_FALSE(tree.rectOf("missing"));
  tree.setRoot(nullptr);
  EXPECT_FALSE(tree.rectOf("inner"));
}

TEST(Keys, RotatedKeyGivesItsBoundingBox) {
  auto k = make<SizedBox>(100.0, 50.0);
  k->setKey("k");
  Tree tree;
  tree.setSize({400, 300});
  tree.setRoot(make<Center>(Transform::rotate(M_PI / 2, k)));
  tree.flushLayout();
  auto r = tree.rectOf("k");
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->left, 175, 1e-9);
  EXPECT_NEAR(r->top, 100, 1e-9);
  EXPECT_NEAR(r->width, 50, 1e-9);
  EXPECT_NEAR(r->height, 100, 1e-9);
}

// A kept picture's scale is a look (a seat breathing about its centre): the
// key's box at rest leaves it out, and keeps any other transform.
TEST(Keys, AtRestAKeptPicturesScaleIsLeftOutAndOtherTransformsKept) {
  auto k = make<SizedBox>(40.0, 20.0);
  k->setKey("k");
  auto picture = make<KeptPicture>(1.0, 1.5, make<Center>(k));
  Tree tree;
  tree.setSize({400, 300});
  tree.setRoot(make<Center>(
      make<Transform>(Matrix::scaling(2), make<SizedBox>(100.0, 100.0, picture), Alignment::topLeft())));
  tree.flushLayout();
  const auto shown = tree.rectOf("k"), atRest = tree.restingRectOf("k");
  ASSERT_TRUE(shown && atRest);
  // The 100 x 100 box lies at (150, 100), grown twice from its corner; the
  // key lies in it at (30, 40), and the picture grows it 1.5 times about
  // the box's centre, to (20, 35).
  EXPECT_EQ(*atRest, Rect(150 + 2 * 30, 100 + 2 * 40, 2 * 40, 2 * 20));
  EXPECT_EQ(*shown, Rect(150 + 2 * 20, 100 + 2 * 35, 2 * 60, 2 * 30));
  EXPECT_FALSE(tree.restingRectOf("none"));
}

// The root view reads the keyed rectangles again only when the tree's
// geometry revision moved: every change that can move a key moves it, and a
// change that only repaints leaves it (and the rectangles) as they were.
TEST(Keys, GeometryRevisionMovesWithWhatMovesAKey) {
  auto k = make<SizedBox>(40.0, 20.0);
  k->setKey("k");
  auto swatch = make<CustomPaint>([](cairo_t*, Size) {}, Size{10, 10});
  auto transform = make<Transform>(Matrix(), k, Alignment::topLeft());
  auto kept = make<KeptPicture>(1.0, 1.0, transform);
  auto sized = make<SizedBox>(100.0, 100.0, kept);
  auto positioned = make<Positioned>(Positioned::Edges{10, 10, {}, {}, {}, {}}, make<Align>(Alignment::topLeft(), sized));
  auto stack = make<Stack>(std::vector<NodePtr>{positioned, swatch});
  Tree tree;
  tree.setSize({400, 300});
  tree.setRoot(stack);
  tree.flushLayout();
  struct Case {
    const char* what;
    std::function<void()> change;
    bool moves;
  };
  const Case cases[] = {
      {"a repaint", [&] { swatch->setPainter([](cairo_t*, Size) {}); }, false},
      {"a fade of a kept picture", [&] { kept->setLook(0.5, 1.0); }, false},
      {"a transform", [&] { transform->setMatrix(Matrix::translation({5, 0})); }, true},
      {"a kept picture's scale", [&] { kept->setLook(0.5, 2.0); }, true},
      {"a moved parent", [&] { positioned->setEdges({30, 10, {}, {}, {}, {}}); }, true},
      {"a resized box", [&] { k->setSize(60.0, 20.0); }, true},
      {"a new key", [&] { swatch->setKey("swatch"); }, true},
      {"a new window size", [&] { tree.setSize({500, 300}); }, true},
  };
  for (const Case& c : cases) {
    const auto before = tree.keyedRects();
    const auto revision = tree.geometryRevision();
    c.change();
    tree.flushLayout();
    EXPECT_EQ(tree.geometryRevision() != revision, c.moves) << c.what;
    if (!c.moves) EXPECT_EQ(tree.keyedRects(), before) << c.what;
  }
}

}  // namespace
}  // namespace zepo::ui
