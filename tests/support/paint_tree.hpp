// Paints a tree the way the root view paints a frame: over black, and only
// inside `regions` when given (a partial frame). Tests compare such partial
// frames with a whole repaint.
#pragma once

#include <cairo.h>

#include <vector>

#include "app/ui/image.hpp"
#include "app/ui/node.hpp"

namespace zepo::frame_checks {

// `ratio`: device pixels a logical pixel (the image is that much larger).
inline void paintTreeOverBlack(ui::Tree& tree, ui::Image& into, const std::vector<ui::Rect>* regions,
                               double ratio = 1) {
  cairo_t* cr = cairo_create(into.surface());
  if (regions) {
    for (const ui::Rect& r : *regions)
      cairo_rectangle(cr, r.left * ratio, r.top * ratio, r.width * ratio, r.height * ratio);
    cairo_clip(cr);
  }
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  cairo_scale(cr, ratio, ratio);
  tree.paint(cr, regions);
  cairo_destroy(cr);
}

}  // namespace zepo::frame_checks
