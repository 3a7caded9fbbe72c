// Suit, brand spade and wordmark paths: parser, error texts, caches.
#include <gtest/gtest.h>

#include <cairo.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "app/paint/suit_paths.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::paint {
namespace {

// Checks the path parser and the built-in outlines by the numbers they hold: segment counts, end
// points, bounds, hit tests and a few rendered pixels. Both ways the parser can fail, a
// FormatError with its text and an out_of_range when numbers run out, are folded into one string
// here so that a table of cases can compare them; text that parses gives "none". Cached outlines
// are compared by address. The last test changes the numeric locale of the whole process, inside a
// guard that puts it back.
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
  // The second text has the same tokens spread over tabs, line ends and repeated, leading and
  // trailing spaces, and must give the same path.
  for (auto text : {"M 50 0 L 92 50 L 50 100 L 8 50 Z", "  M 50\n0 L\t92 50   L 50 100\r\n L 8 50 Z \n"}) {
    ui::Path p = parsePath(text, kSuitGlyphContext);
    // A move, three lines and the close, which draws the fourth side.
    ASSERT_EQ(p.segments().size(), 5u);
    EXPECT_EQ(p.subPathCount(), 1);
    EXPECT_EQ(p.countOf(ui::Path::Verb::line), 3);
    EXPECT_EQ(p.segments().back().verb, ui::Path::Verb::close);
    EXPECT_EQ(p.segments()[1].p[0], ui::Point(92, 50));
  }
  ui::Path c = parsePath("M 0 0 C 1 2 3 4 -5.5 6.25 Z", kSuitGlyphContext);
  // A cubic holds two control points and then its end point, so p[2] is where the curve arrives.
  EXPECT_EQ(c.segments()[1].p[2], ui::Point(-5.5, 6.25));
}

TEST(SuitPaths, EveryErrorText) {
  struct Case {
    const char* text;
    std::string_view context;
    std::string expected;
  };
  // Tokens are split at white space alone, so "M50" is one unknown command and "0,0" one bad
  // number. A command's numbers are not repeated implicitly: in "M 0 0 1 1" the third number is
  // read as a command. The context is named in command errors but not in number errors.
  const Case cases[] = {
      {"m 50 0 Z", kSuitGlyphContext, "format: Unsupported SVG path command \"m\" in suit glyph data"},
      {"M 0 0 l 1 1", kSuitGlyphContext, "format: Unsupported SVG path command \"l\" in suit glyph data"},
      {"M 0 0 Q 1 1 2 2", kWordmarkContext, "format: Unsupported SVG path command \"Q\" in ZEPO wordmark"},
      {"M 0 0 1 1", kWordmarkContext, "format: Unsupported SVG path command \"1\" in ZEPO wordmark"},
      {"M50 0", kSuitGlyphContext, "format: Unsupported SVG path command \"M50\" in suit glyph data"},
      {"M 0,0", kSuitGlyphContext, "format: Invalid number \"0,0\""},
      {"M 1e5 0", kSuitGlyphContext, "format: Invalid number \"1e5\""},
      {"M 0 x", kSuitGlyphContext, "format: Invalid number \"x\""},
      {"M 5. 0", kSuitGlyphContext, "format: Invalid number \"5.\""},
      {"M 0 -5.", kSuitGlyphContext, "format: Invalid number \"-5.\""},
      {"M . 0", kSuitGlyphContext, "format: Invalid number \".\""},
      {"M - 0", kSuitGlyphContext, "format: Invalid number \"-\""},
      {"M 0", kSuitGlyphContext, "index"},
      {"M 0 0 C 1 2 3 4 5", kSuitGlyphContext, "index"},
      // Empty text splits into one empty token, which is no command.
      {"", kSuitGlyphContext, "format: Unsupported SVG path command \"\" in suit glyph data"},
      {" \n\t ", kWordmarkContext, "format: Unsupported SVG path command \"\" in ZEPO wordmark"},
  };
  for (const auto& c : cases) EXPECT_EQ(errorOf(c.text, c.context), c.expected) << c.text;
}

TEST(SuitPaths, CachesReturnTheSameObject) {
  for (Suit s : game::kAllSuits) {
    const ui::Path* a = &suitPath(s);
    EXPECT_EQ(a, &suitPath(s));
    EXPECT_EQ(a->subPathCount(), 1);
    EXPECT_EQ(a->fillRule(), ui::FillRule::nonZero);
  }
  EXPECT_NE(&suitPath(Suit::h), &suitPath(Suit::s));
  EXPECT_EQ(&brandSpadePath(), &brandSpadePath());
  EXPECT_EQ(&brandZepoPath(), &brandZepoPath());
  // Same body, different stem.
  EXPECT_NE(&brandSpadePath(), &suitPath(Suit::s));
  // Segment 1 ends at the same point in both spades, while segment 3, at the stem, ends at x 49 in
  // one and 55 in the other.
  EXPECT_EQ(brandSpadePath().segments()[1].p[2], suitPath(Suit::s).segments()[1].p[2]);
  EXPECT_EQ(suitPath(Suit::s).segments()[3].p[2], ui::Point(49, 77));
  EXPECT_EQ(brandSpadePath().segments()[3].p[2], ui::Point(55, 77));
}

TEST(SuitPaths, WordmarkIsHeavyItalicWithHoles) {
  const ui::Path& z = brandZepoPath();
  // With even-odd filling a counter is a hole whichever way it is drawn: a point inside both
  // outlines of the O is enclosed twice, which is even, so it stays empty.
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
    suitPath(Suit::d).addTo(cr);
    cairo_set_source_rgb(cr, 0.886, 0.341, 0.298);
    cairo_fill(cr);
  });
  // The channels are rounded to bytes: 0.886 * 255 = 225.9 gives E2, 0.341 * 255 = 87.0 gives 57
  // and 0.298 * 255 = 76.0 gives 4C.
  EXPECT_EQ(img.pixel(50, 50), ui::Color(0xFFE2574C));
  EXPECT_EQ(img.pixel(2, 2).alpha(), 0);
  EXPECT_EQ(img.pixel(97, 97).alpha(), 0);
}

// Indexed by the card model's suit, so a card's suit picks its glyph directly.
TEST(SuitPaths, GlyphOfACardsSuit) {
  game::Card card = game::Card::fromJson(game::Json{{"suit", "H"}, {"rank", 14}});
  // The same address, so the suit read from JSON leads to the cached outline and not to a copy.
  EXPECT_EQ(&suitPath(card.suit), &suitPath(Suit::h));
  EXPECT_EQ(suitPathData(game::suitFromJson("D")), "M 50 0 L 92 50 L 50 100 L 8 50 Z");
}

// The built-in outlines: commands and control-point boxes of each.
TEST(SuitPaths, BuiltInOutlines) {
  struct Case {
    const char* name;
    const ui::Path* path;
    int lines, cubics;
    double left, top, right, bottom;
  };
  // The two spades share counts and box, so this table cannot tell them apart; the stem points
  // checked after it do.
  const Case cases[] = {
      {"spade", &suitPath(Suit::s), 1, 8, 6, 2, 94, 101},
      {"heart", &suitPath(Suit::h), 0, 6, 4, -2, 96, 88},
      {"diamond", &suitPath(Suit::d), 3, 0, 8, 0, 92, 100},
      {"club", &suitPath(Suit::c), 1, 14, 3, 6.65, 97, 93.35},
      {"brand spade", &brandSpadePath(), 1, 8, 6, 2, 94, 101},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.path->subPathCount(), 1);
    EXPECT_EQ(c.path->countOf(ui::Path::Verb::line), c.lines);
    EXPECT_EQ(c.path->countOf(ui::Path::Verb::cubic), c.cubics);
    EXPECT_EQ(c.path->countOf(ui::Path::Verb::close), 1);
    ui::Rect b = c.path->bounds();
    EXPECT_NEAR(b.left, c.left, 1e-9);
    EXPECT_NEAR(b.top, c.top, 1e-9);
    EXPECT_NEAR(b.right(), c.right, 1e-9);
    EXPECT_NEAR(b.bottom(), c.bottom, 1e-9);
  }
  // The brand spade's stem sides do not cross: 55 on the right, 45 on the left.
  const auto& brand = brandSpadePath().segments();
  // The brand's stem runs from (55, 77) to the foot at (68, 101) and comes back up to (45, 77).
  // The suit spade has x 49 and then 51 at the same two places.
  EXPECT_EQ(brand[4].p[2], ui::Point(68, 101));
  EXPECT_EQ(brand[6].p[2], ui::Point(45, 77));
  EXPECT_EQ(suitPath(Suit::s).segments()[6].p[2], ui::Point(51, 77));
}

// Sets LC_NUMERIC to a locale whose decimal separator is a comma for its
// lifetime (building one with localedef when none is installed).
class CommaDecimalLocale {
 public:
  // Tries the installed locales first and builds one only when none serves. If that fails too, the
  // object stays inactive and the test is skipped.
  CommaDecimalLocale() {
    // Copied into a string because a later setlocale call may overwrite the text returned here.
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    if (use()) return;
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) return;
    // The process id keeps test processes running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("zepo-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(*dir_);
    std::string cmd = "localedef -i de_DE -f UTF-8 '" + (*dir_ / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
    (void)std::system(cmd.c_str());
    const char* old = std::getenv("LOCPATH");
    // Copied before setenv, which may invalidate the pointer from getenv.
    if (old) oldLocPath_ = old;
    // The C library looks for compiled locales in this directory, so it must be set before the
    // second try. That try also decides whether the build worked, as the command's exit status is
    // ignored.
    setenv("LOCPATH", dir_->c_str(), 1);
    use();
  }
  // LOCPATH and the directory are touched only if a build was attempted. A variable that was not
  // set before is removed, not left empty, and the error code keeps remove_all from throwing in a
  // destructor.
  ~CommaDecimalLocale() {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    if (dir_) {
      if (oldLocPath_) setenv("LOCPATH", oldLocPath_->c_str(), 1);
      else unsetenv("LOCPATH");
      std::error_code ec;
      std::filesystem::remove_all(*dir_, ec);
    }
  }
  bool active() const { return active_; }

 private:
  // A locale that is accepted but has no decimal comma does not count. When no name serves, the
  // saved locale is set again, since a rejected one may have taken effect.
  bool use() {
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
      if (std::setlocale(LC_NUMERIC, name) && std::string(std::localeconv()->decimal_point) == ",")
        return active_ = true;
    std::setlocale(LC_NUMERIC, saved_.c_str());
    return false;
  }
  std::string saved_;
  std::optional<std::filesystem::path> dir_;
  std::optional<std::string> oldLocPath_;
  bool active_ = false;
};

// GTK takes the user's locale at start-up; a decimal comma must not cut the
// fractions off the club's coordinates.
TEST(SuitPaths, NumbersIgnoreTheNumericLocale) {
  CommaDecimalLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma";
  // A locale-aware reading would stop at the point and take 6.65 as 6. The ".5" also shows that a
  // leading digit is not required, though one after the point is.
  ui::Path p = parsePath("M 0 0 L 6.65 -2.5 L .5 93.35 Z", kSuitGlyphContext);
  EXPECT_EQ(p.segments()[1].p[0], ui::Point(6.65, -2.5));
  EXPECT_EQ(p.segments()[2].p[0], ui::Point(0.5, 93.35));
  ui::Path club = parsePath(suitPathData(Suit::c), kSuitGlyphContext);
  EXPECT_EQ(club.segments()[0].p[0], ui::Point(50, 6.65));
  // The comma stays an error even while the locale uses it.
  EXPECT_EQ(errorOf("M 6,65 0", kSuitGlyphContext), "format: Invalid number \"6,65\"");
}

}  // namespace
}  // namespace zepo::paint
