// Boli's race to a lead of 50 at the top of the table: the lead and the team
// that holds it, drawn as one track whose fill grows from the leader's end
// towards "50" at the other end. Also the small rules the hand-end effect
// and the sharing use to talk about the lead.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/game/boli_model.hpp"
#include "app/table/score_track.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::table {

inline constexpr int kLedgerTarget = 50;
inline constexpr Color kLedgerIdleLabel = 0xFF565C68;

// The lead split by side: the leading team's share is the lead, the other 0.
struct LedgerSplit {
  int mine = 0;
  int theirs = 0;
  static LedgerSplit of(int lead, int leadingTeam, int myTeam);
};

// Positive for my team (my lead / 50), negative for theirs, clamped to -1 ... 1.
double ledgerSignedFill(int theirLead, int myLead);
// Whether the track is mine once a hand awards `points` to `awardedTeam`
// (the lead and leading team are those before the hand).
bool viewerProgressTrackIsUs(int awardedTeam, int lead, int leadingTeam, int myTeam, int points);
// "+3" toward the leader, else "\u22123" (minus sign).
std::string handEffectCopy(bool towardLeader, int points);

// The track itself: background in the side's colour at 22 %, the fill a
// ScoreTrackFill from my end or theirs; the drawn value eases to a new
// signed fill over 480 ms.
class LedgerRaceTrack : public ui::Component {
 public:
  static constexpr rt::Millis kMove{480};
  static constexpr double kHeight = 8;
  struct Config {
    double signedFill = 0;
    Color myColor;
    Color theirColor;
    bool owner = true;  // the empty track is mine
    bool glow = false;
  };
  explicit LedgerRaceTrack(Config config);
  ~LedgerRaceTrack() override;
  void update(Config config);
  const Config& config() const { return config_; }
  // The value drawn now.
  double shownValue() const;
  bool shownMine() const;
  Color shownColor() const;
  std::string typeName() const override { return "LedgerRaceTrack"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  Config config_;
  std::unique_ptr<ui::AnimatedValue<double>> value_;
  std::shared_ptr<ScoreTrackFill> fill_;
};

struct LedgerPanelConfig {
  game::boli::MatchState match;  // lead, leadingTeam and dealerSeat are read
  int mySeat = 0;
  std::string ledgerKey = "ledger";
  bool glow = false;
};

class LedgerPanel : public ui::Component {
 public:
  static constexpr double kLabelWidth = 22;

  explicit LedgerPanel(LedgerPanelConfig config);
  void update(LedgerPanelConfig config);

  // What the row shows.
  struct View {
    LedgerSplit split;
    bool owner = true;
    std::string leftLabel, rightLabel;
    Color leftColor, rightColor;
    double signedFill = 0;
  };
  View view() const;
  const std::shared_ptr<LedgerRaceTrack>& track() const { return track_; }
  std::string typeName() const override { return "LedgerPanel"; }

 protected:
  ui::NodePtr build() override;

 private:
  LedgerPanelConfig config_;
  std::shared_ptr<LedgerRaceTrack> track_;
};

}  // namespace zepo::table
