// A vector path: sub-paths of lines and cubic curves with a fill rule.
//
// Paths are plain values; painters add them to a cairo context with
// addTo(), and derive shifted or transformed copies instead of editing
// shared ones.
#pragma once

#include <vector>

#include "app/ui/geometry.hpp"

namespace zepo::ui {

enum class FillRule { nonZero, evenOdd };

class Path {
 public:
  enum class Verb { move, line, cubic, close };
  struct Segment {
    Verb verb;
    Point p[3];  // move/line: p[0]; cubic: control 1, control 2, end
  };

  void moveTo(double x, double y);
  void lineTo(double x, double y);
  void cubicTo(double x1, double y1, double x2, double y2, double x, double y);
  void close();
  void addRect(const Rect& r);
  void addRoundedRect(const Rect& r, double radius);
  void addOval(const Rect& r);
  void addPolygon(const std::vector<Point>& points, bool closed = true);

  FillRule fillRule() const { return fillRule_; }
  void setFillRule(FillRule r) { fillRule_ = r; }
  const std::vector<Segment>& segments() const { return segments_; }
  bool empty() const { return segments_.empty(); }
  int subPathCount() const;
  int countOf(Verb v) const;

  // Control-point bounds (contain the curve).
  Rect bounds() const;
  Path shifted(Point d) const;
  Path transformed(const Matrix& m) const;
  // Every point of every segment mapped through the projection; curves are
  // flattened first so the result follows the projected outline.
  Path projected(const Matrix4& m, double tolerance = 0.1) const;
  // Polylines approximating each sub-path (curves within `tolerance`).
  std::vector<std::vector<Point>> flatten(double tolerance = 0.1) const;
  // Whether `p` is inside under the fill rule.
  bool contains(Point p) const;

  // Appends the path to cairo's current path and sets cairo's fill rule.
  void addTo(cairo_t* cr) const;

 private:
  std::vector<Segment> segments_;
  FillRule fillRule_ = FillRule::nonZero;
};

}  // namespace zepo::ui
