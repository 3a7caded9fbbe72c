// The user's own hand at the bottom of both tables: one overlapping row of
// faces that shows which cards may be played and turns one pointer's press,
// drag, fling or two taps into a single request to play one card.
#pragma once

#include <algorithm>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

// What the screen hands the hand on every rebuild.
struct HandConfig {
  std::vector<Card> cards;          // display order
  std::optional<Card> pendingCard;  // already on its way to the table: left out of the row
  std::vector<Card> legal;          // the cards that may be played now
  bool enabled = false;             // the user may play now
  // Called once per play with the global centre of the card's face (none
  // when it is not laid out).
  std::function<void(const Card&, std::optional<Point> fromGlobal)> onPlay;
  // Where the rank label of a dragged card shows: above the pointer, or
  // under the dragged card (the tables, whose trick cards lie above the hand
  // and stay in sight).
  bool dragTipUnderCard = false;
};

// Row geometry for a width, a number of shown cards and the card width.
struct HandRow {
  double spacing = 0;
  double left = 0;
  double width = 0;
  static HandRow layout(double availableWidth, int n, double cardWidth);
  // The row position a press at x hits: the top-most card containing x,
  // else the last card right of the row's start, else the first.
  int hitIndex(double x, int n, double cardWidth) const;
};

class InteractiveHand : public ui::Component {
 public:
  static constexpr double kBoxHeight = 108;  // x scale
  static constexpr double kLegalLift = 10;
  static constexpr double kPeekLift = 18;
  static constexpr double kSelectedLift = 28;
  static constexpr rt::Millis kLiftAnimation{150};
  static constexpr rt::Millis kDisabledAnimation{200};
  static constexpr double kDisabledDrop = 14;      // x scale
  static constexpr double kDisabledDarken = 0.2;
  static constexpr double kTapSlop = 10;
  static constexpr double kDragPlayDistance = 70;
  static constexpr double kFlingPlayVelocity = 800;
  static constexpr double kTipGap = 64;            // x scale, above the pointer
  static constexpr double kTipUnderGap = 6;        // x scale, under the dragged card

  // How far the selected card rises above the hand's box, and how far a
  // disabled hand sinks below it: a screen keeps that much room around the
  // hand so that neither covers a label nor leaves the window.
  static double selectedOverhang(const GameLayout& layout) {
    return std::max(0.0, kSelectedLift + layout.handCard().height - kBoxHeight * layout.scale);
  }
  static double disabledDrop(const GameLayout& layout) { return kDisabledDrop * layout.scale; }
  // How far the row paints past the hand's box at rest: a raised card, the
  // sunken disabled row, a row wider than the box and the faces' shadows
  // and glow.
  static constexpr double kFacePaintMargin = 16;
  static ui::EdgeInsets rowReach(const GameLayout& layout, const HandRow& row);

  // `faceKeyPrefix` names the faces' keys (prefix + suit letter + rank).
  explicit InteractiveHand(HandConfig config, std::string faceKeyPrefix = "hand-face-");
  ~InteractiveHand() override;

  // A new configuration from the screen (its update step).
  void update(HandConfig config);
  const HandConfig& config() const { return config_; }

  // The row as shown: the cards without the pending card.
  std::vector<Card> shownCards() const;
  bool isPlayable(const Card& card) const;
  bool isLegal(const Card& card) const;
  // The lift a card at row position i is heading to.
  double targetLift(int i) const;
  // The lift drawn now (animated).
  double shownLift(const Card& card) const;
  bool isDimmed(const Card& card) const;
  // 0 enabled ... 1 disabled, animated.
  double disabledValue() const { return disabled_.value(); }
  std::string faceKey(const Card& card) const;

  std::optional<Card> selectedCard() const { return selected_; }
  std::optional<int> focusIndex() const { return focus_; }
  std::optional<int> pressIndex() const { return pressIndex_; }
  bool pressPlayable() const { return pressPlayable_; }
  bool dragging() const { return dragging_; }
  Point dragOffset() const { return dragOffset_; }
  std::optional<int> followedPointer() const { return pointer_; }
  const HandRow& row() const { return row_; }
  std::string typeName() const override { return "InteractiveHand"; }

  // Pointer events in the hand's own coordinates (the hand's listener calls these).
  void pointerDown(const ui::PointerEvent& e);
  void pointerMove(const ui::PointerEvent& e);
  void pointerUp(const ui::PointerEvent& e);
  // Ends the gesture without playing or selecting anything.
  void pointerCancel(const ui::PointerEvent& e);

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr buildRow(const ui::BoxConstraints& c);
  void resetGesture();
  void syncVisuals();
  ui::AnimatedValue<double>& liftFor(const Card& card);
  static int cardId(const Card& c) { return int(c.suit) * 32 + c.rank; }

  HandConfig config_;
  std::string keyPrefix_;
  std::optional<Card> selected_;
  std::optional<int> focus_;
  std::optional<int> pointer_;
  std::optional<int> pressIndex_;
  bool pressPlayable_ = false;
  Point pressPos_, currentPos_;
  Point dragOffset_;
  bool dragging_ = false;
  std::unique_ptr<ui::VelocityTracker> tracker_;
  HandRow row_;
  double cardWidth_ = 0;
  std::map<int, std::unique_ptr<ui::AnimatedValue<double>>> lifts_;
  ui::AnimatedValue<double> disabled_;
  // A released drag sliding back to its slot.
  std::optional<Card> returning_;
  ui::AnimatedValue<Point> returnOffset_;
  std::shared_ptr<ui::Listener> listener_;
  std::shared_ptr<ui::DarkenedBoundary> shade_;
};

}  // namespace zepo::table
