// The trump badge, the trump and bid flights, the deferred reveal, and the
// score packet with its orbs; the frames of a flying packet or bid orb.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "app/table/card_faces.hpp"
#include "app/table/score_packet.hpp"
#include "app/table/trump_badge.hpp"
#include "app/table/trump_flights.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"
#include "partial_frames.hpp"
#include "table_fixture.hpp"

namespace zepo::table {
namespace {

using game::Suit;

bool near(Color a, Color b, int tolerance = 6) {
  return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
         std::abs(a.blue() - b.blue()) <= tolerance && std::abs(a.alpha() - b.alpha()) <= tolerance;
}

TEST(SuitBidBadgeTest, TextAndFontSizes) {
  struct Row {
    std::string text;
    double size, font;
  } rows[] = {{"?", 36, 19.8}, {"11th", 36, 16.2}, {"abcdef", 36, 11.52}, {"?", 24, 14}, {"?", 48, 22},
              {"8", 60, 20},   {"abcdefgh", 20, 9}};
  for (const auto& r : rows) EXPECT_NEAR(SuitBidBadge::fontSizeFor(r.text, r.size), r.font, 1e-9) << r.text;
  EXPECT_EQ(SuitBidBadge::deferredPositionLabel(11), "11th");
  EXPECT_EQ(SuitBidBadge::deferredPositionLabel(13), "13th");
  EXPECT_EQ((SuitBidBadge{std::nullopt, std::nullopt, std::nullopt, 36}.text()), "?");
  EXPECT_EQ((SuitBidBadge{std::nullopt, 7, std::nullopt, 36}.text()), "7");
  EXPECT_EQ((SuitBidBadge{std::nullopt, 7, "13th", 36}.text()), "13th");
  // The trump game's three states.
  EXPECT_EQ(SuitBidBadge::forTrump(std::nullopt, std::nullopt, 36).text(), "?");
  EXPECT_EQ(SuitBidBadge::forTrump(std::nullopt, 11, 36).text(), "11th");
  auto declared = SuitBidBadge::forTrump(Suit::d, 11, 42);
  EXPECT_EQ(declared.suit, Suit::d);
  EXPECT_EQ(declared.size, 42);
}

TEST(SuitBidBadgeTest, DeferredLabelsFitInsideTheRing) {
  for (double size : {36.0, 42.0}) {
    for (const char* text : {"11th", "13th"}) {
      double font = SuitBidBadge::fittedFontSize(text, size);
      EXPECT_LE(font, SuitBidBadge::fontSizeFor(text, size));
      double width = ui::Text::measure(text, ui::TextStyle{}.with(font, 800, Color(0xFFFFFFFF))).width;
      EXPECT_LE(width, 0.8 * 0.9 * size + 0.01) << text << " at " << size;
    }
  }
  // What already fits keeps its size.
  EXPECT_DOUBLE_EQ(SuitBidBadge::fittedFontSize("?", 36), 19.8);
  EXPECT_DOUBLE_EQ(SuitBidBadge::fittedFontSize("7", 36), 16.2);
}

TEST(SuitBidBadgeTest, SuitGlyphInBadgeColoursAndRingOtherwise) {
  for (Suit s : game::kAllSuits) {
    auto img = ui::renderToImage(SuitBidBadge{s, {}, {}, 36}.build(), {36, 36});
    // Below the centre lies the glyph's body for every suit (hearts moved down most).
    Color c = img.pixel(18, 18 + int(trumpBadgeSuitDrop(s) * 36));
    EXPECT_TRUE(near(c, trumpBadgeSuitColor(s))) << int(s);
  }
  EXPECT_EQ(trumpBadgeSuitColor(Suit::h), Color(0xFFFF3B5C));
  EXPECT_EQ(trumpBadgeSuitColor(Suit::s), Color(0xFFFFFFFF));
  // "?" on a ring of 0.9 x 36 = 32.4: the ring at x = 18 - 16.2.
  auto q = ui::renderToImage(SuitBidBadge{}.build(), {36, 36});
  EXPECT_GT(q.pixel(2, 18).alpha(), 120);
  EXPECT_EQ(q.pixel(0, 0).alpha(), 0);
  int white = 0;
  for (int y = 10; y < 26; ++y)
    for (int x = 12; x < 24; ++x) white += q.pixel(x, y).alpha() > 200;
  EXPECT_GT(white, 10);  // the question mark
}

TEST(TrumpFlightTest, EndSizes) {
  // An amount alone ends at 28 whatever the badge size; a suit ends at the badge size.
  for (double badge : {36.0, 42.0}) {
    TrumpFlyOverlay amount{{}, 5, {}, 1, {0, 0}, {100, 50}, badge};
    EXPECT_TRUE(amount.amountOnly());
    EXPECT_EQ(amount.frame().side, 28);
    EXPECT_EQ(amount.frame().center, (Point{100, 50}));
    TrumpFlyOverlay suit{Suit::d, {}, {}, 1, {0, 0}, {100, 50}, badge};
    EXPECT_EQ(suit.frame().side, badge);
    TrumpFlyOverlay label{{}, {}, "11th", 1, {0, 0}, {100, 50}, badge};
    EXPECT_EQ(label.frame().side, badge);
  }
  EXPECT_EQ(TrumpFlightFrame::at(0, {10, 10}, {0, 0}, 36, false).side, 56);
  EXPECT_NEAR(TrumpFlightFrame::at(0, {10, 10}, {0, 0}, 42, false).side, 58.8, 1e-9);
  EXPECT_EQ(TrumpFlightFrame::at(-1, {10, 10}, {0, 0}, 36, false).center, (Point{10, 10}));
  auto mid = TrumpFlightFrame::at(0.5, {0, 0}, {100, 0}, 36, false);
  const double e = ui::curves::easeInOutCubic(0.5);
  EXPECT_NEAR(mid.center.x, 100 * e, 1e-9);
  EXPECT_NEAR(mid.side, 56 - 20 * e, 1e-9);
  EXPECT_EQ(TrumpFlyOverlay::amountFontSize(56), 40.32);
  EXPECT_EQ(TrumpFlyOverlay::amountFontSize(10), 14);
}

TEST(TrumpFlightTest, DrawsTheCargoAtTheFrameCentre) {
  TrumpFlyOverlay fly{Suit::h, {}, {}, 0, {60, 60}, {200, 200}, 36};
  auto img = ui::renderToImage(fly.build(), {240, 240});
  // Start side 56 centred on (60, 60); the heart glyph's body lies below the centre.
  EXPECT_TRUE(near(img.pixel(60, 66), Color(0xFFFF3B5C)));
  EXPECT_EQ(img.pixel(200, 200).alpha(), 0);
  TrumpFlyOverlay amount{{}, 8, {}, 1, {60, 60}, {200, 200}, 36};
  auto a = ui::renderToImage(amount.build(), {240, 240});
  double near200 = 0;
  for (int y = 186; y < 214; ++y)
    for (int x = 186; x < 214; ++x) near200 += a.pixel(x, y).alpha();
  EXPECT_GT(near200, 255 * 40);
  EXPECT_EQ(a.pixel(60, 60).alpha(), 0);
}

void collectTextSizes(const ui::Node& node, std::set<double>& sizes) {
  if (auto* text = dynamic_cast<const ui::Text*>(&node)) sizes.insert(text->style().size);
  for (const auto& child : node.children()) collectTextSizes(*child, sizes);
}

// The cargo's text shrinks as it flies; over a whole flight, frame by frame,
// it is drawn at a few sizes, so a flight makes no new font on every frame:
// an amount in half-pixel steps within a quarter pixel of its exact size, a
// label fitted to its badge at half-pixel steps of the side.
TEST(TrumpFlightTest, TheFlyingTextKeepsToAFewSizes) {
  struct Case {
    const char* what;
    TrumpFlyOverlay fly;
    std::function<double(double side)> expected;
    double tolerance;
  } cases[] = {
      {"amount", TrumpFlyOverlay{{}, 9, {}, 0, {0, 0}, {300, 100}, 36}, TrumpFlyOverlay::amountFontSize, 0.26},
      {"label", TrumpFlyOverlay{{}, {}, "11th", 0, {0, 0}, {300, 100}, 36},
       [](double side) {
         return SuitBidBadge::fittedFontSize("11th", std::round(side / TrumpFlyOverlay::kTextSizeStep) *
                                                         TrumpFlyOverlay::kTextSizeStep);
       },
       1e-9},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::set<double> all;
    for (int i = 0; i <= 240; ++i) {
      c.fly.progress = i / 240.0;
      std::set<double> sizes;
      collectTextSizes(*c.fly.build(), sizes);
      ASSERT_FALSE(sizes.empty());
      for (double size : sizes) {
        EXPECT_NEAR(size, c.expected(c.fly.frame().side), c.tolerance) << "frame " << i;
        all.insert(size);
      }
    }
    EXPECT_LE(all.size(), 42u);
  }
}

TEST(BidOrbTest, ShrinksAndFadesAtTheEnd) {
  auto start = BidOrbFrame::at(0, {0, 0}, {100, 0});
  EXPECT_EQ(start.size, 18);
  EXPECT_EQ(start.opacity, 1);
  auto end = BidOrbFrame::at(1, {0, 0}, {100, 0});
  EXPECT_EQ(end.size, 10);
  EXPECT_EQ(end.opacity, 0);
  EXPECT_EQ(end.center, (Point{100, 0}));
  auto img = ui::renderToImage(BidOrbFlyOverlay{0, {50, 50}, {100, 50}}.build(), {120, 100});
  EXPECT_GT(img.pixel(50, 50).alpha(), 200);
  EXPECT_GT(img.pixel(50, 50).red(), 240);  // white core
}

TEST(DeferredRevealTest, SymbolWaitsAndCardReturns) {
  const CardSize card{60, 84};
  const game::Card ace{Suit::h, 14};
  const Point from{40, 400}, middle{200, 300}, to{200, 40};
  for (int i = 0; i <= 43; ++i) {
    double v = i / 43.0;
    auto f = DeferredRevealFrame::at(ace, v - 1e-9, from, middle, to, card, 36);
    EXPECT_EQ(f.symbolShown, i > 27) << i;
  }
  auto rest = DeferredRevealFrame::at(ace, 0.5, from, middle, to, card, 36);
  EXPECT_EQ(rest.cardCenter, middle);
  auto end = DeferredRevealFrame::at(ace, 1, from, middle, to, card, 36);
  EXPECT_NEAR(end.cardCenter.x, from.x, 1e-9);
  EXPECT_NEAR(end.cardCenter.y, from.y, 1e-9);
  // At the end the symbol is exactly the badge's.
  EXPECT_EQ(end.symbolCenter, to);
  EXPECT_EQ(end.symbolSize, 36);
  EXPECT_EQ(end.symbolColor, Color(0xFFFF3B5C));
  EXPECT_EQ(end.symbolRotation, 0);
  EXPECT_NEAR(end.symbolScale, 1.1, 1e-12);
  EXPECT_NEAR(end.symbolDrop, 0.15 * 36, 1e-12);
  // Leaving, it starts on the card's large pip, at the pip's size and colour.
  auto leave = DeferredRevealFrame::at(ace, 27.0 / 43.0, from, middle, to, card, 36);
  EXPECT_TRUE(leave.symbolShown);
  EXPECT_EQ(leave.symbolCenter, middle + oversizedPipOffsetFromCardCenter(card));
  EXPECT_NEAR(leave.symbolSize, 51, 1e-9);
  EXPECT_EQ(leave.symbolColor, suitColor(Suit::h));
  EXPECT_NEAR(leave.symbolRotation, -0.45, 1e-12);
  // Drawn: the card at its resting point, no symbol at the badge yet.
  GameLayout layout;
  auto img = ui::renderToImage(DeferredRevealOverlay{ace, 0.5, from, middle, to, layout}.build(), {400, 500});
  EXPECT_TRUE(near(img.pixel(200 + 10, 300 - 20), Color(0xFFF7F3EA)));
  EXPECT_EQ(img.pixel(200, 40).alpha(), 0);
}

TEST(ScorePacketTest, HeadAndTrail) {
  auto half = ScorePacketFrame::at({0, 0}, {100, 0}, 0.5);
  EXPECT_EQ(half.fade, 1);
  EXPECT_EQ(half.trail.size(), 3u);
  EXPECT_NEAR(half.head.topLeft.x, 100 * ui::curves::easeInOutCubic(0.5) - 11, 1e-9);
  EXPECT_NEAR(half.trail[0].size, (0.55 + 0.3 * 0.18) * 22, 1e-12);
  EXPECT_NEAR(half.trail[0].opacity, 0.35 - 0.4 * 0.18, 1e-12);
  EXPECT_TRUE(ScorePacketFrame::at({0, 0}, {100, 0}, 0.96).trail.empty());
  EXPECT_TRUE(ScorePacketFrame::at({0, 0}, {100, 0}, 0.04).trail.empty());
  EXPECT_NEAR(ScorePacketFrame::at({0, 0}, {100, 0}, 0.06).fade, 0.5, 1e-12);
  EXPECT_NEAR(ScorePacketFrame::at({0, 0}, {100, 0}, 0.91).fade, 0.5, 1e-9);
  EXPECT_EQ(ScorePacketFrame::at({0, 0}, {100, 0}, 1).fade, 0);
  EXPECT_NEAR(ScorePacketFrame::at({0, 0}, {100, 0}, 0).head.scale, 0.7, 1e-12);
  EXPECT_NEAR(ScorePacketFrame::at({0, 0}, {100, 0}, 0.55).head.scale, 1.15, 1e-9);
  EXPECT_NEAR(ScorePacketFrame::at({0, 0}, {100, 0}, 1).head.scale, 0.7 + 0.45 * 0.65, 1e-9);
  // Painted: the head bright at its centre, the trail fainter behind it.
  auto img = ui::renderToImage(TrickScorePacketOverlay{{20, 40}, {200, 0}, Color(0xFF4FD1C5), 0.5}.build(),
                               {260, 80});
  const int head = 20 + int(200 * ui::curves::easeInOutCubic(0.5)) + 1;
  EXPECT_GT(img.pixel(head, 40).alpha(), 220);
  EXPECT_GT(img.pixel(head - int(0.18 * 200), 40).alpha(), 0);
  EXPECT_LT(img.pixel(head - int(0.18 * 200), 40).alpha(), img.pixel(head, 40).alpha());
}

TEST(EnergyOrbTest, SoftAndBright) {
  auto bright = ui::renderToImage(EnergyOrb{Color(0xFFF472B6), 22, false}.build(), {22, 22});
  auto soft = ui::renderToImage(EnergyOrb{Color(0xFFF472B6), 22, true}.build(), {22, 22});
  EXPECT_GT(bright.pixel(11, 11).alpha(), 230);
  EXPECT_GT(bright.pixel(11, 11).green(), 200);  // white core
  EXPECT_NEAR(soft.pixel(11, 11).alpha(), 0.55 * 255, 25);
  EXPECT_LT(soft.totalAlpha(), bright.totalAlpha());
}

// The orb as its header describes it, every layer filled straight: the
// shadows, then the disc's radial gradient with each stop at the opacity.
void paintOrbAsDescribed(cairo_t* cr, Point c, double size, Color color, bool soft, double opacity) {
  const double r = size / 2;
  const ui::Rect box(c.x - r, c.y - r, size, size);
  auto shadow = [&](double alpha, double blur) {
    ui::paintBoxShadow(cr, box, r, {color.withOpacity(alpha * opacity), {0, 0}, blur, 0});
  };
  cairo_pattern_t* g = cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, r);
  auto stop = [&](double at, Color s, double alpha) {
    cairo_pattern_add_color_stop_rgba(g, at, s.r(), s.g(), s.b(), alpha * opacity);
  };
  if (soft) {
    shadow(0.25, 8);
    stop(0, color, 0.55);
    stop(1, color, 0);
  } else {
    shadow(0.35, 26);
    shadow(0.70, 14);
    stop(0, Color(0xFFFFFFFF), 0.95);
    stop(0.45, color, 1);
    stop(1, color, 0.15);
  }
  cairo_arc(cr, c.x, c.y, r, 0, 2 * M_PI);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
}

TEST(EnergyOrbTest, AKeptDiscMovedAndFadedPaintsWhatTheGradientPaints) {
  // The disc is kept once per diameter and shown moved, scaled and faded:
  // at any place, size, opacity and pixel ratio it leaves the pixels the
  // gradient filled there leaves, but where a resampled edge rounds apart.
  struct Case {
    const char* name;
    Point centre;
    double size, opacity, scale;
    bool soft;
  } cases[] = {
      {"bright, whole pixels", {60, 60}, 22, 1, 1, false},
      {"bright, between pixels", {60.37, 59.81}, 22, 1, 1, false},
      {"bright, fading in", {61.5, 60.25}, 22, 0.4, 1, false},
      {"bright, a packet's head mid-growth", {60.2, 60.7}, 19.3, 0.85, 1, false},
      {"soft trail", {59.6, 60.1}, 14.5, 0.3, 1, true},
      {"bright at a pixel ratio of 1.5", {40.3, 40.6}, 22, 0.7, 1.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto paint = [&](bool described) {
      ui::Image image = ui::Image::create(int(120 * c.scale), int(120 * c.scale));
      cairo_t* cr = cairo_create(image.surface());
      cairo_set_source_rgb(cr, 0.06, 0.32, 0.2);  // the felt
      cairo_paint(cr);
      cairo_scale(cr, c.scale, c.scale);
      if (described) paintOrbAsDescribed(cr, c.centre, c.size, Color(0xFF4FD1C5), c.soft, c.opacity);
      else paintEnergyOrb(cr, c.centre, c.size, Color(0xFF4FD1C5), c.soft, c.opacity);
      cairo_destroy(cr);
      return image;
    };
    const ui::Image kept = paint(false), described = paint(true);
    int apart = 0, most = 0;
    for (int y = 0; y < kept.height(); ++y)
      for (int x = 0; x < kept.width(); ++x) {
        const Color a = kept.pixel(x, y), b = described.pixel(x, y);
        const int d = std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                std::abs(a.blue() - b.blue())});
        most = std::max(most, d);
        if (d > 3) ++apart;
      }
    // The rim of the disc, a pixel wide, is resampled: a few of its pixels
    // differ by more than rounding; nothing differs by much.
    EXPECT_LE(apart, int(2 * M_PI * c.size * c.scale / 2)) << "pixels apart by more than 3 levels";
    EXPECT_LE(most, 24);
  }
}

}  // namespace
}  // namespace zepo::table

namespace zepo::table {
namespace {

// An overlay flying over a felt kept in a layer (as the tables keep theirs),
// rebuilt at each frame's progress as the effect layers rebuild theirs, and
// painted as the window paints it.
struct OverlayFrames : test_support::TreeHarness {
  static constexpr ui::Size kWindow{480, 320};
  double progress = 0;
  std::function<ui::NodePtr(double)> overlay;
  std::shared_ptr<ui::Builder> layer = ui::make<ui::Builder>([this] { return overlay(progress); });

  OverlayFrames() : TreeHarness(kWindow) {}

  // Every frame from 0 to 1 in steps of 1/24: the regions it painted lie
  // where the overlay's orbs were and are, and the window holds what a full
  // repaint gives. Returns the largest area a frame painted.
  double flyThrough() {
    ui::Decoration felt;
    felt.gradient = ui::Gradient::linear(ui::Alignment::topLeft(), ui::Alignment::bottomRight(),
                                         {Color(0xFF0F5132), Color(0xFF331A44)});
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::make<ui::Box>(felt))),
                                                              ui::Positioned::fill(layer)}));
    test_support::PartialFrames frames{tree, kWindow};
    frames.frame();
    auto was = test_support::elementAreas(*layer);
    double largest = 0;
    for (int i = 1; i <= 24; ++i) {
      progress = i / 24.0;
      layer->markNeedsBuild();
      const auto painted = frames.frame();
      const auto now = test_support::elementAreas(*layer);
      SCOPED_TRACE(::testing::Message() << "progress " << progress);
      EXPECT_FALSE(frames.lastWasFull());
      auto moving = was;
      moving.insert(moving.end(), now.begin(), now.end());
      EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, moving), 0);
      EXPECT_EQ(frames.differenceFromFullRepaint(), 0);
      largest = std::max(largest, test_support::PartialFrames::area(painted));
      was = now;
    }
    return largest;
  }
};

TEST_F(OverlayFrames, AFlyingScorePacketRepaintsOnlyAroundItsOrbs) {
  overlay = [](double p) { return TrickScorePacketOverlay{{40, 280}, {400, -240}, Color(0xFF4FD1C5), p}.build(); };
  // The head with its shadow, and the trail behind it, where they were and are.
  EXPECT_LT(flyThrough(), 0.3 * kWindow.width * kWindow.height);
}

TEST_F(OverlayFrames, AFlyingBidOrbRepaintsOnlyAroundItself) {
  overlay = [](double p) { return BidOrbFlyOverlay{p, {40, 280}, {440, 40}}.build(); };
  // An 18 px orb and its shadow, where it was and is.
  const double box = 2 * energyOrbReach(18, false) + 6;
  EXPECT_LT(flyThrough(), 2 * box * box);
}

}  // namespace
}  // namespace zepo::table
