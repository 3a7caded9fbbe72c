// Layout containers and painting nodes.
//
// Layout follows box constraints: a parent gives each child constraints,
// the child picks a size within them, the parent positions it.
//   SizedBox, ConstrainedBox, Padding, Align/Center, FittedBox,
//   Stack + Positioned, Flex (Row, Column) + Expanded/Flexible, IndexedStack.
// Per subtree: Opacity, Transform, ClipRect/ClipRRect/ClipPath,
// IgnorePointer, Visibility. Painting: Box (fill, gradient, border, radius,
// shadows), CustomPaint, Text, ImageNode, BackdropBlur, TextField.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/effects.hpp"
#include "app/ui/image.hpp"
#include "app/ui/node.hpp"
#include "app/ui/path.hpp"

typedef struct _PangoLayout PangoLayout;

namespace zepo::ui {

// ================================================================ layout

class SizedBox : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  SizedBox() : SizedBox(std::nullopt, std::nullopt) {}
  SizedBox(std::optional<double> width, std::optional<double> height, NodePtr child = nullptr);
  static std::shared_ptr<SizedBox> expand(NodePtr child = nullptr) { return make<SizedBox>(INFINITY, INFINITY, child); }
  void setSize(std::optional<double> w, std::optional<double> h);
  std::string typeName() const override { return "SizedBox"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  std::optional<double> width_, height_;
};

class ConstrainedBox : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  ConstrainedBox(BoxConstraints extra, NodePtr child = nullptr);
  std::string typeName() const override { return "ConstrainedBox"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  BoxConstraints extra_;
};

class Padding : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  Padding(EdgeInsets padding, NodePtr child = nullptr);
  void setPadding(EdgeInsets p);
  std::string typeName() const override { return "Padding"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  EdgeInsets padding_;
};

// Takes as much room as allowed (or child size x factor) and aligns the child.
class Align : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  Align(Alignment alignment, NodePtr child = nullptr, std::optional<double> widthFactor = std::nullopt,
        std::optional<double> heightFactor = std::nullopt);
  void setAlignment(Alignment a);
  std::string typeName() const override { return "Align"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  Alignment alignment_;
  std::optional<double> widthFactor_, heightFactor_;
};

class Center : public Align {
 public:
  explicit Center(NodePtr child = nullptr) : Align(Alignment::center(), std::move(child)) {}
};

enum class BoxFit { fill, contain, cover, scaleDown, none };

// Lays the child out unconstrained and scales it into its own box.
class FittedBox : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node& other) const override;
  FittedBox(BoxFit fit, NodePtr child, Alignment alignment = Alignment::center());
  std::string typeName() const override { return "FittedBox"; }
  void paint(PaintContext& ctx) override;

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  BoxFit fit_;
  Alignment alignment_;
};

// Lays its child out at its natural height and shows it scaled down about
// its centre to the height it is given, when taller. Unlike a FittedBox it
// clips nothing: a prompt's wash or an emblem's glow reach past its box.
class ShrinkToFit : public Node {
 public:
  explicit ShrinkToFit(NodePtr child) { addChild(std::move(child)); }
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node& other) const override {
    return scale_ == static_cast<const ShrinkToFit&>(other).scale_;
  }
  double scale() const { return scale_; }
  Matrix transformToParent() const override;
  std::string typeName() const override { return "ShrinkToFit"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  double scale_ = 1;
};

// Lays its child out at its natural height and centres it in its own box,
// moved as little as it takes to lie within the first of its rooms (each
// the box less some insets) that holds it whole; a child too tall for every
// room is given the last room's height. For an overlay that keeps clear of
// what lies around it while it can.
class CenterInFirstRoom : public Node {
 public:
  CenterInFirstRoom(std::vector<EdgeInsets> rooms, NodePtr child);
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  std::string typeName() const override { return "CenterInFirstRoom"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  std::vector<EdgeInsets> rooms_;
};

// A Stack child with edges relative to the stack. Outside a Stack it lays
// out its child like a plain wrapper.
class Positioned : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  struct Edges {
    std::optional<double> left, top, right, bottom, width, height;
  };
  Positioned(Edges edges, NodePtr child);
  static std::shared_ptr<Positioned> fill(NodePtr child, double inset = 0) {
    return make<Positioned>(Edges{inset, inset, inset, inset, {}, {}}, std::move(child));
  }
  // Centre of the child placed on `center`, with an optional fixed size.
  static std::shared_ptr<Positioned> at(Point center, Size size, NodePtr child) {
    return make<Positioned>(Edges{center.x - size.width / 2, center.y - size.height / 2, {}, {}, size.width,
                                  size.height},
                            std::move(child));
  }
  const Edges& edges() const { return edges_; }
  void setEdges(Edges e);
  std::string typeName() const override { return "Positioned"; }

 private:
  Edges edges_;
};

enum class StackFit { loose, expand, passthrough };

class Stack : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node& other) const override { return clip_ == static_cast<const Stack&>(other).clip_; }
  explicit Stack(std::vector<NodePtr> children = {}, Alignment alignment = Alignment::topLeft(),
                 StackFit fit = StackFit::loose, bool clip = false);
  std::string typeName() const override { return "Stack"; }
  void paint(PaintContext& ctx) override;

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  Alignment alignment_;
  StackFit fit_;
  bool clip_;
};

// Shows and hit-tests only the child at `index`; all children keep their state.
class IndexedStack : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node& other) const override { return index_ == static_cast<const IndexedStack&>(other).index_; }
  IndexedStack(std::vector<NodePtr> children, int index);
  void setIndex(int i);
  int index() const { return index_; }
  std::string typeName() const override { return "IndexedStack"; }
  void paint(PaintContext& ctx) override;

 protected:
  Size performLayout(const BoxConstraints& c) override;
  bool hitTestChildren(HitTestResult& result, Point p) override;

 private:
  int index_;
};

enum class Axis { horizontal, vertical };
enum class MainAxisAlignment { start, end, center, spaceBetween, spaceAround, spaceEvenly };
enum class CrossAxisAlignment { start, end, center, stretch };
enum class MainAxisSize { min, max };

// Child of a Flex that shares the free space by `flex`; `tight` (Expanded)
// forces it to fill its share, otherwise (Flexible) up to the share.
class Expanded : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  Expanded(NodePtr child, int flex = 1, bool tight = true) : flex_(flex), tight_(tight) { addChild(std::move(child)); }
  int flex() const { return flex_; }
  bool tight() const { return tight_; }
  std::string typeName() const override { return "Expanded"; }

 private:
  int flex_;
  bool tight_;
};

struct FlexOptions {
  MainAxisAlignment main = MainAxisAlignment::start;
  CrossAxisAlignment cross = CrossAxisAlignment::center;
  MainAxisSize size = MainAxisSize::max;
  double spacing = 0;  // between children
};

class Flex : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  Flex(Axis axis, std::vector<NodePtr> children, FlexOptions options = {});
  std::string typeName() const override { return axis_ == Axis::horizontal ? "Row" : "Column"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  Axis axis_;
  FlexOptions opt_;
};

class Row : public Flex {
 public:
  explicit Row(std::vector<NodePtr> children, FlexOptions o = {}) : Flex(Axis::horizontal, std::move(children), o) {}
};
class Column : public Flex {
 public:
  explicit Column(std::vector<NodePtr> children, FlexOptions o = {}) : Flex(Axis::vertical, std::move(children), o) {}
};

// ================================================================ subtree effects

// Paints the child with its alpha multiplied (nothing at 0, no layer at 1).
class Opacity : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool holdsChildrenPlainly() const override { return opacity_ >= 1 || opacity_ <= 0; }
  bool paintsLike(const Node& other) const override { return opacity_ == static_cast<const Opacity&>(other).opacity_; }
  Opacity(double opacity, NodePtr child);
  void setOpacity(double o);
  double opacity() const { return opacity_; }
  void paint(PaintContext& ctx) override;
  std::string typeName() const override { return "Opacity"; }

 private:
  double opacity_;
};

// Paints, hit-tests and reports key rectangles of the child through a
// transform about `origin` (a point of the child's box given by alignment).
class Transform : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node& other) const override;
  Transform(Matrix m, NodePtr child, Alignment origin = Alignment::center());
  static std::shared_ptr<Transform> scale(double s, NodePtr child, Alignment origin = Alignment::center()) {
    return make<Transform>(Matrix::scaling(s), std::move(child), origin);
  }
  static std::shared_ptr<Transform> rotate(double radians, NodePtr child) {
    return make<Transform>(Matrix::rotation(radians), std::move(child));
  }
  static std::shared_ptr<Transform> translate(Point d, NodePtr child) {
    return make<Transform>(Matrix::translation(d), std::move(child));
  }
  void setMatrix(const Matrix& m);
  const Matrix& matrix() const { return matrix_; }
  Matrix transformToParent() const override;
  std::string typeName() const override { return "Transform"; }

 private:
  Matrix matrix_;
  Alignment origin_;
};

// Clips paint and hit testing of the child to a shape of its box.
class ClipPath : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  using Clipper = std::function<Path(Size)>;
  ClipPath(Clipper clipper, NodePtr child);
  void paint(PaintContext& ctx) override;
  bool hitTest(HitTestResult& result, Point p) override;
  Path clipPath() const { return clipper_(size()); }
  std::string typeName() const override { return "ClipPath"; }

 private:
  Clipper clipper_;
};

class ClipRect : public ClipPath {
 public:
  explicit ClipRect(NodePtr child)
      : ClipPath([](Size s) { Path p; p.addRect(Rect({0, 0}, s)); return p; }, std::move(child)) {}
};

class ClipRRect : public ClipPath {
 public:
  ClipRRect(double radius, NodePtr child)
      : ClipPath([radius](Size s) { Path p; p.addRoundedRect(Rect({0, 0}, s), radius); return p; },
                 std::move(child)) {}
};

// Lets pointers pass through the subtree (while `ignoring`).
class IgnorePointer : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  explicit IgnorePointer(NodePtr child, bool ignoring = true) : ignoring_(ignoring) { addChild(std::move(child)); }
  void setIgnoring(bool v) { ignoring_ = v; }
  bool hitTest(HitTestResult& result, Point p) override { return ignoring_ ? false : Node::hitTest(result, p); }
  std::string typeName() const override { return "IgnorePointer"; }

 private:
  bool ignoring_;
};

// Hides the child (no paint, no hit testing) while keeping it in the tree;
// `maintainSize` keeps its room.
class Visibility : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node& other) const override;
  Visibility(bool visible, NodePtr child, bool maintainSize = false);
  void setVisible(bool v);
  void paint(PaintContext& ctx) override;
  bool hitTest(HitTestResult& result, Point p) override;
  std::string typeName() const override { return "Visibility"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  bool visible_, maintainSize_;
};

// Keeps the child's painting in an image and reuses it until something in
// the subtree changes (paint or layout). For costly, mostly still layers:
// table backdrops, gradients, shadows. Under a rotation or skew it paints
// directly.
//
// The image lies on whole device pixels, with the node's origin as far into
// its first pixel as it lies in the window, so it is copied without
// resampling and holds the pixels a direct paint would make; a move by whole
// pixels reuses it. The cache's memory is kept from frame to frame: a change
// inside repaints the cache only within the frame's damaged regions (all of
// it when the whole window repaints), and only a new size or scale makes a
// new image.
class RepaintBoundary : public Node {
 public:
  bool paintsOwnContent() const override { return false; }
  bool paintsLike(const Node&) const override { return true; }
  explicit RepaintBoundary(NodePtr child) : RepaintBoundary(std::move(child), Keeping{}) {}
  void paint(PaintContext& ctx) override;
  // How far the image reaches past the box on each side, for a subtree that
  // paints a known distance outside it (a raised or sunken card of a hand).
  void setReach(EdgeInsets reach);
  EdgeInsets reach() const { return reach_; }
  void descendantNeedsPaint() override { stale_ = true; }
  // A stale image is painted again only where its subtree changed.
  void noteStaleAreas(const Rect* areas, std::size_t count) override;
  // Number of times the child was painted into the cache (whole or in part).
  int renders() const { return renders_; }
  // Number of new cache images made.
  int allocations() const { return allocations_; }
  // Whether its children are painted into the image rather than straight
  // into the window (a subclass that paints them straight says no).
  virtual bool paintsThroughImage() const { return kept_; }
  bool holdsChildrenPlainly() const override { return !paintsThroughImage(); }
  bool paintsChildrenInOrder() const override { return !keeping_.liveReaders; }
  std::string typeName() const override { return "RepaintBoundary"; }

 protected:
  // How much of the subtree's painting the image keeps.
  struct Keeping {
    bool wholePaint = false;   // all the subtree paints, also outside the box
    bool liveReaders = false;  // frosted panels are painted live over the image
  };
  RepaintBoundary(NodePtr child, Keeping keeping) : keeping_(keeping) {
    keepsStaleAreas_ = true;
    addChild(std::move(child));
  }
  // The image (and what it holds) of the boundary this one replaces.
  void takePaintFrom(Node& old) override;
  // Runs on the cache's pixels each time the child was painted into it, in
  // device space and clipped to what was painted: a filter of the layer.
  virtual void filterCache(cairo_t*) {}
  // Paints the subtree straight into the target, as the image would show it.
  virtual void paintDirectly(PaintContext& ctx);
  // A new size or new constraints: the image no longer shows the subtree.
  Size performLayout(const BoxConstraints& c) override;
  // While false the subtree is painted straight into the target and the
  // image is let go (it is made again, whole, once it is kept again).
  void setKept(bool kept);

 private:
  friend class BackdropBlur;
  // The local area the image covers when painted now.
  Rect areaToKeep() const;
  // Paints the child into the cache; a partial frame only inside `regions`
  // (root coordinates), which are `boxes` of the cache's pixels.
  void renderCache(PaintContext& ctx, const std::vector<Rect>* regions, const std::vector<Rect>& boxes);
  // A frosted panel met while painting the image: true when it is painted
  // live over the image instead (not inside a group such as an opacity).
  bool deferReader(Node& reader, PaintContext& ctx);
  // The frosted panels after the image, each over what lies under it then.
  void paintLiveReaders(PaintContext& ctx);
  bool isBelow(const Node* n) const;

  Keeping keeping_;
  EdgeInsets reach_;
  bool kept_ = true;
  Image cache_;
  double cacheScale_ = 0;
  Rect cacheArea_;       // local coordinates the image covers
  Point cacheFraction_;  // where the area's top left lies in the image's first pixel
  bool stale_ = true;
  bool cacheWhole_ = false;  // the cache holds the whole subtree as painted at cachedToRoot_
  Matrix cachedToRoot_;
  // Root areas where the subtree changed since the image was painted; all
  // the frame's regions once they grow too many (staleUnknown_) or a region
  // of unknown origin came meanwhile (staleSeen_ behind the tree's count).
  std::vector<Rect> staleAreas_;
  bool staleUnknown_ = false;
  std::uint64_t staleSeen_ = 0;
  std::vector<std::weak_ptr<Node>> live_;  // frosted panels painted over the image, in paint order
  int renders_ = 0;
  int allocations_ = 0;
};

// A kept layer: a repaint boundary whose image holds all its subtree paints
// (shadows and glows past its box too) with alpha, so that whatever moves
// or changes under it (a drifting backdrop) repaints as the backdrop and one
// copy of the image. Frosted panels inside (BackdropBlur) blur what lies
// under them, which the image cannot hold: they are left out of it and
// painted after it, straight into the window, each over the backdrop and
// the image. A panel inside a group (an opacity between 0 and 1) or under a
// clip inside the layer is painted into the image as usual.
class KeptLayer : public RepaintBoundary {
 public:
  explicit KeptLayer(NodePtr child) : RepaintBoundary(std::move(child), Keeping{true, true}) {}
  std::string typeName() const override { return "KeptLayer"; }
};

// A repaint boundary whose layer is darkened: red, green and blue multiplied
// by 1 - darken, alpha kept (a disabled hand). The darkened image is kept,
// so a frame that only repaints around it copies it. Its image reaches past
// the box as far as `setReach` says; while something inside moves about
// freely (a card dragged towards the table) `setKept(false)` paints the
// layer straight into the window instead.
class DarkenedBoundary : public RepaintBoundary {
 public:
  DarkenedBoundary(double darken, NodePtr child) : RepaintBoundary(std::move(child)), darken_(darken) {}
  double darken() const { return darken_; }
  void setDarken(double darken);
  using RepaintBoundary::setKept;
  std::string typeName() const override { return "DarkenedBoundary"; }
  bool paintsLike(const Node& other) const override {
    return darken_ == static_cast<const DarkenedBoundary&>(other).darken_;
  }

 protected:
  void filterCache(cairo_t* cr) override;
  void paintDirectly(PaintContext& ctx) override;

 private:
  double darken_;
};

// A picture that moves while it does not change: the child is painted once
// into a kept image (all it paints, shadows and glows past its box too, with
// alpha) and each frame shows that image faded by `opacity` and scaled by
// `scale` about the box's centre, so an entrance that grows and fades a
// large subtree in (a round banner over its felt wash) costs one copy of the
// image a frame instead of a repaint of the subtree in a group. At full
// opacity and scale 1 the child is painted straight and the image is let go;
// so it is under a rotation or skew. A change inside paints the image again.
// Scale and opacity are set on the node itself (no rebuild): a new node
// starts without an image.
//
// A child that paints only soft pictures outside its box (a wash, a blur or
// a glow around a prompt) may say so: the box (and a margin) is then kept
// at the device scale and resampled with a bilinear filter, the soft rest
// kept at half the device scale and shown with the nearest pixel, which on
// a soft picture differs by no more than a colour level or two, costs a
// third of the time and holds under half the memory.
class KeptPicture : public Node {
 public:
  enum class Around { sharp, soft };
  bool paintsOwnContent() const override { return false; }
  bool holdsChildrenPlainly() const override { return false; }
  KeptPicture(double opacity, double scale, NodePtr child, Around around = Around::sharp);
  // Fades and scales the kept picture; repaints only where it lies.
  void setLook(double opacity, double scale);
  double opacity() const { return opacity_; }
  double scale() const { return scale_; }
  bool holdsImage() const { return static_cast<bool>(cache_); }
  bool keepsChildrenInImage() const override { return holdsImage(); }
  // While it fades or scales in over a table that stays still, the window
  // keeps what lies under it (Tree::keepBackdropUnder): a frame restores
  // that and shows the picture, instead of painting all beneath it again.
  // The kept backdrop goes once it stands in (or goes).
  void setKeepsBackdrop(bool keeps) { keepsBackdrop_ = keeps; }
  // When the picture is kept: while it fades or scales (at full opacity
  // and size it paints straight and lets its image go), always (a loop that
  // passes through rest keeps it), never (painted straight), or in steps
  // (while what holds it scales every frame: the image is made at the
  // device scale rounded up to a power of the square root of two, and
  // shown scaled down from it with a bilinear filter, so a fall from three
  // times its size makes it four or five times, not on every frame).
  enum class Keeping { whileChanging, always, never, stepped };
  void setKeeping(Keeping keeping);
  // In steps, the image is made at no more than `most` times its size (at
  // the window's pixel ratio); past it the image is shown enlarged. A
  // picture seen that large only for a moment (an emblem falling from three
  // times its size) is not made again at each of its largest steps, which
  // cost the most.
  void setLargestStep(double most) { largestStep_ = most; }
  // An area of its own box that what is painted over it covers with opaque
  // pixels at any scale it is given (a plate over its glow): the kept image
  // is not composited there. Only the whole device pixels inside it are
  // left out. Empty: none.
  void setCovered(const Rect& covered) { covered_ = covered; }
  // Bytes of the images held (the kept backdrop's too).
  std::size_t keptBytes() const;
  // Number of times the child was painted into the image.
  int renders() const { return renders_; }
  // Lets the images go (the next paint makes them again).
  void dropImages();
  void paint(PaintContext& ctx) override;
  Matrix transformToParent() const override;
  // Its scale is a look: at rest the picture shows at its size.
  Matrix restingTransformToParent() const override { return Node::transformToParent(); }
  std::string typeName() const override { return "KeptPicture"; }

 protected:
  void descendantNeedsPaint() override {
    if (!ownChange_) stale_ = true;
  }
  Size performLayout(const BoxConstraints& c) override;
  void detach() override;

 private:
  // The child as it paints, in a group faded by the opacity.
  void paintStraight(PaintContext& ctx);
  // The picture of a child soft around its box: `cache_` holds all of it at
  // half the device scale, `middle_` the box at the device scale.
  void paintSoftAround(PaintContext& ctx, const Matrix& full, const Rect& area, double deviceScale);
  // Paints the child into `cache_` as the cache's fraction, scale and area
  // place it.
  void renderPicture(PaintContext& ctx);
  // The picture made at a step of the device scale (Keeping::stepped).
  static double steppedScale(double deviceScale, double largest);
  void paintStepped(PaintContext& ctx, const cairo_matrix_t& full, const Rect& area, double deviceScale);

  double opacity_, scale_;
  Around around_;
  Image cache_, middle_;
  // Soft around: the rows of `cache_` in bands, each with the columns that
  // hold any colour (left, top, right, bottom in its pixels); the rest is
  // clear and is not composited.
  std::vector<std::array<int, 4>> ringSpans_;
  double cacheScale_ = 0;
  Rect cacheArea_;
  Point cacheFraction_;
  bool stale_ = true;
  bool ownChange_ = false;
  bool keepsBackdrop_ = false;
  Keeping keeping_ = Keeping::whileChanging;
  double largestStep_ = INFINITY;
  Rect covered_;
  int renders_ = 0;
};

// ================================================================ painting

struct Gradient {
  enum class Kind { none, linear, radial } kind = Kind::none;
  // linear: from `begin` to `end`; radial: centre `begin`, radius `radius`
  // times the box's shorter side (alignments are in the box).
  Alignment begin = Alignment::topCenter();
  Alignment end = Alignment::bottomCenter();
  double radius = 0.5;
  std::vector<Color> colors;
  std::vector<double> stops;  // empty: evenly spaced

  static Gradient linear(Alignment b, Alignment e, std::vector<Color> colors, std::vector<double> stops = {}) {
    return {Kind::linear, b, e, 0.5, std::move(colors), std::move(stops)};
  }
  static Gradient radial(Alignment center, double radius, std::vector<Color> colors, std::vector<double> stops = {}) {
    return {Kind::radial, center, center, radius, std::move(colors), std::move(stops)};
  }
  bool operator==(const Gradient&) const = default;
  // Sets the gradient as cairo's source for a box `rect`.
  void apply(cairo_t* cr, const Rect& rect, double opacity = 1.0) const;
};

struct Decoration {
  Color color = Color(0);
  Gradient gradient;
  double radius = 0;  // corner radius; a circle when `circle`
  bool circle = false;
  Color borderColor = Color(0);
  double borderWidth = 0;
  std::vector<BoxShadow> shadows;
  bool operator==(const Decoration&) const = default;
  Path shapeFor(const Rect& r) const;
  void paint(cairo_t* cr, const Rect& r, double opacity = 1.0) const;
};

// A decorated box: shadows, fill and border behind the child, over padding.
class Box : public Node {
 public:
  Box(Decoration d, NodePtr child = nullptr, EdgeInsets padding = {});
  static std::shared_ptr<Box> color(Color c, NodePtr child = nullptr) {
    Decoration d;
    d.color = c;
    return make<Box>(d, std::move(child));
  }
  void setDecoration(Decoration d);
  const Decoration& decoration() const { return deco_; }
  void paint(PaintContext& ctx) override;
  Rect paintBounds() const override;
  bool paintsLike(const Node& other) const override;
  std::string typeName() const override { return "Box"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;
  // A box with a visible fill takes the pointer.
  bool hitTestSelf(Point) override { return deco_.color.alpha() > 0 || deco_.gradient.kind != Gradient::Kind::none; }

 private:
  Decoration deco_;
  EdgeInsets padding_;
};

// Paints with a function, behind the child and/or in front of it. Without
// a child it takes `size` within the constraints.
class CustomPaint : public Node {
 public:
  using Painter = std::function<void(cairo_t*, Size)>;
  CustomPaint(Painter painter, Size size = {}, NodePtr child = nullptr, Painter foreground = nullptr);
  // Replace the painters (repaints).
  void setPainter(Painter p);
  void setForeground(Painter p);
  void paint(PaintContext& ctx) override;
  std::string typeName() const override { return "CustomPaint"; }
  void setHitTestable(bool v) { hitTestable_ = v; }
  // How far the painters may draw outside the box (logical pixels). By
  // default half the box's longer side, at least kDefaultOverflow: painters
  // that glow or overshoot stay inside it. Set it when a painter is known to
  // stay closer (smaller repaints) or to reach further.
  static constexpr double kDefaultOverflow = 32;
  void setPaintOverflow(double pixels) { overflow_ = pixels; }
  // Names what the painters draw (their inputs, say): a rebuild that makes
  // a painter of the same key at the same place and size repaints nothing.
  // Painters without a key count as changed.
  void setPaintKey(std::string key) { paintKey_ = std::move(key); }
  bool paintsLike(const Node& other) const override;
  Rect paintBounds() const override;

 protected:
  Size performLayout(const BoxConstraints& c) override;
  bool hitTestSelf(Point) override { return hitTestable_; }

 private:
  Painter painter_, foreground_;
  Size preferred_;
  bool hitTestable_ = false;
  std::optional<double> overflow_;
  std::string paintKey_;
};

// A child for a Stack: `paint` in a box of whole pixels reaching `reach`
// around `centre` on every side, called with the centre in the box's own
// coordinates. The box's whole-pixel edges cancel that shift exactly, so
// the pixels are those the painter would paint in the Stack's coordinates,
// and a frame that moves it repaints only where the box was and is.
NodePtr paintedAround(Point centre, double reach, std::function<void(cairo_t*, Point)> paint);

enum class TextAlign { start, center, end };

struct TextStyle {
  std::string family = "DejaVu Sans";
  double size = 14;  // logical pixels
  int weight = 400;  // 100..900
  bool italic = false;
  Color color = Color(0xFFFFFFFF);
  double height = 0;         // line height as a multiple of the size; 0: the font's
  double letterSpacing = 0;  // logical pixels
  std::optional<Color> glowColor;  // text glow (paintTextGlow)
  double glowSigma = 4;
  bool operator==(const TextStyle&) const = default;
  TextStyle with(double sz, int w, Color c) const {
    TextStyle t = *this;
    t.size = sz;
    t.weight = w;
    t.color = c;
    return t;
  }
};

// Text laid out with pango, wrapped to the width, optionally limited to
// `maxLines` with an ellipsis.
class Text : public Node {
 public:
  Text(std::string text, TextStyle style = {}, TextAlign align = TextAlign::start, int maxLines = 0);
  ~Text() override;
  void setText(std::string text);
  void setStyle(TextStyle style);
  const std::string& text() const { return text_; }
  const TextStyle& style() const { return style_; }
  void paint(PaintContext& ctx) override;
  Rect paintBounds() const override;
  bool paintsLike(const Node& other) const override;
  std::string typeName() const override { return "Text"; }
  // Size of a text laid out without a width limit.
  static Size measure(const std::string& text, const TextStyle& style);

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  void ensureLayout(double width);
  std::string text_;
  TextStyle style_;
  TextAlign align_;
  int maxLines_;
  PangoLayout* layout_ = nullptr;
  // The width `layout_` was set up for, and whether the text or its style
  // changed since: a node laid out again as it was (a kept node moved under
  // a new parent) shapes nothing again.
  double layoutWidth_ = 0;
  bool layoutStale_ = true;
};

// An image fitted into its box.
class ImageNode : public Node {
 public:
  ImageNode(Image image, std::optional<Size> size = std::nullopt, BoxFit fit = BoxFit::contain,
            Alignment alignment = Alignment::center(), double opacity = 1.0);
  void setImage(Image image);
  void paint(PaintContext& ctx) override;
  bool paintsLike(const Node& other) const override;
  std::string typeName() const override { return "ImageNode"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  Image image_;
  std::optional<Size> size_;
  BoxFit fit_;
  Alignment alignment_;
  double opacity_;
};

// Blurs whatever lies behind its box (clipped to a rounded rectangle of
// `radius`) before painting the child: frosted glass.
class BackdropBlur : public Node {
 public:
  BackdropBlur(double sigma, NodePtr child = nullptr, double radius = 0);
  void setSigma(double s);
  void paint(PaintContext& ctx) override;
  std::string typeName() const override { return "BackdropBlur"; }
  // The area the blur reads from: the box and three sigmas around it.
  Rect paintBounds() const override;
  void descendantNeedsPaint() override { childStale_ = true; }
  // Number of times the child was painted into its kept image.
  int childRenders() const { return childRenders_; }
  // Device pixels of the panel blurred so far (whole or in part).
  std::uint64_t pixelsBlurred() const { return keep_.pixelsBlurred(); }

 private:
  friend class RepaintBoundary;
  // Paints the child from an image kept until something in it changes.
  void paintKeptChild(PaintContext& ctx);
  double sigma_;
  double radius_;
  // What lay under the panel and its blurred pixels, from its last paint.
  BackdropKeep keep_;
  // Set once a kept layer paints this panel live: the panel's own content
  // is kept as an image too, so that only the blur is done again.
  bool keepChild_ = false;
  bool childStale_ = true;
  Image childCache_;
  Rect childArea_;
  Point childFraction_;
  int childRenders_ = 0;
};

// Where text is typed: the root view floats a real entry over this box.
// Offscreen (without a root view) the current text is painted instead.
class TextField : public Node {
 public:
  struct Options {
    std::string placeholder;
    bool obscure = false;
    int maxLength = 0;  // 0: no limit
    TextStyle style;
    bool autofocus = false;
  };
  TextField();
  explicit TextField(Options options);
  ~TextField() override;
  const std::string& text() const { return text_; }
  // Sets the text (from code); listeners are told.
  void setText(std::string t);
  const Options& options() const { return options_; }
  std::function<void(const std::string&)> onChanged;
  std::function<void(const std::string&)> onSubmitted;
  // Called by the root view when the entry's text changes.
  void textEdited(std::string t);
  // The entry that shows this field (owned by the root view), if any.
  void* entry = nullptr;
  void paint(PaintContext& ctx) override;
  std::string typeName() const override { return "TextField"; }
  // Focus request for the root view (consumed once).
  bool takeFocusRequest() { bool r = focusRequested_; focusRequested_ = false; return r; }
  void requestFocus() { focusRequested_ = true; markNeedsPaint(); }
  // Incremented whenever code changes the text, so the entry can follow.
  unsigned revision() const { return revision_; }

 protected:
  Size performLayout(const BoxConstraints& c) override;
  void attach(Tree* tree) override;
  void detach() override;
  bool hitTestSelf(Point) override { return true; }

 private:
  Options options_;
  std::string text_;
  unsigned revision_ = 0;
  bool focusRequested_ = false;
};

}  // namespace zepo::ui
