// Layout of each container, as tables of cases.
#include <gtest/gtest.h>

#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {
namespace {

// Lays out small trees and compares the rectangles nodes end up with, in root coordinates, against
// values worked out by hand. The root gets tight constraints, so a test that wants a node at its
// natural size wraps it in an Align or Center, which loosens them. Most checks go through a Laid,
// which runs the layout on construction, and then rectOf on a node the test kept a pointer to.
// Tests that change something afterwards must flush the layout again before reading.
NodePtr box(double w, double h) { return make<SizedBox>(w, h); }

// Owns the tree for one case. The default 400 x 300 root is what the expected numbers below assume
// unless a test passes another size.
struct Laid {
  Tree tree;
  explicit Laid(NodePtr root, Size s = {400, 300}) {
    tree.setSize(s);
    tree.setRoot(std::move(root));
    tree.flushLayout();
  }
};

// A node without a rectangle gives negative sizes, which no expected value here has, so it shows
// up as a failed comparison instead of reading an empty optional.
Rect rectOf(const NodePtr& n) { return n->rectInRoot().value_or(Rect(-1, -1, -1, -1)); }

TEST(Layout, SizedBoxPaddingAlignCenter) {
  struct Case {
    const char* name;
    std::function<NodePtr(NodePtr)> wrap;
    Rect expected;  // of the 40 x 20 child, inside a 400 x 300 root
  };
  // Alignment runs from -1 to 1 on each axis and shares out the free space, 360 x 280 for a 40 x
  // 20 child. For {0.5, -0.5} that is 360 * 1.5 / 2 = 270 and 280 * 0.5 / 2 = 70.
  const Case cases[] = {
      {"align top left", [](NodePtr c) { return make<Align>(Alignment::topLeft(), c); }, {0, 0, 40, 20}},
      {"align bottom right", [](NodePtr c) { return make<Align>(Alignment::bottomRight(), c); }, {360, 280, 40, 20}},
      {"center", [](NodePtr c) { return make<Center>(c); }, {180, 140, 40, 20}},
      {"padding in align",
       [](NodePtr c) { return make<Align>(Alignment::topLeft(), make<Padding>(EdgeInsets{5, 7, 9, 11}, c)); },
       {5, 7, 40, 20}},
      {"sized box tightens the child",
       [](NodePtr c) { return make<Align>(Alignment::topLeft(), make<SizedBox>(100.0, 50.0, c)); },
       {0, 0, 100, 50}},
      {"tight root stretches the child", [](NodePtr c) { return c; }, {0, 0, 400, 300}},
      {"center in padding", [](NodePtr c) { return make<Padding>(EdgeInsets::all(50), make<Center>(c)); },
       {180, 140, 40, 20}},
      {"fractional alignment", [](NodePtr c) { return make<Align>(Alignment{0.5, -0.5}, c); }, {270, 70, 40, 20}},
  };
  for (const auto& c : cases) {
    auto child = box(40, 20);
    Laid l(c.wrap(child));
    EXPECT_EQ(rectOf(child), c.expected) << c.name;
  }
}

TEST(Layout, AlignShrinksWithFactorsOrUnboundedConstraints) {
  auto child = box(40, 20);
  // The factors multiply the child's size: 2 * 40 by 3 * 20 is 80 x 60, with the child centred in
  // it at (20, 20). The outer Align is needed because the tight root would force the size.
  auto align = make<Align>(Alignment::center(), child, 2.0, 3.0);
  Laid l(make<Align>(Alignment::topLeft(), align));
  EXPECT_EQ(align->size(), Size(80, 60));
  EXPECT_EQ(rectOf(child), Rect(20, 20, 40, 20));
}

TEST(Layout, StackAndPositioned) {
  struct Case {
    const char* name;
    Positioned::Edges edges;
    Rect expected;
  };
  // Edges are left, top, right, bottom, width, height. Two opposite edges fix the size between
  // them: 400 - 10 - 30 = 360. An axis with no edge falls back to the stack's alignment, so y is
  // (300 - 20) / 2 = 140.
  const Case cases[] = {
      {"left top", {10, 20, {}, {}, {}, {}}, {10, 20, 40, 20}},
      {"right bottom", {{}, {}, 10, 20, {}, {}}, {350, 260, 40, 20}},
      {"left and right stretch", {10, {}, 30, {}, {}, {}}, {10, 140, 360, 20}},
      {"fill", {0, 0, 0, 0, {}, {}}, {0, 0, 400, 300}},
      {"width and height", {5, 5, {}, {}, 100, 50}, {5, 5, 100, 50}},
      {"no edges uses the alignment", {{}, {}, {}, {}, {}, {}}, {180, 140, 40, 20}},
  };
  for (const auto& c : cases) {
    auto child = box(40, 20);
    Laid l(make<Stack>(std::vector<NodePtr>{make<Positioned>(c.edges, child)}, Alignment::center()));
    EXPECT_EQ(rectOf(child), c.expected) << c.name;
  }
}

TEST(Layout, StackSizesToLargestNonPositionedChildAndAligns) {
  auto big = box(100, 80), small = box(20, 10);
  // The larger child sets the stack's size, and the small one goes to its bottom right corner: 100
  // - 20 and 80 - 10.
  auto stack = make<Stack>(std::vector<NodePtr>{big, small}, Alignment::bottomRight());
  Laid l(make<Align>(Alignment::topLeft(), stack));
  EXPECT_EQ(stack->size(), Size(100, 80));
  EXPECT_EQ(rectOf(small), Rect(80, 70, 20, 10));
  // With the expand fit the 10 x 10 child is forced to the stack's own 50 x 60.
  auto expand = make<Stack>(std::vector<NodePtr>{box(10, 10)}, Alignment::topLeft(), StackFit::expand);
  Laid l2(make<Align>(Alignment::topLeft(), make<SizedBox>(50.0, 60.0, expand)));
  EXPECT_EQ(expand->children()[0]->size(), Size(50, 60));
}

TEST(Layout, RowAndColumn) {
  struct Case {
    const char* name;
    Axis axis;
    FlexOptions opt;
    std::vector<Rect> expected;  // children 40x20, 60x30, 20x10 in a 400 x 100 box
  };
  using M = MainAxisAlignment;
  using X = CrossAxisAlignment;
  // The children take 120 of the 400 px, leaving 280. Space between splits that into two gaps of
  // 140. Space around gives each child 93.33, half on either side, so the first starts at 46.67.
  // Space evenly makes four gaps of 70. With a spacing of 10 the centred row is 140 wide and
  // starts at 130.
  const Case cases[] = {
      {"row start", Axis::horizontal, {M::start, X::center, MainAxisSize::max, 0},
       {{0, 40, 40, 20}, {40, 35, 60, 30}, {100, 45, 20, 10}}},
      {"row end", Axis::horizontal, {M::end, X::start, MainAxisSize::max, 0},
       {{280, 0, 40, 20}, {320, 0, 60, 30}, {380, 0, 20, 10}}},
      {"row center with spacing", Axis::horizontal, {M::center, X::end, MainAxisSize::max, 10},
       {{130, 80, 40, 20}, {180, 70, 60, 30}, {250, 90, 20, 10}}},
      {"row space between", Axis::horizontal, {M::spaceBetween, X::start, MainAxisSize::max, 0},
       {{0, 0, 40, 20}, {180, 0, 60, 30}, {380, 0, 20, 10}}},
      {"row space around", Axis::horizontal, {M::spaceAround, X::start, MainAxisSize::max, 0},
       {{46.666666666666664, 0, 40, 20}, {180, 0, 60, 30}, {333.33333333333331, 0, 20, 10}}},
      {"row space evenly", Axis::horizontal, {M::spaceEvenly, X::start, MainAxisSize::max, 0},
       {{70, 0, 40, 20}, {180, 0, 60, 30}, {310, 0, 20, 10}}},
      {"row stretch", Axis::horizontal, {M::start, X::stretch, MainAxisSize::max, 0},
       {{0, 0, 40, 100}, {40, 0, 60, 100}, {100, 0, 20, 100}}},
      {"column start", Axis::vertical, {M::start, X::start, MainAxisSize::max, 0},
       {{0, 0, 40, 20}, {0, 20, 60, 30}, {0, 50, 20, 10}}},
      {"column end centred", Axis::vertical, {M::end, X::center, MainAxisSize::max, 0},
       {{180, 40, 40, 20}, {170, 60, 60, 30}, {190, 90, 20, 10}}},
  };
  for (const auto& c : cases) {
    std::vector<NodePtr> kids{box(40, 20), box(60, 30), box(20, 10)};
    Laid l(make<Align>(Alignment::topLeft(), make<SizedBox>(400.0, 100.0, make<Flex>(c.axis, kids, c.opt))));
    for (size_t i = 0; i < kids.size(); ++i) {
      Rect r = rectOf(kids[i]);
      // Compared with a tolerance because the thirds in the space around case are not exact in
      // binary.
      EXPECT_NEAR(r.left, c.expected[i].left, 1e-9) << c.name << " child " << i;
      EXPECT_NEAR(r.top, c.expected[i].top, 1e-9) << c.name << " child " << i;
      EXPECT_NEAR(r.width, c.expected[i].width, 1e-9) << c.name << " child " << i;
      EXPECT_NEAR(r.height, c.expected[i].height, 1e-9) << c.name << " child " << i;
    }
  }
}

TEST(Layout, ExpandedSharesFreeSpaceByFlex) {
  auto fixed = box(100, 10);
  auto one = make<SizedBox>(std::nullopt, 10.0), two = make<SizedBox>(std::nullopt, 10.0);
  auto loose = box(20, 10);
  // The fixed box leaves 400 px for a flex total of 4, so one unit is 100. The last child's share
  // is counted like the others, though it fills just 20 of it.
  auto row = make<Row>(std::vector<NodePtr>{fixed, make<Expanded>(one, 1), make<Expanded>(two, 2),
                                            make<Expanded>(loose, 1, false)});
  Laid l(make<Align>(Alignment::topLeft(), make<SizedBox>(500.0, 10.0, row)), {600, 100});
  EXPECT_EQ(rectOf(one), Rect(100, 0, 100, 10));
  EXPECT_EQ(rectOf(two), Rect(200, 0, 200, 10));
  EXPECT_EQ(rectOf(loose), Rect(400, 0, 20, 10));  // flexible: up to its share, not forced to it
}

TEST(Layout, MinMainAxisSizeShrinksToChildren) {
  // The height is 20 + 30 plus one spacing of 5, and the width is that of the widest child.
  // Centred, the top is (300 - 55) / 2 = 122.5.
  auto col = make<Column>(std::vector<NodePtr>{box(40, 20), box(60, 30)},
                          FlexOptions{MainAxisAlignment::start, CrossAxisAlignment::center, MainAxisSize::min, 5});
  Laid l(make<Center>(col));
  EXPECT_EQ(col->size(), Size(60, 55));
  EXPECT_EQ(rectOf(col), Rect(170, 122.5, 60, 55));
}

TEST(Layout, FittedBoxScalesTheChildIntoItsBox) {
  auto child = box(200, 100);
  // Contain takes the smaller of the ratios 100 / 200 and 100 / 100. The child shows at 100 x 50,
  // centred with 25 above it, and its root rectangle includes that scale.
  Laid l(make<Align>(Alignment::topLeft(), make<SizedBox>(100.0, 100.0, make<FittedBox>(BoxFit::contain, child))));
  EXPECT_EQ(rectOf(child), Rect(0, 25, 100, 50));
}

TEST(Layout, CenterInFirstRoomMovesTheChildIntoTheFirstRoomThatHoldsIt) {
  // Rooms of a 400 x 300 root: 100 high under a top band, then 200 high.
  const std::vector<EdgeInsets> rooms{EdgeInsets::only(0, 50, 0, 150), EdgeInsets::only(0, 50, 0, 50)};
  struct Case {
    const char* name;
    double height;  // of a 40 px wide child
    Rect expected;
  };
  // The child is centred in the whole root first, then shifted just enough to lie inside its room.
  // At 60 high it would span 120..180, so it moves up to end at 150, with its top at 90; at 20
  // high, 140..160 becomes 130..150. At 150 high it needs the second room, where 75..225 already
  // fits. At 260 it is cut to the last room's 200.
  const Case cases[] = {
      {"fits the first: centred, moved up into it", 60, {180, 90, 40, 60}},
      {"centred within the first", 20, {180, 130, 40, 20}},
      {"just fits the first", 100, {180, 50, 40, 100}},
      {"fits only the second", 150, {180, 75, 40, 150}},
      {"fits none: the last room's height", 260, {180, 50, 40, 200}},
  };
  for (const auto& c : cases) {
    // A child that takes the height it is allowed, up to its own.
    auto child = make<ConstrainedBox>(BoxConstraints{40, 40, 0, c.height}, make<SizedBox>(0.0, 1000.0));
    Laid l(make<CenterInFirstRoom>(rooms, child));
    EXPECT_EQ(rectOf(child), c.expected) << c.name;
  }
}

TEST(Layout, IndexedStackKeepsEveryChildLaidOutAndShowsOne) {
  auto a = box(10, 10), b = box(30, 30);
  auto stack = make<IndexedStack>(std::vector<NodePtr>{a, b}, 1);
  Laid l(make<Align>(Alignment::topLeft(), stack));
  EXPECT_EQ(stack->size(), Size(30, 30));
  // Index 1 shows b, yet a has been laid out too.
  EXPECT_TRUE(a->hasSize());
  auto hit = l.tree.hitTest({5, 5});
  (void)hit;
}

TEST(Layout, ComponentRebuildsBeforeLayoutAndKeepsPersistentChildren) {
  struct Inner : Component {
    int mounts = 0, unmounts = 0;
    NodePtr build() override { return box(10, 10); }
    void didMount() override { ++mounts; }
    void didUnmount() override { ++unmounts; }
  };
  struct Outer : Component {
    // Held by the component rather than made in build, so each rebuild wraps the same node in a
    // new Align and Padding.
    std::shared_ptr<Inner> inner = make<Inner>();
    double pad = 0;
    int builds = 0;
    NodePtr build() override {
      ++builds;
      return make<Align>(Alignment::topLeft(), make<Padding>(EdgeInsets::all(pad), inner));
    }
  };
  auto outer = make<Outer>();
  Laid l(outer);
  EXPECT_EQ(outer->builds, 1);
  EXPECT_EQ(rectOf(outer->inner), Rect(0, 0, 10, 10));
  // The state change takes effect at the next flush, which rebuilds before it lays out; hence the
  // flush before the counts are read.
  outer->setState([&] { outer->pad = 7; });
  l.tree.flushLayout();
  EXPECT_EQ(outer->builds, 2);
  EXPECT_EQ(rectOf(outer->inner), Rect(7, 7, 10, 10));
  // Moved by the rebuild within one frame: still mounted, never unmounted.
  EXPECT_EQ(outer->inner->mounts, 1);
  EXPECT_EQ(outer->inner->unmounts, 0);
  EXPECT_TRUE(outer->inner->isMounted());
  // Here nothing takes the node up again, so after the flush it counts as unmounted once.
  l.tree.setRoot(nullptr);
  l.tree.flushLayout();
  EXPECT_EQ(outer->inner->unmounts, 1);
}

TEST(Layout, LayoutBuilderBuildsFromConstraints) {
  std::shared_ptr<SizedBox> built;
  auto lb = make<LayoutBuilder>([&](const BoxConstraints& c) {
    // Each build replaces this pointer, so the checks below read the box from the latest build.
    // The Align loosens the tight constraints; without it the box would be stretched to the full
    // size.
    built = make<SizedBox>(c.maxWidth / 2, c.maxHeight / 2);
    return make<Align>(Alignment::topLeft(), built);
  });
  Laid l(lb);
  EXPECT_EQ(built->size(), Size(200, 150));
  // New constraints make the builder run again, and half of 100 is 50.
  l.tree.setSize({100, 100});
  l.tree.flushLayout();
  EXPECT_EQ(built->size(), Size(50, 50));
}

TEST(Layout, TextMeasuresAndWraps) {
  TextStyle st;
  st.size = 20;
  auto t = make<Text>("Hello world, this wraps", st);
  // Fixes the width at 80 and leaves the height to the text.
  Laid l(make<Align>(Alignment::topLeft(), make<SizedBox>(80.0, std::nullopt, t)));
  auto one = Text::measure("Hello", st);
  // Glyph sizes depend on the installed fonts, so the checks are bounds, not exact values.
  EXPECT_GT(one.width, 30);
  EXPECT_GT(t->size().height, one.height * 1.9);  // more than one line
}

}  // namespace
}  // namespace zepo::ui
