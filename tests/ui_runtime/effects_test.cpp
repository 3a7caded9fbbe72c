// Paint helpers and offscreen rendering.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/paint/suit_paths.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {
namespace {

Image square(int size, int inner) {
  return renderPainter(Size(size, size), [&](cairo_t* cr) {
    double o = (size - inner) / 2.0;
    cairo_rectangle(cr, o, o, inner, inner);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_fill(cr);
  });
}

TEST(Blur, KeepsTotalAlpha) {
  for (double sigma : {0.8, 1.5, 3.0, 8.0}) {
    Image src = square(40, 20);
    int pad = 0;
    Image blurred = gaussianBlurPadded(src, sigma, &pad);
    double before = src.totalAlpha(), after = blurred.totalAlpha();
    EXPECT_NEAR(after / before, 1.0, 0.01) << "sigma " << sigma;
    // Spread out: the centre is no longer the only opaque part.
    EXPECT_LT(blurred.pixel(pad, pad + 20).alpha(), 255);
    EXPECT_GT(blurred.pixel(pad + 9, pad + 20).alpha(), 0) << "sigma " << sigma;
  }
}

TEST(Blur, BoxShadowMasksAreCached) {
  clearBlurCache();
  auto draw = [](Point at) {
    return renderPainter(Size(200, 200), [&](cairo_t* cr) {
      paintBoxShadow(cr, Rect(at, Size(60, 84)), 6, BoxShadow{Color(0x66000000), {0, 2}, 6, 0});
    });
  };
  Image a = draw({20, 20});
  Image b = draw({100, 90});  // same shape elsewhere: one mask
  auto stats = blurCacheStats();
  EXPECT_EQ(stats.misses, 1u);
  EXPECT_EQ(stats.hits, 1u);
  // The shadow lies under the box (moved 2 down) and fades outside it.
  EXPECT_GT(a.pixel(50, 60).alpha(), 90);
  EXPECT_EQ(a.pixel(150, 150).alpha(), 0);
  EXPECT_EQ(b.pixel(130, 132).alpha(), a.pixel(50, 62).alpha());
}

TEST(Blur, ASoftMaskIsMadeOnceForTheScalesOfAnEntranceAndPaintsTheExactBlur) {
  // A prompt's wash: an oval blurred by a large sigma, scaled in from 0.94.
  Path oval;
  oval.addOval(Rect(0, 0, 420, 300));
  const Color color = Color(0xFF0B0D10).withOpacity(0.82);
  const double sigma = 67.2;
  const Size canvas(900, 800);
  auto viaCache = [&](double scale) {
    return renderPainter(canvas, [&](cairo_t* cr) {
      cairo_translate(cr, 240, 250);
      cairo_scale(cr, scale, scale);
      paintBlurredPath(cr, oval, color, sigma);
    });
  };
  // The oval filled at the scale and blurred by the scaled sigma, straight.
  auto exact = [&](double scale) {
    Image shape = renderPainter(canvas, [&](cairo_t* cr) {
      cairo_translate(cr, 240, 250);
      cairo_scale(cr, scale, scale);
      oval.addTo(cr);
      cairo_fill(cr);
    });
    gaussianBlurInPlace(shape.surface(), sigma * scale);
    return renderPainter(canvas, [&](cairo_t* cr) {
      color.apply(cr);
      cairo_mask_surface(cr, shape.surface(), 0, 0);
    });
  };
  clearBlurCache();
  for (double scale : {0.94, 0.955, 0.97, 0.985, 1.0}) {
    Image a = viaCache(scale), b = exact(scale);
    int largest = 0;
    for (int y = 0; y < 800; y += 3)
      for (int x = 0; x < 900; x += 3) {
        Color p = a.pixel(x, y), q = b.pixel(x, y);
        largest = std::max(largest, std::abs(p.alpha() - q.alpha()));
      }
    EXPECT_LE(largest, 4) << "scale " << scale;
  }
  EXPECT_EQ(blurCacheStats().misses, 1u);
}

TEST(Backdrop, BlursOnlyInsideItsClip) {
  // Vertical stripes behind a 100 x 100 frosted panel at (50, 50).
  auto stripes = make<CustomPaint>([](cairo_t* cr, Size s) {
    for (int x = 0; x < int(s.width); x += 8) {
      cairo_rectangle(cr, x, 0, 4, s.height);
    }
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  });
  auto panel = make<Positioned>(Positioned::Edges{50, 50, {}, {}, 100, 100}, make<BackdropBlur>(4.0));
  Image img = renderToImage(make<Stack>(std::vector<NodePtr>{Positioned::fill(stripes), panel}), {200, 200}, 1.0,
                            Color(0xFF000000));
  // Outside: crisp stripes; inside: grey.
  EXPECT_EQ(img.pixel(10, 10).red(), 255);
  EXPECT_EQ(img.pixel(14, 10).red(), 0);
  int in1 = img.pixel(98, 100).red(), in2 = img.pixel(102, 100).red();
  EXPECT_GT(in1, 60);
  EXPECT_LT(in1, 200);
  EXPECT_LT(std::abs(in1 - in2), 40);
  // Also inside an opacity layer (a group target with a device offset).
  Image grouped = renderToImage(make<Stack>(std::vector<NodePtr>{Positioned::fill(stripes),
                                                                  make<Opacity>(0.999, make<Stack>(std::vector<NodePtr>{
                                                                      Positioned::fill(make<SizedBox>()), panel}))}),
                                {200, 200}, 1.0, Color(0xFF000000));
  EXPECT_NEAR(grouped.pixel(98, 100).red(), in1, 3);
}

TEST(Backdrop, LargeRoundedPanelOnTheWindowMatchesCairosPaint) {
  // Stripes under a 200 x 120 panel with round corners and a blur large
  // enough to run on a reduced copy. Straight on the window the panel is
  // written through its cached coverage; under a path clip cairo paints it.
  // Both agree, and the corners outside the arc keep the crisp stripes.
  auto stripes = make<CustomPaint>([](cairo_t* cr, Size s) {
    cairo_set_source_rgb(cr, 0.1, 0.3, 0.6);
    cairo_paint(cr);
    for (int x = 0; x < int(s.width); x += 10) cairo_rectangle(cr, x, 0, 5, s.height);
    cairo_set_source_rgb(cr, 1, 0.9, 0.2);
    cairo_fill(cr);
  });
  auto scene = [&] {
    return make<Stack>(std::vector<NodePtr>{
        Positioned::fill(stripes),
        make<Positioned>(Positioned::Edges{50.5, 40, {}, {}, 200, 120}, make<BackdropBlur>(12.0, nullptr, 24))});
  };
  const Size size(300, 200);
  Image direct = renderToImage(scene(), size, 1.0, Color(0xFF000000));
  Image clipped = renderToImage(make<ClipRRect>(2, scene()), size, 1.0, Color(0xFF000000));
  int worst = 0;
  for (int y = 40; y < 160; ++y)
    for (int x = 51; x < 250; ++x) {
      const Color a = direct.pixel(x, y), b = clipped.pixel(x, y);
      worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                        std::abs(a.blue() - b.blue())});
    }
  EXPECT_LE(worst, 3);
  // Inside: the stripes are evened out; just outside the top left arc and
  // beside the panel: untouched.
  EXPECT_LT(std::abs(direct.pixel(150, 100).red() - direct.pixel(155, 100).red()), 12);
  EXPECT_EQ(direct.pixel(52, 41), Color(0xFFFFE633));
  EXPECT_EQ(direct.pixel(20, 100), Color(0xFFFFE633));
  EXPECT_EQ(direct.pixel(25, 100), clipped.pixel(25, 100));
}

TEST(Backdrop, APanelIsBlurredAgainWhenWhatLiesUnderItChanges) {
  // The same rounded panel over a white block that moves between paints:
  // each paint equals a paint with nothing kept from the last one.
  auto scene = [](double blockLeft) {
    auto block = make<CustomPaint>([blockLeft](cairo_t* cr, Size) {
      cairo_rectangle(cr, blockLeft, 50, 50, 60);
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_fill(cr);
    });
    return make<Stack>(std::vector<NodePtr>{
        Positioned::fill(block),
        make<Positioned>(Positioned::Edges{40, 30, {}, {}, 160, 100}, make<BackdropBlur>(12.0, nullptr, 20))});
  };
  const Size size(240, 160);
  clearBlurCache();
  for (double left : {40.0, 40.0, 100.0, 100.0, 140.0}) {
    SCOPED_TRACE(left);
    Image kept = renderToImage(scene(left), size, 1.0, Color(0xFF000000));
    clearBlurCache();
    Image fresh = renderToImage(scene(left), size, 1.0, Color(0xFF000000));
    for (Point p : {Point(65, 80), Point(125, 80), Point(165, 80), Point(45, 35)})
      EXPECT_EQ(kept.pixel(int(p.x), int(p.y)), fresh.pixel(int(p.x), int(p.y))) << p.x;
  }
}

TEST(Perspective, ProjectedSquareMatchesHandComputedCorners) {
  // Rotation of 60 degrees about the x axis with perspective entry (3, 2) =
  // -0.002: (x, y) -> (x, y cos60, y sin60, 1), w = 1 - 0.002 y sin60.
  Matrix4 m;
  m.setEntry(3, 2, -0.002);
  m.rotateX(M_PI / 3);
  const double w = 1 - 0.002 * 100 * std::sin(M_PI / 3);  // 0.8267949
  struct Case {
    Point in, out;
  };
  const Case cases[] = {{{0, 0}, {0, 0}},
                        {{100, 0}, {100, 0}},
                        {{0, 100}, {0, 50 / w}},
                        {{100, 100}, {100 / w, 50 / w}}};
  for (const auto& c : cases) {
    Point p = m.project(c.in);
    EXPECT_NEAR(p.x, c.out.x, 1e-9);
    EXPECT_NEAR(p.y, c.out.y, 1e-9);
  }
  Path sq;
  sq.addRect(Rect(0, 0, 100, 100));
  Path projected = sq.projected(m);
  auto& segs = projected.segments();
  ASSERT_EQ(segs.size(), 5u);
  EXPECT_NEAR(segs[2].p[0].x, 100 / w, 1e-9);
  EXPECT_NEAR(segs[2].p[0].y, 50 / w, 1e-9);
  // The inverse projection brings the corners back.
  auto inv = m.inverseProjection();
  ASSERT_TRUE(inv);
  Point back = inv->project({100 / w, 50 / w});
  EXPECT_NEAR(back.x, 100, 1e-9);
  EXPECT_NEAR(back.y, 100, 1e-9);
  // An image drawn through it fills the projected trapezoid only.
  Image src = square(100, 100);
  Image out = renderPainter(Size(140, 80), [&](cairo_t* cr) { paintImageProjected(cr, src, m); });
  EXPECT_EQ(out.pixel(50, 30).alpha(), 255);
  EXPECT_EQ(out.pixel(114, 55).alpha(), 255);  // widened bottom edge
  EXPECT_EQ(out.pixel(110, 5).alpha(), 0);     // beyond the narrow top edge
  EXPECT_EQ(out.pixel(50, 70).alpha(), 0);     // below the foreshortened square
}

TEST(Offscreen, RendersASubtreeAtAPixelRatio) {
  Decoration d;
  d.color = Color(0xFF00FF00);
  d.radius = 10;
  Image img = renderToImage(make<Padding>(EdgeInsets::all(10), make<Box>(d)), {100, 50}, 2.0);
  EXPECT_EQ(img.width(), 200);
  EXPECT_EQ(img.height(), 100);
  EXPECT_EQ(img.pixel(100, 50), Color(0xFF00FF00));
  EXPECT_EQ(img.pixel(10, 10).alpha(), 0);   // in the padding
  EXPECT_EQ(img.pixel(21, 21).alpha(), 0);   // the rounded corner
}

TEST(Text, GlowPaintsAroundTheGlyphs) {
  TextStyle plain;
  plain.size = 30;
  plain.color = Color(0xFFFFFFFF);
  TextStyle glowing = plain;
  glowing.glowColor = Color(0xFFFF0000);
  glowing.glowSigma = 4;
  Image a = renderToImage(make<Center>(make<Text>("I", plain)), {60, 60});
  Image b = renderToImage(make<Center>(make<Text>("I", glowing)), {60, 60});
  EXPECT_GT(b.totalAlpha(), a.totalAlpha() * 1.5);
}

bool identical(const Image& a, const Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

// A glowing text is blurred once per text, size and scale: later frames,
// also where it has moved, composite the kept mask, and their pixels are
// those of a glow blurred anew.
TEST(Text, GlowIsBlurredOncePerTextAndScale) {
  auto style = [](double size, Color color) {
    TextStyle s;
    s.size = size;
    s.weight = 900;
    s.color = Color(0xFFF2F0EB);
    s.glowColor = color;
    s.glowSigma = 16;
    return s;
  };
  auto at = [&](const std::string& text, double size, Point offset, double ratio) {
    auto node = make<Padding>(EdgeInsets::only(offset.x, offset.y, 0, 0),
                              make<Text>(text, style(size, Color(0x8C1FD1A0))));
    return renderToImage(make<Align>(Alignment::topLeft(), node), {260, 120}, ratio, Color(0xFF101418));
  };
  struct Case {
    std::string text;
    double size;
    double ratio;
  };
  for (const Case& c : {Case{"You Won", 32, 1}, Case{"You Lost", 32, 2}, Case{"+3", 26, 1.5}}) {
    clearBlurCache();
    Image first = at(c.text, c.size, {20, 30}, c.ratio);
    EXPECT_EQ(blurCacheStats().misses, 1u) << c.text;
    Image again = at(c.text, c.size, {20, 30}, c.ratio);
    Image moved = at(c.text, c.size, {47, 12}, c.ratio);
    EXPECT_EQ(blurCacheStats().misses, 1u) << c.text;
    EXPECT_EQ(blurCacheStats().hits, 2u) << c.text;
    EXPECT_TRUE(identical(first, again)) << c.text;
    clearBlurCache();
    EXPECT_TRUE(identical(moved, at(c.text, c.size, {47, 12}, c.ratio))) << c.text;
    // Another text, size or scale is blurred for itself.
    at(c.text + "!", c.size, {20, 30}, c.ratio);
    at(c.text, c.size + 1, {20, 30}, c.ratio);
    at(c.text, c.size, {20, 30}, c.ratio * 1.25);
    EXPECT_EQ(blurCacheStats().misses, 4u) << c.text;
  }
}

}  // namespace
}  // namespace zepo::ui

namespace zepo::ui {
namespace {

TEST(RepaintBoundary, ReusesItsImageUntilTheSubtreeChanges) {
  auto box = Box::color(Color(0xFF336699));
  auto boundary = make<RepaintBoundary>(box);
  Tree tree;
  tree.setSize({50, 50});
  tree.setRoot(boundary);
  Image target = Image::create(50, 50);
  cairo_t* cr = cairo_create(target.surface());
  tree.paint(cr);
  tree.paint(cr);
  EXPECT_EQ(boundary->renders(), 1);
  EXPECT_EQ(target.pixel(25, 25), Color(0xFF336699));
  Decoration d;
  d.color = Color(0xFF00FF00);
  box->setDecoration(d);
  tree.paint(cr);
  EXPECT_EQ(boundary->renders(), 2);
  EXPECT_EQ(target.pixel(25, 25), Color(0xFF00FF00));
  cairo_destroy(cr);
}

// A bar's glow shown from a blurred bar of one width shows what blurring
// the bar itself shows, whatever its width, place and rounded ends; a bar
// that grows is blurred once.
TEST(Blur, BarGlowShowsWhatBlurringTheBarShows) {
  struct Case {
    double x, y, width, height, left, right, blur, scale;
  };
  for (const Case& c : {Case{10, 20, 300, 8, 4, 4, 6, 1}, Case{12.5, 19.25, 181.3, 8, 4, 0, 16, 1},
                        Case{8, 30, 96, 10, 5, 5, 10, 1}, Case{10, 20, 250, 8, 4, 4, 6, 1.5},
                        Case{10, 20, 40, 8, 4, 4, 6, 1}}) {
    SCOPED_TRACE(::testing::Message() << "width " << c.width << " blur " << c.blur << " scale " << c.scale);
    auto shape = [&](double w) {
      Path p;
      const double l = std::min(c.left, c.height / 2), r = std::min(c.right, c.height / 2);
      const double k = 0.5522847498307936, h = c.height;  // a quarter circle by a cubic
      p.moveTo(l, 0);
      p.lineTo(w - r, 0);
      p.cubicTo(w - r + r * k, 0, w, r - r * k, w, r);
      p.lineTo(w, h - r);
      p.cubicTo(w, h - r + r * k, w - r + r * k, h, w - r, h);
      p.lineTo(l, h);
      p.cubicTo(l - l * k, h, 0, h - l + l * k, 0, h - l);
      p.lineTo(0, l);
      p.cubicTo(0, l - l * k, l - l * k, 0, l, 0);
      p.close();
      return p;
    };
    auto paint = [&](bool asBar) {
      Image target = Image::create(int(420 * c.scale), int(90 * c.scale));
      cairo_t* cr = cairo_create(target.surface());
      cairo_scale(cr, c.scale, c.scale);
      const double sigma = sigmaForRadius(c.blur);
      if (asBar) paintBlurredBar(cr, {c.x, c.y}, c.width, shape, std::max(c.left, c.right), Color(0xFF4FD1C5), sigma);
      else paintBlurredPath(cr, shape(c.width).shifted({c.x, c.y}), Color(0xFF4FD1C5), sigma);
      cairo_destroy(cr);
      return target;
    };
    const Image bar = paint(true), path = paint(false);
    int worst = 0;
    for (int y = 0; y < bar.height(); ++y)
      for (int x = 0; x < bar.width(); ++x)
        worst = std::max(worst, std::abs(bar.pixel(x, y).alpha() - path.pixel(x, y).alpha()));
    EXPECT_LE(worst, 2);
    EXPECT_GT(path.totalAlpha(), 0);
  }
  // Growing, the bar's blurred mask is made once.
  clearBlurCache();
  Image target = Image::create(420, 90);
  cairo_t* cr = cairo_create(target.surface());
  auto bar = [](double w) {
    Path p;
    p.addRoundedRect(Rect(0, 0, w, 8), 4);
    return p;
  };
  for (double w = 120; w < 400; w += 13.7) paintBlurredBar(cr, {10, 20}, w, bar, 4, Color(0xFF4FD1C5), 4);
  cairo_destroy(cr);
  EXPECT_EQ(blurCacheStats().misses, 1u);
}

// Clips `cr` to the union of `boxes` (a frame's regions).
void clipToBoxes(cairo_t* cr, std::initializer_list<Rect> boxes) {
  for (const Rect& b : boxes) cairo_rectangle(cr, b.left, b.top, b.width, b.height);
  cairo_clip(cr);
}

// A turned mask filled by our sampler against cairo_mask_surface painting
// the same mask: the same pixels, within a few levels of rounding, however
// the mask is turned, moved or scaled and whatever the target's clip.
// Paints the group pushed on `cr` back over what lies under it.
void paintGroupBack(cairo_t* cr) {
  cairo_identity_matrix(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}

struct TurnedFillCase {
  const char* name;
  double turn, x, y, scale;
  enum class Clip { none, regions, offPixel } clip;
  bool group;  // drawn into a pushed group (a target with a device offset)
};

class TurnedMaskFill : public ::testing::TestWithParam<TurnedFillCase> {};

TEST_P(TurnedMaskFill, PaintsWhatCairoPaints) {
  const TurnedFillCase& c = GetParam();
  // A spade's glow, blurred, and a hard-edged square in one picture.
  Image picture = renderPainter(Size(40, 30), [](cairo_t* cr) {
    cairo_rectangle(cr, 26, 4, 10, 10);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_fill(cr);
    cairo_translate(cr, 6, 6);
    cairo_scale(cr, 0.18, 0.18);
    paintBlurredPath(cr, paint::suitPath(paint::Suit::s), Color(0xFFFFFFFF), 20);
  });
  const TurnedMask mask(picture);
  ASSERT_TRUE(mask);
  auto paint = [&](bool ours) {
    Image target = Image::create(120, 90);
    cairo_t* cr = cairo_create(target.surface());
    cairo_set_source_rgba(cr, 0.1, 0.5, 0.3, 0.8);  // something under it to blend with
    cairo_paint(cr);
    switch (c.clip) {
      case TurnedFillCase::Clip::none: break;
      case TurnedFillCase::Clip::regions:
        cairo_rectangle(cr, 10, 10, 40, 30);
        cairo_rectangle(cr, 55, 20, 30, 50);
        cairo_rectangle(cr, 30, 60, 20, 8);
        cairo_clip(cr);
        break;
      case TurnedFillCase::Clip::offPixel:
        cairo_rectangle(cr, 50.5, 30.25, 60, 50);  // through the mask
        cairo_clip(cr);
        break;
    }
    if (c.group) {
      cairo_rectangle(cr, 20, 15, 85, 65);
      cairo_clip(cr);
      cairo_push_group(cr);
    }
    cairo_translate(cr, c.x, c.y);
    cairo_rotate(cr, c.turn);
    cairo_scale(cr, c.scale, c.scale);
    cairo_translate(cr, -20, -15);
    if (ours) {
      // Half the cases with the clip listed beforehand, as a burst lists it
      // once for all its particles.
      const PixelClip listed = pixelClipOf(cr);
      fillThroughMask(cr, mask, Color(0xFFE2574C), 0.7, int(c.x) % 2 == 0 ? &listed : nullptr);
    } else {
      Color(0xFFE2574C).apply(cr, 0.7);
      cairo_mask_surface(cr, picture.surface(), 0, 0);
    }
    if (c.group) paintGroupBack(cr);
    cairo_destroy(cr);
    return target;
  };
  const std::uint64_t directBefore = directMaskFills();
  const Image ours = paint(true), cairos = paint(false);
  // Only a clip between pixels or a mask shrunk past three quarters is
  // left to cairo.
  const bool direct = c.clip != TurnedFillCase::Clip::offPixel && c.scale > 0.75;
  EXPECT_EQ(directMaskFills() - directBefore, direct ? 1u : 0u) << c.name;
  int worst = 0, painted = 0;
  for (int y = 0; y < 90; ++y)
    for (int x = 0; x < 120; ++x) {
      const Color a = ours.pixel(x, y), b = cairos.pixel(x, y);
      const int d = std::max({std::abs(a.alpha() - b.alpha()), std::abs(a.red() - b.red()),
                              std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
      worst = std::max(worst, d);
      painted += a.red() > 0x40;
    }
  EXPECT_LE(worst, 3) << c.name;
  EXPECT_GT(painted, 40) << c.name;  // the fill showed at all
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TurnedMaskFill,
    ::testing::Values(TurnedFillCase{"upright", 0, 60, 45, 1, TurnedFillCase::Clip::none, false},
                      TurnedFillCase{"turned off the pixel grid", 0.7, 60.3, 44.6, 1, TurnedFillCase::Clip::none, false},
                      TurnedFillCase{"a quarter turn", M_PI / 2, 61, 45, 1, TurnedFillCase::Clip::none, false},
                      TurnedFillCase{"past the target's edge", 2.5, 8, 80, 1, TurnedFillCase::Clip::none, false},
                      TurnedFillCase{"clipped to regions", 4.1, 50.5, 40.2, 1, TurnedFillCase::Clip::regions, false},
                      TurnedFillCase{"a clip between pixels", 1.2, 55, 42, 1, TurnedFillCase::Clip::offPixel, false},
                      TurnedFillCase{"in a group", 5.5, 62.2, 47.7, 1, TurnedFillCase::Clip::none, true},
                      TurnedFillCase{"made at a pixel ratio", 0.4, 60, 45, 1 / 1.25, TurnedFillCase::Clip::regions, false},
                      TurnedFillCase{"shrunk to half", 0.4, 60, 45, 0.5, TurnedFillCase::Clip::none, false}),
    [](const auto& info) {
      std::string n = info.param.name;
      for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return n;
    });

// A ground that differs from pixel to pixel over a `w` x `h` box, so that
// every blend over it shows.
void paintVariedGround(cairo_t* cr, double w, double h) {
  cairo_pattern_t* ground = cairo_pattern_create_linear(0, 0, w, h);
  cairo_pattern_add_color_stop_rgba(ground, 0, 0.1, 0.6, 0.3, 1);
  cairo_pattern_add_color_stop_rgba(ground, 1, 0.7, 0.1, 0.5, 0.7);
  cairo_set_source(cr, ground);
  cairo_paint(cr);
  cairo_pattern_destroy(ground);
}

// A 60 x 44 picture for the samplers: a round wash from `inner` at its
// centre to `outer` at its edge, and a band of `band` across it.
Image washWithBand(Color inner, Color outer, Color band, double pixelRatio = 1.0) {
  return renderPainter(
      Size(60, 44),
      [&](cairo_t* cr) {
        cairo_pattern_t* wash = cairo_pattern_create_radial(30, 22, 0, 30, 22, 24);
        for (const auto& [at, c] : {std::pair{0.0, inner}, {1.0, outer}})
          cairo_pattern_add_color_stop_rgba(wash, at, c.red() / 255.0, c.green() / 255.0, c.blue() / 255.0,
                                            c.alpha() / 255.0);
        cairo_set_source(cr, wash);
        cairo_paint(cr);
        cairo_pattern_destroy(wash);
        cairo_rectangle(cr, 17, 18, 26, 7);
        band.apply(cr);
        cairo_fill(cr);
      },
      pixelRatio);
}

// A picture painted scaled and nearest sampled, as a banner's soft rest is
// while it enters: our own sampler paints what cairo paints, to a level.
TEST(NearestImage, PaintsWhatCairoPaints) {
  struct Case {
    const char* name;
    double x, y, sx, sy, opacity;
    bool regions, group;
  };
  const Case cases[] = {
      {"enlarged", 12, 9, 1.8, 1.8, 0.6, false, false},
      {"twice, whole", 10, 10, 2, 2, 1, false, false},
      {"off the pixel grid", 7.3, 4.6, 1.73, 1.61, 0.45, false, false},
      {"shrunk", 20, 12, 0.7, 0.8, 0.9, false, false},
      {"past the target's edges", -30.5, -20.2, 2.2, 2.2, 0.7, false, false},
      {"clipped to regions", 9, 6, 1.9, 1.9, 0.6, true, false},
      {"in a group", 11.5, 8.5, 1.8, 1.8, 0.6, true, true},
  };
  // A soft picture: a dark wash with a coloured band, its edges clear.
  const Image picture = washWithBand(Color(0x99000000), Color(0x00000000), Color(0xCC4DCCBF));
  for (const Case& c : cases) {
    bool direct = false;
    auto paint = [&](bool ours) {
      Image target = Image::create(130, 100);
      cairo_t* cr = cairo_create(target.surface());
      cairo_set_source_rgb(cr, 0.1, 0.4, 0.2);
      cairo_paint(cr);
      if (c.regions) clipToBoxes(cr, {{0, 0, 70, 40}, {30, 55, 90, 30}});
      if (c.group) cairo_push_group(cr);
      cairo_translate(cr, c.x, c.y);
      cairo_scale(cr, c.sx, c.sy);
      if (ours) {
        const std::uint64_t before = directImagePaints();
        paintImageNearest(cr, picture, c.opacity);
        direct = directImagePaints() > before;
      } else {
        cairo_set_source_surface(cr, picture.surface(), 0, 0);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
        cairo_paint_with_alpha(cr, c.opacity);
      }
      if (c.group) paintGroupBack(cr);
      cairo_destroy(cr);
      return target;
    };
    const Image ours = paint(true), cairos = paint(false);
    int worst = 0, painted = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 130; ++x) {
        const Color a = ours.pixel(x, y), b = cairos.pixel(x, y);
        worst = std::max({worst, std::abs(a.alpha() - b.alpha()), std::abs(a.red() - b.red()),
                          std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        painted += std::abs(a.green() - 0x66) > 10;
      }
    // A sample on a pixel's edge may fall to its neighbour (the matrix is
    // rounded apart), a few levels in the soft wash; the band's sharp edges
    // would show any shift of the picture by far more.
    EXPECT_LE(worst, 4) << c.name << (direct ? " (ours)" : " (cairo's)");
    // Every case is ours where the processor has AVX2 (else pixman's path
    // is as fast, and cairo paints).
    EXPECT_EQ(direct, bool(__builtin_cpu_supports("avx2"))) << c.name;
    EXPECT_GT(painted, 100) << c.name;  // the picture showed at all
  }
}

// A kept picture breathing (scaled a little about its centre) or made at a
// stepped scale: our own bilinear sampler paints what cairo paints.
TEST(BilinearImage, PaintsWhatCairoPaints) {
  struct Case {
    const char* name;
    double x, y, sx, sy, opacity, ratio;
    bool regions, group;
    bool ours;  // where the processor has AVX2
  };
  const Case cases[] = {
      {"breathing", 12.4, 9.7, 1.04, 1.04, 1, 1, false, false, true},
      {"faded", 7.3, 4.6, 1.013, 1.013, 0.3, 1, false, false, true},
      {"at rest on whole pixels", 10, 10, 1, 1, 0.85, 1, false, false, true},
      // The picture's corner (1.5, -0.25) on a whole pixel: not weighed.
      {"on its own pixels, faded", 8.5, 10.25, 1, 1, 0.85, 1, false, false, true},
      {"on its own pixels, in regions", -3.5, 4.25, 1, 1, 1, 1, true, false, true},
      {"on its own pixels, past the target's edges", -41.5, -30.75, 1, 1, 0.5, 1, false, false, true},
      {"shrunk a little", 20.2, 12.9, 0.8, 0.9, 0.9, 1, false, false, true},
      {"enlarged", 3.5, 2.25, 1.7, 1.35, 0.6, 1, false, false, true},
      {"past the target's edges", -30.5, -20.2, 2.2, 2.2, 0.7, 1, false, false, true},
      {"clipped to regions", 9, 6, 1.02, 1.02, 0.6, 1, true, false, true},
      {"in a group", 11.5, 8.5, 1.03, 1.03, 1, 1, true, true, true},
      {"made at a pixel ratio", 6.6, 5.1, 1.02, 1.02, 1, 1.5, false, false, true},
      {"shrunk past three quarters", 15, 10, 0.5, 0.5, 1, 1, false, false, false},
  };
  for (const Case& c : cases) {
    // A soft wash with a sharp band (its edges would show any shift of the
    // picture), its own edges nearly clear.
    const Image picture = washWithBand(Color(0xE6E64D1A), Color(0x1A003399), Color(0xFF4DCCBF), c.ratio);
    bool direct = false;
    auto paint = [&](bool ours) {
      Image target = Image::create(130, 100);
      cairo_t* cr = cairo_create(target.surface());
      paintVariedGround(cr, 130, 100);
      if (c.regions) clipToBoxes(cr, {{0, 0, 70, 40}, {30, 45, 90, 30}});
      if (c.group) cairo_push_group(cr);
      cairo_translate(cr, c.x, c.y);
      cairo_scale(cr, c.sx, c.sy);
      if (ours) {
        const std::uint64_t before = directImagePaints();
        paintImageBilinear(cr, picture, 1.5, -0.25, c.opacity);
        direct = directImagePaints() > before;
      } else {
        cairo_set_source_surface(cr, picture.surface(), 1.5, -0.25);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
        cairo_paint_with_alpha(cr, c.opacity);
      }
      if (c.group) paintGroupBack(cr);
      cairo_destroy(cr);
      return target;
    };
    const Image ours = paint(true), cairos = paint(false);
    int worst = 0, differing = 0, painted = 0;
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 130; ++x) {
        const Color a = ours.pixel(x, y), b = cairos.pixel(x, y);
        const int d = std::max({std::abs(a.alpha() - b.alpha()), std::abs(a.red() - b.red()),
                                std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
        worst = std::max(worst, d);
        differing += d > 0;
        painted += a.red() > 0x60;
      }
    // The samples' places are rounded apart (cairo's matrix in pixman's
    // fixed point, ours from the doubles): a sample whose weight falls the
    // other side of a step is a level or two off, at the band's sharp edge.
    EXPECT_LE(worst, 2) << c.name << (direct ? " (ours)" : " (cairo's)");
    EXPECT_LE(differing, 60) << c.name;
    EXPECT_EQ(direct, c.ours && bool(__builtin_cpu_supports("avx2"))) << c.name;
    EXPECT_GT(painted, 100) << c.name;  // the picture showed at all
  }
}

// A kept image shown where it was made (a kept layer over a burst): our own
// compositing writes the bytes cairo writes, and passes the rest to cairo.
TEST(KeptImageOver, PaintsTheBytesCairoPaints) {
  struct Case {
    const char* name;
    double x, y;
    bool regions, group, hidpi;
    bool ours;  // where the processor has AVX2
  };
  const Case cases[] = {
      {"on whole pixels", 13, 7, false, false, false, true},
      {"past the target's edges", -21, -15, false, false, false, true},
      {"clipped to regions", 9, 6, true, false, false, true},
      {"in a group", 11, 8, true, true, false, true},
      {"off the pixel grid", 7.5, 4.25, false, false, false, false},
      {"at a pixel ratio of two", 5, 3, false, false, true, false},
  };
  // Opaque rows (whole runs of eight and more, and their ends), clear
  // ones, and a soft wash whose every pixel blends.
  const Image picture = renderPainter(Size(70, 50), [](cairo_t* cr) {
    cairo_pattern_t* wash = cairo_pattern_create_radial(35, 25, 0, 35, 25, 30);
    cairo_pattern_add_color_stop_rgba(wash, 0, 0.9, 0.2, 0.1, 0.8);
    cairo_pattern_add_color_stop_rgba(wash, 1, 0.1, 0.3, 0.9, 0.05);
    cairo_set_source(cr, wash);
    cairo_rectangle(cr, 0, 0, 70, 30);
    cairo_fill(cr);
    cairo_pattern_destroy(wash);
    cairo_rectangle(cr, 3, 12, 61, 9);
    cairo_set_source_rgb(cr, 0.95, 0.9, 0.3);
    cairo_fill(cr);
  });
  for (const Case& c : cases) {
    bool direct = false;
    auto paint = [&](bool ours) {
      Image target = Image::create(c.hidpi ? 280 : 140, c.hidpi ? 180 : 90);
      if (c.hidpi) cairo_surface_set_device_scale(target.surface(), 2, 2);
      cairo_t* cr = cairo_create(target.surface());
      paintVariedGround(cr, 140, 90);
      if (c.regions) clipToBoxes(cr, {{0, 0, 50, 40}, {30, 45, 100, 30}});
      if (c.group) cairo_push_group(cr);
      if (ours) {
        const std::uint64_t before = directImagePaints();
        paintImageOver(cr, picture, c.x, c.y);
        direct = directImagePaints() > before;
      } else {
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, picture.surface(), c.x, c.y);
        cairo_paint(cr);
        cairo_restore(cr);
      }
      if (c.group) paintGroupBack(cr);
      cairo_destroy(cr);
      return target;
    };
    const Image ours = paint(true), cairos = paint(false);
    cairo_surface_flush(ours.surface());
    cairo_surface_flush(cairos.surface());
    const int stride = cairo_image_surface_get_stride(ours.surface());
    const int bytes = stride * cairo_image_surface_get_height(ours.surface());
    EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(ours.surface()), cairo_image_surface_get_data(cairos.surface()),
                          std::size_t(bytes)),
              0)
        << c.name;
    EXPECT_EQ(direct, c.ours && bool(__builtin_cpu_supports("avx2"))) << c.name;
  }
}

// A clip of boxes met by a region of boxes, where a box of the region
// starts on the column where a box of the clip ends: cairo's own
// intersection grows the region's box over the rows below it.
TEST(Clip, ARegionClippedUnderAClipOfBoxesPaintsOnlyWhereBothHold) {
  auto image = Image::create(800, 420);
  cairo_t* cr = cairo_create(image.surface());
  cairo_rectangle(cr, 467, 238, 288, 18);
  cairo_rectangle(cr, 467, 256, 58, 3);
  cairo_clip(cr);
  cairo_scale(cr, 2, 2);  // the region is in the identity space's pixels whatever the matrix
  const cairo_rectangle_int_t boxes[] = {{525, 254, 230, 2}, {588, 373, 59, 17}};
  cairo_region_t* region = cairo_region_create_rectangles(boxes, 2);
  clipToDeviceRegion(cr, region);
  cairo_region_destroy(region);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  EXPECT_EQ(image.pixel(600, 254), Color(0xFFFFFFFF));
  EXPECT_EQ(image.pixel(600, 255), Color(0xFFFFFFFF));
  for (const auto& [x, y] : {std::pair{600, 256}, {600, 258}, {500, 256}, {524, 254}, {600, 380}})
    EXPECT_EQ(image.pixel(x, y).alpha(), 0) << x << "," << y;
}

}  // namespace
}  // namespace zepo::ui
