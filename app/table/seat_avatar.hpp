// One seat of the table: the round avatar with its border, the name (or
// "Your turn"), the robot badge of computer players, the voice indicator,
// the turn countdown ring, the role mark above the avatar, the celebration
// glow and the reaction bubbles. It draws what it is given and runs only
// its own decorative animations.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/rt/scheduler.hpp"
#include "app/table/seat_bubbles.hpp"
#include "app/table/turn_ring.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/image.hpp"
#include "app/ui/stepped_loop.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;
using ui::Point;

inline constexpr Color kCelebrateColor = 0xFF4FD1C5;
inline constexpr Color kSeatBorderLight = 0xFFF7F3EA;
inline constexpr Color kSeatBorderDark = 0xFF2A2F38;
inline constexpr Color kSeatIconColor = 0xFFF2F0EB;
inline constexpr Color kSeatIconMutedColor = 0xFF8A8F99;

struct SeatAvatarConfig {
  std::string name;
  bool isBot = false;
  bool isTurn = false;
  bool showRole = false;
  std::optional<int> roleAmount;  // none: the halo
  Color accentColor = 0xFF4FD1C5;
  std::string avatarKey;  // the ring; its name label is keyed avatarKey + "-label", the role mark + "-role"
  std::string markKey;
  ui::Image avatarImage;  // empty: none
  std::optional<ActiveEmote> activeEmote;
  std::optional<ActiveSticker> activeSticker;
  Point reactionDirection;
  std::optional<std::int64_t> expiresAt;
  std::optional<std::int64_t> durationMs;
  bool celebrate = false;
  bool isSelf = false;
  bool isSpeaking = false;
  bool isMuted = false;
  bool isLocallyMuted = false;
  bool voiceActive = false;
  double avatarScale = 1;  // GameLayout::avatarScale
};

enum class SeatIcon { robot, micOutline, micFilled, micOff, speakerOff };
// Draws one of the seat's small icons in a size x size box.
void paintSeatIcon(cairo_t* cr, SeatIcon icon, double size, Color color);

// Sizes of one seat: avatar diameter a = 52.8 x avatar scale, unit u = a / 48.
struct SeatGeometry {
  double avatar = 52.8;
  double unit = 1.1;
  double width() const { return 76 * unit; }
  double band() const { return 22 * unit; }
  static SeatGeometry of(double avatarScale) { return {52.8 * avatarScale, 52.8 * avatarScale / 48}; }
};

// How far the halo mark of a seat's role rises above the seat's block (its
// top edge above the block's top), 0 when it does not.
double seatHaloOverhang(double avatarScale);

// "Your turn" on the user's own seat during the user's turn, else the name;
// a name longer than 10 characters becomes its first 9 and "…".
std::string seatLabel(const std::string& name, bool isSelf, bool isTurn);
// The ring shows on the turn seat with a deadline of at least 1 and a
// positive duration.
bool seatShowsTurnRing(const SeatAvatarConfig& c);
Color seatBorderColor(const SeatAvatarConfig& c);
double seatBorderWidth(const SeatAvatarConfig& c);
// The voice icon of a human seat while voice chat is on; none otherwise.
std::optional<SeatIcon> seatVoiceIcon(const SeatAvatarConfig& c);
// The bubbles' push towards the table centre: the direction scaled to 28 u.
Point seatReactionNudge(Point direction, double unit);

class SeatAvatar : public ui::Component {
 public:
  static constexpr ui::Millis kCelebratePeriod{900};
  static constexpr ui::Millis kSpeakingPeriod{500};

  // `clock` gives the wall time the turn deadline is measured against.
  SeatAvatar(const rt::Clock& clock, SeatAvatarConfig config);
  ~SeatAvatar() override;
  void update(SeatAvatarConfig config);
  const SeatAvatarConfig& config() const { return config_; }
  SeatGeometry geometry() const { return SeatGeometry::of(config_.avatarScale); }

  bool celebrating() const { return celebrate_ != nullptr; }
  bool speakingPulse() const { return speaking_ != nullptr; }
  // The block's scale now (1 unless celebrating).
  double blockScale() const;
  // The microphone's scale now (1 unless speaking).
  double micScale() const;
  EmoteBubble& emoteBubble() { return *emote_; }
  StickerBubble& stickerBubble() { return *sticker_; }
  TurnCountdownRing* ring() const { return ring_.get(); }
  std::string typeName() const override { return "SeatAvatar"; }
  // While its pulse runs, the window keeps the table under the celebrating
  // block and glow (Tree::keepInnerBackdropUnder): a step restores it
  // there instead of painting the table again, when the sweep's
  // celebration keeps the table under itself too.
  void paint(ui::PaintContext& ctx) override;

 protected:
  ui::NodePtr build() override;
  // Mounted again after leaving the tree: the pulses follow the flags anew.
  void didMount() override {
    syncCelebrate();
    syncSpeaking();
  }
  void didUnmount() override;

 private:
  void syncCelebrate();
  void syncSpeaking();
  ui::NodePtr avatarStack();
  double celebrateT() const;
  // The celebration's look now: a step of its pulse rescales the block's
  // kept picture and repaints the glow behind it, without a rebuild.
  void showCelebrate();
  // The celebrate glow behind the circle, in the block's coordinates.
  void paintCelebrateGlow(cairo_t* cr) const;

  const rt::Clock& clock_;
  SeatAvatarConfig config_;
  // The celebration steps only when it changes visibly, on a fixed ladder
  // of kCelebrateSteps values of t: each step changes the glow by 8 levels
  // and moves the block's edge well under a pixel, and the glow's blurred
  // masks, one a step, are made once and kept rather than blurred anew.
  // While a burst flies over the whole window (every frame paints it) it
  // keeps to every other rung, its steps lost in the burst's.
  static constexpr double kCelebrateSteps = 16;
  double celebrateSteps() const;
  bool celebrateChanged(double value) const;
  void tickerModeChanged(bool enabled) override;
  std::unique_ptr<ui::SteppedLoop> celebrate_;
  double shownT_ = 0;  // the rung of t shown
  std::unique_ptr<ui::AnimationController> speaking_;
  std::shared_ptr<EmoteBubble> emote_;
  std::shared_ptr<StickerBubble> sticker_;
  std::shared_ptr<TurnCountdownRing> ring_;
  // While celebrating: the block (all but the glow) as a kept picture, and
  // the glow under it, both scaled with the pulse.
  std::shared_ptr<ui::KeptPicture> celebrateBlock_;
  std::shared_ptr<ui::CustomPaint> celebrateGlow_;
  std::shared_ptr<ui::Transform> celebrateGlowScale_;
  ui::NodePtr celebrateStack_;  // the two of them
};

}  // namespace zepo::table
