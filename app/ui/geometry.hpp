// Geometry and colour value types of the UI runtime.
//
// Every length is in logical pixels; colours are 32-bit ARGB (0xAARRGGBB).
// Matrix is a 2D affine transform (cairo's layout); Matrix4 is a 4x4
// transform with a perspective row, used to project points onto the screen.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

typedef struct _cairo cairo_t;

namespace zepo::ui {

struct Point {
  double x = 0;
  double y = 0;
  constexpr Point() = default;
  constexpr Point(double x_, double y_) : x(x_), y(y_) {}
  constexpr Point operator+(Point o) const { return {x + o.x, y + o.y}; }
  constexpr Point operator-(Point o) const { return {x - o.x, y - o.y}; }
  constexpr Point operator*(double k) const { return {x * k, y * k}; }
  constexpr Point operator/(double k) const { return {x / k, y / k}; }
  constexpr Point operator-() const { return {-x, -y}; }
  Point& operator+=(Point o) { x += o.x; y += o.y; return *this; }
  constexpr bool operator==(const Point&) const = default;
  double distance() const { return std::hypot(x, y); }
};

struct Size {
  double width = 0;
  double height = 0;
  constexpr Size() = default;
  constexpr Size(double w, double h) : width(w), height(h) {}
  constexpr bool operator==(const Size&) const = default;
  constexpr double shortestSide() const { return width < height ? width : height; }
  constexpr double longestSide() const { return width > height ? width : height; }
  constexpr Point center() const { return {width / 2, height / 2}; }
  constexpr bool contains(Point p) const { return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height; }
};

struct Rect {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  constexpr Rect() = default;
  constexpr Rect(double l, double t, double w, double h) : left(l), top(t), width(w), height(h) {}
  constexpr Rect(Point origin, Size s) : left(origin.x), top(origin.y), width(s.width), height(s.height) {}
  static constexpr Rect fromLTRB(double l, double t, double r, double b) { return {l, t, r - l, b - t}; }
  static constexpr Rect fromCenter(Point c, double w, double h) { return {c.x - w / 2, c.y - h / 2, w, h}; }
  constexpr double right() const { return left + width; }
  constexpr double bottom() const { return top + height; }
  constexpr Point topLeft() const { return {left, top}; }
  constexpr Point center() const { return {left + width / 2, top + height / 2}; }
  constexpr Size size() const { return {width, height}; }
  constexpr bool isEmpty() const { return width <= 0 || height <= 0; }
  constexpr bool contains(Point p) const { return p.x >= left && p.y >= top && p.x < right() && p.y < bottom(); }
  constexpr Rect translate(double dx, double dy) const { return {left + dx, top + dy, width, height}; }
  constexpr Rect shift(Point d) const { return translate(d.x, d.y); }
  constexpr Rect inflate(double d) const { return {left - d, top - d, width + 2 * d, height + 2 * d}; }
  Rect intersect(const Rect& o) const {
    double l = std::max(left, o.left), t = std::max(top, o.top);
    double r = std::min(right(), o.right()), b = std::min(bottom(), o.bottom());
    return fromLTRB(l, t, std::max(l, r), std::max(t, b));
  }
  Rect expandToInclude(const Rect& o) const {
    return fromLTRB(std::min(left, o.left), std::min(top, o.top), std::max(right(), o.right()),
                    std::max(bottom(), o.bottom()));
  }
  constexpr bool operator==(const Rect&) const = default;
};

// The smallest rectangle holding both; an empty one adds nothing.
inline Rect join(const Rect& a, const Rect& b) {
  if (b.isEmpty()) return a;
  if (a.isEmpty()) return b;
  return a.expandToInclude(b);
}

struct EdgeInsets {
  double left = 0, top = 0, right = 0, bottom = 0;
  static constexpr EdgeInsets all(double v) { return {v, v, v, v}; }
  static constexpr EdgeInsets symmetric(double horizontal, double vertical) {
    return {horizontal, vertical, horizontal, vertical};
  }
  static constexpr EdgeInsets only(double l, double t, double r, double b) { return {l, t, r, b}; }
  constexpr double horizontal() const { return left + right; }
  constexpr double vertical() const { return top + bottom; }
  constexpr bool operator==(const EdgeInsets&) const = default;
};

// A point in a box: (-1, -1) top left, (0, 0) centre, (1, 1) bottom right.
struct Alignment {
  double x = 0, y = 0;
  // Offset of a child of size `inner` aligned inside `outer`.
  constexpr Point inset(Size outer, Size inner) const {
    return {(outer.width - inner.width) * (x + 1) / 2, (outer.height - inner.height) * (y + 1) / 2};
  }
  // The aligned point within a box of size `s`.
  constexpr Point within(Size s) const { return {s.width * (x + 1) / 2, s.height * (y + 1) / 2}; }
  static constexpr Alignment topLeft() { return {-1, -1}; }
  static constexpr Alignment topCenter() { return {0, -1}; }
  static constexpr Alignment topRight() { return {1, -1}; }
  static constexpr Alignment centerLeft() { return {-1, 0}; }
  static constexpr Alignment center() { return {0, 0}; }
  static constexpr Alignment centerRight() { return {1, 0}; }
  static constexpr Alignment bottomLeft() { return {-1, 1}; }
  static constexpr Alignment bottomCenter() { return {0, 1}; }
  static constexpr Alignment bottomRight() { return {1, 1}; }
  constexpr bool operator==(const Alignment&) const = default;
};

// 0xAARRGGBB, straight (not premultiplied) alpha.
struct Color {
  std::uint32_t argb = 0;
  constexpr Color() = default;
  constexpr Color(std::uint32_t v) : argb(v) {}  // NOLINT: colours are written as literals
  static constexpr Color fromARGB(int a, int r, int g, int b) {
    return Color((std::uint32_t(a & 255) << 24) | (std::uint32_t(r & 255) << 16) | (std::uint32_t(g & 255) << 8) |
                 std::uint32_t(b & 255));
  }
  constexpr int alpha() const { return int(argb >> 24); }
  constexpr int red() const { return int((argb >> 16) & 255); }
  constexpr int green() const { return int((argb >> 8) & 255); }
  constexpr int blue() const { return int(argb & 255); }
  constexpr double a() const { return alpha() / 255.0; }
  constexpr double r() const { return red() / 255.0; }
  constexpr double g() const { return green() / 255.0; }
  constexpr double b() const { return blue() / 255.0; }
  // Same colour with alpha = round(a * 255).
  Color withOpacity(double a) const {
    int v = int(std::lround(std::clamp(a, 0.0, 1.0) * 255));
    return fromARGB(v, red(), green(), blue());
  }
  // Alpha multiplied by `k`.
  Color scaleAlpha(double k) const { return withOpacity(this->a() * k); }
  constexpr bool operator==(const Color&) const = default;
  // cairo_set_source_rgba with this colour, its alpha multiplied by `opacity`.
  void apply(cairo_t* cr, double opacity = 1.0) const;
};

Color lerp(Color a, Color b, double t);
inline double lerp(double a, double b, double t) { return a + (b - a) * t; }
inline Point lerp(Point a, Point b, double t) { return {lerp(a.x, b.x, t), lerp(a.y, b.y, t)}; }
inline Size lerp(Size a, Size b, double t) { return {lerp(a.width, b.width, t), lerp(a.height, b.height, t)}; }
inline Rect lerp(const Rect& a, const Rect& b, double t) {
  return {lerp(a.left, b.left, t), lerp(a.top, b.top, t), lerp(a.width, b.width, t), lerp(a.height, b.height, t)};
}

// 2D affine transform: x' = xx x + xy y + x0, y' = yx x + yy y + y0.
struct Matrix {
  double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  static Matrix identity() { return {}; }
  static Matrix translation(double dx, double dy) { return {1, 0, 0, 1, dx, dy}; }
  static Matrix translation(Point d) { return translation(d.x, d.y); }
  static Matrix scaling(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
  static Matrix scaling(double s) { return scaling(s, s); }
  static Matrix rotation(double radians);
  // this * o: apply `o` first, then this.
  Matrix operator*(const Matrix& o) const;
  Point apply(Point p) const { return {xx * p.x + xy * p.y + x0, yx * p.x + yy * p.y + y0}; }
  Point applyVector(Point p) const { return {xx * p.x + xy * p.y, yx * p.x + yy * p.y}; }
  std::optional<Matrix> inverse() const;
  bool isIdentity() const { return xx == 1 && yx == 0 && xy == 0 && yy == 1 && x0 == 0 && y0 == 0; }
  // Bounding box of the transformed rectangle.
  Rect mapRect(const Rect& r) const;
  // Multiplies cairo's current transform by this one.
  void applyTo(cairo_t* cr) const;
  static Matrix fromCairo(cairo_t* cr);
  bool operator==(const Matrix&) const = default;
};

// Column vectors; m[row][col]. project() maps (x, y, 0, 1) and divides by w.
struct Matrix4 {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
  static Matrix4 identity() { return {}; }
  static Matrix4 translation(double x, double y, double z = 0);
  static Matrix4 scaling(double x, double y, double z = 1);
  static Matrix4 rotationX(double radians);
  static Matrix4 rotationY(double radians);
  static Matrix4 rotationZ(double radians);
  Matrix4& setEntry(int row, int col, double v) { m[row][col] = v; return *this; }
  double entry(int row, int col) const { return m[row][col]; }
  Matrix4 operator*(const Matrix4& o) const;
  // Chainable right-multiplications, as a canvas applies them (last applied to the points first).
  Matrix4& translate(double x, double y, double z = 0) { return *this = *this * translation(x, y, z); }
  Matrix4& scale(double x, double y, double z = 1) { return *this = *this * scaling(x, y, z); }
  Matrix4& rotateX(double r) { return *this = *this * rotationX(r); }
  Matrix4& rotateY(double r) { return *this = *this * rotationY(r); }
  Matrix4& rotateZ(double r) { return *this = *this * rotationZ(r); }
  Matrix4& multiply(const Matrix4& o) { return *this = *this * o; }
  static Matrix4 fromAffine(const Matrix& a);
  // The point (x, y, 0, 1) transformed and divided by w.
  Point project(Point p) const;
  // Inverse of the plane-to-plane map (x, y) -> project(x, y), as a 3x3 homography; empty when singular.
  std::optional<Matrix4> inverseProjection() const;
  bool isAffine() const { return m[3][0] == 0 && m[3][1] == 0 && m[3][3] == 1; }
};

}  // namespace zepo::ui
