// The brand drawings: the glossy pink brand spade (with its breathing and
// tap-to-morph variants), the spade loader that morphs and flips through the
// four suits, the faint spade watermark of the menu backdrop, the engraved
// ZEPO wordmark and the home screen's logo that sets the two side by side.
//
// Everything is painted from the vector paths of suit_paths.hpp at run time;
// glyphs live in a 100-unit box scaled by size / 100.
#pragma once

#include <array>
#include <list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/paint/suit_paths.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/geometry.hpp"
#include "app/ui/path.hpp"
#include "app/ui/stepped_loop.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::paint {

// The card model's suits by name.
inline constexpr Suit kSpadeSuit = Suit::s;
inline constexpr Suit kHeartSuit = Suit::h;
inline constexpr Suit kDiamondSuit = Suit::d;
inline constexpr Suit kClubSuit = Suit::c;

// ---------------------------------------------------------------- brand colours

inline constexpr ui::Color kBrandGlowColor = 0xFFFF3B7A;
inline constexpr ui::Color kBrandRimColor = 0xFF8E1050;
inline constexpr ui::Color kEngravedFillColor = 0xFF15161B;

// ---------------------------------------------------------------- painters

// A path of the 100-unit box in the brand look (glow, radial pink body,
// gloss on the upper left, dark rim), size x size centred on `center`.
// Nothing when `opacity` <= 0. A non-zero `flipY` turns the glyph about its
// vertical axis in perspective.
void paintBrandSuitPath(cairo_t* cr, ui::Point center, const ui::Path& path, double opacity, double size,
                        bool drawGlow = true, bool drawRim = true, double flipY = 0);
// paintBrandSuitPath of the brand spade.
void paintBrandSpade(cairo_t* cr, ui::Point center, double size, double opacity = 1, bool drawRim = true,
                     bool drawGlow = true);
// A path of the 100-unit box filled flat with `color` (its alpha times
// `opacity`), placed as paintBrandSuitPath places it.
void paintFlatSuitPath(cairo_t* cr, ui::Point center, const ui::Path& path, ui::Color color, double opacity,
                       double size, double flipY = 0);

// The transform that paintBrandSuitPath applies to path units: move to the
// centre, turn by `flipY` about the vertical axis with perspective 0.0025,
// move by (-size/2, -size/2), scale by size / 100.
ui::Matrix4 brandGlyphTransform(ui::Point center, double size, double flipY);

// How far a glyph of `size` painted by paintBrandSuitPath (its glow, and
// its turn in perspective when `turns`) may reach past its size x size box.
double brandGlyphOverflow(double size, bool turns);

// The wordmark cut into the surface, lit from the upper left, its top left
// at `origin`, `height` high. Nothing when the height is 0 or less.
void paintEngravedZepoWordmark(cairo_t* cr, ui::Point origin, double height);
// The engraving's unit in path units at a height: 1.5 / (height / 100)
// clamped to 1.2 ... 2.8.
double engravedWordmarkUnit(double height);

// The spade painter of BrandSpade: paintBrandSpade at the canvas centre with
// the shorter side as size.
struct BrandSpadePainter {
  double opacity = 1;
  bool drawRim = true;
  bool drawGlow = true;
  void paint(cairo_t* cr, ui::Size size) const;
  bool shouldRepaint(const BrandSpadePainter& old) const {
    return opacity != old.opacity || drawRim != old.drawRim || drawGlow != old.drawGlow;
  }
};

// ---------------------------------------------------------------- morphing outlines

inline constexpr int kLoaderSampleCount = 72;
using ContourSamples = std::vector<ui::Point>;

// 72 points evenly spaced along the path's contours, starting at the topmost
// point (leftmost on a tie), running clockwise on screen, optionally scaled
// about (50, 50.5) and moved down by `dy`.
ContourSamples loaderSamplesForPath(const ui::Path& path, double scale = 1, double dy = 0);
ContourSamples loaderSamplesFor(Suit suit, double scale = 1, double dy = 0);
// The closed polygon through lerp(from[i], to[i], t); empty below 2 points.
ui::Path morphedSuitPath(const ContourSamples& from, const ContourSamples& to, double t);

struct LoaderKeyframe {
  ContourSamples samples;
  double brand;     // 1: brand look, 0: flat fill
  ui::Color color;  // flat fill colour
};
inline constexpr int kLoaderKeyframeCount = 5;
// Brand spade, diamond, spade, heart (smaller, lower), club; built once.
const std::vector<LoaderKeyframe>& loaderKeyframes();

// The morph easing: the cubic (0.94, 0), (0.06, 1): hold, then snap across.
double loaderMorphEasing(double t);
// Progress of one loader segment at fraction f: 0 up to 0.28, 1 from 0.72,
// the morph easing between.
double loaderSegmentProgress(double f);

// What the loader or the tap-cycle spade paints at one moment.
struct LoaderFrame {
  int from = 0, to = 0;  // keyframe indexes
  double t = 0;          // morph progress
  double flipY = 0;
  double brand = 1;
  ui::Color flatColor = ui::Color(0xFFF2F0EB);
};
// The frame between two keyframes at progress p.
LoaderFrame loaderFrameBetween(int from, int to, double p);
// The loader's frame at cycle value v (0 ... 1 over the five segments).
LoaderFrame loaderFrameAt(double v);

// Paints a morphing outline: the flat look at 1 - brand, the brand look at
// brand, glyph size = shorter side / base, centred.
struct BrandSpadeLoaderPainter {
  const ContourSamples* from = nullptr;
  const ContourSamples* to = nullptr;
  double t = 0;
  double flipY = 0;
  double brand = 1;
  ui::Color flatColor = ui::Color(0xFFF2F0EB);
  double base = 1;
  void paint(cairo_t* cr, ui::Size size) const;
  bool shouldRepaint(const BrandSpadeLoaderPainter& old) const;
  static BrandSpadeLoaderPainter forFrame(const LoaderFrame& f, double base);
};

// ---------------------------------------------------------------- components

// Scales its child about its centre 1.0 -> 1.025 -> 1.0 (ease-in-out, 4 s
// each way) for as long as it is mounted (in a tree with a scheduler).
class BreathingScale : public ui::Component {
 public:
  static constexpr double kFullScale = 1.025;
  explicit BreathingScale(ui::NodePtr child);
  ~BreathingScale() override;
  // The breath's scale now, and the scale the child is shown at.
  double scale() const;
  double shownScale() const { return shown_; }
  std::string typeName() const override { return "BreathingScale"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;
  void tickerModeChanged(bool enabled) override;

 private:
  static double scaleAt(double breath);
  // The scale shown for the breath's scale `s`.
  double shownFor(double s) const;
  void show(double s);
  ui::NodePtr child_;
  std::unique_ptr<ui::SteppedLoop> ctrl_;
  std::shared_ptr<ui::Transform> transform_;
  double shown_ = 1.0;  // the scale the transform holds
};

// A spade that walks through the five loader shapes, one per tap, and
// returns to the brand spade 5 s after the last tap's morph.
class TapCycleBrandSpade : public ui::Component {
 public:
  static constexpr rt::Millis kMorph{550};
  static constexpr rt::Millis kAutoReturn{5000};

  explicit TapCycleBrandSpade(double size);
  ~TapCycleBrandSpade() override;
  int currentIndex() const { return current_; }
  int targetIndex() const { return target_; }
  bool returning() const { return returning_; }
  bool morphing() const;
  bool returnPending() const { return returnTimer_ && returnTimer_->active(); }
  // What is painted now.
  BrandSpadeLoaderPainter painter() const;
  // Pictures of the shape at rest painted so far.
  int picturesPainted() const { return picturesPainted_; }
  std::string typeName() const override { return "TapCycleBrandSpade"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void onTap();
  void animateTo(int index, std::function<void()> done);
  void scheduleAutoReturn();
  void refreshPaint();
  // Paints what `p` shows: at rest, a kept picture of it.
  void paintShape(cairo_t* cr, ui::Size size, const BrandSpadeLoaderPainter& p);

  double size_;
  int current_ = 0, target_ = 0;
  bool returning_ = false;
  std::unique_ptr<ui::AnimationController> ctrl_;
  std::unique_ptr<rt::Timer> returnTimer_;
  std::shared_ptr<ui::CustomPaint> paint_;
  BrandSpadeLoaderPainter shown_;
  // Pictures of the shape at rest, one per device transform it was painted
  // under (the breath shows it at a few scales): painted once each, copied
  // to whole device pixels afterwards.
  struct RestingPicture;
  std::list<RestingPicture> pictures_;
  int picturesPainted_ = 0;
  rt::Lifetime lifetime_;
};

// The brand spade: a size x size box painted in the brand look, or the
// tap-cycle spade; optionally breathing (not while animations are disabled).
class BrandSpade : public ui::Component {
 public:
  struct Options {
    double size = 40;
    double opacity = 1;
    bool breathing = false;
    bool drawRim = true;
    bool drawGlow = true;
    bool tapCycle = false;
  };
  explicit BrandSpade(Options options);
  ~BrandSpade() override;
  const Options& options() const { return options_; }
  void setBreathing(bool breathing);
  // The tap-cycle spade inside, when tapCycle is set.
  TapCycleBrandSpade* tapCycleSpade() const { return tapCycle_.get(); }
  // The breathing wrapper, while there is one.
  BreathingScale* breathingScale() const { return breathing_.get(); }
  std::string typeName() const override { return "BrandSpade"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  Options options_;
  std::shared_ptr<TapCycleBrandSpade> tapCycle_;
  ui::NodePtr body_;
  std::shared_ptr<BreathingScale> breathing_;
  int disabledListener_ = 0;
};

// The faint spade of the menu backdrop: size 220, opacity 0.022, rim and
// glow, no breathing or tap cycle, no input.
ui::NodePtr brandSpadeWatermark();
inline constexpr double kWatermarkSize = 220;
inline constexpr double kWatermarkOpacity = 0.022;

// The waiting spinner: a 1.56 x size square whose size-wide glyph morphs and
// spins through brand spade, diamond, spade, heart and club, 1 s per shape.
class BrandSpadeLoader : public ui::Component {
 public:
  static constexpr double kBoxFactor = 1.56;
  static constexpr rt::Millis kCycle{5000};
  explicit BrandSpadeLoader(double size);
  ~BrandSpadeLoader() override;
  double cycleValue() const;
  BrandSpadeLoaderPainter painter() const;
  std::string typeName() const override { return "BrandSpadeLoader"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  double size_;
  std::unique_ptr<ui::AnimationController> cycle_;
  std::shared_ptr<ui::CustomPaint> paint_;
  BrandSpadeLoaderPainter shown_;
};

// A width x height box painting the engraved wordmark at its origin with the
// box's height; painted once (its painter never asks for a repaint).
ui::NodePtr engravedZepoWordmark(double width, double height);

// The home screen's logo: the engraved wordmark (a tap target) beside the
// brand spade with the tap cycle, scaled to fit `width` x 68.
class ZepoBrandLogo : public ui::Component {
 public:
  static constexpr double kWordmarkWidth = 180.997232;
  static constexpr double kWordmarkHeight = 52;
  static constexpr double kGap = 17.68;
  static constexpr double kSpadeSize = 53.04;
  static constexpr double kRowHeight = 59.8;
  static constexpr double kBoxHeight = 68;
  // The accessible label of the whole logo.
  static constexpr const char* kSemanticLabel = "ZEPO";

  struct Options {
    double width = 200;
    std::string spadeAnchor;  // key placed on the spade ("" for none)
    double wordmarkOpacity = 1;
    double spadeOpacity = 1;
    std::function<void()> onTap;
  };
  explicit ZepoBrandLogo(Options options);
  // A new opacity of the spade (the splash hand-off reveals it).
  void setSpadeOpacity(double o);
  void setWordmarkOpacity(double o);
  const Options& options() const { return options_; }
  BrandSpade* spade() const { return spade_.get(); }
  std::string typeName() const override { return "ZepoBrandLogo"; }

 protected:
  ui::NodePtr build() override;

 private:
  Options options_;
  std::shared_ptr<BrandSpade> spade_;
  bool spadeBreathing_ = false;
};

}  // namespace zepo::paint
