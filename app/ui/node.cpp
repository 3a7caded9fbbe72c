#include "app/ui/node.hpp"

#include <cairo.h>


#include <algorithm>
#include <cmath>
#include <sstream>

#include "app/rt/scheduler.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {

// ---------------------------------------------------------------- constraints

BoxConstraints BoxConstraints::deflate(const EdgeInsets& e) const {
  double h = e.horizontal(), v = e.vertical();
  double minW = std::max(0.0, minWidth - h), minH = std::max(0.0, minHeight - v);
  return {minW, std::max(minW, maxWidth - h), minH, std::max(minH, maxHeight - v)};
}

BoxConstraints BoxConstraints::tighten(std::optional<double> w, std::optional<double> h) const {
  BoxConstraints r = *this;
  if (w) r.minWidth = r.maxWidth = std::clamp(*w, minWidth, maxWidth);
  if (h) r.minHeight = r.maxHeight = std::clamp(*h, minHeight, maxHeight);
  return r;
}

BoxConstraints BoxConstraints::enforce(const BoxConstraints& o) const {
  return {std::clamp(minWidth, o.minWidth, o.maxWidth), std::clamp(maxWidth, o.minWidth, o.maxWidth),
          std::clamp(minHeight, o.minHeight, o.maxHeight), std::clamp(maxHeight, o.minHeight, o.maxHeight)};
}

Size BoxConstraints::constrain(Size s) const {
  return {std::clamp(s.width, minWidth, std::max(minWidth, maxWidth)),
          std::clamp(s.height, minHeight, std::max(minHeight, maxHeight))};
}

bool HitTestResult::contains(const Node* n) const {
  return std::any_of(entries_.begin(), entries_.end(), [n](const Entry& e) { return e.node == n; });
}

// ---------------------------------------------------------------- node

Node::~Node() {
  for (auto& c : children_) c->parent_ = nullptr;
}

void Node::adopt(const NodePtr& child) {
  if (child->parent_) child->parent_->removeChild(child.get());
  child->parent_ = this;
  if (tree_) child->attach(tree_);
}

void Node::drop(Node* child) {
  if (child->tree_) child->detach();
  child->parent_ = nullptr;
}

void Node::addChild(NodePtr child) {
  if (!child) return;
  adopt(child);
  children_.push_back(std::move(child));
  childrenChanged();
}

void Node::insertChild(size_t index, NodePtr child) {
  if (!child) return;
  adopt(child);
  children_.insert(children_.begin() + std::min(index, children_.size()), std::move(child));
  childrenChanged();
}

void Node::removeChild(Node* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [child](const NodePtr& c) { return c.get() == child; });
  if (it == children_.end()) return;
  NodePtr keep = *it;  // stays alive until detached
  children_.erase(it);
  drop(child);
  childrenChanged();
}

void Node::clearChildren() {
  auto old = std::move(children_);
  children_.clear();
  for (auto& c : old) drop(c.get());
  childrenChanged();
}

void Node::setChildren(std::vector<NodePtr> children) {
  auto old = std::move(children_);
  children_.clear();
  for (auto& c : old) {
    // Children that stay are not detached (their state and keys survive).
    if (std::find(children.begin(), children.end(), c) == children.end()) drop(c.get());
  }
  for (auto& c : children) {
    if (!c) continue;
    if (c->parent_ != this) adopt(c);
    children_.push_back(c);
  }
  childrenChanged();
}

void Node::attach(Tree* tree) {
  tree_ = tree;
  // Moved within the tree since the last paint: still painted where it was,
  // so that a repaint also clears that place.
  if (detachedFrom_ != tree || detachedAtPaint_ != tree->paints_) painted_ = false;
  detachedFrom_ = nullptr;
  if (!key_.empty()) tree->registerKey(this);
  for (auto& c : children_) c->attach(tree);
  needsLayout_ = true;
  // Placed under a muted node (or out from under one).
  const bool enabled = !tickersMuted_ && (!parent_ || parent_->tickersEnabled());
  if (enabled != tickersHeard_) notifyTickerMode(enabled);
}

bool Node::tickersEnabled() const {
  for (const Node* n = this; n; n = n->parent_)
    if (n->tickersMuted_) return false;
  return true;
}

void Node::setTickersMuted(bool muted) {
  if (muted == tickersMuted_) return;
  tickersMuted_ = muted;
  const bool enabled = tickersEnabled();
  if (enabled != tickersHeard_) notifyTickerMode(enabled);
}

void Node::notifyTickerMode(bool enabled) {
  tickersHeard_ = enabled;
  // The hook may change the children (a rebuild): walk a copy.
  const auto kids = children_;
  for (auto& c : kids)
    if (!c->tickersMuted_ && c->tickersHeard_ != enabled) c->notifyTickerMode(enabled);
  tickerModeChanged(enabled);
}

void Node::detach() {
  for (auto& c : children_) c->detach();
  if (tree_) {
    if (!key_.empty()) tree_->unregisterKey(this);
    tree_->nodeDetached(this);
    detachedFrom_ = tree_;
    detachedAtPaint_ = tree_->paints_;
  }
  tree_ = nullptr;
}

void Node::setKey(std::string key) {
  if (tree_ && !key_.empty()) tree_->unregisterKey(this);
  key_ = std::move(key);
  if (tree_ && !key_.empty()) tree_->registerKey(this);
}

Size Node::layout(const BoxConstraints& c) {
  if (!needsLayout_ && laidOut_ && c == constraints_) return size_;
  keptConstraints_ = laidOut_ && c == constraints_;
  sizeBeforeLayout_ = size_;
  constraints_ = c;
  size_ = c.constrain(performLayout(c));
  needsLayout_ = false;
  laidOut_ = true;
  laidOutSincePaint_ = true;
  if (tree_) ++tree_->geometry_;
  return size_;
}

Size Node::performLayout(const BoxConstraints& c) {
  if (auto* child = firstChild()) {
    Size s = child->layout(c);
    child->setOffset({0, 0});
    return s;
  }
  return c.smallest();
}

void Node::setOffset(Point p) {
  if (offset_ == p) return;
  offset_ = p;
  transformChanged();
}

void Node::transformChanged() {
  if (tree_) ++tree_->geometry_;
  markNeedsPaint();
}

void Node::markNeedsLayout() {
  descendantNeedsPaint();
  for (Node* n = parent_; n; n = n->parent_) n->descendantNeedsPaint();
  needsLayout_ = true;
  // A dirty node's ancestors are dirty too, up to a relayout boundary (laid
  // out again by itself: while its size stays, nothing above it moves) or
  // the root.
  Node* top = this;
  while (top->parent_ && !top->isRelayoutBoundary()) {
    top = top->parent_;
    top->needsLayout_ = true;
  }
  if (tree_) {
    if (top->parent_) tree_->queueRelayout(top);
    else tree_->markFullDamage();
    tree_->requestFrame();
  }
}

void Node::markNeedsPaint() {
  diffedDamage_ = false;
  paintMarked_ = true;
  descendantNeedsPaint();
  for (Node* n = parent_; n; n = n->parent_) n->descendantNeedsPaint();
  if (tree_) {
    tree_->queuePaint(this);
    tree_->requestFrame();
  }
}

std::optional<Matrix> Node::toward(const Node* to, bool atRest) const {
  Matrix m;
  const Node* n = this;
  for (; n != to && n->parent_; n = n->parent_)
    m = (atRest ? n->restingTransformToParent() : n->transformToParent()) * m;
  if (n != to) return std::nullopt;
  return m;
}

std::optional<Matrix> Node::toRoot(bool atRest) const {
  if (!tree_) return std::nullopt;
  return toward(tree_->root(), atRest);
}

std::optional<Matrix> Node::transformToRoot() const { return toRoot(false); }

std::optional<Rect> Node::boxInRoot(bool atRest) const {
  if (!laidOut_) return std::nullopt;
  auto m = toRoot(atRest);
  if (!m) return std::nullopt;
  return m->mapRect(Rect({0, 0}, size_));
}

std::optional<Rect> Node::rectInRoot() const { return boxInRoot(false); }

std::optional<Rect> Node::restingRectInRoot() const { return boxInRoot(true); }

Point Node::localToRoot(Point p) const {
  auto m = transformToRoot();
  return m ? m->apply(p) : p;
}

std::optional<Point> Node::rootToLocal(Point p) const {
  auto m = transformToRoot();
  if (!m) return std::nullopt;
  auto inv = m->inverse();
  if (!inv) return std::nullopt;
  return inv->apply(p);
}

void Node::paint(PaintContext& ctx) {
  for (auto& c : children_) paintChild(ctx, *c);
}

namespace {
// Whether `n` is `ancestor` or lies under it.
bool within(const Node* n, const Node* ancestor) {
  for (; n; n = n->parent())
    if (n == ancestor) return true;
  return false;
}

// Whether the overlay on path `a` is painted before the one on path `b`
// (each from its overlay up to the root): where the paths part, a's node
// comes first among their parent's children.
bool paintsBefore(const std::vector<const Node*>& a, const std::vector<const Node*>& b) {
  auto i = a.crbegin();
  auto j = b.crbegin();
  while (i != a.crend() && j != b.crend() && *i == *j) ++i, ++j;
  if (i == a.crend() || j == b.crend()) return false;  // one holds the other
  for (const auto& c : (*i)->parent()->children()) {
    if (c.get() == *i) return true;
    if (c.get() == *j) return false;
  }
  return false;
}

// Whether `a` is painted after `b`, neither holding the other: b's path
// is painted before a's, and every node holding both paints its children
// in order.
bool paintsAfter(const Node* a, const Node* b) {
  std::vector<const Node*> pa, pb;
  for (const Node* n = a; n; n = n->parent()) pa.push_back(n);
  for (const Node* n = b; n; n = n->parent()) pb.push_back(n);
  if (pa.back() != pb.back()) return false;
  for (auto i = pa.crbegin(), j = pb.crbegin(); i != pa.crend() && j != pb.crend() && *i == *j; ++i, ++j)
    if (!(*i)->paintsChildrenInOrder()) return false;
  return paintsBefore(pb, pa);
}

// Whether `outer` holds all of `inner`.
bool holds(const Rect& outer, const Rect& inner) {
  return !outer.isEmpty() && outer.left <= inner.left && outer.top <= inner.top && outer.right() >= inner.right() &&
         outer.bottom() >= inner.bottom();
}

}  // namespace

bool overlapsAny(const Rect& r, const std::vector<Rect>& regions) {
  for (const Rect& d : regions)
    if (r.left < d.right() && d.left < r.right() && r.top < d.bottom() && d.top < r.bottom()) return true;
  return false;
}

bool coversAll(const std::vector<Rect>& regions, const Rect& r) {
  // What is left of `r` once each region is taken out of it.
  std::vector<Rect> left{r}, next;
  for (const Rect& d : regions) {
    next.clear();
    for (const Rect& piece : left) {
      const Rect cut = piece.intersect(d);
      if (cut.isEmpty()) {
        next.push_back(piece);
        continue;
      }
      // Up to four pieces around the cut: above, below, and beside it.
      const Rect parts[4] = {Rect::fromLTRB(piece.left, piece.top, piece.right(), cut.top),
                             Rect::fromLTRB(piece.left, cut.bottom(), piece.right(), piece.bottom()),
                             Rect::fromLTRB(piece.left, cut.top, cut.left, cut.bottom()),
                             Rect::fromLTRB(cut.right(), cut.top, piece.right(), cut.bottom())};
      for (const Rect& p : parts)
        if (!p.isEmpty()) next.push_back(p);
    }
    left.swap(next);
    if (left.empty()) return true;
  }
  return left.empty();
}

// The node whose paint runs: it holds the kept entries it uses, those of
// its last paint only.
class PaintingNode {
 public:
  explicit PaintingNode(Node& node) : saved_(current) {
    node.keptUses_.clear();
    current = &node;
  }
  ~PaintingNode() { current = saved_; }
  PaintingNode(const PaintingNode&) = delete;
  PaintingNode& operator=(const PaintingNode&) = delete;

  static Node* current;

 private:
  Node* saved_;
};

Node* PaintingNode::current = nullptr;

void holdForPaintingNode(const std::shared_ptr<const void>& use) {
  Node* node = PaintingNode::current;
  if (!node || !use) return;
  auto& held = node->keptUses_;
  if (std::find(held.begin(), held.end(), use) == held.end()) held.push_back(use);
}

void Node::paintChild(PaintContext& ctx, Node& child) {
  if (!child.laidOut_) return;
  // Over a kept backdrop: the pass beneath ends at the overlay, the pass
  // onward starts with it.
  OverlayPass* pass = ctx.overlayPass;
  bool onPath = false;
  if (pass) {
    if (pass->beneath && pass->done) return;
    if (pass->stop) {
      // A pass between two overlays ends at the upper one's place.
      if (pass->stopped) return;
      if (&child == pass->stop->front()) {
        pass->stopped = true;
        return;
      }
    }
    onPath = std::find(pass->path->begin(), pass->path->end(), &child) != pass->path->end();
    if (pass->beneath && &child == pass->path->front()) {
      pass->done = true;
      return;
    }
    if (!pass->beneath && !pass->done && !onPath) return;
  }
  Matrix m = child.transformToParent();
  const Matrix parentToRoot = ctx.toRoot;
  ctx.toRoot = parentToRoot * m;
  // A partial frame skips a subtree that reaches none of the regions.
  if (ctx.damage && child.painted_ && !child.repaintInside_ && !(pass && !pass->beneath && onPath) &&
      !overlapsAny(ctx.toRoot.mapRect(child.extent_), *ctx.damage)) {
    // All that comes after a skipped holder of the overlay lies above it.
    if (pass && onPath) pass->done = true;
    if (pass && pass->stop && std::find(pass->stop->begin(), pass->stop->end(), &child) != pass->stop->end())
      pass->stopped = true;
    ctx.toRoot = parentToRoot;
    return;
  }
  if (pass && !pass->beneath && &child == pass->path->front()) pass->done = true;
  PaintingNode painting(child);
  if (m.isIdentity()) {
    child.paint(ctx);
  } else {
    cairo_save(ctx.cr);
    m.applyTo(ctx.cr);
    child.paint(ctx);
    cairo_restore(ctx.cr);
  }
  child.recordPaint(ctx.toRoot);
  ctx.toRoot = parentToRoot;
}

void Node::recordPaint(const Matrix& toRoot) {
  Rect e = ownBounds();
  for (auto& c : children_) {
    if (!c->laidOut_) continue;
    const Rect ce = c->painted_ ? c->extent_ : c->layoutExtent();
    if (!ce.isEmpty()) e = join(e, c->transformToParent().mapRect(ce));
  }
  extent_ = e;
  paintedRect_ = toRoot.mapRect(e);
  painted_ = true;
  repaintInside_ = false;
  laidOutSincePaint_ = false;
  paintMarked_ = false;
}

Rect Node::layoutExtent() const {
  Rect e = ownBounds();
  for (auto& c : children_) {
    if (!c->laidOut_) continue;
    const Rect ce = c->painted_ && !c->laidOutSincePaint_ ? c->extent_ : c->layoutExtent();
    if (!ce.isEmpty()) e = join(e, c->transformToParent().mapRect(ce));
  }
  return e;
}

Rect Node::subtreeBounds() const {
  Rect e = ownBounds();
  for (auto& c : children_) {
    if (!c->laidOut_) continue;
    const Rect ce = c->subtreeBounds();
    if (!ce.isEmpty()) e = join(e, c->transformToParent().mapRect(ce));
  }
  return e;
}

bool Node::hitTest(HitTestResult& result, Point p) {
  // Children are tested even outside this node's box: a transformed or
  // overflowing child is hit where it is drawn (clips limit this).
  if (hitTestChildren(result, p) || (Size(size_).contains(p) && hitTestSelf(p))) {
    result.add(this, result.current);
    return true;
  }
  return false;
}

bool Node::hitTestChildren(HitTestResult& result, Point p) {
  for (auto it = children_.rbegin(); it != children_.rend(); ++it)
    if (hitTestChild(result, **it, p)) return true;
  return false;
}

bool Node::hitTestChild(HitTestResult& result, Node& child, Point p) {
  if (!child.laidOut_) return false;
  auto inv = child.transformToParent().inverse();
  if (!inv) return false;
  Matrix saved = result.current;
  result.current = *inv * saved;
  bool hit = child.hitTest(result, inv->apply(p));
  result.current = saved;
  return hit;
}

// ---------------------------------------------------------------- tree

struct Tree::KeptBackdrop {
  std::weak_ptr<const Node> overlay;
  Rect reach;  // root area the overlay may reach, on whole logical pixels
  // What lies under the overlay within `held` (root), on device pixels, as
  // painted at `matrix`.
  cairo_surface_t* image = nullptr;
  Rect held;
  cairo_matrix_t matrix{};
  bool valid = false;
  // Set by takeDamage for the next paint: the frame changes nothing but the
  // overlay, and what lies under it within `fresh` (root regions).
  bool frame = false;
  std::vector<Rect> fresh;
  // For each region of `fresh`, the inner overlay (index into inner_) whose
  // own change it is and whose image holds it; -1 for none.
  std::vector<int> freshFrom;
  // An inner overlay's: whether the last frame over the backdrop could
  // paint from its image (one that cannot is not taken again each frame).
  bool usable = true;
  // What the image, taken from a frame painted as usual, lacks (root): the
  // next frame paints it afresh and takes it in.
  std::vector<Rect> missing;

  // Whether the image holds the reach as painted at `m`.
  bool heldAt(const cairo_matrix_t& m) const {
    return valid && image && held == reach && m.xx == matrix.xx && m.x0 == matrix.x0 && m.y0 == matrix.y0;
  }

  ~KeptBackdrop() { drop(); }
  void drop() {
    if (image) cairo_surface_destroy(image);
    image = nullptr;
    valid = false;
    missing.clear();
  }
};

Tree::Tree(FrameTicker* ticker, rt::Scheduler* scheduler)
    : ticker_(ticker), scheduler_(scheduler), pointers_(std::make_unique<PointerRouter>(*this)) {}

Tree::~Tree() {
  if (releaseQueued_ && scheduler_) scheduler_->cancel(releaseTask_);
  if (root_) root_->detach();
  settleUnmounts();
}

FrameTicker& Tree::ticker() const { return ticker_ ? *ticker_ : ui::ticker(); }

void Tree::componentDetached(Component* c) { pendingUnmounts_.push_back(c->weak_from_this()); }

void Tree::pictureDetached(KeptPicture* p) { pendingPictures_.push_back(p->weak_from_this()); }

void Tree::settleUnmounts() {
  // Components moved within one frame (detached, then attached again by a
  // parent's rebuild) stay mounted; the others are unmounted now.
  size_t unmounted = 0;
  while (!pendingUnmounts_.empty()) {
    auto pending = std::move(pendingUnmounts_);
    pendingUnmounts_.clear();
    for (auto& w : pending) {
      auto n = w.lock();
      if (!n) {
        // Already gone with its screen (a route the navigator dropped): it
        // counts as left all the same.
        ++unmounted;
        continue;
      }
      if (n->attached()) continue;
      static_cast<Component*>(n.get())->unmountNow();
      ++unmounted;
    }
  }
  for (auto& w : std::exchange(pendingPictures_, {}))
    if (auto n = w.lock(); n && !n->attached()) static_cast<KeptPicture*>(n.get())->dropImages();
  // Many components gone at once: a screen left for good, shown in place of
  // another rather than as a route.
  if (unmounted >= kUnmountsForScreenLeft) screenLeft();
}

void Tree::screenLeft() {
  // Hand the freed heap back once the screen's nodes are gone, so that memory
  // falls back to where it was before the screen.
  if (!scheduler_ || releaseQueued_) return;
  releaseQueued_ = true;
  releaseTask_ = scheduler_->schedule(kReleaseDelay, [this] {
    releaseQueued_ = false;
    releaseFreedMemory();
  });
}

void Tree::setRoot(NodePtr root) {
  ++geometry_;
  if (root_) root_->detach();
  root_ = std::move(root);
  if (root_) {
    root_->parent_ = nullptr;
    root_->attach(this);
  }
  requestFrame();
}

void Tree::setSize(Size s) {
  if (s == size_) return;
  size_ = s;
  ++geometry_;
  if (root_) root_->markNeedsLayout();
}

void Tree::flushLayout() {
  // The root when it is dirty, then the relayout boundaries its layout did
  // not reach, each under the constraints it had. A boundary whose size
  // changed asks its parent for a layout (up to the next boundary or the
  // root); a rebuild may queue more.
  for (int round = 0; round < 64; ++round) {
    if (root_ && (root_->needsLayout() || !root_->hasSize() || root_->size() != size_)) {
      root_->layout(BoxConstraints::tight(size_));
      root_->setOffset({0, 0});
    }
    if (relayoutQueue_.empty()) break;
    auto queue = std::move(relayoutQueue_);
    relayoutQueue_.clear();
    for (auto& w : queue) {
      auto n = w.lock();
      if (!n || n->tree_ != this || !n->needsLayout_ || !n->laidOut_) continue;
      const Size before = n->size_;
      n->layout(n->constraints_);
      if (n->size_ != before && n->parent_) n->parent_->markNeedsLayout();
    }
  }
  settleUnmounts();
}

void Tree::paint(cairo_t* cr, const std::vector<Rect>* damage) {
  flushLayout();
  frameRequested_ = false;
  ++paints_;
  if (!root_) {
    paintGround(cr);
    return;
  }
  if (!damage) backdropReads_.clear();  // the readers note themselves again
  frameCr_ = cr;
  frameDamage_ = damage;
  frameMatrix_ = Matrix::fromCairo(cr);
  const bool overBackdrop = backdrop_ && backdrop_->frame;
  if (backdrop_) backdrop_->frame = false;
  if (!(overBackdrop && damage && paintOverBackdrop(cr, *damage))) {
    // A partial frame painted as usual may change what lies under the
    // overlay in the window (a whole repaint leaves it as it was, or
    // comes after takeDamage let the image go).
    if (backdrop_ && damage) backdrop_->valid = false;
    for (auto& k : inner_) k->valid = false;
    paintGround(cr);
    PaintContext ctx{cr, this, Matrix(), damage};
    PaintingNode painting(*root_);
    root_->paint(ctx);
    root_->recordPaint(Matrix());
  }
  frameCr_ = nullptr;
  frameDamage_ = nullptr;
  if (textFieldsListener_) textFieldsListener_();
}

void Tree::paintGround(cairo_t* cr) const {
  if (!ground_) return;
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  ground_->apply(cr);
  cairo_paint(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- kept backdrop

namespace {

// Rectangles of whole device pixels at `m` (a scale and a translation).
cairo_region_t* deviceRegion(const std::vector<Rect>& rects, const cairo_matrix_t& m) {
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    const int l = int(std::lround(m.xx * r.left + m.x0)), t = int(std::lround(m.yy * r.top + m.y0));
    const int rr = int(std::lround(m.xx * r.right() + m.x0)), b = int(std::lround(m.yy * r.bottom() + m.y0));
    if (rr <= l || b <= t) continue;
    const cairo_rectangle_int_t box{l, t, rr - l, b - t};
    cairo_region_union_rectangle(region, &box);
  }
  return region;
}

// The region's boxes in root coordinates.
std::vector<Rect> rootRects(const cairo_region_t* region, const cairo_matrix_t& m) {
  std::vector<Rect> out;
  const int n = cairo_region_num_rectangles(region);
  out.reserve(std::size_t(n));
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(region, i, &r);
    out.push_back(Rect((r.x - m.x0) / m.xx, (r.y - m.y0) / m.yy, r.width / m.xx, r.height / m.yy));
  }
  return out;
}

// Whether root units at `m` lie on `target`'s device pixels as a kept
// image holds them: scaled alike both ways and moved, with no offset.
bool keptImageFits(const cairo_matrix_t& m, cairo_surface_t* target) {
  double offsetX = 0, offsetY = 0;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  return m.xy == 0 && m.yx == 0 && m.xx > 0 && m.xx == m.yy && offsetX == 0 && offsetY == 0;
}

// The device pixels `r` (root) touches at `m`.
cairo_rectangle_int_t deviceBox(const cairo_matrix_t& m, const Rect& r) {
  const int l = int(std::floor(m.xx * r.left + m.x0)), t = int(std::floor(m.yy * r.top + m.y0));
  const int rr = int(std::ceil(m.xx * r.right() + m.x0)), b = int(std::ceil(m.yy * r.bottom() + m.y0));
  return {l, t, rr - l, b - t};
}

// The device pixels `rects` (root) cover whole at `m`.
cairo_region_t* wholePixelsIn(const std::vector<Rect>& rects, const cairo_matrix_t& m) {
  constexpr double kSlack = 1e-6;
  cairo_region_t* region = cairo_region_create();
  for (const Rect& r : rects) {
    const int l = int(std::ceil(m.xx * r.left + m.x0 - kSlack)), t = int(std::ceil(m.yy * r.top + m.y0 - kSlack));
    const int rr = int(std::floor(m.xx * r.right() + m.x0 + kSlack));
    const int b = int(std::floor(m.yy * r.bottom() + m.y0 + kSlack));
    if (rr <= l || b <= t) continue;
    const cairo_rectangle_int_t box{l, t, rr - l, b - t};
    cairo_region_union_rectangle(region, &box);
  }
  return region;
}

// A new kept image of `width` x `height` device pixels.
cairo_surface_t* newKeptImage(int width, int height) {
  return cairo_surface_reference(Image::create(width, height).surface());
}

// Copies the canvas `target` within `region` (device pixels) into `image`,
// whose top left lies at device pixel (x, y).
void takeFrom(cairo_surface_t* target, cairo_surface_t* image, int x, int y, const cairo_region_t* region) {
  cairo_t* c = cairo_create(image);
  cairo_region_t* local = cairo_region_copy(region);
  cairo_region_translate(local, -x, -y);
  clipToDeviceRegion(c, local);
  cairo_region_destroy(local);
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(c, target, -x, -y);
  cairo_paint(c);
  cairo_destroy(c);
}

// Copies `image`, whose top left lies at device pixel (x, y), over the
// canvas within `region` (device pixels).
void restoreFrom(cairo_t* cr, cairo_surface_t* image, int x, int y, const cairo_region_t* region) {
  if (cairo_region_is_empty(region)) return;
  cairo_save(cr);
  clipToDeviceRegion(cr, region);
  cairo_identity_matrix(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, image, x, y);
  cairo_paint(cr);
  cairo_restore(cr);
}

}  // namespace

bool Tree::paintsOntoFrame(cairo_t* cr) const {
  return cr && cr == frameCr_ && cairo_get_group_target(cr) == cairo_get_target(cr);
}

void Tree::keepBackdropUnder(const Node* overlay, const Rect& reach, cairo_t* cr) {
  // Only an overlay painted straight onto the frame's canvas.
  if (!overlay || !paintsOntoFrame(cr)) {
    releaseBackdrop(overlay);
    return;
  }
  if (!backdrop_) backdrop_ = std::make_unique<KeptBackdrop>();
  if (backdrop_->overlay.lock().get() != overlay) {
    backdrop_->drop();
    backdrop_->overlay = overlay->weak_from_this();
  }
  backdrop_->reach = keptReach(reach);
  takeBackdropFromCanvas(overlay, cr);
}

void Tree::takeBackdropFromCanvas(const Node* overlay, cairo_t* cr) {
  KeptBackdrop& kb = *backdrop_;
  cairo_matrix_t m;
  cairo_matrix_init(&m, frameMatrix_.xx, frameMatrix_.yx, frameMatrix_.xy, frameMatrix_.yy, frameMatrix_.x0,
                    frameMatrix_.y0);
  if (kb.heldAt(m)) return;  // a frame over the backdrop restores from it
  cairo_surface_t* target = cairo_get_target(cr);
  if (!keptImageFits(m, target) || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      plainPath(overlay).empty())
    return;
  const Rect& reach = kb.reach;
  const cairo_rectangle_int_t all = deviceBox(m, reach);
  if (all.width <= 0 || all.height <= 0) return;
  // The device pixels of the reach this frame painted whole: all it painted
  // so far there lies under the overlay.
  cairo_region_t* taken =
      frameDamage_ ? wholePixelsIn(*frameDamage_, m) : cairo_region_create_rectangle(&all);
  cairo_region_intersect_rectangle(taken, &all);
  if (!cairo_region_is_empty(taken)) {
    cairo_surface_flush(target);
    kb.drop();
    kb.image = newKeptImage(all.width, all.height);
    kb.held = reach;
    kb.matrix = m;
    kb.valid = true;
    takeFrom(target, kb.image, all.x, all.y, taken);
    // The rest the next frame paints afresh and takes in.
    cairo_region_t* rest = cairo_region_create_rectangle(&all);
    cairo_region_subtract(rest, taken);
    kb.missing = rootRects(rest, m);
    cairo_region_destroy(rest);
  }
  cairo_region_destroy(taken);
}

Rect Tree::keptReach(const Rect& reach) const {
  // Widened past the frame's antialiasing margin (see pixelAligned).
  const Rect wide = reach.inflate(4).intersect(Rect({0, 0}, size_));
  return Rect::fromLTRB(std::floor(wide.left), std::floor(wide.top), std::ceil(wide.right()), std::ceil(wide.bottom()));
}

bool Tree::backdropKeptForOther(const Node* overlay) const {
  if (!backdrop_) return false;
  auto held = backdrop_->overlay.lock();
  return held && held.get() != overlay;
}

bool Tree::backdropKeptOverWindow() const {
  return backdrop_ && !backdrop_->overlay.expired() && holds(backdrop_->reach, Rect({0, 0}, size_));
}

void Tree::releaseBackdrop(const Node* overlay) {
  if (backdrop_ && backdrop_->overlay.lock().get() == overlay) backdrop_.reset();
}

void Tree::keepInnerBackdropUnder(const Node* overlay, const Rect& reach, cairo_t* cr) {
  if (!overlay || !paintsOntoFrame(cr)) {
    releaseInnerBackdrop(overlay);
    return;
  }
  KeptBackdrop* kb = nullptr;
  for (auto& k : inner_)
    if (k->overlay.lock().get() == overlay) kb = k.get();
  if (!kb) {
    inner_.push_back(std::make_unique<KeptBackdrop>());
    kb = inner_.back().get();
    kb->overlay = overlay->weak_from_this();
  }
  const Rect whole = keptReach(reach);
  if (!(whole == kb->reach)) kb->valid = false;
  kb->reach = whole;
}

void Tree::releaseInnerBackdrop(const Node* overlay) {
  // Let go by the next frame: a paint may be using it now.
  for (auto& k : inner_)
    if (k->overlay.lock().get() == overlay) k->overlay.reset();
}

std::size_t Tree::innerBackdropBytes() const {
  std::size_t bytes = 0;
  for (const auto& k : inner_)
    if (k->image)
      bytes += std::size_t(cairo_image_surface_get_stride(k->image)) * std::size_t(cairo_image_surface_get_height(k->image));
  return bytes;
}

std::vector<const Node*> Tree::plainPath(const Node* overlay) const {
  std::vector<const Node*> path{overlay};
  for (const Node* n = overlay->parent_; n; n = n->parent_) {
    if (!n->holdsChildrenPlainly()) return {};
    path.push_back(n);
  }
  if (path.back() != root_.get()) return {};
  return path;
}

std::size_t Tree::keptBackdropBytes(const Node* overlay) const {
  if (!backdrop_ || !backdrop_->image || backdrop_->overlay.lock().get() != overlay) return 0;
  return std::size_t(cairo_image_surface_get_stride(backdrop_->image)) *
         std::size_t(cairo_image_surface_get_height(backdrop_->image));
}

bool Tree::paintOverBackdrop(cairo_t* cr, const std::vector<Rect>& damage) {
  KeptBackdrop& kb = *backdrop_;
  auto overlay = kb.overlay.lock();
  if (!overlay || overlay->tree_ != this || !overlay->painted_) return false;
  // The overlay and its holders up to the root, all plain.
  const std::vector<const Node*> path = plainPath(overlay.get());
  if (path.empty()) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_surface_t* target = cairo_get_target(cr);
  if (!keptImageFits(m, target) || cairo_get_group_target(cr) != target) return false;
  // The image's device pixels.
  const Rect& reach = kb.reach;
  const cairo_rectangle_int_t held = deviceBox(m, reach);
  if (held.width <= 0 || held.height <= 0) return false;
  const bool take = !kb.heldAt(m);
  std::vector<Rect> fresh = kb.fresh;
  if (take) fresh.push_back(reach);
  fresh = pixelAligned(fresh, m.xx, size_);
  // Every region is restored from the image or painted afresh (the reach
  // first: it holds most regions whole).
  std::vector<Rect> restorable{reach};
  restorable.insert(restorable.end(), fresh.begin(), fresh.end());
  for (const Rect& r : damage)
    if (!coversAll(restorable, r)) return false;
  if (take && !coversAll(damage, reach)) return false;

  // What lies under the overlay, where it changed (all of it when the image
  // is taken), painted afresh and taken into the image.
  if (!fresh.empty()) {
    paintUnderOverlay(cr, path, fresh, take);
    cairo_surface_flush(target);
    if (take) {
      kb.drop();
      kb.image = newKeptImage(held.width, held.height);
      kb.held = reach;
      kb.matrix = m;
    }
    cairo_region_t* painted = deviceRegion(fresh, m);
    takeFrom(target, kb.image, held.x, held.y, painted);
    cairo_region_destroy(painted);
    kb.valid = true;
  }
  // The rest from the image (copied over the canvas: no ground goes under
  // it), then the overlay and what lies above it. Whole device pixels just
  // painted afresh hold what the image holds already.
  cairo_region_t* rest = cairo_region_create_rectangle(&held);
  cairo_region_t* painted = wholePixelsIn(fresh, m);
  cairo_region_subtract(rest, painted);
  cairo_region_destroy(painted);
  restoreFrom(cr, kb.image, held.x, held.y, rest);
  cairo_region_destroy(rest);
  OverlayPass onward{&path, false};
  PaintContext ctx{cr, this, Matrix(), &damage};
  ctx.overlayPass = &onward;
  PaintingNode painting(*root_);
  root_->paint(ctx);
  root_->recordPaint(Matrix());
  return true;
}

namespace {


}  // namespace

void Tree::paintPass(cairo_t* cr, const cairo_region_t* region, const std::vector<const Node*>* start,
                     const std::vector<const Node*>& stop) {
  if (cairo_region_is_empty(region)) return;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const std::vector<Rect> rects = rootRects(region, m);
  cairo_save(cr);
  clipToDeviceRegion(cr, region);
  PaintContext ctx{cr, this, Matrix(), &rects};
  OverlayPass pass{start ? start : &stop, !start};
  if (start) pass.stop = &stop;
  else paintGround(cr);
  ctx.overlayPass = &pass;
  {
    PaintingNode painting(*root_);
    root_->paint(ctx);
    root_->recordPaint(Matrix());
  }
  cairo_restore(cr);
}

struct Tree::InnerLevel {
  KeptBackdrop* kb;
  std::vector<const Node*> path;
  cairo_rectangle_int_t reach;  // device pixels
};

std::vector<Tree::InnerLevel> Tree::innerLevels(const std::vector<const Node*>& path, const cairo_matrix_t& m) {
  std::vector<InnerLevel> levels;
  for (auto& k : inner_) {
    auto o = k->overlay.lock();
    std::vector<const Node*> p = o && o->tree_ == this && o->painted_ ? plainPath(o.get()) : std::vector<const Node*>{};
    const cairo_rectangle_int_t box = deviceBox(m, k->reach);
    k->usable = !p.empty() && paintsBefore(p, path) && box.width > 0 && box.height > 0;
    if (!k->usable) {
      k->valid = false;
      continue;
    }
    if (!k->heldAt(m)) k->valid = false;
    levels.push_back({k.get(), std::move(p), box});
  }
  // No two may meet: one's image would hold the other's pixels.
  for (std::size_t i = 0; i < levels.size(); ++i)
    for (std::size_t j = i + 1; j < levels.size(); ++j) {
      const cairo_rectangle_int_t &a = levels[i].reach, &b = levels[j].reach;
      if (a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height)
        for (InnerLevel* l : {&levels[i], &levels[j]}) {
          l->kb->valid = l->kb->usable = false;
          l->path.clear();
        }
    }
  std::erase_if(levels, [](const InnerLevel& l) { return l.path.empty(); });
  return levels;
}

void Tree::paintInnerPart(cairo_t* cr, const InnerLevel& level, const cairo_region_t* taken, const cairo_region_t* mine,
                          const std::vector<const Node*>& path) {
  KeptBackdrop& k = *level.kb;
  const cairo_rectangle_int_t& reach = level.reach;
  cairo_surface_t* target = cairo_get_target(cr);
  if (!cairo_region_is_empty(taken)) {
    // What lies under the inner overlay there, painted and taken into its image.
    paintPass(cr, taken, nullptr, level.path);
    cairo_surface_flush(target);
    if (!k.valid) {
      cairo_matrix_t m;
      cairo_get_matrix(cr, &m);
      k.drop();
      k.image = newKeptImage(reach.width, reach.height);
      k.held = k.reach;
      k.matrix = m;
    }
    takeFrom(target, k.image, reach.x, reach.y, taken);
    k.valid = true;
  }
  // The rest of its own changes from the image, then the overlay and all
  // above it up to the backdrop's overlay.
  cairo_region_t* restored = cairo_region_copy(mine);
  cairo_region_subtract(restored, taken);
  restoreFrom(cr, k.image, reach.x, reach.y, restored);
  cairo_region_destroy(restored);
  paintPass(cr, mine, &level.path, path);
}

void Tree::paintUnderOverlay(cairo_t* cr, const std::vector<const Node*>& path, const std::vector<Rect>& fresh,
                             bool take) {
  KeptBackdrop& kb = *backdrop_;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const std::vector<InnerLevel> levels = innerLevels(path, m);

  // The regions each inner overlay's own changes took; the rest (and the
  // whole reach when the backdrop's image is taken) is painted from the
  // ground up, but within an inner overlay's reach, where the part under
  // that overlay is taken into its image first.
  std::vector<std::vector<Rect>> own(inner_.size());
  std::vector<Rect> other;
  for (std::size_t i = 0; i < kb.fresh.size(); ++i) {
    const int from = i < kb.freshFrom.size() ? kb.freshFrom[i] : -1;
    if (from >= 0 && std::size_t(from) < own.size()) own[std::size_t(from)].push_back(kb.fresh[i]);
    else other.push_back(kb.fresh[i]);
  }
  if (take) other.push_back(kb.reach);
  cairo_region_t* all = deviceRegion(fresh, m);
  cairo_region_t* rest = deviceRegion(pixelAligned(other, m.xx, size_), m);
  struct Part {
    const InnerLevel* level;
    cairo_region_t* taken;  // painted from the ground up to the inner overlay
    cairo_region_t* mine;   // all it paints from its overlay on
  };
  std::vector<Part> parts;
  for (const InnerLevel& level : levels) {
    const auto index = std::size_t(std::find_if(inner_.begin(), inner_.end(),
                                                [&](const auto& k) { return k.get() == level.kb; }) -
                                   inner_.begin());
    cairo_region_t* mine = deviceRegion(pixelAligned(own[index], m.xx, size_), m);
    // Whatever of its own changes lies outside its reach is painted with the rest.
    cairo_region_t* outside = cairo_region_copy(mine);
    cairo_region_subtract_rectangle(outside, &level.reach);
    cairo_region_union(rest, outside);
    cairo_region_destroy(outside);
    cairo_region_intersect_rectangle(mine, &level.reach);
    cairo_region_t* taken = cairo_region_copy(rest);
    cairo_region_intersect_rectangle(taken, &level.reach);
    cairo_region_intersect(taken, all);
    if (!level.kb->valid) {
      // Taken whole or not at all: until then its changes are painted with the rest.
      if (cairo_region_contains_rectangle(all, &level.reach) != CAIRO_REGION_OVERLAP_IN) {
        cairo_region_union(rest, mine);
        cairo_region_destroy(mine);
        cairo_region_destroy(taken);
        continue;
      }
      cairo_region_union_rectangle(taken, &level.reach);
    }
    cairo_region_union(mine, taken);
    cairo_region_intersect(mine, all);
    cairo_region_subtract_rectangle(rest, &level.reach);
    parts.push_back({&level, taken, mine});
  }
  cairo_region_intersect(rest, all);
  // Anything of `all` no part holds is painted with the rest.
  cairo_region_t* held = cairo_region_copy(rest);
  for (const Part& p : parts) cairo_region_union(held, p.mine);
  cairo_region_t* left = cairo_region_copy(all);
  cairo_region_subtract(left, held);
  cairo_region_union(rest, left);
  cairo_region_destroy(left);
  cairo_region_destroy(held);

  paintPass(cr, rest, nullptr, path);
  for (Part& p : parts) {
    paintInnerPart(cr, *p.level, p.taken, p.mine, path);
    cairo_region_destroy(p.taken);
    cairo_region_destroy(p.mine);
  }
  cairo_region_destroy(rest);
  cairo_region_destroy(all);
}

std::vector<Rect> Tree::pixelAligned(const std::vector<Rect>& regions, double scale, Size canvas) {
  // Made in one go: a union a rectangle at a time costs the region's size
  // for each of them.
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(regions.size());
  for (const Rect& r : regions) {
    const Rect d = r.inflate(kRegionMargin);
    cairo_rectangle_int_t ri;
    ri.x = int(std::floor(d.left * scale));
    ri.y = int(std::floor(d.top * scale));
    ri.width = int(std::ceil(d.right() * scale)) - ri.x;
    ri.height = int(std::ceil(d.bottom() * scale)) - ri.y;
    if (ri.width > 0 && ri.height > 0) rects.push_back(ri);
  }
  cairo_region_t* region = cairo_region_create_rectangles(rects.data(), int(rects.size()));
  if (cairo_region_num_rectangles(region) > kManyDamageBoxes) {
    // Many small boxes scattered over the window (a burst's pieces): each
    // box costs every layer painted there a clip and a blit of its own, so
    // their rows are rounded out to bands of kDamageBand. The region then
    // keeps a few boxes a band, for a few more pixels.
    for (cairo_rectangle_int_t& r : rects) {
      const int bottom = (r.y + r.height + kDamageBand - 1) / kDamageBand * kDamageBand;
      r.y = r.y / kDamageBand * kDamageBand;
      r.height = bottom - r.y;
    }
    cairo_region_destroy(region);
    region = cairo_region_create_rectangles(rects.data(), int(rects.size()));
  }
  const cairo_rectangle_int_t all{0, 0, int(std::ceil(canvas.width * scale)), int(std::ceil(canvas.height * scale))};
  cairo_region_intersect_rectangle(region, &all);
  std::vector<Rect> out;
  const int n = cairo_region_num_rectangles(region);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t ri;
    cairo_region_get_rectangle(region, i, &ri);
    out.push_back(Rect(ri.x / scale, ri.y / scale, ri.width / scale, ri.height / scale));
  }
  cairo_region_destroy(region);
  return out;
}

void Tree::queuePaint(Node* n) {
  if (n->paintQueued_ || fullDamage_) return;
  auto w = n->weak_from_this();
  if (w.expired()) {
    fullDamage_ = true;
    return;
  }
  n->paintQueued_ = true;
  n->diffedDamage_ = false;
  paintQueue_.push_back(std::move(w));
}

bool Tree::takeDamage(std::vector<Rect>& regions) {
  regions.clear();
  auto queue = std::move(paintQueue_);
  paintQueue_.clear();
  bool full = fullDamage_ || !root_ || !root_->painted_;
  fullDamage_ = false;
  auto extra = std::move(extraDamage_);
  extraDamage_.clear();
  // Over a kept backdrop: the regions of changes outside the overlay (and
  // of regions added from outside it, or from no known node) are painted
  // afresh under it.
  const Node* overlay = nullptr;
  std::erase_if(inner_, [&](const std::unique_ptr<KeptBackdrop>& k) {
    auto o = k->overlay.lock();
    return !o || o->tree_ != this;
  });
  if (full)
    for (auto& k : inner_) k->valid = false;
  if (backdrop_) {
    backdrop_->frame = false;
    backdrop_->fresh.clear();
    backdrop_->freshFrom.clear();
    auto o = backdrop_->overlay.lock();
    if (!o || o->tree_ != this) backdrop_.reset();  // the overlay went without a word
    else if (full) backdrop_->valid = false;
    else overlay = o.get();
  }
  // Whether the image holds a region of the overlay's own, two pixels of
  // antialiasing included; nothing past the canvas is painted, so a region
  // reaching past its edge counts as far as the edge.
  const Rect canvas({0, 0}, size_);
  auto held = [&](const Rect& r) { return holds(backdrop_->reach, r.inflate(3).intersect(canvas)); };
  // The inner overlay whose image holds a region of its own change.
  auto innerHolding = [&](const Node* origin, const Rect& r) {
    if (!origin) return -1;
    for (std::size_t j = 0; j < inner_.size(); ++j) {
      auto o = inner_[j]->overlay.lock();
      if (o && within(origin, o.get()) && holds(inner_[j]->reach, r.inflate(3).intersect(canvas))) return int(j);
    }
    return -1;
  };
  auto addFresh = [&](const Rect& r, int from) {
    backdrop_->fresh.push_back(r);
    backdrop_->freshFrom.push_back(from);
  };
  // The node each region comes from, when known: a change painted over a
  // frosted panel leaves what the panel blurs as it was.
  std::vector<const Node*> origins;
  std::vector<std::shared_ptr<const Node>> extraOrigins;
  std::vector<Rect> parts;
  for (auto& w : queue) {
    auto n = w.lock();
    if (!n) continue;
    n->paintQueued_ = false;
    n->paintMarked_ = false;
    if (n->diffedDamage_) {
      n->diffedDamage_ = false;
      continue;
    }
    if (full || !n->attached()) continue;
    auto toRoot = n->transformToRoot();
    if (!toRoot) continue;
    // Where it was and where it is now.
    const size_t before = regions.size();
    parts.clear();
    // Laid out again at its size and place (what holds it was built anew
    // around it), a node that knows its changed parts still knows them.
    const bool inPlace = !n->laidOutSincePaint_ || (n->keptConstraints_ && n->size_ == n->sizeBeforeLayout_ &&
                                                    toRoot->mapRect(n->extent_) == n->paintedRect_);
    if (n->painted_ && inPlace && n->changedAreas(parts)) {
      for (const Rect& r : parts)
        if (!r.isEmpty()) regions.push_back(toRoot->mapRect(r));
    } else {
      const Rect local = n->painted_ && !n->laidOutSincePaint_ ? join(n->extent_, n->ownBounds()) : n->layoutExtent();
      if (n->painted_ && !n->paintedRect_.isEmpty()) regions.push_back(n->paintedRect_);
      if (!local.isEmpty()) regions.push_back(toRoot->mapRect(local));
    }
    noteStaleAreas(n.get(), regions.data() + before, regions.size() - before);
    origins.resize(regions.size(), n.get());
    if (overlay) {
      // The overlay's own regions are restored from the image where it
      // holds them.
      const bool inOverlay = within(n.get(), overlay);
      for (size_t i = before; i < regions.size(); ++i)
        if (!inOverlay || !held(regions[i])) addFresh(regions[i], inOverlay ? -1 : innerHolding(n.get(), regions[i]));
    }
    // Its ancestors are painted even where their last extent missed it.
    for (Node* a = n.get(); a && !a->repaintInside_; a = a->parent_) a->repaintInside_ = true;
  }
  if (full) {
    // What changed is not placed: a kept image not painted whole in this
    // frame (one left out of it) is painted again wherever frames repaint.
    ++unplacedDamage_;
    return false;
  }
  for (const ExtraDamage& e : extra) {
    regions.push_back(e.area);
    extraOrigins.push_back(e.origin.lock());
    origins.push_back(extraOrigins.back().get());
    // Like a queued node's: a region of the overlay's own is restored from
    // the image where it holds it.
    if (overlay && !(e.withinOverlay.lock().get() == overlay && held(e.area)))
      addFresh(e.area, innerHolding(e.withinInner.lock().get(), e.area));
  }
  const size_t ownRegions = regions.size();
  // A frosted panel blurs what lies under it: a change there changes the
  // panel's pixels within the blur's reach of it, which in turn changes
  // what lies under the panels painted over those. Each region reaching a
  // panel's read area adds that part of the panel (all it reads when it
  // keeps nothing), until no panel gains more; a panel's own additions do
  // not reach back into it.
  struct Reader {
    const Node* node;
    const Tree::BackdropRead* read;
    const Node* picture;  // the kept picture it is painted into, if any
    Rect added;           // what it added so far (bounding box)
    bool whole = false;
  };
  std::vector<Reader> readers;
  readers.reserve(backdropReads_.size());
  for (auto& [n, r] : backdropReads_) {
    const Node* picture = n->parent_;
    while (picture && !picture->keepsChildrenInImage()) picture = picture->parent_;
    readers.push_back({n, &r, picture, Rect()});
  }
  // Whether a change from `origin` leaves what the panel blurs as it was:
  // the change is painted over the panel, or outside the picture the panel
  // is painted into (the picture's own look included).
  auto leavesUnder = [](const Node* origin, const Reader& rd) {
    if (!origin) return false;
    if (rd.picture) return origin == rd.picture || !within(origin, rd.picture);
    return paintsAfter(origin, rd.node);
  };
  if (!readers.empty()) {
    std::vector<int> from(regions.size(), -1);  // the reader that added each region
    constexpr size_t kMostRegions = 512;
    for (size_t i = 0; i < regions.size(); ++i) {
      // Antialiased edges reach two pixels past a region (see pixelAligned).
      const Rect changed = regions[i].inflate(kRegionMargin);
      for (size_t j = 0; j < readers.size(); ++j) {
        Reader& rd = readers[j];
        if (rd.whole || from[i] == int(j) || !overlapsAny(changed, {rd.read->reads})) continue;
        if (leavesUnder(origins[i], rd)) continue;
        Rect part;
        if (rd.read->box.isEmpty() || regions.size() >= kMostRegions) {
          part = rd.read->reads;
          rd.whole = true;
        } else {
          part = changed.intersect(rd.read->reads).inflate(rd.read->reach + 1).intersect(rd.read->box.inflate(1));
          if (part.isEmpty() || holds(rd.added, part)) continue;
          rd.added = join(rd.added, part);
        }
        regions.push_back(part);
        from.push_back(int(j));
        origins.push_back(rd.node);
        // What the panel paints there changed: so did an image holding it.
        noteStaleAreas(const_cast<Node*>(rd.node), &part, 1);
      }
    }
  }
  if (overlay) {
    // A frosted panel's part is painted afresh; the image is taken whole
    // when it holds nothing yet.
    for (size_t i = ownRegions; i < regions.size(); ++i) addFresh(regions[i], -1);
    // An inner overlay's image is taken whole in a frame that repaints
    // around it anyway.
    if (!regions.empty())
      for (std::size_t j = 0; j < inner_.size(); ++j)
        if (!inner_[j]->valid && inner_[j]->usable && !inner_[j]->reach.isEmpty()) {
          regions.push_back(inner_[j]->reach);
          addFresh(inner_[j]->reach, int(j));
        }
    if (!backdrop_->valid || !(backdrop_->held == backdrop_->reach)) {
      regions.push_back(backdrop_->reach);
    } else {
      for (const Rect& r : backdrop_->missing) {
        regions.push_back(r);
        addFresh(r, -1);
      }
    }
    backdrop_->missing.clear();
    backdrop_->frame = !regions.empty();
  }
  return true;
}

void Tree::addDamage(const Rect& rootArea, Node* origin) {
  if (fullDamage_ || rootArea.isEmpty()) return;
  ExtraDamage e{rootArea, origin ? origin->weak_from_this() : std::weak_ptr<Node>(), {}, {}};
  if (origin && backdrop_) {
    auto overlay = backdrop_->overlay.lock();
    if (overlay && within(origin, overlay.get())) e.withinOverlay = overlay;
  }
  if (origin)
    for (auto& k : inner_)
      if (auto o = k->overlay.lock(); o && within(origin, o.get())) e.withinInner = o;
  extraDamage_.push_back(std::move(e));
  if (origin) noteStaleAreas(origin, &rootArea, 1);
  else ++unplacedDamage_;
  requestFrame();
}

void Tree::noteStaleAreas(Node* n, const Rect* areas, std::size_t count) {
  if (count == 0) return;
  for (Node* a = n; a; a = a->parent_)
    if (a->keepsStaleAreas_) a->noteStaleAreas(areas, count);
}

void Tree::queueRelayout(Node* n) {
  auto w = n->weak_from_this();
  if (w.expired()) {
    fullDamage_ = true;
    return;
  }
  relayoutQueue_.push_back(std::move(w));
  queuePaint(n);
}

void Tree::requestFrame() {
  if (frameRequested_) return;
  frameRequested_ = true;
  if (frameRequester_) frameRequester_();
}

void Tree::registerKey(Node* n) {
  const auto [it, added] = keys_.try_emplace(n->key(), n);
  if (added) keySetHash_ ^= std::hash<std::string>{}(n->key());
  else it->second = n;
  ++geometry_;
}

void Tree::unregisterKey(Node* n) {
  auto it = keys_.find(n->key());
  if (it != keys_.end() && it->second == n) {
    keys_.erase(it);
    keySetHash_ ^= std::hash<std::string>{}(n->key());
  }
  ++geometry_;
}

void Tree::nodeDetached(Node* n) {
  pointers_->nodeDetached(n);
  if (!backdropReads_.empty()) backdropReads_.erase(n);
}

Node* Tree::findByKey(const std::string& key) const {
  auto it = keys_.find(key);
  return it == keys_.end() ? nullptr : it->second;
}

std::optional<Rect> Tree::rectOf(const std::string& key) const {
  Node* n = findByKey(key);
  return n ? n->rectInRoot() : std::nullopt;
}

std::optional<Rect> Tree::restingRectOf(const std::string& key) const {
  Node* n = findByKey(key);
  return n ? n->restingRectInRoot() : std::nullopt;
}

std::map<std::string, Rect> Tree::keyedRects() const {
  std::map<std::string, Rect> out;
  for (auto& [k, n] : keys_)
    if (auto r = n->rectInRoot()) out[k] = *r;
  return out;
}

static void appendJsonString(std::ostringstream& o, const std::string& s) {
  o << '"';
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') o << '\\' << c;
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      o << buf;
    } else o << c;
  }
  o << '"';
}

std::string Tree::keyedRectsJson(const std::map<std::string, Rect>& rects) {
  std::ostringstream o;
  o << '{';
  bool first = true;
  for (auto& [k, r] : rects) {
    if (!first) o << ',';
    first = false;
    appendJsonString(o, k);
    o << ":{\"left\":" << r.left << ",\"top\":" << r.top << ",\"width\":" << r.width << ",\"height\":" << r.height
      << '}';
  }
  o << '}';
  return o.str();
}

void Tree::addTextField(TextField* f) { textFields_.push_back(f); }

void Tree::removeTextField(TextField* f) {
  textFields_.erase(std::remove(textFields_.begin(), textFields_.end(), f), textFields_.end());
}

void Tree::dispatchPointer(const PointerEvent& e) { pointers_->dispatch(e); }

HitTestResult Tree::hitTest(Point p) {
  HitTestResult r;
  flushLayout();
  if (root_) root_->hitTest(r, p);
  return r;
}

const std::string& Tree::cursor() const { return pointers_->cursor(); }

}  // namespace zepo::ui
