/*
 * Turns one tree's pointer events into handler calls, taps, double taps, drags, flings, hover
 * changes and cursor changes. A press hit-tests the tree and stores its targets with their
 * root-to-local matrices; later events of that pointer reuse them, while wheel and hover events
 * hit-test afresh. Raw handlers run before any gesture decision, and since they may detach nodes
 * or end the press, the state is read again after them. Targets run from the deepest node
 * outwards, so the first detector that qualifies wins. A drag and a tap exclude each other within
 * one press.
 */
#include "app/ui/gestures.hpp"

#include <algorithm>
#include <cmath>

#include "app/rt/error_sink.hpp"
#include "app/ui/scroll.hpp"

namespace zepo::ui {

// ---------------------------------------------------------------- velocity

void VelocityTracker::add(rt::Micros time, Point position) {
  // Caps the history at 20 samples, the oldest leaving first, so a long press cannot grow it.
  samples_.push_back({time, position});
  while (samples_.size() > 20) samples_.pop_front();
}

Point VelocityTracker::velocity() const {
  if (samples_.size() < 2) return {};
  const auto newest = samples_.back().time;
  double n = 0, st = 0, sx = 0, sy = 0, stt = 0, stx = 0, sty = 0;
  for (auto& s : samples_) {
    // Age is measured from the newest sample, not from the clock. After a rest of over 100 ms
    // before release, only the release sample counts and the result is zero.
    if (newest - s.time > rt::Micros(100000)) continue;
    double t = std::chrono::duration<double>(s.time - newest).count();
    n += 1;
    st += t;
    sx += s.pos.x;
    sy += s.pos.y;
    stt += t * t;
    stx += t * s.pos.x;
    sty += t * s.pos.y;
  }
  double den = n * stt - st * st;
  // Samples that share one timestamp make den zero, which has no slope.
  if (n < 2 || std::abs(den) < 1e-12) return {};
  return {(n * stx - st * sx) / den, (n * sty - st * sy) / den};
}

// ---------------------------------------------------------------- nodes

static bool hitWithBehavior(Node& self, HitTestResult& result, Point p, HitBehavior behavior,
                            const std::function<bool()>& children) {
  bool inside = Size(self.size()).contains(p);
  // Children are tested before the node adds itself, which puts deeper nodes first in the result;
  // the choice of tap and drag winners depends on that order.
  bool hitChild = children();
  if (hitChild || (inside && behavior != HitBehavior::deferToChild)) result.add(&self, result.current);
  // A behaviour that is neither deferToChild nor opaque records the node when the point is inside,
  // yet still reports no hit of its own.
  return hitChild || (inside && behavior == HitBehavior::opaque);
}

Listener::Listener(NodePtr child, HitBehavior b) : behavior_(b) { addChild(std::move(child)); }

bool Listener::hitTest(HitTestResult& result, Point p) {
  return hitWithBehavior(*this, result, p, behavior_, [&] { return hitTestChildren(result, p); });
}

void Listener::handlePointer(const PointerEvent& e) {
  const Handler* h = nullptr;
  switch (e.kind) {
    case PointerKind::down: h = &onDown; break;
    case PointerKind::move: h = &onMove; break;
    case PointerKind::up: h = &onUp; break;
    case PointerKind::cancel: h = &onCancel; break;
    case PointerKind::scroll: h = &onScroll; break;
    case PointerKind::hover: break;
  }
  // An unset handler is an empty std::function, and calling one would throw.
  if (h && *h) (*h)(e);
}

MouseRegion::MouseRegion(NodePtr child, std::string cursor, HitBehavior b) : cursor_(std::move(cursor)), behavior_(b) {
  addChild(std::move(child));
}

void MouseRegion::setCursor(std::string c) {
  if (c == cursor_) return;
  cursor_ = std::move(c);
  markNeedsPaint();  // the next hover update picks it up
}

bool MouseRegion::hitTest(HitTestResult& result, Point p) {
  // Hover regions never hide what lies behind them from presses.
  bool inside = Size(size()).contains(p);
  bool hitChild = hitTestChildren(result, p);
  if (hitChild || (inside && behavior_ != HitBehavior::deferToChild)) result.add(this, result.current);
  return hitChild;
}

GestureDetector::GestureDetector(NodePtr child, HitBehavior b) : behavior_(b) { addChild(std::move(child)); }

bool GestureDetector::hitTest(HitTestResult& result, Point p) {
  return hitWithBehavior(*this, result, p, behavior_, [&] { return hitTestChildren(result, p); });
}

// ---------------------------------------------------------------- router

PointerRouter::~PointerRouter() {
  // The timer callbacks capture this router and a raw detector pointer, so none may fire after the
  // router is gone.
  if (auto* s = tree_.scheduler())
    for (auto* g : pendingDoubleTaps_) s->cancel(g->doubleTapTimer_);
}

bool PointerRouter::isTarget(const Active& a, const Node* n) const {
  return std::any_of(a.targets.begin(), a.targets.end(), [n](const Target& t) { return t.node.get() == n; });
}

// Clears the raw pointers to a leaving node. A press whose drag winner leaves stays resolved, so
// no other detector takes the drag over.
void PointerRouter::nodeDetached(Node* n) {
  if (auto* g = dynamic_cast<GestureDetector*>(n); g && pendingDoubleTaps_.count(g)) {
    if (auto* s = tree_.scheduler()) s->cancel(g->doubleTapTimer_);
    g->firstTapPending_ = false;
    pendingDoubleTaps_.erase(g);
  }
  for (auto& [id, a] : active_) {
    if (a.dragWinner == n) a.dragWinner = nullptr;
    if (a.tapCandidate == n) a.tapCandidate = nullptr;
  }
}

void PointerRouter::deliver(Active& a, PointerEvent e) {
  // Copy: handlers may change the tree (and so this list).
  auto targets = a.targets;
  for (auto& t : targets) {
    // A node that left the tree during the press hears no more (its owner
    // may be gone).
    if (!t.node->attached()) continue;
    // The matrix dates from the press, so a node that moves or scrolls meanwhile still gets
    // coordinates relative to where it was then.
    e.local = t.rootToLocal.apply(e.position);
    rt::runGuarded("pointer handler", [&] { t.node->handlePointer(e); });
  }
}

// Movements and velocities ignore the matrix's translation: with scale 0.5 and offset 10, a delta
// of 20 becomes 10, not 20.
static Point toLocalVector(const Matrix& m, Point v) { return m.applyVector(v); }

// Each kind of pointer event has its own handler.
void PointerRouter::dispatch(const PointerEvent& e) {
  switch (e.kind) {
    case PointerKind::down: return onDown(e);
    case PointerKind::move: return onMove(e);
    case PointerKind::up:
    case PointerKind::cancel: return onUp(e);
    case PointerKind::hover: return onHover(e);
    case PointerKind::scroll: return onScroll(e);
  }
}

// A press: the nodes under it become its targets for the whole press; the
// deepest detector that wants taps is the tap candidate.
void PointerRouter::onDown(const PointerEvent& e) {
  // A second down for a pointer already pressed is ignored; the first press keeps its targets.
  if (active_.count(e.pointer)) return;
  HitTestResult hit = tree_.hitTest(e.position);
  Active a;
  for (auto& en : hit.entries()) a.targets.push_back({en.node->shared_from_this(), en.rootToLocal});
  a.downPos = a.lastPos = e.position;
  a.downTime = e.time;
  a.tracker.add(e.time, e.position);
  // Stored before delivery, so that nodeDetached() can reach this press if a handler changes the
  // tree.
  auto& stored = active_[e.pointer] = std::move(a);
  deliver(stored, e);
  pickTapCandidate(stored, e);
  if (e.device == DeviceKind::mouse) updateHover(e);
}

void PointerRouter::pickTapCandidate(Active& a, const PointerEvent& e) {
  for (auto& t : a.targets) {
    auto* g = dynamic_cast<GestureDetector*>(t.node.get());
    if (g && g->wantsTap()) {
      // Set before the callback, so a detach inside onTapDown clears it. onTapDown fires at once,
      // before it is known whether the press will end as a tap.
      a.tapCandidate = g;
      if (g->onTapDown) {
        Point local = t.rootToLocal.apply(e.position);
        rt::runGuarded("onTapDown", [&] { g->onTapDown(local); });
      }
      return;
    }
  }
}

// A move: hover without a press; with one, the drag it continues, the drag it
// starts past a detector's slop, or the tap it cancels past the touch slop.
void PointerRouter::onMove(const PointerEvent& e) {
  auto it = active_.find(e.pointer);
  if (it == active_.end()) {
    updateHover(e);
    return;
  }
  Active& a = it->second;
  a.tracker.add(e.time, e.position);
  Point last = a.lastPos;
  a.lastPos = e.position;
  deliver(a, e);
  // The mouse refreshes hover during a press too, so regions can be entered and left while a
  // button is held.
  if (e.device == DeviceKind::mouse) updateHover(e);
  // The handlers may have ended the press.
  if (!active_.count(e.pointer)) return;
  // Looked up again because a handler may have ended the press and begun another under the same
  // pointer id.
  Active& b = active_[e.pointer];
  if (b.dragWinner) {
    continueDrag(b, e, last);
    return;
  }
  // Reached when the winner of a drag has left the tree: the rest of the press does nothing more.
  if (b.resolved) return;
  // Measured from the press point rather than the last move, so slow movement adds up to the slop.
  Point delta = e.position - b.downPos;
  if (startDragPastSlop(b, e, delta)) return;
  // Even without a drag, moving over 18 px ends the tap. A 30 px vertical move over a
  // horizontal-only detector cancels the tap, but a drag may still start later if the pointer goes
  // sideways.
  if (b.tapCandidate && delta.distance() > kTouchSlop) {
    auto* g = b.tapCandidate;
    b.tapCandidate = nullptr;
    if (g->onTapCancel) rt::runGuarded("onTapCancel", [&] { g->onTapCancel(); });
  }
}

void PointerRouter::continueDrag(Active& a, const PointerEvent& e, Point last) {
  for (auto& t : a.targets)
    if (t.node.get() == a.dragWinner) {
      // The delta is converted as a vector, the position as a point.
      DragUpdate u{toLocalVector(t.rootToLocal, e.position - last), t.rootToLocal.apply(e.position), e.position};
      if (a.dragWinner->onDragUpdate) rt::runGuarded("onDragUpdate", [&] { a.dragWinner->onDragUpdate(u); });
      break;
    }
}

bool PointerRouter::startDragPastSlop(Active& a, const PointerEvent& e, Point delta) {
  for (auto& t : a.targets) {
    auto* g = dynamic_cast<GestureDetector*>(t.node.get());
    if (!g || !g->wantsDrag()) continue;
    // The slop is compared in the detector's own coordinates: where content is drawn at twice its
    // size, 30 root pixels are 15 local ones and do not pass a slop of 18.
    Point ld = toLocalVector(t.rootToLocal, delta);
    bool past = g->dragAxis == DragAxis::free         ? ld.distance() > g->dragSlop
                : g->dragAxis == DragAxis::horizontal ? std::abs(ld.x) > g->dragSlop
                                                      : std::abs(ld.y) > g->dragSlop;
    if (!past) continue;
    a.resolved = true;
    // Set before any callback, so that a detach inside one can clear it.
    a.dragWinner = g;
    // The candidate may be a different detector from the one that won the drag.
    if (a.tapCandidate && a.tapCandidate->onTapCancel)
      rt::runGuarded("onTapCancel", [&] { a.tapCandidate->onTapCancel(); });
    a.tapCandidate = nullptr;
    Point downLocal = t.rootToLocal.apply(a.downPos);
    if (g->onDragStart) rt::runGuarded("onDragStart", [&] { g->onDragStart({downLocal, a.downPos}); });
    // onDragStart may have detached the detector, which clears dragWinner; then no update follows.
    if (a.dragWinner && a.dragWinner->onDragUpdate) {
      // The first delta spans the whole way from the press, minus the cross axis: a local move of
      // (25, 3) on a horizontal detector gives (25, 0).
      Point axisDelta = g->dragAxis == DragAxis::horizontal ? Point{ld.x, 0}
                        : g->dragAxis == DragAxis::vertical ? Point{0, ld.y}
                                                            : ld;
      DragUpdate u{axisDelta, t.rootToLocal.apply(e.position), e.position};
      rt::runGuarded("onDragUpdate", [&] { g->onDragUpdate(u); });
    }
    return true;
  }
  return false;
}

// A release or a cancel ends the press: its drag ends (or is cancelled), or
// its tap completes (or is cancelled).
void PointerRouter::onUp(const PointerEvent& e) {
  auto it = active_.find(e.pointer);
  if (it == active_.end()) return;
  // Taken out of the map before handlers run, so they see the pointer as released, while the moved
  // targets keep their nodes alive until this function returns.
  Active a = std::move(it->second);
  active_.erase(it);
  a.tracker.add(e.time, e.position);
  deliver(a, e);
  bool cancel = e.kind == PointerKind::cancel;
  if (a.dragWinner) {
    endDrag(a, cancel);
  } else if (a.tapCandidate) {
    if (cancel) {
      if (a.tapCandidate->onTapCancel) rt::runGuarded("onTapCancel", [&] { a.tapCandidate->onTapCancel(); });
    } else {
      finishTap(a.tapCandidate, e);
    }
  }
}

void PointerRouter::endDrag(Active& a, bool cancel) {
  auto* g = a.dragWinner;
  if (cancel) {
    if (g->onDragCancel) rt::runGuarded("onDragCancel", [&] { g->onDragCancel(); });
    return;
  }
  if (!g->onDragEnd) return;
  Point v;
  for (auto& t : a.targets)
    if (t.node.get() == g) v = toLocalVector(t.rootToLocal, a.tracker.velocity());
  // Order matters: the cross axis is zeroed before the minimum is tested, so it cannot cause a
  // fling. On a horizontal detector (30, 400) becomes (30, 0), which is below 50 and ends as zero;
  // onDragEnd is still called.
  v.x = std::clamp(v.x, -kMaxFlingVelocity, kMaxFlingVelocity);
  v.y = std::clamp(v.y, -kMaxFlingVelocity, kMaxFlingVelocity);
  if (g->dragAxis == DragAxis::horizontal) v.y = 0;
  if (g->dragAxis == DragAxis::vertical) v.x = 0;
  if (v.distance() < kMinFlingVelocity) v = {};
  rt::runGuarded("onDragEnd", [&] { g->onDragEnd({v}); });
}

void PointerRouter::onHover(const PointerEvent& e) { updateHover(e); }

// Listeners hear the wheel; only the innermost scroll view scrolls.
void PointerRouter::onScroll(const PointerEvent& e) {
  HitTestResult hit = tree_.hitTest(e.position);
  // Shared pointers are collected before the first handler runs, since a handler may change the
  // tree.
  std::vector<std::pair<NodePtr, Matrix>> targets;
  for (auto& en : hit.entries()) targets.push_back({en.node->shared_from_this(), en.rootToLocal});
  bool scrolled = false;
  for (auto& [node, m] : targets) {
    bool isScroll = dynamic_cast<ScrollView*>(node.get()) != nullptr;
    // Outer scroll views are skipped whatever the inner one did with the event; other nodes
    // between and around them still receive it.
    if (isScroll && scrolled) continue;
    scrolled = scrolled || isScroll;
    PointerEvent le = e;
    le.local = m.apply(e.position);
    rt::runGuarded("scroll handler", [&] { node->handlePointer(le); });
  }
}

void PointerRouter::finishTap(GestureDetector* g, const PointerEvent& e) {
  if (!g->onDoubleTap) {
    if (g->onTap) rt::runGuarded("onTap", [&] { g->onTap(); });
    return;
  }
  auto* sched = tree_.scheduler();
  // Times and positions are those of the two releases, in root coordinates, and both limits are
  // inclusive: 250 ms and 40 px apart is a double tap, 350 ms apart is not.
  if (g->firstTapPending_ && e.time - g->firstTapTime_ <= kDoubleTapTimeout &&
      (e.position - g->firstTapPos_).distance() <= kDoubleTapSlop) {
    if (sched) sched->cancel(g->doubleTapTimer_);
    // Pending state is cleared before the callback, so a third tap starts a new sequence.
    g->firstTapPending_ = false;
    pendingDoubleTaps_.erase(g);
    rt::runGuarded("onDoubleTap", [&] { g->onDoubleTap(); });
    return;
  }
  // The new tap came too late or too far away. The earlier one is reported now, and the new one
  // becomes the first of a possible pair.
  if (g->firstTapPending_) {
    // The earlier tap stands alone.
    if (sched) sched->cancel(g->doubleTapTimer_);
    g->firstTapPending_ = false;
    pendingDoubleTaps_.erase(g);
    if (g->onTap) rt::runGuarded("onTap", [&] { g->onTap(); });
  }
  g->firstTapPending_ = true;
  g->firstTapTime_ = e.time;
  g->firstTapPos_ = e.position;
  if (!sched) {
    // Nothing to wait with: report the tap at once, a second one may follow.
    if (g->onTap) rt::runGuarded("onTap", [&] { g->onTap(); });
    return;
  }
  pendingDoubleTaps_.insert(g);
  g->doubleTapTimer_ = sched->schedule(kDoubleTapTimeout, [this, g] {
    // The set is checked before g is touched, because nodeDetached() removes detectors that have
    // left the tree.
    if (!pendingDoubleTaps_.count(g)) return;
    pendingDoubleTaps_.erase(g);
    g->firstTapPending_ = false;
    if (g->onTap) rt::runGuarded("onTap", [&] { g->onTap(); });
  });
}

void PointerRouter::updateHover(const PointerEvent& e) {
  HitTestResult hit = tree_.hitTest(e.position);
  std::vector<std::pair<MouseRegion*, Matrix>> now;
  for (auto& en : hit.entries())
    if (auto* m = dynamic_cast<MouseRegion*>(en.node)) now.push_back({m, en.rootToLocal});
  auto inNow = [&](Node* n) {
    return std::any_of(now.begin(), now.end(), [n](auto& p) { return p.first == n; });
  };
  std::vector<std::weak_ptr<Node>> next;
  for (auto& w : hovered_) {
    auto n = w.lock();
    // Regions destroyed or detached since the last update get no onExit.
    if (!n || !n->attached()) continue;
    if (!inNow(n.get())) {
      // The cast holds because hovered_ is filled only with MouseRegions, at the end of this
      // function.
      auto* m = static_cast<MouseRegion*>(n.get());
      if (m->onExit) {
        PointerEvent x = e;
        // A region that was left is not in the new hit result, so its matrix is asked from the
        // node, with the root position as fallback.
        x.local = n->rootToLocal(e.position).value_or(e.position);
        rt::runGuarded("onExit", [&] { m->onExit(x); });
      }
    }
  }
  for (auto& [m, tr] : now) {
    bool was = std::any_of(hovered_.begin(), hovered_.end(), [m = m](auto& w) { return w.lock().get() == m; });
    PointerEvent x = e;
    x.local = tr.apply(e.position);
    if (!was && m->onEnter) rt::runGuarded("onEnter", [&] { m->onEnter(x); });
    // Also runs on the event that enters the region, right after onEnter.
    if (m->onHover) rt::runGuarded("onHover", [&] { m->onHover(x); });
    next.push_back(m->shared_from_this());
  }
  hovered_ = std::move(next);
  // The deepest region that names a cursor decides; regions with an empty name are passed over.
  std::string c = "default";
  for (auto& [m, tr] : now)
    if (!m->cursor().empty()) {
      c = m->cursor();
      break;
    }
  // The tree is told only of real changes, not on each move.
  if (c != cursor_) {
    cursor_ = c;
    tree_.cursorChanged(c);
  }
}

}  // namespace zepo::ui
