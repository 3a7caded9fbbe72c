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

std::optional<Matrix> Node::transformToRoot() const {
  if (!tree_) return std::nullopt;
  Matrix m;
  const Node* n = this;
  for (; n->parent_; n = n->parent_) m = n->transformToParent() * m;
  if (n != tree_->root()) return std::nullopt;
  return m;
}

std::optional<Rect> Node::rectInRoot() const {
  if (!laidOut_) return std::nullopt;
  auto m = transformToRoot();
  if (!m) return std::nullopt;
  return m->mapRect(Rect({0, 0}, size_));
}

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

  ~KeptBackdrop() { drop(); }
  void drop() {
    if (image) cairo_surface_destroy(image);
    image = nullptr;
    valid = false;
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
  const bool overBackdrop = backdrop_ && backdrop_->frame;
  if (backdrop_) backdrop_->frame = false;
  if (!(overBackdrop && damage && paintOverBackdrop(cr, *damage))) {
    // A partial frame painted as usual may change what lies under the
    // overlay in the window (a whole repaint leaves it as it was, or
    // comes after takeDamage let the image go).
    if (backdrop_ && damage) backdrop_->valid = false;
    paintGround(cr);
    PaintContext ctx{cr, this, Matrix(), damage};
    PaintingNode painting(*root_);
    root_->paint(ctx);
    root_->recordPaint(Matrix());
  }
  frameCr_ = nullptr;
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

void Tree::keepBackdropUnder(const Node* overlay, const Rect& reach, cairo_t* cr) {
  // Only an overlay painted straight onto the frame's canvas.
  if (!overlay || cr != frameCr_ || cairo_get_group_target(cr) != cairo_get_target(cr)) {
    releaseBackdrop(overlay);
    return;
  }
  if (!backdrop_) backdrop_ = std::make_unique<KeptBackdrop>();
  if (backdrop_->overlay.lock().get() != overlay) {
    backdrop_->drop();
    backdrop_->overlay = overlay->weak_from_this();
  }
  // Widened past the frame's antialiasing margin (see pixelAligned).
  const Rect wide = reach.inflate(4).intersect(Rect({0, 0}, size_));
  backdrop_->reach = Rect::fromLTRB(std::floor(wide.left), std::floor(wide.top), std::ceil(wide.right()),
                                    std::ceil(wide.bottom()));
}

bool Tree::backdropKeptForOther(const Node* overlay) const {
  if (!backdrop_) return false;
  auto held = backdrop_->overlay.lock();
  return held && held.get() != overlay;
}

void Tree::releaseBackdrop(const Node* overlay) {
  if (backdrop_ && backdrop_->overlay.lock().get() == overlay) backdrop_.reset();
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
  std::vector<const Node*> path{overlay.get()};
  for (const Node* n = overlay->parent_; n; n = n->parent_) {
    if (!n->holdsChildrenPlainly()) return false;
    path.push_back(n);
  }
  if (path.back() != root_.get()) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_surface_t* target = cairo_get_target(cr);
  double offsetX = 0, offsetY = 0;
  cairo_surface_get_device_offset(target, &offsetX, &offsetY);
  if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.xx != m.yy || offsetX != 0 || offsetY != 0 ||
      cairo_get_group_target(cr) != target)
    return false;
  // The image's device pixels.
  const Rect& reach = kb.reach;
  const int dl = int(std::floor(m.xx * reach.left + m.x0)), dt = int(std::floor(m.yy * reach.top + m.y0));
  const int dr = int(std::ceil(m.xx * reach.right() + m.x0)), db = int(std::ceil(m.yy * reach.bottom() + m.y0));
  if (dr <= dl || db <= dt) return false;
  const bool take = !kb.valid || !kb.image || !(kb.held == reach) || m.xx != kb.matrix.xx || m.x0 != kb.matrix.x0 ||
                    m.y0 != kb.matrix.y0;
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
    cairo_save(cr);
    for (const Rect& r : fresh) cairo_rectangle(cr, r.left, r.top, r.width, r.height);
    cairo_clip(cr);
    paintGround(cr);
    OverlayPass beneath{&path, true};
    PaintContext ctx{cr, this, Matrix(), &fresh};
    ctx.overlayPass = &beneath;
    {
      PaintingNode painting(*root_);
      root_->paint(ctx);
      root_->recordPaint(Matrix());
    }
    cairo_restore(cr);
    cairo_surface_flush(target);
    if (take) {
      kb.drop();
      kb.image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, dr - dl, db - dt);
      kb.held = reach;
      kb.matrix = m;
    }
    cairo_t* c = cairo_create(kb.image);
    for (const Rect& r : fresh)
      cairo_rectangle(c, m.xx * r.left + m.x0 - dl, m.yy * r.top + m.y0 - dt, m.xx * r.width, m.yy * r.height);
    cairo_clip(c);
    cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(c, target, -dl, -dt);
    cairo_paint(c);
    cairo_destroy(c);
    kb.valid = true;
  }
  // The rest from the image (copied over the canvas: no ground goes under
  // it), then the overlay and what lies above it. Whole device pixels just
  // painted afresh hold what the image holds already.
  const cairo_rectangle_int_t held{dl, dt, dr - dl, db - dt};
  cairo_region_t* rest = cairo_region_create_rectangle(&held);
  for (const Rect& r : fresh) {
    const int l = int(std::ceil(m.xx * r.left + m.x0)), t = int(std::ceil(m.yy * r.top + m.y0));
    const int rr = int(std::floor(m.xx * r.right() + m.x0)), b = int(std::floor(m.yy * r.bottom() + m.y0));
    if (rr <= l || b <= t) continue;
    const cairo_rectangle_int_t painted{l, t, rr - l, b - t};
    cairo_region_subtract_rectangle(rest, &painted);
  }
  if (const int n = cairo_region_num_rectangles(rest); n > 0) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    for (int i = 0; i < n; ++i) {
      cairo_rectangle_int_t r;
      cairo_region_get_rectangle(rest, i, &r);
      cairo_rectangle(cr, r.x, r.y, r.width, r.height);
    }
    cairo_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, kb.image, dl, dt);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_region_destroy(rest);
  OverlayPass onward{&path, false};
  PaintContext ctx{cr, this, Matrix(), &damage};
  ctx.overlayPass = &onward;
  PaintingNode painting(*root_);
  root_->paint(ctx);
  root_->recordPaint(Matrix());
  return true;
}

std::vector<Rect> Tree::pixelAligned(const std::vector<Rect>& regions, double scale, Size canvas) {
  // Made in one go: a union a rectangle at a time costs the region's size
  // for each of them.
  std::vector<cairo_rectangle_int_t> rects;
  rects.reserve(regions.size());
  for (const Rect& r : regions) {
    const Rect d = r.inflate(2);
    cairo_rectangle_int_t ri;
    ri.x = int(std::floor(d.left * scale));
    ri.y = int(std::floor(d.top * scale));
    ri.width = int(std::ceil(d.right() * scale)) - ri.x;
    ri.height = int(std::ceil(d.bottom() * scale)) - ri.y;
    if (ri.width > 0 && ri.height > 0) rects.push_back(ri);
  }
  cairo_region_t* region = cairo_region_create_rectangles(rects.data(), int(rects.size()));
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
  if (backdrop_) {
    backdrop_->frame = false;
    backdrop_->fresh.clear();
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
    if (n->painted_ && !n->laidOutSincePaint_ && n->changedAreas(parts)) {
      for (const Rect& r : parts)
        if (!r.isEmpty()) regions.push_back(toRoot->mapRect(r));
    } else {
      const Rect local = n->painted_ && !n->laidOutSincePaint_ ? join(n->extent_, n->ownBounds()) : n->layoutExtent();
      if (n->painted_ && !n->paintedRect_.isEmpty()) regions.push_back(n->paintedRect_);
      if (!local.isEmpty()) regions.push_back(toRoot->mapRect(local));
    }
    noteStaleAreas(n.get(), regions.data() + before, regions.size() - before);
    if (overlay) {
      // The overlay's own regions are restored from the image where it
      // holds them.
      const bool inOverlay = within(n.get(), overlay);
      for (size_t i = before; i < regions.size(); ++i)
        if (!inOverlay || !held(regions[i])) backdrop_->fresh.push_back(regions[i]);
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
    // Like a queued node's: a region of the overlay's own is restored from
    // the image where it holds it.
    if (overlay && !(e.withinOverlay.lock().get() == overlay && held(e.area))) backdrop_->fresh.push_back(e.area);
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
    Rect added;        // what it added so far (bounding box)
    bool whole = false;
  };
  std::vector<Reader> readers;
  readers.reserve(backdropReads_.size());
  for (auto& [n, r] : backdropReads_) readers.push_back({n, &r, Rect()});
  if (!readers.empty()) {
    std::vector<int> from(regions.size(), -1);  // the reader that added each region
    constexpr size_t kMostRegions = 512;
    for (size_t i = 0; i < regions.size(); ++i) {
      // Antialiased edges reach two pixels past a region (see pixelAligned).
      const Rect changed = regions[i].inflate(2);
      for (size_t j = 0; j < readers.size(); ++j) {
        Reader& rd = readers[j];
        if (rd.whole || from[i] == int(j) || !overlapsAny(changed, {rd.read->reads})) continue;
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
        // What the panel paints there changed: so did an image holding it.
        noteStaleAreas(const_cast<Node*>(rd.node), &part, 1);
      }
    }
  }
  if (overlay) {
    // A frosted panel's part is painted afresh; the image is taken whole
    // when it holds nothing yet.
    backdrop_->fresh.insert(backdrop_->fresh.end(), regions.begin() + std::ptrdiff_t(ownRegions), regions.end());
    if (!backdrop_->valid || !(backdrop_->held == backdrop_->reach)) regions.push_back(backdrop_->reach);
    backdrop_->frame = !regions.empty();
  }
  return true;
}

void Tree::addDamage(const Rect& rootArea, Node* origin) {
  if (fullDamage_ || rootArea.isEmpty()) return;
  ExtraDamage e{rootArea, {}};
  if (origin && backdrop_) {
    auto overlay = backdrop_->overlay.lock();
    if (overlay && within(origin, overlay.get())) e.withinOverlay = overlay;
  }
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
  keys_[n->key()] = n;
  ++geometry_;
}

void Tree::unregisterKey(Node* n) {
  auto it = keys_.find(n->key());
  if (it != keys_.end() && it->second == n) keys_.erase(it);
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
