/*
 * Draws the user's row of cards and turns one pointer's gesture into a selection or a request to
 * play. Pointer handlers and update change the gesture, selection and focus, then syncVisuals
 * sends each shown card's lift to its new target. Changes of the animated values mark the
 * component for a rebuild, and buildRow draws the faces from the values of that moment. It also
 * stores the row geometry that the next press is tested against, so layout has to come before hit
 * testing. Positions in the gesture state count the shown cards, without the pending one.
 */
#include "app/table/interactive_hand.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/game/card_labels.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;
using ui::PointerEvent;

namespace {

bool containsCard(const std::vector<Card>& cards, const Card& c) {
  return std::find(cards.begin(), cards.end(), c) != cards.end();
}

// Whether two configurations show the same hand.
bool sameHand(const HandConfig& a, const HandConfig& b) {
  // The callback is left out, as std::function values can't be compared; update takes over the new
  // one even when the hand is the same.
  return a.cards == b.cards && a.pendingCard == b.pendingCard && a.legal == b.legal && a.enabled == b.enabled &&
         a.dragTipUnderCard == b.dragTipUnderCard;
}

}  // namespace

ui::EdgeInsets InteractiveHand::rowReach(const GameLayout& layout, const HandRow& row) {
  // A row wider than its box has a negative left and sticks out equally on both sides: left = -8
  // gives a side reach of 8 + 16 = 24.
  const double side = std::max(0.0, -row.left) + kFacePaintMargin;
  return ui::EdgeInsets::only(side, selectedOverhang(layout) + kFacePaintMargin, side,
                              disabledDrop(layout) + kFacePaintMargin);
}

HandRow HandRow::layout(double availableWidth, int n, double cardWidth) {
  HandRow r;
  if (n < 2) {
    r.spacing = cardWidth;
    r.width = cardWidth;
  } else {
    // Cards overlap to leave 40 free in the width, but never sit closer than 20 or further apart
    // than a card. With 8 cards of 66 in 390, spacing is 284 / 7 = 40.6 and left is 20. With 18
    // cards the spacing stops at 20, the row is 406 wide and left is -8.
    r.spacing = std::clamp((availableWidth - 40 - cardWidth) / (n - 1), 20.0, cardWidth);
    r.width = (n - 1) * r.spacing + cardWidth;
  }
  r.left = (availableWidth - r.width) / 2;
  return r;
}

int HandRow::hitIndex(double x, int n, double cardWidth) const {
  // Later cards are painted over earlier ones, so the search runs from the right: where two cards
  // overlap, the one on top gets the press.
  for (int i = n - 1; i >= 0; --i) {
    double l = left + i * spacing;
    if (l <= x && x < l + cardWidth) return i;
  }
  return x >= left ? std::max(0, n - 1) : 0;
}

InteractiveHand::InteractiveHand(HandConfig config, std::string faceKeyPrefix)
    : config_(std::move(config)),
      keyPrefix_(std::move(faceKeyPrefix)),
      disabled_(0.0, kDisabledAnimation, ui::curves::easeOut),
      returnOffset_(Point{}, kLiftAnimation, ui::curves::easeOut) {
  disabled_.setOnChange([this] { markNeedsBuild(); });
  returnOffset_.setOnChange([this] {
    // The returning mark must last for the whole slide, because buildRow applies the offset only
    // to the marked card. Clearing it also lets the row go back to its kept picture.
    if (!returnOffset_.isAnimating() && returnOffset_.value() == Point{}) returning_.reset();
    markNeedsBuild();
  });
}

InteractiveHand::~InteractiveHand() = default;

void InteractiveHand::didMount() { syncVisuals(); }

void InteractiveHand::didUnmount() {
  resetGesture();
  focus_.reset();
}

std::vector<Card> InteractiveHand::shownCards() const {
  std::vector<Card> out;
  out.reserve(config_.cards.size());
  for (const auto& c : config_.cards)
    if (!(config_.pendingCard && *config_.pendingCard == c)) out.push_back(c);
  return out;
}

bool InteractiveHand::isLegal(const Card& card) const { return containsCard(config_.legal, card); }
bool InteractiveHand::isPlayable(const Card& card) const { return config_.enabled && isLegal(card); }
bool InteractiveHand::isDimmed(const Card& card) const { return config_.enabled && !isLegal(card); }

double InteractiveHand::targetLift(int i) const {
  auto cards = shownCards();
  if (i < 0 || i >= int(cards.size())) return 0;
  const Card& card = cards[i];
  int n = int(cards.size());
  // Legal cards are raised only when they are fewer than the shown cards; with every card playable
  // a raised row would tell the user nothing. With 2 legal of 5, those two rise by 10, a touched
  // illegal card by 18 and the selected card by 28.
  bool markLegal = config_.enabled && int(config_.legal.size()) < n;
  bool isSelected = selected_ && *selected_ == card;
  if (markLegal && isLegal(card) && !isSelected) return kLegalLift;
  if (focus_ && *focus_ == i && !isPlayable(card)) return kPeekLift;
  if (isSelected) return kSelectedLift;
  return 0;
}

ui::AnimatedValue<double>& InteractiveHand::liftFor(const Card& card) {
  // Lifts are stored by card and not by position, so a card keeps its height when others leave the
  // row. The value starts at 0 and is created on first use.
  auto& slot = lifts_[cardId(card)];
  if (!slot) {
    slot = std::make_unique<ui::AnimatedValue<double>>(0.0, kLiftAnimation, ui::curves::easeOut);
    slot->setOnChange([this] { markNeedsBuild(); });
  }
  return *slot;
}

double InteractiveHand::shownLift(const Card& card) const {
  auto it = lifts_.find(cardId(card));
  return it == lifts_.end() || !it->second ? 0 : it->second->value();
}

std::string InteractiveHand::faceKey(const Card& card) const {
  return keyPrefix_ + game::suitToJson(card.suit) + std::to_string(card.rank);
}

void InteractiveHand::syncVisuals() {
  auto cards = shownCards();
  for (int i = 0; i < int(cards.size()); ++i) {
    // The dragged card is drawn without lift; on release it rises from there.
    if (dragging_ && pressIndex_ && *pressIndex_ == i) liftFor(cards[i]).jumpTo(0);
    else liftFor(cards[i]).animateTo(targetLift(i));
  }
  disabled_.animateTo(config_.enabled ? 0.0 : 1.0);
  markNeedsBuild();
}

void InteractiveHand::resetGesture() {
  pointer_.reset();
  pressIndex_.reset();
  pressPlayable_ = false;
  dragging_ = false;
  dragOffset_ = {};
  tracker_.reset();
}

void InteractiveHand::update(HandConfig config) {
  // The screen hands over its configuration on every rebuild: the same hand
  // takes the new callback and keeps its picture.
  if (sameHand(config, config_)) {
    // The callback may hold fresh state of the screen even when the cards are equal, so it is
    // replaced before the early return.
    config_.onPlay = std::move(config.onPlay);
    return;
  }
  int oldCount = int(config_.cards.size());
  config_ = std::move(config);
  int n = int(shownCards().size());
  // The press is checked against the shown cards, so a card becoming pending can end it. Selection
  // and focus below depend on the full card count, which a pending card alone does not change.
  if (pressIndex_ && (*pressIndex_ < 0 || *pressIndex_ >= n)) resetGesture();
  bool countChanged = int(config_.cards.size()) != oldCount;
  if (!config_.enabled || countChanged) selected_.reset();
  if (countChanged) focus_.reset();
  syncVisuals();
}

// ---------------------------------------------------------------- gestures

void InteractiveHand::pointerDown(const PointerEvent& e) {
  auto cards = shownCards();
  int n = int(cards.size());
  // The first pointer owns the gesture until it goes up, is cancelled or the gesture is reset;
  // further pointers are ignored.
  if (pointer_ || n == 0) return;
  pointer_ = e.pointer;
  pressPos_ = currentPos_ = e.local;
  dragOffset_ = {};
  dragging_ = false;
  tracker_ = std::make_unique<ui::VelocityTracker>();
  tracker_->add(e.time, e.local);
  int i = n == 1 ? 0 : row_.hitIndex(e.local.x, n, cardWidth_);
  pressIndex_ = focus_ = i;
  // Playability is fixed at the press; pointerMove and pointerUp use this value and don't ask
  // again.
  pressPlayable_ = isPlayable(cards[i]);
  shell::haptics().selectionClick();
  syncVisuals();
}

void InteractiveHand::pointerMove(const PointerEvent& e) {
  if (!pointer_ || *pointer_ != e.pointer || !pressIndex_) return;
  int n = int(shownCards().size());
  if (n == 0) return;
  if (tracker_) tracker_->add(e.time, e.local);
  Point delta = e.local - pressPos_;
  currentPos_ = e.local;
  // A playable card follows from the first move, with no minimum distance; pointerUp decides later
  // whether the movement was only a tap.
  if (pressPlayable_) {
    dragging_ = true;
    dragOffset_ = delta;
  }
  // Focus moves by whole card steps from the pressed position: with a spacing of 40, a move of 65
  // right is 1.6 steps, rounded to 2. The clamp keeps it in the row.
  int focus = std::clamp(*pressIndex_ + int(std::round(delta.x / row_.spacing)), 0, n - 1);
  if (!focus_ || *focus_ != focus) {
    focus_ = focus;
    shell::haptics().selectionClick();
  }
  syncVisuals();
}

void InteractiveHand::pointerUp(const PointerEvent& e) {
  if (!pointer_ || *pointer_ != e.pointer) return;
  Point delta = e.local - pressPos_;
  Point velocity = tracker_ ? tracker_->velocity() : Point{};
  auto cards = shownCards();
  std::optional<Card> card;
  if (pressIndex_ && *pressIndex_ >= 0 && *pressIndex_ < int(cards.size())) card = cards[*pressIndex_];
  bool playable = pressPlayable_;
  bool wasDragging = dragging_;
  Point lastOffset = dragOffset_;
  std::optional<Point> fromGlobal;
  if (card && playable && tree()) {
    // The face is looked up by its key while it is still laid out where the drag left it, so the
    // play starts from there.
    if (auto r = tree()->rectOf(faceKey(*card))) fromGlobal = r->center();
  }
  // Everything needed later has been copied above. The reset comes before onPlay, so a callback
  // that calls update finds no gesture in progress.
  resetGesture();
  focus_.reset();
  if (!card) {
    syncVisuals();
    return;
  }
  bool tap = std::abs(delta.x) < kTapSlop && std::abs(delta.y) < kTapSlop;
  if (playable) {
    // Up is negative y. A release 75 above the press plays, as does one only 40 above at an upward
    // speed of 900. A tap plays only a card that is already selected; the first tap just selects
    // it.
    bool play = delta.y < -kDragPlayDistance || velocity.y < -kFlingPlayVelocity ||
                (tap && selected_ && *selected_ == *card);
    if (play) {
      selected_.reset();
      syncVisuals();
      shell::playPlayingSound().ignore();
      if (config_.onPlay) config_.onPlay(*card, fromGlobal);
      return;
    }
    if (tap) {
      selected_ = *card;
      shell::playTakingSound().ignore();
    }
  }
  // A move within the tap slop leaves no visible distance to slide back, so only longer drags
  // start the return.
  if (wasDragging && !tap) {
    // Back to the slot from where the pointer left it.
    returning_ = *card;
    returnOffset_.jumpTo(lastOffset);
    returnOffset_.animateTo(Point{});
  }
  syncVisuals();
}

// A cancelled pointer never plays or selects: the gesture ends and a dragged
// card goes back to its slot.
void InteractiveHand::pointerCancel(const PointerEvent& e) {
  if (!pointer_ || *pointer_ != e.pointer) return;
  auto cards = shownCards();
  std::optional<Card> card;
  if (pressIndex_ && *pressIndex_ >= 0 && *pressIndex_ < int(cards.size())) card = cards[*pressIndex_];
  bool wasDragging = dragging_;
  Point lastOffset = dragOffset_;
  resetGesture();
  focus_.reset();
  if (card && wasDragging) {
    // Unlike a release, a cancel starts the slide even for a tiny move, since no tap is recognised
    // here.
    returning_ = *card;
    returnOffset_.jumpTo(lastOffset);
    returnOffset_.animateTo(Point{});
  }
  syncVisuals();
}

// ---------------------------------------------------------------- build

NodePtr InteractiveHand::build() {
  // The listener stays the same node across builds, so that a press keeps
  // reaching it while the row is rebuilt under it.
  if (!listener_) {
    listener_ = make<ui::Listener>(nullptr, ui::HitBehavior::opaque);
    listener_->onDown = [this](const PointerEvent& e) { pointerDown(e); };
    listener_->onMove = [this](const PointerEvent& e) { pointerMove(e); };
    listener_->onUp = [this](const PointerEvent& e) { pointerUp(e); };
    listener_->onCancel = [this](const PointerEvent& e) { pointerCancel(e); };
  }
  // The row is built inside a layout builder because its spacing depends on the width, which is
  // known only from the constraints.
  listener_->setChildren({make<ui::LayoutBuilder>([this](const ui::BoxConstraints& c) { return buildRow(c); })});
  return listener_;
}

NodePtr InteractiveHand::buildRow(const ui::BoxConstraints& c) {
  const GameLayout metrics = GameLayout::of(*this);
  const double scale = metrics.scale;
  const CardSize card = metrics.handCard();
  const double boxHeight = kBoxHeight * scale;
  // An unbounded width can't be divided among the cards, so it counts as 0.
  const double width = std::isfinite(c.maxWidth) ? c.maxWidth : 0;
  auto cards = shownCards();
  const int n = int(cards.size());
  cardWidth_ = card.width;
  row_ = HandRow::layout(width, n, card.width);
  if (n == 0) return make<ui::SizedBox>(width, boxHeight);

  const double v = disabled_.value();
  std::vector<NodePtr> faces;
  for (int i = 0; i < n; ++i) {
    const Card& cd = cards[i];
    PlayingCardFace face{cd, card};
    face.dimmed = isDimmed(cd);
    face.highlighted = selected_ && *selected_ == cd;
    face.glow = false;
    face.cornerIndex = true;
    face.pipOnly = false;
    auto node = face.build();
    // pointerUp finds the face's place on screen through this key.
    node->setKey(faceKey(cd));
    double x = row_.left + i * row_.spacing;
    double lift = shownLift(cd);
    Point shift;
    if (dragging_ && pressIndex_ && *pressIndex_ == i) {
      lift = 0;
      shift = dragOffset_;
    } else if (returning_ && *returning_ == cd) {
      shift = returnOffset_.value();
    }
    // At scale 1 a face rests at 108 - 92.4 = 15.6. A selected one at full lift has top -12.4,
    // above the box, which is the overhang rowReach allows for.
    double top = boxHeight - card.height - lift + shift.y;
    faces.push_back(make<ui::Positioned>(
        ui::Positioned::Edges{x + shift.x, top, {}, {}, card.width, card.height}, node));
  }
  auto rowStack = make<ui::Stack>(std::move(faces));
  // The row keeps its darkened picture while the table moves around it. The
  // picture holds the raised card, the sunken row and the faces' shadows;
  // a card that follows the pointer, or slides back from where it was let
  // go, may go anywhere, so the row is painted straight into the window
  // until it is back in its slot.
  if (!shade_) shade_ = make<ui::DarkenedBoundary>(0.0, nullptr);
  shade_->setDarken(kDisabledDarken * v);
  shade_->setReach(rowReach(metrics, row_));
  shade_->setKept(!dragging_ && !returning_);
  shade_->setChildren({ui::Transform::translate({0, v * kDisabledDrop * scale},
                                                make<ui::SizedBox>(width, boxHeight, rowStack))});
  std::vector<NodePtr> layers{shade_};
  if (dragging_ && pressIndex_ && *pressIndex_ < n && pressPlayable_) {
    const Card& cd = cards[*pressIndex_];
    const Color ink = suitColor(cd.suit);
    ui::TextStyle style;
    style.size = 15 * scale;
    style.weight = 700;
    style.height = 1;
    style.color = ink;
    std::string label = game::rankLabel(cd.rank);
    Size textSize = ui::Text::measure(label, style);
    double glyph = 14 * scale;
    // The tip is placed by its size before it is laid out, so the size is added up by hand. The
    // terms must match the padding, gap and glyph used in the content below.
    double tipW = 8 * scale + textSize.width + 3 * scale + glyph + 8 * scale;
    double tipH = 5 * scale + std::max(textSize.height, glyph) + 5 * scale;
    ui::Decoration deco;
    deco.color = Color(0xFFF7F3EA);
    deco.radius = 8 * scale;
    deco.shadows = {ui::BoxShadow{Color(0x66000000), {0, 2}, 6, 0}};
    auto content = make<ui::Row>(
        std::vector<NodePtr>{make<ui::Text>(label, style), make<ui::SizedBox>(3 * scale, std::nullopt),
                             suitGlyph(cd.suit, glyph, ink)},
        ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
    auto tip = make<ui::Box>(deco, content, ui::EdgeInsets::symmetric(8 * scale, 5 * scale));
    tip->setKey(keyPrefix_ + "drag-tip");
    Point tipAt{currentPos_.x - tipW / 2, currentPos_.y - kTipGap * scale - tipH};
    if (config_.dragTipUnderCard) {
      const double cardLeft = row_.left + *pressIndex_ * row_.spacing + dragOffset_.x;
      // A resting card's bottom edge is at boxHeight, so adding the drag offset keeps the tip just
      // under the moving card: dragged up by 60 at scale 1, the tip starts at 108 - 60 + 6 = 54.
      tipAt = {cardLeft + card.width / 2 - tipW / 2, boxHeight + dragOffset_.y + kTipUnderGap * scale};
    }
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{tipAt.x, tipAt.y, {}, {}, tipW, tipH},
                                          make<ui::IgnorePointer>(tip)));
  }
  return make<ui::SizedBox>(width, boxHeight, make<ui::Stack>(std::move(layers)));
}

}  // namespace zepo::table
