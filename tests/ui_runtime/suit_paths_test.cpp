// Suit, brand spade and wordmark paths: parser, error texts, caches.
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/paint/suit_paths.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::paint {
namespace {

std::string errorOf(std::string_view text, std::string_view context) {
  try {
    parsePath(text, context);
  } catch (const FormatError& e) {
    return std::string("format: ") + e.what();
  } catch (const std::out_of_range&) {
    return "index";
  }
  return "none";
}

TEST(SuitPaths, ParsesTheDiamondAsOneClosedFourSidedSubPath) {
  for (auto text : {"M 50 0 L 92 50 L 50 100 L 8 50 Z", "  M 50\n0 L\t92 50   L 50 100\r\n L 8 50 Z \n"}) {
    ui::Path p = parsePath(text, kSuitGlyphContext);
    ASSERT_EQ(p.segments().size(), 5u);
    EXPECT_EQ(p.subPathCount(), 1);
    EXPECT_EQ(p.countOf(ui::Path::Verb::line), 3);
    EXPECT_EQ(p.segments().back().verb, ui::Path::Verb::close);
    EXPECT_EQ(p.segments()[1].p[0], ui::Point(92, 50));
  }
  ui::Path c = parsePath("M 0 0 C 1 2 3 4 -5.5 6.25 Z", kSuitGlyphContext);
  EXPECT_EQ(c.segments()[1].p[2], ui::Point(-5.5, 6.25));
}

TEST(SuitPaths, EveryErrorText) {
  struct Case {
    const char* text;
    std::string_view context;
    std::string expected;
  };
  const Case cases[] = {
      {"m 50 0 Z", kSuitGlyphContext, "format: Unsupported SVG path command \"m\" in suit glyph data"},
      {"M 0 0 l 1 1", kSuitGlyphContext, "format: Unsupported SVG path command \"l\" in suit glyph data"},
      {"M 0 0 Q 1 1 2 2", kWordmarkContext, "format: Unsupported SVG path command \"Q\" in ZEPO wordmark"},
      {"M 0 0 1 1", kWordmarkContext, "format: Unsupported SVG path command \"1\" in ZEPO wordmark"},
      {"M50 0", kSuitGlyphContext, "format: Unsupported SVG path command \"M50\" in suit glyph data"},
      {"M 0,0", kSuitGlyphContext, "format: Invalid number \"0,0\""},
      {"M 1e5 0", kSuitGlyphContext, "format: Invalid number \"1e5\""},
      {"M 0 x", kSuitGlyphContext, "format: Invalid number \"x\""},
      {"M 0", kSuitGlyphContext, "index"},
      {"M 0 0 C 1 2 3 4 5", kSuitGlyphContext, "index"},
      {"", kSuitGlyphContext, "none"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text, c.context), c.expected) << c.text;
}

TEST(SuitPaths, CachesReturnTheSameObject) {
  for (Suit s : {Suit::spades, Suit::hearts, Suit::diamonds, Suit::clubs}) {
    const ui::Path* a = &suitPath(s);
    EXPECT_EQ(a, &suitPath(s));
    EXPECT_EQ(a->subPathCount(), 1);
    EXPECT_EQ(a->fillRule(), ui::FillRule::nonZero);
  }
  EXPECT_NE(&suitPath(Suit::hearts), &suitPath(Suit::spades));
  EXPECT_EQ(&brandSpadePath(), &brandSpadePath());
  EXPECT_EQ(&brandZepoPath(), &brandZepoPath());
  // Same body, different stem.
  EXPECT_NE(&brandSpadePath(), &suitPath(Suit::spades));
  EXPECT_EQ(brandSpadePath().segments()[1].p[2], suitPath(Suit::spades).segments()[1].p[2]);
  EXPECT_EQ(suitPath(Suit::spades).segments()[3].p[2], ui::Point(49, 77));
  EXPECT_EQ(brandSpadePath().segments()[3].p[2], ui::Point(55, 77));
}

TEST(SuitPaths, WordmarkIsHeavyItalicWithHoles) {
  const ui::Path& z = brandZepoPath();
  EXPECT_EQ(z.fillRule(), ui::FillRule::evenOdd);
  EXPECT_EQ(z.subPathCount(), 6);  // Z, E, P and its counter, O and its counter
  ui::Rect b = z.bounds();
  EXPECT_NEAR(b.left, 0, 1e-9);
  EXPECT_NEAR(b.right(), kWordmarkWidth, 1e-9);
  EXPECT_NEAR(b.top, 0, 1e-9);
  EXPECT_NEAR(b.bottom(), 100, 1e-9);
  EXPECT_TRUE(z.contains({40, 10}));      // Z's top bar
  EXPECT_FALSE(z.contains({300, 50}));    // O's counter is a hole
  EXPECT_TRUE(z.contains({263, 50}));     // O's left side
  EXPECT_FALSE(z.contains({214, 32}));    // P's counter
}

TEST(SuitPaths, DiamondRenderedOffscreenFilledAtItsCentreAndClearAtACorner) {
  ui::Image img = ui::renderPainter(ui::Size(100, 100), [](cairo_t* cr) {
    suitPath(Suit::diamonds).addTo(cr);
    cairo_set_source_rgb(cr, 0.886, 0.341, 0.298);
    cairo_fill(cr);
  });
  EXPECT_EQ(img.pixel(50, 50), ui::Color(0xFFE2574C));
  EXPECT_EQ(img.pixel(2, 2).alpha(), 0);
  EXPECT_EQ(img.pixel(97, 97).alpha(), 0);
}

}  // namespace
}  // namespace zepo::paint
