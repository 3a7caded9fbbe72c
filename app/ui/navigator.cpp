#include "app/ui/navigator.hpp"

#include <algorithm>
#include <cmath>

#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {

// Holds one route in the navigator: its barrier (if any) and its page.
class RouteHost : public Node {
 public:
  RouteHost(Route& route, NodePtr content) : route_(route) {
    if (auto c = route.barrierColor()) {
      barrierBox_ = Box::color(*c);
      auto tap = make<GestureDetector>(barrierBox_, HitBehavior::opaque);
      std::weak_ptr<Route> weak = route.weak_from_this();
      tap->onTap = [weak] {
        auto r = weak.lock();
        if (r && r->barrierDismissible() && r->isCurrent() && r->navigator()) r->navigator()->pop();
      };
      addChild(tap);
    }
    addChild(std::move(content));
  }
  void setBarrierOpacity(double t) {
    if (!barrierBox_) return;
    Decoration d;
    d.color = route_.barrierColor()->scaleAlpha(t);
    barrierBox_->setDecoration(d);
  }
  std::string typeName() const override { return "RouteHost"; }
  // Its barrier is a child: it draws nothing itself.
  bool paintsOwnContent() const override { return false; }

 protected:
  Size performLayout(const BoxConstraints& c) override {
    Size s = c.biggest();
    for (auto& ch : children()) {
      ch->layout(BoxConstraints::tight(s));
      ch->setOffset({0, 0});
    }
    return s;
  }
  bool hitTest(HitTestResult& result, Point p) override {
    // A route on its way out takes no input.
    if (!route_.isActive()) return false;
    return Node::hitTest(result, p);
  }

 private:
  Route& route_;
  std::shared_ptr<Box> barrierBox_;
};

// A page's picture while routes move: a page that slides in or out, or lies
// under one that does, does not change meanwhile, so each frame of the
// transition copies its picture instead of painting the page again. Outside
// transitions the page paints straight and holds no image.
class TransitionLayer : public RepaintBoundary {
 public:
  explicit TransitionLayer(NodePtr child) : RepaintBoundary(std::move(child)) { setKept(false); }
  using RepaintBoundary::setKept;
  std::string typeName() const override { return "TransitionLayer"; }
};

// ---------------------------------------------------------------- routes

Route::~Route() = default;

bool Route::isCurrent() const { return navigator_ && active_ && navigator_->current() == this; }

bool Route::isFirst() const {
  return navigator_ && active_ && !navigator_->routes().empty() && navigator_->routes().front().get() == this;
}

void Route::applyTransition(double, Size) {}

PageRoute::PageRoute(std::function<NodePtr()> b, bool fullscreen, std::string name)
    : Route(std::move(name)), builder_(std::move(b)), fullscreen_(fullscreen) {}

void PageRoute::applyTransition(double t, Size size) {
  double e = curves::easeOutCubic(t);
  if (fade_) fade_->setOpacity(fullscreen_ ? 1.0 : std::min(1.0, t * 2));
  // On whole pixels, so that the page's picture is copied as it moves.
  if (slide_)
    slide_->setMatrix(Matrix::translation(0, std::round((1 - e) * size.height * (fullscreen_ ? 1.0 : 0.08))));
}

DialogRoute::DialogRoute(std::function<NodePtr()> b, Color barrier, bool dismissible, std::string name)
    : Route(std::move(name)), builder_(std::move(b)), barrier_(barrier), dismissible_(dismissible) {}

NodePtr DialogRoute::wrapPage(NodePtr page) { return make<Center>(std::move(page)); }

void DialogRoute::applyTransition(double t, Size) {
  double e = curves::easeOutCubic(t);
  if (fade_) fade_->setOpacity(t);
  if (slide_) slide_->setMatrix(Matrix::scaling(0.9 + 0.1 * e));
}

// ---------------------------------------------------------------- observers

void RouteAwareObserver::subscribe(RouteAware* aware, Route& route) {
  subs_.push_back({aware, route.weak_from_this()});
  if (route.isCurrent()) aware->didPush();
}

void RouteAwareObserver::unsubscribe(RouteAware* aware) {
  subs_.erase(std::remove_if(subs_.begin(), subs_.end(), [aware](auto& s) { return s.first == aware; }),
              subs_.end());
}

void RouteAwareObserver::didPush(Route& route, Route* previous) {
  auto copy = subs_;
  for (auto& [a, w] : copy) {
    auto r = w.lock();
    if (!r) continue;
    if (r.get() == previous) a->didPushNext();
    else if (r.get() == &route) a->didPush();
  }
}

void RouteAwareObserver::didPop(Route& route, Route* previous) {
  auto copy = subs_;
  for (auto& [a, w] : copy) {
    auto r = w.lock();
    if (!r) continue;
    if (r.get() == previous) a->didPopNext();
    else if (r.get() == &route) a->didPop();
  }
}

void RouteAwareObserver::didReplace(Route& newRoute, Route& oldRoute) {
  auto copy = subs_;
  for (auto& [a, w] : copy) {
    auto r = w.lock();
    if (r.get() == &oldRoute) a->didPop();
    else if (r.get() == &newRoute) a->didPush();
  }
}

void RouteAwareObserver::didRemove(Route& route, Route*) {
  auto copy = subs_;
  for (auto& [a, w] : copy)
    if (w.lock().get() == &route) a->didPop();
}

// ---------------------------------------------------------------- overlay

void Overlay::insert(const std::shared_ptr<OverlayEntry>& e) {
  if (e->overlay_) e->overlay_->remove(*e);
  e->overlay_ = this;
  entries_.push_back(e);
  addChild(e->node_);
}

void Overlay::remove(OverlayEntry& e) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](auto& p) { return p.get() == &e; });
  if (it == entries_.end()) return;
  auto keep = *it;
  entries_.erase(it);
  e.overlay_ = nullptr;
  removeChild(e.node_.get());
}

Size Overlay::performLayout(const BoxConstraints& c) {
  Size s = c.biggest();
  for (auto& ch : children()) {
    ch->layout(BoxConstraints::tight(s));
    ch->setOffset({0, 0});
  }
  return s;
}

void OverlayEntry::remove() {
  if (overlay_) overlay_->remove(*this);
}

// ---------------------------------------------------------------- navigator

Navigator::Navigator(rt::Scheduler& s) : sched_(s), overlay_(make<Overlay>()) { addChild(overlay_); }

Navigator::~Navigator() {
  for (auto& r : routes_)
    if (r->promise_) r->promise_->setValue(std::any{});
}

Navigator* Navigator::of(const Node* node) {
  for (const Node* n = node; n; n = n->parent())
    if (auto* nav = dynamic_cast<const Navigator*>(n)) return const_cast<Navigator*>(nav);
  return nullptr;
}

void Navigator::addObserver(RouteObserver* o) { observers_.push_back(o); }

void Navigator::removeObserver(RouteObserver* o) {
  observers_.erase(std::remove(observers_.begin(), observers_.end(), o), observers_.end());
}

Route* Navigator::previousOf(size_t index) const { return index > 0 ? routes_[index - 1].get() : nullptr; }

void Navigator::install(const RoutePtr& r) {
  r->navigator_ = this;
  r->active_ = true;
  r->promise_ = std::make_shared<rt::Promise<std::any>>(sched_);
  NodePtr page;
  rt::runGuarded("Route.buildPage", [&] { page = r->buildPage(); });
  if (!page) page = make<SizedBox>(0.0, 0.0);
  // Only a page that slides moves as a picture (a dialog scales).
  NodePtr content = r->wrapPage(page);
  if (dynamic_cast<PageRoute*>(r.get())) {
    r->layer_ = make<TransitionLayer>(content);
    content = r->layer_;
  }
  r->slide_ = make<Transform>(Matrix{}, content);
  r->fade_ = make<Opacity>(1.0, r->slide_);
  r->host_ = make<RouteHost>(*r, r->fade_);
  r->anim_ = std::make_unique<AnimationController>(r->transitionDuration());
  Route* raw = r.get();
  r->anim_->addListener([this, raw] {
    raw->applyTransition(raw->anim_->value(), lastSize_);
    raw->host_->setBarrierOpacity(raw->anim_->value());
    syncLayers();
    syncTickerModes();
    markNeedsPaint();
  });
}

rt::Future<std::any> Navigator::push(RoutePtr r) {
  install(r);
  Route* previous = current();
  routes_.push_back(r);
  syncChildren();
  // A named page says when it stands in place: from then on what is drawn
  // where is that page at rest (the log tells a user's clicks from ones on
  // a page still sliding in).
  auto shown = [name = r->name()] {
    if (!name.empty()) rt::debugPrint("page shown: " + name);
  };
  if (animationsDisabled()) {
    r->anim_->setValue(1);
    shown();
  } else {
    auto once = std::make_shared<bool>(false);
    r->anim_->addStatusListener([shown, once](AnimationStatus status) {
      if (status != AnimationStatus::completed || *once) return;
      *once = true;
      shown();
    });
    r->anim_->forward(0.0);
  }
  auto future = r->promise_->future();
  for (auto* o : std::vector<RouteObserver*>(observers_))
    rt::runGuarded("RouteObserver.didPush", [&] { o->didPush(*r, previous); });
  return future;
}

void Navigator::startExit(const RoutePtr& r) {
  r->active_ = false;
  exiting_.push_back(r);
  auto done = [this, w = std::weak_ptr<Route>(r)] {
    auto route = w.lock();
    if (!route) return;
    exiting_.erase(std::remove(exiting_.begin(), exiting_.end(), route), exiting_.end());
    syncChildren();
    routeLeft();
  };
  if (animationsDisabled()) {
    r->anim_->setValue(0);
    done();
  } else {
    r->anim_->reverse(std::nullopt, done);
    if (r->anim_->isDismissed()) done();
  }
  syncChildren();
}

bool Navigator::pop(std::any result) {
  if (routes_.size() <= 1) return false;
  RoutePtr r = routes_.back();
  routes_.pop_back();
  Route* previous = current();
  r->promise_->setValue(std::move(result));
  startExit(r);
  for (auto* o : std::vector<RouteObserver*>(observers_))
    rt::runGuarded("RouteObserver.didPop", [&] { o->didPop(*r, previous); });
  return true;
}

rt::Future<std::any> Navigator::pushReplacement(RoutePtr r, std::any result) {
  if (routes_.empty()) return push(std::move(r));
  RoutePtr old = routes_.back();
  routes_.pop_back();
  install(r);
  routes_.push_back(r);
  old->promise_->setValue(std::move(result));
  // The old route leaves under the new one once that has come in.
  old->active_ = false;
  exiting_.push_back(old);
  auto future = r->promise_->future();
  auto finishOld = [this, w = std::weak_ptr<Route>(old)] {
    auto o = w.lock();
    auto it = o ? std::find(exiting_.begin(), exiting_.end(), o) : exiting_.end();
    if (it == exiting_.end()) return;  // gone already
    exiting_.erase(it);
    syncChildren();
    routeLeft();
  };
  syncChildren();
  if (animationsDisabled()) {
    r->anim_->setValue(1);
    finishOld();
  } else {
    // The old route also goes when the new one leaves before it has fully
    // come in (popped or removed at once): the new route's run, and with it
    // the call above, is then cut short, and the old page would stay on top
    // of the history, drawn over what comes after and taking no input.
    r->anim_->addStatusListener([finishOld](AnimationStatus status) {
      if (status != AnimationStatus::forward) finishOld();
    });
    r->anim_->forward(0.0, finishOld);
  }
  for (auto* o : std::vector<RouteObserver*>(observers_))
    rt::runGuarded("RouteObserver.didReplace", [&] { o->didReplace(*r, *old); });
  return future;
}

void Navigator::popUntil(const std::function<bool(const Route&)>& keep) {
  while (routes_.size() > 1 && !keep(*routes_.back())) pop();
}

void Navigator::removeRoute(Route& route) {
  auto it = std::find_if(routes_.begin(), routes_.end(), [&](auto& p) { return p.get() == &route; });
  if (it == routes_.end()) return;
  RoutePtr r = *it;
  size_t index = size_t(it - routes_.begin());
  routes_.erase(it);
  Route* previous = index > 0 ? routes_[index - 1].get() : nullptr;
  r->active_ = false;
  // Out at once: a route it replaced and that waits for its entrance goes too.
  r->anim_->setValue(0);
  r->promise_->setValue(std::any{});
  syncChildren();
  routeLeft();
  for (auto* o : std::vector<RouteObserver*>(observers_))
    rt::runGuarded("RouteObserver.didRemove", [&] { o->didRemove(*r, previous); });
}

void Navigator::routeLeft() {
  if (Tree* t = tree()) t->screenLeft();
}

size_t Navigator::firstShown() const {
  for (size_t i = routes_.size(); i-- > 0;)
    if (routes_[i]->opaque() && routes_[i]->anim_->value() >= 1) return i;
  return 0;
}

void Navigator::syncTickerModes() {
  const size_t start = firstShown();
  for (size_t i = 0; i < routes_.size(); ++i) routes_[i]->host_->setTickersMuted(i < start);
  for (auto& r : exiting_) r->host_->setTickersMuted(false);
}

void Navigator::syncLayers() {
  auto moving = [](const RoutePtr& r) {
    const double v = r->anim_ ? r->anim_->value() : 1.0;
    return v > 0 && v < 1;
  };
  const bool transition = std::any_of(routes_.begin(), routes_.end(), moving) ||
                          std::any_of(exiting_.begin(), exiting_.end(), moving);
  // Only the pages painted now (see paint): one covered for good keeps no
  // picture and is not marked to repaint.
  size_t start = 0;
  for (size_t i = routes_.size(); i-- > 0;) {
    if (routes_[i]->opaque() && routes_[i]->anim_->value() >= 1) {
      start = i;
      break;
    }
  }
  for (size_t i = 0; i < routes_.size(); ++i)
    if (routes_[i]->layer_) routes_[i]->layer_->setKept(transition && i >= start && routes_[i]->anim_->value() > 0);
  for (auto& r : exiting_)
    if (r->layer_) r->layer_->setKept(transition && r->anim_->value() > 0);
}

void Navigator::syncChildren() {
  std::vector<NodePtr> kids;
  // Exiting routes stay above the history (they were on top when popped).
  for (auto& r : routes_) kids.push_back(r->host_);
  for (auto& r : exiting_) kids.push_back(r->host_);
  kids.push_back(overlay_);
  setChildren(std::move(kids));
  syncTickerModes();
}

Size Navigator::performLayout(const BoxConstraints& c) {
  Size s = c.biggest();
  if (!std::isfinite(s.width) || !std::isfinite(s.height)) s = c.smallest();
  bool resized = !(s == lastSize_);
  lastSize_ = s;
  for (auto& ch : children()) {
    ch->layout(BoxConstraints::tight(s));
    ch->setOffset({0, 0});
  }
  if (resized) {
    for (auto& r : routes_) r->applyTransition(r->anim_->value(), s);
    for (auto& r : exiting_) r->applyTransition(r->anim_->value(), s);
  }
  return s;
}

void Navigator::paint(PaintContext& ctx) {
  // Start at the topmost opaque route that is fully in.
  size_t start = 0;
  for (size_t i = routes_.size(); i-- > 0;) {
    if (routes_[i]->opaque() && routes_[i]->anim_->value() >= 1) {
      start = i;
      break;
    }
  }
  for (size_t i = start; i < routes_.size(); ++i) paintChild(ctx, *routes_[i]->host_);
  for (auto& r : exiting_) paintChild(ctx, *r->host_);
  paintChild(ctx, *overlay_);
}

bool Navigator::hitTestChildren(HitTestResult& result, Point p) {
  if (hitTestChild(result, *overlay_, p)) return true;
  // Only the top route takes input; routes popping out take none.
  if (!routes_.empty()) return hitTestChild(result, *routes_.back()->host_, p);
  return false;
}

}  // namespace zepo::ui

namespace zepo::ui {

bool Navigator::handleBack() {
  for (auto it = backInterceptors_.rbegin(); it != backInterceptors_.rend(); ++it) {
    auto interceptor = it->second;  // may remove itself
    if (interceptor && interceptor()) return true;
  }
  Route* top = current();
  if (top == nullptr) return false;
  if (top->backHandler_) {
    auto handler = top->backHandler_;
    handler();
    return true;
  }
  if (top->isFirst()) return false;
  if (top->barrierColor() && !top->barrierDismissible()) return true;  // refused
  pop();
  return true;
}

int Navigator::addBackInterceptor(std::function<bool()> interceptor) {
  int id = nextInterceptorId_++;
  backInterceptors_.emplace_back(id, std::move(interceptor));
  return id;
}

void Navigator::removeBackInterceptor(int id) {
  std::erase_if(backInterceptors_, [id](const auto& entry) { return entry.first == id; });
}

}  // namespace zepo::ui
