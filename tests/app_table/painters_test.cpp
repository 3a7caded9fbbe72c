// Cards, glyphs and backdrops rendered offscreen and probed by pixel.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/cut_deck.hpp"
#include "app/ui/effects.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/partial_frames.hpp"

namespace zepo::table {
namespace {

using game::Suit;
using std::chrono::milliseconds;

// The node placed at `at` on a transparent canvas of `size`.
ui::Image render(ui::NodePtr node, Size size, Point at = {0, 0}) {
  auto stack = ui::make<ui::Stack>(std::vector<ui::NodePtr>{
      ui::make<ui::Positioned>(ui::Positioned::Edges{at.x, at.y, {}, {}, {}, {}}, std::move(node))});
  return ui::renderToImage(stack, size);
}

bool near(Color a, Color b, int tolerance = 3) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(SuitGlyphTest, FillsTheSuitShapeInItsColour) {
  for (Suit s : game::kAllSuits) {
    auto img = render(suitGlyph(s, 40, suitColor(s)), {40, 40});
    EXPECT_TRUE(near(img.pixel(20, 22), suitColor(s))) << int(s);
    EXPECT_EQ(img.pixel(1, 1).alpha(), 0);
  }
  EXPECT_EQ(suitColor(Suit::h), Color(0xFFE2574C));
  EXPECT_EQ(suitColor(Suit::c), Color(0xFF1C1E22));
}

TEST(PlayingCardFaceTest, BackgroundIndexAndPip) {
  const CardSize size{60, 84};
  const Point at{10, 10};
  PlayingCardFace face{Card{Suit::h, 12}, size};
  auto img = render(face.build(), {80, 104}, at);
  // Background away from the index and the pip.
  EXPECT_TRUE(near(img.pixel(10 + 50, 10 + 8), Color(0xFFF7F3EA)));
  // The large pip near the bottom-right corner, clipped at the card's edge.
  EXPECT_TRUE(near(img.pixel(10 + 50, 10 + 72), suitColor(Suit::h), 10));
  EXPECT_LT(img.pixel(10 + 62, 10 + 80).alpha(), 140);  // outside: only the shadow
  // The rounded corner is cut (radius 6.65).
  EXPECT_LT(img.pixel(10, 10).alpha(), 120);
  // The corner index: some red in the index column.
  int red = 0;
  for (int y = 12; y < 10 + 40; ++y)
    for (int x = 12; x < 10 + 20; ++x) red += near(img.pixel(x, y), suitColor(Suit::h), 30);
  EXPECT_GT(red, 20);

  face.dimmed = true;
  auto dim = render(face.build(), {80, 104}, at);
  EXPECT_TRUE(near(dim.pixel(10 + 50, 10 + 8), Color(0xFFA39E93)));

  face.dimmed = false;
  face.cornerIndex = false;
  auto plain = render(face.build(), {80, 104}, at);
  EXPECT_TRUE(near(plain.pixel(10 + 8, 10 + 14), Color(0xFFF7F3EA)));
}

// A card flying through many sizes leaves a picture for each: the cards a
// hand shows keep theirs (painted again from them, nothing made anew), and
// of the pictures no card shows any more only the most recent few dozen stay.
TEST(PlayingCardFaceTest, TheCardsShownKeepTheirPicturesWhateverFliesPast) {
  std::vector<ui::NodePtr> hand;
  for (int rank = 2; rank <= 9; ++rank) hand.push_back(PlayingCardFace{Card{Suit::s, rank}, {60, 84}}.build());
  ui::Tree tree;
  tree.setSize({640, 120});
  tree.setRoot(ui::make<ui::Row>(hand));
  ui::Image window = ui::Image::create(640, 120);
  cairo_t* cr = cairo_create(window.surface());
  tree.paint(cr);
  auto flight = [](int step) {
    PlayingCardFace face{Card{Suit::h, 12}, {40 + step * 0.25, 56 + step * 0.35}};
    ui::renderToImage(face.build(), {120, 150});
  };
  for (int step = 0; step < 150; ++step) flight(step);
  const auto made = ui::keptEntryStats().made;
  const auto masks = ui::blurCacheStats().misses;
  tree.paint(cr);
  EXPECT_EQ(ui::blurCacheStats().misses, masks);
  EXPECT_EQ(ui::keptEntryStats().made, made);
  flight(0);
  EXPECT_GT(ui::keptEntryStats().made, made);
  cairo_destroy(cr);
  tree.setRoot(nullptr);
}

TEST(PlayingCardFaceTest, PipOnlyDrawsOneCentredSymbolAndNoIndex) {
  PlayingCardFace face{Card{Suit::s, 14}, {60, 84}};
  face.pipOnly = true;
  face.cornerIndex = true;
  auto img = render(face.build(), {80, 104}, {10, 10});
  EXPECT_TRUE(near(img.pixel(40, 54), suitColor(Suit::s), 10));
  for (int y = 12; y < 40; ++y)
    for (int x = 13; x < 24; ++x) ASSERT_TRUE(near(img.pixel(x, y), Color(0xFFF7F3EA))) << x << "," << y;
  // No large pip in the bottom-right corner.
  EXPECT_TRUE(near(img.pixel(10 + 55, 10 + 78), Color(0xFFF7F3EA)));
}

TEST(PlayingCardFaceTest, HighlightGlowsGoldAndGlowWhite) {
  PlayingCardFace face{Card{Suit::d, 7}, {60, 84}};
  auto plain = render(face.build(), {100, 124}, {20, 20});
  face.highlighted = true;
  auto gold = render(face.build(), {100, 124}, {20, 20});
  Color g = gold.pixel(20 + 30, 17);  // above the top edge
  EXPECT_GT(g.alpha(), plain.pixel(50, 17).alpha() + 40);
  EXPECT_GT(g.red(), g.blue() + 60);
  face.highlighted = false;
  face.glow = true;
  auto white = render(face.build(), {100, 124}, {20, 20});
  Color w = white.pixel(50, 17);
  EXPECT_GT(w.alpha(), plain.pixel(50, 17).alpha());
  EXPECT_GT(w.blue(), 200);
}

TEST(PlayingCardBackTest, DarkRoundedCard) {
  auto img = render(PlayingCardBack{{60, 84}}.build(), {70, 94}, {5, 5});
  Color inside = img.pixel(5 + 10, 5 + 40);
  EXPECT_EQ(inside.alpha(), 255);
  EXPECT_LT(inside.red(), 80);
  EXPECT_LT(img.pixel(5, 5).alpha(), 160);  // corner radius 4.75
}

TEST(DealPacketTest, ThreeBacksOffsetByThree) {
  DealPacketVisual packet{1};
  auto img = render(packet.build(), {66, 90});
  EXPECT_EQ(img.pixel(63, 87).alpha(), 255);  // only the first back reaches here
  EXPECT_EQ(img.pixel(3, 3).alpha(), 255);    // the third lies at the origin
  EXPECT_LT(img.pixel(63, 2).alpha(), 100);   // above the first, right of the third
}

TEST(TableBackdropTest, StylesPaintTheirColours) {
  engraved_field_cache::clear();
  auto paint = [](TableBackgroundStyle s) {
    return ui::renderPainter({400, 300}, [s](cairo_t* cr) { TableBackdropPainter{s}.paint(cr, {400, 300}); });
  };
  Color green = paint(TableBackgroundStyle::greenFelt).pixel(200, 150);
  EXPECT_GT(green.green(), green.red() + 20);
  Color red = paint(TableBackgroundStyle::redFelt).pixel(200, 150);
  EXPECT_GT(red.red(), red.green() + 30);
  auto engraved = paint(TableBackgroundStyle::engravedSuits);
  EXPECT_TRUE(near(engraved.pixel(1, 1), Color(0xFF0E0F12), 1) || near(engraved.pixel(1, 1), Color(0xFF000000), 1));
  // Black suits pressed into the dark surface: both colours appear.
  int black = 0, base = 0;
  for (int x = 0; x < 400; x += 3) {
    Color c = engraved.pixel(x, 34);
    black += near(c, Color(0xFF000000), 1);
    base += near(c, Color(0xFF0E0F12), 1);
  }
  EXPECT_GT(black, 5);
  EXPECT_GT(base, 5);
  auto black1 = paint(TableBackgroundStyle::black), black2 = paint(TableBackgroundStyle::black);
  Color d = black1.pixel(200, 150);
  EXPECT_EQ(d.alpha(), 255);
  EXPECT_LT(d.red() + d.green() + d.blue(), 120);
  EXPECT_EQ(black1.pixel(13, 257), black2.pixel(13, 257));  // still, frame after frame
  EXPECT_TRUE(TableBackdropPainter{TableBackgroundStyle::black}.shouldRepaint({TableBackgroundStyle::redFelt}));
  EXPECT_FALSE(TableBackdropPainter{TableBackgroundStyle::black}.shouldRepaint({TableBackgroundStyle::black}));
}

TEST(TableBackdropTest, FeltColoursAndFibres) {
  EXPECT_EQ(fibreCount({100, 100}), 80);
  EXPECT_EQ(fibreCount({1280, 720}), 220);
  EXPECT_EQ(fibreCount({500, 500}), 89);
  // The engraving colour keeps hue and saturation and darkens the lightness.
  Color e = engravingColor(Color(0xFF123D2E));
  EXPECT_LT(e.green(), 0x3D);
  EXPECT_GT(e.green(), e.red());
  EXPECT_EQ(e.alpha(), 255);
}

TEST(TableBackdropTest, EngravedFieldCacheIsLeastRecentlyUsed) {
  engraved_field_cache::clear();
  auto paintAt = [](TableBackgroundStyle s, Size size) {
    ui::renderPainter({10, 10}, [&](cairo_t* cr) { TableBackdropPainter{s}.paint(cr, size); });
  };
  int before = engraved_field_cache::recordings();
  paintAt(TableBackgroundStyle::engravedSuits, {1280, 720});
  EXPECT_EQ(engraved_field_cache::keys(), std::vector<std::string>{"v4:plain:1280x720"});
  paintAt(TableBackgroundStyle::greenFelt, {1280, 720});
  paintAt(TableBackgroundStyle::redFelt, {1280, 720});
  EXPECT_EQ(engraved_field_cache::recordings(), before + 3);
  paintAt(TableBackgroundStyle::greenFelt, {1280.4, 719.6});  // same rounded size: replayed
  EXPECT_EQ(engraved_field_cache::recordings(), before + 3);
  auto keys = engraved_field_cache::keys();
  EXPECT_EQ(keys.back(), "v4:felt:" + std::to_string(Color(0xFF123D2E).argb) + ":1280x720");
  // Use the first entry again, then fill up: the eviction takes the one used longest ago.
  paintAt(TableBackgroundStyle::engravedSuits, {1280, 720});
  for (int w = 100; w < 106; ++w) paintAt(TableBackgroundStyle::engravedSuits, {double(w), 100});
  keys = engraved_field_cache::keys();
  ASSERT_EQ(keys.size(), 8u);
  EXPECT_EQ(std::count(keys.begin(), keys.end(), "v4:plain:1280x720"), 1);
  EXPECT_EQ(std::count(keys.begin(), keys.end(),
                       "v4:felt:" + std::to_string(Color(0xFF3D1520).argb) + ":1280x720"),
            0);  // red felt was used longest ago
  engraved_field_cache::clear();
}

// The window grows in the middle of a match: every style covers the larger
// table exactly as a backdrop painted at that size from the start does, on
// the first frame at the new size and on a partial frame after it.
TEST(TableBackdropTest, FollowsTheWindowWhenItGrows) {
  rt::VirtualScheduler sched;
  const Size small{1280, 720}, large{1920, 1080};
  for (auto style : {TableBackgroundStyle::black, TableBackgroundStyle::greenFelt, TableBackgroundStyle::redFelt,
                     TableBackgroundStyle::engravedSuits}) {
    SCOPED_TRACE(int(style));
    auto cardAt = [](double x, double y) {
      return ui::make<ui::Positioned>(ui::Positioned::Edges{x, y, {}, {}, 60, 84}, ui::Box::color(Color(0xFFF7F3EA)));
    };
    auto slide = ui::make<ui::Transform>(ui::Matrix(), ui::Box::color(Color(0xFFF7F3EA)));
    auto moving = ui::make<ui::Positioned>(ui::Positioned::Edges{100, 100, {}, {}, 60, 84}, slide);
    std::shared_ptr<TableBackdrop> kept;
    ui::Tree tree{nullptr, &sched};
    tree.setSize(small);
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{keptTableBackdrop(kept, style), moving},
                                     ui::Alignment::topLeft(), ui::StackFit::expand));
    test_support::PartialFrames before{tree, small};
    before.frame();
    tree.setSize(large);
    test_support::PartialFrames after{tree, large};
    after.frame();
    ui::Tree fresh{nullptr, &sched};
    fresh.setSize(large);
    fresh.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::make<TableBackdrop>(style), cardAt(100, 100)},
                                      ui::Alignment::topLeft(), ui::StackFit::expand));
    test_support::PartialFrames freshFrames{fresh, large};
    freshFrames.frame();
    EXPECT_EQ(test_support::PartialFrames::difference(after.window(), freshFrames.window()), 0);
    // A card moves over the grown table: the frame repaints around it only.
    slide->setMatrix(ui::Matrix::translation(1600, 800));
    after.frame();
    EXPECT_FALSE(after.lastWasFull());
    EXPECT_LE(after.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
    tree.setRoot(nullptr);
    tree.flushLayout();
    fresh.setRoot(nullptr);
    fresh.flushLayout();
  }
}

TEST(FeltWashTest, EllipseAroundThePrompt) {
  auto wash = FeltWash::around({300, 200});
  EXPECT_EQ(wash.area, (Size{492, 392}));
  EXPECT_DOUBLE_EQ(wash.rx, 217.5);
  EXPECT_DOUBLE_EQ(wash.ry, 145);
  auto tiny = FeltWash::around({0, 0});
  EXPECT_GE(tiny.rx, 1);
  EXPECT_GE(tiny.ry, 1);
  // A 252 x 168 child is padded to 300 x 200; the wash darkens around it without an edge.
  auto backdrop = feltPromptBackdrop(ui::make<ui::SizedBox>(252.0, 168.0));
  auto img = ui::renderToImage(ui::make<ui::Center>(backdrop), {700, 600});
  Color centre = img.pixel(350, 300);
  EXPECT_GT(centre.alpha(), 150);
  EXPECT_LT(centre.red(), 20);
  EXPECT_LT(img.pixel(350, 300 + 100 + 96 + 60).alpha(), centre.alpha() / 3);
  EXPECT_LT(img.pixel(3, 3).alpha(), 5);
}

// The wash is shown from a kept tinted copy of its soft mask: it must look
// as the blurred ellipse painted straight does, at the window's scale, at a
// high pixel ratio, at a banner's scale on its way in and off the pixel
// grid; and nothing of it may lie outside the area it repaints.
TEST(FeltWashTest, KeptTintLooksLikeTheBlurredEllipseAndStaysInItsBounds) {
  const FeltWash wash = FeltWash::around({252, 260});
  struct Case {
    double scale, dx, dy;
  };
  const Case cases[] = {{1, 0, 0}, {1, 0.37, 0.61}, {0.95, 13.3, 7.8}, {2, 0, 0}, {1.25, 0.5, 0.25}, {1.5, 0.2, 0.7}, {0.5, 3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale << " at " << c.dx << ", " << c.dy);
    const int w = int(std::ceil((wash.area.width + 400) * c.scale + 2 * std::abs(c.dx)) + 1);
    const int h = int(std::ceil((wash.area.height + 400) * c.scale + 2 * std::abs(c.dy)) + 1);
    auto paintWith = [&](auto paint) {
      ui::Image img = ui::Image::create(w, h);
      cairo_t* cr = cairo_create(img.surface());
      cairo_translate(cr, c.dx + 200 * c.scale, c.dy + 200 * c.scale);
      cairo_scale(cr, c.scale, c.scale);
      paint(cr);
      cairo_destroy(cr);
      return img;
    };
    ui::Image straight = paintWith([&](cairo_t* cr) {
      ui::Path oval;
      oval.addOval(ui::Rect::fromCenter(wash.area.center(), 2 * wash.rx, 2 * wash.ry));
      ui::paintBlurredPath(cr, oval, FeltWash::kColor.withOpacity(FeltWash::kOpacity), FeltWash::kSigma);
    });
    // The first paint resamples the kept tint; the next ones copy colour
    // through a mask made from it at the device scale.
    for (const char* paint : {"first paint", "painted again"}) {
      SCOPED_TRACE(paint);
      ui::Image kept = paintWith([&](cairo_t* cr) { wash.paint(cr); });
      EXPECT_LE(test_support::PartialFrames::difference(kept, straight), 2);
      EXPECT_GT(kept.pixel(w / 2, h / 2).alpha(), 150);
      // Every pixel with alpha lies in the visible bounds (device pixels).
      const ui::Rect v = wash.visibleBounds();
      const double left = c.dx + (200 + v.left) * c.scale, right = c.dx + (200 + v.right()) * c.scale;
      const double top = c.dy + (200 + v.top) * c.scale, bottom = c.dy + (200 + v.bottom()) * c.scale;
      int outside = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          if (kept.pixel(x, y).alpha() > 0 && (x < left - 1 || x + 1 > right + 1 || y < top - 1 || y + 1 > bottom + 1))
            ++outside;
      EXPECT_EQ(outside, 0);
    }
  }
  // Far tighter than a painter's default reach (half the longer side past the
  // box): a banner's entrance repaints that much less of the table.
  const ui::Rect v = wash.visibleBounds();
  EXPECT_LT(v.width * v.height, 0.75 * (wash.area.width + wash.area.height) * (wash.area.height + wash.area.height));
  EXPECT_GT(v.width, 2 * wash.rx);
}

// A release keeps the wash a prompt on screen paints from (its repaint makes
// nothing) and drops the one whose prompt has gone (shown again, it is made
// anew).
TEST(FeltWashTest, AReleaseKeepsTheWashOnScreenAndDropsTheOneGone) {
  ui::Tree tree;
  tree.setSize({700, 600});
  tree.setRoot(ui::make<ui::Center>(feltPromptBackdrop(ui::make<ui::SizedBox>(252.0, 168.0))));
  tree.flushLayout();
  ui::Image window = ui::Image::create(700, 600);
  cairo_t* cr = cairo_create(window.surface());
  tree.paint(cr);
  auto gone = [] { ui::renderToImage(ui::make<ui::Center>(feltPromptBackdrop(ui::make<ui::SizedBox>(200.0, 120.0))), {700, 600}); };
  gone();
  ui::releaseFreedMemory();
  const auto made = ui::keptEntryStats().made;
  tree.markFullDamage();
  tree.paint(cr);
  EXPECT_EQ(ui::keptEntryStats().made, made) << "the wash on screen was kept";
  gone();
  EXPECT_GT(ui::keptEntryStats().made, made) << "the wash gone was dropped";
  cairo_destroy(cr);
  tree.setRoot(nullptr);
}

TEST(TableBackgroundPreviewTest, RoundedSquareOfTheStyle) {
  auto img = render(tableBackgroundPreview(TableBackgroundStyle::greenFelt), {56, 56});
  EXPECT_EQ(img.pixel(28, 28).alpha(), 255);
  EXPECT_LT(img.pixel(0, 0).alpha(), 100);
  EXPECT_EQ(img.logicalSize(), (Size{56, 56}));
}

TEST(TableBackgroundSwatchTest, SelectionAnimatesTheBorderAndShowsTheCheckAtOnce) {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  int taps = 0;
  auto swatch = ui::make<TableBackgroundSwatch>(TableBackgroundStyle::redFelt, false, [&taps] { ++taps; });
  tree.setSize({100, 100});
  tree.setRoot(ui::make<ui::Align>(ui::Alignment::topLeft(), ui::make<ui::SizedBox>(80.0, 80.0, swatch)));
  tree.flushLayout();
  EXPECT_EQ(swatch->borderColor(), Color(0xFF2A2F38));
  EXPECT_EQ(swatch->borderWidth(), 1.5);
  swatch->setSelected(true);
  tree.flushLayout();
  ui::Image check = ui::renderSubtree(*tree.root());
  // The check mark shows at once in the bottom-right corner (16 px, 8 in).
  EXPECT_TRUE(near(check.pixel(80 - 8 - 8, 80 - 8 - 14), Color(0xFFFF3B7A), 40));
  sched.advance(milliseconds(80));
  EXPECT_GT(swatch->borderWidth(), 1.5);
  EXPECT_LT(swatch->borderWidth(), 2);
  sched.advance(milliseconds(90));
  EXPECT_EQ(swatch->borderColor(), Color(0xFFFF3B7A));
  EXPECT_EQ(swatch->borderWidth(), 2);
  ui::PointerEvent e;
  e.kind = ui::PointerKind::down;
  e.position = {40, 40};
  tree.dispatchPointer(e);
  tree.flushLayout();  // the ripple rebuilds the swatch under the press
  sched.advance(milliseconds(50));
  tree.flushLayout();
  e.kind = ui::PointerKind::up;
  tree.dispatchPointer(e);
  EXPECT_EQ(taps, 1);
  // Outside the square nothing is tapped.
  e.position = {90, 90};
  e.kind = ui::PointerKind::down;
  tree.dispatchPointer(e);
  e.kind = ui::PointerKind::up;
  tree.dispatchPointer(e);
  EXPECT_EQ(taps, 1);
  tree.setRoot(nullptr);
}

// A hand of cards over the felt, as the table shows it; written to the
// screenshots folder when ZEPO_WRITE_SCREENSHOTS is set.
TEST(ScreenshotTest, HandOverTheFelt) {
  ui::setAnimationsDisabled(true);
  HandConfig config;
  using C = Card;
  config.cards = {C{Suit::s, 14}, C{Suit::s, 10}, C{Suit::s, 4}, C{Suit::h, 13}, C{Suit::h, 9},
                  C{Suit::c, 12}, C{Suit::c, 11}, C{Suit::c, 2}, C{Suit::d, 14}, C{Suit::d, 8}};
  config.legal = {C{Suit::h, 13}, C{Suit::h, 9}};
  config.enabled = true;
  auto hand = ui::make<InteractiveHand>(config);
  const Size window{720, 480};
  auto trick = [](Card c, Point centre, double angle) {
    PlayingCardFace face{c, {60, 84}};
    face.glow = true;
    return ui::Positioned::at(centre, {60, 84}, ui::Transform::rotate(angle, face.build()));
  };
  auto root = ui::make<ui::Stack>(
      std::vector<ui::NodePtr>{
          ui::make<TableBackdrop>(TableBackgroundStyle::greenFelt),
          trick(C{Suit::h, 5}, {360 - 70, 190}, -0.08),
          trick(C{Suit::h, 11}, {360, 190 - 60}, 0.05),
          trick(C{Suit::h, 14}, {360 + 70, 190}, 0.1),
          ui::Positioned::at({600, 110}, DealPacketVisual{1}.boxSize(), DealPacketVisual{1}.build()),
          ui::make<ui::Positioned>(ui::Positioned::Edges{0, {}, 0, 16, {}, {}}, hand),
      },
      ui::Alignment::topLeft(), ui::StackFit::expand);
  ui::Image img = ui::renderToImage(root, window, 2.0);
  ui::setAnimationsDisabled(false);
  // Felt behind, a legal card raised above the others.
  Color felt = img.pixel(40 * 2, 40 * 2);
  EXPECT_GT(felt.green(), felt.red());
  if (std::getenv("ZEPO_WRITE_SCREENSHOTS")) {
    std::filesystem::path out = std::filesystem::path(ZEPO_SOURCE_DIR) / "docs/screenshots/table-hand.png";
    ASSERT_TRUE(img.writePng(out.string()));
  }
}

// The largest difference of any channel between two images of one size
// (premultiplied values, as painted), and the share of pixels that differ
// by more than `tolerance`.
struct Difference {
  int largest = 0;
  double shareOver = 0;
};
Difference difference(const ui::Image& a, const ui::Image& b, int tolerance) {
  Difference d;
  if (a.width() != b.width() || a.height() != b.height()) return {255, 1};
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const auto* pa = cairo_image_surface_get_data(a.surface());
  const auto* pb = cairo_image_surface_get_data(b.surface());
  const int stride = cairo_image_surface_get_stride(a.surface());
  long over = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      int worst = 0;
      for (int c = 0; c < 4; ++c) {
        const std::ptrdiff_t at = std::ptrdiff_t(y) * stride + x * 4 + c;
        worst = std::max(worst, std::abs(int(pa[at]) - int(pb[at])));
      }
      d.largest = std::max(d.largest, worst);
      over += worst > tolerance;
    }
  d.shareOver = double(over) / (double(a.width()) * a.height());
  return d;
}

// What a flying card back or deal packet shows is a picture kept for its
// size and device scale; it paints what painting the backs straight paints.
TEST(KeptPicturesTest, BacksAndPacketsPaintWhatTheirStraightPaintPaints) {
  struct Case {
    const char* what;
    double ratio;
    Point at;
  };
  for (const Case& c : {Case{"at 1", 1, {7, 5}}, Case{"at 2", 2, {7, 5}}, Case{"at 1.5", 1.5, {8, 6}}}) {
    const PlayingCardBack back{{60, 84}};
    const DealPacketVisual packet{1.25};
    const Size canvas(100, 140);
    auto kept = [&](ui::NodePtr node) {
      auto stack = ui::make<ui::Stack>(std::vector<ui::NodePtr>{
          ui::make<ui::Positioned>(ui::Positioned::Edges{c.at.x, c.at.y, {}, {}, {}, {}}, std::move(node))});
      return ui::renderToImage(stack, canvas, c.ratio);
    };
    auto straight = [&](auto& visual) {
      return ui::renderPainter(canvas, [&](cairo_t* cr) {
        cairo_translate(cr, c.at.x, c.at.y);
        visual.paintDirect(cr);
      }, c.ratio);
    };
    auto backDiff = difference(kept(back.build()), straight(back), 2);
    EXPECT_LE(backDiff.largest, 2) << c.what;
    auto packetDiff = difference(kept(packet.build()), straight(packet), 2);
    EXPECT_LE(packetDiff.largest, 2) << c.what;
    EXPECT_GT(straight(packet).totalAlpha(), 0);
  }
}

// A round banner enters as a kept picture of its card over the felt wash,
// faded and grown: only the card's box (and a margin) is kept at full scale
// and resampled with a bilinear filter; the soft wash (and the glow past
// the card) around it is kept at half scale and shows the nearest pixel.
// That must look as filtering the whole picture does, and around the card
// as the banner painted straight (a faded group, scaled) does.
TEST(KeptPicturesTest, ABannersSoftWashShowsTheNearestPixelAsTheFilteredPictureWould) {
  struct Case {
    const char* what;
    double opacity, scale, ratio;
    Point at;
  };
  for (const Case& c : {Case{"first frame", 0.05, 0.94, 1, {150, 120}}, Case{"half in", 0.55, 0.963, 1, {150.4, 120.7}},
                        Case{"nearly in", 0.97, 0.998, 1, {151, 119}}, Case{"half in, hi-dpi", 0.5, 0.97, 2, {150, 120}},
                        Case{"faint, 1.5", 0.3, 0.95, 1.5, {150.25, 120.5}}}) {
    SCOPED_TRACE(c.what);
    const Size canvas(700, 560);
    auto banner = [] {
      ui::TextStyle title = ui::TextStyle{}.with(32, 900, Color(0xFF4DD0C1));
      title.glowColor = Color(0xFF4DD0C1).withOpacity(0.55);
      title.glowSigma = 16;
      ui::Decoration pill;
      pill.color = Color(0x1FFFFFFF);
      pill.radius = 20;
      pill.borderColor = Color(0x99FFFFFF);
      pill.borderWidth = 1.5;
      return feltPromptBackdrop(ui::make<ui::Column>(
          std::vector<ui::NodePtr>{ui::make<ui::Text>("You Won", title), ui::make<ui::SizedBox>(std::nullopt, 8.0),
                                   ui::make<ui::Text>("7 - 3", ui::TextStyle{}.with(20, 800, Color(0xFFF2F2F2))),
                                   ui::make<ui::SizedBox>(std::nullopt, 16.0),
                                   ui::make<ui::Box>(pill, ui::make<ui::SizedBox>(120.0, 40.0))},
          ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min}));
    };
    auto over = [&](ui::NodePtr shown) {
      ui::Decoration felt;
      felt.gradient = ui::Gradient::linear(ui::Alignment::topLeft(), ui::Alignment::bottomRight(),
                                           {Color(0xFF0E4A2A), Color(0xFF2E7A4A), Color(0xFF1B5E20)});
      auto root = ui::make<ui::Stack>(std::vector<ui::NodePtr>{
          ui::Positioned::fill(ui::make<ui::Box>(felt)),
          ui::make<ui::Positioned>(ui::Positioned::Edges{c.at.x, c.at.y, {}, {}, {}, {}}, std::move(shown))});
      return ui::renderToImage(root, canvas, c.ratio);
    };
    using Around = ui::KeptPicture::Around;
    const ui::Image soft = over(ui::make<ui::KeptPicture>(c.opacity, c.scale, banner(), Around::soft));
    const ui::Image filtered = over(ui::make<ui::KeptPicture>(c.opacity, c.scale, banner(), Around::sharp));
    const ui::Image straight = over(ui::make<ui::Opacity>(c.opacity, ui::Transform::scale(c.scale, banner())));
    // The soft rest is kept at half the scale, its wash made from a mask of
    // its own: a level more than the straight paint may differ from either.
    EXPECT_LE(difference(soft, filtered, 3).largest, 3);
    // Around the card only the resampling of a soft picture differs from
    // the straight paint; over the card, its sharp edges.
    auto card = ui::make<ui::KeptPicture>(c.opacity, c.scale, banner(), Around::soft);
    ui::Tree tree;
    tree.setSize(canvas);
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
        ui::make<ui::Positioned>(ui::Positioned::Edges{c.at.x, c.at.y, {}, {}, {}, {}}, card)}));
    tree.flushLayout();
    const ui::Rect box = *card->rectInRoot();
    const ui::Rect grown = ui::Rect::fromCenter(box.center(), box.width * c.scale + 24, box.height * c.scale + 24);
    int worst = 0;
    for (int y = 0; y < soft.height(); ++y)
      for (int x = 0; x < soft.width(); ++x) {
        if (grown.contains({(x + 0.5) / c.ratio, (y + 0.5) / c.ratio})) continue;
        const Color a = soft.pixel(x, y), b = straight.pixel(x, y);
        worst = std::max({worst, std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                          std::abs(a.blue() - b.blue())});
      }
    // A level more where the straight paint shows the wash from its mask
    // at the device scale, on whole device pixels.
    EXPECT_LE(worst, 3);
    const auto whole = difference(soft, straight, 24);
    EXPECT_LT(whole.shareOver, 0.01);
    // The wash shows: the middle is darker than the felt.
    EXPECT_GT(difference(soft, over(ui::make<ui::SizedBox>()), 2).largest, c.opacity > 0.5 ? 40 : 4);
    // It holds less than half of a whole picture at the device scale.
    ui::Tree held;
    held.setSize(canvas);
    auto picture = ui::make<ui::KeptPicture>(c.opacity, c.scale, banner(), Around::soft);
    held.setRoot(ui::make<ui::Center>(picture));
    held.flushLayout();
    ui::Image window = ui::Image::create(int(canvas.width * c.ratio), int(canvas.height * c.ratio), c.ratio);
    cairo_t* cr = cairo_create(window.surface());
    cairo_scale(cr, c.ratio, c.ratio);
    held.paint(cr);
    const double wholeBytes = (picture->subtreeBounds().width * c.ratio) * (picture->subtreeBounds().height * c.ratio) * 4;
    EXPECT_GT(picture->keptBytes(), 0u);
    EXPECT_LT(double(picture->keptBytes()), 0.5 * wholeBytes);
    // Fully in, it is painted straight and lets its images go.
    picture->setLook(1, 1);
    held.paint(cr);
    EXPECT_EQ(picture->keptBytes(), 0u);
    cairo_destroy(cr);
  }
}

// The deck's top face is a kept picture moved, turned and scaled with its
// packet: the same pixels as projecting the back again, but for the
// resampling of its edges where the packet lies between device pixels.
TEST(KeptPicturesTest, TheDeckPaintsWhatProjectingItsFacesAgainPaints) {
  struct Case {
    const char* what;
    double fraction, swap, scale;
    bool upperOnTop;
    double ratio;
  };
  for (const Case& c : {Case{"at rest", 0.5, 0, 1, true, 1}, Case{"pressed", 0.5, 0, 0.97, true, 1},
                        Case{"mid-swap", 0.3, 0.5, 1, true, 1}, Case{"swapped", 0.3, 1, 1, false, 2},
                        Case{"bump", 0.7, 0, 0.93, true, 1.5}}) {
    auto paint = [&](DeckFace how) {
      return ui::renderPainter({300, 240}, [&](cairo_t* cr) {
        cairo_translate(cr, 30, 40);
        paintIsometricDeck(cr, c.fraction, c.swap, c.scale, c.upperOnTop, how);
      }, c.ratio);
    };
    const ui::Image straight = paint(DeckFace::direct);
    auto d = difference(paint(DeckFace::kept), straight, 8);
    EXPECT_LT(d.shareOver, 0.02) << c.what;
    EXPECT_GT(straight.totalAlpha(), 0) << c.what;
  }
}

}  // namespace
}  // namespace zepo::table
