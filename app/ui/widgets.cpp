/*
 * Implements the basic nodes of the UI tree: layout containers, effects, layers that keep images,
 * and painters for boxes, text, pictures and text fields. In layout a parent passes constraints
 * down, gets a size back and then sets the child's offset; painting later draws the subtree with
 * cairo in each node's own coordinates. Setters ask for a new layout or just a repaint, depending
 * on what the value affects. RepaintBoundary, KeptPicture and BackdropBlur keep rendered pixels of
 * their subtree and render again when their stale flag is set or the scale, area or pixel fraction
 * no longer matches.
 */
#include "app/ui/widgets.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <list>
#include <numeric>

namespace zepo::ui {

namespace {

// Paints what `paintSubtree` draws at `opacity` through a group as large as
// `bounds` (and the frame's clip), not the window.
template <typename PaintSubtree>
void paintFadedGroup(PaintContext& ctx, const Rect& bounds, double opacity, PaintSubtree paintSubtree) {
  // Drawing into a group first makes overlapping parts fade as one picture; with alpha applied to
  // each part, the lower ones would show through. The clip must be set before the push, because
  // cairo sizes the group's surface by the clip in force at that moment.
  cairo_save(ctx.cr);
  const Rect e = bounds.inflate(2);
  cairo_rectangle(ctx.cr, e.left, e.top, e.width, e.height);
  cairo_clip(ctx.cr);
  cairo_push_group(ctx.cr);
  paintSubtree();
  cairo_pop_group_to_source(ctx.cr);
  cairo_paint_with_alpha(ctx.cr, opacity);
  cairo_restore(ctx.cr);
}

}  // namespace

// ================================================================ layout

SizedBox::SizedBox(std::optional<double> w, std::optional<double> h, NodePtr child) : width_(w), height_(h) {
  addChild(std::move(child));
}

void SizedBox::setSize(std::optional<double> w, std::optional<double> h) {
  // Setting the same size again ends here, which spares the tree a layout pass.
  if (w == width_ && h == height_) return;
  width_ = w;
  height_ = h;
  markNeedsLayout();
}

Size SizedBox::performLayout(const BoxConstraints& c) {
  BoxConstraints inner = c.tighten(width_, height_);
  if (auto* child = firstChild()) {
    Size s = child->layout(inner);
    child->setOffset({0, 0});
    return s;
  }
  // Without a child a dimension that was not given counts as 0 and is then raised to what the
  // constraints demand. A width of 50 with no height, under loose constraints of 200 x 200, gives
  // 50 x 0.
  return inner.constrain({width_.value_or(0), height_.value_or(0)});
}

ConstrainedBox::ConstrainedBox(BoxConstraints extra, NodePtr child) : extra_(extra) { addChild(std::move(child)); }

Size ConstrainedBox::performLayout(const BoxConstraints& c) {
  BoxConstraints inner = extra_.enforce(c);
  if (auto* child = firstChild()) {
    Size s = child->layout(inner);
    child->setOffset({0, 0});
    return s;
  }
  // An empty box takes no more room than the combined constraints insist on.
  return inner.smallest();
}

Padding::Padding(EdgeInsets p, NodePtr child) : padding_(p) { addChild(std::move(child)); }

void Padding::setPadding(EdgeInsets p) {
  if (p == padding_) return;
  padding_ = p;
  markNeedsLayout();
}

Size Padding::performLayout(const BoxConstraints& c) {
  auto* child = firstChild();
  if (!child) return c.constrain({padding_.horizontal(), padding_.vertical()});
  Size s = child->layout(c.deflate(padding_));
  child->setOffset({padding_.left, padding_.top});
  // A child of 80 x 20 with 10 on every side gives 100 x 40, the child standing at (10, 10). The
  // sum is constrained once more because the padding alone may exceed what the parent allows.
  return c.constrain({s.width + padding_.horizontal(), s.height + padding_.vertical()});
}

Align::Align(Alignment a, NodePtr child, std::optional<double> wf, std::optional<double> hf)
    : alignment_(a), widthFactor_(wf), heightFactor_(hf) {
  addChild(std::move(child));
}

void Align::setAlignment(Alignment a) {
  if (a == alignment_) return;
  alignment_ = a;
  markNeedsLayout();
}

Size Align::performLayout(const BoxConstraints& c) {
  // An axis follows the child when it has a factor or when its constraint is unbounded, since
  // there is no largest size to take then. Otherwise the infinity passed to constrain() below
  // turns into the maximum. A child 40 wide with a width factor of 1.5 gives 60; without a factor
  // and with a maximum of 300 the box is 300 wide.
  bool shrinkW = widthFactor_ || !c.hasBoundedWidth();
  bool shrinkH = heightFactor_ || !c.hasBoundedHeight();
  auto* child = firstChild();
  if (!child) return c.constrain({shrinkW ? 0 : INFINITY, shrinkH ? 0 : INFINITY});
  // The child gets loosened constraints so that it may be smaller than this box; under tight ones
  // there would be no spare room for the alignment to divide.
  Size cs = child->layout(c.loosen());
  Size s = c.constrain({shrinkW ? cs.width * widthFactor_.value_or(1) : INFINITY,
                        shrinkH ? cs.height * heightFactor_.value_or(1) : INFINITY});
  child->setOffset(alignment_.inset(s, cs));
  return s;
}

FittedBox::FittedBox(BoxFit fit, NodePtr child, Alignment a) : fit_(fit), alignment_(a) {
  // The child sits in a transform so that its keys and hit tests see the scaling.
  addChild(make<Transform>(Matrix{}, std::move(child), Alignment::topLeft()));
}

Size FittedBox::performLayout(const BoxConstraints& c) {
  // The cast relies on the constructor, which wraps the given child in a Transform. The child is
  // measured with default constraints, so its size does not depend on the room offered here; the
  // matrix set below does the fitting.
  auto* inner = static_cast<Transform*>(firstChild());
  Size cs = inner->layout({});
  inner->setOffset({0, 0});
  // An empty child has no aspect ratio, and the divisions below would be by zero.
  if (cs.width <= 0 || cs.height <= 0) return c.smallest();
  // As large as allowed keeping the child's aspect ratio (fill: all of it).
  double ar = cs.width / cs.height;
  // An unbounded direction starts from the child's own extent. For a 200 x 100 child in at most
  // 300 x 300 the aspect ratio is 2 and w / h is 1, so the width stays 300 and the height becomes
  // 150.
  double w = c.hasBoundedWidth() ? c.maxWidth : cs.width;
  double h = c.hasBoundedHeight() ? c.maxHeight : cs.height;
  if (fit_ != BoxFit::fill) {
    if (w / h > ar) w = h * ar;
    else h = w / ar;
    // These two fits do not enlarge the child, so a box larger than it would just add empty space.
    if ((fit_ == BoxFit::scaleDown || fit_ == BoxFit::none) && w > cs.width) {
      w = cs.width;
      h = cs.height;
    }
  }
  Size s = c.constrain({w, h});
  // The constraints may have forced a box of another shape, so the two scales can differ. For a
  // 100 x 100 child in a 300 x 100 box they are 3 and 1: contain takes 1 for both, cover takes 3,
  // fill keeps them apart.
  double sx = s.width / cs.width, sy = s.height / cs.height;
  switch (fit_) {
    case BoxFit::fill: break;
    case BoxFit::contain: sx = sy = std::min(sx, sy); break;
    case BoxFit::cover: sx = sy = std::max(sx, sy); break;
    case BoxFit::scaleDown: sx = sy = std::min({sx, sy, 1.0}); break;
    case BoxFit::none: sx = sy = 1; break;
  }
  // The scaling acts first and the shift second, so the alignment is computed for the scaled
  // child. The inner Transform has its origin at the top left, which keeps it from adding a shift
  // of its own.
  inner->setMatrix(Matrix::translation(alignment_.inset(s, {cs.width * sx, cs.height * sy})) *
                   Matrix::scaling(sx, sy));
  return s;
}

bool FittedBox::paintsLike(const Node& other) const {
  // The cast demands that the caller compare nodes of the same type, as do the other paintsLike
  // methods here. The child is left out of the comparison.
  const auto& o = static_cast<const FittedBox&>(other);
  return fit_ == o.fit_ && alignment_ == o.alignment_;
}

void FittedBox::paint(PaintContext& ctx) {
  cairo_save(ctx.cr);
  // With cover or none the scaled child can be larger than the box and would otherwise paint over
  // its surroundings.
  cairo_rectangle(ctx.cr, 0, 0, size().width, size().height);
  cairo_clip(ctx.cr);
  Node::paint(ctx);
  cairo_restore(ctx.cr);
}

Size ShrinkToFit::performLayout(const BoxConstraints& c) {
  Node* child = firstChild();
  if (!child) return c.smallest();
  // The width is limited but the height is not, so the child reports how tall it wants to be at
  // this width. A child 400 high under a maximum of 300 then gets a scale of 0.75.
  const Size natural = child->layout({0, c.maxWidth, 0, INFINITY});
  scale_ = std::isfinite(c.maxHeight) && natural.height > c.maxHeight && natural.height > 0
               ? std::max(0.0, c.maxHeight) / natural.height
               : 1.0;
  // The child's centre on the box's, whatever the box's size.
  const Size box = c.constrain(natural);
  // The child keeps its unscaled size, so the offset goes negative when it is taller than the box.
  // In the case of 400 in 300 it is -50, and the child spans -50 to 350; scaling by 0.75 about the
  // box's centre at 150 brings that to 0 to 300.
  child->setOffset({(box.width - natural.width) / 2, (box.height - natural.height) / 2});
  return box;
}

Matrix ShrinkToFit::transformToParent() const {
  const Point o = Alignment::center().within(size());
  // Read from right to left: the box's centre goes to the origin, the scale is applied there, and
  // the result moves to where the centre lies in the parent. Without the two shifts the box would
  // shrink towards its top left.
  return Matrix::translation(offset() + o) * Matrix::scaling(scale_) * Matrix::translation(-o);
}

CenterInFirstRoom::CenterInFirstRoom(std::vector<EdgeInsets> rooms, NodePtr child) : rooms_(std::move(rooms)) {
  // Layout needs at least one room to place the child in, so an empty list becomes a single room
  // with default insets.
  if (rooms_.empty()) rooms_.push_back({});
  addChild(std::move(child));
}

// Tries the rooms in the order given and takes the first in which the child fits at its natural
// height. If none does, the last room is used. An unbounded box has no centre and no room to
// measure, so it falls back to the smallest size.
Size CenterInFirstRoom::performLayout(const BoxConstraints& c) {
  const Size box = c.biggest();
  Node* child = firstChild();
  if (!child || !std::isfinite(box.width) || !std::isfinite(box.height)) return c.smallest();
  auto roomIn = [&](const EdgeInsets& e) {
    return Rect{e.left, e.top, std::max(0.0, box.width - e.horizontal()), std::max(0.0, box.height - e.vertical())};
  };
  Rect room{};
  Size natural{};
  // The child may wrap differently at each room's width, so it is laid out anew per room. The last
  // layout made is the one in force, and it belongs to the room the loop stopped at.
  for (const EdgeInsets& e : rooms_) {
    room = roomIn(e);
    natural = child->layout({0, room.width, 0, INFINITY});
    if (natural.height <= room.height) break;
  }
  // Not even the last room is tall enough, so the child is laid out once more with that room's
  // height as a hard limit.
  if (natural.height > room.height) natural = child->layout({0, room.width, 0, room.height});
  auto placed = [](double centred, double from, double room, double size) {
    // The child is centred on the whole box and then pushed into the room as far as needed. In a
    // box 400 wide with a room from 100 to 400, a child 240 wide would centre at 80 and is moved
    // to 100. The inner max keeps the clamp's bounds in order when the child is larger than the
    // room.
    return std::clamp(centred, from, std::max(from, from + room - size));
  };
  child->setOffset({placed((box.width - natural.width) / 2, room.left, room.width, natural.width),
                    placed((box.height - natural.height) / 2, room.top, room.height, natural.height)});
  return box;
}

Positioned::Positioned(Edges e, NodePtr child) : edges_(e) { addChild(std::move(child)); }

void Positioned::setEdges(Edges e) {
  edges_ = e;
  markNeedsLayout();
  // The parent Stack reads the edges during its own layout, so laying out this node alone would
  // leave it at its old place.
  if (parent()) parent()->markNeedsLayout();
}

Stack::Stack(std::vector<NodePtr> children, Alignment a, StackFit fit, bool clip)
    : alignment_(a), fit_(fit), clip_(clip) {
  setChildren(std::move(children));
}

// Works in two passes. The children that are not Positioned are laid out first and decide the
// stack's size; the Positioned ones are then laid out and placed against that size, so they cannot
// influence it.
Size Stack::performLayout(const BoxConstraints& c) {
  BoxConstraints nonPositioned = fit_ == StackFit::loose    ? c.loosen()
                                 : fit_ == StackFit::expand ? BoxConstraints::tight(c.biggest())
                                                            : c;
  bool any = false;
  double w = 0, h = 0;
  for (auto& ch : children()) {
    if (dynamic_cast<Positioned*>(ch.get())) continue;
    Size s = ch->layout(nonPositioned);
    any = true;
    w = std::max(w, s.width);
    h = std::max(h, s.height);
  }
  // With nothing but Positioned children there is no content to measure, and the stack takes all
  // the room it may have. In an unbounded direction that is infinite, and the lines below replace
  // it by the largest child's extent, which is 0 here.
  Size size = any ? c.constrain({w, h}) : c.biggest();
  if (!std::isfinite(size.width)) size.width = w;
  if (!std::isfinite(size.height)) size.height = h;
  for (auto& ch : children()) {
    auto* p = dynamic_cast<Positioned*>(ch.get());
    if (!p) {
      ch->setOffset(alignment_.inset(size, ch->size()));
      continue;
    }
    const auto& e = p->edges();
    BoxConstraints cc;
    // Two opposite edges fix the extent and win over a given width: in a stack 300 wide, left 20
    // and right 30 leave 250. The max with 0 covers edges that overlap. With neither pair nor
    // width the child chooses for itself.
    if (e.left && e.right) cc.minWidth = cc.maxWidth = std::max(0.0, size.width - *e.left - *e.right);
    else if (e.width) cc.minWidth = cc.maxWidth = *e.width;
    if (e.top && e.bottom) cc.minHeight = cc.maxHeight = std::max(0.0, size.height - *e.top - *e.bottom);
    else if (e.height) cc.minHeight = cc.maxHeight = *e.height;
    Size s = p->layout(cc);
    // A left edge decides the place before a right one, and with neither the alignment does. In a
    // stack 300 wide, right 30 puts a child of 50 at 220. The child's size must be known by now,
    // hence the layout just above.
    double x = e.left ? *e.left : e.right ? size.width - *e.right - s.width : alignment_.inset(size, s).x;
    double y = e.top ? *e.top : e.bottom ? size.height - *e.bottom - s.height : alignment_.inset(size, s).y;
    p->setOffset({x, y});
  }
  return size;
}

void Stack::paint(PaintContext& ctx) {
  if (!clip_) return Node::paint(ctx);
  cairo_save(ctx.cr);
  cairo_rectangle(ctx.cr, 0, 0, size().width, size().height);
  cairo_clip(ctx.cr);
  Node::paint(ctx);
  cairo_restore(ctx.cr);
}

IndexedStack::IndexedStack(std::vector<NodePtr> children, int index) : index_(index) {
  setChildren(std::move(children));
}

void IndexedStack::setIndex(int i) {
  if (i == index_) return;
  index_ = i;
  // A repaint is enough, since performLayout lays out the hidden children as well as the shown
  // one.
  markNeedsPaint();
}

// The size is the largest over all the children, not that of the shown one, so switching the index
// does not move anything around this node.
Size IndexedStack::performLayout(const BoxConstraints& c) {
  double w = 0, h = 0;
  for (auto& ch : children()) {
    Size s = ch->layout(c);
    ch->setOffset({0, 0});
    w = std::max(w, s.width);
    h = std::max(h, s.height);
  }
  return c.constrain({w, h});
}

void IndexedStack::paint(PaintContext& ctx) {
  // An index outside the list shows nothing, and hitTestChildren answers false for the same range,
  // so what is seen and what takes input stay in step.
  if (index_ >= 0 && index_ < int(children().size())) paintChild(ctx, *children()[index_]);
}

bool IndexedStack::hitTestChildren(HitTestResult& result, Point p) {
  if (index_ < 0 || index_ >= int(children().size())) return false;
  return hitTestChild(result, *children()[index_], p);
}

Flex::Flex(Axis axis, std::vector<NodePtr> children, FlexOptions o) : axis_(axis), opt_(o) {
  setChildren(std::move(children));
}

// Lays the children out in two rounds: first the ones with a size of their own, then the Expanded
// ones in what is left. After that it settles this node's size and walks along the main axis to
// set the offsets. The lambdas translate main and cross into width and height, so the same steps
// serve rows and columns.
Size Flex::performLayout(const BoxConstraints& c) {
  const bool horiz = axis_ == Axis::horizontal;
  auto mainOf = [horiz](Size s) { return horiz ? s.width : s.height; };
  auto crossOf = [horiz](Size s) { return horiz ? s.height : s.width; };
  const double maxMain = horiz ? c.maxWidth : c.maxHeight;
  const double maxCross = horiz ? c.maxHeight : c.maxWidth;
  const double minCross = horiz ? c.minHeight : c.minWidth;
  const auto& kids = children();
  const size_t n = kids.size();

  auto makeConstraints = [&](double minMain, double maxMainC) {
    BoxConstraints bc;
    // With stretch the smallest cross extent equals the largest, which leaves the child no choice;
    // otherwise it may be as thin as it likes.
    double cMin = opt_.cross == CrossAxisAlignment::stretch ? maxCross : 0;
    if (horiz) bc = {minMain, maxMainC, cMin, maxCross};
    else bc = {cMin, maxCross, minMain, maxMainC};
    return bc;
  };

  // The gaps are taken off before any free space is shared. Three children with a spacing of 10
  // start with 20 allocated.
  double allocated = opt_.spacing * (n > 1 ? double(n - 1) : 0.0);
  int totalFlex = 0;
  double crossSize = 0;
  for (auto& ch : kids) {
    if (auto* e = dynamic_cast<Expanded*>(ch.get())) {
      totalFlex += std::max(0, e->flex());
      continue;
    }
    // These children are not limited along the main axis, so together they can come out longer
    // than this node. The leftover computed further down is negative in that case.
    Size s = ch->layout(makeConstraints(0, INFINITY));
    allocated += mainOf(s);
    crossSize = std::max(crossSize, crossOf(s));
  }
  if (totalFlex > 0) {
    // In 300 with 120 allocated, 180 are free; flex 1 and flex 2 then get 60 and 120. Without a
    // bounded main axis there is no free space to speak of, and the Expanded children get a share
    // of 0.
    double free = std::isfinite(maxMain) ? std::max(0.0, maxMain - allocated) : 0.0;
    double perFlex = free / totalFlex;
    for (auto& ch : kids) {
      auto* e = dynamic_cast<Expanded*>(ch.get());
      if (!e) continue;
      double share = perFlex * std::max(0, e->flex());
      // A tight Expanded must fill its share, while a loose one may stay smaller. What a loose one
      // leaves unused is not offered to the others but ends up in the leftover.
      Size s = ch->layout(makeConstraints(e->tight() ? share : 0, share));
      allocated += mainOf(s);
      crossSize = std::max(crossSize, crossOf(s));
    }
  }
  // Filling the main axis needs a finite maximum; without one the node wraps its children even
  // when asked for the largest size.
  double mainSize = (opt_.size == MainAxisSize::max && std::isfinite(maxMain)) ? maxMain : allocated;
  if (opt_.cross == CrossAxisAlignment::stretch && std::isfinite(maxCross)) crossSize = maxCross;
  crossSize = std::clamp(crossSize, minCross, std::max(minCross, maxCross));
  Size size = c.constrain(horiz ? Size{mainSize, crossSize} : Size{crossSize, mainSize});
  // The constraints may have changed both extents, and the alignment below has to work with the
  // size really taken.
  mainSize = mainOf(size);
  crossSize = crossOf(size);

  // Negative when the children overflow. The end and center alignments then start before the box,
  // while the three spacing modes treat it as 0 and overflow at the far end.
  double leftover = mainSize - allocated;
  double lead = 0, between = opt_.spacing;
  switch (opt_.main) {
    case MainAxisAlignment::start: break;
    case MainAxisAlignment::end: lead = leftover; break;
    case MainAxisAlignment::center: lead = leftover / 2; break;
    case MainAxisAlignment::spaceBetween:
      // With a leftover of 90 and three children, spaceBetween adds 45 to each of the two gaps.
      // spaceAround adds 30 between them and leaves 15 at the ends, and spaceEvenly makes four
      // gaps of 22.5. A single child has no gap between, so it stays at the start.
      if (n > 1) between += std::max(0.0, leftover) / double(n - 1);
      break;
    case MainAxisAlignment::spaceAround:
      if (n > 0) {
        double gap = std::max(0.0, leftover) / double(n);
        lead = gap / 2;
        between += gap;
      }
      break;
    case MainAxisAlignment::spaceEvenly:
      if (n > 0) {
        double gap = std::max(0.0, leftover) / double(n + 1);
        lead = gap;
        between += gap;
      }
      break;
  }
  double pos = lead;
  // The sizes are read back from the children, because the two rounds above visited them out of
  // order.
  for (auto& ch : kids) {
    Size s = ch->size();
    double cross = 0;
    switch (opt_.cross) {
      case CrossAxisAlignment::start:
      case CrossAxisAlignment::stretch: cross = 0; break;
      case CrossAxisAlignment::end: cross = crossSize - crossOf(s); break;
      case CrossAxisAlignment::center: cross = (crossSize - crossOf(s)) / 2; break;
    }
    ch->setOffset(horiz ? Point{pos, cross} : Point{cross, pos});
    pos += mainOf(s) + between;
  }
  return size;
}

// ================================================================ effects

Opacity::Opacity(double o, NodePtr child) : opacity_(o) { addChild(std::move(child)); }

void Opacity::setOpacity(double o) {
  if (o == opacity_) return;
  opacity_ = o;
  markNeedsPaint();
}

void Opacity::paint(PaintContext& ctx) {
  // Nothing is drawn at 0 or below, and at 1 or above the subtree is painted directly, so the
  // temporary group is paid for just in between.
  if (opacity_ <= 0) return;
  if (opacity_ >= 1) return Node::paint(ctx);
  paintFadedGroup(ctx, subtreeBounds(), opacity_, [&] { Node::paint(ctx); });
}

bool Transform::paintsLike(const Node& other) const {
  const auto& o = static_cast<const Transform&>(other);
  return matrix_ == o.matrix_ && origin_ == o.origin_;
}

Transform::Transform(Matrix m, NodePtr child, Alignment origin) : matrix_(m), origin_(origin) {
  addChild(std::move(child));
}

void Transform::setMatrix(const Matrix& m) {
  if (m == matrix_) return;
  matrix_ = m;
  // The matrix alters where the subtree appears but not the size this node reports, so no layout
  // is asked for.
  transformChanged();
}

Matrix Transform::transformToParent() const {
  // The origin is the point that stays fixed under the matrix. For a box of 100 x 50 with a centre
  // origin it is (50, 25), so a rotation turns the box about its middle.
  Point o = origin_.within(size());
  return Matrix::translation(offset() + o) * matrix_ * Matrix::translation(-o);
}

ClipPath::ClipPath(Clipper c, NodePtr child) : clipper_(std::move(c)) { addChild(std::move(child)); }

void ClipPath::paint(PaintContext& ctx) {
  cairo_save(ctx.cr);
  // Drops whatever path is still open on the context; it would otherwise become part of the clip.
  cairo_new_path(ctx.cr);
  clipPath().addTo(ctx.cr);
  cairo_clip(ctx.cr);
  Node::paint(ctx);
  cairo_restore(ctx.cr);
}

bool ClipPath::hitTest(HitTestResult& result, Point p) {
  // The box is tested before the path, so a clip path reaching beyond the node's box still takes
  // no input out there.
  if (!Size(size()).contains(p) || !clipPath().contains(p)) return false;
  return Node::hitTest(result, p);
}

bool Visibility::paintsLike(const Node& other) const {
  const auto& o = static_cast<const Visibility&>(other);
  return visible_ == o.visible_ && maintainSize_ == o.maintainSize_;
}

Visibility::Visibility(bool v, NodePtr child, bool maintain) : visible_(v), maintainSize_(maintain) {
  addChild(std::move(child));
}

void Visibility::setVisible(bool v) {
  if (v == visible_) return;
  visible_ = v;
  // A change of visibility can change the size as well, unless the size is maintained, so a
  // repaint would not do.
  markNeedsLayout();
}

Size Visibility::performLayout(const BoxConstraints& c) {
  // The child is laid out even while hidden, which gives its true size for maintainSize_ and keeps
  // it ready to be shown. Without maintainSize_ a hidden node then reports the smallest size
  // allowed.
  Size s = Node::performLayout(c);
  return (visible_ || maintainSize_) ? s : c.smallest();
}

void Visibility::paint(PaintContext& ctx) {
  if (visible_) Node::paint(ctx);
}

bool Visibility::hitTest(HitTestResult& result, Point p) { return visible_ && Node::hitTest(result, p); }

namespace {

// An image kept of `area` (local units) of what a node paints under the
// device transform `m` (no turn) at `scale`: the device pixel holding the
// area's top left, how far into that pixel the top left lies, and the
// image's size in device pixels.
struct KeptImagePlace {
  double originX, originY;
  Point fraction;
  int width, height;
};

// For an area 50 wide at left 0, with the matrix at x0 = 10.25 and a scale of 2, the origin is 10,
// the fraction 0.25 and the width ceil(100.25) = 101. Because the fraction is rendered into the
// image, the image can be put back at whole device pixels without being resampled.
KeptImagePlace keptImagePlace(const cairo_matrix_t& m, const Rect& area, double scale) {
  const double ax = m.x0 + area.left * scale, ay = m.y0 + area.top * scale;
  KeptImagePlace p;
  p.originX = std::floor(ax);
  p.originY = std::floor(ay);
  p.fraction = {ax - p.originX, ay - p.originY};
  p.width = int(std::ceil(area.width * scale + p.fraction.x));
  p.height = int(std::ceil(area.height * scale + p.fraction.y));
  return p;
}

// Clears the kept image behind `cc` (inside its clip) and sets `cc` up to
// paint local units of `area` into it.
void beginKeptImagePaint(cairo_t* cc, Point fraction, double scale, const Rect& area) {
  // CLEAR wipes old pixels inside the current clip, so a caller that repaints part of an image
  // sets its clip before calling this. The operator goes back to OVER for the painting that
  // follows.
  cairo_set_operator(cc, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cc);
  cairo_set_operator(cc, CAIRO_OPERATOR_OVER);
  // Cairo applies the last call first: a local point is moved so that the area's top left is 0,
  // scaled to pixels and then shifted by the fraction. This matches the place computed by
  // keptImagePlace.
  cairo_translate(cc, fraction.x, fraction.y);
  cairo_scale(cc, scale, scale);
  cairo_translate(cc, -area.left, -area.top);
}

// Sets `cr` to device space scaled by `scale` about the device point where
// the matrix `full` places the local point `o`.
void scaleAboutDevicePoint(cairo_t* cr, const cairo_matrix_t& full, Point o, double scale) {
  // Uses just the scale and shift of the matrix, so it is right for matrices without a turn, which
  // the callers have tested for.
  const double cx = full.xx * o.x + full.x0, cy = full.yy * o.y + full.y0;
  cairo_identity_matrix(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -cx, -cy);
}

}  // namespace

Rect RepaintBoundary::areaToKeep() const {
  const Rect box = Rect::fromLTRB(-reach_.left, -reach_.top, size().width + reach_.right, size().height + reach_.bottom);
  if (!keeping_.wholePaint) return box;
  // Rounded out to 8 units, so that a slightly larger painting keeps the image.
  const Rect all = box.expandToInclude(subtreeBounds());
  constexpr double kStep = 8;
  // A painting from -3 to 101 is kept as -8 to 104, so one that grows to 103 still has the same
  // area and the image need not be allocated again.
  return Rect::fromLTRB(std::floor(all.left / kStep) * kStep, std::floor(all.top / kStep) * kStep,
                        std::ceil(all.right() / kStep) * kStep, std::ceil(all.bottom() / kStep) * kStep);
}

void RepaintBoundary::setReach(EdgeInsets reach) {
  if (reach == reach_) return;
  reach_ = reach;
  // The reach is part of the area that is kept, so the present image may lack pixels at the new
  // edges.
  stale_ = true;
  markNeedsPaint();
}

void RepaintBoundary::setKept(bool kept) {
  if (kept == kept_) return;
  kept_ = kept;
  if (!kept) {
    // Frees the pixels while the node paints straight through. The two flags belong with it: with
    // no image left, the next one cannot be mended region by region.
    cache_ = Image();  // made again, whole, once kept again
    stale_ = true;
    cacheWhole_ = false;
  }
  markNeedsPaint();
}

Size RepaintBoundary::performLayout(const BoxConstraints& c) {
  // Laid out again under the same constraints to the same size (the kept
  // backdrop of a screen rebuilt into a new parent): the image still shows
  // the subtree, since a change inside marked it out of date already.
  const bool same = keptConstraints();
  const Size before = sizeBeforeLayout();
  const Size s = Node::performLayout(c);
  if (!same || !(c.constrain(s) == before)) stale_ = true;
  return s;
}

// The way to paint without an image. DarkenedBoundary has its own version, so that its darkening
// shows on this way too.
void RepaintBoundary::paintDirectly(PaintContext& ctx) { Node::paint(ctx); }

// Decides in steps how much of the kept image still holds: whether an image can be used at all,
// whether its size and place fit, and whether its content is current. Only after that does it
// render, wholly or by region, and copy the image to the target. Each failed check sets stale_,
// and clears cacheWhole_ where old pixels must not be built upon.
void RepaintBoundary::paint(PaintContext& ctx) {
  cairo_matrix_t m;
  cairo_get_matrix(ctx.cr, &m);
  if (!kept_ || m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) {
    // What changes meanwhile is not in the image: it is made whole next time.
    stale_ = true;
    cacheWhole_ = false;
    return paintDirectly(ctx);
  }
  // Put (back) into the tree since it last painted: whatever changed while
  // it was out of it is not in the image, which is made whole again.
  if (!painted_) {
    stale_ = true;
    cacheWhole_ = false;
  }
  const double scale = std::max(m.xx, m.yy);
  // While the image is current its own area is used again, so the subtree's bounds are computed
  // just when something is to be rendered.
  const Rect area = stale_ || !cache_ ? areaToKeep() : cacheArea_;
  const KeptImagePlace place = keptImagePlace(m, area, scale);
  const Point fraction = place.fraction;
  const int w = place.width, h = place.height;
  // The image has to match the wanted pixel size exactly, because it is copied and not scaled. A
  // new one holds no picture yet, so cacheWhole_ is cleared and the render below covers all of it.
  if (!cache_ || cacheScale_ != scale || cache_.width() != w || cache_.height() != h) {
    cache_ = Image();  // the old pixels go before the new ones are made
    cache_ = Image::create(w, h, scale);
    cacheScale_ = scale;
    ++allocations_;
    stale_ = true;
    cacheWhole_ = false;
  }
  // A move by whole device pixels leaves the fraction as it is and reuses the image. A move by
  // half a pixel changes it, and the edges have to be rendered again for the new position.
  if (!(fraction == cacheFraction_) || !(area == cacheArea_)) {
    cacheFraction_ = fraction;
    cacheArea_ = area;
    stale_ = true;
    cacheWhole_ = false;
  }
  if (stale_) {
    ++renders_;
    // A partial frame at the same place repaints the cache only inside the
    // damaged regions, rounded out to whole cache pixels (the tree paints
    // every part that reaches them); else the whole subtree.
    std::vector<Rect> regions, boxes;  // root coordinates, cache pixels
    // Mending in parts needs a frame with known damage, an image that was complete before and the
    // same transform to the root. If the layer had moved, the frame's regions would not tell which
    // of its pixels are out of date.
    const bool partial = ctx.damage && cacheWhole_ && cachedToRoot_ == ctx.toRoot;
    if (partial) {
      // Where something inside changed, when every such place is known: the
      // frame may repaint much more over the image (a burst flying past).
      // The areas widen for antialiased edges as the frame's regions do.
      const bool known = ctx.tree && !staleUnknown_ && staleSeen_ == ctx.tree->unplacedDamage();
      const double widen = known ? 2 : 0;
      const auto inv = ctx.toRoot.inverse();
      for (const Rect& changed : known ? staleAreas_ : *ctx.damage) {
        const Rect d = changed.inflate(widen);
        // Without an inverse the damage cannot be placed in this node, so the whole area counts as
        // damaged.
        const Rect local = inv ? inv->mapRect(d) : area;
        // Rounded outwards and cut to the image. At a scale of 2, an area starting at 0 and a
        // fraction of 0.25, damage from 10 to 20 becomes pixels 20 to 41.
        const double l = std::max(0.0, std::floor((local.left - area.left) * scale + fraction.x));
        const double t = std::max(0.0, std::floor((local.top - area.top) * scale + fraction.y));
        const double r = std::min(double(w), std::ceil((local.right() - area.left) * scale + fraction.x));
        const double b = std::min(double(h), std::ceil((local.bottom() - area.top) * scale + fraction.y));
        // This damage misses the image altogether.
        if (r <= l || b <= t) continue;
        boxes.push_back(Rect(l, t, r - l, b - t));
        // The regions are computed back from the rounded boxes and not taken from the damage
        // itself. The pixels inside the boxes are cleared, so everything that reaches them has to
        // be painted, including what touches just the rounded edge.
        regions.push_back(ctx.toRoot.mapRect(Rect((l - fraction.x) / scale + area.left,
                                                  (t - fraction.y) / scale + area.top, (r - l) / scale,
                                                  (b - t) / scale)));
      }
    }
    // Regions over the whole image (the window repainted around it) paint it whole.
    const bool whole = std::any_of(boxes.begin(), boxes.end(), [&](const Rect& b) {
      return b.left <= 0 && b.top <= 0 && b.right() >= w && b.bottom() >= h;
    });
    // There are three outcomes: all of the image is rendered, some regions are, or, when the
    // damage misses the image, nothing is and the old pixels stand.
    if (!partial || whole) renderCache(ctx, nullptr, boxes);
    else if (!regions.empty()) renderCache(ctx, &regions, boxes);
    stale_ = false;
    staleAreas_.clear();
    staleUnknown_ = false;
    // Remembers the tree's count of damage without a known place. If the count has moved by the
    // next render, staleAreas_ may be incomplete and the frame's own damage is used instead.
    staleSeen_ = ctx.tree ? ctx.tree->unplacedDamage() : 0;
    cacheWhole_ = true;
    cachedToRoot_ = ctx.toRoot;
  }
  paintImageOver(ctx.cr, cache_, place.originX, place.originY);
  // These panels read what lies behind them, the image included, so they come after it.
  if (keeping_.liveReaders) paintLiveReaders(ctx);
}

// Renders the subtree into the image. With `regions` given, just the matching `boxes` are cleared
// and painted; with a null pointer the boxes are ignored and all of the image is made. The cached
// area, fraction and scale must be set before the call.
void RepaintBoundary::renderCache(PaintContext& ctx, const std::vector<Rect>* regions,
                                  const std::vector<Rect>& boxes) {
  cairo_t* cc = cairo_create(cache_.surface());
  if (regions) {
    for (const Rect& b : boxes) cairo_rectangle(cc, b.left, b.top, b.width, b.height);
    // The clip limits the clearing as well as the painting, so pixels outside the boxes survive.
    cairo_clip(cc);
    // The frosted panels in these regions are found again as they are met.
    std::erase_if(live_, [&](const std::weak_ptr<Node>& wn) {
      auto n = wn.lock();
      if (!n || !isBelow(n.get())) return true;
      // An entry touching a region is dropped, because painting that region meets the panel again
      // and deferReader adds it back if it is still to be deferred. Entries elsewhere stay, since
      // their part of the subtree may not be visited.
      auto toRoot = n->transformToRoot();
      return toRoot && overlapsAny(toRoot->mapRect(n->layoutExtent()), *regions);
    });
  } else {
    live_.clear();
  }
  // The matching restore returns to pixel space but keeps the clip set above. filterCache
  // therefore acts on just the pixels painted now; those outside were already filtered in an
  // earlier render.
  cairo_save(cc);
  beginKeptImagePaint(cc, cacheFraction_, cacheScale_, cacheArea_);
  PaintContext inner{cc, ctx.tree, ctx.toRoot, regions};
  // With the layer set, frosted panels met while painting register themselves here instead of
  // blurring the pixels of this image.
  inner.layer = keeping_.liveReaders ? this : nullptr;
  Node::paint(inner);
  cairo_restore(cc);
  filterCache(cc);
  cairo_destroy(cc);
}

// Walks up the parents from `n`. The node itself counts as below itself, and null gives false.
bool RepaintBoundary::isBelow(const Node* n) const {
  for (; n; n = n->parent())
    if (n == this) return true;
  return false;
}

// Called by a panel about to paint into this layer's image. True means the panel is on the live
// list and must not paint now; false means it has to paint itself at once.
bool RepaintBoundary::deferReader(Node& reader, PaintContext& ctx) {
  // Inside a pushed group the panel is subject to an effect applied when the group ends, such as a
  // fade. Painted later, outside the group, it would miss that effect.
  if (cairo_get_group_target(ctx.cr) != cairo_get_target(ctx.cr)) return false;
  // A ClipPath between the panel and this layer would not be in force when the panel is painted
  // afterwards.
  for (const Node* n = reader.parent(); n && n != this; n = n->parent())
    if (dynamic_cast<const ClipPath*>(n)) return false;
  // A deferred panel can be painted in frames where its content has not changed, so from now on it
  // keeps an image of its children. The image is marked stale because none has been made yet.
  if (auto* frosted = dynamic_cast<BackdropBlur*>(&reader); frosted && !frosted->keepChild_) {
    frosted->keepChild_ = true;
    frosted->childStale_ = true;
  }
  // Repeated renders can meet a panel that is still listed, and listing it twice would paint it
  // twice.
  for (auto& w : live_)
    if (w.lock().get() == &reader) return true;
  live_.push_back(reader.weak_from_this());
  return true;
}

void RepaintBoundary::paintLiveReaders(PaintContext& ctx) {
  // Drops panels that were destroyed or moved elsewhere. The loops below depend on it: they use
  // the locked pointer without a test, and the walk up the parents ends because it is sure to meet
  // this node.
  std::erase_if(live_, [this](const std::weak_ptr<Node>& w) {
    auto n = w.lock();
    return !n || !isBelow(n.get());
  });
  for (auto& w : live_) {
    auto n = w.lock();
    if (!n->laidOut_) continue;
    Matrix toLayer;
    // Each parent's transform goes in front, so the product takes points from the panel's
    // coordinates to this layer's. For panel P in box B it is B's transform times P's.
    for (Node* a = n.get(); a != this; a = a->parent()) toLayer = a->transformToParent() * toLayer;
    PaintContext live{ctx.cr, ctx.tree, ctx.toRoot * toLayer, ctx.damage};
    // After a first paint the recorded extent is used; before that the extent known from layout
    // has to serve.
    const Rect extent = n->painted_ ? n->extent_ : n->layoutExtent();
    if (ctx.damage && !overlapsAny(live.toRoot.mapRect(extent), *ctx.damage)) continue;
    cairo_save(ctx.cr);
    toLayer.applyTo(ctx.cr);
    n->paint(live);
    cairo_restore(ctx.cr);
    // The panel is painted here directly, so its place in the root is also recorded here.
    n->recordPaint(live.toRoot);
  }
}

void RepaintBoundary::noteStaleAreas(const Rect* areas, std::size_t count) {
  // Only while the image is to be painted again: a change it does not hold
  // (a frosted panel painted live over it) leaves it as it is.
  if (!stale_ || staleUnknown_) return;
  constexpr std::size_t kMostAreas = 2048;
  // The limit is on the total: 2048 areas still fit, one more gives up the list. The unknown flag
  // then holds until the next render, which uses the frame's damage and starts a new list.
  if (staleAreas_.size() + count > kMostAreas) {
    staleUnknown_ = true;  // the frame's regions, as they come
    staleAreas_.clear();
    return;
  }
  staleAreas_.insert(staleAreas_.end(), areas, areas + count);
}

// Takes the image and all that describes it from a node of the same type, so that the subtree need
// not be rendered anew. The flags and the place move with the pixels, since an image paired with
// another node's area or fraction would be shown at the wrong spot.
void RepaintBoundary::takePaintFrom(Node& old) {
  auto& o = static_cast<RepaintBoundary&>(old);
  staleAreas_ = std::move(o.staleAreas_);
  staleUnknown_ = o.staleUnknown_;
  staleSeen_ = o.staleSeen_;
  cache_ = std::move(o.cache_);
  o.cache_ = Image();
  cacheScale_ = o.cacheScale_;
  cacheArea_ = o.cacheArea_;
  cacheFraction_ = o.cacheFraction_;
  stale_ = o.stale_;
  cacheWhole_ = o.cacheWhole_;
  cachedToRoot_ = o.cachedToRoot_;
  live_ = std::move(o.live_);
  // The image was made for the old node's reach, and another reach means another area to keep.
  if (!(o.reach_ == reach_)) stale_ = true;
}

void DarkenedBoundary::setDarken(double darken) {
  if (darken == darken_) return;
  darken_ = darken;
  markNeedsPaint();
}

void DarkenedBoundary::paintDirectly(PaintContext& ctx) {
  if (darken_ <= 0) return Node::paint(ctx);
  // The darkening colours whatever is already on its target. Within a group that is this subtree
  // alone; without one, the things behind it would be darkened as well.
  cairo_push_group(ctx.cr);
  Node::paint(ctx);
  filterCache(ctx.cr);
  cairo_pop_group_to_source(ctx.cr);
  cairo_paint(ctx.cr);
}

void DarkenedBoundary::filterCache(cairo_t* cr) {
  if (darken_ <= 0) return;
  // ATOP paints black just where there is something already and leaves the alpha as it was, so
  // clear pixels stay clear. With darken at 0.3, the colours come out at 70 % of their strength.
  cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
  cairo_set_source_rgba(cr, 0, 0, 0, std::clamp(darken_, 0.0, 1.0));
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
}

KeptPicture::KeptPicture(double opacity, double scale, NodePtr child, Around around)
    : opacity_(opacity), scale_(scale), around_(around) {
  addChild(std::move(child));
}

void KeptPicture::setLook(double opacity, double scale) {
  if (opacity == opacity_ && scale == scale_) return;
  const bool moved = scale != scale_;
  opacity_ = opacity;
  scale_ = scale;
  // The picture stays as it is: only where it lies is painted again.
  ownChange_ = true;
  // A new scale changes where the node's points land in the parent, and with that the area to
  // repaint. A new opacity leaves the geometry alone.
  if (moved) transformChanged();
  else markNeedsPaint();
  ownChange_ = false;
}

void KeptPicture::setKeeping(Keeping keeping) {
  if (keeping == keeping_) return;
  keeping_ = keeping;
  // Painted the same either way, up to rounding: the next frame repaints it.
  ownChange_ = true;
  markNeedsPaint();
  ownChange_ = false;
}

Matrix KeptPicture::transformToParent() const {
  if (scale_ == 1) return Node::transformToParent();
  const Point o = Alignment::center().within(size());
  return Matrix::translation(offset() + o) * Matrix::scaling(scale_) * Matrix::translation(-o);
}

Size KeptPicture::performLayout(const BoxConstraints& c) {
  const bool same = keptConstraints();
  const Size before = sizeBeforeLayout();
  const Size s = Node::performLayout(c);
  if (!same || !(c.constrain(s) == before)) stale_ = true;
  return s;
}

std::size_t KeptPicture::keptBytes() const {
  std::size_t bytes = 0;
  // Counts 4 bytes per pixel, so an image of 100 x 50 takes 20000 bytes. The backdrop that the
  // tree keeps for this node is added on top.
  for (const Image* i : {&cache_, &middle_})
    if (*i) bytes += std::size_t(i->width()) * std::size_t(i->height()) * 4;
  if (tree()) bytes += tree()->keptBackdropBytes(this);
  return bytes;
}

void KeptPicture::dropImages() {
  cache_ = Image();
  middle_ = Image();
  // Without this mark a newly created image would be taken for a finished one and shown empty.
  stale_ = true;
}

// The tree is told before Node::detach, as tree() is needed to reach it. The images are not
// dropped here in that case; without a tree they are.
void KeptPicture::detach() {
  if (tree()) {
    tree()->releaseBackdrop(this);
    tree()->pictureDetached(this);
  } else {
    dropImages();
  }
  Node::detach();
}

void KeptPicture::paintStraight(PaintContext& ctx) {
  if (opacity_ >= 1) return Node::paint(ctx);
  paintFadedGroup(ctx, subtreeBounds(), opacity_, [&] { Node::paint(ctx); });
}

// Chooses one of four ways to show the subtree: straight through, as a soft picture made of two
// images, as a picture made at stepped scales, or as one image at full size that is scaled and
// faded. The last three render the subtree just when it is out of date, so a running animation of
// the scale or opacity costs image copies instead of repaints.
void KeptPicture::paint(PaintContext& ctx) {
  if (opacity_ <= 0) return;
  cairo_matrix_t m;
  cairo_get_matrix(ctx.cr, &m);
  // At rest, at full opacity and size, an image would bring nothing but memory use, unless the
  // node is set to keep it anyway.
  const bool still = opacity_ >= 1 && scale_ == 1 && keeping_ == Keeping::whileChanging;
  if (still || keeping_ == Keeping::never || scale_ <= 0 || m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) {
    dropImages();
    if (ctx.tree) ctx.tree->releaseBackdrop(this);
    return paintStraight(ctx);
  }
  if (keepsBackdrop_ && ctx.tree) {
    // All it may cover while it changes: its area at full size and beyond.
    const auto local = transformToParent().inverse();
    const Rect all = Rect({0, 0}, size()).expandToInclude(subtreeBounds());
    if (local && scale_ <= 1)
      ctx.tree->keepBackdropUnder(this, (ctx.toRoot * *local * Node::transformToParent()).mapRect(all), ctx.cr);
    else
      ctx.tree->releaseBackdrop(this);
  }
  // Where the picture lies at its full size: the matrix without this
  // node's scale about its centre.
  const Point o = Alignment::center().within(size());
  // With a device scale of 2 and the node at a scale of 0.5, m.xx is 1 and full.xx comes out as 2.
  // The image is made for the full size, which stays the same while scale_ changes from frame to
  // frame.
  cairo_matrix_t full = m;
  cairo_matrix_translate(&full, o.x, o.y);
  cairo_matrix_scale(&full, 1 / scale_, 1 / scale_);
  cairo_matrix_translate(&full, -o.x, -o.y);
  // Undoing the scale leaves rounding noise, which must not make the image
  // look out of date.
  auto steady = [](double v) { return std::round(v * 4096) / 4096; };
  // Rounded to steps of 1/4096, so 1.99999 becomes 2. The comparisons with the cached scale and
  // fraction below are exact and would fail on such a difference.
  full.xx = steady(full.xx);
  full.yy = steady(full.yy);
  full.x0 = steady(full.x0);
  full.y0 = steady(full.y0);
  const double deviceScale = std::max(full.xx, full.yy);
  Rect area = cacheArea_;
  if (stale_ || !cache_) {
    // Rounded out to 8 units, so that a slightly larger painting keeps the image.
    const Rect all = Rect({0, 0}, size()).expandToInclude(subtreeBounds());
    constexpr double kStep = 8;
    area = Rect::fromLTRB(std::floor(all.left / kStep) * kStep, std::floor(all.top / kStep) * kStep,
                          std::ceil(all.right() / kStep) * kStep, std::ceil(all.bottom() / kStep) * kStep);
  }
  // The two special ways lay out their images differently from the plain one and keep their own
  // checks on them. All three share cache_ and stale_.
  if (around_ == Around::soft)
    return paintSoftAround(ctx, Matrix{full.xx, full.yx, full.xy, full.yy, full.x0, full.y0}, area, deviceScale);
  if (keeping_ == Keeping::stepped) return paintStepped(ctx, full, area, deviceScale);
  const KeptImagePlace place = keptImagePlace(full, area, deviceScale);
  if (!cache_ || cacheScale_ != deviceScale || cache_.width() != place.width || cache_.height() != place.height) {
    cache_ = Image();  // the old pixels go before the new ones are made
    cache_ = Image::create(place.width, place.height, deviceScale);
    cacheScale_ = deviceScale;
    stale_ = true;
  }
  if (!(place.fraction == cacheFraction_) || !(area == cacheArea_)) {
    // The fraction and area are stored before rendering, since renderPicture takes the image's
    // place from them.
    cacheFraction_ = place.fraction;
    cacheArea_ = area;
    stale_ = true;
  }
  if (stale_) renderPicture(ctx);
  cairo_save(ctx.cr);
  if (!covered_.isEmpty()) {
    // All but the whole device pixels inside the covered area.
    const Rect hole = Matrix{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0}.mapRect(covered_);
    // Rounded inwards, so that pixels the covered area fills only in part are still painted. A
    // hole from 10.3 to 20.7 leaves out 11 to 20.
    const double l = std::ceil(hole.left), t = std::ceil(hole.top), r = std::floor(hole.right()),
                 b = std::floor(hole.bottom());
    if (r > l && b > t) {
      constexpr double kFar = 1 << 20;
      cairo_identity_matrix(ctx.cr);
      // Under the even-odd rule a point inside both rectangles counts as outside. The clip is
      // therefore everything but the inner one.
      cairo_set_fill_rule(ctx.cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_rectangle(ctx.cr, -kFar, -kFar, 2 * kFar, 2 * kFar);
      cairo_rectangle(ctx.cr, l, t, r - l, b - t);
      cairo_clip(ctx.cr);
      cairo_set_matrix(ctx.cr, &m);
    }
  }
  // Device space: the full-size picture scaled about the centre's pixel.
  scaleAboutDevicePoint(ctx.cr, full, o, scale_);
  if (scale_ >= 0.75) {
    // Sampled between pixels, as cairo's default filter samples at that size.
    paintImageBilinear(ctx.cr, cache_, place.originX, place.originY, std::min(1.0, opacity_));
  } else {
    // For a stronger reduction the sampling is left to cairo's default filter.
    cairo_set_source_surface(ctx.cr, cache_.surface(), place.originX, place.originY);
    cairo_paint_with_alpha(ctx.cr, std::min(1.0, opacity_));
  }
  cairo_restore(ctx.cr);
}

// Renders all of the subtree into cache_, without a clip or regions. The image, its scale, area
// and fraction must be set before the call.
void KeptPicture::renderPicture(PaintContext& ctx) {
  ++renders_;
  cairo_t* cc = cairo_create(cache_.surface());
  beginKeptImagePaint(cc, cacheFraction_, cacheScale_, cacheArea_);
  PaintContext inner{cc, ctx.tree, ctx.toRoot, nullptr};
  Node::paint(inner);
  cairo_destroy(cc);
  stale_ = false;
}

double KeptPicture::steppedScale(double deviceScale, double largest) {
  // Shown at most 5 % larger than made: a picture that overshoots its rest
  // size a little is not made again at the next step up.
  const double k = std::ceil(2 * std::log2(deviceScale / 1.05) - 1e-9);
  // The result is never below 0.5, and `largest` limits it from above. The inner max keeps the
  // bounds in order should `largest` be smaller than 0.5.
  return std::clamp(std::pow(2.0, k / 2), 0.5, std::max(0.5, largest));
}

void KeptPicture::paintStepped(PaintContext& ctx, const cairo_matrix_t& full, const Rect& area, double deviceScale) {
  // The largest step at the window's pixel ratio, in eighths: the device
  // scale over the scale of what holds it (its own look left out, as in
  // `full`).
  const double held = std::hypot(ctx.toRoot.xx, ctx.toRoot.yx) / scale_;
  // Rounding the ratio to eighths takes out the noise of the division: 1.99 becomes 2. Without a
  // usable scale of the holder there is no upper limit.
  const double largest = held > 0 ? largestStep_ * std::round(deviceScale / held * 8) / 8 : INFINITY;
  const double made = steppedScale(deviceScale, largest);
  const int w = int(std::ceil(area.width * made)), h = int(std::ceil(area.height * made));
  // An area without extent needs no image.
  if (w <= 0 || h <= 0) return;
  // An image kept on the pixel grid before (at rest) is not one of these.
  if (!cache_ || middle_ || cacheScale_ != made || cache_.width() != w || cache_.height() != h ||
      !(area == cacheArea_) || !(cacheFraction_ == Point{0, 0})) {
    dropImages();
    cache_ = Image::create(w, h, made);
    cacheScale_ = made;
    cacheArea_ = area;
    cacheFraction_ = {0, 0};
    stale_ = true;
  }
  if (stale_) renderPicture(ctx);
  // Device space: the image's pixels over the area as the full matrix
  // places it, scaled about the box's centre.
  cairo_save(ctx.cr);
  scaleAboutDevicePoint(ctx.cr, full, Alignment::center().within(size()), scale_);
  // The context is in device pixels here. The area's top left goes to its full-size place, and the
  // next line turns image pixels into device ones: a picture made at 1.41 for a full scale of 1.2
  // is drawn at about 0.85. The scaling about the centre, set before, applies on top.
  cairo_translate(ctx.cr, full.x0 + area.left * full.xx, full.y0 + area.top * full.yy);
  cairo_scale(ctx.cr, full.xx / made, full.yy / made);
  paintImageBilinear(ctx.cr, cache_, 0, 0, std::min(1.0, opacity_));
  cairo_restore(ctx.cr);
}

// Splits the picture in two: a sharp image of the middle at the device scale, and an image of the
// whole at half that scale, of which just the part around the middle is shown. Half the scale
// means about a quarter of the pixels, and what lies outside is taken to be soft enough for it.
// Both are made together, under one stale_ flag.
void KeptPicture::paintSoftAround(PaintContext& ctx, const Matrix& full, const Rect& area,
                                  double deviceScale) {
  // The middle: the box and a margin (the steep part of a glow just past
  // it), at the device scale and on its pixel grid.
  constexpr double kStep = 8, kMargin = 16;
  const Rect box = Rect({0, 0}, size()).inflate(kMargin);
  // Rounded out to 8 units like the area itself, then cut to it, so the middle does not reach past
  // what the whole picture holds.
  const Rect middle = Rect::fromLTRB(std::max(area.left, std::floor(box.left / kStep) * kStep),
                                     std::max(area.top, std::floor(box.top / kStep) * kStep),
                                     std::min(area.right(), std::ceil(box.right() / kStep) * kStep),
                                     std::min(area.bottom(), std::ceil(box.bottom() / kStep) * kStep));
  cairo_matrix_t m;
  cairo_matrix_init(&m, full.xx, full.yx, full.xy, full.yy, full.x0, full.y0);
  const KeptImagePlace place = keptImagePlace(m, middle, deviceScale);
  // The whole picture at half the device scale, for the soft rest.
  const double ringScale = deviceScale / 2;
  const int ringWidth = int(std::ceil(area.width * ringScale)) + 1;
  const int ringHeight = int(std::ceil(area.height * ringScale)) + 1;
  if (!cache_ || !middle_ || cacheScale_ != deviceScale || cache_.width() != ringWidth ||
      cache_.height() != ringHeight || middle_.width() != place.width || middle_.height() != place.height) {
    cache_ = Image();  // the old pixels go before the new ones are made
    middle_ = Image();
    cache_ = Image::create(ringWidth, ringHeight, ringScale);
    middle_ = Image::create(place.width, place.height, deviceScale);
    // This holds the device scale and not that of cache_, which is half of it, so the comparison
    // above has to use the device scale too.
    cacheScale_ = deviceScale;
    stale_ = true;
  }
  if (!(place.fraction == cacheFraction_) || !(area == cacheArea_)) {
    cacheFraction_ = place.fraction;
    cacheArea_ = area;
    stale_ = true;
  }
  if (stale_) {
    ++renders_;
    PaintContext inner{nullptr, ctx.tree, ctx.toRoot, nullptr};
    inner.cr = cairo_create(cache_.surface());
    // The half-scale image begins exactly at the area's corner and is stretched when shown, so it
    // needs no pixel fraction. The middle image is aligned to the device grid and gets one.
    beginKeptImagePaint(inner.cr, {0, 0}, ringScale, area);
    Node::paint(inner);
    cairo_destroy(inner.cr);
    inner.cr = cairo_create(middle_.surface());
    beginKeptImagePaint(inner.cr, cacheFraction_, deviceScale, middle);
    Node::paint(inner);
    cairo_destroy(inner.cr);
    stale_ = false;
    // Where the soft picture holds any colour, band by band.
    ringSpans_.clear();
    // Cairo requires a flush before the pixels of an image surface are read directly.
    cairo_surface_flush(cache_.surface());
    const unsigned char* data = cairo_image_surface_get_data(cache_.surface());
    const int stride = cairo_image_surface_get_stride(cache_.surface());
    constexpr int kBand = 8;
    // Finds for each band of 8 rows the span that holds colour. Two rows with colour in 10 to 20
    // and in 5 to 15 give one span of 5 to 20, the right end not included. Bands that are entirely
    // clear are left out.
    for (int top = 0; top < cache_.height(); top += kBand) {
      const int bottom = std::min(cache_.height(), top + kBand);
      int left = cache_.width(), right = 0;
      for (int y = top; y < bottom; ++y) {
        // Reads a pixel as one 32-bit word; a word of 0 is a clear pixel.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        int x = 0;
        while (x < left && row[x] == 0) ++x;
        // The scan stops at the edges found so far, as pixels between them cannot widen the span.
        left = std::min(left, x);
        int xr = cache_.width();
        while (xr > right && row[xr - 1] == 0) --xr;
        right = std::max(right, xr);
      }
      if (right > left) ringSpans_.push_back({left, top, right, bottom});
    }
  }
  // Device space: the full-size picture scaled about the centre's pixel.
  const Point o = Alignment::center().within(size());
  const double cx = full.xx * o.x + full.x0, cy = full.yy * o.y + full.y0;
  auto toDevice = [&](double x, double y) {
    return Point{cx + (full.xx * x + full.x0 - cx) * scale_, cy + (full.yy * y + full.y0 - cy) * scale_};
  };
  auto scaled = [&] {
    cairo_identity_matrix(ctx.cr);
    cairo_translate(ctx.cr, cx, cy);
    cairo_scale(ctx.cr, scale_, scale_);
    cairo_translate(ctx.cr, -cx, -cy);
  };
  // The middle image takes the filtered copy inside its edge pixels (a
  // bilinear filter there would blend in what lies past the image).
  const Point ma = toDevice(middle.left, middle.top), mb = toDevice(middle.right(), middle.bottom());
  // Rounded inwards with one more pixel off: a middle from 10.2 to 90.6 is filled from 12 to 89.
  // The ring takes over the pixels given up here.
  const double l = std::ceil(ma.x) + 1, t = std::ceil(ma.y) + 1;
  const double r = std::floor(mb.x) - 1, b = std::floor(mb.y) - 1;
  const Point aa = toDevice(area.left, area.top), ab = toDevice(area.right(), area.bottom());
  const double al = std::floor(aa.x) - 1, at = std::floor(aa.y) - 1;
  const double ar = std::ceil(ab.x) + 1, abm = std::ceil(ab.y) + 1;
  const double alpha = std::min(1.0, opacity_);
  cairo_save(ctx.cr);
  cairo_identity_matrix(ctx.cr);
  if (r > l && b > t) {
    cairo_rectangle(ctx.cr, l, t, r - l, b - t);
    // The inner save keeps this clip to the middle image alone; the ring below needs a clip of its
    // own.
    cairo_save(ctx.cr);
    cairo_clip(ctx.cr);
    scaled();
    cairo_set_source_surface(ctx.cr, middle_.surface(), place.originX, place.originY);
    cairo_pattern_set_filter(cairo_get_source(ctx.cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(ctx.cr, alpha);
    cairo_restore(ctx.cr);
  }
  // Around it, the nearest pixel of the half-scale picture, where it holds
  // any colour (a device pixel past a band's span, a pixel of margin
  // aside, samples a clear one). All of it whole device pixels.
  const cairo_rectangle_int_t outer{int(al), int(at), int(ar - al), int(abm - at)};
  cairo_region_t* ring = cairo_region_create_rectangle(&outer);
  // The middle is cut out of the ring, because pixels painted twice would show too strongly
  // wherever the picture is translucent. When the middle is too small to be painted, the ring
  // covers it.
  if (r > l && b > t) {
    const cairo_rectangle_int_t inner{int(l), int(t), int(r - l), int(b - t)};
    cairo_region_subtract_rectangle(ring, &inner);
  }
  std::vector<cairo_rectangle_int_t> spans;
  spans.reserve(ringSpans_.size());
  // The spans are in pixels of the half-scale image. Dividing by ringScale gives local units,
  // which toDevice then takes to the screen, with a pixel of margin on every side.
  for (const auto& span : ringSpans_) {
    const Point a = toDevice(area.left + span[0] / ringScale, area.top + span[1] / ringScale);
    const Point b = toDevice(area.left + span[2] / ringScale, area.top + span[3] / ringScale);
    const int x0 = int(std::floor(a.x)) - 1, y0 = int(std::floor(a.y)) - 1;
    spans.push_back({x0, y0, int(std::ceil(b.x)) + 1 - x0, int(std::ceil(b.y)) + 1 - y0});
  }
  cairo_region_t* held = cairo_region_create_rectangles(spans.data(), int(spans.size()));
  // What remains is the part around the middle that holds colour, so clear surroundings are not
  // blended at all.
  cairo_region_intersect(ring, held);
  cairo_region_destroy(held);
  clipToDeviceRegion(ctx.cr, ring);
  cairo_region_destroy(ring);
  scaled();
  // Turns pixels of the half-scale image into device pixels, beginning at the area's corner. With
  // equal device scales on both axes this is a factor of 2, before the node's own scale.
  cairo_translate(ctx.cr, full.xx * area.left + full.x0, full.yy * area.top + full.y0);
  cairo_scale(ctx.cr, full.xx / ringScale, full.yy / ringScale);
  paintImageNearest(ctx.cr, cache_, alpha);
  cairo_restore(ctx.cr);
}

// ================================================================ painting

void Gradient::apply(cairo_t* cr, const Rect& r, double opacity) const {
  cairo_pattern_t* pat;
  if (kind == Kind::radial) {
    // A radial gradient uses `begin` as its centre, and its radius is a fraction of the shorter
    // side: 0.5 in a box of 100 x 60 gives 30. `end` is not used.
    Point c = r.topLeft() + begin.within(r.size());
    pat = cairo_pattern_create_radial(c.x, c.y, 0, c.x, c.y, radius * std::min(r.width, r.height));
  } else {
    Point a = r.topLeft() + begin.within(r.size()), b = r.topLeft() + end.within(r.size());
    pat = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
  }
  size_t n = colors.size();
  for (size_t i = 0; i < n; ++i) {
    // Colours without a stop of their own are placed as if all were spread evenly: three colours
    // stand at 0, 0.5 and 1. A single one stands at 0, which avoids a division by zero.
    double stop = i < stops.size() ? stops[i] : (n > 1 ? double(i) / double(n - 1) : 0.0);
    const Color& col = colors[i];
    cairo_pattern_add_color_stop_rgba(pat, stop, col.r(), col.g(), col.b(), col.a() * opacity);
  }
  cairo_set_source(cr, pat);
  // The context holds its own reference to the pattern by now, so this gives up just the one from
  // creation.
  cairo_pattern_destroy(pat);
}

Path Decoration::shapeFor(const Rect& r) const {
  Path p;
  // The oval fills the rectangle, so it is a circle only when the rectangle is square.
  if (circle) p.addOval(r);
  else p.addRoundedRect(r, radius);
  return p;
}

void Decoration::paint(cairo_t* cr, const Rect& r, double opacity) const {
  // Painted from back to front: shadows, then the fill, then the border. The opacity goes into
  // each colour separately and not through a group, so translucent layers show the ones below
  // them.
  for (const auto& s : shadows) {
    BoxShadow sh = s;
    sh.color = s.color.scaleAlpha(opacity);
    // A circle's shadow is a rounded rectangle whose corners have half the shorter side as radius,
    // which for a square is the same circle.
    paintBoxShadow(cr, r, circle ? std::min(r.width, r.height) / 2 : radius, sh);
  }
  bool fill = color.alpha() > 0 || gradient.kind != Gradient::Kind::none;
  if (fill) {
    cairo_new_path(cr);
    shapeFor(r).addTo(cr);
    // A gradient takes the place of the plain colour; the two are not combined.
    if (gradient.kind != Gradient::Kind::none) gradient.apply(cr, r, opacity);
    else color.apply(cr, opacity);
    cairo_fill(cr);
  }
  if (borderWidth > 0 && borderColor.alpha() > 0) {
    double h = borderWidth / 2;
    Decoration inner = *this;
    // A stroke lies half on either side of its path, so the path is moved in by half the width to
    // keep the border inside the box. On 100 x 50 with a width of 4 and a radius of 12, the path
    // starts at (2, 2), is 96 x 46 and has corners of 10.
    inner.radius = std::max(0.0, radius - h);
    cairo_new_path(cr);
    inner.shapeFor(Rect(r.left + h, r.top + h, r.width - borderWidth, r.height - borderWidth)).addTo(cr);
    borderColor.apply(cr, opacity);
    cairo_set_line_width(cr, borderWidth);
    cairo_stroke(cr);
  }
}

Box::Box(Decoration d, NodePtr child, EdgeInsets padding) : deco_(std::move(d)), padding_(padding) {
  addChild(std::move(child));
}

void Box::setDecoration(Decoration d) {
  deco_ = std::move(d);
  markNeedsPaint();
}

Size Box::performLayout(const BoxConstraints& c) {
  auto* child = firstChild();
  // Without a child: as big as allowed in each bounded direction.
  if (!child)
    return c.constrain({c.hasBoundedWidth() ? c.maxWidth : padding_.horizontal(),
                        c.hasBoundedHeight() ? c.maxHeight : padding_.vertical()});
  // The padding changes the room for the child only; the decoration is painted over the full size.
  Size s = child->layout(c.deflate(padding_));
  child->setOffset({padding_.left, padding_.top});
  return c.constrain({s.width + padding_.horizontal(), s.height + padding_.vertical()});
}

void Box::paint(PaintContext& ctx) {
  deco_.paint(ctx.cr, Rect({0, 0}, size()));
  Node::paint(ctx);
}

bool Box::paintsLike(const Node& other) const {
  const auto& o = static_cast<const Box&>(other);
  return deco_ == o.deco_ && padding_ == o.padding_;
}

bool CustomPaint::paintsLike(const Node& other) const {
  const auto& o = static_cast<const CustomPaint&>(other);
  // Painters are functions and cannot be compared, so a key has to speak for them. Without a key
  // two nodes are taken to differ, even if they draw the same.
  return !paintKey_.empty() && paintKey_ == o.paintKey_ && overflow_ == o.overflow_;
}

bool Text::paintsLike(const Node& other) const {
  const auto& o = static_cast<const Text&>(other);
  // The constraints count as well, because the width decides where lines break and where aligned
  // text stands.
  return text_ == o.text_ && style_ == o.style_ && align_ == o.align_ && maxLines_ == o.maxLines_ &&
         constraints() == o.constraints();
}

bool ImageNode::paintsLike(const Node& other) const {
  const auto& o = static_cast<const ImageNode&>(other);
  // Compares which surface is shown, not its pixels, so two surfaces with the same content count
  // as different.
  return image_.surface() == o.image_.surface() && size_ == o.size_ && fit_ == o.fit_ && alignment_ == o.alignment_ &&
         opacity_ == o.opacity_;
}

// Tells how far the decoration may paint, so it has to cover the shadows and not just the box. A
// repaint region that is too small would leave traces behind.
Rect Box::paintBounds() const {
  Rect box({0, 0}, size());
  Rect r = box;
  for (const BoxShadow& s : deco_.shadows) {
    // A blur is taken to fade out after three sigmas. With a sigma of 4 and a spread of 2 the
    // reach is 12 + 2 + 1 = 15. A negative spread counts as 0, which errs on the large side.
    const double reach = 3 * sigmaForRadius(s.blurRadius) + std::max(0.0, s.spread) + 1;
    r = r.expandToInclude(box.shift(s.offset).inflate(reach));
  }
  return r.inflate(deco_.borderWidth);
}

Rect CustomPaint::paintBounds() const {
  // Without a stated overflow the painter is allowed half the larger side, though at least
  // kDefaultOverflow. A painter that draws further out than this exceeds its repaint area.
  const double overflow = overflow_ ? *overflow_ : std::max(kDefaultOverflow, 0.5 * std::max(size().width, size().height));
  return Rect({0, 0}, size()).inflate(overflow);
}

Rect Text::paintBounds() const {
  // Ink may overhang the logical box (italics, accents, descenders).
  return Rect({0, 0}, size()).inflate(style_.size * 0.5 + (style_.glowColor ? 3 * style_.glowSigma : 0));
}

// Also serves as the area the blur reads around the panel, in BackdropBlur::paint. A sigma of 10
// gives a margin of 31.
Rect BackdropBlur::paintBounds() const { return Rect({0, 0}, size()).inflate(3 * sigma_ + 1); }

CustomPaint::CustomPaint(Painter p, Size size, NodePtr child, Painter fg)
    : painter_(std::move(p)), foreground_(std::move(fg)), preferred_(size) {
  addChild(std::move(child));
}

void CustomPaint::setPainter(Painter p) {
  painter_ = std::move(p);
  markNeedsPaint();
}

void CustomPaint::setForeground(Painter p) {
  foreground_ = std::move(p);
  markNeedsPaint();
}

Size CustomPaint::performLayout(const BoxConstraints& c) {
  if (auto* child = firstChild()) {
    // A child decides the size, and the preferred one applies just when there is none.
    Size s = child->layout(c);
    child->setOffset({0, 0});
    return s;
  }
  return c.constrain(preferred_);
}

void CustomPaint::paint(PaintContext& ctx) {
  if (painter_) {
    // The save and the fresh path keep what the painter does to the context away from the child
    // and the foreground, which are drawn after it in that order.
    cairo_save(ctx.cr);
    cairo_new_path(ctx.cr);
    painter_(ctx.cr, size());
    cairo_restore(ctx.cr);
  }
  Node::paint(ctx);
  if (foreground_) {
    cairo_save(ctx.cr);
    cairo_new_path(ctx.cr);
    foreground_(ctx.cr, size());
    cairo_restore(ctx.cr);
  }
}

NodePtr paintedAround(Point centre, double reach, std::function<void(cairo_t*, Point)> paint) {
  // The box is rounded out to whole units, and the centre is handed on relative to it. For a
  // centre of (10.5, 20) and a reach of 3 the box starts at (7, 17), is 7 x 6, and the painter
  // gets (3.5, 3).
  const double left = std::floor(centre.x - reach), top = std::floor(centre.y - reach);
  const Size box{std::ceil(centre.x + reach) - left, std::ceil(centre.y + reach) - top};
  const Point inBox = centre - Point{left, top};
  auto node = make<CustomPaint>([paint = std::move(paint), inBox](cairo_t* cr, Size) { paint(cr, inBox); }, box);
  // The box already includes the reach, so no extra is claimed around it. The painter has to stay
  // within `reach`, or it draws outside the area that is repainted.
  node->setPaintOverflow(0);
  return make<Positioned>(Positioned::Edges{left, top, {}, {}, box.width, box.height}, node);
}

// ---------------------------------------------------------------- text

namespace {

PangoContext* sharedPangoContext() {
  // Made on first use and then shared by all layouts here, so painted text and Text::measure agree
  // on the metrics.
  static PangoContext* ctx = [] {
    PangoContext* c = pango_font_map_create_context(pango_cairo_font_map_get_default());
    cairo_font_options_t* fo = cairo_font_options_create();
    // Hinting would snap advances and outlines to the pixel grid, and a text's width would then no
    // longer grow evenly with its scale.
    cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(c, fo);
    cairo_font_options_destroy(fo);
    return c;
  }();
  return ctx;
}

void applyStyle(PangoLayout* layout, const TextStyle& st) {
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, st.family.c_str());
  // An absolute size is in device units and not in points, so it does not depend on a font
  // resolution. Pango counts in whole numbers of 1/PANGO_SCALE units, hence the factor here and
  // below.
  pango_font_description_set_absolute_size(fd, st.size * PANGO_SCALE);
  pango_font_description_set_weight(fd, PangoWeight(std::clamp(st.weight, 100, 1000)));
  pango_font_description_set_style(fd, st.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  PangoAttrList* attrs = pango_attr_list_new();
  if (st.letterSpacing != 0)
    pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(st.letterSpacing * PANGO_SCALE)));
  // The line height is a multiple of the font size: 1.5 at size 16 gives lines of 24. At 0 or
  // below the font's own line height applies.
  if (st.height > 0) pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int(st.height * st.size * PANGO_SCALE)));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
}

}  // namespace

Text::Text(std::string text, TextStyle style, TextAlign align, int maxLines)
    : text_(std::move(text)), style_(std::move(style)), align_(align), maxLines_(maxLines) {}

Text::~Text() {
  // The layout is created by ensureLayout on demand and owned by this node, so a text that was
  // never laid out has none to release.
  if (layout_) g_object_unref(layout_);
}

void Text::setText(std::string t) {
  if (t == text_) return;
  text_ = std::move(t);
  // The Pango layout is kept and filled again at the next ensureLayout, instead of being destroyed
  // here.
  layoutStale_ = true;
  markNeedsLayout();
}

void Text::setStyle(TextStyle s) {
  style_ = std::move(s);
  layoutStale_ = true;
  markNeedsLayout();
}

// Brings the Pango layout up to date for `width`, and does nothing if the text, the style and the
// width are as before. An infinite width means that lines are not broken.
void Text::ensureLayout(double width) {
  const bool sameWidth = width == layoutWidth_ || (!std::isfinite(width) && !std::isfinite(layoutWidth_));
  if (layout_ && !layoutStale_ && sameWidth) return;
  layoutWidth_ = width;
  layoutStale_ = false;
  if (!layout_) layout_ = pango_layout_new(sharedPangoContext());
  applyStyle(layout_, style_);
  pango_layout_set_text(layout_, text_.c_str(), -1);
  pango_layout_set_width(layout_, std::isfinite(width) ? int(width * PANGO_SCALE) : -1);
  pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout_, align_ == TextAlign::center ? PANGO_ALIGN_CENTER
                                      : align_ == TextAlign::end  ? PANGO_ALIGN_RIGHT
                                                                  : PANGO_ALIGN_LEFT);
  if (maxLines_ > 0) {
    // A negative height is a number of lines to Pango, not a distance, and it takes effect
    // together with ellipsizing. The other branch resets both, as the layout object is used again.
    pango_layout_set_height(layout_, -maxLines_);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_END);
  } else {
    pango_layout_set_height(layout_, -1);
    pango_layout_set_ellipsize(layout_, PANGO_ELLIPSIZE_NONE);
  }
}

Size Text::performLayout(const BoxConstraints& c) {
  ensureLayout(c.maxWidth);
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  double w = logical.width / double(PANGO_SCALE), h = logical.height / double(PANGO_SCALE);
  // Aligned text fills the width it was given so the alignment shows.
  if (align_ != TextAlign::start && c.hasBoundedWidth()) w = c.maxWidth;
  // Rounded up, so the box is not narrower than its text: 40.2 becomes 41. The constraints may
  // still cut it down.
  return c.constrain({std::ceil(w), std::ceil(h)});
}

void Text::paint(PaintContext& ctx) {
  if (!layout_ || text_.empty()) return;
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  // Text at the start has any offset of its logical box removed, so it begins at the node's left
  // edge. With the other alignments that offset is the alignment itself and has to stay.
  Point origin{align_ == TextAlign::start ? -logical.x / double(PANGO_SCALE) : 0.0, -logical.y / double(PANGO_SCALE)};
  // The glow goes first so that the letters lie on top of it.
  if (style_.glowColor) paintTextGlow(ctx.cr, layout_, origin, *style_.glowColor, style_.glowSigma);
  cairo_save(ctx.cr);
  cairo_move_to(ctx.cr, origin.x, origin.y);
  style_.color.apply(ctx.cr);
  pango_cairo_show_layout(ctx.cr, layout_);
  cairo_restore(ctx.cr);
}

// Measures on one unbounded line, apart from line breaks in the text itself, and returns exact
// values where performLayout rounds up. A layout is built and released for each call.
Size Text::measure(const std::string& text, const TextStyle& style) {
  PangoLayout* l = pango_layout_new(sharedPangoContext());
  applyStyle(l, style);
  pango_layout_set_text(l, text.c_str(), -1);
  PangoRectangle logical;
  pango_layout_get_extents(l, nullptr, &logical);
  g_object_unref(l);
  return {logical.width / double(PANGO_SCALE), logical.height / double(PANGO_SCALE)};
}

// ---------------------------------------------------------------- image

ImageNode::ImageNode(Image image, std::optional<Size> size, BoxFit fit, Alignment a, double opacity)
    : image_(std::move(image)), size_(size), fit_(fit), alignment_(a), opacity_(opacity) {}

void ImageNode::setImage(Image image) {
  image_ = std::move(image);
  markNeedsLayout();
}

Size ImageNode::performLayout(const BoxConstraints& c) {
  Size want = size_ ? *size_ : image_.logicalSize();
  return c.constrain(want);
}

namespace {

// Images drawn turned (cards fanned in a hand, a trick's cards at an angle)
// would go through a transformed, filtered source and a turned clip every
// frame; instead each is rendered once per image, size and device transform
// (the fractional part of its position in eighths of a pixel) and then
// blitted at whole device pixels. A few hundred entries are kept, least
// recently used first out.
struct TurnedImageKey {
  // Compared by address. TurnedImage::source keeps the surface alive for as long as the key is in
  // the cache; otherwise a new surface at the same address would match an old picture.
  cairo_surface_t* surface;
  double xx, yx, xy, yy;  // the device transform's linear part
  int fx, fy;             // fractional device position, eighths of a pixel
  double w, h, ox, oy, sx, sy;
  bool operator==(const TurnedImageKey&) const = default;
};

struct TurnedImageKeyHash {
  size_t operator()(const TurnedImageKey& k) const {
    size_t h = std::hash<const void*>()(k.surface);
    for (double v : {k.xx, k.yx, k.xy, k.yy, k.w, k.h, k.ox, k.oy, k.sx, k.sy})
      h = h * 1000003u ^ std::hash<double>()(v);
    return h * 31 + size_t(k.fx * 8 + k.fy);
  }
};

struct TurnedImage {
  Image rendered;
  int left = 0, top = 0;  // relative to the whole-pixel device position
  Image source;           // keeps the source alive while its key is cached
  KeptUse use;
};

class TurnedImageCache {
 public:
  static constexpr size_t kEntries = 384;
  static constexpr size_t kBytes = 16u << 20;

  // Returns the picture for `key`, calling `make` if there is none, and moves it to the front. The
  // reference stays good until the entry is evicted by a later get or by dropUnused, so it is
  // meant to be used at once.
  const TurnedImage& get(const TurnedImageKey& key, const std::function<TurnedImage()>& make) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      // Splicing moves the list node without copying it, so the iterator stored in the index stays
      // valid.
      order_.splice(order_.begin(), order_, it->second);
      it->second->second.use.touch();
      return it->second->second;
    }
    order_.emplace_front(key, make());
    index_[key] = order_.begin();
    bytes_ += size_t(order_.front().second.rendered.width()) * size_t(order_.front().second.rendered.height()) * 4;
    // Evicts from the back until both limits hold. The entry just made is at the front and is
    // spared even if it alone exceeds the byte limit, because the caller is about to paint it.
    while (order_.size() > 1 && (order_.size() > kEntries || bytes_ > kBytes)) {
      auto& last = order_.back();
      bytes_ -= size_t(last.second.rendered.width()) * size_t(last.second.rendered.height()) * 4;
      index_.erase(last.first);
      order_.pop_back();
    }
    order_.front().second.use.touch();
    return order_.front().second;
  }
  // Drops the pictures no node painted with in its last paint.
  void dropUnused() {
    for (auto it = order_.begin(); it != order_.end();) {
      if (it->second.use.used()) {
        ++it;
        continue;
      }
      // The byte count, the index and the list must change together; a key left in the index would
      // point to an erased list node.
      bytes_ -= size_t(it->second.rendered.width()) * size_t(it->second.rendered.height()) * 4;
      index_.erase(it->first);
      it = order_.erase(it);
    }
  }

 private:
  std::list<std::pair<TurnedImageKey, TurnedImage>> order_;
  std::unordered_map<TurnedImageKey, std::list<std::pair<TurnedImageKey, TurnedImage>>::iterator, TurnedImageKeyHash>
      index_;
  size_t bytes_ = 0;
};

TurnedImageCache& turnedImages() {
  static TurnedImageCache cache = [] {
    // Registered once, when the cache is first asked for. The releaser calls turnedImages() again,
    // so it must not run before this initialization is finished.
    addMemoryReleaser([] { turnedImages().dropUnused(); });
    return TurnedImageCache();
  }();
  return cache;
}

}  // namespace

void ImageNode::paint(PaintContext& ctx) {
  if (!image_ || opacity_ <= 0) return;
  Size is = image_.logicalSize(), s = size();
  if (is.width <= 0 || is.height <= 0) return;
  // An image of 100 x 50 in a node of 200 x 200 gives 2 and 4. Contain then uses 2 for both and
  // leaves bands, cover uses 4 and overflows the node, which the clip in `draw` cuts off.
  double sx = s.width / is.width, sy = s.height / is.height;
  switch (fit_) {
    case BoxFit::fill: break;
    case BoxFit::contain: sx = sy = std::min(sx, sy); break;
    case BoxFit::cover: sx = sy = std::max(sx, sy); break;
    case BoxFit::scaleDown: sx = sy = std::min({sx, sy, 1.0}); break;
    case BoxFit::none: sx = sy = 1; break;
  }
  Point off = alignment_.inset(s, {is.width * sx, is.height * sy});
  cairo_t* cr = ctx.cr;
  // Draws the image in the node's coordinates as they are on `c`.
  auto draw = [&](cairo_t* c) {
    cairo_rectangle(c, 0, 0, s.width, s.height);
    cairo_clip(c);
    cairo_translate(c, off.x, off.y);
    // The scales refer to logical units while the surface is in pixels. At a pixel ratio of 2, a
    // surface 200 pixels wide counts as 100 units, so the ratio is divided out.
    cairo_scale(c, sx / image_.pixelRatio(), sy / image_.pixelRatio());
    cairo_set_source_surface(c, image_.surface(), 0, 0);
    // Good (box) filtering only where the image is shrunk a lot; bilinear
    // is as good and much faster near its own size, also when rotated.
    cairo_pattern_set_filter(cairo_get_source(c), deviceScale(c) < 0.5 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_BILINEAR);
  };
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Without a turn the image is drawn directly; the cache is for turned ones.
  if (m.xy == 0 && m.yx == 0) {
    cairo_save(cr);
    draw(cr);
    if (opacity_ >= 1) cairo_paint(cr);
    else cairo_paint_with_alpha(cr, opacity_);
    cairo_restore(cr);
    return;
  }
  const double wx = std::floor(m.x0), wy = std::floor(m.y0);
  // The fraction is rounded to the nearest eighth and runs from 0 to 8. A position of 10.97 gives
  // 8, a whole pixel, which the rendering takes as a shift of 1. Images moving slowly thus share a
  // few pictures at the cost of up to a sixteenth of a pixel.
  const int fx = int(std::lround((m.x0 - wx) * 8)), fy = int(std::lround((m.y0 - wy) * 8));
  const TurnedImageKey key{image_.surface(), m.xx, m.yx, m.xy, m.yy, fx, fy, s.width, s.height, off.x, off.y, sx, sy};
  const TurnedImage& turned = turnedImages().get(key, [&] {
    cairo_matrix_t local = m;
    // The picture is rendered for the rounded fraction in the key and not for the true position,
    // so it is right for all positions that share the key.
    local.x0 = fx / 8.0;
    local.y0 = fy / 8.0;
    const Rect box = Matrix{local.xx, local.yx, local.xy, local.yy, local.x0, local.y0}.mapRect(Rect({0, 0}, s));
    TurnedImage t;
    // The turned box can reach to the left of or above its corner, so these may be negative. They
    // are added to the whole-pixel position when the picture is put on the target.
    t.left = int(std::floor(box.left));
    t.top = int(std::floor(box.top));
    const int w = std::max(1, int(std::ceil(box.right())) - t.left), h = std::max(1, int(std::ceil(box.bottom())) - t.top);
    t.rendered = Image::create(w, h);
    // Holding the image keeps its surface from being freed while the key still names it.
    t.source = image_;
    cairo_t* c = cairo_create(t.rendered.surface());
    // Cairo applies the last call first: the device transform acts on the node's coordinates, then
    // the shift brings the turned box to the picture's corner.
    cairo_translate(c, -t.left, -t.top);
    cairo_transform(c, &local);
    draw(c);
    cairo_paint(c);
    cairo_destroy(c);
    return t;
  });
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // Whole device pixels under an identity matrix, so the copy needs no filtering. The opacity is
  // applied here and is not part of the key, so a fading card keeps using one picture.
  cairo_set_source_surface(cr, turned.rendered.surface(), wx + turned.left, wy + turned.top);
  if (opacity_ >= 1) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, opacity_);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- backdrop

BackdropBlur::BackdropBlur(double sigma, NodePtr child, double radius) : sigma_(sigma), radius_(radius) {
  addChild(std::move(child));
}

void BackdropBlur::setSigma(double s) {
  if (s == sigma_) return;
  sigma_ = s;
  markNeedsPaint();
}

void BackdropBlur::paint(PaintContext& ctx) {
  // Inside a kept layer the panel is painted after the layer's image.
  if (ctx.layer && ctx.layer->deferReader(*this, ctx)) return;
  if (sigma_ > 0) {
    Path clip;
    clip.addRoundedRect(Rect({0, 0}, size()), radius_);
    const Rect reads = ctx.toRoot.mapRect(paintBounds());
    // All it reads inside the window painted in this frame (a pixel more
    // for rounding out).
    Rect inWindow = reads.inflate(1);
    if (ctx.tree) inWindow = inWindow.intersect(Rect({0, 0}, ctx.tree->size()));
    // True when everything the blur reads was painted in this frame: either the frame has no
    // damage list and paints all, or its regions cover the area read. Otherwise the pixels around
    // the panel may already carry results of an earlier frame.
    const bool allFresh = !ctx.damage || inWindow.isEmpty() || coversAll(*ctx.damage, inWindow);
    const bool fresh = paintBackdropBlur(ctx.cr, clip, sigma_, keep_, allFresh);
    if (ctx.tree) {
      if (keep_.holds()) {
        // The blur's reach in root units: device pixels over the device's
        // scale of root units.
        const double device = deviceScale(ctx.cr), root = std::sqrt(std::abs(ctx.toRoot.xx * ctx.toRoot.yy -
                                                                              ctx.toRoot.xy * ctx.toRoot.yx));
        // Takes device pixels back to root units: 60 device pixels at a device scale of 2 and a
        // root scale of 1 are 30 units. If the context has no usable scale, the width of the area
        // read stands in.
        const double reach = device > 0 ? keep_.reachDevice() * root / device : reads.width;
        ctx.tree->noteBackdropRead(this, reads, ctx.toRoot.mapRect(Rect({0, 0}, size())), reach);
      } else {
        ctx.tree->noteBackdropRead(this, reads);
      }
      // Painted over pixels left from an earlier frame: all it reads is
      // painted again in the next one.
      if (!fresh) ctx.tree->addDamage(reads, this);
    }
  }
  if (keepChild_) paintKeptChild(ctx);
  else Node::paint(ctx);
}

void BackdropBlur::paintKeptChild(PaintContext& ctx) {
  cairo_matrix_t m;
  cairo_get_matrix(ctx.cr, &m);
  // A turned or mirrored panel cannot use an image aligned to the pixel grid, so its children are
  // painted directly.
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return Node::paint(ctx);
  const double scale = std::max(m.xx, m.yy);
  // An empty area means that it has to be computed: the union of what the children paint, in the
  // panel's coordinates. The children's own transforms are part of it, as they may be moved or
  // scaled.
  Rect area = childStale_ || !childCache_ ? Rect() : childArea_;
  if (area.isEmpty())
    for (auto& c : children())
      if (c->hasSize()) area = area.isEmpty() ? c->transformToParent().mapRect(c->subtreeBounds())
                                             : area.expandToInclude(c->transformToParent().mapRect(c->subtreeBounds()));
  // There is nothing to keep when no child paints anything, and an image without extent is not
  // created.
  if (area.isEmpty()) return;
  const KeptImagePlace place = keptImagePlace(m, area, scale);
  const bool sized = childCache_ && childCache_.width() == place.width && childCache_.height() == place.height;
  if (!sized || !(place.fraction == childFraction_) || !(area == childArea_)) {
    // An image of the right size is used again even if the place within the pixel has changed,
    // since beginKeptImagePaint clears it before rendering.
    if (!sized) childCache_ = Image::create(place.width, place.height, scale);
    childFraction_ = place.fraction;
    childArea_ = area;
    childStale_ = true;
  }
  if (childStale_) {
    ++childRenders_;
    cairo_t* cc = cairo_create(childCache_.surface());
    beginKeptImagePaint(cc, place.fraction, scale, area);
    PaintContext inner{cc, ctx.tree, ctx.toRoot, nullptr};
    Node::paint(inner);
    cairo_destroy(cc);
    childStale_ = false;
  }
  paintImageOver(ctx.cr, childCache_, place.originX, place.originY);
}

// ---------------------------------------------------------------- text field

TextField::TextField() : TextField(Options()) {}

TextField::TextField(Options o) : options_(std::move(o)) { focusRequested_ = options_.autofocus; }

TextField::~TextField() = default;

void TextField::setText(std::string t) {
  // The limit counts characters and not bytes. With a limit of 3, a text of four two-byte
  // characters is cut after 6 bytes, so no character is split. The text is expected to be valid
  // UTF-8.
  if (options_.maxLength > 0 && g_utf8_strlen(t.c_str(), -1) > options_.maxLength) {
    const char* end = g_utf8_offset_to_pointer(t.c_str(), options_.maxLength);
    t = t.substr(0, size_t(end - t.c_str()));
  }
  if (t == text_) return;
  text_ = std::move(t);
  // Counts changes made through setText. textEdited leaves the count alone, so the two sources of
  // a change can be told apart.
  ++revision_;
  markNeedsPaint();
  if (onChanged) onChanged(text_);
}

void TextField::textEdited(std::string t) {
  if (t == text_) return;
  text_ = std::move(t);
  markNeedsPaint();
  // The text is stored before the call, so a callback that reads the field sees the new value. One
  // that sets the same text again ends at the comparison above.
  if (onChanged) onChanged(text_);
}

Size TextField::performLayout(const BoxConstraints& c) {
  // Room for one line plus 8 above and below, matching the offset at which paint() draws. A font
  // size of 16 gives 20 + 16 = 36.
  double h = std::ceil(options_.style.size * 1.25) + 16;
  return c.constrain({c.hasBoundedWidth() ? c.maxWidth : 200, h});
}

void TextField::attach(Tree* t) {
  // The node joins the tree before it registers with it. detach() goes the other way round, while
  // tree() can still be asked.
  Node::attach(t);
  t->addTextField(this);
}

void TextField::detach() {
  if (tree()) tree()->removeTextField(this);
  Node::detach();
}

void TextField::paint(PaintContext& ctx) {
  if (entry) return;  // the real entry draws itself
  std::string shown = text_.empty() ? options_.placeholder
                      : options_.obscure ? std::string(size_t(g_utf8_strlen(text_.c_str(), -1)), '*')
                                         : text_;
  if (shown.empty()) return;
  PangoLayout* l = pango_layout_new(sharedPangoContext());
  applyStyle(l, options_.style);
  pango_layout_set_text(l, shown.c_str(), -1);
  cairo_save(ctx.cr);
  cairo_rectangle(ctx.cr, 0, 0, size().width, size().height);
  cairo_clip(ctx.cr);
  cairo_move_to(ctx.cr, 8, 8);
  // The placeholder appears in the text's own colour at half strength.
  options_.style.color.apply(ctx.cr, text_.empty() ? 0.5 : 1.0);
  pango_cairo_show_layout(ctx.cr, l);
  cairo_restore(ctx.cr);
  g_object_unref(l);
}

}  // namespace zepo::ui
