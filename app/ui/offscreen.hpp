// Offscreen rendering: a subtree painted into an image, for sharing a
// result picture and for tests that probe pixels.
#pragma once

#include "app/ui/image.hpp"
#include "app/ui/node.hpp"

namespace zepo::ui {

// Lays out `node` at exactly `size` in a tree of its own and paints it into
// a new image at `pixelRatio` device pixels per logical pixel. The node must
// not be attached to another tree; it is detached again afterwards.
Image renderToImage(const NodePtr& node, Size size, double pixelRatio = 1.0, Color background = Color(0));

// Paints an attached, laid-out node (with its subtree, in its own
// coordinates) into an image of its size.
Image renderSubtree(Node& node, double pixelRatio = 1.0, Color background = Color(0));

// Paints with a function into an image of `size`.
Image renderPainter(Size size, const std::function<void(cairo_t*)>& painter, double pixelRatio = 1.0);

}  // namespace zepo::ui
