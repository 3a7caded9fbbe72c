// Helpers shared by the chrome and brand painter tests.
#pragma once

#include <cairo.h>

#include <functional>

#include "app/ui/image.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::testing {

// An image of `size` painted over an opaque background colour.
inline ui::Image renderOver(ui::Size size, ui::Color background, const std::function<void(cairo_t*)>& painter) {
  return ui::renderPainter(size, [&](cairo_t* cr) {
    background.apply(cr);
    cairo_paint(cr);
    painter(cr);
  });
}

// Whether two images have the same pixels.
inline bool samePixels(const ui::Image& a, const ui::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

// Sum of the alpha channel over the columns [x0, x1).
inline double alphaOfColumns(const ui::Image& img, int x0, int x1) {
  double sum = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = x0; x < x1; ++x) sum += img.pixel(x, y).alpha();
  return sum;
}

}  // namespace zepo::testing
