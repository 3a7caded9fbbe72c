/*
 * Covers the child with the start-up look and takes it away step by step, each step tied to a
 * painted frame. Mounting queues the first step with afterNextFrame, the overlay's paint hands the
 * queue to the scheduler, and each step queues the next until the animation controller takes over
 * for the flight. hideOverlay is the single end, reached by a completed flight, by disabled
 * animations or by a target that was not found, and it releases the callbacks kept by
 * whenComplete.
 */
#include "app/screens/splash_handoff.hpp"

#include <cairo.h>

#include <algorithm>

#include "app/paint/brand_logo.hpp"
#include "app/rt/error_sink.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::screens {

using ui::make;
using ui::NodePtr;

namespace {

constexpr double kWordmarkDelay = 0.35;
constexpr double kCrossFadeEnd = 0.22;
// The veil's bounds apply to the controller's raw value, while the two constants above apply to
// the eased flight value.
constexpr double kVeilBegin = 0.15;
constexpr double kVeilEnd = 0.85;
// The splash image's spade fills the middle two thirds of its square.
constexpr double kImageSpadeShare = 2.0 / 3.0;

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

}  // namespace

// Paints the overlay and tells the hand-off about every frame it is part of.
class SplashHandoff::OverlayNode : public ui::CustomPaint {
 public:
  explicit OverlayNode(SplashHandoff& owner)
      : ui::CustomPaint([this](cairo_t* cr, ui::Size size) { paintOverlay(cr, size); }), owner_(owner) {}
  void paint(ui::PaintContext& ctx) override {
    ui::CustomPaint::paint(ctx);
    // Reported after the drawing, so the queued steps count this frame as painted.
    owner_.framePainted();
  }
  std::string typeName() const override { return "SplashHandoffOverlay"; }

 private:
  void paintOverlay(cairo_t* cr, ui::Size size) {
    const OverlayFrame f = owner_.overlayFrame(size);
    if (f.backgroundOpacity > 0) {
      kBackground.withOpacity(f.backgroundOpacity).apply(cr);
      cairo_paint(cr);
    }
    // The splash image: the brand spade with its glow, two thirds of the box.
    if (f.imageOpacity > 0) paint::paintBrandSpade(cr, f.centre, f.imageSide * kImageSpadeShare, f.imageOpacity);
    // The painted brand spade without glow and rim, as the home logo draws it.
    if (f.spadeOpacity > 0) paint::paintBrandSpade(cr, f.centre, f.spadeSide, f.spadeOpacity, false, false);
  }
  SplashHandoff& owner_;
};

SplashHandoff::SplashHandoff(rt::Scheduler& scheduler, NodePtr child)
    : scheduler_(scheduler), child_(std::move(child)) {
  ctrl_ = std::make_unique<ui::AnimationController>(kFlight);
  ctrl_->addListener([this] {
    flightTicks_.notifyListeners();
    if (overlay_) overlay_->markNeedsPaint();
  });
  ctrl_->addStatusListener([this](ui::AnimationStatus s) {
    if (s == ui::AnimationStatus::completed && isMounted()) hideOverlay();
  });
  overlay_ = std::make_shared<OverlayNode>(*this);
}

// Frame callbacks still held by the scheduler check this lifetime's token and return before they
// touch the destroyed object.
SplashHandoff::~SplashHandoff() { lifetime_.end(); }

void SplashHandoff::setChild(NodePtr child) {
  child_ = std::move(child);
  markNeedsBuild();
}

double SplashHandoff::flightValue() const {
  return flightStarted_ ? ui::curves::easeInOutCubic(ctrl_->value()) : 0.0;
}

double SplashHandoff::wordmarkReveal() const {
  if (!overlayShown_) return 1;
  if (!flightStarted_) return 0;
  // The reveal starts once the flight value passes 0.35: a value of 0.675 gives (0.675 - 0.35) /
  // 0.65 = 0.5 before easing, and lower values clamp to 0.
  return ui::curves::easeOutCubic(clamp01((flightValue() - kWordmarkDelay) / (1 - kWordmarkDelay)));
}

void SplashHandoff::whenComplete(std::function<void()> f) {
  if (!f) return;
  if (overlayShown_) {
    completion_.push_back(std::move(f));
    return;
  }
  f();
}

std::optional<ui::Rect> SplashHandoff::targetRect() const {
  if (tree() == nullptr) return std::nullopt;
  auto rect = tree()->rectOf(kSpadeKey);
  // An empty rectangle counts as not found, so the flight never aims at a spade without a size.
  if (!rect || rect->isEmpty()) return std::nullopt;
  // In the overlay's coordinates (the hand-off may not sit at the origin).
  if (auto own = rectInRoot()) return ui::Rect(rect->left - own->left, rect->top - own->top, rect->width, rect->height);
  return rect;
}

SplashHandoff::OverlayFrame SplashHandoff::overlayFrame(ui::Size screen) const {
  OverlayFrame f;
  const ui::Point c0{screen.width / 2, screen.height / 2};
  ui::Point c1 = c0;
  double target = kSplashSpadeSide;
  // Looked up again for every frame, so the flight follows a target that moves; without one the
  // spade stays centred at its starting size.
  if (auto r = targetRect()) {
    c1 = r->center();
    target = std::min(r->width, r->height);
  }
  const double v = flightValue();
  const double t = ui::curves::easeOut(clamp01(v / kCrossFadeEnd));
  f.centre = {c0.x + (c1.x - c0.x) * v, c0.y + (c1.y - c0.y) * v};
  // The factor 1.5 undoes the image's two-thirds share, so both spades keep one size through the
  // cross-fade. With a target of 90 and v = 0.5 the image is 195.5 wide, its spade 130.3, and
  // spadeSide is 130.3 too.
  f.imageSide = kSplashImageSide + (target * 1.5 - kSplashImageSide) * v;
  f.spadeSide = kSplashSpadeSide + (target - kSplashSpadeSide) * v;
  f.imageOpacity = t < 1 ? 1 - t : 0;
  f.spadeOpacity = t > 0 ? t : 0;
  const double veil = ui::curves::interval(kVeilBegin, kVeilEnd, ui::curves::easeOut)(ctrl_->value());
  f.backgroundOpacity = flightStarted_ ? 1 - veil : 1;
  return f;
}

NodePtr SplashHandoff::build() {
  std::vector<NodePtr> layers{ui::Positioned::fill(child_ ? child_ : make<ui::SizedBox>(0.0, 0.0))};
  if (overlayShown_) layers.push_back(ui::Positioned::fill(make<ui::IgnorePointer>(overlay_)));
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

void SplashHandoff::didMount() {
  // Mounting again does not restart the sequence.
  if (firstFrameAsked_) return;
  firstFrameAsked_ = true;
  afterNextFrame([this] { onFirstFrame(); });
}

void SplashHandoff::didUnmount() { ctrl_->stop(); }

void SplashHandoff::afterNextFrame(std::function<void()> f) {
  afterFrame_.push_back(std::move(f));
  // Without this request a still screen might paint no further frame and the queue would wait.
  if (overlay_) overlay_->markNeedsPaint();
}

void SplashHandoff::framePainted() {
  if (afterFrame_.empty()) return;
  // Taken out before anything runs, so a step queued by one of these callbacks lands in the
  // emptied list and waits for the next painted frame.
  auto due = std::move(afterFrame_);
  afterFrame_.clear();
  auto token = lifetime_.token();
  // The callbacks run once the frame has been presented.
  scheduler_.afterFrame([this, token, due = std::move(due)] {
    if (!token.alive()) return;
    for (const auto& f : due) rt::runGuarded("SplashHandoff", f);
  });
}

void SplashHandoff::onFirstFrame() {
  if (!isMounted() || splashRemoved_) return;
  // Waits for a second painted frame before the start-up look goes.
  afterNextFrame([this] { removeSplash(); });
}

void SplashHandoff::removeSplash() {
  if (!isMounted() || splashRemoved_) return;
  splashRemoved_ = true;
  if (onSplashRemoved_) onSplashRemoved_();
  if (ui::animationsDisabled()) {
    hideOverlay();
    return;
  }
  afterNextFrame([this] { startFlight(); });
}

void SplashHandoff::startFlight() {
  if (!isMounted() || flightStarted_ || !overlayShown_) return;
  if (!targetRect()) {
    if (++failedLooks_ > kMaxFailedLooks) {
      hideOverlay();
      return;
    }
    afterNextFrame([this] { startFlight(); });
    return;
  }
  // Must be set before the controller runs, because flightValue() and the background's opacity
  // keep their starting values until then.
  flightStarted_ = true;
  markNeedsBuild();
  ctrl_->forward(0.0);
}

void SplashHandoff::hideOverlay() {
  if (!overlayShown_) return;
  // Cleared before anyone is notified: flight listeners then read a wordmark reveal of 1, and a
  // whenComplete call made from a callback runs at once instead of joining the list.
  overlayShown_ = false;
  afterFrame_.clear();
  markNeedsBuild();
  flightTicks_.notifyListeners();
  notifyCompleted();
}

void SplashHandoff::notifyCompleted() {
  auto callbacks = std::move(completion_);
  completion_.clear();
  for (const auto& f : callbacks) rt::runGuarded("SplashHandoff.whenComplete", f);
}

}  // namespace zepo::screens
