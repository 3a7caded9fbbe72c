/*
 * Shows one child through a clipped viewport and slides it along one axis. Layout measures the
 * child without a limit along that axis and records the content length. Wheel events, scrollBy and
 * reveal all end in jumpTo, which clamps against that length, moves the child and asks for a
 * repaint without a new layout. The limit comes from the last layout, so a jump made before the
 * first one lands on 0.
 */
#include "app/ui/scroll.hpp"

#include <cairo.h>

#include <algorithm>

#include "app/rt/error_sink.hpp"

namespace zepo::ui {

ScrollView::ScrollView(NodePtr child, Axis axis, EdgeInsets padding) : axis_(axis), padding_(padding) {
  addChild(std::move(child));
}

double ScrollView::maxOffset() const {
  double viewport = axis_ == Axis::vertical ? size().height : size().width;
  return std::max(0.0, content_ - viewport);
}

// With content of 500 in a viewport of 200, a jump to 400 lands on 300. A request that clamps to
// the current offset stops here, so onScroll stays quiet at the ends.
void ScrollView::jumpTo(double o) {
  o = std::clamp(o, 0.0, maxOffset());
  if (o == offset_) return;
  offset_ = o;
  place();
  markNeedsPaint();
  if (onScroll) rt::runGuarded("ScrollView.onScroll", [&] { onScroll(offset_); });
}

// At offset 100 with a viewport of 200, a rect from 180 to 230 moves the offset to 130. The start
// edge is tested first and so wins when both ends stick out.
void ScrollView::reveal(const Rect& r) {
  bool v = axis_ == Axis::vertical;
  double start = v ? r.top : r.left, end = v ? r.bottom() : r.right();
  double viewport = v ? size().height : size().width;
  // `r` is in this node's coordinates, which already include the offset.
  if (start < 0) jumpTo(offset_ + start);
  else if (end > viewport) jumpTo(offset_ + end - viewport);
}

Size ScrollView::performLayout(const BoxConstraints& c) {
  Size s = c.biggest();
  if (!std::isfinite(s.width)) s.width = c.minWidth;
  if (!std::isfinite(s.height)) s.height = c.minHeight;
  if (auto* child = firstChild()) {
    BoxConstraints cc = axis_ == Axis::vertical
                            ? BoxConstraints{s.width - padding_.horizontal(), s.width - padding_.horizontal(), 0,
                                             INFINITY}
                            : BoxConstraints{0, INFINITY, s.height - padding_.vertical(),
                                             s.height - padding_.vertical()};
    // Padding larger than the viewport would make these extents negative.
    cc.minWidth = std::max(0.0, cc.minWidth);
    cc.maxWidth = std::max(0.0, cc.maxWidth);
    cc.minHeight = std::max(0.0, cc.minHeight);
    cc.maxHeight = std::max(0.0, cc.maxHeight);
    Size cs = child->layout(cc);
    content_ = axis_ == Axis::vertical ? cs.height + padding_.vertical() : cs.width + padding_.horizontal();
  } else {
    content_ = 0;
  }
  double viewport = axis_ == Axis::vertical ? s.height : s.width;
  // The content may have shrunk or the viewport grown since the last layout. This correction does
  // not call onScroll.
  offset_ = std::clamp(offset_, 0.0, std::max(0.0, content_ - viewport));
  if (auto* child = firstChild()) {
    child->setOffset(axis_ == Axis::vertical ? Point{padding_.left, padding_.top - offset_}
                                             : Point{padding_.left - offset_, padding_.top});
  }
  return s;
}

void ScrollView::place() {
  if (auto* child = firstChild())
    child->setOffset(axis_ == Axis::vertical ? Point{padding_.left, padding_.top - offset_}
                                             : Point{padding_.left - offset_, padding_.top});
}

void ScrollView::handlePointer(const PointerEvent& e) {
  if (e.kind != PointerKind::scroll) return;
  double d = axis_ == Axis::vertical ? e.scrollDelta.y : (e.scrollDelta.x != 0 ? e.scrollDelta.x : e.scrollDelta.y);
  scrollBy(d);
}

void ScrollView::paint(PaintContext& ctx) {
  cairo_save(ctx.cr);
  cairo_rectangle(ctx.cr, 0, 0, size().width, size().height);
  cairo_clip(ctx.cr);
  Node::paint(ctx);
  cairo_restore(ctx.cr);
}

bool ScrollView::hitTest(HitTestResult& result, Point p) {
  // Content scrolled out of the viewport takes no input.
  if (!Size(size()).contains(p)) return false;
  return Node::hitTest(result, p);
}

}  // namespace zepo::ui
