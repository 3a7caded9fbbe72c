/*
 * Draws the round's score as two rows of dots with the trump badge between them, and plays the
 * beat in which one row is fed into a travelling orb. RoundScoreLine turns its config into one for
 * each TeamStack, which owns the dots' fill and scale animations and rebuilds as they run. The
 * nodes of both rows and the badge are kept between builds, so the animations go on and the feed
 * can fade kept images. The layout pass sets the down-scale, which later feed ticks use to tell
 * whether anything shown has changed.
 */
#include "app/table/score_line.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/table/score_packet.hpp"
#include "app/table/score_track.hpp"
#include "app/table/trump_badge.hpp"
#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;
using ui::Rect;

// A positive target decides the number of slots, otherwise the count does; both are held to 1 to
// 8. A target of 12 gives 8 slots, and no target with a count of 0 gives 1.
int teamStackSlots(std::optional<int> target, int count) {
  if (target && *target > 0) return std::clamp(*target, 1, 8);
  return std::clamp(count, 1, 8);
}

double stackEmergeT(int i, int n, double e) {
  if (n < 1) return 1;
  // Dot i starts 0.07 * i late, and the span is shortened so that the last one lands at e = 1.
  // With 5 dots it is 0.72: the last runs from 0.28 to 1. The floor of 0.22 matters from 13 dots
  // on.
  const double span = std::max(1 - 0.07 * std::max(n - 1, 0), 0.22);
  return ui::curves::easeOutCubic(std::clamp((std::clamp(e, 0.0, 1.0) - 0.07 * i) / span, 0.0, 1.0));
}

std::optional<Point> teamStackDotCenterGlobal(const ui::Tree& tree, bool alignEnd, int dotIndex, int slots,
                                              const std::string& stackKey) {
  if (slots < 1) return std::nullopt;
  auto box = tree.rectOf(stackKey);
  if (!box) return std::nullopt;
  const int i = std::clamp(dotIndex, 0, slots - 1);
  const double h = box->height;
  // The box is eight dots and seven gaps wide and one dot high, so the gap follows from its shape
  // and no dot size need be passed: 108 by 10 gives (108 - 80) / 7 = 4.
  const double g = (box->width - 8 * h) / 7;
  // Index 0 is the dot nearest the badge. In an end-aligned stack that is the rightmost: with 5
  // slots in the 108 by 10 box, c is 4 and x is 42 + 56 + 5 = 103.
  const int c = alignEnd ? slots - i - 1 : i;
  const double x = alignEnd ? box->width - (slots * h + g * (slots - 1)) + c * (h + g) + h / 2 : c * (h + g) + h / 2;
  return Point{box->left + x, box->top + h / 2};
}

// ---------------------------------------------------------------- team stack

TeamStack::TeamStack(TeamStackConfig config) : config_(std::move(config)) {
  const auto d = std::chrono::duration_cast<ui::Micros>(kDotDuration);
  for (auto& dot : dots_) {
    dot.fill = std::make_unique<ui::AnimatedValue<double>>(0.0, d, ui::curves::easeOut, [this] { markNeedsBuild(); });
    dot.scale =
        std::make_unique<ui::AnimatedValue<double>>(0.85, d, ui::curves::easeOutBack, [this] { markNeedsBuild(); });
  }
  syncDots();
}

TeamStack::~TeamStack() = default;

// Tricks beyond the slots are not drawn: a count of 7 with a target of 5 fills 5 dots.
int TeamStack::filled() const { return std::clamp(config_.count, 0, slots()); }

double TeamStack::dotLeft(int i) const {
  // The width is that of eight dots whatever the number of slots, so a changed target does not
  // move the dots already there. With dots of 10 and gaps of 4, dots 0 and 1 stand at 98 and 84
  // when end-aligned, else at 0 and 14.
  const double w = 8 * config_.dotSize + 7 * config_.dotGap;
  const double step = config_.dotSize + config_.dotGap;
  return config_.alignEnd ? w - config_.dotSize - i * step : i * step;
}

double TeamStack::dotFill(int i) const { return dots_.at(i).fill->value(); }
double TeamStack::dotScale(int i) const { return dots_.at(i).scale->value(); }

void TeamStack::update(TeamStackConfig config) {
  // The line passes the same row again while only its fades change: the
  // dots stand as they are.
  if (config == config_) return;
  // The new config must be in place before syncDots(), which reads it through slots() and
  // filled().
  config_ = std::move(config);
  syncDots();
  markNeedsBuild();
}

// Brings the dots in line with the config. A dot already on show animates to its new state; one
// whose slot has just appeared jumps there, so a fresh row does not play a run of fills. Going
// from 2 to 3 tricks with a target of 5 animates dot 2 from empty to full.
void TeamStack::syncDots() {
  const int n = slots(), f = filled();
  for (int i = 0; i < 8; ++i) {
    auto& dot = dots_[i];
    if (i >= n) {
      // Forgetting the dot here makes it jump, not animate, if its slot comes back.
      dot.shown = false;
      continue;
    }
    const bool on = i < f;
    if (dot.shown) {
      dot.fill->animateTo(on ? 1.0 : 0.0);
      dot.scale->animateTo(on ? 1.0 : 0.85);
    } else {
      dot.fill->jumpTo(on ? 1.0 : 0.0);
      dot.scale->jumpTo(on ? 1.0 : 0.85);
      dot.shown = true;
    }
  }
}

namespace {

// A filled dot's glow: blur 0.75 and spread 0.09 of its size.
constexpr double kDotGlowBlur = 0.75;
constexpr double kDotGlowSpread = 0.09;

// How far a dot's glow reaches beyond its box: the spread and 3 sigma of the
// blur, and a pixel or two where its mask meets whole device pixels.
double dotGlowReach(double size) {
  return kDotGlowSpread * size + 3 * ui::sigmaForRadius(kDotGlowBlur * size) + 2;
}

void paintDot(cairo_t* cr, double size, Color color, double fill, double scale) {
  const double r = size / 2;
  cairo_save(cr);
  // Moving the origin to the centre and back makes the dot grow and shrink about its middle, not
  // its top left corner.
  cairo_translate(cr, r, r);
  cairo_scale(cr, scale, scale);
  cairo_translate(cr, -r, -r);
  const Rect box(0, 0, size, size);
  if (fill > 0)
    ui::paintBoxShadow(cr, box, r, {color.withOpacity(0.55 * color.a() * fill), {0, 0}, kDotGlowBlur * size, kDotGlowSpread * size});
  // cairo_arc() draws a line from the current point if there is one, so a path left over is
  // dropped first.
  cairo_new_path(cr);
  cairo_arc(cr, r, r, r, 0, 2 * M_PI);
  ui::lerp(color.withOpacity(0.12 * color.a()), color, fill).apply(cr);
  cairo_fill(cr);
  const double border = 1.25;
  // The ring fades out as the fill comes in: half filled, it has 0.175 of the colour's opacity.
  // Its radius is less by half the line width, which keeps the stroke inside the dot.
  if (fill < 1) {
    cairo_new_path(cr);
    cairo_arc(cr, r, r, r - border / 2, 0, 2 * M_PI);
    cairo_set_line_width(cr, border);
    color.withOpacity(0.35 * color.a() * (1 - fill)).apply(cr);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace

NodePtr TeamStack::build() {
  const double dot = config_.dotSize, step = dot + config_.dotGap;
  const double w = 8 * dot + 7 * config_.dotGap;
  const int n = slots();
  std::vector<NodePtr> children;
  for (int i = 0; i < n; ++i) {
    double x = dotLeft(i);
    double opacity = 1;
    if (config_.emerge) {
      // At t = 0 the shift cancels the dot's own place in the row, so the dots start together with
      // their inner edge on the badge's centre and spread outwards from there.
      const double t = stackEmergeT(i, n, *config_.emerge);
      const double shift = (config_.reach + i * step) * (1 - t);
      x += config_.alignEnd ? shift : -shift;
      opacity = std::clamp(0.15 + 0.85 * t, 0.0, 1.0);
    }
    const Color color = config_.color;
    const double fill = dotFill(i), scale = dotScale(i);
    auto paint = make<ui::CustomPaint>(
        [=, this](cairo_t* cr, Size) {
          ++dotPaints_;
          paintDot(cr, dot, color, fill, scale);
        },
        Size(dot, dot));
    // A rebuild while another dot animates repaints only the dots that change.
    paint->setPaintKey(exactPaintKey("dot", {double(color.argb), dot, fill, scale}));
    // The glow is painted outside the dot's box, so the node has to state how far it reaches.
    paint->setPaintOverflow(dotGlowReach(dot));
    NodePtr node = paint;
    if (!config_.key.empty()) node->setKey(config_.key + "-dot-" + std::to_string(i));
    // The fade wraps the painted node and is not part of its paint key; nor is the dot's position.
    if (opacity < 1) node = make<ui::Opacity>(opacity, node);
    children.push_back(make<ui::Positioned>(ui::Positioned::Edges{x, 0, {}, {}, dot, dot}, node));
  }
  auto box = make<ui::SizedBox>(w, dot, make<ui::Stack>(std::move(children), ui::Alignment::topLeft(),
                                                        ui::StackFit::expand));
  if (!config_.key.empty()) box->setKey(config_.key);
  return box;
}

// ---------------------------------------------------------------- score line

ScoreFeedFrame ScoreFeedFrame::at(double feed, bool mine, Point travel, double downScale, double rowWidth,
                                  double lineWidth, double height, double dotSize) {
  // The beat overlaps three phases: the other parts fade out from 0.06 to 0.34, the feeding row
  // from 0.08 to 0.22, and the orb travels from 0.18 to 0.61. After that nothing of the line is
  // left to see.
  const double v = std::clamp(feed, 0.0, 1.0);
  const double a1 = ui::curves::easeIn(std::clamp((v - 0.06) / 0.28, 0.0, 1.0));
  const double a2 = ui::curves::easeIn(std::clamp((v - 0.08) / 0.14, 0.0, 1.0));
  const double q = ui::curves::easeInOutCubic(std::clamp((v - 0.18) / 0.43, 0.0, 1.0));
  ScoreFeedFrame f;
  f.feedingOpacity = 1 - a2;
  f.othersOpacity = 1 - a1;
  f.orbShown = a2 > 0 && q < 1;
  const Point start{mine ? rowWidth / 2 : lineWidth - rowWidth / 2, height / 2};
  // The travel is given in unscaled units, but the orb is drawn inside the scaled line. At a scale
  // of 0.5 a travel of 60 becomes 120 here, which shows as 60 again. A scale near zero skips the
  // division.
  const Point local = downScale > 0.000001 ? travel / downScale : travel;
  f.orbCenter = start + local * q;
  f.orbSize = 1.5 * dotSize;
  // The orb fades in as the row it replaces fades out, then out again over the last 0.22 of its
  // way: at q = 0.89 it is half gone.
  f.orbOpacity = a2 < 1 ? a2 : std::clamp(1 - std::clamp((q - 0.78) / 0.22, 0.0, 1.0), 0.0, 1.0);
  return f;
}

RoundScoreLine::RoundScoreLine(RoundScoreLineConfig config) : config_(std::move(config)) {
  my_ = make<TeamStack>(stackConfig(true));
  their_ = make<TeamStack>(stackConfig(false));
}

TeamStackConfig RoundScoreLine::stackConfig(bool mine) const {
  TeamStackConfig s;
  s.color = mine ? config_.myColor : config_.theirColor;
  s.count = mine ? config_.myTricks : config_.theirTricks;
  s.target = mine ? config_.myTarget : config_.theirTarget;
  s.alignEnd = mine;
  s.dotSize = config_.dotSize;
  s.dotGap = config_.dotGap;
  // During a feed the dots stand in their final places, whatever emerge says.
  s.emerge = config_.feed ? std::nullopt : config_.emerge;
  // The distance from the row's inner edge to the badge's centre, where emerging dots start.
  s.reach = config_.badgeSize / 2 + config_.sideGap;
  s.key = mine ? config_.myStackKey : config_.theirStackKey;
  return s;
}

ScoreFeedFrame RoundScoreLine::feedFrame(double feed, const RoundScoreLineConfig& c) const {
  return ScoreFeedFrame::at(feed, c.feedMine.value_or(true), c.feedTravel, downScale_, rowWidth(), lineWidth(),
                            lineHeight(), c.dotSize);
}

// Compares the configs with the feed left out, then the frames the two feeds lead to. Feeds of
// 0.62 and 0.70 give the same frame, as the fades and the travel are over by then. A feed that
// starts or ends counts as a change even if the frame looks alike, because content() builds
// different nodes for it.
bool RoundScoreLine::showsAsNow(const RoundScoreLineConfig& next) const {
  RoundScoreLineConfig was = config_, now = next;
  was.feed = now.feed = std::nullopt;
  if (!(was == now) || config_.feed.has_value() != next.feed.has_value()) return false;
  return !next.feed || feedFrame(*config_.feed, config_) == feedFrame(*next.feed, next);
}

void RoundScoreLine::update(RoundScoreLineConfig config) {
  // Each tick of a round-won beat feeds the line anew: one that changes
  // nothing shown repaints nothing.
  if (showsAsNow(config)) {
    // Stored although nothing is redrawn, so the next tick is compared with the latest feed.
    config_ = std::move(config);
    return;
  }
  config_ = std::move(config);
  // stackConfig() reads config_, so the rows are updated after it is replaced.
  my_->update(stackConfig(true));
  their_->update(stackConfig(false));
  markNeedsBuild();
}

NodePtr RoundScoreLine::content(double downScale) {
  const double R = rowWidth(), L = lineWidth(), H = lineHeight();
  const double badge = config_.badgeSize, gap = config_.sideGap, dot = config_.dotSize;
  NodePtr mine = my_, theirs = their_;
  NodePtr badgeNode = this->badge();
  std::optional<ScoreFeedFrame> feed;
  const bool feedMine = config_.feedMine.value_or(true);
  if (config_.feed) {
    feed = ScoreFeedFrame::at(*config_.feed, feedMine, config_.feedTravel, downScale, R, L, H, dot);
    // The fades change only the rows' and the badge's opacity: each is kept
    // as an image and faded, not painted again (the dots' glows are blurs)
    // on every tick of the feed.
    mine = faded(myKept_, feedMine ? feed->feedingOpacity : feed->othersOpacity, mine);
    theirs = faded(theirKept_, feedMine ? feed->othersOpacity : feed->feedingOpacity, theirs);
    badgeNode = faded(badgeKept_, feed->othersOpacity, badgeNode);
  } else {
    myKept_ = theirKept_ = badgeKept_ = nullptr;  // their images go with the feed
  }
  std::vector<NodePtr> children{
      make<ui::Positioned>(ui::Positioned::Edges{0, (H - dot) / 2, {}, {}, R, dot}, mine),
      make<ui::Positioned>(ui::Positioned::Edges{R + gap, (H - badge) / 2, {}, {}, badge, badge}, badgeNode),
      make<ui::Positioned>(ui::Positioned::Edges{R + 2 * gap + badge, (H - dot) / 2, {}, {}, R, dot}, theirs),
  };
  // The orb comes last in the stack and so passes over the rows and the badge.
  if (feed && feed->orbShown) {
    const Color c = feedMine ? config_.myColor : config_.theirColor;
    const auto f = *feed;
    children.push_back(positionedEnergyOrb(f.orbCenter, f.orbSize, c, false, f.orbOpacity));
  }
  return make<ui::SizedBox>(L, H, make<ui::Stack>(std::move(children), ui::Alignment::topLeft(), ui::StackFit::expand));
}

NodePtr RoundScoreLine::badge() {
  const auto& c = config_;
  const auto& b = badgeShown_;
  // The same node is handed out until one of these four fields changes. faded() compares nodes by
  // identity, so a new badge at each build would throw its kept image away.
  if (!badge_ || c.trumpSuit != b.trumpSuit || c.badgeLabel != b.badgeLabel || c.badgeSize != b.badgeSize ||
      c.badgeKey != b.badgeKey) {
    const double size = c.badgeSize;
    auto box = make<ui::SizedBox>(size, size, SuitBidBadge{c.trumpSuit, {}, c.badgeLabel, size}.build());
    if (!c.badgeKey.empty()) box->setKey(c.badgeKey);
    badge_ = box;
    badgeShown_ = c;
  }
  return badge_;
}

NodePtr RoundScoreLine::faded(std::shared_ptr<ui::RepaintBoundary>& kept, double opacity, const NodePtr& child) {
  // The boundary is replaced only when it does not hold this very child, so a tick of the feed
  // changes just the opacity around it.
  if (!kept || kept->children().size() != 1 || kept->children()[0] != child) kept = make<ui::RepaintBoundary>(child);
  return make<ui::Opacity>(opacity, kept);
}

NodePtr RoundScoreLine::build() {
  return make<ui::LayoutBuilder>([this](const ui::BoxConstraints& c) -> NodePtr {
    const double L = lineWidth(), H = lineHeight();
    double k = 1;
    if (c.hasBoundedWidth()) k = std::min(k, (c.maxWidth - 2 * kSidePadding) / L);
    if (c.hasBoundedHeight()) k = std::min(k, (c.maxHeight - kTopPadding) / H);
    // Space smaller than the padding makes k negative; it is raised to 0. The field keeps the
    // value for showsAsNow(), which runs outside layout.
    downScale_ = std::max(k, 0.0);
    // Scaled by hand rather than fitted: the feed's orb and the dots' glow
    // reach beyond the line's box and must not be clipped.
    const double k2 = downScale_;
    // The content is laid out at its full L by H and shrunk from the top left corner, so it covers
    // the L * k2 by H * k2 box that holds it.
    auto scaled = make<ui::Stack>(std::vector<NodePtr>{make<ui::Positioned>(
        ui::Positioned::Edges{0, 0, {}, {}, L, H},
        make<ui::Transform>(ui::Matrix::scaling(k2), content(k2), ui::Alignment::topLeft()))});
    return make<ui::Padding>(ui::EdgeInsets::only(kSidePadding, kTopPadding, kSidePadding, 0),
                             make<ui::Align>(ui::Alignment::topCenter(), make<ui::SizedBox>(L * k2, H * k2, scaled),
                                             std::nullopt, 1.0));
  });
}

}  // namespace zepo::table
