/*
 * Each renderer gets an image and a scaled cairo context from one helper, draws in logical pixels,
 * then destroys the context and returns the image.
 */
#include "app/ui/offscreen.hpp"

#include <cairo.h>

#include <cmath>

namespace zepo::ui {

namespace {
Image target(Size size, double ratio, Color bg, cairo_t** cr) {
  // Rounding up keeps a partly covered last pixel: 10.5 logical pixels at ratio 1.5 give 15.75, so
  // 16.
  Image img = Image::create(int(std::ceil(size.width * ratio)), int(std::ceil(size.height * ratio)), ratio);
  *cr = cairo_create(img.surface());
  if (bg.alpha() > 0) {
    bg.apply(*cr);
    cairo_paint(*cr);
  }
  cairo_scale(*cr, ratio, ratio);
  return img;
}
}  // namespace

Image renderToImage(const NodePtr& node, Size size, double pixelRatio, Color background) {
  Tree tree;
  tree.setSize(size);
  tree.setRoot(node);
  cairo_t* cr;
  Image img = target(size, pixelRatio, background, &cr);
  tree.paint(cr);
  cairo_destroy(cr);
  // The caller still holds the node, so it leaves this local tree before the tree is destroyed.
  tree.setRoot(nullptr);
  return img;
}

Image renderSubtree(Node& node, double pixelRatio, Color background) {
  cairo_t* cr;
  Image img = target(node.size(), pixelRatio, background, &cr);
  // The node paints with the tree it already belongs to, not a temporary one.
  PaintContext ctx{cr, node.tree()};
  node.paint(ctx);
  cairo_destroy(cr);
  return img;
}

Image renderPainter(Size size, const std::function<void(cairo_t*)>& painter, double pixelRatio) {
  cairo_t* cr;
  Image img = target(size, pixelRatio, Color(0), &cr);
  painter(cr);
  cairo_destroy(cr);
  return img;
}

}  // namespace zepo::ui
