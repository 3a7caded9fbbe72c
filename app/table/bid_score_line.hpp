// Boli's score line between the ledger and the table: each team's tricks of
// the hand against its target. During a bid beat the targets switch to the
// new bid once its chip and orb have flown, and the change is animated over
// the rest of the beat.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "app/game/boli_model.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/score_line.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::table {

// The two teams' trick targets of a hand, relative to the viewer.
struct BidCaps {
  std::optional<int> mine;
  std::optional<int> theirs;
  bool operator==(const BidCaps&) const = default;
};

// A bid of `amount` by `bidderSeat`: the bidder's team gets the amount, the
// other team 9 - amount.
BidCaps capsForBid(int amount, int myTeam, int bidderSeat);
// The targets of a view: none without a highest bid or a bidder (the
// bidder's seat, else the highest bid's seat).
std::optional<BidCaps> stackCapacities(const game::boli::PlayerView& view, int myTeam);

// The phases of a bid beat: the chip (none for the user's own bid that was
// not auto-played), the orb, then the targets.
struct BidBeatPhases {
  static constexpr double kChipMs = 420;
  static constexpr double kOrbMs = 360;
  static constexpr double kCapsMs = 420;
  // The share of the beat after which the new targets show.
  static double capsSwitch(bool ownNonAutoBid);
};

// One frame of the line: the targets shown and the progress of the change.
struct BidScoreFrame {
  BidCaps caps;
  std::optional<double> progress;
  static BidScoreFrame at(double t, bool ownNonAutoBid, const std::optional<BidCaps>& before, const BidCaps& after);
};

struct BidScoreLineConfig {
  std::optional<int> beatNumber;
  bool animating = false;  // a bid_made beat with an amount and a seat runs
  rt::Millis duration{0};
  bool ownNonAutoBid = false;
  std::optional<BidCaps> capsBefore;
  std::optional<BidCaps> capsAfter;
  std::function<void(const BidCaps&)> onSettled;
  // Builds the line for the targets and the progress of their change.
  std::function<ui::NodePtr(const BidCaps&, std::optional<double> progress)> line;
};

// The keys the Boli screen gives the line's parts.
struct BoliScoreLineKeys {
  std::string myStack, theirStack, badge;
};
// The Boli screen's line: tricks of my team and theirs against the targets,
// the quelt suit on the badge, the target change's progress as emergence;
// no feed (Boli's tricks reach the stacks through the effect layer).
RoundScoreLineConfig boliRoundScoreLineConfig(const game::boli::PlayerView& view, int myTeam, const BidCaps& caps,
                                              std::optional<double> progress, const BoliScoreLineKeys& keys,
                                              const GameLayout& layout);

class BidScoreLine : public ui::Component {
 public:
  explicit BidScoreLine(BidScoreLineConfig config);
  ~BidScoreLine() override;
  void update(BidScoreLineConfig config);

  // What is shown now.
  BidScoreFrame frame() const;
  double beatValue() const;
  std::string typeName() const override { return "BidScoreLine"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  bool wantsAnimation() const;
  void sync();

  BidScoreLineConfig config_;
  std::unique_ptr<ui::AnimationController> beat_;
  std::optional<int> animatedBeat_;
  std::optional<int> settledBeat_;
};

}  // namespace zepo::table
