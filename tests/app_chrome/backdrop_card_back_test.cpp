// The menu backdrop and the card back, painted offscreen and probed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/paint/brand_logo.hpp"
#include "app/paint/card_back_logo.hpp"
#include "app/paint/menu_backdrop.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "test_support.hpp"

namespace zepo::paint {
namespace {

using testing::samePixels;
using ui::Color;
using ui::Image;
using ui::Point;
using ui::Size;

Image backdrop(double t, Size size = Size(320, 200)) {
  MenuBackdropPainter p{t};
  return ui::renderPainter(size, [&](cairo_t* cr) { p.paint(cr, size); });
}

int brightness(Color c) { return c.red() + c.green() + c.blue(); }

// The wash alone, without the ghost suits.
Image washOnly(Size size) {
  return ui::renderPainter(size, [&](cairo_t* cr) {
    const double s = size.shortestSide(), side = 2 * 0.95 * s;
    ui::Gradient::radial({0, -0.12}, 1.05, {0xFF14181E, 0xFF0A0C0F, 0xFF070809}, {0, 0.55, 1})
        .apply(cr, ui::Rect::fromCenter(size.center(), side, side));
    cairo_paint(cr);
  });
}

TEST(MenuBackdropPaint, OpaqueDarkWashLighterAboveTheMiddle) {
  Image img = backdrop(0.5);
  for (Point p : {Point(0, 0), Point(319, 0), Point(0, 199), Point(319, 199), Point(160, 100)})
    EXPECT_EQ(img.pixel(int(p.x), int(p.y)).alpha(), 255) << p.x << "," << p.y;
  Image wash = washOnly(Size(320, 200));
  EXPECT_GT(brightness(wash.pixel(160, 80)), brightness(wash.pixel(160, 199)));
  EXPECT_GT(brightness(img.pixel(160, 80)), brightness(img.pixel(160, 199)));
}

TEST(MenuBackdropPaint, GhostSuitsAreFaintLargeShapes) {
  Size size(1280, 720);
  Image img = backdrop(0.5, size), wash = washOnly(size);
  int most = 0;
  for (int y = 0; y < 720; y += 8)
    for (int x = 0; x < 1280; x += 8) {
      Color a = img.pixel(x, y), b = wash.pixel(x, y);
      int d = a.red() - b.red();
      EXPECT_GE(d, -1);
      most = std::max(most, d);
    }
  // Each ghost adds white at 4 % or less.
  EXPECT_LE(most, 21);
  // Deep inside the ghost spade (the lower right corner) its light is full;
  // the top middle lies outside the spade, under the heart only.
  int corner = img.pixel(1275, 715).red() - wash.pixel(1275, 715).red();
  EXPECT_NEAR(corner, 10, 2);
  EXPECT_LT(img.pixel(640, 5).red() - wash.pixel(640, 5).red(), 11);
}

TEST(MenuBackdropPaint, MiddleOfTheDriftIsTheSameEveryTime) {
  EXPECT_TRUE(samePixels(backdrop(0.5), backdrop(0.5)));
  EXPECT_FALSE(samePixels(backdrop(0.5), backdrop(0.0)));
  MenuBackdropPainter a{0.5};
  EXPECT_FALSE(a.shouldRepaint(MenuBackdropPainter{0.5}));
  EXPECT_TRUE(a.shouldRepaint(MenuBackdropPainter{0.25}));
}

// The drift copies a kept picture: every step, painted from the kept
// picture, matches the picture painted anew pixel for pixel, at several
// sizes and device scales, also after another size was painted between.
TEST(MenuBackdropPaint, KeptPictureMatchesAFreshOne) {
  struct Case {
    Size size;
    double scale;
  };
  for (const Case& c : {Case{Size(1280, 720), 1}, Case{Size(320, 200), 1}, Case{Size(301, 177), 2},
                        Case{Size(640, 360), 1.5}}) {
    auto render = [&](double t, bool kept) {
      const Size px(std::ceil(c.size.width * c.scale), std::ceil(c.size.height * c.scale));
      return ui::renderPainter(px, [&](cairo_t* cr) {
        cairo_scale(cr, c.scale, c.scale);
        MenuBackdropPainter p{t};
        if (kept) p.paint(cr, c.size);
        else p.paintUncached(cr, c.size);
      });
    };
    for (double t : {0.0, 0.125, 0.5, 0.875, 1.0}) {
      Image fresh = render(t, false);
      backdrop(0.3, Size(200, 100));  // another size in between
      EXPECT_TRUE(samePixels(render(t, true), fresh)) << c.size.width << "x" << c.size.height << " @" << c.scale
                                                      << " t=" << t;
    }
  }
}

// A step of the drift moves the whole painting by whole pixels: the ends
// show the middle's pixels shifted.
TEST(MenuBackdropPaint, DriftMovesTheSamePicture) {
  const Size size(1280, 720);
  Image middle = backdrop(0.5, size), start = backdrop(0.0, size);
  // At the start the picture lies 10 pixels left and 4 up of the middle.
  const int dx = -10, dy = -4;
  int compared = 0;
  for (int y = 20; y < 700; y += 37)
    for (int x = 20; x < 1260; x += 41) {
      ASSERT_EQ(start.pixel(x + dx, y + dy), middle.pixel(x, y)) << x << "," << y;
      ++compared;
    }
  EXPECT_GT(compared, 500);
}

TEST(MenuBackdropPaint, EmptyCanvasPaintsNothing) {
  MenuBackdropPainter p{0.5};
  Image img = ui::renderPainter(Size(10, 10), [&](cairo_t* cr) { p.paint(cr, Size(0, 0)); });
  EXPECT_EQ(img.totalAlpha(), 0);
}

// ---------------------------------------------------------------- card back

TEST(CardBackLayout, UprightAndTurnedTunes) {
  CardBackLayout up = cardBackLayout(kUprightTune, Size(70, 100));
  EXPECT_NEAR(up.wordmarkOrigin.x, 4.9, 1e-9);
  EXPECT_NEAR(up.wordmarkOrigin.y, 10, 1e-9);
  EXPECT_NEAR(up.wordmarkHeight, 19.6, 1e-9);
  EXPECT_NEAR(up.spadeCenter.x, 54.6, 1e-9);
  EXPECT_NEAR(up.spadeCenter.y, 78, 1e-9);
  EXPECT_NEAR(up.spadeSize, 42, 1e-9);
  CardBackLayout turned = cardBackLayout(kTurnedTune, Size(92, 226));
  EXPECT_NEAR(turned.wordmarkHeight, 23.92, 1e-9);
  EXPECT_NEAR(turned.spadeSize, 82.8, 1e-9);
}

bool pinkish(Color c) { return c.alpha() == 255 && c.red() > 180 && c.green() < 150 && c.blue() > 80; }

TEST(CardBackPaint, UprightCard) {
  Image img = ui::renderPainter(Size(70, 100), [](cairo_t* cr) { paintCardBack(cr, Size(70, 100)); });
  EXPECT_EQ(img.pixel(10, 50), Color(kCardBackFill));   // between wordmark and spade
  Color border = img.pixel(35, 0);                       // the 1-unit line on the top edge
  EXPECT_EQ(border, Color(kCardBackBorder));
  EXPECT_EQ(img.pixel(0, 0).alpha(), 0);                 // outside the rounded corner
  EXPECT_TRUE(pinkish(img.pixel(55, 80)));               // the spade's body
  EXPECT_TRUE(pinkish(img.pixel(68, 78)));               // cropped at the right edge
  // The engraved wordmark: the Z's top bar at path (40, 10) lies at
  // (4.9 + 40 * 0.196, 10 + 10 * 0.196).
  Color z = img.pixel(int(4.9 + 40 * 0.196), int(10 + 10 * 0.196));
  EXPECT_LT(brightness(z), brightness(Color(kCardBackFill)));
  // Nothing of the logo spills outside the card's shape.
  for (int y : {2, 50, 98}) EXPECT_LE(img.pixel(69, y).alpha(), 255);
  EXPECT_EQ(img.pixel(69, 99).alpha(), 0);
}

TEST(CardBackPaint, LogoTurnedAQuarterCounterClockwise) {
  Size size(226, 92);
  Image img = ui::renderPainter(size, [&](cairo_t* cr) { paintCardBack(cr, size, 6, -1); });
  // Laid out on 92 x 226, then turned: the spade's centre (62.56, 185.32)
  // lands at (185.32, 29.44), the wordmark's origin (7.36, 22.6) at (22.6, 84.64).
  EXPECT_TRUE(pinkish(img.pixel(185, 30)));
  EXPECT_FALSE(pinkish(img.pixel(40, 60)));
  // The wordmark now reads upwards: its Z's top bar, path (40, 10) at
  // height 23.92, is at logo (7.36 + 9.57, 22.6 + 2.39) -> card (25, 75).
  Color z = img.pixel(25, 75);
  EXPECT_LT(brightness(z), brightness(Color(kCardBackFill)));
  EXPECT_EQ(img.pixel(120, 80), Color(kCardBackFill));
}

TEST(CardBackPaint, PainterRepaintsOnANewRadius) {
  PlayingCardBackPainter a{6};
  EXPECT_FALSE(a.shouldRepaint(PlayingCardBackPainter{6}));
  EXPECT_TRUE(a.shouldRepaint(PlayingCardBackPainter{8}));
  EXPECT_TRUE(PlayingCardBackPainter{NAN}.shouldRepaint(PlayingCardBackPainter{NAN}));
}

}  // namespace
}  // namespace zepo::paint
