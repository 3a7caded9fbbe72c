/*
 * Does the arithmetic under the drawing code: colour mixing, affine and projective matrices, and
 * paths. Matrices act on column vectors, so the right-hand factor of a product is applied first. A
 * path is a list of verbs with up to three points each, and measuring, mapping and replaying into
 * cairo all walk that list. Flattening turns its curves into polylines, which hit testing and
 * projection rely on because they handle only straight edges.
 */
#include "app/ui/geometry.hpp"

#include <cairo.h>

#include "app/ui/path.hpp"

namespace zepo::ui {

void Color::apply(cairo_t* cr, double opacity) const {
  cairo_set_source_rgba(cr, r(), g(), b(), a() * opacity);
}

// Mixes each channel, alpha included, on the 0 to 255 scale without premultiplying. A t outside 0
// to 1 extrapolates and is then clamped: from 0 to 200, t = 0.25 gives 50, while t = 1.5 gives
// 300, held at 255.
Color lerp(Color a, Color b, double t) {
  auto ch = [t](int x, int y) { return int(std::lround(std::clamp(x + (y - x) * t, 0.0, 255.0))); };
  return Color::fromARGB(ch(a.alpha(), b.alpha()), ch(a.red(), b.red()), ch(a.green(), b.green()),
                         ch(a.blue(), b.blue()));
}

// The values are listed in cairo's order xx, yx, xy, yy, x0, y0. A positive angle turns +x towards
// +y, which is clockwise where y points down.
Matrix Matrix::rotation(double radians) {
  double c = std::cos(radians), s = std::sin(radians);
  return {c, s, -s, c, 0, 0};
}

// The result applies `o` first, then this matrix. A move by 10 times a doubling sends x = 3 to 16;
// the factors swapped send it to 26.
Matrix Matrix::operator*(const Matrix& o) const {
  Matrix r;
  r.xx = xx * o.xx + xy * o.yx;
  r.xy = xx * o.xy + xy * o.yy;
  r.x0 = xx * o.x0 + xy * o.y0 + x0;
  r.yx = yx * o.xx + yy * o.yx;
  r.yy = yx * o.xy + yy * o.yy;
  r.y0 = yx * o.x0 + yy * o.y0 + y0;
  return r;
}

std::optional<Matrix> Matrix::inverse() const {
  double det = xx * yy - xy * yx;
  // The threshold is absolute, so a uniform scale under 1e-6 also counts as having no inverse.
  if (std::abs(det) < 1e-12) return std::nullopt;
  Matrix r;
  r.xx = yy / det;
  r.xy = -xy / det;
  r.yx = -yx / det;
  r.yy = xx / det;
  // The offset has to be undone before the linear part, so it goes through the already inverted
  // coefficients. For x doubled and moved by 10, xx is 0.5 and x0 is -5, which takes 16 back to 3.
  r.x0 = -(r.xx * x0 + r.xy * y0);
  r.y0 = -(r.yx * x0 + r.yy * y0);
  return r;
}

Rect Matrix::mapRect(const Rect& rc) const {
  Point a = apply(rc.topLeft()), b = apply({rc.right(), rc.top}), c = apply({rc.left, rc.bottom()}),
        d = apply({rc.right(), rc.bottom()});
  return Rect::fromLTRB(std::min({a.x, b.x, c.x, d.x}), std::min({a.y, b.y, c.y, d.y}),
                        std::max({a.x, b.x, c.x, d.x}), std::max({a.y, b.y, c.y, d.y}));
}

// Composes with the context's current transform: points pass through this matrix first, then
// through what was set before.
void Matrix::applyTo(cairo_t* cr) const {
  cairo_matrix_t m{xx, yx, xy, yy, x0, y0};
  cairo_transform(cr, &m);
}

Matrix Matrix::fromCairo(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return {m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
}

// Like the other Matrix4 builders, this writes only the cells it needs and relies on a default
// Matrix4 being the identity.
Matrix4 Matrix4::translation(double x, double y, double z) {
  Matrix4 r;
  r.m[0][3] = x;
  r.m[1][3] = y;
  r.m[2][3] = z;
  return r;
}

Matrix4 Matrix4::scaling(double x, double y, double z) {
  Matrix4 r;
  r.m[0][0] = x;
  r.m[1][1] = y;
  r.m[2][2] = z;
  return r;
}

Matrix4 Matrix4::rotationX(double a) {
  Matrix4 r;
  double c = std::cos(a), s = std::sin(a);
  r.m[1][1] = c;
  r.m[1][2] = -s;
  r.m[2][1] = s;
  r.m[2][2] = c;
  return r;
}

Matrix4 Matrix4::rotationY(double a) {
  Matrix4 r;
  double c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c;
  r.m[0][2] = s;
  r.m[2][0] = -s;
  r.m[2][2] = c;
  return r;
}

Matrix4 Matrix4::rotationZ(double a) {
  Matrix4 r;
  double c = std::cos(a), s = std::sin(a);
  r.m[0][0] = c;
  r.m[0][1] = -s;
  r.m[1][0] = s;
  r.m[1][1] = c;
  return r;
}

Matrix4 Matrix4::operator*(const Matrix4& o) const {
  Matrix4 r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double s = 0;
      for (int k = 0; k < 4; ++k) s += m[i][k] * o.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

Matrix4 Matrix4::fromAffine(const Matrix& a) {
  Matrix4 r;
  r.m[0][0] = a.xx;
  r.m[0][1] = a.xy;
  r.m[0][3] = a.x0;
  r.m[1][0] = a.yx;
  r.m[1][1] = a.yy;
  r.m[1][3] = a.y0;
  return r;
}

// Takes the point as lying at z = 0, so column 2 plays no part, and the resulting depth is
// dropped.
Point Matrix4::project(Point p) const {
  double x = m[0][0] * p.x + m[0][1] * p.y + m[0][3];
  double y = m[1][0] * p.x + m[1][1] * p.y + m[1][3];
  double w = m[3][0] * p.x + m[3][1] * p.y + m[3][3];
  // Keeps the division finite for a point at infinity: x = 1 lands at 1e12.
  if (w == 0) w = 1e-12;
  return {x / w, y / w};
}

// Inverts what project() does to the plane z = 0, not the whole 4 by 4 matrix; row and column 2 of
// the result keep their defaults.
std::optional<Matrix4> Matrix4::inverseProjection() const {
  // The plane map is the homography H over (x, y, 1) with rows 0, 1 and 3
  // and columns 0, 1 and 3.
  const int idx[3] = {0, 1, 3};
  double h[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) h[i][j] = m[idx[i]][idx[j]];
  double det = h[0][0] * (h[1][1] * h[2][2] - h[1][2] * h[2][1]) - h[0][1] * (h[1][0] * h[2][2] - h[1][2] * h[2][0]) +
               h[0][2] * (h[1][0] * h[2][1] - h[1][1] * h[2][0]);
  // A plane seen edge-on collapses to a line and cannot be inverted, as after rotationY by a
  // quarter turn.
  if (std::abs(det) < 1e-15) return std::nullopt;
  double inv[3][3];
  // Each entry is a cofactor of the transposed matrix over the determinant, hence the swapped
  // indices.
  inv[0][0] = (h[1][1] * h[2][2] - h[1][2] * h[2][1]) / det;
  inv[0][1] = (h[0][2] * h[2][1] - h[0][1] * h[2][2]) / det;
  inv[0][2] = (h[0][1] * h[1][2] - h[0][2] * h[1][1]) / det;
  inv[1][0] = (h[1][2] * h[2][0] - h[1][0] * h[2][2]) / det;
  inv[1][1] = (h[0][0] * h[2][2] - h[0][2] * h[2][0]) / det;
  inv[1][2] = (h[0][2] * h[1][0] - h[0][0] * h[1][2]) / det;
  inv[2][0] = (h[1][0] * h[2][1] - h[1][1] * h[2][0]) / det;
  inv[2][1] = (h[0][1] * h[2][0] - h[0][0] * h[2][1]) / det;
  inv[2][2] = (h[0][0] * h[1][1] - h[0][1] * h[1][0]) / det;
  Matrix4 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r.m[idx[i]][idx[j]] = inv[i][j];
  return r;
}

// ---------------------------------------------------------------- Path

void Path::moveTo(double x, double y) { segments_.push_back({Verb::move, {{x, y}, {}, {}}}); }
void Path::lineTo(double x, double y) { segments_.push_back({Verb::line, {{x, y}, {}, {}}}); }
// Slots 0 and 1 hold the control points and slot 2 the end; moves and lines use slot 0 alone.
void Path::cubicTo(double x1, double y1, double x2, double y2, double x, double y) {
  segments_.push_back({Verb::cubic, {{x1, y1}, {x2, y2}, {x, y}}});
}
void Path::close() { segments_.push_back({Verb::close, {}}); }

void Path::addRect(const Rect& r) {
  moveTo(r.left, r.top);
  lineTo(r.right(), r.top);
  lineTo(r.right(), r.bottom());
  lineTo(r.left, r.bottom());
  close();
}

void Path::addRoundedRect(const Rect& r, double radius) {
  // Limits the radius to half the shorter side so that corners cannot overlap: a 100 by 40 box
  // asked for 30 gets 20, and its short ends become half circles.
  double rad = std::clamp(radius, 0.0, std::min(r.width, r.height) / 2);
  if (rad <= 0) return addRect(r);
  // The usual control point distance for drawing a quarter circle as one cubic; a radius of 10
  // gives about 5.52.
  const double k = 0.5522847498 * rad;
  double l = r.left, t = r.top, rt = r.right(), b = r.bottom();
  moveTo(l + rad, t);
  lineTo(rt - rad, t);
  cubicTo(rt - rad + k, t, rt, t + rad - k, rt, t + rad);
  lineTo(rt, b - rad);
  cubicTo(rt, b - rad + k, rt - rad + k, b, rt - rad, b);
  lineTo(l + rad, b);
  cubicTo(l + rad - k, b, l, b - rad + k, l, b - rad);
  lineTo(l, t + rad);
  cubicTo(l, t + rad - k, l + rad - k, t, l + rad, t);
  close();
}

// Runs from the rightmost point towards +y, the same direction as addRect. Under the winding rule
// an oval nested in a rectangle therefore cuts no hole; that takes the even-odd rule.
void Path::addOval(const Rect& r) {
  const double k = 0.5522847498;
  double cx = r.center().x, cy = r.center().y, rx = r.width / 2, ry = r.height / 2;
  moveTo(cx + rx, cy);
  cubicTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
  cubicTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
  cubicTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
  cubicTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
  close();
}

void Path::addPolygon(const std::vector<Point>& pts, bool closed) {
  if (pts.empty()) return;
  moveTo(pts[0].x, pts[0].y);
  for (size_t i = 1; i < pts.size(); ++i) lineTo(pts[i].x, pts[i].y);
  if (closed) close();
}

int Path::subPathCount() const { return countOf(Verb::move); }

int Path::countOf(Verb v) const {
  int n = 0;
  for (auto& s : segments_) n += s.verb == v;
  return n;
}

// Curves count by their control points, so the box holds the curve but may be larger: (0, 0), (0,
// 10), (10, 10), (10, 0) gives height 10 though the curve peaks at 7.5. An empty path gives an
// empty rectangle at the origin.
Rect Path::bounds() const {
  bool any = false;
  double l = 0, t = 0, r = 0, b = 0;
  auto add = [&](Point p) {
    if (!any) {
      l = r = p.x;
      t = b = p.y;
      any = true;
    } else {
      l = std::min(l, p.x);
      r = std::max(r, p.x);
      t = std::min(t, p.y);
      b = std::max(b, p.y);
    }
  };
  for (auto& s : segments_) {
    // A close has no points of its own; reading its unused slots would stretch the box to them.
    int n = s.verb == Verb::cubic ? 3 : s.verb == Verb::close ? 0 : 1;
    for (int i = 0; i < n; ++i) add(s.p[i]);
  }
  return Rect::fromLTRB(l, t, r, b);
}

Path Path::shifted(Point d) const { return transformed(Matrix::translation(d)); }

// Mapping the control points maps a cubic exactly under an affine matrix, so curves stay curves.
// The copy carries the fill rule along.
Path Path::transformed(const Matrix& m) const {
  Path out = *this;
  for (auto& s : out.segments_)
    for (auto& p : s.p) p = m.apply(p);
  return out;
}

// Gives one polyline per move. Drawing that goes on after a close without a new move joins the
// same polyline, from its start point.
std::vector<std::vector<Point>> Path::flatten(double tolerance) const {
  std::vector<std::vector<Point>> out;
  Point cur, start;
  for (auto& s : segments_) {
    switch (s.verb) {
      case Verb::move:
        out.push_back({s.p[0]});
        cur = start = s.p[0];
        break;
      case Verb::line:
        if (out.empty()) out.push_back({cur});
        out.back().push_back(s.p[0]);
        cur = s.p[0];
        break;
      case Verb::cubic: {
        if (out.empty()) out.push_back({cur});
        // Segment count from the control polygon's length.
        double len = (s.p[0] - cur).distance() + (s.p[1] - s.p[0]).distance() + (s.p[2] - s.p[1]).distance();
        // A control polygon 100 long at tolerance 0.25 gives sqrt(400) = 20 pieces. The floor on
        // the tolerance prevents division by zero.
        int n = std::clamp(int(std::ceil(std::sqrt(len / std::max(tolerance, 1e-3)))), 1, 512);
        for (int i = 1; i <= n; ++i) {
          double t = double(i) / n, u = 1 - t;
          Point p = cur * (u * u * u) + s.p[0] * (3 * u * u * t) + s.p[1] * (3 * u * t * t) + s.p[2] * (t * t * t);
          out.back().push_back(p);
        }
        cur = s.p[2];
        break;
      }
      case Verb::close:
        // Adds the closing edge only where the pen is not already at the start, which avoids an
        // edge of no length.
        if (!out.empty() && !(out.back().back() == start)) out.back().push_back(start);
        cur = start;
        break;
    }
  }
  return out;
}

// The tolerance applies before projection, so a part that `m` enlarges shows its facets enlarged
// as well.
Path Path::projected(const Matrix4& m, double tolerance) const {
  Path out;
  out.fillRule_ = fillRule_;
  // Flatten in the source space, then map every vertex: straight lines stay
  // straight under a projection, curves do not.
  Point cur, start;
  for (auto& s : segments_) {
    switch (s.verb) {
      case Verb::move: {
        Point p = m.project(s.p[0]);
        out.moveTo(p.x, p.y);
        // The pen is kept in source space, because a following curve is flattened there before its
        // points are mapped.
        cur = start = s.p[0];
        break;
      }
      case Verb::line: {
        Point p = m.project(s.p[0]);
        out.lineTo(p.x, p.y);
        cur = s.p[0];
        break;
      }
      case Verb::cubic: {
        Path one;
        one.moveTo(cur.x, cur.y);
        one.segments_.push_back(s);
        auto poly = one.flatten(tolerance);
        // Skips point 0, which is the pen position already emitted.
        for (size_t i = 1; i < poly[0].size(); ++i) {
          Point p = m.project(poly[0][i]);
          out.lineTo(p.x, p.y);
        }
        cur = s.p[2];
        break;
      }
      case Verb::close:
        out.close();
        cur = start;
        break;
    }
  }
  return out;
}

// Casts a ray from `p` towards +x and counts the edges it crosses, with direction for the winding
// rule and without for even-odd.
bool Path::contains(Point p) const {
  int winding = 0, crossings = 0;
  for (auto& poly : flatten(0.05)) {
    for (size_t i = 0; i + 1 < poly.size(); ++i) {
      Point a = poly[i], b = poly[i + 1];
      // Counts an edge only when its ends fall on different sides, with a point level with `p`
      // belonging to the upper side. A vertex at y = 5 between edges from 0 and to 10 is thus
      // counted once, and level edges never reach the division.
      if ((a.y <= p.y) != (b.y <= p.y)) {
        double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
        if (x > p.x) {
          ++crossings;
          winding += b.y > a.y ? 1 : -1;
        }
      }
    }
    // Implicitly closed.
    if (poly.size() > 1) {
      Point a = poly.back(), b = poly.front();
      if (!(a == b) && (a.y <= p.y) != (b.y <= p.y)) {
        double x = a.x + (p.y - a.y) / (b.y - a.y) * (b.x - a.x);
        if (x > p.x) {
          ++crossings;
          winding += b.y > a.y ? 1 : -1;
        }
      }
    }
  }
  return fillRule_ == FillRule::evenOdd ? (crossings & 1) : winding != 0;
}

// Appends to the context's current path without clearing it, and leaves the fill rule set on the
// context.
void Path::addTo(cairo_t* cr) const {
  for (auto& s : segments_) {
    switch (s.verb) {
      case Verb::move: cairo_move_to(cr, s.p[0].x, s.p[0].y); break;
      case Verb::line: cairo_line_to(cr, s.p[0].x, s.p[0].y); break;
      case Verb::cubic:
        cairo_curve_to(cr, s.p[0].x, s.p[0].y, s.p[1].x, s.p[1].y, s.p[2].x, s.p[2].y);
        break;
      case Verb::close: cairo_close_path(cr); break;
    }
  }
  cairo_set_fill_rule(cr, fillRule_ == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

}  // namespace zepo::ui
