// Navigation: a stack of routes (pages, full-screen dialogs, modal dialogs
// with a barrier), route observers and an overlay layer above all routes
// for toasts, banners and snack bars.
//
// push() returns a future completed with the result given to pop() (an
// empty std::any when the route is popped without one or removed).
// Routes animate in and out on the process's ticker; with animations
// disabled they appear and leave at once. Only the top route (and anything
// in the overlay) receives pointers; a dialog's barrier keeps them from the
// routes below and, when dismissible, pops the dialog on a tap.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/rt/future.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/node.hpp"

namespace zepo::ui {

class Navigator;
class RouteHost;
class TransitionLayer;
class Opacity;
class Transform;

class Route : public std::enable_shared_from_this<Route> {
 public:
  explicit Route(std::string name = "") : name_(std::move(name)) {}
  virtual ~Route();
  const std::string& name() const { return name_; }
  Navigator* navigator() const { return navigator_; }
  // In the navigator's history (pushed and not popped or removed).
  bool isActive() const { return active_; }
  bool isCurrent() const;
  bool isFirst() const;
  // 0 (out) .. 1 (in); 1 once the entrance has finished.
  double animationValue() const { return anim_ ? anim_->value() : (active_ ? 1.0 : 0.0); }

  // Once in, routes below an opaque route are not painted.
  virtual bool opaque() const = 0;
  virtual std::optional<Color> barrierColor() const { return std::nullopt; }
  virtual bool barrierDismissible() const { return false; }
  virtual bool fullscreenDialog() const { return false; }
  virtual Micros transitionDuration() const { return Micros(300000); }

  // The back action (the Escape key) on this route while it is the top one:
  // by default the route is popped, unless it is the first route or a
  // dialog that its barrier does not dismiss. A handler takes the action
  // over instead (a page that leaves on its own terms).
  void setBackHandler(std::function<void()> handler) { backHandler_ = std::move(handler); }

 protected:
  // The route's content, built once when the route is pushed.
  virtual NodePtr buildPage() = 0;
  // Places the page in the navigator's box; the default fills it.
  virtual NodePtr wrapPage(NodePtr page) { return page; }
  // Updates the transition nodes for an animation value t (0..1).
  virtual void applyTransition(double t, Size navigatorSize);
  // The transition nodes around the page (set when pushed).
  std::shared_ptr<Opacity> fade_;
  std::shared_ptr<Transform> slide_;

 private:
  friend class Navigator;
  friend class RouteHost;
  std::string name_;
  Navigator* navigator_ = nullptr;
  bool active_ = false;
  std::unique_ptr<AnimationController> anim_;
  std::shared_ptr<RouteHost> host_;
  // A page moved by its transition: kept as one picture while a transition runs.
  std::shared_ptr<TransitionLayer> layer_;
  std::shared_ptr<rt::Promise<std::any>> promise_;
  std::function<void()> backHandler_;
};
using RoutePtr = std::shared_ptr<Route>;

// A full page: fades in while rising 8 % of the height (a full-screen
// dialog rises from the bottom edge instead).
class PageRoute : public Route {
 public:
  PageRoute(std::function<NodePtr()> builder, bool fullscreenDialog = false, std::string name = "");
  bool opaque() const override { return true; }
  bool fullscreenDialog() const override { return fullscreen_; }

 protected:
  NodePtr buildPage() override { return builder_(); }
  void applyTransition(double t, Size size) override;

 private:
  std::function<NodePtr()> builder_;
  bool fullscreen_;
};

// A modal dialog over a barrier; its content is centred and sized freely.
class DialogRoute : public Route {
 public:
  DialogRoute(std::function<NodePtr()> builder, Color barrier = Color(0x8A000000), bool dismissible = true,
              std::string name = "");
  bool opaque() const override { return false; }
  std::optional<Color> barrierColor() const override { return barrier_; }
  bool barrierDismissible() const override { return dismissible_; }
  Micros transitionDuration() const override { return Micros(150000); }

 protected:
  NodePtr buildPage() override { return builder_(); }
  NodePtr wrapPage(NodePtr page) override;
  void applyTransition(double t, Size size) override;

 private:
  std::function<NodePtr()> builder_;
  Color barrier_;
  bool dismissible_;
};

class RouteObserver {
 public:
  virtual ~RouteObserver() = default;
  virtual void didPush(Route& /*route*/, Route* /*previous*/) {}
  virtual void didPop(Route& /*route*/, Route* /*previous*/) {}
  virtual void didReplace(Route& /*newRoute*/, Route& /*oldRoute*/) {}
  virtual void didRemove(Route& /*route*/, Route* /*previous*/) {}
};

// Told about the routes pushed above and popped off its own route.
class RouteAware {
 public:
  virtual ~RouteAware() = default;
  virtual void didPush() {}      // its route was pushed (or it subscribed while current)
  virtual void didPushNext() {}  // a route was pushed above its route
  virtual void didPopNext() {}   // the route above was popped; its route is current again
  virtual void didPop() {}       // its route was popped
};

// A route observer that tells subscribed RouteAware objects about their route.
class RouteAwareObserver : public RouteObserver {
 public:
  void subscribe(RouteAware* aware, Route& route);
  void unsubscribe(RouteAware* aware);
  void didPush(Route& route, Route* previous) override;
  void didPop(Route& route, Route* previous) override;
  void didReplace(Route& newRoute, Route& oldRoute) override;
  void didRemove(Route& route, Route* previous) override;

 private:
  std::vector<std::pair<RouteAware*, std::weak_ptr<Route>>> subs_;
};

class OverlayEntry;

// Layer of entries painted above everything, in insertion order. Each entry
// is laid out over the whole overlay and receives pointers only where its
// content is hit.
class Overlay : public Node {
 public:
  void insert(const std::shared_ptr<OverlayEntry>& entry);
  void remove(OverlayEntry& entry);
  const std::vector<std::shared_ptr<OverlayEntry>>& entries() const { return entries_; }
  std::string typeName() const override { return "Overlay"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;

 private:
  std::vector<std::shared_ptr<OverlayEntry>> entries_;
};

class OverlayEntry : public std::enable_shared_from_this<OverlayEntry> {
 public:
  explicit OverlayEntry(NodePtr node) : node_(std::move(node)) {}
  Node& node() const { return *node_; }
  bool mounted() const { return overlay_ != nullptr; }
  // Takes the entry out of its overlay (nothing when not inserted).
  void remove();

 private:
  friend class Overlay;
  NodePtr node_;
  Overlay* overlay_ = nullptr;
};

class Navigator : public Node {
 public:
  // Futures of push() complete on `scheduler`.
  explicit Navigator(rt::Scheduler& scheduler);
  ~Navigator() override;
  // It paints its routes and overlay, nothing of its own.
  bool paintsOwnContent() const override { return false; }
  bool paintsChildrenInOrder() const override { return false; }

  rt::Future<std::any> push(RoutePtr route);
  // Pops the top route with `result`; false (and nothing happens) when only
  // one route is left.
  bool pop(std::any result = {});
  bool canPop() const { return routes_.size() > 1; }
  // Replaces the top route; the old one completes with `result`.
  rt::Future<std::any> pushReplacement(RoutePtr route, std::any result = {});
  // Pops until `keep` is true for the top route (or one route is left).
  void popUntil(const std::function<bool(const Route&)>& keep);
  void popToFirst() { popUntil([](const Route& r) { return r.isFirst(); }); }
  // Takes a route out of the history without an exit animation.
  void removeRoute(Route& route);
  // The back action: the newest back interceptor that takes it (an open
  // menu closes), else the top route's (see Route::setBackHandler). True
  // when something took it, also when the top route refused it.
  bool handleBack();
  // While registered, `interceptor` is asked first; it returns true when it
  // took the action. Returns an id for removeBackInterceptor.
  int addBackInterceptor(std::function<bool()> interceptor);
  void removeBackInterceptor(int id);

  Route* current() const { return routes_.empty() ? nullptr : routes_.back().get(); }
  const std::vector<RoutePtr>& routes() const { return routes_; }
  Overlay& overlay() { return *overlay_; }
  void addObserver(RouteObserver* o);
  void removeObserver(RouteObserver* o);
  rt::Scheduler& scheduler() const { return sched_; }

  // The nearest navigator at or above `node`.
  static Navigator* of(const Node* node);

  void paint(PaintContext& ctx) override;
  std::string typeName() const override { return "Navigator"; }

 protected:
  Size performLayout(const BoxConstraints& c) override;
  bool hitTestChildren(HitTestResult& result, Point p) override;

 private:
  friend class Route;
  void install(const RoutePtr& r);
  void startExit(const RoutePtr& r);
  void syncChildren();
  // Keeps the pages as pictures while a route moves in or out, and lets the
  // pictures go once none does.
  void syncLayers();
  // Mutes the animations of the pages that an opaque page fully in covers
  // (the pages paint() skips); the page under one that pops or starts to
  // leave is let go at once.
  void syncTickerModes();
  // The lowest route painted: the topmost opaque one fully in.
  size_t firstShown() const;
  // A route has gone for good (popped, replaced or removed, its exit done).
  void routeLeft();
  Route* previousOf(size_t index) const;

  rt::Scheduler& sched_;
  std::vector<RoutePtr> routes_;   // history, bottom first
  std::vector<RoutePtr> exiting_;  // popped, still animating out
  std::shared_ptr<Overlay> overlay_;
  std::vector<RouteObserver*> observers_;
  std::vector<std::pair<int, std::function<bool()>>> backInterceptors_;
  int nextInterceptorId_ = 1;
  Size lastSize_;
};

}  // namespace zepo::ui
