// The round's tricks of both teams: two rows of dots with the trump badge
// between them. The dots can emerge from the badge at a round's start, and
// the line can feed the round into the match score with a flying orb.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "app/game/cards.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::Color;
using ui::Point;
using ui::Size;

// Dots in a row: the target clamped to 1 ... 8 when it is given and above 0,
// else the trick count clamped to 1 ... 8.
int teamStackSlots(std::optional<int> target, int count);
// Emergence of dot i of n at e: the dots slide out of the badge 0.07 apart.
double stackEmergeT(int i, int n, double e);
// Centre of a dot of the stack keyed `stackKey`, in root coordinates: index
// 0 is the dot nearest the badge; an index beyond the slots gives the
// farthest one. None when the stack is not laid out or slots < 1.
std::optional<Point> teamStackDotCenterGlobal(const ui::Tree& tree, bool alignEnd, int dotIndex, int slots,
                                              const std::string& stackKey);

struct TeamStackConfig {
  Color color;
  int count = 0;
  std::optional<int> target;
  bool alignEnd = false;  // the row ends at the badge (our row, on its left)
  double dotSize = 16;
  double dotGap = 6;
  std::optional<double> emerge;
  double reach = 0;   // from the row's end to the badge's centre
  std::string key;    // the row's box; dots are keyed key + "-dot-" + index
  bool operator==(const TeamStackConfig&) const = default;
};

// A row of up to eight dots, (8 dot + 7 gap) wide and one dot high. Filling
// or emptying a dot animates over 280 ms (colours ease out, the size eases
// out with an overshoot); the first showing does not animate.
class TeamStack : public ui::Component {
 public:
  static constexpr ui::Millis kDotDuration{280};
  explicit TeamStack(TeamStackConfig config);
  ~TeamStack() override;
  void update(TeamStackConfig config);
  const TeamStackConfig& config() const { return config_; }
  int slots() const { return teamStackSlots(config_.target, config_.count); }
  int filled() const;
  // Dot i's x (left edge) in the row before emergence.
  double dotLeft(int i) const;
  // Filled share (0 empty ... 1 filled) and scale of dot i shown now.
  double dotFill(int i) const;
  double dotScale(int i) const;
  // Dots painted so far (each paint of one dot counts).
  int dotPaints() const { return dotPaints_; }
  std::string typeName() const override { return "TeamStack"; }

 protected:
  ui::NodePtr build() override;

 private:
  struct Dot {
    std::unique_ptr<ui::AnimatedValue<double>> fill;
    std::unique_ptr<ui::AnimatedValue<double>> scale;
    bool shown = false;
  };
  void syncDots();
  TeamStackConfig config_;
  std::array<Dot, 8> dots_;
  int dotPaints_ = 0;
};

struct RoundScoreLineConfig {
  Color myColor;
  Color theirColor;
  int myTricks = 0;
  int theirTricks = 0;
  std::optional<int> myTarget;
  std::optional<int> theirTarget;
  std::optional<game::Suit> trumpSuit;
  std::optional<std::string> badgeLabel;
  std::string myStackKey, theirStackKey, badgeKey;
  std::optional<double> feed;  // present while the round feeds the match score
  Point feedTravel;            // screen units, from the feeding row's centre
  std::optional<bool> feedMine;
  std::optional<double> emerge;
  // Metrics (GameLayout): badge size, side gap, dot size and gap.
  double badgeSize = 36;
  double sideGap = 14;
  double dotSize = 16;
  double dotGap = 6;
  bool operator==(const RoundScoreLineConfig&) const = default;
};

// The feeding animation at v: the fades and the orb (line units).
struct ScoreFeedFrame {
  double feedingOpacity = 1;  // the feeding row: 1 - a2
  double othersOpacity = 1;   // badge and the other row: 1 - a1
  bool orbShown = false;
  Point orbCenter;
  double orbSize = 0;
  double orbOpacity = 0;
  static ScoreFeedFrame at(double feed, bool mine, Point travel, double downScale, double rowWidth,
                           double lineWidth, double height, double dotSize);
  bool operator==(const ScoreFeedFrame&) const = default;
};

class RoundScoreLine : public ui::Component {
 public:
  static constexpr double kSidePadding = 46;
  static constexpr double kTopPadding = 6;
  explicit RoundScoreLine(RoundScoreLineConfig config);
  void update(RoundScoreLineConfig config);
  const RoundScoreLineConfig& config() const { return config_; }
  double rowWidth() const { return 8 * config_.dotSize + 7 * config_.dotGap; }
  double lineWidth() const { return 2 * rowWidth() + 2 * config_.sideGap + config_.badgeSize; }
  double lineHeight() const { return std::max(config_.dotSize, config_.badgeSize); }
  // The down-scale used at the last layout (1 when it fits).
  double downScale() const { return downScale_; }
  TeamStack& myStack() { return *my_; }
  TeamStack& theirStack() { return *their_; }
  std::string typeName() const override { return "RoundScoreLine"; }

 protected:
  ui::NodePtr build() override;

 private:
  TeamStackConfig stackConfig(bool mine) const;
  // The feed's frame at `feed` with this line's metrics.
  ScoreFeedFrame feedFrame(double feed, const RoundScoreLineConfig& c) const;
  // Whether `next` shows what the line shows now (a tick of the feed before
  // its fades start).
  bool showsAsNow(const RoundScoreLineConfig& next) const;
  ui::NodePtr content(double downScale);
  ui::NodePtr badge();
  // `child` faded by `opacity` from an image of it kept in `kept`. The image
  // stays from one rebuild to the next while `child` does: a tick of the
  // feed changes the opacity and paints nothing under it again.
  static ui::NodePtr faded(std::shared_ptr<ui::RepaintBoundary>& kept, double opacity, const ui::NodePtr& child);
  RoundScoreLineConfig config_;
  std::shared_ptr<TeamStack> my_, their_;
  ui::NodePtr badge_;  // made again when what it shows changes
  RoundScoreLineConfig badgeShown_;
  std::shared_ptr<ui::RepaintBoundary> myKept_, theirKept_, badgeKept_;
  double downScale_ = 1;
};

}  // namespace zepo::table
