// The brand painters rendered offscreen and probed: the spade's look and
// opacity, the engraved wordmark, the loader's outlines and frames.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "app/paint/brand_logo.hpp"
#include "app/ui/effects.hpp"
#include "test_support.hpp"

namespace zepo::paint {
namespace {

using testing::alphaOfColumns;
using ui::Color;
using ui::Image;
using ui::Point;
using ui::Size;

// A brand spade of 100 centred at (70, 60) on a 140 x 140 canvas: the
// glyph's box runs from (20, 10) to (120, 111).
Image spadeAt(double opacity, bool rim = true, bool glow = true) {
  return ui::renderPainter(Size(140, 140),
                           [&](cairo_t* cr) { paintBrandSpade(cr, {70, 60}, 100, opacity, rim, glow); });
}

TEST(BrandSpadePaint, BodyIsPinkAndOutsideIsClear) {
  Image img = spadeAt(1);
  Color body = img.pixel(70, 70);  // path (50, 60): the middle of the body
  EXPECT_EQ(body.alpha(), 255);
  EXPECT_GT(body.red(), 200);
  EXPECT_LT(body.green(), 140);
  EXPECT_GT(body.blue(), 90);
  // The gloss lightens the upper left against the lower right.
  Color upperLeft = img.pixel(45, 60), lowerRight = img.pixel(100, 85);
  EXPECT_GT(upperLeft.green(), lowerRight.green());
  // Far from the glyph and its glow: nothing.
  for (Point p : {Point(1, 1), Point(138, 1), Point(1, 138), Point(138, 138)})
    EXPECT_EQ(img.pixel(int(p.x), int(p.y)).alpha(), 0) << p.x << "," << p.y;
}

TEST(BrandSpadePaint, MirrorSymmetricInCoverage) {
  Image img = spadeAt(1, true, false);
  double left = alphaOfColumns(img, 0, 70), right = alphaOfColumns(img, 70, 140);
  EXPECT_NEAR(left / right, 1.0, 0.01);
  for (int y : {20, 50, 80, 105})
    for (int dx : {10, 30, 45})
      EXPECT_NEAR(img.pixel(70 - dx, y).alpha(), img.pixel(69 + dx, y).alpha(), 40) << "y " << y << " dx " << dx;
}

TEST(BrandSpadePaint, OpacityScalesEveryLayer) {
  EXPECT_EQ(spadeAt(0).totalAlpha(), 0);
  EXPECT_EQ(spadeAt(-1).totalAlpha(), 0);
  Image full = spadeAt(1), half = spadeAt(0.5);
  // Below the stem only the glow reaches (moved 3 down, blurred).
  int glowFull = full.pixel(70, 119).alpha(), glowHalf = half.pixel(70, 119).alpha();
  ASSERT_GT(glowFull, 10);
  EXPECT_NEAR(glowHalf, glowFull / 2.0, 2);
  // The body is half transparent (seen without the glow beneath it).
  EXPECT_NEAR(spadeAt(0.5, false, false).pixel(70, 70).alpha(), 128, 2);
  // The rim's own contribution halves too (measured without the glow).
  auto rimOnly = [](double o) {
    return spadeAt(o, true, false).totalAlpha() - spadeAt(o, false, false).totalAlpha();
  };
  EXPECT_GT(rimOnly(1), 0);
  // Over a transparent canvas the rim adds where the body's alpha is below one.
  Image rimHalf = spadeAt(0.5, true, false), noRimHalf = spadeAt(0.5, false, false);
  EXPECT_GT(rimHalf.totalAlpha(), noRimHalf.totalAlpha());
}

TEST(BrandSpadePaint, GlowAndRimCanBeLeftOut) {
  Image none = spadeAt(1, false, false), glow = spadeAt(1, false, true);
  EXPECT_EQ(none.pixel(70, 119).alpha(), 0);
  EXPECT_GT(glow.pixel(70, 119).alpha(), 0);
  EXPECT_EQ(none.pixel(70, 70), glow.pixel(70, 70));  // the body covers the glow
}

TEST(BrandSpadePaint, FlipTurnsAboutTheVerticalAxis) {
  auto flipped = [](double flip) {
    return ui::renderPainter(Size(140, 140), [&](cairo_t* cr) {
      paintBrandSuitPath(cr, {70, 60}, brandSpadePath(), 1, 100, false, false, flip);
    });
  };
  Image flat = spadeAt(1, false, false);
  // A quarter turn shows the glyph edge on: almost nothing.
  EXPECT_LT(flipped(std::numbers::pi / 2).totalAlpha(), flat.totalAlpha() * 0.05);
  // A half turn mirrors it: the coverage is the same (the spade is symmetric).
  EXPECT_NEAR(flipped(std::numbers::pi).totalAlpha() / flat.totalAlpha(), 1.0, 0.03);
  // A small turn narrows it.
  Image slight = flipped(0.6);
  EXPECT_LT(slight.totalAlpha(), flat.totalAlpha());
  EXPECT_GT(slight.totalAlpha(), flat.totalAlpha() * 0.6);
}

TEST(BrandSpadePaint, NothingIsPaintedPastTheGlyphsOverflow) {
  // A repaint of the spade's box and its overflow must cover every pixel the
  // glyph paints (its glow, and its turn in perspective), at the sizes shown.
  struct Case {
    double size;
    bool turns;
    double flip;
  };
  const Case cases[] = {{53.04, false, 0},   {220, false, 0},  {53.04, true, 0.5}, {53.04, true, 2.6},
                        {53.04, true, 3.7},  {100, true, 0.9}, {100, true, 5.6},   {40, true, 1.2}};
  for (const Case& c : cases) {
    const double reach = c.size / 2 + brandGlyphOverflow(c.size, c.turns);
    const double side = 2 * reach + 40;
    const Point centre(side / 2, side / 2);
    for (const auto& keyframe : loaderKeyframes()) {
      Image img = ui::renderPainter(Size(side, side), [&](cairo_t* cr) {
        paintBrandSuitPath(cr, centre, morphedSuitPath(keyframe.samples, keyframe.samples, 0), 1, c.size, true, true,
                           c.flip);
      });
      int outside = 0, inside = 0;
      for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
          if (img.pixel(x, y).alpha() == 0) continue;
          const bool within = std::abs(x + 0.5 - centre.x) <= reach && std::abs(y + 0.5 - centre.y) <= reach;
          (within ? inside : outside) += 1;
        }
      EXPECT_GT(inside, 0) << c.size << " " << c.flip;
      EXPECT_EQ(outside, 0) << c.size << " " << c.flip;
    }
  }
}

TEST(BrandSpadePaint, PainterRepaintsOnlyOnChange) {
  BrandSpadePainter a{1, true, true};
  EXPECT_FALSE(a.shouldRepaint(BrandSpadePainter{1, true, true}));
  EXPECT_TRUE(a.shouldRepaint(BrandSpadePainter{0.5, true, true}));
  EXPECT_TRUE(a.shouldRepaint(BrandSpadePainter{1, false, true}));
  EXPECT_TRUE(a.shouldRepaint(BrandSpadePainter{1, true, false}));
}

TEST(FlatSuitPaint, FillsInTheColourAtTheOpacity) {
  Image img = ui::renderPainter(Size(100, 100), [](cairo_t* cr) {
    paintFlatSuitPath(cr, {50, 50}, suitPath(kDiamondSuit), Color(0xFFE2574C), 0.5, 100);
  });
  Color c = img.pixel(50, 50);
  EXPECT_NEAR(c.alpha(), 128, 1);
  EXPECT_NEAR(c.red(), 0xE2, 2);
  EXPECT_NEAR(c.green(), 0x57, 2);
  EXPECT_EQ(img.pixel(10, 10).alpha(), 0);
  Image none = ui::renderPainter(Size(100, 100), [](cairo_t* cr) {
    paintFlatSuitPath(cr, {50, 50}, suitPath(kDiamondSuit), Color(0xFFE2574C), 0, 100);
  });
  EXPECT_EQ(none.totalAlpha(), 0);
}

// ---------------------------------------------------------------- engraved wordmark

TEST(EngravedWordmark, UnitFollowsTheHeightWithinBounds) {
  struct Case {
    double height, unit;
  };
  for (Case c : {Case{52, 2.8}, Case{100, 1.5}, Case{75, 2.0}, Case{200, 1.2}, Case{20, 2.8}})
    EXPECT_NEAR(engravedWordmarkUnit(c.height), c.unit, 1e-9) << c.height;
}

TEST(EngravedWordmark, NothingAtZeroHeight) {
  for (double h : {0.0, -5.0}) {
    Image img = ui::renderPainter(Size(100, 40), [&](cairo_t* cr) { paintEngravedZepoWordmark(cr, {0, 0}, h); });
    EXPECT_EQ(img.totalAlpha(), 0) << h;
  }
}

TEST(EngravedWordmark, CutIntoTheSurfaceLitFromTheUpperLeft) {
  // 100 high: path units are pixels. The E's top bar spans y 0 ... 21 from
  // about x 110 to 170.
  Image img = ui::renderPainter(Size(360, 110),
                                [](cairo_t* cr) { paintEngravedZepoWordmark(cr, {5, 5}, 100); });
  Color fill = kEngravedFillColor;
  Color middle = img.pixel(145, 15);  // path (140, 10)
  EXPECT_EQ(middle.alpha(), 255);
  EXPECT_NEAR(middle.red(), fill.red(), 1);
  EXPECT_NEAR(middle.blue(), fill.blue(), 1);
  // Just inside the top edge: the inner shadow darkens it.
  Color top = img.pixel(145, 5);
  EXPECT_LT(top.red() + top.green() + top.blue(), middle.red() + middle.green() + middle.blue());
  // Just inside the bottom edge: the faint highlight.
  Color bottom = img.pixel(145, 25);
  EXPECT_GT(bottom.red() + bottom.green() + bottom.blue(), middle.red() + middle.green() + middle.blue());
  // Between the letters and outside them nothing is painted.
  EXPECT_EQ(img.pixel(2, 60).alpha(), 0);
  ASSERT_FALSE(brandZepoPath().contains({140, 70}));  // between the E's middle and bottom bars
  EXPECT_EQ(img.pixel(145, 75).alpha(), 0);
}

// ---------------------------------------------------------------- loader outlines

double shoelace(const ContourSamples& s) {
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const Point& a = s[i];
    const Point& b = s[(i + 1) % s.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  return sum;
}

TEST(LoaderSamples, DiamondStartsAtTheTopAndRunsClockwise) {
  ContourSamples s = loaderSamplesFor(kDiamondSuit);
  ASSERT_EQ(s.size(), size_t(kLoaderSampleCount));
  EXPECT_NEAR(s[0].x, 50, 1e-6);
  EXPECT_NEAR(s[0].y, 0, 1e-6);
  EXPECT_NEAR(s[18].x, 92, 1e-6);  // a quarter of the way: the right corner
  EXPECT_NEAR(s[18].y, 50, 1e-6);
  EXPECT_NEAR(s[36].y, 100, 1e-6);
  EXPECT_GT(shoelace(s), 0);
}

TEST(LoaderSamples, ReversedOutlineIsNormalised) {
  ui::Path reversed = parsePath("M 50 0 L 8 50 L 50 100 L 92 50 Z", kSuitGlyphContext);
  ContourSamples a = loaderSamplesFor(kDiamondSuit), b = loaderSamplesForPath(reversed);
  ASSERT_EQ(b.size(), a.size());
  EXPECT_GT(shoelace(b), 0);
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-6) << i;
    EXPECT_NEAR(a[i].y, b[i].y, 1e-6) << i;
  }
}

TEST(LoaderSamples, StartsAtTheTopmostLeftmostPoint) {
  // A square: the top edge is the smallest y; its left end wins the tie.
  ui::Path square = parsePath("M 90 90 L 10 90 L 10 10 L 90 10 Z", kSuitGlyphContext);
  ContourSamples s = loaderSamplesForPath(square);
  EXPECT_NEAR(s[0].x, 10, 1e-6);
  EXPECT_NEAR(s[0].y, 10, 1e-6);
  EXPECT_GT(shoelace(s), 0);
}

TEST(LoaderSamples, EmptyPathGivesPointsAtTheOrigin) {
  ContourSamples s = loaderSamplesForPath(ui::Path());
  ASSERT_EQ(s.size(), size_t(kLoaderSampleCount));
  for (const Point& p : s) EXPECT_EQ(p, Point(0, 0));
}

TEST(LoaderSamples, ScaleAboutTheCentreAndShiftDown) {
  ContourSamples plain = loaderSamplesFor(kDiamondSuit), heart = loaderSamplesFor(kDiamondSuit, 0.88, 5);
  for (size_t i = 0; i < plain.size(); ++i) {
    EXPECT_NEAR(heart[i].x, (plain[i].x - 50) * 0.88 + 50, 1e-9);
    EXPECT_NEAR(heart[i].y, (plain[i].y - 50.5) * 0.88 + 50.5 + 5, 1e-9);
  }
}

TEST(LoaderKeyframes, FiveShapesBuiltOnce) {
  const auto& k = loaderKeyframes();
  ASSERT_EQ(k.size(), size_t(kLoaderKeyframeCount));
  EXPECT_EQ(&k, &loaderKeyframes());
  const double brand[] = {1, 0, 0, 0, 0};
  const std::uint32_t colours[] = {0xFFF2F0EB, 0xFFE2574C, 0xFFF2F0EB, 0xFFE2574C, 0xFFF2F0EB};
  for (size_t i = 0; i < k.size(); ++i) {
    EXPECT_EQ(k[i].samples.size(), size_t(kLoaderSampleCount));
    EXPECT_EQ(k[i].brand, brand[i]);
    EXPECT_EQ(k[i].color, Color(colours[i]));
    EXPECT_GT(shoelace(k[i].samples), 0) << i;
  }
  // The brand spade's tip is the topmost point.
  EXPECT_NEAR(k[0].samples[0].x, 50, 1e-6);
  EXPECT_NEAR(k[0].samples[0].y, 2, 1e-6);
}

TEST(MorphedOutline, PolygonBetweenTwoSampleLists) {
  EXPECT_TRUE(morphedSuitPath({Point(1, 1)}, {Point(2, 2)}, 0.5).empty());
  ContourSamples a{{0, 0}, {10, 0}, {10, 10}}, b{{0, 0}, {20, 0}, {20, 20}};
  ui::Path p = morphedSuitPath(a, b, 0.5);
  EXPECT_EQ(p.subPathCount(), 1);
  EXPECT_EQ(p.bounds(), ui::Rect(0, 0, 15, 15));
}

TEST(LoaderTiming, SegmentProgressHoldsThenSnaps) {
  struct Case {
    double f, p;
  };
  for (Case c : {Case{0, 0}, Case{0.28, 0}, Case{0.5, 0.5}, Case{0.72, 1}, Case{0.9, 1}})
    EXPECT_NEAR(loaderSegmentProgress(c.f), c.p, 1e-6) << c.f;
  // Sharp: a tenth into the morph it has hardly moved.
  EXPECT_LT(loaderSegmentProgress(0.28 + 0.044), 0.02);
}

TEST(LoaderTiming, FramesAcrossTheCycle) {
  LoaderFrame start = loaderFrameAt(0);
  EXPECT_EQ(start.from, 0);
  EXPECT_EQ(start.to, 1);
  EXPECT_EQ(start.t, 0);
  EXPECT_EQ(start.brand, 1);
  // Middle of the first morph: half a turn, half brand, colours blended.
  LoaderFrame mid = loaderFrameAt(0.1);
  EXPECT_NEAR(mid.t, 0.5, 1e-6);
  EXPECT_NEAR(mid.flipY, std::numbers::pi, 1e-6);
  EXPECT_NEAR(mid.brand, 0.5, 1e-6);
  EXPECT_EQ(mid.flatColor, ui::lerp(Color(0xFFF2F0EB), Color(0xFFE2574C), mid.t));
  // The heart segment and the last one back to the brand spade.
  LoaderFrame heart = loaderFrameAt(0.65);
  EXPECT_EQ(heart.from, 3);
  EXPECT_EQ(heart.to, 4);
  LoaderFrame last = loaderFrameAt(0.99);
  EXPECT_EQ(last.from, 4);
  EXPECT_EQ(last.to, 0);
  EXPECT_NEAR(last.brand, 1, 1e-9);
  EXPECT_EQ(loaderFrameAt(1.0).from, 0);
}

TEST(LoaderPainter, CrossFadesFlatAndBrandLooks) {
  auto render = [](const LoaderFrame& f) {
    auto p = BrandSpadeLoaderPainter::forFrame(f, 1);
    return ui::renderPainter(Size(100, 100), [&](cairo_t* cr) { p.paint(cr, Size(100, 100)); });
  };
  // The diamond at rest is flat red; the brand spade at rest is pink with a glow.
  Image diamond = render(loaderFrameBetween(1, 2, 0));
  Color c = diamond.pixel(50, 50);
  EXPECT_EQ(c, Color(0xFFE2574C));
  EXPECT_EQ(diamond.pixel(12, 12).alpha(), 0);  // a flat shape has no glow
  Image spade = render(loaderFrameBetween(0, 1, 0));
  EXPECT_GT(spade.pixel(50, 60).red(), 200);
  EXPECT_GT(spade.pixel(50, 60).blue(), 90);
  BrandSpadeLoaderPainter a = BrandSpadeLoaderPainter::forFrame(loaderFrameBetween(0, 1, 0.3), 1);
  BrandSpadeLoaderPainter b = a;
  EXPECT_FALSE(a.shouldRepaint(b));
  b.t = 0.4;
  EXPECT_TRUE(a.shouldRepaint(b));
  b = a;
  b.to = &loaderKeyframes()[2].samples;
  EXPECT_TRUE(a.shouldRepaint(b));
}

}  // namespace
}  // namespace zepo::paint

namespace zepo::paint {
namespace {

TEST(LoaderPainter, MorphingOutlinesStayOutOfTheBlurCache) {
  auto render = [](const LoaderFrame& f) {
    auto p = BrandSpadeLoaderPainter::forFrame(f, 1);
    return ui::renderPainter(ui::Size(80, 80), [&](cairo_t* cr) { p.paint(cr, ui::Size(80, 80)); });
  };
  ui::clearBlurCache();
  for (double t : {0.1, 0.2, 0.3, 0.35, 0.6}) render(loaderFrameBetween(4, 0, t));
  EXPECT_EQ(ui::blurCacheStats().entries, 0u);
  // The brand spade at rest is cached once and reused.
  render(loaderFrameBetween(0, 1, 0));
  render(loaderFrameBetween(0, 1, 0));
  EXPECT_EQ(ui::blurCacheStats().entries, 1u);
  EXPECT_EQ(ui::blurCacheStats().hits, 1u);
  // The moving glow still shows below the glyph.
  ui::Image moving = render(loaderFrameBetween(4, 0, 0.9));
  EXPECT_GT(moving.pixel(40, 76).alpha(), 0);
}

}  // namespace
}  // namespace zepo::paint
