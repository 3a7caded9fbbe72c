// The moving parts of one Boli beat above the table: the card that flies
// into the trick, the trick swept to its winner with the score packet that
// follows, the deal packets, the bid chip and orb, the "Pass" and "trump?"
// speech chips and the trump suit flying to the badge.
//
// Every visual is a function of the beat's progress t (0 ... 1 over the
// beat's duration, restarted for each beat); the frames below compute one
// element at one t, and the layer draws them. End points are re-read from
// the keyed boxes on every tick, so a window resized mid-flight keeps the
// cards on their way. A box that is not laid out hides its element for
// that frame.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game/boli_model.hpp"
#include "app/player/boli_play.hpp"
#include "app/table/bid_score_line.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::tablescreens {

using ui::Point;

// Nominal lengths (ms) of the beats the effects are laid out on; a beat
// shortened by catch-up pacing runs through the same fractions faster.
namespace boli_fx {
inline constexpr double kCardFlightMs = 400;
inline constexpr double kOwnCardStartScale = 66.0 / 60.0;  // the hand card over the table card
inline constexpr double kOtherCardStartScale = 0.86;
inline constexpr double kTrickWonMs = 1700;
inline constexpr double kSweepStartMs = 800;
inline constexpr double kSweepMs = 420;
inline constexpr double kPacketStartMs = 1220;
inline constexpr double kPacketMs = 480;
inline constexpr double kSweepShrink = 0.45;
inline constexpr double kDealMs = 1180;
inline constexpr double kDealStaggerMs = 130;
inline constexpr double kDealFlightMs = 380;
inline constexpr double kDealFadeFrom = 0.85;
inline constexpr double kSpeechChipLift = 36;
inline constexpr double kSpeechChipHeight = 28;
inline constexpr double kSpeechChipNarrow = 56;
inline constexpr double kSpeechChipWide = 72;
inline constexpr double kSpeechChipFadeIn = 0.2;
inline constexpr double kSpeechChipFadeOutFrom = 0.75;
}  // namespace boli_fx

// A card flying from its origin to its seat's trick slot: the first 400 ms
// of the beat (the whole beat when shorter), eased out; the user's own card
// starts at the hand card's size, another seat's at 0.86 and fades in over
// the first quarter of the flight.
struct BoliCardFlightFrame {
  double f = 0;  // the flight's own progress
  Point center;
  double scale = 1;
  double opacity = 1;
  static BoliCardFlightFrame at(double t, double beatMs, Point from, Point to, bool mine);
};

// The trick swept to the winner's ring from 800 to 1220 ms of the 1700 ms
// beat, then the score packet from 1220 ms to the end.
struct BoliSweepFrame {
  double s = 0;       // the sweep's progress
  double m = 0;       // TrickFlyCurve(s)
  double fade = 0;    // ease-in over the last 60 % of the sweep
  double packet = 0;  // the packet's progress
  double scale() const { return 1 - boli_fx::kSweepShrink * m; }
  double opacity() const { return 1 - fade; }
  Point cardCenter(Point slot, Point ring) const { return slot + (ring - slot) * m; }
  bool winnerHighlighted() const { return s == 0; }
  static BoliSweepFrame at(double t);
};

// The i-th deal packet (0 ... 5 in deal order): each starts 130 ms after the
// previous and flies 380 ms; drawn only while in the air.
struct BoliDealFrame {
  Point center;
  double opacity = 1;
  static std::optional<BoliDealFrame> at(double t, int i, Point origin, Point target);
};

// The bid beat: the chip from the ring to the role mark (none for the
// user's own manual bid), then the orb from the role mark to the badge.
struct BoliBidFrame {
  enum class Stage { chip, orb, done };
  Stage stage = Stage::done;
  double progress = 0;
  static BoliBidFrame at(double t, bool ownManualBid);
};

// A "Pass" or "trump?" chip 36 px above a ring: fades and grows in over the
// first 20 % of the beat, fades out over the last 25 % when asked to.
struct BoliSpeechChipFrame {
  double opacity = 1;
  double scale = 1;
  static BoliSpeechChipFrame at(double t, bool fadeOut);
  // 56 wide for fewer than six characters, else 72.
  static double boxWidth(const std::string& text);
  static Point center(Point ring) { return {ring.x, ring.y - boli_fx::kSpeechChipLift}; }
};

// What the build knows of the screen's keyed boxes, in root-local
// coordinates; each returns none while its box is not laid out.
struct BoliFxGeometry {
  std::function<std::optional<Point>(int seat)> flightOrigin, slotCenter, ringCenter, roleCenter;
  std::function<std::optional<Point>(int team, int dotIndex, int slots, bool alignEnd)> stackDot;
  std::function<std::optional<Point>()> badgeCenter, handCenter;
};

struct BoliFxConfig {
  int beatNumber = -1;
  player::BoliPlayPtr play;
  rt::Micros duration{0};
  bool autoPlayed = false;
  // The view the beat leads to (the trick's leader after a card lands, the
  // bidder when trump is asked).
  std::optional<int> targetLeaderSeat;  // leads the trick once the card lands
  std::optional<int> targetBidderSeat;
  int mySeat = 0;
  int dealerSeat = 0;
  std::array<int, 2> teamTricks{0, 0};  // tricks won so far, by team number
  std::optional<table::BidCaps> caps;   // mine, theirs
  std::vector<int> paintOrder;          // seats, later cards on top
  std::map<int, game::Card> trickCards;
  table::GameLayout layout;
  BoliFxGeometry geometry;
};

// The layer of one beat; the screen makes a fresh one per beat number.
class BoliFxLayer : public ui::Component {
 public:
  explicit BoliFxLayer(BoliFxConfig config);
  ~BoliFxLayer() override;
  void update(BoliFxConfig config);
  const BoliFxConfig& config() const { return config_; }
  double t() const { return controller_ ? controller_->value() : 0; }
  // Draws the layer at beat progress t (for tools and benchmarks).
  ui::NodePtr buildAt(double t);
  std::string typeName() const override { return "BoliFxLayer"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void cardFlight(double t, std::vector<ui::NodePtr>& out) const;
  void trickSweep(double t, std::vector<ui::NodePtr>& out) const;
  void dealPackets(double t, std::vector<ui::NodePtr>& out) const;
  void bidChipAndOrb(double t, std::vector<ui::NodePtr>& out) const;
  void speechChip(double t, const std::string& text, bool fadeOut, std::vector<ui::NodePtr>& out) const;
  void trumpFlight(double t, std::vector<ui::NodePtr>& out) const;
  double beatMs() const;

  BoliFxConfig config_;
  std::unique_ptr<ui::AnimationController> controller_;
};

// The dark "Pass" / "trump?" chip.
ui::NodePtr boliSpeechChip(const std::string& text);

}  // namespace zepo::tablescreens
