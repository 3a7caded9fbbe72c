// The drawing of single cards and suit symbols: the filled suit glyph, the
// face and the back of a card, and the packet of three backs that the deal
// and the cut hand-off carry. All are pure functions of their inputs.
#pragma once

#include "app/game/cards.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/path.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using game::Card;
using game::Suit;

// Hearts and diamonds 0xFFE2574C, spades and clubs 0xFF1C1E22.
Color suitColor(Suit suit);

inline constexpr Color kCardFaceColor = 0xFFF7F3EA;
inline constexpr Color kCardDimmedColor = 0xFFA39E93;

// Fills a path drawn in a 100 x 100 box, scaled about its origin by `factor`.
struct FilledSuitPainter {
  const ui::Path* path = nullptr;
  Color color;
  double factor = 1;
  void paint(cairo_t* cr, Size size) const;
  bool shouldRepaint(const FilledSuitPainter& old) const {
    return path != old.path || color != old.color || factor != old.factor;
  }
};

// A size x size box filled with the suit's shape in `color`.
ui::NodePtr suitGlyph(Suit suit, double size, Color color);

// Where the parts of a face land for one card size.
struct CardFaceGeometry {
  double unit;           // u = 19/60 of the width
  double cornerRadius;   // 0.35 u
  double pipSize;        // p = 0.85 min(w, h)
  ui::Rect pipBox;       // the large pip's box before its rotation, card coordinates
  double indexFontSize;  // 1.25 u 0.85
  double indexGlyphSize; // 1.05 u 0.85
  Point indexOrigin;     // (w / 15, h / 42)
  double pipOnlySize;    // 0.55 min(w, h)
  static CardFaceGeometry of(const CardSize& size);
};
inline constexpr double kPipRotation = -0.45;

// Centre of the large pip relative to the card's centre.
Point oversizedPipOffsetFromCardCenter(const CardSize& size);

struct PlayingCardFace {
  Card card;
  CardSize size;
  bool dimmed = false;
  bool highlighted = false;
  bool glow = false;
  bool cornerIndex = true;
  bool pipOnly = false;
  ui::NodePtr build() const;
};

struct PlayingCardBack {
  CardSize size;
  // w x 19/60 x 0.25
  double cornerRadius() const { return size.width * 0.31666666666666665 * 0.25; }
  // Drawn from a picture kept for the size and device scale.
  ui::NodePtr build() const;
  // The back and its shadow painted straight (what the kept picture holds).
  void paintDirect(cairo_t* cr) const;
};

// Three table-card backs offset by 3 x scale, the last on top; the box is
// (w + 6 scale) x (h + 6 scale).
struct DealPacketVisual {
  double scale = 1;
  Size boxSize() const;
  // Drawn from one picture of the three backs kept for the table scale and
  // the device scale.
  ui::NodePtr build() const;
  // The three backs painted straight (what the kept picture holds).
  void paintDirect(cairo_t* cr) const;
  // How many packet pictures were drawn so far (a kept one is not drawn again).
  static std::size_t picturesDrawn();
};

}  // namespace zepo::table
