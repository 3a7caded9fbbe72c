/*
 * Turns a lead and the team holding it into a row seen from the viewer's side: a label, a thin
 * track and a second label. view() derives what is shown from the match state and the viewer's
 * seat, and build() passes it to one track node that the panel keeps. The track eases its drawn
 * value towards the new fill and takes its colour and end from the sign of that moving value.
 * Positive stands for the viewer's team, negative for the other.
 */
#include "app/table/ledger_panel.hpp"

#include <algorithm>
#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

LedgerSplit LedgerSplit::of(int lead, int leadingTeam, int myTeam) {
  // With no lead neither side gets a share, whatever leadingTeam still holds.
  if (lead == 0) return {};
  if (leadingTeam == myTeam) return {lead, 0};
  return {0, lead};
}

double ledgerSignedFill(int theirLead, int myLead) {
  // A lead of 20 gives 20 / 50 = 0.4, and one past 50 stays at 1.0. The target is cast to double
  // because an integer division would give 0 for leads below 50.
  if (myLead > 0) return std::clamp(myLead / double(kLedgerTarget), 0.0, 1.0);
  if (theirLead >= 1) return -std::clamp(theirLead / double(kLedgerTarget), 0.0, 1.0);
  return 0;
}

bool viewerProgressTrackIsUs(int awardedTeam, int lead, int leadingTeam, int myTeam, int points) {
  auto before = LedgerSplit::of(lead, leadingTeam, myTeam);
  // A lead held before the hand settles the answer by itself, whatever is awarded. The sums below
  // run only from a level score.
  if (before.mine >= 1) return true;
  if (before.theirs > 0) return false;
  int afterLead, afterTeam;
  if (awardedTeam == leadingTeam) {
    afterLead = lead + points;
    afterTeam = leadingTeam;
  } else {
    // From level, 3 points to the team not named as leading give d = -3: the lead becomes 3 and
    // passes to awardedTeam.
    int d = lead - points;
    afterLead = std::abs(d);
    afterTeam = d < 0 ? awardedTeam : leadingTeam;
  }
  return LedgerSplit::of(afterLead, afterTeam, myTeam).mine >= 1;
}

std::string handEffectCopy(bool towardLeader, int points) {
  return (towardLeader ? std::string("+") : std::string("\u2212")) + std::to_string(points);
}

// ---------------------------------------------------------------- race track

LedgerRaceTrack::LedgerRaceTrack(Config config) : config_(config) {}
LedgerRaceTrack::~LedgerRaceTrack() = default;

double LedgerRaceTrack::shownValue() const {
  // The animation exists only while mounted; outside that the clamped target is the value.
  return value_ ? value_->value() : std::clamp(config_.signedFill, -1.0, 1.0);
}

bool LedgerRaceTrack::shownMine() const {
  double v = shownValue();
  // While easing from 0.4 to -0.2 the track stays mine until the value passes 0, then colour and
  // end switch together. At exactly 0 the sign cannot choose, so owner does.
  return v > 0 ? true : v < 0 ? false : config_.owner;
}

Color LedgerRaceTrack::shownColor() const { return shownMine() ? config_.myColor : config_.theirColor; }

void LedgerRaceTrack::didMount() {
  // The ticker comes from the tree, so this has to wait for mounting. Starting at the target means
  // the first showing does not animate.
  value_ = std::make_unique<ui::AnimatedValue<double>>(tree()->ticker(), std::clamp(config_.signedFill, -1.0, 1.0),
                                                       kMove, ui::curves::easeOutCubic, [this] {
                                                         if (isMounted()) markNeedsBuild();
                                                       });
}

void LedgerRaceTrack::didUnmount() { value_.reset(); }

void LedgerRaceTrack::update(Config config) {
  config_ = config;
  if (value_) value_->animateTo(std::clamp(config_.signedFill, -1.0, 1.0));
  // Needed besides the animation, since colours, owner or glow can change while the fill stays the
  // same.
  markNeedsBuild();
}

NodePtr LedgerRaceTrack::build() {
  const bool mine = shownMine();
  const Color color = shownColor();
  const double m = std::clamp(std::abs(shownValue()), 0.0, 1.0);
  ui::Decoration bg;
  bg.color = color.withOpacity(0.22);
  bg.radius = kHeight / 2;
  std::vector<NodePtr> layers{ui::Positioned::fill(make<ui::Box>(bg))};
  if (m > 0) {
    ScoreTrackFillConfig fc;
    fc.color = color;
    fc.value = m;
    fc.flash = config_.glow;
    fc.fromRight = !mine;
    fc.favourable = mine;
    fc.borderRadius = CornerRadii::all(kHeight / 2);
    if (!fill_) fill_ = make<ScoreTrackFill>(fc);
    else fill_->update(fc);
    auto fill = fill_;
    layers.push_back(ui::Positioned::fill(make<ui::LayoutBuilder>([fill, m, mine](const ui::BoxConstraints& c) {
      // The available width is known only at layout: 200 px at m = 0.4 gives a fill 80 px wide.
      double w = c.maxWidth * m;
      return make<ui::Align>(mine ? ui::Alignment::centerLeft() : ui::Alignment::centerRight(),
                             make<ui::SizedBox>(w, kHeight, fill));
    })));
  }
  return make<ui::SizedBox>(std::nullopt, kHeight,
                            make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand));
}

// ---------------------------------------------------------------- panel

LedgerPanel::LedgerPanel(LedgerPanelConfig config) : config_(std::move(config)) {
  auto v = view();
  track_ = make<LedgerRaceTrack>(LedgerRaceTrack::Config{v.signedFill, chrome::teamColor(0), chrome::teamColor(1),
                                                         v.owner, config_.glow});
}

void LedgerPanel::update(LedgerPanelConfig config) {
  config_ = std::move(config);
  markNeedsBuild();
}

LedgerPanel::View LedgerPanel::view() const {
  View v;
  // The low bit of a seat is its team, so seats 0 and 2 play together against 1 and 3.
  const int myTeam = config_.mySeat & 1;
  v.split = LedgerSplit::of(config_.match.lead, config_.match.leadingTeam, myTeam);
  bool weLead = v.split.mine > 0, theyLead = v.split.theirs > 0;
  // When level, the side that is not dealing owns the empty track: dealer in seat 2, viewer in
  // seat 1 gives 0 != 1, so it is ours.
  v.owner = weLead ? true : theyLead ? false : (config_.match.dealerSeat & 1) != myTeam;
  // The owner's end shows its lead and the far end the target. Our lead of 12 reads 12 and 50,
  // theirs 50 and 12.
  v.leftLabel = v.owner ? std::to_string(v.split.mine) : "50";
  v.rightLabel = !v.owner ? std::to_string(v.split.theirs) : "50";
  v.leftColor = weLead ? chrome::teamColor(0) : kLedgerIdleLabel;
  v.rightColor = theyLead ? chrome::teamColor(1) : kLedgerIdleLabel;
  v.signedFill = ledgerSignedFill(v.split.theirs, v.split.mine);
  return v;
}

NodePtr LedgerPanel::build() {
  auto v = view();
  // Colour 0 goes to the viewer's side and 1 to the other, whatever the real team numbers are.
  track_->update({v.signedFill, chrome::teamColor(0), chrome::teamColor(1), v.owner, config_.glow});
  track_->setKey(config_.ledgerKey);
  auto label = [](const std::string& text, Color color) {
    ui::TextStyle s;
    s.size = 15;
    s.weight = 800;
    s.color = color;
    return make<ui::SizedBox>(kLabelWidth, std::nullopt, make<ui::Text>(text, s, ui::TextAlign::center));
  };
  auto row = make<ui::Row>(std::vector<NodePtr>{label(v.leftLabel, v.leftColor), make<ui::SizedBox>(8.0, std::nullopt),
                                                make<ui::Expanded>(track_), make<ui::SizedBox>(8.0, std::nullopt),
                                                label(v.rightLabel, v.rightColor)},
                           ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                           ui::MainAxisSize::max});
  return make<ui::Padding>(ui::EdgeInsets::symmetric(16, 0), row);
}

}  // namespace zepo::table
