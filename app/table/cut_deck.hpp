// The cut of the deck before each deal: the drawing of the deck as two
// packets split at the cut point, the flight that carries the cut deck to the
// dealer, and the full-screen overlay in which the user cuts, another
// player's cut is replayed, or a still deck waits for another player.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::chrome {
class PhysicalButton;
}  // namespace zepo::chrome

namespace zepo::table {

// ---------------------------------------------------------------- deck drawing

// The deck's design box and dimensions (design units).
inline constexpr double kDeckBoxWidth = 254;
inline constexpr double kDeckBoxHeight = 177.5;
inline constexpr double kDeckThickness = 66;
inline constexpr double kPacketFace = 54;
inline constexpr double kPacketBoxWidth = 274;
inline constexpr double kPacketCornerRadius = 24;
// The deck paints within this share of the design box's longer side
// around the box, whatever its cut, swap and scale.
inline constexpr double kDeckOverflow = 0.2;
// A press above this share of the deck box's height is on the top face.
inline constexpr double kTopFaceShare = 54 / 177.5;

// 0 at s = 0, `peak` at s = 0.5, 0 at s = 1, linear between.
double tri(double s, double peak);
// The deck's scale during the bump: a dip to 0.9 over the first 32 %, an
// overshoot to 1.03 and a settle at 1.
double bumpScale(double x);

// One packet of the cut deck as placed in the deck's design box.
struct Packet {
  double left = 0, top = 0;
  double faceHeight = 0;  // 54 with a top face, else 0
  double thickness = 0;
  double faceOpacity = 1;
  double rotation = 0;
  bool lower = false;
  double boxHeight() const { return faceHeight + thickness + 48; }
};

// The two packets at fraction f (share of the deck above the cut) and swap
// progress s; `upperOnTop` says which is painted last.
struct DeckDrawing {
  Packet upper, lower;
  bool upperOnTop = true;
  static DeckDrawing at(double fraction, double swap, bool upperOnTop);
};

// How a packet's top face is painted: from the picture kept for its height
// and the device scale (what the overlay shows), or projected anew.
enum class DeckFace { kept, direct };

// Paints one packet into its 274 x (face + thickness + 48) box: a card back
// in perspective as its top face over a striped cream edge band, turned by
// the packet's rotation and scaled by `scale` about the packet's centre.
void paintPile(cairo_t* cr, const Packet& packet, double scale, DeckFace how = DeckFace::kept);
// Paints the deck in its 254 x 177.5 design box (nothing clipped).
void paintIsometricDeck(cairo_t* cr, double fraction, double swap, double scale, bool upperOnTop,
                        DeckFace how = DeckFace::kept);
// How far past its design box the deck paints at this cut, swap and scale
// (design units, the farthest side, antialiasing included): at rest or
// sliding hardly at all, swinging through the swap up to a fifth of the
// box. A frame of the deck's motion repaints only that much around it.
double deckReach(double fraction, double swap, double scale, bool upperOnTop);

// One frame of the hand-off flight for progress p (0 ... 1).
struct HandoffFrame {
  double t = 0;  // eased progress
  Point center;
  Size box;  // the deck box: 254 x 177.5 times the table scale
  double deckScale = 1, deckOpacity = 1;
  double packetScale = 1.35, packetOpacity = 0;
  bool showsDeck() const { return deckOpacity > 0.01; }
  bool showsPacket() const { return packetOpacity > 0.01; }
  static HandoffFrame at(double progress, Point from, Point to, double tableScale);
};

// ---------------------------------------------------------------- overlay

enum class CutPhase { dragging, skipping, swapping, settled, handingOff };

struct CutDeckConfig {
  int deckLength = 52;
  std::string cutterName;
  bool interactive = false;
  std::function<void(int index)> onCut;
  // Deck length -> the index a replay shows.
  std::function<int(int deckLength)> cutChooser;
  // The global point the cut deck flies to, or none.
  std::function<std::optional<Point>()> handoffTarget;
  std::function<void()> onClose;
  bool showPrompt = true;
  bool loop = false;
  std::optional<std::string> title;
  bool waiting = false;
};

class CutDeckOverlay : public ui::Component {
 public:
  static constexpr rt::Millis kSwap{340};
  static constexpr rt::Millis kBump{250};
  static constexpr rt::Millis kHandoff{450};
  static constexpr rt::Millis kPress{70};
  static constexpr rt::Millis kTapCollapse{120};
  static constexpr rt::Millis kReplay{480};
  static constexpr rt::Millis kReplayDelay{400};
  static constexpr rt::Millis kHoldInteractive{500};
  static constexpr rt::Millis kHoldReplay{700};
  // How long the user's deck at a table stands before the tap sound is
  // loaded: the first load (finding the audio output, starting the sound
  // library) comes once the table has slid in, not in the frames of the
  // first cut's bump.
  static constexpr rt::Millis kPrepareSound{400};
  static constexpr double kMoveThreshold = 4;

  CutDeckOverlay(rt::Scheduler& scheduler, CutDeckConfig config);
  ~CutDeckOverlay() override;

  const CutDeckConfig& config() const { return config_; }
  // The part of the overlay the panel keeps to (the table between the
  // seats' names): centred there, and shown smaller when it is taller than
  // that room. The hand-off flies over the whole overlay.
  void setRoom(ui::EdgeInsets room);
  const ui::EdgeInsets& room() const { return room_; }
  CutPhase phase() const { return phase_; }
  double fraction() const { return fraction_; }
  int cutIndex() const;
  double swapProgress() const { return swap_; }
  double bumpProgress() const { return bump_; }
  double handoffProgress() const { return handoff_; }
  double pressProgress() const { return press_; }
  bool committed() const { return committed_; }
  bool moved() const { return moved_; }
  bool topPress() const { return topPress_; }
  bool upperOnTop() const { return upperOnTop_; }
  double deckScale() const;
  const std::string& deckKey() const { return deckKey_; }
  std::optional<Point> handoffFrom() const { return handoffFrom_; }
  std::optional<Point> handoffTo() const { return handoffTo_; }
  // The heading shown ("Cut the deck" or "Waiting for <name> to cut").
  std::string heading() const;
  // What the deck box says to assistive technology: the heading, and for
  // the user's own cut how to cut.
  std::string deckLabel() const;
  std::string typeName() const override { return "CutDeckOverlay"; }
  // How many times the overlay built its subtree: on a change of phase, not
  // on a frame of the deck's motion.
  int builds() const { return builds_; }

  // Pointer events on the deck box, in its coordinates.
  void pointerDown(const ui::PointerEvent& e);
  void pointerMove(const ui::PointerEvent& e);
  void pointerUp(const ui::PointerEvent& e);
  void pointerCancel(const ui::PointerEvent& e);

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::AnimationController& controller(std::unique_ptr<ui::AnimationController>& slot, rt::Millis duration,
                                      std::function<void(double)> onTick);
  ui::AnimationController& swapCtl();
  ui::AnimationController& bumpCtl();
  ui::AnimationController& handoffCtl();
  ui::AnimationController& pressCtl();
  ui::AnimationController& collapseCtl();
  void reversePress();
  void setFraction(double value);
  double deckHeight() const;
  void commit(std::optional<int> forcedIndex = std::nullopt);
  void settle(int index);
  void runHandoff(std::function<void()> then);
  void resetForNextCut();
  void startReplay();
  void showMotion();
  void showDeck();
  ui::NodePtr buildPanel();
  ui::NodePtr buildFlight();

  rt::Scheduler& scheduler_;
  CutDeckConfig config_;
  CutPhase phase_ = CutPhase::dragging;
  double fraction_ = 0.5;
  double swap_ = 0, bump_ = 0, handoff_ = 0, press_ = 0;
  int lastTickIndex_ = -1;
  bool committed_ = false;
  bool moved_ = false;
  bool topPress_ = false;
  double pressY_ = 0;
  std::optional<int> pointer_;
  bool upperOnTop_ = true;
  std::string deckKey_;
  std::optional<Point> handoffFrom_, handoffTo_;
  // The deck's shown size over its laid-out size when the hand-off began
  // (under 1 while the panel is shown smaller).
  double handoffStartScale_ = 1;
  ui::EdgeInsets room_;
  double collapseStart_ = 0;
  bool reported_ = false;
  int builds_ = 0;
  std::unique_ptr<ui::AnimationController> swapCtl_, bumpCtl_, handoffCtl_, pressCtl_, collapseCtl_, replayCtl_;
  rt::Timer replayTimer_;
  rt::Timer holdTimer_;
  rt::Timer prepareTimer_;
  std::weak_ptr<ui::Node> deckNode_;
  // The deck's painter, what it shows and the box it was made for.
  std::shared_ptr<ui::CustomPaint> deckPaint_;
  std::string deckPaintKey_;
  Size deckPaintBox_;
  std::shared_ptr<ui::Listener> deckListener_;
  // The "Close" pill, one button for the overlay's life so that a press on
  // it survives the panel's rebuilds.
  std::shared_ptr<chrome::PhysicalButton> closeButton_;
  // The hand-off flight's nodes, kept for the flight.
  struct Flight {
    ui::NodePtr root;
    std::shared_ptr<ui::Positioned> place;
    std::shared_ptr<ui::Stack> layers;
    std::shared_ptr<ui::KeptPicture> deck;
    std::shared_ptr<ui::Opacity> packet;
    std::shared_ptr<ui::Transform> packetScale;
  } flight_;
  // The title and prompt above the deck, built once.
  std::vector<ui::NodePtr> texts_;
};

}  // namespace zepo::table
