// Vector paths of the suit symbols, the brand spade and the ZEPO wordmark.
//
// Each is built in as path text in a small subset of the SVG path syntax
// (absolute "M", "L", "C", "Z" and numbers separated by white space),
// parsed on first use and cached for the life of the process; every caller
// shares the same path object and never modifies it (transform the canvas
// or derive a shifted copy instead). Suits are drawn in a 100 x 100 box, the
// brand spade in 100 x 101, the wordmark 348.07 x 100, scaled by size / 100.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "app/game/cards.hpp"
#include "app/ui/path.hpp"

namespace zepo::paint {

// The card model's suit (spades, hearts, diamonds, clubs).
using game::Suit;

// A malformed path text.
class FormatError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses path text. An unknown token (also the one empty token of empty
// text) fails with FormatError
// "Unsupported SVG path command \"<token>\"<context>"; a malformed number
// with FormatError "Invalid number \"<token>\""; a command whose numbers run
// past the end with std::out_of_range.
ui::Path parsePath(std::string_view text, std::string_view context);

// Error contexts of the built-in data.
inline constexpr std::string_view kSuitGlyphContext = " in suit glyph data";
inline constexpr std::string_view kWordmarkContext = " in ZEPO wordmark";

const ui::Path& suitPath(Suit suit);
const ui::Path& brandSpadePath();
// Filled with the even-odd rule (the counters of P and O are holes).
const ui::Path& brandZepoPath();

// The built-in path texts.
std::string_view suitPathData(Suit suit);
std::string_view brandSpadePathData();
std::string_view brandZepoPathData();

// Width of the wordmark's box in path units (its height is 100).
inline constexpr double kWordmarkWidth = 348.07;

}  // namespace zepo::paint
