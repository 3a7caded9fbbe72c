// The trump badge between the two teams' trick rows: the trump suit, a
// deferred position ("11th"), a bid amount, or "?" before a decision; and the
// glowing white number that bid amounts are drawn with.
#pragma once

#include <optional>
#include <string>

#include "app/game/cards.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;
using ui::Size;

// Red 0xFFFF3B5C for hearts and diamonds, white for spades and clubs.
Color trumpBadgeSuitColor(game::Suit suit);
// How far the badge's symbol sits below the centre, as a share of the
// badge's side: hearts 0.15, clubs 0.05, spades and diamonds 0.
double trumpBadgeSuitDrop(game::Suit suit);
// Paints the badge's suit symbol in a `side` box: the glyph at the full side,
// scaled by `scale` about the centre and moved down by `drop`, rotated by
// `rotation` radians about the centre.
void paintTrumpSymbol(cairo_t* cr, game::Suit suit, double side, Color color, double scale, double drop,
                      double rotation = 0);

struct SuitBidBadge {
  std::optional<game::Suit> suit;
  std::optional<int> amount;
  std::optional<std::string> label;
  double size = 36;

  // The text shown without a suit: the label, else the amount, else "?".
  std::string text() const;
  // "?" clamp(0.55 s, 14, 22); under 6 characters clamp(0.45 s, 11, 20);
  // longer clamp(0.32 s, 9, 14).
  static double fontSizeFor(const std::string& text, double size);
  // The size drawn: fontSizeFor, shrunk until the text keeps within 80 % of
  // the ring ("11th" on a small badge).
  static double fittedFontSize(const std::string& text, double size);
  // The number followed by "th": 11 -> "11th".
  static std::string deferredPositionLabel(int position);
  // The trump game's badge: the declared suit, else the deferred position's
  // label while the trump is hidden, else "?".
  static SuitBidBadge forTrump(std::optional<game::Suit> trumpSuit, std::optional<int> deferredPosition,
                               double size);
  ui::NodePtr build() const;  // a size x size box
};

// A white number (weight 900, line height 1) with two white glows (55 % blur
// 8 and 35 % blur 14), centred in its box.
ui::NodePtr glowingNumber(const std::string& text, double fontSize);

}  // namespace zepo::table
