// The trump game's match score: the round wins of both teams as two bars
// pulling towards each other on a tug track to 7.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/table/score_track.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::table {

inline constexpr int kScorePanelTarget = 7;
inline constexpr Color kScoreLoserColor = 0xFF565C68;

struct ScorePanelConfig {
  std::vector<int> roundWins;  // by team
  int mySeat = 0;
  std::string myScoreKey, theirScoreKey;
  std::optional<bool> endTeamMine;  // while a round or match end is shown: won by our team?
};

enum class ScoreWinner { none, mine, theirs };

// The layout of one half of the tug track for a track of width W.
struct TugHalf {
  double left = 0;
  double width = 0;
  double fill = 0;      // share of the half that is filled
  bool winner = false;
  bool loser = false;
  bool shutOut = false;  // its team won while the other fill is 0
  bool energized = false;
};
struct TugTrack {
  ScoreWinner winner = ScoreWinner::none;
  int mine = 0, theirs = 0;
  Color myColor, theirColor;
  TugHalf my, their;
  // Mine = roundWins[mySeat mod 2].
  static TugTrack of(const ScorePanelConfig& config, double width);
};

class ScorePanel : public ui::Component {
 public:
  static constexpr ui::Millis kMove{720};
  static constexpr ui::Millis kFill{480};
  static constexpr double kTrackHeight = 24;
  explicit ScorePanel(ScorePanelConfig config);
  ~ScorePanel() override;
  void update(ScorePanelConfig config);
  const ScorePanelConfig& config() const { return config_; }
  // The fills shown now (0 ... 1 of each half).
  double shownFill(bool mine) const;
  ScoreTrackFill* fill(bool mine) const { return (mine ? myFill_ : theirFill_).get(); }
  std::string typeName() const override { return "ScorePanel"; }

 protected:
  ui::NodePtr build() override;

 private:
  // A value that runs from where it is to a new target with a per-run
  // duration and curve.
  struct Tween {
    std::unique_ptr<ui::AnimationController> controller;
    double from = 0, to = 0;
    ui::Curve curve = ui::curves::linear;
    double value() const;
    void run(double target, ui::Millis duration, ui::Curve curve);
    void jump(double target);
  };
  ui::NodePtr track(double width);
  ui::NodePtr half(const TugTrack& t, bool mine, double width);
  ui::NodePtr targetBadge(double width);
  void retarget(bool first);

  ScorePanelConfig config_;
  // Geometry of the halves as a + b W (affine in the track width), eased.
  Tween myLeftA_, myLeftB_, myWidthA_, myWidthB_, theirLeftA_, theirLeftB_, theirWidthA_, theirWidthB_;
  Tween myFillTween_, theirFillTween_;
  std::shared_ptr<ScoreTrackFill> myFill_, theirFill_;
  // The track, built again on each tick of the tweens (the counts beside it
  // stay), and its target badge, which never changes.
  std::shared_ptr<ui::LayoutBuilder> track_;
  ui::NodePtr targetBadge_;
};

}  // namespace zepo::table
