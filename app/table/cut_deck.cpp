#include "app/table/cut_deck.hpp"

#include <cairo.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

#include "app/chrome/chrome_buttons.hpp"
#include "app/paint/card_back_logo.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/backdrops.hpp"
#include "app/table/card_faces.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

// ---------------------------------------------------------------- deck drawing

double tri(double s, double peak) {
  s = std::clamp(s, 0.0, 1.0);
  return s <= 0.5 ? peak * (s / 0.5) : peak * ((1 - s) / 0.5);
}

double bumpScale(double x) {
  if (x <= 0) return 1;
  if (x < 0.32) return ui::lerp(1.0, 0.9, ui::curves::easeIn(x / 0.32));
  double y = (x - 0.32) / 0.68;
  if (y < 0.6) return ui::lerp(0.9, 1.03, ui::curves::easeOut(y / 0.6));
  return ui::lerp(1.03, 1.0, ui::curves::easeInOut(std::min(1.0, (y - 0.6) / 0.4)));
}

DeckDrawing DeckDrawing::at(double f, double s, bool upperOnTop) {
  DeckDrawing d;
  double U = std::max(0.0, kDeckThickness * f);
  double L = std::max(0.0, kDeckThickness - kDeckThickness * f);
  double v = s < 0.25 ? std::clamp(s / 0.25, 0.0, 1.0) : 1.0;
  d.upper.thickness = U;
  d.upper.faceHeight = kPacketFace;
  d.upper.faceOpacity = 1;
  d.upper.rotation = tri(s, -M_PI / 30);
  d.upper.left = tri(s, -14) + 14 - 24;
  d.upper.top = (L + kPacketFace + 3.5) * s - 24;
  d.lower.thickness = L;
  d.lower.faceHeight = v > 0 ? kPacketFace : 0;
  d.lower.faceOpacity = v;
  d.lower.rotation = 0;
  d.lower.lower = true;
  d.lower.left = -10;
  d.lower.top = (U + kPacketFace + 3.5) * (1 - s) - 24;
  d.upperOnTop = upperOnTop;
  return d;
}

// The deck's top face is a card back turned on its side and much wider than
// high: a smaller spade, nearer the face's middle, stays whole on it.
constexpr paint::BrandTune kDeckFaceTune{0.26, 0.08, 0.1, 0.7, 0.52, 0.82};

namespace {

// The packet's top face: a card back seen in perspective, clipped to the
// 226 x `face` box.
void paintPileFace(cairo_t* cr, double face) {
  cairo_rectangle(cr, 0, 0, 226, face);
  cairo_clip(cr);
  ui::Matrix4 m = ui::Matrix4::translation(113, face);
  ui::Matrix4 perspective;
  perspective.setEntry(3, 2, -0.002);
  m.multiply(perspective);
  m.rotateX(58 * M_PI / 180);
  m.translate(-113, -92);
  ui::paintProjected(cr, {226, 92}, m, [](cairo_t* c) {
    paint::paintCardBack(c, {226, 92}, kPacketCornerRadius, -1, kDeckFaceTune);
  });
}

// The top face is the same picture in every frame of a cut: it is drawn
// once per face height and device scale (in eighths) and kept while a deck
// is shown; the packet's turn, scale and fade move the kept picture.
struct KeptFace {
  double face, scale;
  ui::Image picture;
  ui::KeptUse use;
};
std::vector<KeptFace>& keptFaces() {
  static std::vector<KeptFace> faces;
  return faces;
}
// Keeps the faces a deck still shown was painted with.
void releaseKeptFaces() { std::erase_if(keptFaces(), [](const KeptFace& f) { return !f.use.used(); }); }

const ui::Image& pileFacePicture(double face, double scale) {
  static const bool registered = (ui::addMemoryReleaser(&releaseKeptFaces), true);
  (void)registered;
  auto& faces = keptFaces();
  for (auto it = faces.begin(); it != faces.end(); ++it) {
    if (it->face != face || it->scale != scale) continue;
    std::rotate(faces.begin(), it, it + 1);  // most recent first
    faces.front().use.touch();
    return faces.front().picture;
  }
  // A deck at rest, pressed or bumping takes two scales; the hand-off
  // flight shrinks it through several more. All of them stay, so that the
  // next cut projects no face again (under a megabyte on a doubled screen).
  constexpr std::size_t kKept = 12;
  if (faces.size() >= kKept) faces.pop_back();
  faces.insert(faces.begin(), {face, scale, ui::renderPainter({226, face}, [face](cairo_t* c) {
                                 paintPileFace(c, face);
                               }, scale), {}});
  faces.front().use.touch();
  return faces.front().picture;
}

}  // namespace

void paintPile(cairo_t* cr, const Packet& packet, double scale, DeckFace how) {
  const double face = std::max(0.0, packet.faceHeight);
  const double thick = std::max(0.0, packet.thickness);
  cairo_save(cr);
  cairo_translate(cr, kPacketBoxWidth / 2, (face + thick) / 2 + 24);
  cairo_rotate(cr, packet.rotation);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -113, -(face + thick) / 2);
  if (face > 0.5 && packet.faceOpacity > 0) {
    const double opacity = std::clamp(packet.faceOpacity, 0.0, 1.0);
    if (how == DeckFace::direct) {
      cairo_push_group(cr);
      paintPileFace(cr, face);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, opacity);
    } else {
      const double device = std::max(0.125, std::round(ui::deviceScale(cr) * 8) / 8);
      const ui::Image& picture = pileFacePicture(face, device);
      cairo_save(cr);
      cairo_scale(cr, 1 / device, 1 / device);
      cairo_set_source_surface(cr, picture.surface(), 0, 0);
      cairo_paint_with_alpha(cr, opacity);
      cairo_restore(cr);
    }
  }
  if (thick > 0.5) {
    cairo_save(cr);
    cairo_translate(cr, 2, face);
    Color cream(0xFFF7F3EA);
    cream.apply(cr);
    cairo_rectangle(cr, 0.75, 0, 222 - 1.5, thick);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
    int lines = int(std::ceil(thick / 4));
    for (int i = 0; i < lines; ++i) {
      double y = packet.lower ? thick - i * 4.0 : i * 4.0;
      Color c = i % 4 == 0 ? Color(0xFF2A2F38) : Color(0xFFA39E93);
      c.apply(cr, 0.35);
      cairo_move_to(cr, 0.75, y);
      cairo_line_to(cr, 222 - 0.75, y);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
  cairo_restore(cr);
}

void paintIsometricDeck(cairo_t* cr, double fraction, double swap, double scale, bool upperOnTop, DeckFace how) {
  auto d = DeckDrawing::at(fraction, swap, upperOnTop);
  auto draw = [&](const Packet& p) {
    cairo_save(cr);
    cairo_translate(cr, p.left, p.top);
    paintPile(cr, p, scale, how);
    cairo_restore(cr);
  };
  if (d.upperOnTop) {
    draw(d.lower);
    draw(d.upper);
  } else {
    draw(d.upper);
    draw(d.lower);
  }
}

double deckReach(double fraction, double swap, double scale, bool upperOnTop) {
  const auto d = DeckDrawing::at(fraction, swap, upperOnTop);
  double reach = 0;
  for (const Packet* p : {&d.upper, &d.lower}) {
    const double h = std::max(0.0, p->faceHeight) + std::max(0.0, p->thickness);
    // The packet's face and band, (-113, -h / 2) to (113, h / 2) about its
    // centre, turned and scaled as paintPile draws them.
    const double cx = p->left + kPacketBoxWidth / 2, cy = p->top + h / 2 + 24;
    const double c = std::cos(p->rotation) * scale, s = std::sin(p->rotation) * scale;
    for (double x : {-113.0, 113.0})
      for (double y : {-h / 2, h / 2}) {
        const double px = cx + c * x - s * y, py = cy + s * x + c * y;
        reach = std::max({reach, -px, px - kDeckBoxWidth, -py, py - kDeckBoxHeight});
      }
  }
  // The band's stroke and the pixels antialiasing and the kept face's
  // filtering touch past the exact edges.
  return reach + 3;
}

HandoffFrame HandoffFrame::at(double progress, Point from, Point to, double tableScale) {
  HandoffFrame f;
  f.t = ui::curves::easeInOutCubic(std::clamp(progress, 0.0, 1.0));
  f.center = from + (to - from) * f.t;
  f.box = {kDeckBoxWidth * tableScale, kDeckBoxHeight * tableScale};
  double c = 60 * tableScale;
  f.deckScale = 1 + ((c + 6 * tableScale) / f.box.width - 1) * f.t;
  f.deckOpacity = 1 - std::clamp(f.t / 0.72, 0.0, 1.0);
  f.packetOpacity = std::clamp((f.t - 0.35) / 0.55, 0.0, 1.0);
  f.packetScale = 1.35 + (1 - 1.35) * ui::curves::easeOut(std::clamp((f.t - 0.35) / 0.65, 0.0, 1.0));
  return f;
}

// ---------------------------------------------------------------- overlay

namespace {

std::string newDeckKey() {
  static std::atomic<int> next{1};
  return "cut-deck-" + std::to_string(next++);
}

// Paints the deck at the size of its box (the design box scaled to fit).
ui::CustomPaint::Painter deckPainter(double fraction, double swap, double scale, bool upperOnTop) {
  return [=](cairo_t* cr, Size s) {
    double k = std::min(s.width / kDeckBoxWidth, s.height / kDeckBoxHeight);
    cairo_save(cr);
    cairo_translate(cr, (s.width - kDeckBoxWidth * k) / 2, (s.height - kDeckBoxHeight * k) / 2);
    cairo_scale(cr, k, k);
    paintIsometricDeck(cr, fraction, swap, scale, upperOnTop);
    cairo_restore(cr);
  };
}

// What a deck painter shows: the same key, the same pixels.
std::string deckPaintKey(double fraction, double swap, double scale, bool upperOnTop) {
  char key[128];
  std::snprintf(key, sizeof key, "deck %.6f %.6f %.6f %d", fraction, swap, scale, int(upperOnTop));
  return key;
}

// A deck picture at the size of its box.
std::shared_ptr<ui::CustomPaint> deckPicture(Size box, double fraction, double swap, double scale, bool upperOnTop) {
  auto node = make<ui::CustomPaint>(deckPainter(fraction, swap, scale, upperOnTop));
  // The packets reach past the design box by their margins, the swing of
  // the swap and the bump's overshoot: a fifth of the box's longer side
  // holds them (a frame repaints only that much around the deck).
  node->setPaintOverflow(kDeckOverflow * std::max(box.width, box.height));
  // A rebuild that leaves the deck as it was repaints none of it.
  node->setPaintKey(deckPaintKey(fraction, swap, scale, upperOnTop));
  return node;
}

ui::TextStyle textStyle(double size, int weight, Color color) {
  ui::TextStyle t;
  t.size = size;
  t.weight = weight;
  t.color = color;
  return t;
}

}  // namespace

CutDeckOverlay::CutDeckOverlay(rt::Scheduler& scheduler, CutDeckConfig config)
    : scheduler_(scheduler),
      config_(std::move(config)),
      deckKey_(newDeckKey()),
      replayTimer_(scheduler),
      holdTimer_(scheduler),
      prepareTimer_(scheduler) {}

CutDeckOverlay::~CutDeckOverlay() = default;

std::string CutDeckOverlay::heading() const {
  return config_.interactive ? "Cut the deck" : "Waiting for " + config_.cutterName + " to cut";
}

std::string CutDeckOverlay::deckLabel() const {
  if (!config_.interactive) return heading();
  return heading() + ". Slide vertically to choose a cut point, or tap the top of the deck to skip";
}

int CutDeckOverlay::cutIndex() const {
  int n = config_.deckLength <= 0 ? 1 : config_.deckLength;
  return std::clamp(int(std::round(fraction_ * n)), 0, n);
}

double CutDeckOverlay::deckScale() const { return ui::lerp(1.0, 0.97, press_) * bumpScale(bump_); }

ui::AnimationController& CutDeckOverlay::controller(std::unique_ptr<ui::AnimationController>& slot,
                                                    rt::Millis duration, std::function<void(double)> onTick) {
  if (!slot) {
    slot = std::make_unique<ui::AnimationController>(duration);
    auto* ctl = slot.get();
    ctl->addListener([this, ctl, onTick] {
      if (!isMounted()) return;
      onTick(ctl->value());
      showMotion();
    });
  }
  return *slot;
}

ui::AnimationController& CutDeckOverlay::swapCtl() {
  return controller(swapCtl_, kSwap, [this](double v) { swap_ = v; });
}
ui::AnimationController& CutDeckOverlay::bumpCtl() {
  return controller(bumpCtl_, kBump, [this](double v) { bump_ = v; });
}
ui::AnimationController& CutDeckOverlay::handoffCtl() {
  return controller(handoffCtl_, kHandoff, [this](double v) { handoff_ = v; });
}
ui::AnimationController& CutDeckOverlay::pressCtl() {
  return controller(pressCtl_, kPress, [this](double v) { press_ = v; });
}
ui::AnimationController& CutDeckOverlay::collapseCtl() {
  return controller(collapseCtl_, kTapCollapse,
                    [this](double v) { fraction_ = collapseStart_ + (0 - collapseStart_) * v; });
}

void CutDeckOverlay::reversePress() {
  if (press_ > 0 || pressCtl_) pressCtl().reverse();
}

void CutDeckOverlay::didMount() {
  if (!config_.interactive && !config_.waiting) startReplay();
  // Not the home screen's demo: the home loads no sound library ahead.
  if (config_.interactive && !config_.loop) {
    prepareTimer_.start(kPrepareSound, [this] {
      if (isMounted() && !committed_) shell::prepareTapSound();
    });
  }
}

void CutDeckOverlay::didUnmount() {
  replayTimer_.cancel();
  holdTimer_.cancel();
  prepareTimer_.cancel();
  swapCtl_.reset();
  bumpCtl_.reset();
  handoffCtl_.reset();
  pressCtl_.reset();
  collapseCtl_.reset();
  replayCtl_.reset();
}

void CutDeckOverlay::startReplay() {
  int n = config_.deckLength;
  int index = config_.cutChooser ? config_.cutChooser(n) : (n <= 0 ? 1 : n) / 2;
  double target = std::clamp(double(index) / std::max(n, 1), 0.0, 1.0);
  fraction_ = 1;
  replayTimer_.start(kReplayDelay, [this, index, target] {
    if (!isMounted()) return;
    replayCtl_ = std::make_unique<ui::AnimationController>(kReplay);
    auto* ctl = replayCtl_.get();
    ctl->addListener([this, ctl, target] {
      if (!isMounted()) return;
      setFraction(1 + (target - 1) * ctl->value());
    });
    ctl->forward(0.0, [this, index] {
      if (isMounted()) commit(index);
    });
  });
}

void CutDeckOverlay::setFraction(double value) {
  fraction_ = std::clamp(value, 0.0, 1.0);
  showMotion();
  int index = cutIndex();
  if (index != lastTickIndex_) {
    lastTickIndex_ = index;
    shell::haptics().selectionClick();
  }
}

double CutDeckOverlay::deckHeight() const {
  auto node = deckNode_.lock();
  if (node && node->hasSize() && node->size().height > 0) return node->size().height;
  return kDeckBoxHeight;
}

void CutDeckOverlay::pointerDown(const ui::PointerEvent& e) {
  if (!config_.interactive || phase_ != CutPhase::dragging || committed_ || pointer_) return;
  pointer_ = e.pointer;
  pressY_ = e.local.y;
  moved_ = false;
  double share = e.local.y / deckHeight();
  topPress_ = share < kTopFaceShare;
  setFraction(share);
  if (topPress_) {
    pressCtl().forward(0.0);
    shell::haptics().selectionClick();
  }
}

void CutDeckOverlay::pointerMove(const ui::PointerEvent& e) {
  if (!pointer_ || *pointer_ != e.pointer || phase_ != CutPhase::dragging || committed_) return;
  if (!moved_ && std::abs(e.local.y - pressY_) > kMoveThreshold) {
    moved_ = true;
    reversePress();
  }
  if (moved_) setFraction(e.local.y / deckHeight());
}

void CutDeckOverlay::pointerUp(const ui::PointerEvent& e) {
  if (!pointer_ || *pointer_ != e.pointer) return;
  pointer_.reset();
  if (phase_ != CutPhase::dragging || committed_) return;
  if (moved_ || topPress_) commit();
  else reversePress();
}

void CutDeckOverlay::pointerCancel(const ui::PointerEvent& e) {
  if (!pointer_ || *pointer_ != e.pointer) return;
  pointer_.reset();
  if (committed_) return;
  moved_ = false;
  topPress_ = false;
  reversePress();
}

void CutDeckOverlay::commit(std::optional<int> forcedIndex) {
  if (committed_) return;
  committed_ = true;
  pointer_.reset();
  int n = config_.deckLength <= 0 ? 1 : config_.deckLength;
  int index = forcedIndex ? *forcedIndex : moved_ ? cutIndex() : 0;
  bool skip = index == 0 || index == n;
  markNeedsBuild();
  if (skip) {
    phase_ = CutPhase::skipping;
    auto afterCollapse = [this, index] {
      if (!isMounted()) return;
      shell::playTapSound().ignore();
      shell::haptics().lightImpact();
      reversePress();
      bumpCtl().forward(0.0, [this, index] {
        if (isMounted()) settle(index);
      });
    };
    bool tapOnTop = !moved_ && !forcedIndex;
    if (tapOnTop && fraction_ > 0.001) {
      collapseStart_ = fraction_;
      collapseCtl().forward(0.0, afterCollapse);
    } else {
      afterCollapse();
    }
    return;
  }
  reversePress();
  phase_ = CutPhase::swapping;
  shell::haptics().mediumImpact();
  swapCtl().forward(0.0, [this, index] {
    if (!isMounted()) return;
    swap_ = 1;
    upperOnTop_ = false;
    settle(index);
  });
}

void CutDeckOverlay::settle(int index) {
  phase_ = CutPhase::settled;
  markNeedsBuild();
  holdTimer_.start(config_.interactive ? kHoldInteractive : kHoldReplay, [this, index] {
    if (!isMounted()) return;
    if (config_.loop) {
      resetForNextCut();
      return;
    }
    runHandoff([this, index] {
      if (!isMounted() || reported_) return;
      reported_ = true;
      if (config_.onCut) config_.onCut(index);
    });
  });
}

void CutDeckOverlay::runHandoff(std::function<void()> then) {
  std::optional<Point> target = config_.handoffTarget ? config_.handoffTarget() : std::nullopt;
  std::optional<ui::Rect> deck = tree() ? tree()->rectOf(deckKey_) : std::nullopt;
  std::optional<Point> from = deck ? rootToLocal(deck->center()) : std::nullopt;
  std::optional<Point> to = target ? rootToLocal(*target) : std::nullopt;
  if (!from || !to || !hasSize()) {
    then();
    return;
  }
  handoffFrom_ = from;
  handoffTo_ = to;
  // The flight starts at the size the deck shows, the panel's shrinking
  // included.
  const double laidOut = kDeckBoxWidth * GameLayout::of(*this).scale;
  handoffStartScale_ = laidOut > 0 ? std::clamp(deck->width / laidOut, 0.1, 1.0) : 1.0;
  flight_ = {};
  phase_ = CutPhase::handingOff;
  handoff_ = 0;
  markNeedsBuild();
  shell::haptics().selectionClick();
  handoffCtl().forward(0.0, std::move(then));
}

void CutDeckOverlay::resetForNextCut() {
  for (auto* slot : {&swapCtl_, &bumpCtl_, &handoffCtl_, &pressCtl_, &collapseCtl_})
    if (*slot) (*slot)->reset();
  committed_ = moved_ = topPress_ = false;
  pointer_.reset();
  phase_ = CutPhase::dragging;
  fraction_ = 0.5;
  swap_ = bump_ = press_ = handoff_ = 0;
  upperOnTop_ = true;
  lastTickIndex_ = -1;
  handoffFrom_.reset();
  handoffTo_.reset();
  flight_ = {};
  markNeedsBuild();
}

// ---------------------------------------------------------------- build

// A step of the deck's motion changes one painter, or the flight's kept
// nodes, in place: the panel around them (texts, button, wash) is neither
// built nor laid out again on every frame.
void CutDeckOverlay::showMotion() {
  if (phase_ == CutPhase::handingOff) {
    if (flight_.root) buildFlight();  // moves, scales and fades the kept nodes
    else markNeedsBuild();
    return;
  }
  if (deckPaint_) showDeck();
  else markNeedsBuild();
}

void CutDeckOverlay::showDeck() {
  const double scale = deckScale();
  std::string key = deckPaintKey(fraction_, swap_, scale, upperOnTop_);
  if (key == deckPaintKey_) return;
  deckPaintKey_ = key;
  // Only as far around the box as the deck reaches now: a frame repaints
  // where it reached and where it reaches.
  deckPaint_->setPaintOverflow(deckReach(fraction_, swap_, scale, upperOnTop_) * deckPaintBox_.width / kDeckBoxWidth);
  deckPaint_->setPaintKey(std::move(key));
  deckPaint_->setPainter(deckPainter(fraction_, swap_, scale, upperOnTop_));
}

NodePtr CutDeckOverlay::buildPanel() {
  const double scale = GameLayout::of(*this).scale;
  std::vector<NodePtr> column;
  const Color light(0xFFF7F3EA);
  // The texts never change while the overlay shows: kept nodes, so that a
  // frame of the deck's motion lays out none of them again.
  if (texts_.empty()) {
    if (config_.title) {
      texts_.push_back(make<ui::Text>(*config_.title, textStyle(16, 800, light), ui::TextAlign::center));
      texts_.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    }
    if (config_.showPrompt) {
      texts_.push_back(make<ui::Text>(heading(), textStyle(16, 800, light), ui::TextAlign::center));
      texts_.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
      texts_.push_back(make<ui::Text>(
          config_.interactive ? "Slide over the deck to choose where to cut \u2014 or tap the top to skip" : "",
          textStyle(12, 600, Color(0xFF8A8F99)), ui::TextAlign::center));
      texts_.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    }
  }
  column = texts_;
  // One deck painter for the panel's life, changed in place as the deck moves.
  const Size box{kDeckBoxWidth * scale, kDeckBoxHeight * scale};
  if (!deckPaint_ || deckPaintBox_ != box) {
    deckPaint_ = deckPicture(box, fraction_, swap_, deckScale(), upperOnTop_);
    deckPaintBox_ = box;
    deckPaintKey_ = deckPaintKey(fraction_, swap_, deckScale(), upperOnTop_);
    deckPaint_->setPaintOverflow(deckReach(fraction_, swap_, deckScale(), upperOnTop_) * scale);
  } else {
    showDeck();
  }
  NodePtr picture = deckPaint_;
  if (config_.interactive) {
    // One listener node for the overlay's life: a press keeps reaching it
    // while the deck is rebuilt under it.
    if (!deckListener_) {
      deckListener_ = make<ui::Listener>(nullptr, ui::HitBehavior::opaque);
      deckListener_->onDown = [this](const ui::PointerEvent& e) { pointerDown(e); };
      deckListener_->onMove = [this](const ui::PointerEvent& e) { pointerMove(e); };
      deckListener_->onUp = [this](const ui::PointerEvent& e) { pointerUp(e); };
      deckListener_->onCancel = [this](const ui::PointerEvent& e) { pointerCancel(e); };
    }
    deckListener_->setChildren({picture});
    picture = deckListener_;
  }
  auto deck = make<ui::SizedBox>(kDeckBoxWidth * scale, kDeckBoxHeight * scale, picture);
  deck->setKey(deckKey_);
  deckNode_ = deck;
  column.push_back(deck);
  if (config_.onClose) {
    column.push_back(make<ui::SizedBox>(std::nullopt, 16.0));
    if (!closeButton_) {
      chrome::ChromeSecondaryOptions opts;
      opts.height = 36;
      opts.radius = 999;
      opts.foreground = Color(0xFF8A8F99);
      closeButton_ = chrome::ChromeSecondaryButton(nullptr, chrome::buttonLabel("Close"), opts);
      closeButton_->setKey("cut-deck-close");
    }
    // Disabled once the cut is committed.
    const bool closeOn = !committed_;
    if (static_cast<bool>(closeButton_->options().onTap) != closeOn) {
      closeButton_->setOnTap(closeOn ? std::function<void()>([this] {
        if (!committed_ && isMounted() && config_.onClose) config_.onClose();
      })
                                     : nullptr);
    }
    column.push_back(closeButton_);
  }
  auto panel = make<ui::Column>(std::move(column), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                   ui::CrossAxisAlignment::center,
                                                                   ui::MainAxisSize::min});
  return make<ui::Padding>(room_, make<ui::Center>(make<ui::ShrinkToFit>(feltPromptBackdrop(panel))));
}

void CutDeckOverlay::setRoom(ui::EdgeInsets room) {
  if (room == room_) return;
  room_ = room;
  if (phase_ != CutPhase::handingOff) markNeedsBuild();
}

// The flight keeps its nodes from frame to frame and only moves, fades and
// scales them: the cut deck does not change while it flies, so it is one
// kept picture, drawn once and shrunk and faded by each frame (a node moved
// to a new parent would lose its picture).
NodePtr CutDeckOverlay::buildFlight() {
  if (!handoffFrom_ || !handoffTo_) return make<ui::Stack>(std::vector<NodePtr>{make<ui::SizedBox>()},
                                                           ui::Alignment::topLeft(), ui::StackFit::expand);
  const double scale = GameLayout::of(*this).scale;
  auto f = HandoffFrame::at(handoff_, *handoffFrom_, *handoffTo_, scale);
  if (!flight_.root) {
    flight_.deck = make<ui::KeptPicture>(
        f.deckOpacity, f.deckScale * handoffStartScale_,
        make<ui::SizedBox>(f.box.width, f.box.height, deckPicture(f.box, fraction_, swap_, 1.0, upperOnTop_)));
    flight_.packetScale = ui::Transform::scale(f.packetScale, DealPacketVisual{scale}.build());
    flight_.packet = make<ui::Opacity>(f.packetOpacity, flight_.packetScale);
    flight_.layers = make<ui::Stack>(std::vector<NodePtr>{}, ui::Alignment::topLeft(), ui::StackFit::expand);
    auto flight = make<ui::IgnorePointer>(flight_.layers);
    flight->setKey(deckKey_ + "-flight");
    flight_.place = ui::Positioned::at(f.center, f.box, flight);
    flight_.root = make<ui::Stack>(std::vector<NodePtr>{flight_.place}, ui::Alignment::topLeft(),
                                   ui::StackFit::expand);
  }
  // From the deck's shown size to the packet's, whatever the panel's.
  const double deckScale = f.deckScale * (handoffStartScale_ + (1 - handoffStartScale_) * f.t);
  flight_.deck->setLook(f.deckOpacity, deckScale);
  flight_.packet->setOpacity(f.packetOpacity);
  flight_.packetScale->setMatrix(ui::Matrix::scaling(f.packetScale));
  std::vector<NodePtr> layers;
  if (f.showsDeck()) layers.push_back(flight_.deck);
  if (f.showsPacket()) layers.push_back(flight_.packet);
  if (layers != flight_.layers->children()) flight_.layers->setChildren(std::move(layers));
  // On whole pixels, so that the kept picture is copied, not painted again,
  // as it moves.
  const double left = std::round(f.center.x - f.box.width / 2), top = std::round(f.center.y - f.box.height / 2);
  const auto& e = flight_.place->edges();
  if (e.left != left || e.top != top)
    flight_.place->setEdges({left, top, {}, {}, f.box.width, f.box.height});
  return flight_.root;
}

NodePtr CutDeckOverlay::build() {
  ++builds_;
  if (phase_ == CutPhase::handingOff) return buildFlight();
  NodePtr content = buildPanel();
  return make<ui::Stack>(std::vector<NodePtr>{content}, ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::table
