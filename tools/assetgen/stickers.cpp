// Sticker images: a die-cut badge (white outline, a bright burst or a
// rounded panel), a small drawing for each sticker and its caption set in
// Inter's heaviest italic.
#include <cmath>
#include <stdexcept>

#include <cairo.h>
#include <pango/pangocairo.h>

#include "tools/assetgen/assetgen.hpp"

namespace zepo::assetgen {
namespace {

// Draws stickers in a 100 by 100 unit space that is scaled to the wanted pixel size. A sticker is
// layered from back to front: a badge path, its outline and gradient fill, a small picture, then
// the caption. Some helpers only add to the current cairo path and leave painting to the caller,
// while others paint and use the path up, so the order of calls matters. writePng supplies the
// canvas and saves what a drawing callback put on it.
struct Palette {
  // Gradient colour at the top of the badge; b is the one at the bottom. Components run from 0 to
  // 1.
  double a[3];
  double b[3];
  // Dark outline around the caption's letters, also used for the padlock's keyhole.
  double ink[3];
};

// Only builds the path. Corners alternate between the two radii, starting straight up, so 14
// points make 28 corners about 12.9 degrees apart.
void burstPath(cairo_t* cr, double cx, double cy, double outer, double inner, int points) {
  for (int i = 0; i < points * 2; ++i) {
    double ang = -M_PI / 2 + i * M_PI / points;
    double r = i % 2 == 0 ? outer : inner;
    double x = cx + r * std::cos(ang), y = cy + r * std::sin(ang);
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path, the first arc would be joined by a line to wherever the path had
  // ended.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 1.5 * M_PI);
  cairo_close_path(cr);
}

// Expects the badge's outline as the current path. The strokes preserve it for the next step, and
// the final fill clears it, so the picture drawn next starts with an empty path.
void fillBadge(cairo_t* cr, const Palette& p) {
  // Die-cut look: a wide white outline with a soft shadow, then the fill.
  cairo_save(cr);
  cairo_translate(cr, 0, 1.5);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.25);
  cairo_set_line_width(cr, 9);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(cr);
  cairo_restore(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  // The stroke straddles the edge: the gradient covers the inner 4 units afterwards and 4 units of
  // white remain outside.
  cairo_set_line_width(cr, 8);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_stroke_preserve(cr);
  cairo_pattern_t* grad = cairo_pattern_create_linear(0, 10, 0, 90);
  cairo_pattern_add_color_stop_rgb(grad, 0, p.a[0], p.a[1], p.a[2]);
  cairo_pattern_add_color_stop_rgb(grad, 1, p.b[0], p.b[1], p.b[2]);
  cairo_set_source(cr, grad);
  cairo_fill(cr);
  // The context keeps its own reference to the pattern while it is the source.
  cairo_pattern_destroy(grad);
}

// Adds a spade s units tall, centred on the given point, and leaves the filling to the caller.
// Cairo fixes points in place as they are added, so the path stays put when the transform is
// restored.
void spadeAt(cairo_t* cr, double cx, double cy, double s) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, s / 20, s / 20);
  cairo_move_to(cr, 0, -10);
  cairo_curve_to(cr, 11, -1, 10, 8, 2, 5);
  cairo_line_to(cr, 4, 10);
  cairo_line_to(cr, -4, 10);
  cairo_line_to(cr, -2, 5);
  cairo_curve_to(cr, -10, 8, -11, -1, 0, -10);
  cairo_restore(cr);
}

// Drawn around its own centre, so the angle, in radians, turns it about its middle. It paints at
// once, and a later card covers an earlier one.
void card(cairo_t* cr, double cx, double cy, double angle) {
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_rotate(cr, angle);
  roundedRect(cr, -9, -13, 18, 26, 2.5);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill_preserve(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0.3);
  cairo_set_line_width(cr, 0.8);
  cairo_stroke(cr);
  spadeAt(cr, 0, 0, 12);
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Path only, so several stars can be added and painted by one fill. Ten corners alternate between
// r and 0.45 r, beginning at the top.
void starAt(cairo_t* cr, double cx, double cy, double r) {
  for (int i = 0; i < 10; ++i) {
    double ang = -M_PI / 2 + i * M_PI / 5;
    double rr = i % 2 == 0 ? r : r * 0.45;
    double x = cx + rr * std::cos(ang), y = cy + rr * std::sin(ang);
    if (i == 0) cairo_move_to(cr, x, y); else cairo_line_to(cr, x, y);
  }
  cairo_close_path(cr);
}

// Centres the text on x = 50 and on cy. Text wider than maxWidth is shrunk to fit, but narrower
// text is never enlarged.
void caption(cairo_t* cr, const std::string& text, double cy, double maxWidth, double fontSize, const double ink[3]) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_from_string("Inter");
  pango_font_description_set_weight(font, PANGO_WEIGHT_HEAVY);
  pango_font_description_set_style(font, PANGO_STYLE_ITALIC);
  pango_font_description_set_absolute_size(font, fontSize * PANGO_SCALE);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.c_str(), -1);
  PangoRectangle ink_rect, logical;
  pango_layout_get_pixel_extents(layout, &ink_rect, &logical);
  // A layout 160 wide with a limit of 80 gives 0.5. The lower bound of 1 avoids dividing by zero
  // for empty text.
  double scale = std::min(1.0, maxWidth / std::max(1, logical.width));
  cairo_save(cr);
  cairo_translate(cr, 50, cy);
  cairo_scale(cr, scale, scale);
  // Comes after the scaling, so the offset is in the layout's own units and the centre stays in
  // place at any scale.
  cairo_translate(cr, -logical.width / 2.0, -logical.height / 2.0);
  pango_cairo_layout_path(cr, layout);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, ink[0], ink[1], ink[2]);
  cairo_set_line_width(cr, 5);
  // The ink is stroked first and the white fill then covers its inner half, so the letters keep
  // their full weight inside a 2.5 unit outline.
  cairo_stroke_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_fill(cr);
  cairo_restore(cr);
  pango_font_description_free(font);
  g_object_unref(layout);
}

}  // namespace

// Size is in pixels: 50 scales all coordinates by 0.5, so one drawing serves both image and
// thumbnail. The code picks the picture, while the text is only set as the caption; an unknown
// code throws.
void drawSticker(cairo_t* cr, const std::string& code, const std::string& text, double size) {
  cairo_save(cr);
  cairo_scale(cr, size / 100.0, size / 100.0);
  if (code == "sticker:kot") {
    Palette p{{1.0, 0.36, 0.55}, {0.75, 0.1, 0.35}, {0.45, 0.02, 0.18}};
    burstPath(cr, 50, 52, 46, 36, 14);
    fillBadge(cr, p);
    // The middle card is painted over the left one and the right card over the middle.
    card(cr, 38, 34, -0.35);
    card(cr, 50, 30, 0);
    card(cr, 62, 34, 0.35);
    caption(cr, text, 64, 80, 24, p.ink);
  } else if (code == "sticker:g_kot") {
    Palette p{{1.0, 0.85, 0.25}, {0.93, 0.5, 0.05}, {0.5, 0.22, 0.0}};
    burstPath(cr, 50, 52, 47, 34, 18);
    fillBadge(cr, p);
    starAt(cr, 50, 30, 13);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    // These two share one fill, hence one opacity.
    starAt(cr, 30, 36, 6);
    starAt(cr, 70, 36, 6);
    cairo_set_source_rgba(cr, 1, 1, 1, 0.85);
    cairo_fill(cr);
    caption(cr, text, 64, 78, 22, p.ink);
  } else if (code == "sticker:haath_bandh") {
    Palette p{{0.33, 0.63, 1.0}, {0.12, 0.3, 0.8}, {0.03, 0.12, 0.4}};
    roundedRect(cr, 8, 16, 84, 70, 16);
    fillBadge(cr, p);
    // A closed padlock: hands are tied.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 4.5);
    // With y pointing down, this arc runs from the left end over the top to the right end. The
    // legs reach y = 38, and the body, painted later from y = 36, hides their ends.
    cairo_arc(cr, 50, 34, 8, M_PI, 2 * M_PI);
    cairo_line_to(cr, 58, 38);
    cairo_move_to(cr, 42, 38);
    cairo_line_to(cr, 42, 34);
    cairo_stroke(cr);
    roundedRect(cr, 38, 36, 24, 17, 3);
    cairo_fill(cr);
    cairo_arc(cr, 50, 43, 2.2, 0, 2 * M_PI);
    cairo_set_source_rgb(cr, p.ink[0], p.ink[1], p.ink[2]);
    cairo_fill(cr);
    caption(cr, text, 68, 78, 15, p.ink);
  } else if (code == "sticker:cutcutcut") {
    Palette p{{0.3, 0.9, 0.55}, {0.05, 0.6, 0.4}, {0.0, 0.3, 0.18}};
    // A radius of 35 is half the height of 70, so the ends are full semicircles.
    roundedRect(cr, 8, 16, 84, 70, 35);
    fillBadge(cr, p);
    // Scissors over a dashed cutting line.
    cairo_set_source_rgba(cr, 1, 1, 1, 0.8);
    cairo_set_line_width(cr, 2);
    const double dash[] = {4, 3};
    cairo_set_dash(cr, dash, 2, 0);
    cairo_move_to(cr, 14, 40);
    cairo_line_to(cr, 86, 40);
    cairo_stroke(cr);
    // The dash pattern stays in force until it is reset and would break up the scissor handles as
    // well.
    cairo_set_dash(cr, nullptr, 0, 0);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 3);
    cairo_arc(cr, 40, 30, 5, 0, 2 * M_PI);
    // Stroking here also clears the path; otherwise a line would join the two handles.
    cairo_stroke(cr);
    cairo_arc(cr, 40, 50, 5, 0, 2 * M_PI);
    cairo_stroke(cr);
    // The two blades mirror each other across the cutting line at y = 40.
    cairo_move_to(cr, 44, 33); cairo_line_to(cr, 66, 44); cairo_line_to(cr, 64, 46); cairo_close_path(cr);
    cairo_move_to(cr, 44, 47); cairo_line_to(cr, 66, 36); cairo_line_to(cr, 64, 34); cairo_close_path(cr);
    cairo_fill(cr);
    caption(cr, text, 66, 78, 16, p.ink);
  } else {
    throw std::runtime_error("no drawing for sticker " + code);
  }
  cairo_restore(cr);
}

// The canvas starts fully transparent, so whatever the callback leaves unpainted stays see-through
// in the PNG. The callback receives the size in pixels and does its own scaling.
void writePng(const std::string& path, int size, const std::function<void(cairo_t*, double)>& draw) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_BEST);
  draw(cr, size);
  cairo_destroy(cr);
  cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
  cairo_surface_destroy(surface);
  // Checked after the surface is released, so a failed write does not leak it.
  if (status != CAIRO_STATUS_SUCCESS) throw std::runtime_error("cannot write " + path);
}

}  // namespace zepo::assetgen
