// Avatar faces, drawn with cairo in a 100-unit box: a coloured backdrop with a
// small motif, shoulders, a head with hair, eyes, brows, nose, mouth and
// cheeks, and whatever the character wears. Special faces are animals,
// a robot, a ghost, an alien and a dragon.
#include <cmath>
#include <map>
#include <stdexcept>

#include <cairo.h>

#include "tools/assetgen/assetgen.hpp"

namespace zepo::assetgen {
namespace {

// Colour channels as fractions from 0 to 1, the range cairo takes. Opacity is not stored here; it
// travels as the separate `a` argument of set() and the fill helpers, so one colour can be used at
// several strengths.
struct Rgb {
  double r, g, b;
};
// Splits a 0xRRGGBB number into channels by shifting and masking, then divides by 255. For
// 0xF5B041 the bytes are 245, 176 and 65, giving about 0.96, 0.69 and 0.25. Bits above the lowest
// 24 are masked away.
constexpr Rgb hex(unsigned v) { return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0}; }

// Replaces cairo's current source, which stays in force for later fills and strokes until
// something sets it again. Several drawings below rely on that and colour two paths with one call.
void set(cairo_t* cr, Rgb c, double a = 1.0) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

// Adds an ellipse to the path without painting it. The unit circle is scaled to rx by ry, and the
// matrix is restored before any stroke so the pen keeps an even width. The points survive the
// restore because cairo transforms them as they are added and does not save the path with the
// state. Both radii must be non-zero, since a zero scale puts the context into an error state.
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

// Paints at once and leaves the path empty, as cairo_fill consumes it. Call it with no unfinished
// path pending: those points would be joined to the ellipse and filled with it. It also leaves `c`
// as the current source.
void fillEllipse(cairo_t* cr, double cx, double cy, double rx, double ry, Rgb c, double a = 1.0) {
  ellipse(cr, cx, cy, rx, ry);
  set(cr, c, a);
  cairo_fill(cr);
}

// Builds a five-pointed star from ten corners 36 degrees apart, alternating between the full
// radius and 0.45 of it. With centre (16, 18) and r = 8 the first corner is (16, 10) and the
// second, at radius 3.6, is about (18.1, 15.1).
void star(cairo_t* cr, double cx, double cy, double r, Rgb c, double a = 1.0) {
  for (int i = 0; i < 10; ++i) {
    // Starting at minus a quarter turn puts the first point at the top, because y grows downwards
    // in cairo.
    double ang = -M_PI / 2 + i * M_PI / 5;
    double rr = i % 2 == 0 ? r : r * 0.45;
    double x = cx + rr * std::cos(ang), y = cy + rr * std::sin(ang);
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
  set(cr, c, a);
  cairo_fill(cr);
}

// A style may be drawn in two passes, hairBack() behind the body and hairFront() over the head, so
// a new value needs a decision in both switches. The trailing underscores avoid the keywords
// `short` and `long`.
enum class Hair { none, short_, side, spiky, curly, long_, bob, bun, ponytail, mane, wavy, buzz };
enum class Mouth { smile, grin, open, smirk };
enum class Eyes { round, happy, wink, big };
// Small decorations that backdrop() paints behind the figure, mostly in the upper part of the
// square where the shoulders do not cover them.
enum class Motif { none, dots, spade, star, moon, kite, waves, leaves, flame, mountains, comet, globe, lantern,
                   swirl, snow, bird, drum, gear, harbor, ivy, nova, stripes };

// The full recipe for one human face, read by person() and its helpers. It is a plain value with
// usable defaults, so code starts from a default or generated Look and overrides only what
// differs. The animal and creature faces use just its background and motif fields.
struct Look {
  Rgb bg = hex(0x2E86DE);
  Rgb motifColor = hex(0xFFFFFF);
  Motif motif = Motif::dots;
  Rgb skin = hex(0xF1C27D);
  Rgb hair = hex(0x3B2A20);
  Hair hairStyle = Hair::short_;
  Rgb shirt = hex(0xE74C3C);
  Eyes eyes = Eyes::round;
  Mouth mouth = Mouth::smile;
  bool cheeks = true;
  // The three kinds of eyewear share one drawing block. If more than one is set, sunglasses decide
  // the lens shape, and goggles come before plain glasses.
  bool glasses = false, sunglasses = false, goggles = false, beard = false, moustache = false, earrings = false;
  bool cap = false, sailorCap = false, beanie = false, headband = false, headphones = false, flower = false,
       crown = false, foxEars = false, jester = false, freckles = false, bow = false;
  // One colour shared by earrings, headband, cap, beanie, headphones, flower and bow, so a
  // character wearing two of these gets both in the same colour. The sailor cap, crown, fox ears
  // and jester hat have fixed colours.
  Rgb accent = hex(0xF5B041);
};

// The order matters: generic() picks by arithmetic modulo 6 and characters() by literal index.
// Reordering recolours existing avatars, and changing the number of entries means changing each `%
// 6` applied to this table.
constexpr Rgb kSkins[] = {hex(0xFFDBB4), hex(0xF1C27D), hex(0xE0AC69), hex(0xC68642), hex(0x8D5524), hex(0xA86B47)};

// Covers the whole 100 by 100 square with a gradient and then adds the motif, so it has to run
// before any other part. Each motif must paint or clear the path it builds, or its points would
// leak into the next shape.
void backdrop(cairo_t* cr, const Look& l) {
  cairo_rectangle(cr, 0, 0, 100, 100);
  // The gradient runs from a small circle above the middle to one of radius 75 around (50, 50).
  // The corners lie about 70.7 from that centre, so the whole square falls inside the blend.
  cairo_pattern_t* grad = cairo_pattern_create_radial(50, 35, 5, 50, 50, 75);
  // The highlight multiplies each channel by 1.25 and adds 0.08, capped at 1. For the default blue
  // 0x2E86DE, red goes from 0.18 to about 0.31 while blue would reach 1.17 and is cut to 1. The
  // added 0.08 lets even a zero channel brighten, which multiplying alone could not do.
  cairo_pattern_add_color_stop_rgb(grad, 0, std::min(1.0, l.bg.r * 1.25 + 0.08), std::min(1.0, l.bg.g * 1.25 + 0.08),
                                   std::min(1.0, l.bg.b * 1.25 + 0.08));
  cairo_pattern_add_color_stop_rgb(grad, 1, l.bg.r * 0.8, l.bg.g * 0.8, l.bg.b * 0.8);
  cairo_set_source(cr, grad);
  cairo_fill(cr);
  // The context holds its own reference to the pattern, so this gives up only the one obtained at
  // creation. Without it each backdrop would leak a gradient.
  cairo_pattern_destroy(grad);

  Rgb m = l.motifColor;
  // The default pen for the motifs. Cases that change the width put 2.2 back afterwards.
  cairo_set_line_width(cr, 2.2);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  switch (l.motif) {
    case Motif::none: break;
    case Motif::dots:
      // The multiplications and remainders scatter the dots without randomness, so the same avatar
      // comes out identical on every run. The first three land at (12, 10), (49, 33) and (86, 16).
      for (int i = 0; i < 7; ++i) fillEllipse(cr, 12 + (i * 37) % 80, 10 + (i * 23) % 40, 2.2, 2.2, m, 0.35);
      break;
    case Motif::spade:
      cairo_save(cr);
      cairo_translate(cr, 17, 18);
      cairo_move_to(cr, 0, -9);
      cairo_curve_to(cr, 10, -1, 9, 8, 2, 5);
      cairo_line_to(cr, 4, 10);
      cairo_line_to(cr, -4, 10);
      cairo_line_to(cr, -2, 5);
      cairo_curve_to(cr, -9, 8, -10, -1, 0, -9);
      set(cr, m, 0.55);
      cairo_fill(cr);
      cairo_restore(cr);
      break;
    case Motif::star:
      star(cr, 16, 18, 8, m, 0.6);
      star(cr, 84, 26, 5, m, 0.5);
      break;
    case Motif::moon:
      fillEllipse(cr, 18, 18, 10, 10, m, 0.8);
      // A second disc in the background colour covers part of the first and leaves a crescent, so
      // the two must stay in this order.
      fillEllipse(cr, 23, 15, 9, 9, l.bg);
      star(cr, 84, 16, 3.5, m, 0.7);
      break;
    case Motif::kite:
      cairo_move_to(cr, 82, 6); cairo_line_to(cr, 92, 16); cairo_line_to(cr, 82, 30); cairo_line_to(cr, 72, 16);
      cairo_close_path(cr); set(cr, m, 0.8); cairo_fill(cr);
      cairo_move_to(cr, 82, 30); cairo_curve_to(cr, 78, 40, 88, 44, 84, 54); set(cr, m, 0.6); cairo_stroke(cr);
      break;
    case Motif::waves:
      for (int row = 0; row < 3; ++row) {
        double y = 14 + row * 8;
        cairo_move_to(cr, 0, y);
        // Each curve begins where the last one ended and bends up, then down, over 10 units. The
        // step at x = 90 ends at 100, so a row spans the full width.
        for (int x = 0; x < 100; x += 10) cairo_curve_to(cr, x + 3, y - 4, x + 7, y + 4, x + 10, y);
        set(cr, m, 0.3); cairo_stroke(cr);
      }
      break;
    case Motif::leaves:
      for (int i = 0; i < 4; ++i) {
        cairo_save(cr);
        // Leaves sit at x = 12, 37, 62 and 87, alternating between y = 12 and 20, and the rotation
        // below flips its sign with the same parity.
        cairo_translate(cr, 12 + i * 25, 12 + (i % 2) * 8);
        cairo_rotate(cr, 0.6 * (i % 2 ? 1 : -1));
        ellipse(cr, 0, 0, 6, 3);
        set(cr, m, 0.55); cairo_fill(cr);
        cairo_restore(cr);
      }
      break;
    case Motif::flame:
      for (int i = 0; i < 2; ++i) {
        double x = i == 0 ? 15 : 85;
        cairo_move_to(cr, x, 30);
        cairo_curve_to(cr, x - 9, 22, x - 2, 14, x, 6);
        cairo_curve_to(cr, x + 3, 14, x + 9, 20, x, 30);
        set(cr, m, 0.7); cairo_fill(cr);
      }
      break;
    case Motif::mountains:
      cairo_move_to(cr, 0, 40); cairo_line_to(cr, 18, 14); cairo_line_to(cr, 32, 32); cairo_line_to(cr, 46, 20);
      cairo_line_to(cr, 60, 38); cairo_line_to(cr, 78, 10); cairo_line_to(cr, 100, 36); cairo_line_to(cr, 100, 40);
      cairo_close_path(cr); set(cr, m, 0.3); cairo_fill(cr);
      break;
    case Motif::comet:
      // The tail goes first so that the star covers its end. Cairo reads the line width when it
      // strokes, which is why the width may be set after the path is built.
      cairo_move_to(cr, 60, 4); cairo_line_to(cr, 86, 18); set(cr, m, 0.45); cairo_set_line_width(cr, 5);
      cairo_stroke(cr); cairo_set_line_width(cr, 2.2);
      star(cr, 87, 19, 6, m, 0.9);
      break;
    case Motif::globe:
      fillEllipse(cr, 18, 18, 11, 11, m, 0.35);
      // The meridian and equator are stroked in the background colour so they read as lines cut
      // into the disc. The equator reuses the source set here.
      ellipse(cr, 18, 18, 5, 11); set(cr, l.bg, 0.6); cairo_stroke(cr);
      cairo_move_to(cr, 7, 18); cairo_line_to(cr, 29, 18); cairo_stroke(cr);
      break;
    case Motif::lantern: {
      // The glow fades to zero opacity at radius 18, the same radius as the circle filled with it,
      // so no edge shows.
      cairo_pattern_t* glow = cairo_pattern_create_radial(82, 20, 1, 82, 20, 18);
      cairo_pattern_add_color_stop_rgba(glow, 0, m.r, m.g, m.b, 0.9);
      cairo_pattern_add_color_stop_rgba(glow, 1, m.r, m.g, m.b, 0);
      cairo_set_source(cr, glow);
      cairo_arc(cr, 82, 20, 18, 0, 2 * M_PI);
      cairo_fill(cr);
      cairo_pattern_destroy(glow);
      cairo_rectangle(cr, 78, 14, 8, 12); set(cr, hex(0x5D4037)); cairo_set_line_width(cr, 1.5); cairo_stroke(cr);
      cairo_set_line_width(cr, 2.2);
      break;
    }
    case Motif::swirl:
      for (int i = 0; i < 3; ++i) {
        double y = 12 + i * 10;
        cairo_move_to(cr, 4 + i * 6, y);
        cairo_curve_to(cr, 30, y - 8, 40, y + 6, 24 + i * 4, y + 4);
        set(cr, m, 0.45); cairo_stroke(cr);
      }
      break;
    case Motif::snow:
      for (int i = 0; i < 6; ++i) {
        double x = 10 + (i * 31) % 84, y = 8 + (i * 17) % 36;
        for (int k = 0; k < 3; ++k) {
          // Three lines through the centre, 60 degrees apart, make the six arms of a flake.
          double a = k * M_PI / 3;
          cairo_move_to(cr, x - 3 * std::cos(a), y - 3 * std::sin(a));
          cairo_line_to(cr, x + 3 * std::cos(a), y + 3 * std::sin(a));
        }
        set(cr, m, 0.6); cairo_set_line_width(cr, 1.2); cairo_stroke(cr);
      }
      cairo_set_line_width(cr, 2.2);
      break;
    case Motif::bird:
      for (int i = 0; i < 3; ++i) {
        double x = 70 + i * 9, y = 12 + (i % 2) * 7;
        cairo_move_to(cr, x - 4, y); cairo_curve_to(cr, x - 2, y - 3, x - 1, y - 3, x, y);
        cairo_curve_to(cr, x + 1, y - 3, x + 2, y - 3, x + 4, y);
        set(cr, m, 0.7); cairo_stroke(cr);
      }
      break;
    case Motif::drum:
      fillEllipse(cr, 16, 22, 10, 4, m, 0.6);
      cairo_rectangle(cr, 6, 22, 20, 10); set(cr, m, 0.35); cairo_fill(cr);
      cairo_move_to(cr, 8, 6); cairo_line_to(cr, 18, 18); cairo_move_to(cr, 26, 6); cairo_line_to(cr, 16, 18);
      set(cr, m, 0.8); cairo_stroke(cr);
      break;
    case Motif::gear:
      cairo_save(cr);
      cairo_translate(cr, 18, 18);
      for (int i = 0; i < 8; ++i) {
        // Each tooth is turned by its full angle inside its own save and restore; without that the
        // rotations would add up. The teeth and the disc are collected in one path and filled
        // once, so the translucent colour is not doubled where they overlap.
        cairo_save(cr); cairo_rotate(cr, i * M_PI / 4); cairo_rectangle(cr, -2, -11, 4, 5); cairo_restore(cr);
      }
      cairo_arc(cr, 0, 0, 7.5, 0, 2 * M_PI);
      set(cr, m, 0.45); cairo_fill(cr);
      // This hub is placed relative to the gear's centre, so it must be painted before the outer
      // restore undoes the translation.
      fillEllipse(cr, 0, 0, 3, 3, l.bg);
      cairo_restore(cr);
      break;
    case Motif::harbor:
      // All the strokes of this shape go into one path, so the 0.6 opacity stays even where they
      // cross.
      cairo_move_to(cr, 82, 6); cairo_line_to(cr, 82, 26);
      cairo_move_to(cr, 74, 12); cairo_line_to(cr, 90, 12);
      cairo_move_to(cr, 72, 22); cairo_curve_to(cr, 74, 30, 90, 30, 92, 22);
      set(cr, m, 0.6); cairo_stroke(cr);
      break;
    case Motif::ivy:
      cairo_move_to(cr, 0, 8); cairo_curve_to(cr, 30, 20, 60, 0, 100, 12); set(cr, m, 0.45); cairo_stroke(cr);
      for (int i = 0; i < 6; ++i) fillEllipse(cr, 10 + i * 16, 10 + (i % 2) * 4, 3.5, 2.5, m, 0.6);
      break;
    case Motif::nova:
      for (int i = 0; i < 8; ++i) {
        double a = i * M_PI / 4;
        cairo_move_to(cr, 82 + 4 * std::cos(a), 18 + 4 * std::sin(a));
        cairo_line_to(cr, 82 + 12 * std::cos(a), 18 + 12 * std::sin(a));
      }
      set(cr, m, 0.6); cairo_stroke(cr);
      fillEllipse(cr, 82, 18, 3, 3, m);
      break;
    case Motif::stripes:
      // Every stripe drops 100 units while moving 100 to the right. Starting at -100 lets stripes
      // enter from the left edge too and fill the lower left half; starting at 0 would leave it
      // bare.
      for (int i = -100; i < 100; i += 14) {
        cairo_move_to(cr, i, 0); cairo_line_to(cr, i + 100, 100);
      }
      set(cr, m, 0.12); cairo_set_line_width(cr, 5); cairo_stroke(cr); cairo_set_line_width(cr, 2.2);
      break;
  }
}

// The neck is a plain rectangle whose ends are meant to be hidden: the shirt covers the bottom
// from y = 76, and head(), which must run later, covers the top down to about y = 74.
void body(cairo_t* cr, const Look& l) {
  // Neck, then the shoulders with a collar.
  cairo_rectangle(cr, 43, 66, 14, 14);
  set(cr, l.skin);
  cairo_fill(cr);
  cairo_move_to(cr, 12, 100);
  cairo_curve_to(cr, 14, 84, 28, 76, 50, 76);
  cairo_curve_to(cr, 72, 76, 86, 84, 88, 100);
  cairo_close_path(cr);
  set(cr, l.shirt);
  cairo_fill(cr);
  cairo_move_to(cr, 42, 76); cairo_line_to(cr, 50, 86); cairo_line_to(cr, 58, 76);
  set(cr, hex(0xFFFFFF), 0.35);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
}

// Draws the hair that belongs behind the neck, shoulders and head, so it must run before body()
// and head(). Styles without a case here have no rear part and exist only in hairFront().
void hairBack(cairo_t* cr, const Look& l) {
  switch (l.hairStyle) {
    case Hair::long_:
    case Hair::wavy:
      // The flat lower edge at y = 86 does not show, because the shirt is painted over it.
      cairo_move_to(cr, 26, 44);
      cairo_curve_to(cr, 22, 60, 22, 78, 30, 86);
      cairo_line_to(cr, 70, 86);
      cairo_curve_to(cr, 78, 78, 78, 60, 74, 44);
      cairo_close_path(cr);
      set(cr, l.hair);
      cairo_fill(cr);
      break;
    case Hair::bob:
      cairo_move_to(cr, 25, 44); cairo_curve_to(cr, 24, 56, 24, 66, 28, 72); cairo_line_to(cr, 72, 72);
      cairo_curve_to(cr, 76, 66, 76, 56, 75, 44); cairo_close_path(cr);
      set(cr, l.hair); cairo_fill(cr);
      break;
    case Hair::mane:
      for (int i = 0; i < 16; ++i) {
        double a = i * M_PI / 8;
        // Sixteen discs at 22.5 degree steps give the scalloped rim. The large ellipse below fills
        // the ring's inside, and the head then covers its middle.
        fillEllipse(cr, 50 + 30 * std::cos(a), 50 + 31 * std::sin(a), 10, 10, l.hair);
      }
      fillEllipse(cr, 50, 50, 32, 33, l.hair);
      break;
    case Hair::ponytail:
      cairo_move_to(cr, 70, 34); cairo_curve_to(cr, 90, 38, 88, 64, 78, 74); cairo_curve_to(cr, 80, 60, 78, 46, 68, 42);
      cairo_close_path(cr); set(cr, l.hair); cairo_fill(cr);
      break;
    case Hair::bun:
      // Only the upper part stays visible, since hairFront() later paints over the lower part.
      fillEllipse(cr, 50, 20, 9, 8, l.hair);
      break;
    default: break;
  }
}

// The ears come first so the face ellipse, whose sides reach x = 28.5 and 71.5, hides their inner
// halves.
void head(cairo_t* cr, const Look& l) {
  fillEllipse(cr, 28.5, 51, 4, 5.5, l.skin);
  fillEllipse(cr, 71.5, 51, 4, 5.5, l.skin);
  fillEllipse(cr, 50, 49, 21.5, 25, l.skin);
  // A soft shade under the chin.
  fillEllipse(cr, 50, 72, 10, 2.2, hex(0x000000), 0.08);
}

// Runs after head(), so the hairline lies on the forehead, and before face(), so the brows stay on
// top. The hair colour is set once for the cases that fill a path of their own.
void hairFront(cairo_t* cr, const Look& l) {
  set(cr, l.hair);
  switch (l.hairStyle) {
    case Hair::none: break;
    case Hair::buzz:
      // With y pointing down, angles from pi to 2 pi trace the upper half of a circle. The arc
      // runs from left to right over the skull, and the curve after it returns to the left as the
      // hairline.
      cairo_arc(cr, 50, 49, 22, M_PI * 1.02, M_PI * 1.98);
      cairo_curve_to(cr, 66, 32, 34, 32, 28, 46);
      cairo_close_path(cr);
      set(cr, l.hair, 0.85);
      cairo_fill(cr);
      break;
    // These six share one fringe and differ only in what hairBack() drew; `short_` has nothing
    // behind. Changing this outline changes all of them.
    case Hair::short_:
    case Hair::long_:
    case Hair::bob:
    case Hair::bun:
    case Hair::ponytail:
    case Hair::mane:
      cairo_move_to(cr, 27, 50);
      cairo_curve_to(cr, 24, 26, 40, 20, 52, 21);
      cairo_curve_to(cr, 66, 21, 78, 30, 73, 50);
      cairo_curve_to(cr, 70, 40, 64, 34, 56, 34);
      cairo_curve_to(cr, 48, 38, 38, 34, 33, 38);
      cairo_curve_to(cr, 30, 41, 28, 45, 27, 50);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Hair::side:
      cairo_move_to(cr, 27, 52);
      cairo_curve_to(cr, 22, 24, 50, 16, 66, 24);
      cairo_curve_to(cr, 76, 30, 76, 40, 73, 50);
      cairo_curve_to(cr, 70, 40, 60, 36, 40, 38);
      cairo_curve_to(cr, 32, 40, 29, 46, 27, 52);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Hair::spiky:
      cairo_move_to(cr, 27, 48);
      for (int i = 0; i <= 8; ++i) {
        double x = 27 + i * 5.75;
        // Nine tips alternate between y = 18 and y = 26 while x advances by 5.75, which makes the
        // zigzag. The first is at (29.9, 18) and the second at (35.65, 26).
        cairo_line_to(cr, x + 2.9, i % 2 == 0 ? 18 : 26);
      }
      cairo_line_to(cr, 73, 48);
      cairo_curve_to(cr, 68, 36, 34, 36, 27, 48);
      cairo_close_path(cr);
      cairo_fill(cr);
      break;
    case Hair::curly:
    case Hair::wavy:
      for (int i = 0; i < 9; ++i) {
        // Nine overlapping discs follow the upper half of an ellipse, from (29, 44) through the
        // top at (50, 25) to (71, 44). The wavy style adds a lock on each side to join this cap to
        // the long hair behind.
        double a = M_PI + i * M_PI / 8;
        fillEllipse(cr, 50 + 21 * std::cos(a), 44 + 19 * std::sin(a), 7.5, 7.5, l.hair);
      }
      if (l.hairStyle == Hair::wavy) {
        fillEllipse(cr, 28, 58, 6, 9, l.hair);
        fillEllipse(cr, 72, 58, 6, 9, l.hair);
      }
      break;
  }
}

// Places the features on the head at fixed positions. The eyes are centred at x = 41 and 59 near y
// = 48, and accessories() centres its lenses on the same points, so both must move together.
void face(cairo_t* cr, const Look& l) {
  const Rgb dark = hex(0x2B1B14);
  // Brows.
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // The brows use the hair colour at 70 percent, so they follow each character without a field of
  // their own. A figure with no hair still gets brows.
  cairo_set_line_width(cr, 1.8);
  set(cr, Rgb{l.hair.r * 0.7, l.hair.g * 0.7, l.hair.b * 0.7});
  cairo_move_to(cr, 37, 41); cairo_curve_to(cr, 40, 39, 43, 39, 46, 40.5);
  cairo_move_to(cr, 54, 40.5); cairo_curve_to(cr, 57, 39, 60, 39, 63, 41);
  cairo_stroke(cr);
  // Eyes.
  auto openEye = [&](double x) {
    // Only `big` enlarges the eye. A wink uses this shape for its open eye and therefore gets the
    // normal radius of 3.2.
    double r = l.eyes == Eyes::big ? 4.2 : 3.2;
    fillEllipse(cr, x, 48, r * 0.85, r, dark);
    fillEllipse(cr, x + 1, 46.8, r * 0.3, r * 0.3, hex(0xFFFFFF));
  };
  auto happyEye = [&](double x) {
    // The control points have smaller y values than the ends, so the line arches upwards like an
    // eye closed in a smile.
    cairo_move_to(cr, x - 3.5, 49); cairo_curve_to(cr, x - 2, 45.5, x + 2, 45.5, x + 3.5, 49);
    set(cr, dark); cairo_set_line_width(cr, 2); cairo_stroke(cr);
  };
  switch (l.eyes) {
    case Eyes::round:
    case Eyes::big: openEye(41); openEye(59); break;
    case Eyes::happy: happyEye(41); happyEye(59); break;
    case Eyes::wink: openEye(41); happyEye(59); break;
  }
  // Nose.
  cairo_move_to(cr, 49, 52); cairo_curve_to(cr, 48, 56, 50, 57, 52, 56.5);
  set(cr, Rgb{l.skin.r * 0.78, l.skin.g * 0.7, l.skin.b * 0.65});
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // Cheeks and freckles.
  if (l.cheeks) {
    fillEllipse(cr, 36, 57, 4, 2.6, hex(0xFF7F7F), 0.35);
    fillEllipse(cr, 64, 57, 4, 2.6, hex(0xFF7F7F), 0.35);
  }
  if (l.freckles) {
    for (int i = 0; i < 3; ++i) {
      // Three dots per cheek, 2.5 apart, with the middle one lowered by 1 so they do not form a
      // straight row.
      fillEllipse(cr, 34 + i * 2.5, 54 + (i % 2), 0.6, 0.6, hex(0x8D5524), 0.8);
      fillEllipse(cr, 61 + i * 2.5, 54 + (i % 2), 0.6, 0.6, hex(0x8D5524), 0.8);
    }
  }
  // Mouth.
  const Rgb lip = hex(0x9E3B3B);
  switch (l.mouth) {
    case Mouth::smile:
      cairo_move_to(cr, 43, 61); cairo_curve_to(cr, 46, 65.5, 54, 65.5, 57, 61);
      set(cr, lip); cairo_set_line_width(cr, 2); cairo_stroke(cr);
      break;
    case Mouth::grin:
      // The fill below keeps the path because the same outline is then needed as a clip for the
      // teeth, a plain rectangle that would otherwise stick out of the mouth. A clip can only be
      // narrowed, so the save and restore around it are what let later drawing reach the rest of
      // the face.
      cairo_move_to(cr, 41.5, 60); cairo_curve_to(cr, 44, 69, 56, 69, 58.5, 60); cairo_close_path(cr);
      set(cr, hex(0x7B2D2D)); cairo_fill_preserve(cr);
      cairo_save(cr); cairo_clip(cr);
      cairo_rectangle(cr, 40, 58, 20, 3.2); set(cr, hex(0xFFFFFF)); cairo_fill(cr);
      cairo_restore(cr);
      break;
    case Mouth::open:
      fillEllipse(cr, 50, 63, 3.6, 3.2, hex(0x7B2D2D));
      break;
    case Mouth::smirk:
      cairo_move_to(cr, 44, 62); cairo_curve_to(cr, 48, 64, 53, 63.5, 57, 59.5);
      set(cr, lip); cairo_set_line_width(cr, 2); cairo_stroke(cr);
      break;
  }
}

// Each item is tested on its own, so they combine freely, and the order of the blocks decides what
// lies on top. Headphones, for instance, come after the hats and so rest on a beanie. It must
// follow face(), as eyewear covers the eyes.
void accessories(cairo_t* cr, const Look& l) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  if (l.beard) {
    // The first curve is the jaw line and the next two form the upper edge, which dips to y = 66
    // in the middle to leave room for the mouth.
    cairo_move_to(cr, 29, 52);
    cairo_curve_to(cr, 30, 80, 70, 80, 71, 52);
    cairo_curve_to(cr, 66, 62, 60, 66, 50, 66);
    cairo_curve_to(cr, 40, 66, 34, 62, 29, 52);
    cairo_close_path(cr);
    set(cr, l.hair);
    cairo_fill(cr);
    // A lip line is drawn over the finished beard, on top of whichever mouth face() chose.
    cairo_move_to(cr, 43, 62); cairo_curve_to(cr, 46, 65, 54, 65, 57, 62);
    set(cr, hex(0x9E3B3B)); cairo_set_line_width(cr, 1.8); cairo_stroke(cr);
  }
  if (l.moustache) {
    cairo_move_to(cr, 50, 58.5);
    cairo_curve_to(cr, 46, 56, 41, 57, 39.5, 61);
    cairo_curve_to(cr, 43, 59.5, 47, 60.5, 50, 60);
    cairo_curve_to(cr, 53, 60.5, 57, 59.5, 60.5, 61);
    cairo_curve_to(cr, 59, 57, 54, 56, 50, 58.5);
    set(cr, l.hair);
    cairo_fill(cr);
  }
  if (l.earrings) {
    fillEllipse(cr, 28.5, 58, 1.8, 1.8, l.accent);
    fillEllipse(cr, 71.5, 58, 1.8, 1.8, l.accent);
  }
  if (l.glasses || l.sunglasses || l.goggles) {
    // Goggles get a larger radius and a thicker rim than glasses. Sunglasses ignore this radius
    // and use their own filled ellipses.
    double r = l.goggles ? 6.5 : 5.6;
    cairo_set_line_width(cr, l.goggles ? 2.6 : 1.6);
    if (l.sunglasses) {
      fillEllipse(cr, 41, 48.5, 6.5, 5, hex(0x1B1B1B));
      fillEllipse(cr, 59, 48.5, 6.5, 5, hex(0x1B1B1B));
      fillEllipse(cr, 39, 46.5, 2, 1.2, hex(0xFFFFFF), 0.5);
      fillEllipse(cr, 57, 46.5, 2, 1.2, hex(0xFFFFFF), 0.5);
    } else {
      if (l.goggles) {
        // The lens is tinted at 45 percent so the eyes already drawn remain visible through it.
        fillEllipse(cr, 41, 48, r, r, hex(0x9AD1F5), 0.45);
        fillEllipse(cr, 59, 48, r, r, hex(0x9AD1F5), 0.45);
      }
      cairo_arc(cr, 41, 48, r, 0, 2 * M_PI);
      // Without a new sub-path, cairo would connect the end of the first rim to the start of the
      // second with a straight line.
      cairo_new_sub_path(cr);
      cairo_arc(cr, 59, 48, r, 0, 2 * M_PI);
      set(cr, l.goggles ? hex(0x8D6E63) : hex(0x222222));
      cairo_stroke(cr);
    }
    // The bridge and side arms are common to all three kinds. The arms end at x = 28.5 and 71.5,
    // where head() centres the ears.
    cairo_move_to(cr, 47, 47.5); cairo_line_to(cr, 53, 47.5);
    cairo_move_to(cr, 34.5, 47); cairo_line_to(cr, 28.5, 45.5);
    cairo_move_to(cr, 65.5, 47); cairo_line_to(cr, 71.5, 45.5);
    set(cr, hex(0x222222));
    cairo_set_line_width(cr, 1.6);
    cairo_stroke(cr);
  }
  if (l.headband) {
    cairo_move_to(cr, 28, 36); cairo_curve_to(cr, 40, 28, 60, 28, 72, 36);
    set(cr, l.accent); cairo_set_line_width(cr, 4.5); cairo_stroke(cr);
  }
  if (l.cap) {
    cairo_move_to(cr, 27, 40); cairo_curve_to(cr, 26, 18, 74, 18, 73, 40); cairo_close_path(cr);
    set(cr, l.accent); cairo_fill(cr);
    cairo_move_to(cr, 50, 38); cairo_curve_to(cr, 62, 36, 80, 36, 86, 41); cairo_curve_to(cr, 76, 43, 60, 42, 50, 41);
    cairo_close_path(cr); set(cr, Rgb{l.accent.r * 0.75, l.accent.g * 0.75, l.accent.b * 0.75}); cairo_fill(cr);
  }
  if (l.sailorCap) {
    fillEllipse(cr, 50, 30, 25, 5, hex(0xFFFFFF));
    cairo_rectangle(cr, 34, 16, 32, 14); set(cr, hex(0xFFFFFF)); cairo_fill(cr);
    fillEllipse(cr, 50, 16, 16, 4, hex(0xF2F2F2));
    // The blue band goes on after the white parts to cover the seam between the brim and the
    // upright part.
    cairo_rectangle(cr, 30, 29, 40, 3.5); set(cr, hex(0x1F3A93)); cairo_fill(cr);
    star(cr, 50, 23, 3.5, hex(0xF5B041));
  }
  if (l.beanie) {
    // A curve does not reach its control points: these sit at y = 14, but the top of the hat is at
    // y = 21. The bobble centred at y = 16 with radius 5.5 therefore just overlaps it.
    cairo_move_to(cr, 26, 42); cairo_curve_to(cr, 24, 14, 76, 14, 74, 42); cairo_close_path(cr);
    set(cr, l.accent); cairo_fill(cr);
    cairo_rectangle(cr, 25, 36, 50, 7); set(cr, Rgb{l.accent.r * 0.8, l.accent.g * 0.8, l.accent.b * 0.8}); cairo_fill(cr);
    fillEllipse(cr, 50, 16, 5.5, 5.5, hex(0xFFFFFF));
  }
  if (l.headphones) {
    cairo_arc(cr, 50, 48, 25, M_PI * 1.05, M_PI * 1.95);
    set(cr, hex(0x263238)); cairo_set_line_width(cr, 3.5); cairo_stroke(cr);
    cairo_rectangle(cr, 21, 44, 8, 14); cairo_rectangle(cr, 71, 44, 8, 14);
    set(cr, l.accent); cairo_fill(cr);
  }
  if (l.flower) {
    // Five petals 72 degrees apart surround (68, 30); the yellow centre follows so that it covers
    // their inner edges.
    for (int i = 0; i < 5; ++i) {
      double a = i * 2 * M_PI / 5;
      fillEllipse(cr, 68 + 4 * std::cos(a), 30 + 4 * std::sin(a), 3, 3, l.accent);
    }
    fillEllipse(cr, 68, 30, 2.2, 2.2, hex(0xFFF176));
  }
  if (l.bow) {
    cairo_move_to(cr, 64, 28); cairo_line_to(cr, 56, 22); cairo_line_to(cr, 56, 34); cairo_close_path(cr);
    cairo_move_to(cr, 64, 28); cairo_line_to(cr, 72, 22); cairo_line_to(cr, 72, 34); cairo_close_path(cr);
    set(cr, l.accent); cairo_fill(cr);
    fillEllipse(cr, 64, 28, 2.2, 2.2, Rgb{l.accent.r * 0.7, l.accent.g * 0.7, l.accent.b * 0.7});
  }
  if (l.crown) {
    cairo_move_to(cr, 32, 30); cairo_line_to(cr, 32, 14); cairo_line_to(cr, 41, 22); cairo_line_to(cr, 50, 10);
    cairo_line_to(cr, 59, 22); cairo_line_to(cr, 68, 14); cairo_line_to(cr, 68, 30); cairo_close_path(cr);
    set(cr, hex(0xF4C430)); cairo_fill(cr);
    fillEllipse(cr, 50, 25, 2.5, 2.5, hex(0xE53935));
    fillEllipse(cr, 40, 26, 1.8, 1.8, hex(0x1E88E5));
    fillEllipse(cr, 60, 26, 1.8, 1.8, hex(0x43A047));
  }
  if (l.foxEars) {
    // The loop runs for s = -1 and s = 1 and mirrors the shape about x = 50; `50 + s * 22` gives
    // 28 and 72. The animal, alien and dragon faces use the same device.
    for (int s = -1; s <= 1; s += 2) {
      cairo_move_to(cr, 50 + s * 10, 28); cairo_line_to(cr, 50 + s * 22, 8); cairo_line_to(cr, 50 + s * 24, 32);
      cairo_close_path(cr); set(cr, hex(0xE67E22)); cairo_fill(cr);
      cairo_move_to(cr, 50 + s * 14, 27); cairo_line_to(cr, 50 + s * 21, 14); cairo_line_to(cr, 50 + s * 22, 29);
      cairo_close_path(cr); set(cr, hex(0xFFFFFF), 0.85); cairo_fill(cr);
    }
  }
  if (l.jester) {
    const Rgb a = hex(0x8E44AD), b = hex(0x27AE60);
    // The two side points are painted first so the red middle part hides where they start. The
    // bells come last, two of them on the tips at (8, 30) and (92, 30).
    cairo_move_to(cr, 28, 38); cairo_curve_to(cr, 20, 24, 10, 22, 8, 30); cairo_curve_to(cr, 20, 24, 30, 24, 42, 24);
    cairo_close_path(cr); set(cr, a); cairo_fill(cr);
    cairo_move_to(cr, 72, 38); cairo_curve_to(cr, 80, 24, 90, 22, 92, 30); cairo_curve_to(cr, 80, 24, 70, 24, 58, 24);
    cairo_close_path(cr); set(cr, b); cairo_fill(cr);
    cairo_move_to(cr, 28, 40); cairo_curve_to(cr, 30, 18, 70, 18, 72, 40); cairo_close_path(cr);
    set(cr, hex(0xE74C3C)); cairo_fill(cr);
    fillEllipse(cr, 8, 30, 3.5, 3.5, hex(0xF4D03F));
    fillEllipse(cr, 92, 30, 3.5, 3.5, hex(0xF4D03F));
    fillEllipse(cr, 50, 19, 3.5, 3.5, hex(0xF4D03F));
  }
}

// Paints from back to front, since every layer hides what lies beneath it. The order is part of
// the design: rear hair goes under the shirt, the head over the neck, and accessories over
// everything else.
void person(cairo_t* cr, const Look& l) {
  backdrop(cr, l);
  hairBack(cr, l);
  body(cr, l);
  head(cr, l);
  hairFront(cr, l);
  face(cr, l);
  accessories(cr, l);
}

// Derives a Look from the id alone, so an id yields the same face every time. The prefix picks the
// family of rules and the last digit picks the variant. For male_3 that means spiky hair, the
// first skin and hair colours, the third background and shirt, and happy eyes.
Look generic(const std::string& id) {
  Look l;
  // Only the last character counts, and the tables are indexed with it unchecked. Ids must end in
  // 1 to 5 for male_ and female_, and in 1 to 4 for the neutral family; adding a variant means
  // extending its style table first.
  int n = id.back() - '0';
  // The male family uses entries 0 to 4 and the female family 5 to 9 of this table and the shirts,
  // so those two never share a colour pair. The neutral family steps through all ten by threes.
  const Rgb backgrounds[] = {hex(0x2E86DE), hex(0x16A085), hex(0x8E44AD), hex(0xD35400), hex(0x2C3E50),
                             hex(0xC0392B), hex(0x27AE60), hex(0x6C5CE7), hex(0xE17055), hex(0x00838F)};
  const Rgb shirts[] = {hex(0xF39C12), hex(0xE74C3C), hex(0x3498DB), hex(0x1ABC9C), hex(0xF1C40F),
                        hex(0x9B59B6), hex(0xECF0F1), hex(0xFF7675), hex(0x55EFC4), hex(0xFDCB6E)};
  const Rgb hairs[] = {hex(0x2B1B14), hex(0x5D4037), hex(0xA1887F), hex(0xE0B060), hex(0x1A1A1A), hex(0x8E3B1F)};
  // Searching backwards from position 0 tests for a prefix only, so "female_1" is not mistaken for
  // a male_ id although it contains that text.
  if (id.rfind("male_", 0) == 0) {
    const Hair styles[] = {Hair::short_, Hair::side, Hair::spiky, Hair::buzz, Hair::curly};
    l.hairStyle = styles[n - 1];
    l.skin = kSkins[(n * 2) % 6];
    l.hair = hairs[(n + 3) % 6];
    l.bg = backgrounds[n - 1];
    l.shirt = shirts[n - 1];
    l.mouth = n % 2 ? Mouth::smile : Mouth::grin;
    l.eyes = n == 3 ? Eyes::happy : Eyes::round;
    l.cheeks = n % 2 == 1;
    if (n == 4) l.beard = true;
    if (n == 5) l.glasses = true;
    l.motif = Motif::dots;
  } else if (id.rfind("female_", 0) == 0) {
    const Hair styles[] = {Hair::long_, Hair::bob, Hair::bun, Hair::ponytail, Hair::wavy};
    l.hairStyle = styles[n - 1];
    // The odd index (n * 2 + 1) reaches skins 1, 3 and 5, while the male rule with n * 2 reaches
    // 0, 2 and 4.
    l.skin = kSkins[(n * 2 + 1) % 6];
    l.hair = hairs[(n + 1) % 6];
    l.bg = backgrounds[n + 4];
    l.shirt = shirts[n + 4];
    l.mouth = n % 2 ? Mouth::grin : Mouth::smile;
    l.eyes = n == 4 ? Eyes::happy : Eyes::round;
    l.earrings = n % 2 == 1;
    l.accent = hex(0xF1C40F);
    if (n == 2) l.freckles = true;
    l.motif = Motif::dots;
  } else {
    // This branch takes every id without the two prefixes above. There are four styles, and the
    // fourth has no hair because that variant wears a beanie.
    const Hair styles[] = {Hair::curly, Hair::bob, Hair::short_, Hair::none};
    l.hairStyle = styles[n - 1];
    l.skin = kSkins[(n * 3) % 6];
    l.hair = hairs[(n + 4) % 6];
    l.bg = backgrounds[(n * 3) % 10];
    l.shirt = shirts[(n * 3 + 1) % 10];
    l.mouth = n % 2 ? Mouth::smile : Mouth::open;
    l.eyes = n == 2 ? Eyes::wink : Eyes::round;
    if (n == 4) {
      l.beanie = true;
      l.accent = hex(0x00B894);
    }
    if (n == 3) l.glasses = true;
    l.motif = Motif::stripes;
  }
  return l;
}

// Builds the table of named characters, keyed by avatar id. The keys must match the ids passed to
// drawAvatar() exactly, as a missing one ends in its exception.
std::map<std::string, Look> characters() {
  std::map<std::string, Look> c;
  // Takes the six choices every character makes. All other fields start at the defaults of Look,
  // such as a white motif, round eyes and a smile.
  auto look = [](Rgb bg, Motif motif, Rgb skin, Rgb hair, Hair style, Rgb shirt) {
    Look l;
    l.bg = bg;
    l.motif = motif;
    l.skin = skin;
    l.hair = hair;
    l.hairStyle = style;
    l.shirt = shirt;
    return l;
  };
  Look l;
  // One variable is reused for all characters. Assigning a fresh Look first resets every flag, so
  // a hat or beard does not carry over to the next; extras must come after this assignment and
  // before the copy into the map.
  l = look(hex(0x1E272E), Motif::spade, kSkins[1], hex(0x2B1B14), Hair::long_, hex(0xC0392B));
  l.eyes = Eyes::wink; l.mouth = Mouth::smirk; l.earrings = true; l.accent = hex(0xE74C3C); c["aria-ace"] = l;
  l = look(hex(0x0984E3), Motif::swirl, kSkins[2], hex(0x4E342E), Hair::side, hex(0x6D4C41));
  l.sunglasses = true; l.mouth = Mouth::grin; c["milo-maverick"] = l;
  l = look(hex(0x74B9FF), Motif::snow, kSkins[0], hex(0xF5DEB3), Hair::long_, hex(0x0652DD));
  l.beanie = true; l.accent = hex(0xD63031); l.freckles = true; c["nora-north"] = l;
  l = look(hex(0xF39C12), Motif::dots, kSkins[3], hex(0xB9770E), Hair::mane, hex(0x784212));
  l.mouth = Mouth::grin; l.moustache = false; c["leo-lion"] = l;
  l = look(hex(0x81ECEC), Motif::swirl, kSkins[4], hex(0x1A1A1A), Hair::wavy, hex(0x00B894));
  l.eyes = Eyes::happy; l.earrings = true; l.accent = hex(0xFDCB6E); l.motifColor = hex(0x0097A7); c["zara-zephyr"] = l;
  l = look(hex(0x6D4C41), Motif::leaves, kSkins[3], hex(0x3E2723), Hair::short_, hex(0x2E7D32));
  l.beard = true; l.motifColor = hex(0x9CCC65); c["omar-oak"] = l;
  l = look(hex(0xFAD390), Motif::bird, kSkins[1], hex(0x6D4C41), Hair::ponytail, hex(0xE58E26));
  l.eyes = Eyes::happy; l.motifColor = hex(0x5D4037); c["lina-lark"] = l;
  l = look(hex(0x576574), Motif::gear, kSkins[0], hex(0xD35400), Hair::spiky, hex(0x34495E));
  l.goggles = true; l.mouth = Mouth::open; l.motifColor = hex(0xF5B041); l.freckles = true; c["theo-tinker"] = l;
  l = look(hex(0x2C2C54), Motif::moon, kSkins[4], hex(0x1A1A1A), Hair::bun, hex(0x706FD3));
  l.earrings = true; l.accent = hex(0xF7F1E3); l.motifColor = hex(0xF7F1E3); c["maya-moon"] = l;
  l = look(hex(0x48DBFB), Motif::kite, kSkins[2], hex(0x2B1B14), Hair::curly, hex(0xFF9F43));
  l.mouth = Mouth::grin; l.motifColor = hex(0xEE5253); c["kian-kite"] = l;
  l = look(hex(0x5F9EA0), Motif::leaves, kSkins[1], hex(0x9E9E9E), Hair::bun, hex(0x8E7DBE));
  l.glasses = true; l.motifColor = hex(0xC5E1A5); c["sofia-sage"] = l;
  l = look(hex(0x0A3D62), Motif::waves, kSkins[4], hex(0x1A1A1A), Hair::side, hex(0x38ADA9));
  l.moustache = true; l.mouth = Mouth::smile; l.motifColor = hex(0x82CCDD); c["ravi-river"] = l;
  l = look(hex(0x6F1E51), Motif::flame, kSkins[0], hex(0xC0392B), Hair::wavy, hex(0xE55039));
  l.eyes = Eyes::big; l.motifColor = hex(0xFFA502); c["elena-ember"] = l;
  l = look(hex(0x1F3A93), Motif::harbor, kSkins[2], hex(0x5D4037), Hair::short_, hex(0xF5F6FA));
  l.sailorCap = true; l.beard = true; l.motifColor = hex(0xDFE6E9); c["hugo-harbor"] = l;
  l = look(hex(0x218C74), Motif::ivy, kSkins[3], hex(0x2B1B14), Hair::long_, hex(0x33D9B2));
  l.flower = true; l.accent = hex(0xFF6B81); l.motifColor = hex(0xA3CB38); c["ines-ivy"] = l;
  l = look(hex(0xE1B12C), Motif::mountains, kSkins[4], hex(0x3E2723), Hair::ponytail, hex(0x40739E));
  l.headband = true; l.accent = hex(0xC23616); l.mouth = Mouth::grin; l.motifColor = hex(0x6D4C41); c["yara-yonder"] = l;
  l = look(hex(0x2D3436), Motif::dots, kSkins[0], hex(0xE67E22), Hair::short_, hex(0xE17055));
  l.foxEars = true; l.mouth = Mouth::smirk; l.freckles = true; c["felix-fox"] = l;
  l = look(hex(0x130F40), Motif::nova, kSkins[3], hex(0x1A1A1A), Hair::bob, hex(0x686DE0));
  l.eyes = Eyes::big; l.motifColor = hex(0xF9CA24); l.earrings = true; l.accent = hex(0xF9CA24); c["noor-nova"] = l;
  l = look(hex(0x2F3640), Motif::lantern, kSkins[1], hex(0x4E342E), Hair::curly, hex(0xB33939));
  l.mouth = Mouth::open; l.motifColor = hex(0xFFC312); c["luca-lantern"] = l;
  l = look(hex(0x006266), Motif::globe, kSkins[3], hex(0x1A1A1A), Hair::short_, hex(0xF79F1F));
  l.beard = true; l.glasses = true; l.motifColor = hex(0x7BED9F); c["amir-atlas"] = l;
  l = look(hex(0x192A56), Motif::comet, kSkins[0], hex(0xB5651D), Hair::bob, hex(0x82589F));
  l.bow = true; l.accent = hex(0x4BCFFA); l.eyes = Eyes::happy; l.motifColor = hex(0xF8EFBA); c["clara-comet"] = l;
  l = look(hex(0xB71540), Motif::drum, kSkins[2], hex(0x1A1A1A), Hair::buzz, hex(0x2C3A47));
  l.headphones = true; l.accent = hex(0xF8EFBA); l.mouth = Mouth::grin; l.motifColor = hex(0xF8EFBA); c["dario-drum"] = l;
  return c;
}

// Special faces.

void robot(cairo_t* cr) {
  Look bg;
  bg.bg = hex(0x0C2461);
  bg.motif = Motif::gear;
  bg.motifColor = hex(0x4A69BD);
  backdrop(cr, bg);
  // The stalk ends at the head's top edge, and the light is painted after it to cover its upper
  // end.
  cairo_move_to(cr, 50, 24); cairo_line_to(cr, 50, 12);
  cairo_set_source_rgb(cr, 0.6, 0.65, 0.7); cairo_set_line_width(cr, 2.5); cairo_stroke(cr);
  fillEllipse(cr, 50, 11, 4, 4, hex(0xFF4757));
  cairo_rectangle(cr, 26, 24, 48, 46); set(cr, hex(0xB2BEC3)); cairo_fill(cr);
  cairo_rectangle(cr, 20, 40, 6, 14); cairo_rectangle(cr, 74, 40, 6, 14); set(cr, hex(0x636E72)); cairo_fill(cr);
  cairo_rectangle(cr, 32, 34, 36, 16); set(cr, hex(0x2D3436)); cairo_fill(cr);
  fillEllipse(cr, 42, 42, 4, 4, hex(0x00D2D3));
  fillEllipse(cr, 58, 42, 4, 4, hex(0x00D2D3));
  for (int i = 0; i < 5; ++i) {
    // Five slots, 4 wide with gaps of 2, run from x = 36 to 64 and so are centred on 50. They
    // gather in one path that is filled once after the loop.
    cairo_rectangle(cr, 36 + i * 6, 57, 4, 6);
  }
  set(cr, hex(0x2D3436)); cairo_fill(cr);
  cairo_move_to(cr, 18, 100); cairo_curve_to(cr, 20, 84, 30, 76, 50, 76); cairo_curve_to(cr, 70, 76, 80, 84, 82, 100);
  cairo_close_path(cr); set(cr, hex(0x636E72)); cairo_fill(cr);
}

// One routine draws all three animals, choosing colours and details by `kind`. The value must be
// "cat", "fox" or "panda"; the cat keeps the default dots as its motif.
void animal(cairo_t* cr, const std::string& kind) {
  Look bg;
  if (kind == "cat") { bg.bg = hex(0xFFB8B8); bg.motifColor = hex(0xFFFFFF); }
  if (kind == "fox") { bg.bg = hex(0x218C74); bg.motif = Motif::leaves; bg.motifColor = hex(0xBADC58); }
  if (kind == "panda") { bg.bg = hex(0x78E08F); bg.motif = Motif::leaves; bg.motifColor = hex(0x079992); }
  backdrop(cr, bg);
  Rgb fur = kind == "cat" ? hex(0xF0932B) : kind == "fox" ? hex(0xE66A1A) : hex(0xFFFFFF);
  Rgb dark = hex(0x222222);
  // Ears.
  for (int s = -1; s <= 1; s += 2) {
    if (kind == "panda") {
      fillEllipse(cr, 50 + s * 22, 26, 9, 9, dark);
    } else {
      cairo_move_to(cr, 50 + s * 8, 30); cairo_line_to(cr, 50 + s * 26, 10); cairo_line_to(cr, 50 + s * 28, 40);
      cairo_close_path(cr); set(cr, fur); cairo_fill(cr);
      cairo_move_to(cr, 50 + s * 13, 30); cairo_line_to(cr, 50 + s * 24, 17); cairo_line_to(cr, 50 + s * 25, 36);
      cairo_close_path(cr); set(cr, hex(0xFFC1C1)); cairo_fill(cr);
    }
  }
  // Body and head follow the ears so that they hide the ears' lower edges.
  fillEllipse(cr, 50, 100, 36, 20, fur);
  fillEllipse(cr, 50, 52, 28, 26, fur);
  if (kind == "fox") {
    // The white patch narrows to a point at (50, 78), the lowest point of the head ellipse, which
    // suggests a pointed muzzle.
    cairo_move_to(cr, 22, 52); cairo_curve_to(cr, 30, 58, 40, 62, 50, 78); cairo_curve_to(cr, 60, 62, 70, 58, 78, 52);
    cairo_curve_to(cr, 70, 72, 60, 78, 50, 78); cairo_curve_to(cr, 40, 78, 30, 72, 22, 52);
    set(cr, hex(0xFFFFFF)); cairo_fill(cr);
  }
  if (kind == "panda") {
    for (int s = -1; s <= 1; s += 2) {
      // The sign of s mirrors the tilt as well as the position, so the tops of both patches lean
      // outwards.
      cairo_save(cr); cairo_translate(cr, 50 + s * 11, 49); cairo_rotate(cr, s * 0.5);
      ellipse(cr, 0, 0, 6, 8); set(cr, dark); cairo_fill(cr); cairo_restore(cr);
    }
  }
  for (int s = -1; s <= 1; s += 2) {
    // The panda's eyes swap colours, white with a dark spot, because a dark eye would vanish on
    // the dark patch drawn before it.
    fillEllipse(cr, 50 + s * 11, 49, 3.2, kind == "cat" ? 4.5 : 3.4, kind == "panda" ? hex(0xFFFFFF) : dark);
    // The 0.8 offset is not multiplied by s, so both highlights sit on the same side, as if lit by
    // one lamp.
    fillEllipse(cr, 50 + s * 11 + 0.8, 47.8, 1, 1, kind == "panda" ? dark : hex(0xFFFFFF));
  }
  fillEllipse(cr, 50, 60, 3.5, 2.5, kind == "cat" ? hex(0xE56B6F) : dark);
  cairo_move_to(cr, 50, 62); cairo_curve_to(cr, 48, 66, 44, 66, 43, 64);
  cairo_move_to(cr, 50, 62); cairo_curve_to(cr, 52, 66, 56, 66, 57, 64);
  set(cr, dark); cairo_set_line_width(cr, 1.5); cairo_stroke(cr);
  if (kind == "cat") {
    for (int s = -1; s <= 1; s += 2) {
      for (int k = -1; k <= 1; ++k) {
        // Three whiskers a side start 2 apart at the muzzle and end 4 apart, so they fan out. On
        // the right they run from y = 59, 61 and 63 to 55, 59 and 63.
        cairo_move_to(cr, 50 + s * 9, 61 + k * 2); cairo_line_to(cr, 50 + s * 24, 59 + k * 4);
      }
    }
    set(cr, dark, 0.7); cairo_set_line_width(cr, 0.9); cairo_stroke(cr);
  }
}

void ghost(cairo_t* cr) {
  Look bg;
  bg.bg = hex(0x3C1874);
  bg.motif = Motif::star;
  bg.motifColor = hex(0xF3E5AB);
  backdrop(cr, bg);
  // The outline goes up the left side, over the dome and down the right, then returns along a wavy
  // hem.
  cairo_move_to(cr, 24, 96);
  cairo_line_to(cr, 24, 46);
  cairo_curve_to(cr, 24, 14, 76, 14, 76, 46);
  cairo_line_to(cr, 76, 96);
  for (int i = 0; i < 4; ++i) {
    // Each scallop is 13 wide and starts where the last ended: 76, 63, 50, 37. Four of them cover
    // 52 units and finish at x = 24, exactly the starting point, so changing the count or width
    // means changing both.
    double x0 = 76 - i * 13;
    cairo_curve_to(cr, x0 - 3, 88, x0 - 10, 88, x0 - 13, 96);
  }
  cairo_close_path(cr);
  set(cr, hex(0xF5F6FA));
  cairo_fill(cr);
  fillEllipse(cr, 41, 46, 4.5, 6, hex(0x2D3436));
  fillEllipse(cr, 59, 46, 4.5, 6, hex(0x2D3436));
  fillEllipse(cr, 50, 60, 5, 4, hex(0x2D3436));
  fillEllipse(cr, 35, 56, 4, 2.5, hex(0xFF9FF3), 0.5);
  fillEllipse(cr, 65, 56, 4, 2.5, hex(0xFF9FF3), 0.5);
}

void alien(cairo_t* cr) {
  Look bg;
  bg.bg = hex(0x000033);
  bg.motif = Motif::star;
  bg.motifColor = hex(0xFFFFFF);
  backdrop(cr, bg);
  for (int s = -1; s <= 1; s += 2) {
    // The antennae start at y = 26, inside the outline of the head painted later, so their lower
    // ends are hidden.
    cairo_move_to(cr, 50 + s * 10, 26); cairo_line_to(cr, 50 + s * 18, 10);
    set(cr, hex(0x7BED9F)); cairo_set_line_width(cr, 2.5); cairo_stroke(cr);
    fillEllipse(cr, 50 + s * 18, 10, 3.5, 3.5, hex(0xFFDD59));
  }
  fillEllipse(cr, 50, 100, 30, 20, hex(0x2ED573));
  cairo_move_to(cr, 50, 78);
  cairo_curve_to(cr, 22, 66, 20, 24, 50, 22);
  cairo_curve_to(cr, 80, 24, 78, 66, 50, 78);
  set(cr, hex(0x7BED9F));
  cairo_fill(cr);
  for (int s = -1; s <= 1; s += 2) {
    cairo_save(cr); cairo_translate(cr, 50 + s * 11, 46); cairo_rotate(cr, s * 0.45);
    ellipse(cr, 0, 0, 6, 9.5); set(cr, hex(0x1E272E)); cairo_fill(cr); cairo_restore(cr);
    // Drawn after the restore, so the highlight stays upright instead of tilting with the eye.
    fillEllipse(cr, 50 + s * 11 + 1.5, 42, 1.6, 2.2, hex(0xFFFFFF));
  }
  cairo_move_to(cr, 45, 64); cairo_curve_to(cr, 48, 67, 52, 67, 55, 64);
  set(cr, hex(0x1E272E)); cairo_set_line_width(cr, 1.8); cairo_stroke(cr);
}

void dragon(cairo_t* cr) {
  Look bg;
  bg.bg = hex(0x6F1E51);
  bg.motif = Motif::flame;
  bg.motifColor = hex(0xFFA502);
  backdrop(cr, bg);
  Rgb scale = hex(0x20BF6B), belly = hex(0xF7D794);
  for (int s = -1; s <= 1; s += 2) {
    // The horns come before the head, which then covers their bases.
    cairo_move_to(cr, 50 + s * 12, 28); cairo_curve_to(cr, 50 + s * 20, 16, 50 + s * 26, 10, 50 + s * 30, 8);
    cairo_curve_to(cr, 50 + s * 26, 18, 50 + s * 24, 26, 50 + s * 20, 32); cairo_close_path(cr);
    set(cr, hex(0xF5F6FA)); cairo_fill(cr);
  }
  fillEllipse(cr, 50, 100, 32, 22, scale);
  fillEllipse(cr, 50, 100, 16, 18, belly);
  fillEllipse(cr, 50, 48, 26, 24, scale);
  fillEllipse(cr, 50, 62, 16, 11, hex(0x26DE81));
  fillEllipse(cr, 45, 60, 1.8, 1.4, hex(0x10502F));
  fillEllipse(cr, 55, 60, 1.8, 1.4, hex(0x10502F));
  for (int s = -1; s <= 1; s += 2) {
    fillEllipse(cr, 50 + s * 11, 44, 5, 5.5, hex(0xFFFFFF));
    // A pupil twice as tall as it is wide gives the slit look of a reptile's eye.
    fillEllipse(cr, 50 + s * 11, 44.5, 2, 4, hex(0x1E272E));
  }
  cairo_move_to(cr, 42, 67); cairo_curve_to(cr, 46, 70, 54, 70, 58, 67);
  set(cr, hex(0x10502F)); cairo_set_line_width(cr, 1.6); cairo_stroke(cr);
  for (int i = 0; i < 3; ++i) {
    // The triangles are left open on purpose of brevity only in the path: cairo_fill closes each
    // sub-path itself, so no closing call is needed.
    cairo_move_to(cr, 44 + i * 6, 25); cairo_line_to(cr, 47 + i * 6, 18); cairo_line_to(cr, 50 + i * 6, 25);
  }
  set(cr, hex(0xFED330)); cairo_fill(cr);
}

}  // namespace

// Entry point for all avatars: scales the 100-unit drawing to `size`, then chooses a routine from
// the id. Numbered families go to generic(), named characters to the table, and special ids to a
// modified Look or a routine of their own. An unknown id throws before anything is painted, so a
// missing drawing cannot pass as a blank picture.
void drawAvatar(cairo_t* cr, const std::string& id, double size) {
  // Built on the first call and then shared unchanged by later ones.
  static const std::map<std::string, Look> named = characters();
  cairo_save(cr);
  // Line widths scale along with the shapes, so an avatar has the same proportions at every size.
  // The size must not be zero, as that would make the matrix invalid.
  cairo_scale(cr, size / 100.0, size / 100.0);
  if (id.rfind("male_", 0) == 0 || id.rfind("female_", 0) == 0 || id.rfind("neutral_", 0) == 0) {
    person(cr, generic(id));
  } else if (auto it = named.find(id); it != named.end()) {
    person(cr, it->second);
  } else if (id == "special_crown") {
    // Starts from a generated face and overrides parts of it. Skin, grin and round eyes still come
    // from male_2, so changing the rules in generic() can alter this face too.
    Look l = generic("male_2");
    l.bg = hex(0x4834D4); l.motif = Motif::star; l.motifColor = hex(0xF9CA24); l.crown = true;
    l.hairStyle = Hair::short_; l.shirt = hex(0x8E1B3A); l.beard = true; l.hair = hex(0xA1887F);
    person(cr, l);
  } else if (id == "special_joker") {
    // Takes the neutral_1 face as its base; most visible parts are replaced, and the hair is
    // removed to make room for the hat.
    Look l = generic("neutral_1");
    l.bg = hex(0x27AE60); l.motif = Motif::stripes; l.motifColor = hex(0xFFFFFF); l.jester = true;
    l.hairStyle = Hair::none; l.skin = hex(0xFDFEFE); l.mouth = Mouth::grin; l.eyes = Eyes::wink;
    l.shirt = hex(0x8E44AD);
    person(cr, l);
  } else if (id == "special_robot") {
    robot(cr);
  } else if (id == "special_cat" || id == "special_fox" || id == "special_panda") {
    // "special_" has 8 characters, so this leaves the bare animal name that animal() compares
    // against.
    animal(cr, id.substr(8));
  } else if (id == "special_ghost") {
    ghost(cr);
  } else if (id == "special_alien") {
    alien(cr);
  } else if (id == "special_dragon") {
    dragon(cr);
  } else {
    throw std::runtime_error("no drawing for avatar " + id);
  }
  cairo_restore(cr);
}

}  // namespace zepo::assetgen
