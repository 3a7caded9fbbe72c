#include "app/table/card_faces.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <list>
#include <string>

#include "app/chrome/theme.hpp"
#include "app/game/card_labels.hpp"
#include "app/paint/card_back_logo.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::table {

using ui::BoxShadow;
using ui::make;
using ui::NodePtr;
using ui::Rect;

// The chrome's suit colours: one definition for every card and label.
Color suitColor(Suit suit) { return chrome::suitColor(suit); }

void FilledSuitPainter::paint(cairo_t* cr, Size) const {
  if (!path) return;
  cairo_save(cr);
  cairo_scale(cr, factor, factor);
  cairo_new_path(cr);
  path->addTo(cr);
  color.apply(cr);
  cairo_fill(cr);
  cairo_restore(cr);
}

NodePtr suitGlyph(Suit suit, double size, Color color) {
  FilledSuitPainter painter{&paint::suitPath(suit), color, size / 100.0};
  return make<ui::CustomPaint>([painter](cairo_t* cr, Size s) { painter.paint(cr, s); }, Size(size, size));
}

CardFaceGeometry CardFaceGeometry::of(const CardSize& size) {
  double w = size.width, h = size.height;
  CardFaceGeometry g;
  g.unit = w * 0.31666666666666665;
  g.cornerRadius = 0.35 * g.unit;
  g.pipSize = 0.85 * std::min(w, h);
  double p = g.pipSize;
  double right = w - (0.05 * w - 0.18 * p);
  double bottom = h + 0.08 * p;
  g.pipBox = Rect(right - p, bottom - p, p, p);
  g.indexFontSize = 1.25 * g.unit * 0.85;
  g.indexGlyphSize = 1.05 * g.unit * 0.85;
  g.indexOrigin = {w / 15, h / 42};
  g.pipOnlySize = 0.55 * std::min(w, h);
  return g;
}

Point oversizedPipOffsetFromCardCenter(const CardSize& size) {
  double p = 0.85 * std::min(size.width, size.height);
  return {0.45 * size.width - 0.32 * p, 0.5 * size.height - 0.42 * p};
}

namespace {

// The face as nodes: its shadows or glow, then the clipped face.
NodePtr faceNodes(const PlayingCardFace& f) {
  const Card& card = f.card;
  const CardSize& size = f.size;
  const bool highlighted = f.highlighted, glow = f.glow, dimmed = f.dimmed, pipOnly = f.pipOnly,
             cornerIndex = f.cornerIndex;
  const double w = size.width, h = size.height;
  const auto g = CardFaceGeometry::of(size);
  const double radius = g.cornerRadius;
  std::vector<BoxShadow> shadows;
  if (highlighted) {
    shadows.push_back({Color(0xE6FFCF40), {0, 0}, 6, 0.5});
    shadows.push_back({Color(0x99FFCF40), {0, 0}, 12, 1});
  } else if (glow) {
    shadows.push_back({Color(0x38FFFFFF), {0, 0}, 4, 0.5});
    shadows.push_back({Color(0xFFFFFFFF).withOpacity(0.10), {0, 0}, 8, 0});
  }
  shadows.push_back({Color(0x66000000), {-1, 2}, 4, 0});
  auto shadowPaint = make<ui::CustomPaint>(
      [shadows, radius](cairo_t* cr, Size s) {
        for (const auto& sh : shadows) ui::paintBoxShadow(cr, Rect({0, 0}, s), radius, sh);
      },
      Size(w, h));

  const Color ink = suitColor(card.suit);
  std::vector<NodePtr> inside;
  inside.push_back(ui::Box::color(dimmed ? kCardDimmedColor : kCardFaceColor));
  if (pipOnly) {
    inside.push_back(make<ui::Center>(suitGlyph(card.suit, g.pipOnlySize, ink)));
  } else {
    inside.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{g.pipBox.left, g.pipBox.top, {}, {}, g.pipBox.width, g.pipBox.height},
        ui::Transform::rotate(kPipRotation, suitGlyph(card.suit, g.pipSize, ink))));
    if (cornerIndex) {
      ui::TextStyle style;
      style.size = g.indexFontSize;
      style.weight = 800;
      style.height = 1;
      style.color = ink;
      auto column = make<ui::Column>(
          std::vector<NodePtr>{make<ui::Text>(game::rankLabel(card.rank), style),
                               suitGlyph(card.suit, g.indexGlyphSize, ink)},
          ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
      inside.push_back(
          make<ui::Positioned>(ui::Positioned::Edges{g.indexOrigin.x, g.indexOrigin.y, {}, {}, {}, {}}, column));
    }
  }
  auto clipped = make<ui::ClipRRect>(radius, make<ui::Stack>(inside, ui::Alignment::topLeft(), ui::StackFit::expand));
  return make<ui::SizedBox>(w, h, make<ui::Stack>(std::vector<NodePtr>{shadowPaint, clipped},
                                                    ui::Alignment::topLeft(), ui::StackFit::expand));
}

// How far the widest glow and the drop shadow reach outside the card.
constexpr double kFaceMargin = 16;
// Pictures kept, least recently drawn out first.
constexpr size_t kFacePictureBytes = size_t(5) << 19;  // 2.5 MiB
// Of those no card shown now paints from (kept for the next time its card
// shows), the most recently drawn this many: a Boli table that has seen a
// few tricks would otherwise keep every face played, up to the bytes above.
constexpr size_t kSpareFacePictures = 40;

struct FacePicture {
  std::string key;
  ui::Image picture;
  ui::KeptUse use;
};

struct FacePictures {
  std::list<FacePicture> recent;  // most recently drawn first
  size_t bytes = 0;
};

size_t pictureBytes(const ui::Image& picture) { return size_t(picture.width()) * size_t(picture.height()) * 4; }

FacePictures& facePictures() {
  static FacePictures pictures;
  return pictures;
}

// The deal packet's pictures are kept apart: the faces of a round (the hand,
// dimmed and lit, the trick's cards at every scale they fly through) would
// push them out before the next cut's hand-off and deal need them again.
constexpr size_t kPacketPictureBytes = size_t(1) << 20;  // 1 MiB
FacePictures& packetPictures() {
  static FacePictures pictures;
  return pictures;
}
std::size_t packetPicturesDrawn = 0;

// Keeps the pictures the cards still shown were painted from.
void releaseFacePictures() {
  for (FacePictures* kept : {&facePictures(), &packetPictures()}) {
    kept->recent.remove_if([&](const FacePicture& p) {
      if (p.use.used()) return false;
      kept->bytes -= pictureBytes(p.picture);
      return true;
    });
  }
}

// A picture kept under `key` (which names what it shows, its size and the
// device scale), made by `draw` when it is not kept.
ui::Image keptPicture(const std::string& key, const std::function<ui::Image()>& draw,
                      FacePictures& pictures = facePictures(), size_t budget = kFacePictureBytes) {
  static const bool registered = (ui::addMemoryReleaser(&releaseFacePictures), true);
  (void)registered;
  for (auto it = pictures.recent.begin(); it != pictures.recent.end(); ++it) {
    if (it->key != key) continue;
    pictures.recent.splice(pictures.recent.begin(), pictures.recent, it);
    it->use.touch();
    return it->picture;
  }
  ui::Image picture = draw();
  pictures.bytes += pictureBytes(picture);
  pictures.recent.push_front(FacePicture{key, picture, {}});
  pictures.recent.front().use.touch();
  size_t spare = 0;
  for (auto it = std::next(pictures.recent.begin()); it != pictures.recent.end();) {
    if (it->use.used() || ++spare <= kSpareFacePictures) {
      ++it;
      continue;
    }
    pictures.bytes -= pictureBytes(it->picture);
    it = pictures.recent.erase(it);
  }
  // Over the bytes, the least recently drawn go, those no card shows first.
  for (bool shown : {false, true})
    for (auto it = pictures.recent.end(); pictures.bytes > budget && it != std::next(pictures.recent.begin());) {
      --it;
      if (it->use.used() != shown) continue;
      pictures.bytes -= pictureBytes(it->picture);
      it = pictures.recent.erase(it);
    }
  return picture;
}

// The face with its shadows, drawn once per face, size and device scale.
ui::Image facePicture(const PlayingCardFace& f, double scale) {
  char key[160];
  std::snprintf(key, sizeof key, "%d/%d/%.4f/%.4f/%d%d%d%d%d/%.4f", int(f.card.suit), int(f.card.rank), f.size.width,
                f.size.height, f.dimmed, f.highlighted, f.glow, f.cornerIndex, f.pipOnly, scale);
  const double m = kFaceMargin;
  const Size box(f.size.width + 2 * m, f.size.height + 2 * m);
  return keptPicture(key, [&] {
    auto placed = make<ui::Positioned>(ui::Positioned::Edges{m, m, {}, {}, f.size.width, f.size.height}, faceNodes(f));
    return ui::renderToImage(make<ui::Stack>(std::vector<NodePtr>{placed}), box, scale);
  });
}

// The device scale a kept picture is drawn for: the current transform's,
// in steps of an eighth.
double pictureScale(cairo_t* cr) { return std::max(0.125, std::round(ui::deviceScale(cr) * 8) / 8); }

// Paints `picture`, made at `scale` for a box whose top left lies `margin`
// inside it, with that box at the origin.
void paintPicture(cairo_t* cr, const ui::Image& picture, double scale, double margin, double opacity = 1) {
  cairo_save(cr);
  cairo_translate(cr, -margin, -margin);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, picture.surface(), 0, 0);
  if (opacity >= 1) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

// How far a back's drop shadow reaches outside the card.
constexpr double kBackMargin = 8;

void paintBackDirect(cairo_t* cr, Size s, double radius) {
  ui::paintBoxShadow(cr, Rect({0, 0}, s), radius, BoxShadow{Color(0x33000000), {0, 1}, 2, 0});
  paint::PlayingCardBackPainter{radius}.paint(cr, s);
}

// A back with its shadow, drawn once per size, corner and device scale.
ui::Image backPicture(Size s, double radius, double scale) {
  char key[120];
  std::snprintf(key, sizeof key, "back/%.4f/%.4f/%.4f/%.4f", s.width, s.height, radius, scale);
  const double m = kBackMargin;
  return keptPicture(key, [&] {
    return ui::renderPainter(Size(s.width + 2 * m, s.height + 2 * m), [&](cairo_t* cr) {
      cairo_translate(cr, m, m);
      paintBackDirect(cr, s, radius);
    }, scale);
  });
}

// The three backs of a deal packet, drawn as they lie in the packet.
void paintPacketDirect(cairo_t* cr, double tableScale) {
  CardSize c = kTableCardBase.scaled(tableScale);
  const double r = PlayingCardBack{c}.cornerRadius();
  for (double d : {6 * tableScale, 3 * tableScale, 0.0}) {
    cairo_save(cr);
    cairo_translate(cr, d, d);
    paintBackDirect(cr, c.size(), r);
    cairo_restore(cr);
  }
}

}  // namespace

// A face is drawn from a picture made once for its card, size and the
// device scale it is shown at (in steps of an eighth), so a flying or
// sweeping card costs one image paint a frame instead of its shadows,
// masks, glyphs and text.
NodePtr PlayingCardFace::build() const {
  const PlayingCardFace face = *this;
  auto node = make<ui::CustomPaint>(
      [face](cairo_t* cr, Size) {
        const double scale = pictureScale(cr);
        paintPicture(cr, facePicture(face, scale), scale, kFaceMargin);
      },
      Size(size.width, size.height));
  node->setPaintOverflow(kFaceMargin);
  node->setPaintKey("face " + std::to_string(int(card.suit)) + " " + std::to_string(card.rank) + " " +
                    std::to_string(size.width) + "x" + std::to_string(size.height) + " " + std::to_string(dimmed) +
                    std::to_string(highlighted) + std::to_string(glow) + std::to_string(cornerIndex) +
                    std::to_string(pipOnly));
  return make<ui::SizedBox>(size.width, size.height, node);
}

// A back, like a face, is drawn from a picture kept for its size and the
// device scale; a deal packet from one picture of its three backs, so a
// flying packet is one image moved.
NodePtr PlayingCardBack::build() const {
  const double r = cornerRadius();
  const Size s = size.size();
  auto node = make<ui::CustomPaint>(
      [s, r](cairo_t* cr, Size) {
        const double scale = pictureScale(cr);
        paintPicture(cr, backPicture(s, r, scale), scale, kBackMargin);
      },
      s);
  node->setPaintOverflow(kBackMargin);
  char key[80];
  std::snprintf(key, sizeof key, "back %.4fx%.4f", s.width, s.height);
  node->setPaintKey(key);
  return make<ui::SizedBox>(size.width, size.height, node);
}

void PlayingCardBack::paintDirect(cairo_t* cr) const { paintBackDirect(cr, size.size(), cornerRadius()); }

Size DealPacketVisual::boxSize() const {
  CardSize c = kTableCardBase.scaled(scale);
  return {c.width + 6 * scale, c.height + 6 * scale};
}

NodePtr DealPacketVisual::build() const {
  const double tableScale = scale;
  const Size box = boxSize();
  auto node = make<ui::CustomPaint>(
      [tableScale, box](cairo_t* cr, Size) {
        const double device = pictureScale(cr);
        char key[80];
        std::snprintf(key, sizeof key, "packet/%.4f/%.4f", tableScale, device);
        const double m = kBackMargin;
        auto picture = keptPicture(
            key,
            [&] {
              ++packetPicturesDrawn;
              return ui::renderPainter(Size(box.width + 2 * m, box.height + 2 * m), [&](cairo_t* c) {
                cairo_translate(c, m, m);
                paintPacketDirect(c, tableScale);
              }, device);
            },
            packetPictures(), kPacketPictureBytes);
        paintPicture(cr, picture, device, m);
      },
      box);
  node->setPaintOverflow(kBackMargin);
  node->setPaintKey("deal packet " + std::to_string(tableScale));
  return make<ui::SizedBox>(box.width, box.height, node);
}

void DealPacketVisual::paintDirect(cairo_t* cr) const { paintPacketDirect(cr, scale); }

std::size_t DealPacketVisual::picturesDrawn() { return packetPicturesDrawn; }

}  // namespace zepo::table
