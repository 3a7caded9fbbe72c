/*
 * Works out trick targets from a bid and animates their change during a bid beat. Mounting and
 * each update go through sync(), which starts, keeps or drops the controller; its ticks mark the
 * component for rebuild, and build() hands what frame() computes to the configured line builder.
 * The controller exists only while the line is mounted, so frame() also has an answer for when
 * there is none.
 */
#include "app/table/bid_score_line.hpp"

#include <algorithm>

#include "app/chrome/theme.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

BidCaps capsForBid(int amount, int myTeam, int bidderSeat) {
  // Seat parity gives the team, so myTeam must be 0 or 1: a bid of 6 from seat 3 is 3 mine, 6
  // theirs for team 0, and the reverse for team 1.
  bool ours = (bidderSeat & 1) == myTeam;
  return ours ? BidCaps{amount, 9 - amount} : BidCaps{9 - amount, amount};
}

std::optional<BidCaps> stackCapacities(const game::boli::PlayerView& view, int myTeam) {
  if (!view.highestBid) return std::nullopt;
  int bidder = view.bidderSeat ? *view.bidderSeat : view.highestBid->seat;
  return capsForBid(view.highestBid->amount, myTeam, bidder);
}

double BidBeatPhases::capsSwitch(bool ownNonAutoBid) {
  double chip = ownNonAutoBid ? 0 : kChipMs;
  // With the chip this is 780 / 1200 = 0.65, without it 360 / 780, about 0.46.
  return (chip + kOrbMs) / (chip + kOrbMs + kCapsMs);
}

BidScoreFrame BidScoreFrame::at(double t, bool ownNonAutoBid, const std::optional<BidCaps>& before,
                                const BidCaps& after) {
  double b2 = BidBeatPhases::capsSwitch(ownNonAutoBid);
  BidScoreFrame f;
  if (t > b2) {
    f.caps = after;
    // Rescales the rest of the beat to 0..1: with b2 = 0.65, t = 0.825 gives 0.5. The inner clamp
    // keeps the divisor above zero.
    f.progress = std::clamp((t - b2) / std::clamp(1 - b2, 0.000001, 1.0), 0.0, 1.0);
  } else {
    f.caps = before.value_or(BidCaps{});
  }
  return f;
}

RoundScoreLineConfig boliRoundScoreLineConfig(const game::boli::PlayerView& view, int myTeam, const BidCaps& caps,
                                              std::optional<double> progress, const BoliScoreLineKeys& keys,
                                              const GameLayout& layout) {
  auto tricksOf = [&](int team) {
    return team >= 0 && team < int(view.tricksWon.size()) ? view.tricksWon[team] : 0;
  };
  RoundScoreLineConfig c;
  // Colours go by side, not by team number: the viewer's team takes colour 0 even when myTeam is
  // 1.
  c.myColor = chrome::teamColor(0);
  c.theirColor = chrome::teamColor(1);
  c.myTricks = tricksOf(myTeam);
  c.theirTricks = tricksOf(1 - myTeam);
  c.myTarget = caps.mine;
  c.theirTarget = caps.theirs;
  c.trumpSuit = view.queltSuit;
  c.myStackKey = keys.myStack;
  c.theirStackKey = keys.theirStack;
  c.badgeKey = keys.badge;
  c.emerge = progress;
  c.badgeSize = layout.badgeSize;
  c.sideGap = layout.badgeGap;
  c.dotSize = layout.dotSize;
  c.dotGap = layout.dotGap;
  return c;
}

BidScoreLine::BidScoreLine(BidScoreLineConfig config) : config_(std::move(config)) {}
BidScoreLine::~BidScoreLine() = default;

bool BidScoreLine::wantsAnimation() const {
  return config_.animating && config_.beatNumber && config_.capsAfter && config_.duration.count() > 0;
}

double BidScoreLine::beatValue() const { return beat_ ? beat_->value() : 0; }

BidScoreFrame BidScoreLine::frame() const {
  if (wantsAnimation() && beat_ && animatedBeat_ == config_.beatNumber) {
    return BidScoreFrame::at(beat_->value(), config_.ownNonAutoBid, config_.capsBefore, *config_.capsAfter);
  }
  if (wantsAnimation()) {
    // Not started yet (before mounting): the beat's first frame.
    return BidScoreFrame::at(0, config_.ownNonAutoBid, config_.capsBefore, *config_.capsAfter);
  }
  // At rest no progress is set; the new targets win over the old, and with neither both stay
  // empty.
  BidScoreFrame f;
  f.caps = config_.capsAfter ? *config_.capsAfter : config_.capsBefore.value_or(BidCaps{});
  return f;
}

void BidScoreLine::sync() {
  if (!isMounted()) return;
  if (!wantsAnimation()) {
    beat_.reset();
    animatedBeat_.reset();
    return;
  }
  // Rebuilds during the same beat must not restart the run.
  if (animatedBeat_ == config_.beatNumber && beat_) return;
  // A new beat number: a fresh run over the beat's (possibly shortened) length.
  animatedBeat_ = config_.beatNumber;
  beat_ = std::make_unique<ui::AnimationController>(tree()->ticker(), config_.duration);
  beat_->addListener([this] {
    if (!isMounted()) return;
    markNeedsBuild();
    auto f = frame();
    if (f.progress && *f.progress >= 1 && config_.capsAfter && settledBeat_ != config_.beatNumber) {
      // Set before the callback and kept through unmounting, so a beat replayed after a remount
      // does not report again.
      settledBeat_ = config_.beatNumber;
      if (config_.onSettled) config_.onSettled(*config_.capsAfter);
    }
  });
  beat_->forward(0.0);
}

void BidScoreLine::didMount() { sync(); }

void BidScoreLine::didUnmount() {
  beat_.reset();
  animatedBeat_.reset();
}

void BidScoreLine::update(BidScoreLineConfig config) {
  config_ = std::move(config);
  sync();
  markNeedsBuild();
}

ui::NodePtr BidScoreLine::build() {
  auto f = frame();
  if (!config_.line) return ui::make<ui::SizedBox>(0.0, 0.0);
  return config_.line(f.caps, f.progress);
}

}  // namespace zepo::table
