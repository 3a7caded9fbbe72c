// A scrolling viewport: the child is laid out unbounded along the axis
// (and as wide as the viewport across it), clipped, and moved by the mouse
// wheel. The offset is kept while the node lives (pages keep their scroll
// position across tab switches).
#pragma once

#include <functional>

#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {

class ScrollView : public Node {
 public:
  explicit ScrollView(NodePtr child, Axis axis = Axis::vertical, EdgeInsets padding = {});
  double offset() const { return offset_; }
  double maxOffset() const;
  // Moves to `offset`, clamped to 0..maxOffset().
  void jumpTo(double offset);
  void scrollBy(double delta) { jumpTo(offset_ + delta); }
  // Scrolls so that `rect` (in this node's coordinates) is fully visible.
  void reveal(const Rect& rect);
  std::function<void(double)> onScroll;
  Axis axis() const { return axis_; }
  void handlePointer(const PointerEvent& e) override;
  void paint(PaintContext& ctx) override;
  bool hitTest(HitTestResult& result, Point p) override;
  std::string typeName() const override { return "ScrollView"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;
  bool hitTestSelf(Point) override { return true; }

 private:
  void place();
  Axis axis_;
  EdgeInsets padding_;
  double offset_ = 0;
  double content_ = 0;
};

}  // namespace zepo::ui
