#include "app/table/seat_marks.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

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

namespace {

void paintHaloProjected(cairo_t* cr, Size box) {
  ui::paintProjected(cr, box, haloPerspective(box), [box](cairo_t* pc) { paintHalo(pc, box); });
}

// The halo in perspective (a blur and a projection) is the same picture
// every time a seat shows it: what it paints is kept per box, scale and
// sub-pixel place of the box, and copied on whole pixels afterwards, so a
// repaint that reaches it (a turn ring's step, a flight passing) costs a
// copy. The copy is the very pixels a straight paint would leave.
struct KeptHalo {
  Size box;
  double scale, fx, fy;
  int margin;
  ui::Image picture;
  ui::KeptUse use;  // held by the seats painted from it
};
std::vector<KeptHalo>& keptHalos() {
  static std::vector<KeptHalo> halos;
  return halos;
}
void releaseKeptHalos() {
  std::erase_if(keptHalos(), [](const KeptHalo& h) { return !h.use.used(); });
}
std::size_t halosDrawn = 0;

void paintKeptHalo(cairo_t* cr, Size box) {
  static const bool registered = (ui::addMemoryReleaser(&releaseKeptHalos), true);
  (void)registered;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || m.xx <= 0) {
    paintHaloProjected(cr, box);  // turned or stretched: painted straight
    return;
  }
  double x = 0, y = 0;
  cairo_user_to_device(cr, &x, &y);
  const double ix = std::floor(x), iy = std::floor(y), fx = x - ix, fy = y - iy;
  auto& halos = keptHalos();
  auto it = std::find_if(halos.begin(), halos.end(), [&](const KeptHalo& h) {
    return h.box == box && h.scale == m.xx && h.fx == fx && h.fy == fy;
  });
  if (it == halos.end()) {
    // The perspective leans the box's far edge out; half the box's longer
    // side around it holds all of it.
    const int margin = int(std::ceil(std::max(box.width, box.height) * m.xx / 2)) + 2;
    ui::Image picture = ui::Image::create(int(std::ceil(box.width * m.xx)) + 2 * margin + 1,
                                          int(std::ceil(box.height * m.xx)) + 2 * margin + 1);
    cairo_t* pc = cairo_create(picture.surface());
    cairo_translate(pc, margin + fx, margin + fy);
    cairo_scale(pc, m.xx, m.xx);
    paintHaloProjected(pc, box);
    cairo_destroy(pc);
    cairo_surface_flush(picture.surface());
    ++halosDrawn;
    constexpr std::size_t kKept = 6;  // a few seats' places
    if (halos.size() >= kKept) halos.pop_back();
    halos.insert(halos.begin(), {box, m.xx, fx, fy, margin, std::move(picture), {}});
    it = halos.begin();
  }
  it->use.touch();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, it->picture.surface(), ix - it->margin, iy - it->margin);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

std::size_t RoleHaloMark::picturesDrawn() { return halosDrawn; }

ui::NodePtr RoleHaloMark::build() const {
  const Size box(size, 0.85 * size);
  auto node = make<ui::CustomPaint>([box](cairo_t* cr, Size) { paintKeptHalo(cr, box); }, box);
  // A rebuild that makes the same halo repaints none of it.
  node->setPaintKey("role halo " + std::to_string(box.width) + "x" + std::to_string(box.height));
  return node;
}

double RoleAmountMark::fontSize(double size) { return std::clamp(0.72 * size, 14.0, 22.0); }

ui::NodePtr RoleAmountMark::build() const {
  return make<ui::SizedBox>(size, 0.85 * size, glowingNumber(std::to_string(amount), fontSize(size)));
}

}  // namespace zepo::table
