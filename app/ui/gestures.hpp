// Pointer input: raw pointer events, hover and cursors, and gesture
// recognisers for one pointer at a time (tap, double tap, drag with a slop,
// fling velocity).
//
// The root view turns GDK events into PointerEvents in root coordinates and
// hands them to Tree::dispatchPointer(). A press hit-tests the tree once; the
// nodes hit keep receiving that pointer's events until it is released or
// cancelled, wherever it moves. Among the GestureDetectors hit, the deepest
// one that wants a gesture wins it: a drag once the pointer has moved past
// its slop, otherwise a tap on release.
#pragma once

#include <deque>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/rt/scheduler.hpp"
#include "app/ui/node.hpp"

namespace zepo::ui {

enum class PointerKind { down, move, up, cancel, hover, scroll };
enum class DeviceKind { mouse, touch };

struct PointerEvent {
  PointerKind kind = PointerKind::move;
  int pointer = 1;  // the mouse is pointer 1
  Point position;   // root coordinates
  Point local;      // filled in for each receiving node
  rt::Micros time{0};
  int buttons = 0;  // 1 primary, 2 secondary, 4 middle
  DeviceKind device = DeviceKind::mouse;
  Point scrollDelta;  // scroll events, logical pixels
};

// Estimates a pointer's velocity (logical pixels per second) by a least
// squares line through the samples of the last 100 ms.
class VelocityTracker {
 public:
  void add(rt::Micros time, Point position);
  Point velocity() const;
  void reset() { samples_.clear(); }

 private:
  struct Sample {
    rt::Micros time;
    Point pos;
  };
  std::deque<Sample> samples_;
};

// Gesture distances and times.
inline constexpr double kTouchSlop = 18;        // movement before a drag starts
inline constexpr double kDoubleTapSlop = 100;   // distance between the two taps
inline constexpr rt::Micros kDoubleTapTimeout{300000};
inline constexpr double kMinFlingVelocity = 50;    // below: an end velocity of zero
inline constexpr double kMaxFlingVelocity = 8000;  // clamp of each component

// Raw pointer events of the presses that hit this node.
class Listener : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  using Handler = std::function<void(const PointerEvent&)>;
  explicit Listener(NodePtr child = nullptr, HitBehavior behavior = HitBehavior::deferToChild);
  Handler onDown, onMove, onUp, onCancel, onScroll;
  void handlePointer(const PointerEvent& e) override;
  std::string typeName() const override { return "Listener"; }

 protected:
  bool hitTest(HitTestResult& result, Point p) override;

 private:
  HitBehavior behavior_;
};

// Hover: enter, exit and moves without a press, and the cursor shown over it.
class MouseRegion : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  using Handler = std::function<void(const PointerEvent&)>;
  explicit MouseRegion(NodePtr child = nullptr, std::string cursor = "", HitBehavior behavior = HitBehavior::opaque);
  Handler onEnter, onExit, onHover;
  // A GDK cursor name ("pointer", "text", "grab", ...); empty: no opinion.
  void setCursor(std::string c);
  const std::string& cursor() const { return cursor_; }
  std::string typeName() const override { return "MouseRegion"; }

 protected:
  bool hitTest(HitTestResult& result, Point p) override;

 private:
  std::string cursor_;
  HitBehavior behavior_;
};

struct DragStart {
  Point local, global;
};
struct DragUpdate {
  Point delta;  // since the last update (the first covers the slop)
  Point local, global;
};
struct DragEnd {
  Point velocity;  // px/s; zero when slower than kMinFlingVelocity
};

enum class DragAxis { free, horizontal, vertical };

class GestureDetector : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  explicit GestureDetector(NodePtr child = nullptr, HitBehavior behavior = HitBehavior::deferToChild);
  std::function<void(Point local)> onTapDown;
  std::function<void()> onTap;
  std::function<void()> onTapCancel;
  // With onDoubleTap set, a single tap is reported only once the double-tap
  // time has passed without a second tap.
  std::function<void()> onDoubleTap;
  std::function<void(const DragStart&)> onDragStart;
  std::function<void(const DragUpdate&)> onDragUpdate;
  std::function<void(const DragEnd&)> onDragEnd;
  std::function<void()> onDragCancel;
  DragAxis dragAxis = DragAxis::free;
  double dragSlop = kTouchSlop;
  bool enabled = true;

  bool wantsTap() const { return enabled && (onTap || onDoubleTap || onTapDown); }
  bool wantsDrag() const { return enabled && (onDragStart || onDragUpdate || onDragEnd); }
  std::string typeName() const override { return "GestureDetector"; }

 protected:
  bool hitTest(HitTestResult& result, Point p) override;

 private:
  friend class PointerRouter;
  HitBehavior behavior_;
  // Pending first tap of a double tap.
  rt::TaskId doubleTapTimer_ = 0;
  rt::Micros firstTapTime_{0};
  Point firstTapPos_;
  bool firstTapPending_ = false;
};

// Routes pointer events of one tree (owned by the Tree).
class PointerRouter {
 public:
  explicit PointerRouter(Tree& tree) : tree_(tree) {}
  ~PointerRouter();
  void dispatch(const PointerEvent& e);
  const std::string& cursor() const { return cursor_; }
  void nodeDetached(Node* n);
  // Pointers currently pressed.
  size_t activePointers() const { return active_.size(); }

 private:
  struct Target {
    NodePtr node;  // kept alive while the pointer is down
    Matrix rootToLocal;
  };
  struct Active {
    std::vector<Target> targets;  // deepest first
    Point downPos;
    Point lastPos;
    rt::Micros downTime{0};
    VelocityTracker tracker;
    GestureDetector* dragWinner = nullptr;
    GestureDetector* tapCandidate = nullptr;
    bool resolved = false;  // a drag won, or the press was cancelled
  };
  // dispatch's handlers, one per kind of event (up also takes cancel).
  void onDown(const PointerEvent& e);
  void onMove(const PointerEvent& e);
  void onUp(const PointerEvent& e);
  void onHover(const PointerEvent& e);
  void onScroll(const PointerEvent& e);
  // Their steps.
  void pickTapCandidate(Active& a, const PointerEvent& e);
  void continueDrag(Active& a, const PointerEvent& e, Point last);
  bool startDragPastSlop(Active& a, const PointerEvent& e, Point delta);
  void endDrag(Active& a, bool cancel);

  void deliver(Active& a, PointerEvent e);
  void updateHover(const PointerEvent& e);
  void finishTap(GestureDetector* g, const PointerEvent& e);
  bool isTarget(const Active& a, const Node* n) const;

  Tree& tree_;
  std::unordered_map<int, Active> active_;
  std::vector<std::weak_ptr<Node>> hovered_;  // MouseRegions under the mouse, deepest first
  std::string cursor_ = "default";
  std::set<GestureDetector*> pendingDoubleTaps_;
};

}  // namespace zepo::ui
