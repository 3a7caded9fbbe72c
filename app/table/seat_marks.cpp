#include "app/table/seat_marks.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/table/trump_badge.hpp"
#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::Size;

void paintHalo(cairo_t* cr, Size box) {
  const double s = std::min(box.width, box.height);
  if (s <= 0) return;
  const double w = 0.22 * s;
  const double side = s - 1.5 * w;
  const double cx = box.width / 2, cy = box.height / 2, r = side / 2;
  // The soft ring, blurred in a layer of its own.
  const double scale = std::max(1.0, ui::deviceScale(cr));
  ui::Image soft = ui::Image::create(int(std::ceil(box.width * scale)), int(std::ceil(box.height * scale)), scale);
  {
    cairo_t* sc = cairo_create(soft.surface());
    cairo_scale(sc, scale, scale);
    cairo_arc(sc, cx, cy, r, 0, 2 * M_PI);
    cairo_set_line_width(sc, 1.35 * w);
    ui::Color(0xFFFFFFFF).withOpacity(0.30).apply(sc);
    cairo_stroke(sc);
    cairo_destroy(sc);
  }
  cairo_surface_flush(soft.surface());
  ui::gaussianBlurInPlace(soft.surface(), 2.4 * scale);
  cairo_surface_mark_dirty(soft.surface());
  {
    // An outer glow: the blur shows only outside the soft stroke itself.
    cairo_t* sc = cairo_create(soft.surface());
    cairo_scale(sc, scale, scale);
    cairo_set_operator(sc, CAIRO_OPERATOR_CLEAR);
    cairo_arc(sc, cx, cy, r, 0, 2 * M_PI);
    cairo_set_line_width(sc, 1.35 * w);
    cairo_stroke(sc);
    cairo_destroy(sc);
    cairo_surface_flush(soft.surface());
  }
  cairo_save(cr);
  cairo_scale(cr, 1 / scale, 1 / scale);
  cairo_set_source_surface(cr, soft.surface(), 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  // The crisp ring.
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_line_width(cr, w);
  ui::Color(0xFFFFFFFF).apply(cr);
  cairo_stroke(cr);
  cairo_restore(cr);
}

ui::Matrix4 haloPerspective(Size box) {
  ui::Matrix4 m = ui::Matrix4::translation(box.width / 2, box.height / 2);
  ui::Matrix4 p;
  p.setEntry(3, 2, 0.004);
  p.rotateX(-1.0);
  m.multiply(p);
  m.translate(-box.width / 2, -box.height / 2);
  return m;
}

ui::NodePtr RoleHaloMark::build() const {
  const Size box(size, 0.85 * size);
  return make<ui::CustomPaint>(
      [box](cairo_t* cr, Size) {
        ui::paintProjected(cr, box, haloPerspective(box), [box](cairo_t* pc) { paintHalo(pc, box); });
      },
      box);
}

double RoleAmountMark::fontSize(double size) { return std::clamp(0.72 * size, 14.0, 22.0); }

ui::NodePtr RoleAmountMark::build() const {
  return make<ui::SizedBox>(size, 0.85 * size, glowingNumber(std::to_string(amount), fontSize(size)));
}

}  // namespace zepo::table
