// The node a table's result share captures.
#pragma once

#include <string>

#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

// `social::captureAndShareResult` finds the table under this node by its key
// (as a repaint boundary) and draws it into the shared picture. It keeps no
// picture of its own: the whole table lies under it and changes with every
// beat, so a window-sized layer would be painted again whole for each small
// change, and held (some 3.7 MB at 1280 x 720) between them. The still layers
// inside (the felt, Boli's table column) keep their own.
class ResultCapture : public ui::RepaintBoundary {
 public:
  using ui::RepaintBoundary::RepaintBoundary;
  void paint(ui::PaintContext& ctx) override { ui::Node::paint(ctx); }
  bool paintsThroughImage() const override { return false; }
  void descendantNeedsPaint() override {}
  std::string typeName() const override { return "ResultCapture"; }
};

}  // namespace zepo::tablescreens
