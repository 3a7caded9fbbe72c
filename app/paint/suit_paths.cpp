/*
 * Turns the built-in path texts into drawable paths on demand. A text is cut into tokens that are
 * views into it; one loop then takes a command token, reads as many numbers as that command needs
 * and appends the matching segment. The accessors for ready paths parse at their first successful
 * call and from then on return a reference to the stored object, while the text accessors hand out
 * the raw constants. The caches are filled without a lock, so a call that may fill one must not
 * overlap another call.
 */
#include "app/paint/suit_paths.hpp"

#include <array>
#include <charconv>
#include <map>
#include <memory>
#include <vector>

namespace zepo::paint {

namespace {

constexpr std::string_view kSpade =
    "M 50 2 C 68 26 94 42 94 61 C 94 76 81 87 67 87 C 59 87 52 83 49 77 C 51 92 58 97 68 101 L 32 101 C 42 97 49 "
    "92 51 77 C 48 83 41 87 33 87 C 19 87 6 76 6 61 C 6 42 32 26 50 2 Z";
// The lobes peak at y = -2, just above the 100-unit box, so a clip at the box's top edge would
// shave them.
constexpr std::string_view kHeart =
    "M 50 88 C 18 62 4 42 4 24 C 4 9 16 -2 31 -2 C 42 -2 50 6 50 18 C 50 6 58 -2 69 -2 C 84 -2 96 9 96 24 C 96 42 "
    "82 62 50 88 Z";
constexpr std::string_view kDiamond = "M 50 0 L 92 50 L 50 100 L 8 50 Z";
constexpr std::string_view kClub =
    "M 50.00 6.65 C 60.70 6.65 69.37 15.32 69.37 26.02 C 69.37 33.63 65.32 40.11 58.47 43.44 C 64.13 34.36 76.08 "
    "31.59 85.15 37.25 C 94.23 42.92 97.00 54.86 91.34 63.94 C 85.68 73.02 73.73 75.79 64.65 70.12 C 62.03 68.49 "
    "60.12 66.58 58.48 63.95 C 59.86 76.87 65.68 88.74 65.22 93.35 L 34.78 93.35 C 34.32 88.74 40.14 76.87 41.52 "
    "63.95 C 39.88 66.58 37.97 68.49 35.35 70.12 C 26.27 75.79 14.32 73.02 8.66 63.94 C 3.00 54.86 5.77 42.92 "
    "14.85 37.25 C 23.92 31.59 35.87 34.36 41.53 43.44 C 34.68 40.11 30.63 33.63 30.63 26.02 C 30.63 15.32 39.30 "
    "6.65 50.00 6.65 Z";
// Differs from kSpade only around the stem: here its neck is 10 units wide at y = 77, from x = 45
// to x = 55.
constexpr std::string_view kBrandSpade =
    "M 50 2 C 68 26 94 42 94 61 C 94 76 81 87 67 87 C 60 87 56 83 55 77 C 55 91 59 97 68 101 L 32 101 C 41 97 45 "
    "91 45 77 C 44 83 40 87 33 87 C 19 87 6 76 6 61 C 6 42 32 26 50 2 Z";
// Heavy italic capitals leaning about 10 degrees: Z, E, P with its counter,
// O with its counter.
constexpr std::string_view kWordmark =
    "M 16.97 0 L 97.8 0 L 94.24 21 L 34.36 79 L 84.4 79 L 80.84 100 L 0 100 L 3.56 79 L 63.45 21 L 13.41 21 Z "
    "M 107.43 0 L 172.87 0 L 169.31 21 L 128.89 21 L 125.75 39.5 L 160.4 39.5 L 156.83 60.5 L 122.18 60.5 "
    "L 119.04 79 L 159.46 79 L 155.9 100 L 90.46 100 Z "
    "M 182.49 0 L 226.76 0 C 246.01 0 255.35 13 252.13 32 C 248.9 51 235.15 64 215.9 64 L 196.66 64 "
    "L 190.55 100 L 165.53 100 Z "
    "M 204.13 20 L 220.49 20 C 227.22 20 229.25 25 228.07 32 C 226.88 39 223.14 44 216.4 44 L 200.04 44 Z "
    "M 309.52 0 C 332.91 0 348.07 22.38 343.39 50 C 338.7 77.62 315.94 100 292.56 100 C 269.17 100 254.01 77.62 "
    "258.7 50 C 263.39 22.38 286.14 0 309.52 0 Z "
    "M 305.96 21 C 316.06 21 322.04 33.98 319.33 50 C 316.61 66.02 306.22 79 296.12 79 C 286.02 79 280.04 66.02 "
    "282.76 50 C 285.47 33.98 295.87 21 305.96 21 Z";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The trimmed text split at every run of white space. Empty text gives one
// empty token, which is not a command.
std::vector<std::string_view> tokenize(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSpace(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isSpace(text[i])) ++i;
    // Trailing white space leaves nothing after start, so it adds no empty token: "Z " gives just
    // "Z".
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  if (out.empty()) out.push_back(std::string_view());
  return out;
}

// A decimal number: an optional leading minus, digits, an optional fraction.
double parseNumber(std::string_view t) {
  size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  // The two sides of the point are counted apart because either may be missing: ".5" passes with 0
  // and 1 digits, while "-" has none at all and fails.
  size_t intDigits = 0, fracDigits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++intDigits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++fracDigits;
    if (fracDigits == 0) intDigits = 0;  // "5." is not a number
  }
  // The scan has to end exactly at the end of the token. In "1e5" it stops at the "e", so
  // exponents are refused although from_chars would take them; a value out of double's range is
  // caught by the error code.
  double value = 0;
  // from_chars reads the C notation whatever the process's numeric locale.
  if (i != t.size() || (intDigits == 0 && fracDigits == 0) ||
      std::from_chars(t.data(), t.data() + t.size(), value).ec != std::errc())
    throw FormatError("Invalid number \"" + std::string(t) + "\"");
  return value;
}

}  // namespace

// Every command letter must be written out, as there is no implicit repetition: in "L 1 2 3 4" the
// token "3" stands where a command is expected and throws. The path is local, so a failure never
// hands out a partial one.
ui::Path parsePath(std::string_view text, std::string_view context) {
  auto tokens = tokenize(text);
  ui::Path path;
  // A missing number and a wrong one fail differently: "M 1" runs past the last token and throws
  // std::out_of_range, while "M 1 L" tries to read "L" as a number and throws FormatError.
  auto num = [&](size_t i) {
    if (i >= tokens.size()) throw std::out_of_range("Index out of range: no number at token " + std::to_string(i));
    return parseNumber(tokens[i]);
  };
  size_t i = 0;
  while (i < tokens.size()) {
    std::string_view cmd = tokens[i];
    // Numbers are read in order, so the first bad one is the one reported.
    auto nums = [&](int n) {
      // Six slots fit the longest command, C; a larger n would write past the array.
      std::array<double, 6> v{};
      for (int k = 0; k < n; ++k) v[size_t(k)] = num(i + 1 + size_t(k));
      return v;
    };
    if (cmd == "M") {
      auto v = nums(2);
      path.moveTo(v[0], v[1]);
      // The step is the command plus its numbers and must agree with the count given to nums: in
      // "M 50 2 C ..." i goes from 0 to 3, the index of the C.
      i += 3;
    } else if (cmd == "L") {
      auto v = nums(2);
      path.lineTo(v[0], v[1]);
      i += 3;
    } else if (cmd == "C") {
      auto v = nums(6);
      path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
      i += 7;
    } else if (cmd == "Z") {
      path.close();
      i += 1;
    } else {
      throw FormatError("Unsupported SVG path command \"" + std::string(cmd) + "\"" + std::string(context));
    }
  }
  return path;
}

std::string_view suitPathData(Suit s) {
  switch (s) {
    case Suit::s: return kSpade;
    case Suit::h: return kHeart;
    case Suit::d: return kDiamond;
    case Suit::c: return kClub;
  }
  // Reached only when s holds none of the four suits, for example after a cast.
  return kSpade;
}

std::string_view brandSpadePathData() { return kBrandSpade; }
std::string_view brandZepoPathData() { return kWordmark; }

const ui::Path& suitPath(Suit suit) {
  // Filled lazily; a failed parse stores nothing, so it fails again next time.
  static std::map<Suit, std::unique_ptr<ui::Path>> cache;
  auto it = cache.find(suit);
  if (it != cache.end()) return *it->second;
  auto p = std::make_unique<ui::Path>(parsePath(suitPathData(suit), kSuitGlyphContext));
  // The map owns each path through a pointer and nothing is erased, so references handed out
  // earlier stay valid while other suits are added.
  return *cache.emplace(suit, std::move(p)).first->second;
}

const ui::Path& brandSpadePath() {
  static std::unique_ptr<ui::Path> cached;
  if (!cached) cached = std::make_unique<ui::Path>(parsePath(kBrandSpade, kSuitGlyphContext));
  return *cached;
}

const ui::Path& brandZepoPath() {
  static std::unique_ptr<ui::Path> cached;
  if (!cached) {
    auto p = std::make_unique<ui::Path>(parsePath(kWordmark, kWordmarkContext));
    // The counters run in the same direction as their outer outlines, so a non-zero winding rule
    // would fill them in. The rule is set before the path is stored, since callers only get a
    // const reference.
    p->setFillRule(ui::FillRule::evenOdd);
    cached = std::move(p);
  }
  return *cached;
}

}  // namespace zepo::paint
