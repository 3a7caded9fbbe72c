// The celebration of a sweep at the end of a trump-game round: a metallic
// emblem ("KOT" or "G-KOT") slams onto the table, the panel shakes, a burst
// of suit symbols and chips flies up and falls, and the banner's own content
// fades in under the emblem.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <algorithm>

#include "app/game/cards.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/image.hpp"
#include "app/ui/stepped_loop.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

// One piece of the burst.
struct BurstParticle {
  bool glyph = true;  // a suit symbol, else a chip
  game::Suit symbol = game::Suit::s;
  Color color;
  double angle = 0;  // radians
  double distance = 0;
  double gravity = 0;
  double spin = 0;
  double size = 0;
  double delay = 0;  // share of the burst before it shows, 0 ... 0.06

  // The symbol as text: "♠", "♥", "♣", "♦".
  std::string symbolText() const;
};

inline constexpr int kBurstCount = 40;
inline constexpr Color kBurstRed = 0xFFE2574C;
inline constexpr Color kBurstLight = 0xFFF2F0EB;
inline constexpr Color kSweepMint = 0xFFA8F0E6;
inline constexpr Color kSweepTeal = 0xFF4FD1C5;
inline constexpr Color kSweepDeep = 0xFF0E5C54;

// 40 particles, each field from a fresh uniform number in [0, 1) drawn from
// `uniform` (the celebration passes a freshly seeded generator).
std::vector<BurstParticle> makeBurst(const std::function<double()>& uniform);

// Where a particle is at burst progress t, relative to the burst's centre.
struct BurstParticleFrame {
  bool visible = false;
  double opacity = 0;
  Point offset;
  double rotation = 0;
  static BurstParticleFrame at(const BurstParticle& p, double t);
};

// The pictures a burst's particles are shown from, each made once at its
// size and the device scale and then turned with its particle: a symbol's
// glow (blurred at every frame's turn, each would make a new mask every
// frame) and each particle's shape (filled at every frame, each symbol's
// curves would be rasterised again).
class BurstPictures {
 public:
  // The glow of `symbol` at `size`, upright, as a mask of the glow's
  // coverage, `margin()` logical pixels past the symbol's square on every
  // side.
  const ui::TurnedMask& glow(game::Suit symbol, double size, double deviceScale);
  static double margin();
  // The shape of `p` upright (its symbol's square, or its chip), as a mask
  // of the shape's coverage, `shapeMargin()` logical pixels past it on
  // every side.
  const ui::TurnedMask& shape(const BurstParticle& p, double deviceScale);
  static constexpr double shapeMargin() { return 1; }
  std::size_t glowCount() const { return glows_.size(); }
  std::size_t shapeCount() const { return shapes_.size(); }

 private:
  struct Entry {
    bool glyph;
    game::Suit symbol;
    double size, deviceScale;
    ui::TurnedMask mask;
  };
  // Lists of owners: a mask stays where it is as more are made.
  std::vector<std::unique_ptr<Entry>> glows_, shapes_;
};

// Paints one particle of frame `f` with its centre at `at`; from the
// pictures kept in `pictures` when given, else straight.
void paintBurstParticle(cairo_t* cr, Point at, const BurstParticle& p, const BurstParticleFrame& f,
                        BurstPictures* pictures = nullptr, const ui::PixelClip* clip = nullptr);
// How far from its centre a particle paints, turned any way: a symbol with
// its glow, or a chip.
double burstParticleReach(const BurstParticle& p);

// The celebration's look for a slam value s (0 ... 1).
struct SweepSlamFrame {
  double emblemScale = 1;
  Point shake;
  double contentOpacity = 1;
  static SweepSlamFrame at(double s);
};

// The emblem: a heavy italic title with a metallic fill and teal glow over
// its subtitle, on a dark teal plate whose glow pulses every 1400 ms.
class MetallicSweepEmblem : public ui::Component {
 public:
  static constexpr rt::Millis kPulse{1400};
  struct Config {
    std::string title;
    std::string subtitle;
    double titleSize = 42;
    double titleSpacing = 6;
    bool strong = false;
  };
  explicit MetallicSweepEmblem(Config config);
  ~MetallicSweepEmblem() override;
  const Config& config() const { return config_; }
  // The eased pulse q (0 ... 1).
  double pulse() const;
  // While the emblem lands (scaled from far larger every frame) it is kept
  // whole as one picture, made again only at steps of its scale (see
  // KeptPicture::Keeping::stepped); once it rests its layers are kept as
  // pictures each, for the pulse to fade them apart.
  void setLanding(bool landing);
  // Where its plate paints opaque pixels at every breath, in its own
  // coordinates (inside the rounded corners); empty while it lands. The
  // layers over the plate only add to it.
  ui::Rect opaqueArea() const;
  // While what holds the emblem keeps the table under itself (the burst
  // flies), the emblem does not ask for one of its own.
  void setBackdropHeld(bool held) { backdropHeld_ = held; }
  std::string typeName() const override { return "MetallicSweepEmblem"; }
  // Once it rests, the window keeps the table under the emblem as it
  // breathes (Tree::keepBackdropUnder): a step of the pulse restores that
  // and composites the layers, instead of painting the table again.
  void paint(ui::PaintContext& ctx) override;

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  // The plate's opaque area at rest (see opaqueArea) in the coordinates of
  // `in`, a node of the emblem's; empty while it lands.
  ui::Rect plateInside(const ui::Node* in) const;
  // The layers kept as pictures once the emblem rests, painted straight
  // while it lands.
  void keepLayers();
  // Gives the layers the pulse's look: the glows' strength, the border and
  // sheen, the breath's scale.
  void showPulse();

  Config config_;
  // Whether the pulse at loop value `value` looks different from the one
  // shown: the breath moves the emblem's edge by a quarter pixel, or the
  // glows change by kPulseLevels (twice these while the burst flies).
  bool pulseChanged(double value) const;
  void tickerModeChanged(bool enabled) override;

  // The pulse steps only when it changes visibly (a few dozen times a
  // second at most), not on every frame.
  static constexpr double kPulseLevels = 8;
  std::unique_ptr<ui::SteppedLoop> pulse_;
  double shownPulse_ = 0;  // the loop's value shown
  bool landing_ = false;
  bool backdropHeld_ = false;
  // The pulse changes mostly how these are composited: the plate's two glows
  // (kept at full strength and faded), the plate with its title and drop
  // shadow (kept), and the sheen with its border over them (kept, made again
  // when its colours step).
  std::shared_ptr<ui::KeptPicture> glow_, innerLight_, body_, sheen_;
  std::shared_ptr<ui::KeptPicture> whole_;  // all the layers, while it lands
  std::shared_ptr<ui::Box> sheenBox_;
  double sheenPulse_ = 0;  // the pulse q the sheen's colours show
};

// "KOT" / "CLEAN SWEEP" and the stronger "G-KOT" / "HAKEM KOTI".
std::shared_ptr<MetallicSweepEmblem> KotSweepBadge();
std::shared_ptr<MetallicSweepEmblem> GKotSweepBadge();

// The burst over the celebration's box: one node that keeps its particles
// from tick to tick. A new progress repaints only where each particle was
// painted last and where it is now (nothing is built or laid out again).
class SweepBurstLayer : public ui::Node {
 public:
  SweepBurstLayer(std::vector<BurstParticle> particles, std::shared_ptr<BurstPictures> pictures);
  std::string typeName() const override { return "SweepBurstLayer"; }
  // The burst at progress t (0 ... 1).
  void setProgress(double t);
  double progress() const { return t_; }
  void paint(ui::PaintContext& ctx) override;
  bool hitTest(ui::HitTestResult&, Point) override { return false; }
  // Where each particle paints at the progress shown, in whole pixels of
  // the layer's box (empty: not shown).
  std::vector<ui::Rect> areas() const;
  // Where what lies over the burst covered it with opaque pixels in the
  // frame last painted, in the layer's coordinates (empty: nowhere). A
  // particle moving there changes no pixel of the window, so a frame leaves
  // that part out of what it repaints; whatever covers it repaints there
  // itself once it changes.
  void setCovered(const ui::Rect& covered) { covered_ = covered; }
  bool changedAreas(std::vector<ui::Rect>& out) const override;

 protected:
  Size performLayout(const ui::BoxConstraints& c) override;

 private:
  std::vector<ui::Rect> painted_;  // areas() at the last paint
  ui::Rect covered_;
  std::vector<BurstParticle> particles_;
  std::shared_ptr<BurstPictures> pictures_;
  double t_ = 0;
};

class SweepCelebration : public ui::Component {
 public:
  static constexpr rt::Millis kSlam{520};
  static constexpr rt::Millis kParticles{2400};
  static constexpr double kImpact = 0.62;

  // `random`: the burst's uniform source; none: a freshly seeded generator.
  SweepCelebration(bool gKot, ui::NodePtr content, std::function<double()> random = {});
  ~SweepCelebration() override;
  // The banner's rebuild: new content, same celebration.
  void setContent(ui::NodePtr content);
  // The part of the celebration's box the panel keeps to (the table
  // between the seats' names): centred there, and shown smaller when it is
  // taller than that room. The burst flies over the whole box.
  void setRoom(ui::EdgeInsets room);
  const ui::EdgeInsets& room() const { return room_; }

  bool gKot() const { return gKot_; }
  double slamValue() const { return slam_ ? std::clamp(slam_->value(), 0.0, 1.0) : 0.0; }
  double particleValue() const { return particles_ ? particles_->value() : 0.0; }
  bool fired() const { return fired_; }
  const std::vector<BurstParticle>& burst() const { return burst_; }
  const std::shared_ptr<MetallicSweepEmblem>& emblem() const { return emblem_; }
  // Whether the burst still flies.
  bool bursting() const;
  std::string typeName() const override { return "SweepCelebration"; }
  // While the burst flies over a still table, the window keeps the table
  // under the whole celebration (Tree::keepBackdropUnder): a frame restores
  // it where the particles were and paints the celebration there alone,
  // not the seats, felt and score under it. The emblem keeps its own once
  // the burst is over. Where the panel stands still, the emblem's plate
  // hides the particles passing under it: they repaint nothing there.
  void paint(ui::PaintContext& ctx) override;

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  // The emblem's opaque plate in the burst's coordinates, where the frame
  // being painted shows it over the burst; else empty.
  ui::Rect coveredByPlate(const ui::PaintContext& ctx) const;

  bool gKot_;
  ui::NodePtr content_;
  // Holds the content, built again alone when it changes.
  std::shared_ptr<ui::Builder> contentSlot_;
  std::function<double()> random_;
  std::vector<BurstParticle> burst_;
  std::shared_ptr<BurstPictures> pictures_ = std::make_shared<BurstPictures>();
  std::unique_ptr<ui::AnimationController> slam_, particles_;
  bool fired_ = false;
  std::shared_ptr<MetallicSweepEmblem> emblem_;
  std::shared_ptr<SweepBurstLayer> burstLayer_;
  // The panel stands still over the burst (built as one kept image).
  bool panelAtRest_ = false;
  ui::EdgeInsets room_;
};

}  // namespace zepo::table
