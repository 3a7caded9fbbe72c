// The coloured fill inside a score bar: it turns greener (our side) or redder
// (their side) as the side nears its goal, glows, and carries a sweeping beam
// of light whose strength follows the same urgency.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>

#include "app/rt/timer.hpp"
#include "app/ui/image.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/path.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;
using ui::Point;
using ui::Rect;
using ui::Size;

// Corner radii of a box, each clamped to half the shorter side when drawn.
struct CornerRadii {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static constexpr CornerRadii all(double r) { return {r, r, r, r}; }
  // Rounded on the left end, on the right end, or both.
  static constexpr CornerRadii ends(double left, double right) { return {left, right, right, left}; }
  bool operator==(const CornerRadii&) const = default;
};
ui::Path roundedRectPath(const Rect& r, const CornerRadii& radii);

// A painter's paint key (ui::CustomPaint::setPaintKey) from `what` it draws
// and the numbers it draws from, written exactly: painters share a key only
// when their inputs are equal.
std::string exactPaintKey(const char* what, std::initializer_list<double> values);

inline constexpr Color kUrgencyGood = 0xFF3FAF6E;
inline constexpr Color kUrgencyBad = 0xFFE2574C;

// 0 up to a value of 0.2, rising on the ease-in curve to 1 at 0.8.
double scorePulseIntensity(double value);
// `color` blended towards green (favourable) or red by the pulse intensity.
Color scoreUrgencyColor(Color color, bool favourable, double value);

// Where the beam lies across a fill of width `fillWidth` at phase t (the
// eased beam value): width max(18, 0.42 W), left edge t (W + b) - b, or
// mirrored when the fill grows from the right.
struct EnergyBeamPlace {
  double left = 0;
  double width = 0;
  static EnergyBeamPlace at(double t, double fillWidth, bool fromRight);
};
// Paints the beam over a fill of `size` (the caller clips to the fill's
// shape): a horizontal gradient of the fill colour lightened 72 % towards
// white at 0.2 / 0.7 / 0.2 of the strength, transparent at both ends.
void paintEnergyBeam(cairo_t* cr, Size size, double t, double strength, Color color, bool fromRight);
// The most a pixel of the beam changes (levels of 255) when the beam moves
// one pixel: its steepest flank over the fill's colour.
double energyBeamLevelsPerPixel(double beamWidth, double strength, Color color);
// The most a pixel of a fill `fillWidth` wide changes (levels of 255) when
// its beam moves from `from` to `to`: where the beam lies partly outside the
// fill, or only its faint edges move across it, far less than its steepest
// flank times the distance.
double energyBeamChangeLevels(double fillWidth, const EnergyBeamPlace& from, const EnergyBeamPlace& to, double strength,
                              Color color);

struct ScoreTrackFillConfig {
  Color color;             // the side's team colour
  double value = 0;        // 0 ... 1 towards the target
  bool flash = false;      // highlighted during a score beat: full strength
  bool fromRight = false;  // anchored at the right end
  bool favourable = true;  // our side: urgency tints green, else red
  CornerRadii borderRadius;
};

// Fills the width its parent gives it, 8 high. The beam repeats every 1200 ms
// while the fill has strength; colour and glow changes take 480 ms.
//
// The beam does not follow the frame clock: it sleeps on the tree's
// Scheduler until the beam has moved far enough to change a pixel of the
// fill by kBeamVisibleLevels (a faint beam: a few steps a second; a bright
// one: every kBeamMinStep while it crosses the fill, fewer while it enters
// and leaves), then repaints where it was and is.
// The body with its glow is a kept image under it and the beam a kept
// picture moved along, so a step paints no blur and no gradient.
class ScoreTrackFill : public ui::Component {
 public:
  static constexpr ui::Millis kBeamPeriod{1200};
  static constexpr ui::Millis kLookDuration{480};
  static constexpr double kHeight = 8;
  // A step of the beam changes a pixel by this many levels of 255 at most.
  static constexpr double kBeamVisibleLevels = 2;
  // The beam steps at most 30 times a second: a soft sheen sweeping the bar
  // looks as smooth at that rate, and a table waiting on the user wakes
  // half as often as at the frame rate.
  static constexpr rt::Micros kBeamMinStep{33333};

  explicit ScoreTrackFill(ScoreTrackFillConfig config);
  ~ScoreTrackFill() override;
  // New fields from the owner's rebuild; the beam is settled again only when
  // `value` or `flash` changed.
  void update(ScoreTrackFillConfig config);
  const ScoreTrackFillConfig& config() const { return config_; }

  // The strength I = max(pulse intensity, 1 while flashing).
  double strength() const;
  // Target colour of the body and the colour shown now (animated).
  Color targetColor() const;
  Color shownColor() const { return color_->value(); }
  // Glow shown now: the single soft shadow's opacity and the flash share (0..1).
  double shownGlow() const { return glow_->value(); }
  double shownFlash() const { return flashShare_->value(); }
  bool beamRunning() const { return beamRunning_; }
  // The beam's phase now (0 ... 1 over a period), and the phase painted.
  double beamValue() const;
  double shownBeamValue() const { return beamShown_; }
  std::string typeName() const override { return "ScoreTrackFill"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void syncBeam();
  void stopBeam(double phase);
  // Shows the phase due now and sleeps until the next visible step.
  void stepBeam();
  double beamPhaseAt(rt::Micros t) const;
  // Whether the beam at `phase` differs visibly from the one shown.
  bool beamChanged(double phase) const;
  void paintFill(cairo_t* cr, Size size) const;
  void paintBeam(cairo_t* cr, Size size) const;
  // Where the beam shown lies in a fill of `size`: what a step repaints.
  Rect beamArea(Size size) const;
  void repaint();

  ScoreTrackFillConfig config_;
  std::unique_ptr<rt::Timer> beamTimer_;  // while mounted in a tree with a Scheduler
  rt::Scheduler* scheduler_ = nullptr;
  bool beamRunning_ = false;
  rt::Micros beamStart_{0};  // scheduler time of phase 0 of the running beam
  double beamShown_ = 0;     // the phase painted
  double beamHeld_ = 0;      // the phase while stopped
  std::unique_ptr<ui::AnimatedValue<Color>> color_;
  std::unique_ptr<ui::AnimatedValue<double>> glow_;
  std::unique_ptr<ui::AnimatedValue<double>> flashShare_;
  std::shared_ptr<ui::CustomPaint> paint_;
  std::shared_ptr<ui::CustomPaint> beamPaint_;
  // The beam drawn once at its width, strength, colour and scale.
  struct BeamPicture {
    ui::Image image;
    double width = 0, height = 0, strength = 0, scale = 0;
    Color color;
  };
  mutable BeamPicture beamPicture_;
};

}  // namespace zepo::table
