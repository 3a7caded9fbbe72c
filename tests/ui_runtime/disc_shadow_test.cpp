// The shadow of a disc painted from its exact radial profile: the profile,
// how close it comes to the blurred mask it replaces, and that it keeps no masks.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "app/ui/effects.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::ui {
namespace {

TEST(DiscShadowProfile, KnownValues) {
  // A disc much larger than the blur: opaque deep inside, half on the edge
  // (less a little for the edge's curvature), clear far outside.
  EXPECT_NEAR(discShadowAlpha(0, 400, 2), 1.0, 1e-6);
  EXPECT_NEAR(discShadowAlpha(390, 400, 2), 1.0, 1e-4);
  EXPECT_NEAR(discShadowAlpha(400, 400, 2), 0.5, 2e-3);
  EXPECT_LT(discShadowAlpha(400, 400, 2), 0.5);
  // One sigma in and out of a large edge: the normal distribution's tails.
  EXPECT_NEAR(discShadowAlpha(398, 400, 2), 0.8413, 3e-3);
  EXPECT_NEAR(discShadowAlpha(402, 400, 2), 0.1587, 3e-3);
  EXPECT_LT(discShadowAlpha(400 + 8 * 2, 400, 2), 1e-9);
  EXPECT_EQ(discShadowAlpha(1000, 400, 2), 0.0);
  // Symmetric in the distance; nothing of an empty disc.
  EXPECT_EQ(discShadowAlpha(-3, 10, 4), discShadowAlpha(3, 10, 4));
  EXPECT_EQ(discShadowAlpha(0, 0, 4), 0.0);
  // Far from the centre the unscaled Bessel function would overflow.
  EXPECT_LT(discShadowAlpha(5000, 4990, 1), 1e-6);
  EXPECT_NEAR(discShadowAlpha(4990, 4990, 1), 0.5, 1e-3);
}

TEST(DiscShadowProfile, CentreOfAnyDiscIsTheGaussiansShareInside) {
  for (double r : {0.5, 2.0, 5.0, 9.0, 20.0})
    for (double s : {0.6, 3.0, 5.1, 15.5}) {
      SCOPED_TRACE(::testing::Message() << "radius " << r << " sigma " << s);
      EXPECT_NEAR(discShadowAlpha(0, r, s), 1 - std::exp(-r * r / (2 * s * s)), 1e-6);
    }
}

TEST(DiscShadowProfile, FallsSteadilyAndKeepsTheDiscsArea) {
  for (double r : {1.0, 6.0, 11.0, 40.0})
    for (double s : {0.8, 5.1, 15.5}) {
      SCOPED_TRACE(::testing::Message() << "radius " << r << " sigma " << s);
      // Blurring moves alpha about without losing any: the profile's
      // integral over the plane is the disc's area.
      const double end = r + 9 * s, step = s / 40;
      double last = discShadowAlpha(0, r, s), area = 0;
      for (double d = step; d <= end; d += step) {
        const double p = discShadowAlpha(d, r, s);
        ASSERT_LE(p, last + 1e-7) << "at " << d;
        area += (last * (d - step) + p * d) / 2 * step * 2 * M_PI;
        last = p;
      }
      EXPECT_NEAR(area / (M_PI * r * r), 1.0, 2e-3);
    }
}

// Premultiplied ARGB bytes of what `paint` draws on a transparent `size` box.
Image paintOn(Size size, double ratio, const std::function<void(cairo_t*)>& paint) {
  Image img = renderPainter(size, paint, ratio);
  cairo_surface_flush(img.surface());
  return img;
}

int largestDifference(const Image& a, const Image& b) {
  const std::uint8_t* pa = cairo_image_surface_get_data(a.surface());
  const std::uint8_t* pb = cairo_image_surface_get_data(b.surface());
  const int stride = cairo_image_surface_get_stride(a.surface());
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width() * 4; ++x)
      worst = std::max(worst, std::abs(int(pa[y * stride + x]) - int(pb[y * stride + x])));
  return worst;
}

struct DiscCase {
  double size;  // the disc's diameter
  double blur;  // designer blur radius
  Point at;     // the box's top left
  Color color;
  double spread = 0;
  Point offset;
  double ratio = 1;  // device pixels a unit
  double turn = 0;   // radians
};

// The largest difference of a premultiplied byte between the disc's shadow
// and the same rounded square's shadow through a blurred mask (the path
// every other shape takes) on a transparent box; no mask is kept for the
// disc, one for the other.
int differenceFromMask(const DiscCase& c) {
  const Size box(c.size + 160, c.size + 160);
  auto place = [&](cairo_t* cr) {
    if (c.turn == 0) return;
    cairo_translate(cr, box.width / 2, box.height / 2);
    cairo_rotate(cr, c.turn);
    cairo_translate(cr, -box.width / 2, -box.height / 2);
  };
  const Rect disc(c.at, Size(c.size, c.size));
  clearBlurCache();
  Image analytic = paintOn(box, c.ratio, [&](cairo_t* cr) {
    place(cr);
    paintBoxShadow(cr, disc, c.size / 2, BoxShadow{c.color, c.offset, c.blur, c.spread});
  });
  EXPECT_EQ(blurCacheStats().entries, 0u);
  Image masked = paintOn(box, c.ratio, [&](cairo_t* cr) {
    place(cr);
    Path p;
    p.addRoundedRect(disc.inflate(c.spread).translate(c.offset.x, c.offset.y), c.size / 2 + c.spread);
    paintBlurredPath(cr, p, c.color, sigmaForRadius(c.blur));
  });
  EXPECT_EQ(blurCacheStats().entries, 1u);
  EXPECT_GT(masked.totalAlpha(), 0);
  return largestDifference(analytic, masked);
}

// The masks' blur is three box passes standing in for the Gaussian: their
// kernel's shape differs from it by up to 8 levels of an opaque shadow
// (most where a small disc's peak lies within a sigma or two); sampling
// the profile and rounding add one or two. Shadows are seldom opaque, and the
// difference shrinks with their alpha.
int tolerance(Color c) { return 2 + int(std::ceil(6 * c.a())); }

TEST(DiscShadow, MatchesTheBlurredMask) {
  const DiscCase cases[] = {
      {22, 8, {40, 40}, Color(0x40F472B6)},         // a soft orb
      {18, 26, {60.3, 61.7}, Color(0x59F472B6)},    // a bright orb's outer glow
      {18, 14, {60.5, 60.5}, Color(0xB34FD1C5)},    // and its inner one
      {3.7, 26, {70.81, 69.14}, Color(0xFF4FD1C5)}, // a tiny orb, wide blur
      {47.25, 8, {40.2, 50.9}, Color(0xFFFFFFFF)},  // a large one, narrow blur
      {30, 2, {50.6, 50.4}, Color(0xCC000000)},     // a blur of the exact kernel
      {20, 6, {50.25, 50.75}, Color(0x66000000), 3, {1.5, 2.25}},    // spread and offset
      {16, 8, {30.3, 30.6}, Color(0x80204060), 0, {0, 2}, 2},        // on a doubled device
      {24, 10, {20, 10}, Color(0x80FF8000), 0, {}, 1, 0.7},          // turned
      {24, 10, {20.4, 10.2}, Color(0x80FF8000), 0, {}, 1.5, 2.1},    // turned and scaled
  };
  for (const DiscCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "size " << c.size << " blur " << c.blur << " at " << c.at.x << ","
                                      << c.at.y << " ratio " << c.ratio << " turn " << c.turn);
    EXPECT_LE(differenceFromMask(c), tolerance(c.color));
  }
  // Opaque shadows of orbs of many sizes, at whole and half pixels and between.
  int worst = 0;
  for (double blur : {4.0, 8.0, 14.0, 26.0})
    for (double size : {2.5, 4.9, 9.0, 16.3, 29.8, 54.3, 73.3})
      for (Point at : {Point(40, 40), Point(40.5, 40.5), Point(40.3, 40.8)}) {
        SCOPED_TRACE(::testing::Message() << "size " << size << " blur " << blur << " at " << at.x << "," << at.y);
        const int difference = differenceFromMask({size, blur, at, Color(0xFF000000)});
        EXPECT_LE(difference, tolerance(Color(0xFF000000)));
        worst = std::max(worst, difference);
      }
  RecordProperty("LargestDifferenceOfAnOpaqueShadow", worst);
}

TEST(DiscShadow, PaintsNothingBeyondThreeSigmaPastTheDisc) {
  // A 20 px disc at (70, 70) (centre 80, 80) with a 20 px blur: sigma 12.05.
  Image img = paintOn(Size(160, 160), 1, [](cairo_t* cr) {
    paintBoxShadow(cr, Rect(70, 70, 20, 20), 10, BoxShadow{Color(0xFF000000), {0, 0}, 20, 0});
  });
  const double reach = 10 + 3 * sigmaForRadius(20);
  int inside = 0;
  for (int y = 0; y < 160; ++y)
    for (int x = 0; x < 160; ++x) {
      const double d = std::hypot(x + 0.5 - 80, y + 0.5 - 80);
      if (d >= reach) {
        EXPECT_EQ(img.pixel(x, y).alpha(), 0) << x << "," << y;
      }
      if (d < reach - 8 && img.pixel(x, y).alpha() > 0) ++inside;
    }
  EXPECT_GT(inside, 0);
}

TEST(DiscShadow, PaintsUnderAClipWhatAWholePaintGivesThere) {
  // Clips starting at every column of a group of four: a repaint of a
  // damaged region matches the whole window's pixels.
  auto paint = [](cairo_t* cr) {
    paintBoxShadow(cr, Rect(50.3, 40.7, 23.4, 23.4), 11.7, BoxShadow{Color(0xB3F472B6), {0, 1}, 14, 0});
  };
  Image whole = paintOn(Size(160, 140), 1, paint);
  for (int x0 : {37, 38, 39, 40, 61}) {
    Image clipped = paintOn(Size(160, 140), 1, [&](cairo_t* cr) {
      cairo_rectangle(cr, x0, 30, 27, 45);
      cairo_clip(cr);
      paint(cr);
    });
    for (int y = 0; y < 140; ++y)
      for (int x = 0; x < 160; ++x) {
        const bool inside = x >= x0 && x < x0 + 27 && y >= 30 && y < 75;
        ASSERT_EQ(clipped.pixel(x, y), inside ? whole.pixel(x, y) : Color(0)) << x << "," << y << " clip at " << x0;
      }
  }
}

TEST(DiscShadow, AnAnimatedOrbLeavesNoMasksBehind) {
  clearBlurCache();
  for (int frame = 0; frame < 120; ++frame) {
    const double size = 4 + frame * 0.37, x = 20 + frame * 1.13, y = 30 + frame * 0.71;
    paintOn(Size(240, 200), 1, [&](cairo_t* cr) {
      for (double blur : {8.0, 26.0, 14.0})
        paintBoxShadow(cr, Rect(x, y, size, size), size / 2, BoxShadow{Color(0x80F472B6), {0, 0}, blur, 0});
    });
  }
  EXPECT_EQ(blurCacheStats().entries, 0u);
  EXPECT_EQ(blurCacheStats().misses, 0u);
  // Shapes that are no disc, or a disc that the transform squeezes into an
  // ellipse, still go through a mask.
  paintOn(Size(100, 100), 1, [](cairo_t* cr) {
    paintBoxShadow(cr, Rect(10, 10, 30, 20), 10, BoxShadow{Color(0x80000000), {0, 0}, 8, 0});
    paintBoxShadow(cr, Rect(10, 10, 30, 30), 6, BoxShadow{Color(0x80000000), {0, 0}, 8, 0});
    cairo_scale(cr, 2, 1);
    paintBoxShadow(cr, Rect(10, 10, 30, 30), 15, BoxShadow{Color(0x80000000), {0, 0}, 8, 0});
  });
  EXPECT_EQ(blurCacheStats().entries, 3u);
}

}  // namespace
}  // namespace zepo::ui
