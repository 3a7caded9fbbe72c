// Table metrics, card geometry and trick slots as tables of cases.
#include <gtest/gtest.h>

#include <cmath>

#include "app/table/card_faces.hpp"
#include "app/table/game_layout.hpp"

namespace zepo::table {
namespace {

// Pins the table's layout numbers by calling the geometry functions directly, without a widget
// tree or a scheduler. Window sizes go through GameLayout::forWindow, whose result then supplies
// the card sizes, while trick slots and card faces are computed from a card size passed in. The
// expected values are literals or short formulas written out here, so a deliberate change of a
// metric has to be repeated in them.
TEST(GameLayoutTest, MetricsFollowTheWindow) {
  // The 359 and 360 rows straddle a switch: below 360 the badge is 42 with gap 10, from 360 on it
  // is 36 with gap 14. The scale stops at 1 on wide windows, where 1600 / 390 would exceed 4.
  struct Case {
    Size window;
    double scale, avatarScale, badgeSize, badgeGap;
  } cases[] = {
      {{390, 844}, 1.0, 1.0, 36, 14},
      {{280, 600}, 0.72, 1.0, 42, 10},  // 0.718 clamped
      {{1600, 1000}, 1.0, 1.25, 36, 14},
      {{359, 800}, 359 / 390.0, 1.0, 42, 10},
      {{360, 800}, 360 / 390.0, 1.0, 36, 14},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.window.width << "x" << c.window.height);
    auto g = GameLayout::forWindow(c.window);
    EXPECT_DOUBLE_EQ(g.scale, c.scale);
    EXPECT_DOUBLE_EQ(g.avatarScale, c.avatarScale);
    EXPECT_EQ(g.badgeSize, c.badgeSize);
    EXPECT_EQ(g.badgeGap, c.badgeGap);
  }
  // Dots shrink to 31/32 at most on narrow windows.
  auto narrow = GameLayout::forWindow({300, 700});
  // 16 * 31 / 32 = 15.5 and 6 * 31 / 32 = 5.8125, although the window's own ratio is 300 / 390,
  // about 0.77.
  EXPECT_DOUBLE_EQ(narrow.dotSize, 15.5);
  EXPECT_DOUBLE_EQ(narrow.dotGap, 5.8125);
  auto wide = GameLayout::forWindow({1280, 720});
  EXPECT_DOUBLE_EQ(wide.dotSize, 16);
}

TEST(GameLayoutTest, CardSizes) {
  GameLayout unit = GameLayout::forWindow({390, 844});
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(unit.handCard(), (CardSize{66, 92.4}));
  EXPECT_EQ(unit.tableCard(), (CardSize{60, 84}));
  GameLayout small = GameLayout::forWindow({280, 600});
  EXPECT_DOUBLE_EQ(small.handCard().width, 66 * 0.72);
  EXPECT_DOUBLE_EQ(small.tableCard().height, 84 * 0.72);
  EXPECT_DOUBLE_EQ(DealPacketVisual{1}.boxSize().width, 66);
  EXPECT_DOUBLE_EQ(DealPacketVisual{1}.boxSize().height, 90);
}

TEST(GameLayoutTest, TrickPaintOrderPutsLaterCardsOnTop) {
  // Entries missing from the first list come first, in the order of the second; the first list
  // follows in its own order, so its last entry is painted on top.
  EXPECT_EQ(trickCardPaintOrder({3, 0}, {0, 1, 2, 3}), (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(trickCardPaintOrder({}, {0, 1, 2, 3}), (std::vector<int>{0, 1, 2, 3}));
  // The second list is not sorted here: 0, 3, 2 remain in its order before 4, 1, 5.
  EXPECT_EQ(trickCardPaintOrder({4, 1, 5}, {0, 5, 4, 3, 2, 1}), (std::vector<int>{0, 3, 2, 4, 1, 5}));
}

TEST(TrickSlotTest, SeatsOfFourAndSixTables) {
  const CardSize card{60, 84};
  // A corner alignment has length sqrt(2), so dividing by it gives a unit diagonal: bottom right
  // at 520 is about (99, 132.9). Positive y points down.
  const double s2 = std::sqrt(2.0);
  struct Case {
    const char* name;
    Alignment alignment;
    Size area;
    Point offset;
  } cases[] = {
      // Four seats on a small felt: one card plus 10 from the centre.
      {"4 small bottom", Alignment::bottomCenter(), {360, 360}, {0, 94}},
      {"4 small left", Alignment::centerLeft(), {360, 360}, {-70, 0}},
      {"4 small top", Alignment::topCenter(), {360, 360}, {0, -94}},
      {"4 small right", Alignment::centerRight(), {360, 360}, {70, 0}},
      // On 520 and more twice as far.
      {"4 large bottom", Alignment::bottomCenter(), {600, 520}, {0, 188}},
      {"4 large right", Alignment::centerRight(), {600, 520}, {140, 0}},
      // Half way between.
      {"4 mid top", Alignment::topCenter(), {440, 440}, {0, -141}},
      // Never beyond the reach: (area - card) / 2 + 0.4 card.
      {"4 reach", Alignment::bottomCenter(), {520, 150}, {0, (150 - 84) / 2.0 + 0.4 * 84}},
      // Six seats: the corners are diagonals scaled per axis.
      {"6 bottom", Alignment::bottomCenter(), {520, 520}, {0, 188}},
      {"6 bottom right", Alignment::bottomRight(), {520, 520}, {140 / s2, 188 / s2}},
      {"6 top right", Alignment::topRight(), {520, 520}, {140 / s2, -188 / s2}},
      {"6 top", Alignment::topCenter(), {520, 520}, {0, -188}},
      {"6 top left", Alignment::topLeft(), {520, 520}, {-140 / s2, -188 / s2}},
      {"6 bottom left", Alignment::bottomLeft(), {360, 360}, {-70 / s2, 94 / s2}},
      {"centre", Alignment::center(), {520, 520}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Point p = trickSlotOffset(card, c.alignment, c.area);
    EXPECT_NEAR(p.x, c.offset.x, 1e-9);
    EXPECT_NEAR(p.y, c.offset.y, 1e-9);
  }
}

TEST(TrickFlyCurveTest, Values) {
  TrickFlyCurve f;
  EXPECT_DOUBLE_EQ(f(0), 0);
  EXPECT_DOUBLE_EQ(f(1), 1);
  // Below the linear 0.5: the remaining 0.6875 is covered in the second half.
  EXPECT_DOUBLE_EQ(f(0.5), 0.3125);
}

TEST(CardFaceGeometryTest, TableCardAtScaleOne) {
  auto g = CardFaceGeometry::of({60, 84});
  EXPECT_NEAR(g.cornerRadius, 6.65, 1e-12);
  EXPECT_NEAR(g.indexFontSize, 20.1875, 1e-12);
  EXPECT_DOUBLE_EQ(g.pipSize, 51);
  EXPECT_NEAR(g.indexOrigin.x, 4, 1e-12);
  EXPECT_NEAR(g.indexOrigin.y, 2, 1e-12);
  // The large pip runs off the bottom right corner.
  EXPECT_GT(g.pipBox.right(), 60);
  EXPECT_GT(g.pipBox.bottom(), 84);
  // Here (10.68, 20.58), which puts the pip's centre at (40.68, 62.58); half of 51 further on is
  // 66.18 and 88.08, past both card edges.
  Point off = oversizedPipOffsetFromCardCenter({60, 84});
  EXPECT_NEAR(g.pipBox.center().x - 30, off.x, 1e-9);
  EXPECT_NEAR(g.pipBox.center().y - 42, off.y, 1e-9);
  EXPECT_NEAR(off.x, 0.45 * 60 - 0.32 * 51, 1e-12);
  EXPECT_NEAR(off.y, 42 - 0.42 * 51, 1e-12);
  EXPECT_NEAR((PlayingCardBack{{60, 84}}.cornerRadius()), 4.75, 1e-12);
}

}  // namespace
}  // namespace zepo::table
