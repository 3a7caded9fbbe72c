// The retained node tree of the UI runtime.
//
// A Node lays itself out under BoxConstraints, paints with cairo in its own
// coordinates (origin at its top left), and hit-tests points. Parents place
// children by setting their offset; a node may add a transform of its own
// (transformToParent). Nodes belong to one Tree while attached; the tree owns
// the root, the key registry, the animation ticker and the pointer routing.
//
// Persistent components (Component, component.hpp) build subtrees of nodes
// from their state and rebuild them when the state changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/ui/geometry.hpp"

typedef struct _cairo_region cairo_region_t;
typedef struct _cairo_matrix cairo_matrix_t;

namespace zepo::rt {
class Scheduler;
}

namespace zepo::ui {

class Node;
class Tree;
class FrameTicker;
class PointerRouter;
class TextField;
class RepaintBoundary;
using NodePtr = std::shared_ptr<Node>;

struct BoxConstraints {
  double minWidth = 0;
  double maxWidth = INFINITY;
  double minHeight = 0;
  double maxHeight = INFINITY;

  static BoxConstraints tight(Size s) { return {s.width, s.width, s.height, s.height}; }
  static BoxConstraints loose(Size s) { return {0, s.width, 0, s.height}; }
  static BoxConstraints expand() { return {INFINITY, INFINITY, INFINITY, INFINITY}; }
  BoxConstraints loosen() const { return {0, maxWidth, 0, maxHeight}; }
  BoxConstraints deflate(const EdgeInsets& e) const;
  BoxConstraints tighten(std::optional<double> width, std::optional<double> height) const;
  // These constraints limited to lie within `outer`.
  BoxConstraints enforce(const BoxConstraints& outer) const;
  Size constrain(Size s) const;
  Size biggest() const { return constrain({INFINITY, INFINITY}); }
  Size smallest() const { return constrain({0, 0}); }
  bool isTight() const { return minWidth >= maxWidth && minHeight >= maxHeight; }
  bool hasBoundedWidth() const { return maxWidth < INFINITY; }
  bool hasBoundedHeight() const { return maxHeight < INFINITY; }
  bool operator==(const BoxConstraints&) const = default;
};

// How a node with handlers takes part in hit testing.
enum class HitBehavior {
  deferToChild,  // hit only where a child is hit
  opaque,        // hit over its whole box, hides nodes behind it
  translucent,   // hit over its whole box, nodes behind are hit too
};

// The nodes under a point, deepest first, with the transform from root
// coordinates into each node's own coordinates.
class HitTestResult {
 public:
  struct Entry {
    Node* node;
    Matrix rootToLocal;
  };
  void add(Node* node, const Matrix& rootToLocal) { entries_.push_back({node, rootToLocal}); }
  const std::vector<Entry>& entries() const { return entries_; }
  bool contains(const Node* n) const;
  // Transform in effect while testing children (maintained by Node).
  Matrix current;

 private:
  std::vector<Entry> entries_;
};

struct PaintContext {
  cairo_t* cr;
  Tree* tree;  // may be null for detached painting
  // From the painting node's coordinates to the root's (kept by paintChild).
  Matrix toRoot = Matrix();
  // A frame that repaints only some regions of the window: the regions in
  // root coordinates (clipped to by the canvas). Children whose painted
  // extent lies outside all of them are skipped. Null: paint everything.
  const std::vector<Rect>* damage = nullptr;
  // The kept layer painting its image, when it paints the frosted panels
  // inside it live over the image (see KeptLayer).
  RepaintBoundary* layer = nullptr;
  // A frame over a kept backdrop (Tree::keepBackdropUnder) paints in two
  // passes: what lies under the overlay, then the overlay and what lies
  // above it.
  struct OverlayPass* overlayPass = nullptr;
};

// One pass of a frame over a kept backdrop: the overlay and the nodes
// holding it (`path`, the overlay first). The pass beneath stops where the
// overlay comes in the paint order; the pass onward paints only the path
// until the overlay, then all that follows as usual.
struct OverlayPass {
  const std::vector<const Node*>* path;
  bool beneath;
  bool done = false;  // beneath: the overlay's place was reached; onward: the overlay was
  // Onward only: where it ends, at another overlay's place (see
  // Tree::keepInnerBackdropUnder), and whether it was reached.
  const std::vector<const Node*>* stop = nullptr;
  bool stopped = false;
};

// Whether `r` overlaps any of `regions` (a damaged frame's regions).
bool overlapsAny(const Rect& r, const std::vector<Rect>& regions);
// Whether `regions` together hold all of `r`.
bool coversAll(const std::vector<Rect>& regions, const Rect& r);

class Node : public std::enable_shared_from_this<Node> {
 public:
  Node() = default;
  virtual ~Node();
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  // ---- tree
  Node* parent() const { return parent_; }
  Tree* tree() const { return tree_; }
  bool attached() const { return tree_ != nullptr; }
  const std::vector<NodePtr>& children() const { return children_; }
  void addChild(NodePtr child);
  void insertChild(size_t index, NodePtr child);
  void removeChild(Node* child);
  void clearChildren();
  void setChildren(std::vector<NodePtr> children);
  // Debug name used by dumps; defaults to the type's name.
  virtual std::string typeName() const { return "Node"; }

  // ---- keys: a keyed node's laid-out box can be read in root coordinates.
  const std::string& key() const { return key_; }
  void setKey(std::string key);

  // ---- layout
  Size layout(const BoxConstraints& c);
  Size size() const { return size_; }
  const BoxConstraints& constraints() const { return constraints_; }
  bool hasSize() const { return laidOut_; }
  // Position of this node's origin in its parent (set by the parent's layout).
  Point offset() const { return offset_; }
  void setOffset(Point p);
  void markNeedsLayout();
  void markNeedsPaint();
  bool needsLayout() const { return needsLayout_; }

  // Transform from this node's coordinates into its parent's.
  virtual Matrix transformToParent() const { return Matrix::translation(offset_); }
  // Transform from this node's coordinates into the root's (none when detached).
  std::optional<Matrix> transformToRoot() const;
  // The laid-out box in root coordinates (the bounding box when rotated).
  std::optional<Rect> rectInRoot() const;
  // The transform to the parent with the node's look at rest: a node whose
  // transform only animates how it looks (a picture breathing about its
  // centre) gives its place alone.
  virtual Matrix restingTransformToParent() const { return transformToParent(); }
  // The laid-out box in root coordinates with every node above at rest:
  // what is placed clear of a node (a banner clear of a seat's name) asks
  // this, so that it stays where it is while the node pulses.
  std::optional<Rect> restingRectInRoot() const;
  // The transform from this node's coordinates into those of `ancestor`,
  // every node between at rest (none when `ancestor` does not hold it).
  std::optional<Matrix> restingTransformTo(const Node* ancestor) const { return toward(ancestor, true); }
  Point localToRoot(Point p) const;
  std::optional<Point> rootToLocal(Point p) const;

  // ---- paint: draws this node and its children in local coordinates.
  virtual void paint(PaintContext& ctx);
  void paintChild(PaintContext& ctx, Node& child);
  // Where this node's own painting may reach, in local coordinates (its
  // children are accounted for separately). Nodes that draw outside their
  // box (shadows, glows, free painters) widen it; a repaint of the node
  // redraws this area of the window.
  virtual Rect paintBounds() const { return Rect({0, 0}, size_); }
  // False for nodes that only place, clip, fade or transform their children
  // and draw nothing themselves: their own box then adds nothing to the
  // area a change of theirs repaints.
  virtual bool paintsOwnContent() const { return true; }
  // True for a node that neither paints itself nor gathers its children in
  // a group or a cache: a child painted through it lands straight on the
  // canvas it is given.
  virtual bool holdsChildrenPlainly() const { return !paintsOwnContent(); }
  // False for a node that may paint its children out of their order (a
  // navigator paints its leaving routes last; a kept layer paints the
  // frosted panels in it after all else).
  virtual bool paintsChildrenInOrder() const { return true; }
  // True while the children are shown from an image of this node's own,
  // painted once: a change outside the node leaves what lies under them in
  // it as it was.
  virtual bool keepsChildrenInImage() const { return false; }
  // The area this node and its subtree covered when last painted, in local
  // and in root coordinates (empty before the first paint).
  const Rect& paintedExtent() const { return extent_; }
  const Rect& paintedRectInRoot() const { return paintedRect_; }
  // Where the subtree will paint, in local coordinates: the painted extent
  // of parts unchanged since their last paint, the laid-out bounds of the rest.
  Rect layoutExtent() const;
  // Where the subtree paints now, from every node's paint bounds.
  Rect subtreeBounds() const;
  // paintBounds() of a node that draws, else empty.
  Rect ownBounds() const { return paintsOwnContent() ? paintBounds() : Rect(); }

  // Whether this node draws what `other` (a node of the same type, laid out
  // at the same size and place) draws, leaving its children aside. A rebuild
  // repaints only the new nodes that do not: nodes that cannot tell say no.
  virtual bool paintsLike(const Node& /*other*/) const { return false; }
  // A node that knows which parts of it changed since its last paint (a
  // field of small moving things) adds them to `out`, in local coordinates,
  // and a repaint it asks for redraws only those; false: all it painted
  // last and all it paints now.
  virtual bool changedAreas(std::vector<Rect>& /*out*/) const { return false; }

  // ---- hit testing: `p` is in local coordinates.
  virtual bool hitTest(HitTestResult& result, Point p);
  bool hitTestChild(HitTestResult& result, Node& child, Point p);
  // Pointer events that reach this node as a hit target (see gestures.hpp).
  virtual void handlePointer(const struct PointerEvent&) {}

  // ---- ticker mode: a subtree that cannot be seen (a page covered by an
  // opaque page above it) has its animations muted: they neither ask for
  // frames nor wake the scheduler, and go on from where they stood once
  // the subtree is shown again.
  // False while this node or a node above it is muted.
  bool tickersEnabled() const;
  // Mutes (or lets go) this node's subtree; the nodes whose state changes
  // hear tickerModeChanged.
  void setTickersMuted(bool muted);
  bool tickersMuted() const { return tickersMuted_; }

 protected:
  // The subtree's ticker mode changed (also told to nodes attached or
  // moved under a muted node, and out of one). Owners of animation loops
  // and timers pause or resume them here.
  virtual void tickerModeChanged(bool /*enabled*/) {}
  // Default: one child (the first) laid out with the same constraints and
  // placed at the origin; without children the smallest size.
  virtual Size performLayout(const BoxConstraints& c);
  virtual bool hitTestSelf(Point) { return false; }
  virtual bool hitTestChildren(HitTestResult& result, Point p);
  virtual void attach(Tree* tree);
  virtual void detach();
  virtual void childrenChanged() { markNeedsLayout(); }
  // Something below this node must be painted again (a cache is stale).
  virtual void descendantNeedsPaint() {}
  // For a node that keeps an image of its subtree (keepsStaleAreas_): root
  // areas where something at or below it changed since the image was
  // painted.
  virtual void noteStaleAreas(const Rect* /*areas*/, std::size_t /*count*/) {}
  // A node laid out again by itself when something below it changes (a
  // rebuild, a changed child list): under the same constraints, when its
  // size stays, its parent need not be laid out again and the frame repaints
  // only where the subtree was and now is.
  virtual bool isolatesLayout() const { return false; }
  // A rebuild put this node where `old` (same type, painting alike) was:
  // it takes over what it may keep of old's painting (a cached image).
  virtual void takePaintFrom(Node& /*old*/) {}
  // Laid out before under the same constraints, before its current layout.
  bool keptConstraints() const { return keptConstraints_; }
  Size sizeBeforeLayout() const { return sizeBeforeLayout_; }
  Node* firstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
  // transformToParent() changed (a node with a transform of its own).
  void transformChanged();

 private:
  // The transform into the coordinates of `to` (an ancestor, or this node),
  // each node between at rest when `atRest`; none when `to` does not hold it.
  std::optional<Matrix> toward(const Node* to, bool atRest) const;
  // The transform into the root's coordinates, each node above at rest
  // when `atRest`; and the laid-out box through it.
  std::optional<Matrix> toRoot(bool atRest) const;
  std::optional<Rect> boxInRoot(bool atRest) const;
  friend class Tree;
  friend class Component;
  friend class RebuildDamage;
  friend class RepaintBoundary;
  friend class PaintingNode;
  friend void holdForPaintingNode(const std::shared_ptr<const void>& use);
  void adopt(const NodePtr& child);
  void drop(Node* child);
  // After painting: the subtree's extent from this node's paint bounds and
  // its children's extents, and where that lay in the root.
  void recordPaint(const Matrix& toRoot);
  // Laid out before and isolating its layout from its parent.
  bool isRelayoutBoundary() const { return parent_ && laidOut_ && isolatesLayout(); }

  // Tells the subtree (down to nodes muted themselves) its new ticker mode.
  void notifyTickerMode(bool enabled);

  Node* parent_ = nullptr;
  Tree* tree_ = nullptr;
  bool tickersMuted_ = false;
  bool tickersHeard_ = true;  // the ticker mode last told to the node
  std::vector<NodePtr> children_;
  std::string key_;
  Point offset_;
  Size size_;
  BoxConstraints constraints_;
  bool needsLayout_ = true;
  bool laidOut_ = false;
  // Repaint bookkeeping (see Tree::takeDamage).
  bool painted_ = false;     // painted at least once since attached (or moved, below)
  // The tree it was last detached from and that tree's paint count then: a
  // node moved to a new parent before the next paint keeps its record (the
  // window still shows it where it was painted).
  const Tree* detachedFrom_ = nullptr;
  std::uint64_t detachedAtPaint_ = 0;
  bool paintQueued_ = false;  // in the tree's list of nodes to repaint
  bool repaintInside_ = false;  // this node or one below it repaints in the next frame
  bool laidOutSincePaint_ = false;  // layout ran since the last paint
  bool diffedDamage_ = false;  // queued, but a rebuild worked out what it repaints
  bool paintMarked_ = false;   // markNeedsPaint since the last paint
  bool keepsStaleAreas_ = false;  // told where its subtree changed (noteStaleAreas)
  bool keptConstraints_ = false;
  Size sizeBeforeLayout_;
  Rect extent_;               // local coordinates
  Rect paintedRect_;          // root coordinates
  // The kept cache entries its last paint used (KeptUse, effects.hpp).
  std::vector<std::shared_ptr<const void>> keptUses_;
};

// The node painting now holds `use` until it paints again or goes (see
// KeptUse); outside a paint nothing does.
void holdForPaintingNode(const std::shared_ptr<const void>& use);

// Makes a node: ui::make<Padding>(EdgeInsets::all(8), child).
template <class T, class... A>
std::shared_ptr<T> make(A&&... args) {
  return std::make_shared<T>(std::forward<A>(args)...);
}

// Owner of a node tree: the root view's, or one made for offscreen
// rendering and tests.
class Tree {
 public:
  // After a screen has been left for good (a route dropped by a navigator, or
  // 24 components or more gone in one frame): kReleaseDelay later, when its
  // last frames and deferred work have run, releaseFreedMemory runs (needs a
  // scheduler). Several screens left within the delay release once.
  static constexpr std::chrono::milliseconds kReleaseDelay{1000};

  explicit Tree(FrameTicker* ticker = nullptr, rt::Scheduler* scheduler = nullptr);
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  void setRoot(NodePtr root);
  Node* root() const { return root_.get(); }
  // The tree's ticker, else the process's (ui::ticker()).
  FrameTicker& ticker() const;
  void setTicker(FrameTicker* t) { ticker_ = t; }
  rt::Scheduler* scheduler() const { return scheduler_; }
  // A screen has gone for good: release what it freed kReleaseDelay later.
  void screenLeft();
  void setScheduler(rt::Scheduler* s) { scheduler_ = s; }

  // Size the root is laid out at (tight constraints).
  Size size() const { return size_; }
  void setSize(Size s);
  // Lays out whatever is dirty (components rebuild during layout).
  void flushLayout();
  // flushLayout() then paints the root. With `damage` (root coordinates,
  // from takeDamage) only what reaches those regions is painted; the caller
  // clips the canvas to them.
  void paint(cairo_t* cr, const std::vector<Rect>* damage = nullptr);
  // What lies under the root (a window's background), laid where a frame
  // repaints before the root paints there; none: the canvas as it stands.
  // Where a frame copies a kept backdrop back, the copy replaces it.
  void setGround(std::optional<Color> ground) { ground_ = ground; }
  std::optional<Color> ground() const { return ground_; }
  // What must be painted again since the last paint: false when the whole
  // window must (layout changed, first frame, background changed), else the
  // regions in root coordinates (none when nothing visible changed).
  // A region that reaches what a frosted-glass node blurs from adds the
  // part of its panel within the blur's reach of it (and what that adds in
  // turn to the panels it reaches), or all it blurs from when the node
  // keeps nothing of its last paint. Call after flushLayout(); it resets
  // the record.
  bool takeDamage(std::vector<Rect>& regions);
  // The regions widened by two pixels for antialiased edges, rounded out to
  // whole device pixels at `scale`, merged and kept inside the canvas: what
  // a partial frame clips to and paints. When they merge into more than
  // kManyDamageBoxes boxes, their rows are also rounded out to bands of
  // kDamageBand device pixels.
  static std::vector<Rect> pixelAligned(const std::vector<Rect>& regions, double scale, Size canvas);
  static constexpr int kManyDamageBoxes = 64;
  // How far a frame widens each region for antialiased edges past a node's
  // extent. A node whose changed areas already hold every pixel it paints
  // (a particle within its reach) may narrow them by as much.
  static constexpr double kRegionMargin = 2;
  static constexpr int kDamageBand = 16;
  // The next frame repaints the whole window.
  void markFullDamage() { fullDamage_ = true; }
  // The next frame repaints `rootArea` (what a node painted there is gone).
  // `origin` is the node at or under which the change lies (its parent for
  // a node removed); none when it is not known.
  void addDamage(const Rect& rootArea, Node* origin = nullptr);
  // Moves on whenever a region is added whose origin is not known: an image
  // kept of a subtree since then may be stale anywhere the frames repaint.
  std::uint64_t unplacedDamage() const { return unplacedDamage_; }
  // A node that reads what is painted under it (backdrop blur) reports the
  // root area it reads while painting: a change there repaints all of it.
  void noteBackdropRead(const Node* reader, const Rect& rootArea) { backdropReads_[reader] = {rootArea, {}, 0}; }
  // A reader that keeps what lay under it reports as well the box it paints
  // (root coordinates) and how far a change under it reaches into that
  // box: a change repaints only that part of the box.
  void noteBackdropRead(const Node* reader, const Rect& rootArea, const Rect& box, double reach) {
    backdropReads_[reader] = {rootArea, box, reach};
  }
  // ---- a kept backdrop: an overlay that changes alone over a still table
  // (a banner scaling and fading in). The overlay reports, each time it
  // paints, the root area it may reach while it changes; while it does, a
  // partial frame restores what lies under the overlay from an image of
  // that area, taken once from the painted frame (as the overlay first
  // paints in a frame painted as usual, what that frame painted afresh,
  // the rest in the next frame), and paints the overlay and what lies
  // above it alone. Whatever changes under it is painted
  // afresh and taken into the image again in the same frame. It is not
  // kept for an overlay inside a group, a cached layer or a node that
  // paints itself around it.
  void keepBackdropUnder(const Node* overlay, const Rect& reach, cairo_t* cr);
  // Whether `cr` paints straight onto the canvas of the frame being painted
  // (not into a group, a kept image or a detached picture): what a node
  // paints there opaque is what the window shows under anything above it.
  bool paintsOntoFrame(cairo_t* cr) const;
  // Lets the image go (the overlay stands in, or goes).
  void releaseBackdrop(const Node* overlay);
  // Whether the backdrop is kept for an overlay other than `overlay`: one
  // that may change often but little (a glint) asks only when it is not,
  // and so never takes it from a larger one.
  bool backdropKeptForOther(const Node* overlay) const;
  // Whether the backdrop is kept under an overlay that reaches over the
  // whole window (a burst flying everywhere): every frame then paints much
  // of the window besides, and a pulse elsewhere may step more coarsely.
  bool backdropKeptOverWindow() const;
  // Bytes of the backdrop kept for `overlay`.
  std::size_t keptBackdropBytes(const Node* overlay) const;
  // An overlay beneath the kept backdrop's own that changes alone as well
  // (a celebrating seat's glow under a sweep's celebration) reports the
  // root area it may reach each time it paints. While the backdrop is kept,
  // a change of it restores what lies under it from an image of its own
  // and paints it and what lies above it up to the backdrop's overlay,
  // instead of painting the table under it afresh. Used only for an overlay
  // painted before the backdrop's, held as plainly, whose area meets no
  // other such overlay's.
  void keepInnerBackdropUnder(const Node* overlay, const Rect& reach, cairo_t* cr);
  void releaseInnerBackdrop(const Node* overlay);
  // Bytes of the images kept under inner overlays.
  std::size_t innerBackdropBytes() const;
  // Called whenever something needs a new frame.
  void setFrameRequester(std::function<void()> f) { frameRequester_ = std::move(f); }
  void requestFrame();
  bool frameRequested() const { return frameRequested_; }
  void clearFrameRequest() { frameRequested_ = false; }

  // ---- keys
  Node* findByKey(const std::string& key) const;
  std::optional<Rect> rectOf(const std::string& key) const;
  // The keyed node's box at rest (Node::restingRectInRoot).
  std::optional<Rect> restingRectOf(const std::string& key) const;
  // Every keyed node that is laid out, with its box in root coordinates.
  std::map<std::string, Rect> keyedRects() const;
  // Moves on whenever a keyed rectangle may have changed (a layout, a moved
  // or transformed node, a key added or removed, a new root or size): while
  // it stands, keyedRects() returns what it returned before.
  std::uint64_t geometryRevision() const { return geometry_; }
  // Changes with the set of keys alone, not with their rectangles: a key
  // added or removed changes it, the same key registered again by a rebuild
  // (gone and back within a frame) leaves it as it was.
  std::uint64_t keySetHash() const { return keySetHash_; }
  std::string keyedRectsJson() const { return keyedRectsJson(keyedRects()); }
  // Such rectangles as one JSON object: {"key":{"left":..,"top":..,"width":..,"height":..},...}.
  static std::string keyedRectsJson(const std::map<std::string, Rect>& rects);

  // ---- input (gestures.cpp)
  PointerRouter& pointers() { return *pointers_; }
  void dispatchPointer(const struct PointerEvent& e);
  HitTestResult hitTest(Point rootPoint);
  // Cursor name wanted by the hovered nodes ("default" when none).
  const std::string& cursor() const;
  void setCursorListener(std::function<void(const std::string&)> f) { cursorListener_ = std::move(f); }

  // ---- text fields (placed as real entries by the root view)
  const std::vector<TextField*>& textFields() const { return textFields_; }
  void setTextFieldsListener(std::function<void()> f) { textFieldsListener_ = std::move(f); }

 private:
  friend class Node;
  friend class TextField;
  friend class PointerRouter;
  void registerKey(Node* n);
  void unregisterKey(Node* n);
  void addTextField(TextField* f);
  void removeTextField(TextField* f);
  void nodeDetached(Node* n);
  friend class Component;
  void componentDetached(class Component* c);
  // A kept picture keeps its images while a rebuild moves it within one
  // frame; one still detached when the frame settles lets them go.
  friend class KeptPicture;
  void pictureDetached(class KeptPicture* p);
  void settleUnmounts();
  std::vector<std::weak_ptr<Node>> pendingUnmounts_;
  std::vector<std::weak_ptr<Node>> pendingPictures_;
  static constexpr size_t kUnmountsForScreenLeft = 24;
  bool releaseQueued_ = false;
  std::uint64_t releaseTask_ = 0;
  void cursorChanged(const std::string& c) {
    if (cursorListener_) cursorListener_(c);
  }

  void queuePaint(Node* n);
  // Tells the nodes at and above `n` that keep an image of their subtree
  // where it changed.
  static void noteStaleAreas(Node* n, const Rect* areas, std::size_t count);
  struct KeptBackdrop;
  // A partial frame over the kept backdrop; false when it cannot be (the
  // caller paints the frame as usual).
  bool paintOverBackdrop(cairo_t* cr, const std::vector<Rect>& damage);
  // Paints what lies under the kept backdrop's overlay (`path`) within
  // `fresh` (whole device pixels), from the images under inner overlays
  // where they hold it.
  void paintUnderOverlay(cairo_t* cr, const std::vector<const Node*>& path, const std::vector<Rect>& fresh, bool take);
  // Paints within `region` (device pixels) all from the ground up to the
  // overlay on `stop`, or from `start`'s overlay on up to it.
  void paintPass(cairo_t* cr, const cairo_region_t* region, const std::vector<const Node*>* start,
                 const std::vector<const Node*>& stop);
  // The inner overlays this frame can paint from: painted before the
  // backdrop's overlay (on `path`), held plainly, no two meeting.
  struct InnerLevel;
  std::vector<InnerLevel> innerLevels(const std::vector<const Node*>& path, const cairo_matrix_t& m);
  // One inner overlay's part of the frame: `taken` painted from the ground
  // and taken into its image, the rest of `mine` restored from it, then all
  // of `mine` from the overlay on up to the backdrop's overlay.
  void paintInnerPart(cairo_t* cr, const InnerLevel& level, const cairo_region_t* taken, const cairo_region_t* mine,
                      const std::vector<const Node*>& path);
  // The overlay and its holders up to the root when they all hold their
  // children plainly; empty otherwise.
  std::vector<const Node*> plainPath(const Node* overlay) const;
  // An overlay's reach as kept: widened past the antialiasing margin, within
  // the canvas, on whole logical pixels.
  Rect keptReach(const Rect& reach) const;
  std::unique_ptr<KeptBackdrop> backdrop_;
  std::vector<std::unique_ptr<KeptBackdrop>> inner_;
  std::optional<Color> ground_;
  // The ground laid over the canvas's clip.
  void paintGround(cairo_t* cr) const;
  cairo_t* frameCr_ = nullptr;  // the canvas of the frame being painted
  // That frame's regions (null: all of it) and the canvas's matrix then.
  const std::vector<Rect>* frameDamage_ = nullptr;
  Matrix frameMatrix_;
  // Takes into the kept backdrop's image what the frame's canvas holds
  // under `overlay` as it is about to paint, where the frame painted afresh.
  void takeBackdropFromCanvas(const Node* overlay, cairo_t* cr);
  // A relayout boundary to lay out again by itself in the next frame.
  void queueRelayout(Node* n);

  NodePtr root_;
  std::vector<std::weak_ptr<Node>> relayoutQueue_;
  bool fullDamage_ = true;
  std::vector<std::weak_ptr<Node>> paintQueue_;
  // Regions to repaint besides the queued nodes', each with the overlay
  // keeping its backdrop when the node at or under which it changed lay
  // within that overlay (none otherwise). Kept as the region is added: by
  // the next frame that node may be gone with a rebuild.
  struct ExtraDamage {
    Rect area;
    std::weak_ptr<const Node> origin;
    std::weak_ptr<const Node> withinOverlay;
    std::weak_ptr<const Node> withinInner;  // the inner overlay it lay within
  };
  std::vector<ExtraDamage> extraDamage_;
  std::uint64_t unplacedDamage_ = 0;  // see unplacedDamage()
  struct BackdropRead {
    Rect reads;    // root area read
    Rect box;      // root area painted, when it repaints part of it
    double reach;  // how far into the box a change under it reaches
  };
  std::unordered_map<const Node*, BackdropRead> backdropReads_;
  FrameTicker* ticker_;
  rt::Scheduler* scheduler_;
  Size size_;
  std::function<void()> frameRequester_;
  bool frameRequested_ = false;
  std::uint64_t paints_ = 0;  // paints so far
  std::uint64_t geometry_ = 0;  // see geometryRevision()
  std::uint64_t keySetHash_ = 0;  // the keys' hashes, each xor-ed in and out
  std::unordered_map<std::string, Node*> keys_;
  std::unique_ptr<PointerRouter> pointers_;
  std::function<void(const std::string&)> cursorListener_;
  std::vector<TextField*> textFields_;
  std::function<void()> textFieldsListener_;
};

}  // namespace zepo::ui
