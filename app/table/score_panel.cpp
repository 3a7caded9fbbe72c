/*
 * Turns two teams' round wins into a row with a count at either end and two animated bars between
 * them. A config is reduced to counts and a winner, from which both the target look (TugTrack) and
 * the bars' places as functions of the track width are derived. retarget() hands those targets to
 * the tweens, and half() reads the tweens' current values at layout time, when the width is known.
 * A tick therefore rebuilds the track alone, while update() rebuilds the counts too. The fill
 * nodes and the target badge outlive these rebuilds.
 */
#include "app/table/score_panel.hpp"

#include <cairo.h>

#include <algorithm>

#include "app/chrome/theme.hpp"
#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

namespace {

constexpr double kGap = 22;  // the middle gap where the target badge stands

// Holds whatever the background's painter captures, with the numbers written exactly. A new
// captured value must join the key, or a change of it could leave the old picture standing.
std::string trackBackgroundKey(Color background, const CornerRadii& r) {
  return exactPaintKey("track background", {double(background.argb), r.topLeft, r.topRight, r.bottomRight, r.bottomLeft});
}

// A length a + b W: {-11, 0.5} gives 139 on a track 300 wide.
struct Affine {
  double a = 0, b = 0;
  double at(double w) const { return a + b * w; }
};

struct HalfAffine {
  Affine left, width;
};

// The halves' places as functions of the track width.
std::pair<HalfAffine, HalfAffine> affineHalves(ScoreWinner winner, double m, double t) {
  // With no winner the halves are equal: at W = 300 ours spans 0 to 139 and theirs 161 to 300. A
  // winner's bar stretches until it meets the loser's fill. If we win 7 to 3, t is 3/7 and our
  // width is 4.7 + 235.7 = 240.4, just where their fill of 59.6, drawn from the right end, begins.
  HalfAffine my{{0, 0}, {-kGap / 2, 0.5}};
  HalfAffine their{{kGap / 2, 0.5}, {-kGap / 2, 0.5}};
  if (winner == ScoreWinner::mine) my.width = {kGap / 2 * t, 1 - t / 2};
  if (winner == ScoreWinner::theirs) {
    their.left = {-kGap / 2 * m, m / 2};
    their.width = {kGap / 2 * m, 1 - m / 2};
  }
  return {my, their};
}

struct Counts {
  int mine = 0, theirs = 0;
  ScoreWinner winner = ScoreWinner::none;
};

Counts countsOf(const ScorePanelConfig& c) {
  // The second modulo keeps a negative seat in range: -1 gives side 1. A team without an entry in
  // roundWins counts as 0.
  const int mySide = ((c.mySeat % 2) + 2) % 2;
  auto at = [&](int i) { return i < static_cast<int>(c.roundWins.size()) ? c.roundWins[i] : 0; };
  Counts k{at(mySide), at(1 - mySide)};
  // Ours is tested first, so if both counts reach the target we are the winner.
  if (k.mine >= kScorePanelTarget)
    k.winner = ScoreWinner::mine;
  else if (k.theirs >= kScorePanelTarget)
    k.winner = ScoreWinner::theirs;
  return k;
}

}  // namespace

TugTrack TugTrack::of(const ScorePanelConfig& config, double width) {
  const Counts k = countsOf(config);
  TugTrack t;
  t.winner = k.winner;
  t.mine = k.mine;
  t.theirs = k.theirs;
  t.myColor = k.winner == ScoreWinner::theirs ? kScoreLoserColor : chrome::teamColor(0);
  t.theirColor = k.winner == ScoreWinner::mine ? kScoreLoserColor : chrome::teamColor(1);
  const double m = std::clamp(k.mine / double(kScorePanelTarget), 0.0, 1.0);
  const double th = std::clamp(k.theirs / double(kScorePanelTarget), 0.0, 1.0);
  // The winner's place depends on the loser's share, which is why both shares are worked out
  // first.
  const auto [my, their] = affineHalves(k.winner, m, th);
  t.my.left = my.left.at(width);
  t.my.width = my.width.at(width);
  t.their.left = their.left.at(width);
  t.their.width = their.width.at(width);
  t.my.fill = k.winner == ScoreWinner::mine ? 1.0 : m;
  t.their.fill = k.winner == ScoreWinner::theirs ? 1.0 : th;
  t.my.winner = t.their.loser = k.winner == ScoreWinner::mine;
  t.their.winner = t.my.loser = k.winner == ScoreWinner::theirs;
  // With the loser at 0 the winner's bar covers the whole track, and half() then rounds it at both
  // ends.
  t.my.shutOut = t.my.winner && t.their.fill == 0;
  t.their.shutOut = t.their.winner && t.my.fill == 0;
  // An unset endTeamMine equals neither true nor false, so outside a round or match end neither
  // half is energized.
  t.my.energized = config.endTeamMine == true;
  t.their.energized = config.endTeamMine == false;
  return t;
}

// ---------------------------------------------------------------- tweens

double ScorePanel::Tween::value() const { return from + (to - from) * curve(controller->value()); }

void ScorePanel::Tween::run(double target, ui::Millis duration, ui::Curve c) {
  // An update that leaves the target alone must not restart a run or replay a finished one. Equal
  // counts give exactly equal targets, so comparing doubles is enough.
  if (target == to && (controller->isAnimating() || controller->value() >= 1)) return;
  if (ui::animationsDisabled()) return jump(target);
  // Read before `to` and `curve` change, so that a run cut short continues from the value on
  // screen.
  from = value();
  to = target;
  curve = std::move(c);
  controller->setDuration(std::chrono::duration_cast<ui::Micros>(duration));
  controller->forward(0.0);
}

void ScorePanel::Tween::jump(double target) {
  from = to = target;
  // At 1 the run counts as finished, and a later run() to the same target returns at once.
  controller->setValue(1);
}

ScorePanel::ScorePanel(ScorePanelConfig config) : config_(std::move(config)) {
  for (Tween* t : {&myLeftA_, &myLeftB_, &myWidthA_, &myWidthB_, &theirLeftA_, &theirLeftB_, &theirWidthA_,
                   &theirWidthB_, &myFillTween_, &theirFillTween_}) {
    t->controller = std::make_unique<ui::AnimationController>(std::chrono::duration_cast<ui::Micros>(kMove), 1.0);
    // A tick moves the halves and fills: the track alone is built again.
    t->controller->addListener([this] {
      if (track_) track_->markNeedsBuild();
      else markNeedsBuild();
    });
  }
  // Needs the controllers made above. The first targets are jumped to, so a new panel shows its
  // score without moving.
  retarget(true);
}

ScorePanel::~ScorePanel() = default;

double ScorePanel::shownFill(bool mine) const { return (mine ? myFillTween_ : theirFillTween_).value(); }

void ScorePanel::update(ScorePanelConfig config) {
  config_ = std::move(config);
  retarget(false);
  markNeedsBuild();
}

void ScorePanel::retarget(bool first) {
  const Counts k = countsOf(config_);
  const double m = std::clamp(k.mine / double(kScorePanelTarget), 0.0, 1.0);
  const double th = std::clamp(k.theirs / double(kScorePanelTarget), 0.0, 1.0);
  const auto [my, their] = affineHalves(k.winner, m, th);
  // Only fills and winner flags are read from it, and they don't depend on the width; 0 will do.
  const auto t = TugTrack::of(config_, 0);
  auto set = [first](Tween& tw, double target, ui::Millis d, const ui::Curve& c) {
    if (first)
      tw.jump(target);
    else
      tw.run(target, d, c);
  };
  // The place coefficients share one curve and duration, so a bar's edges move together at
  // whatever width the track has. A winner's fill joins them; other fills run shorter.
  const auto& move = ui::curves::easeInOutCubic;
  set(myLeftA_, my.left.a, kMove, move);
  set(myLeftB_, my.left.b, kMove, move);
  set(myWidthA_, my.width.a, kMove, move);
  set(myWidthB_, my.width.b, kMove, move);
  set(theirLeftA_, their.left.a, kMove, move);
  set(theirLeftB_, their.left.b, kMove, move);
  set(theirWidthA_, their.width.a, kMove, move);
  set(theirWidthB_, their.width.b, kMove, move);
  set(myFillTween_, t.my.fill, t.my.winner ? kMove : kFill, t.my.winner ? move : ui::curves::easeOutCubic);
  set(theirFillTween_, t.their.fill, t.their.winner ? kMove : kFill,
      t.their.winner ? move : ui::curves::easeOutCubic);
}

NodePtr ScorePanel::half(const TugTrack& t, bool mine, double width) {
  const TugHalf& h = mine ? t.my : t.their;
  const Color color = mine ? t.myColor : t.theirColor;
  const double left = mine ? myLeftA_.value() + myLeftB_.value() * width : theirLeftA_.value() + theirLeftB_.value() * width;
  // On a track narrower than the gap the width falls below 0: W = 10 gives 5 - 11 = -6.
  const double w = std::max(
      0.0, mine ? myWidthA_.value() + myWidthB_.value() * width : theirWidthA_.value() + theirWidthB_.value() * width);
  // roundedRectPath cuts 999 down to half the shorter side, at most 4 on a bar 8 high.
  const CornerRadii radii = h.shutOut ? CornerRadii::all(999) : (mine ? CornerRadii::ends(999, 0) : CornerRadii::ends(0, 999));
  // The loser's background is clear because the winner's bar reaches over the empty part of that
  // half.
  const Color background = h.loser ? Color(0) : color.withOpacity(0.22);
  const double fill = std::clamp(shownFill(mine), 0.0, 1.0);

  auto& fillNode = mine ? myFill_ : theirFill_;
  // Takes the target share, not the moving one, so ticks of the tween don't disturb the fill's
  // pulse. A loser passes 0, which gives no pulse.
  ScoreTrackFillConfig fc{color, h.loser ? 0.0 : h.fill, h.energized, !mine, mine, radii};
  if (!fillNode)
    fillNode = make<ScoreTrackFill>(fc);
  else
    fillNode->update(fc);

  auto backgroundPaint = make<ui::CustomPaint>([background, radii](cairo_t* cr, Size s) {
    if (background.alpha() == 0) return;
    cairo_new_path(cr);
    roundedRectPath({0, 0, s.width, s.height}, radii).addTo(cr);
    background.apply(cr);
    cairo_fill(cr);
  });
  // It fills its box and no more; a rebuild that keeps its colour, corners
  // and box repaints nothing of it.
  backgroundPaint->setPaintOverflow(0);
  backgroundPaint->setPaintKey(trackBackgroundKey(background, radii));
  std::vector<NodePtr> inside{backgroundPaint};
  // The fill grows from the track's outer end towards the middle. At 0 its node is left out of the
  // tree but kept in the member for later.
  if (fill > 0)
    inside.push_back(make<ui::Align>(mine ? ui::Alignment::centerLeft() : ui::Alignment::centerRight(),
                                     make<ui::SizedBox>(fill * w, ScoreTrackFill::kHeight, fillNode)));
  auto box = make<ui::SizedBox>(w, 8.0, make<ui::Stack>(std::move(inside), ui::Alignment::topLeft(), ui::StackFit::expand));
  const std::string& key = mine ? config_.myScoreKey : config_.theirScoreKey;
  if (!key.empty()) box->setKey(key);
  // A bar 8 high placed 8 down is centred in the 24 high track.
  return make<ui::Positioned>(ui::Positioned::Edges{left, 8, {}, {}, w, 8}, box);
}

NodePtr ScorePanel::track(double width) {
  const auto t = TugTrack::of(config_, width);
  std::vector<NodePtr> children{half(t, true, width), half(t, false, width)};
  // Once a team has won, its bar runs across the gap and the badge has no place. Added last, it
  // lies over both bars.
  if (t.winner == ScoreWinner::none) children.push_back(targetBadge(width));
  return make<ui::SizedBox>(width, kTrackHeight,
                            make<ui::Stack>(std::move(children), ui::Alignment::topLeft(), ui::StackFit::expand));
}

NodePtr ScorePanel::targetBadge(double width) {
  if (!targetBadge_) {
    ui::Decoration d;
    d.circle = true;
    d.color = Color(0xFF1C2027);
    d.borderColor = Color(0xFFFFFFFF);
    d.borderWidth = 1.5;
    d.shadows.push_back({Color(0xFF000000).withOpacity(0.35), {0, 1}, 4, 0});
    ui::TextStyle style = ui::TextStyle{}.with(0.62 * 24, 800, Color(0xFFFFFFFF));
    style.height = 1;
    targetBadge_ = make<ui::Box>(
        d, make<ui::Center>(make<ui::Text>(std::to_string(kScorePanelTarget), style, ui::TextAlign::center, 1)));
  }
  // Only this wrapper depends on the width. At W = 300 the badge spans 138 to 162, covering the
  // inner end of both bars by 1.
  return make<ui::Positioned>(ui::Positioned::Edges{width / 2 - 12, 0, {}, {}, 24, 24}, targetBadge_);
}

NodePtr ScorePanel::build() {
  // Just the counts and colours are used here, so the width may be 0.
  const auto t = TugTrack::of(config_, 0);
  auto count = [](int n, Color c) {
    return make<ui::SizedBox>(22.0, std::nullopt,
                              make<ui::Text>(std::to_string(n), ui::TextStyle{}.with(15, 800, c), ui::TextAlign::center, 1));
  };
  track_ = make<ui::LayoutBuilder>([this](const ui::BoxConstraints& c) {
    // Without a bounded width the track gets 0, and both halves shrink to nothing.
    return track(c.hasBoundedWidth() ? c.maxWidth : 0);
  });
  return make<ui::Padding>(
      ui::EdgeInsets::symmetric(16, 0),
      make<ui::Row>(std::vector<NodePtr>{count(t.mine, t.myColor), make<ui::SizedBox>(8.0, 0.0),
                                         make<ui::Expanded>(make<ui::SizedBox>(std::nullopt, kTrackHeight, track_)),
                                         make<ui::SizedBox>(8.0, 0.0), count(t.theirs, t.theirColor)}));
}

}  // namespace zepo::table
