// Frames painted as the root view paints them: the whole window for the
// first frame or after a layout change, else only the damaged regions
// (black first, then the tree clipped to them), into a window image kept
// from frame to frame. A damage test checks that the kept window equals a
// fresh full repaint and that what a frame repainted lies where something
// moved.
//
// Where a damaged region's edge cuts an antialiased path of something that
// stood still (a seat's ring under a passing packet), cairo rasterises the
// cut path a few levels differently in the pixels next to the cut; a frame
// that leaves anything stale differs by far more.
#pragma once

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/ui/image.hpp"
#include "app/ui/node.hpp"
#include "support/paint_tree.hpp"

namespace zepo::table::test_support {

// How far (in levels of a colour channel) such a cut may differ.
inline constexpr int kClipEdgeLevels = 4;
// How far a cut may differ where the still shape is itself a clip or a text
// path (a seat's round picture, a sheared title): cairo then rasterises the
// cut shape through another path, up to about ten levels apart on single
// pixels along it.
inline constexpr int kClipPathEdgeLevels = 12;

class PartialFrames {
 public:
  // `ratio`: device pixels a logical pixel, as on a hi-dpi window.
  PartialFrames(ui::Tree& tree, ui::Size size, double ratio = 1)
      : tree_(tree), size_(size), ratio_(ratio),
        window_(ui::Image::create(int(std::ceil(size.width * ratio)), int(std::ceil(size.height * ratio)))) {}

  // Paints the next frame; returns the regions it painted (the whole window
  // for a full frame).
  std::vector<ui::Rect> frame() {
    tree_.flushLayout();
    std::vector<ui::Rect> regions;
    full_ = !tree_.takeDamage(regions);
    if (full_) {
      paintInto(window_, nullptr);
      return {ui::Rect({0, 0}, size_)};
    }
    regions = ui::Tree::pixelAligned(regions, ratio_, size_);
    if (!regions.empty()) paintInto(window_, &regions);
    return regions;
  }
  bool lastWasFull() const { return full_; }

  // The largest difference of one colour channel (0 to 255) between the
  // kept window and a fresh full repaint of the tree.
  int differenceFromFullRepaint() { return difference(window_, fullRepaint()); }

  // A fresh repaint of the whole tree.
  ui::Image fullRepaint() {
    ui::Image fresh = ui::Image::create(window_.width(), window_.height());
    paintInto(fresh, nullptr);
    return fresh;
  }

  // The window as the frames left it.
  const ui::Image& window() const { return window_; }

  // The share of pixels where a colour channel differs by more than
  // `levels` between two images of one size.
  static double shareDifferingBy(const ui::Image& a, const ui::Image& b, int levels) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const int stride = cairo_image_surface_get_stride(a.surface());
    const std::uint8_t* pa = cairo_image_surface_get_data(a.surface());
    const std::uint8_t* pb = cairo_image_surface_get_data(b.surface());
    std::size_t over = 0;
    const int w = a.width(), h = a.height();
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::uint8_t* p = pa + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4;
        const std::uint8_t* q = pb + std::size_t(y) * std::size_t(stride) + std::size_t(x) * 4;
        for (int k = 0; k < 4; ++k)
          if (std::abs(int(p[k]) - int(q[k])) > levels) {
            ++over;
            break;
          }
      }
    return double(over) / double(std::max(1, w * h));
  }

  // The largest difference of one colour channel between two images of one size.
  static int difference(const ui::Image& a, const ui::Image& b) {
    cairo_surface_flush(a.surface());
    cairo_surface_flush(b.surface());
    const int stride = cairo_image_surface_get_stride(a.surface());
    const std::uint8_t* pa = cairo_image_surface_get_data(a.surface());
    const std::uint8_t* pb = cairo_image_surface_get_data(b.surface());
    const std::size_t bytes = std::size_t(stride) * std::size_t(cairo_image_surface_get_height(a.surface()));
    if (std::memcmp(pa, pb, bytes) == 0) return 0;
    int most = 0;
    for (std::size_t i = 0; i < bytes; ++i) most = std::max(most, std::abs(int(pa[i]) - int(pb[i])));
    return most;
  }

  double windowArea() const { return size_.width * size_.height; }

  static double area(const std::vector<ui::Rect>& rects) {
    double a = 0;
    for (const ui::Rect& r : rects) a += r.width * r.height;
    return a;
  }

  // The part of `painted` outside every rectangle of `allowed` (rounded out
  // to whole pixels and widened by the frame's two pixels of antialiasing
  // margin), in square pixels.
  static double areaOutside(const std::vector<ui::Rect>& painted, const std::vector<ui::Rect>& allowed) {
    cairo_region_t* outside = regionOf(painted, 0);
    cairo_region_t* inside = regionOf(allowed, 2);
    cairo_region_subtract(outside, inside);
    double a = 0;
    for (int i = 0; i < cairo_region_num_rectangles(outside); ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(outside, i, &r);
      a += double(r.width) * r.height;
    }
    cairo_region_destroy(outside);
    cairo_region_destroy(inside);
    return a;
  }

 private:
  void paintInto(ui::Image& image, const std::vector<ui::Rect>* regions) {
    zepo::frame_checks::paintTreeOverBlack(tree_, image, regions, ratio_);
  }

  static cairo_region_t* regionOf(const std::vector<ui::Rect>& rects, double widen) {
    cairo_region_t* region = cairo_region_create();
    for (const ui::Rect& r : rects) {
      const ui::Rect w = r.inflate(widen);
      cairo_rectangle_int_t ri;
      ri.x = int(std::floor(w.left));
      ri.y = int(std::floor(w.top));
      ri.width = int(std::ceil(w.right())) - ri.x;
      ri.height = int(std::ceil(w.bottom())) - ri.y;
      if (ri.width > 0 && ri.height > 0) cairo_region_union_rectangle(region, &ri);
    }
    return region;
  }

  ui::Tree& tree_;
  ui::Size size_;
  double ratio_ = 1;
  ui::Image window_;
  bool full_ = false;
};

// Where each element a layer draws paints now, in root coordinates: the
// children of the first node below `layer` that has more than one child
// (or of the last one of a single line), each with all it paints.
inline std::vector<ui::Rect> elementAreas(const ui::Node& layer) {
  const ui::Node* n = &layer;
  while (n->children().size() == 1 && !n->children().front()->children().empty()) n = n->children().front().get();
  std::vector<ui::Rect> out;
  for (const auto& child : n->children()) {
    auto toRoot = child->transformToRoot();
    if (!toRoot || !child->hasSize()) continue;
    const ui::Rect r = toRoot->mapRect(child->subtreeBounds());
    if (!r.isEmpty()) out.push_back(r);
  }
  return out;
}

}  // namespace zepo::table::test_support
