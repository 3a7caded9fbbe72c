// The end of a Boli hand and of the match: the hand-over banner ("We won the
// bid", the points with their sign, who bid what and how it went), the
// points flying from the banner into the filled part of the ledger's track,
// and the match-over banner with sharing, "Play Again" and "Back to Home".
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/chrome/chrome_buttons.hpp"
#include "app/game/boli_model.hpp"
#include "app/player/boli_play.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::tablescreens {

using ui::Point;

inline constexpr rt::Millis kBoliHandEffectFlight{550};
inline constexpr double kBoliBannerEntranceShare = 0.14;

// One finished hand as the banner shows it.
struct HandOverInfo {
  int awardedTeam = 0;
  int points = 0;
  std::optional<bool> bidderSucceeded;  // none: nobody bid
  std::optional<std::string> bidderName;
  std::optional<int> bidAmount;
  std::array<int, 2> tricksWon{0, 0};  // by team number
  bool towardLeader = true;            // the points add to the leader's lead (or nobody leads)

  // From the hand_won play (else the outcome computed from the view); none
  // when neither tells the team and the points. `display` holds the lead
  // before the hand.
  static std::optional<HandOverInfo> of(const player::BoliPlay* play, const game::boli::PlayerView& view,
                                        const game::boli::MatchState& display,
                                        const std::function<std::string(std::optional<int>)>& nameOf);
};

// The hand-over banner's texts for the user's team.
struct BoliHandOverTexts {
  bool ours = false;                    // the user's team scores: accent colour 0, else 1
  std::optional<std::string> headline;  // none after a hand nobody bid on
  std::string points;                   // "+3" / "−3"
  std::string detail;                   // "Ana bid 7 and made it (7–2)"
  static BoliHandOverTexts of(const HandOverInfo& info, int myTeam);
};

// The match-over banner's texts for the user's team.
struct BoliMatchOverTexts {
  bool won = false;
  std::string title;     // "You Win!" / "You Lose"
  std::string subtitle;  // "You reached 50 first" / "They reached 50 first"
  std::string names;     // the winners in the roster, ", " between; may be empty
  static BoliMatchOverTexts of(int winner, int myTeam, const std::vector<game::PlayerInfo>& roster);
};

// Where a hand_won beat of `ms` ends the banner's entrance and starts the
// points' flight, as shares of the beat.
struct BoliHandOverPhases {
  double entryEnd = 0;
  double flightStart = 0;
  static BoliHandOverPhases of(double ms);
  // Whether the flight is measured at t (once the banner is in).
  bool measuresAt(double t) const;
};

// The banner's entrance at v (share of the entry phase): fully in at 14 %.
struct BoliBannerEntrance {
  double opacity = 1;
  double scale = 1;
  static BoliBannerEntrance at(double v);
};

// The points flying from the banner to the ledger.
struct BoliHandEffectFlight {
  Point from, to;
  std::string text;
  ui::Color color;
};

// One frame of the flying points: eased in and out, shrinking to 55 %,
// fading over the last 18 %.
struct HandEffectFlyFrame {
  Point center;
  double scale = 1;
  double opacity = 1;
  static HandEffectFlyFrame at(double progress, Point from, Point to);
};

// The middle of the filled part of the ledger's track (`track` is its box)
// for a lead of `value`: measured from the left for the user's side and
// from the right for the other side; at least 2 % of the track.
Point boliFilledLedgerCenter(const ui::Rect& track, bool fromRight, int value);

// The lead the ledger's fill shows after the hand, on the side whose track
// it is; below 1 the hand's points.
struct BoliEffectTarget {
  bool fromRight = false;
  int fill = 0;
  static BoliEffectTarget of(int awardedTeam, int points, int lead, int leadingTeam, int myTeam);
};

// Draws the flying points over its parent. With `start` > 0 it runs over a
// whole hand_won beat and flies only in its last share; `flight` may be
// given later (measured once the banner is in).
class BoliEffectFlyOverlay : public ui::Component {
 public:
  struct Config {
    std::optional<BoliHandEffectFlight> flight;
    rt::Millis duration = kBoliHandEffectFlight;
    double start = 0;
    // Called on the frames of the measuring window (automatic flight).
    std::function<void()> onMeasure;
    std::optional<BoliHandOverPhases> phases;
  };
  explicit BoliEffectFlyOverlay(Config config);
  ~BoliEffectFlyOverlay() override;
  void update(Config config);
  const Config& config() const { return config_; }
  double value() const { return controller_ ? controller_->value() : 0; }
  // Progress of the points' flight, none before it starts.
  std::optional<double> flightProgress() const;
  std::string typeName() const override { return "BoliEffectFlyOverlay"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  Config config_;
  std::unique_ptr<ui::AnimationController> controller_;
};

// The round "Share" and "Close" buttons of the result banners.
std::shared_ptr<chrome::PhysicalButton> boliResultShareButton(std::function<void()> onTap, ui::Color color);
std::shared_ptr<chrome::PhysicalButton> boliResultDismissButton(std::function<void()> onTap);

struct BoliHandOverConfig {
  player::BoliPlayPtr play;  // the hand_won play; none: the match is over and idle
  int beatNumber = -1;
  rt::Micros beatDuration{0};
  std::optional<HandOverInfo> info;
  int mySeat = 0;
  std::optional<int> winner;  // the match's winning team
  std::vector<game::PlayerInfo> roster;
  std::string bannerKey, effectKey;
  bool manualFlight = false;
  bool shareBusy = false;
  std::function<void()> onDismiss;
  std::string primaryLabel;
  std::function<void()> onPrimary;
  std::function<void()> onSecondary;  // none: no "Back to Home" button
  std::function<void()> onShareHand;  // none: no share button on the hand banner
  std::function<void()> onShareMatch;
};

// Over the table while a hand_won beat runs or the match is complete and
// idle. Buttons are keyed "boli-banner-" + close, share, primary, secondary.
class BoliHandOverLayer : public ui::Component {
 public:
  explicit BoliHandOverLayer(BoliHandOverConfig config);
  ~BoliHandOverLayer() override;
  void update(BoliHandOverConfig config);
  const BoliHandOverConfig& config() const { return config_; }
  bool matchOver() const { return !config_.play; }
  double t() const { return controller_ ? controller_->value() : 0; }
  // The banner is drawn now (not once the points fly).
  bool bannerShown() const;
  // The entrance value while entering, else none.
  std::optional<double> entrance() const;
  std::string typeName() const override { return "BoliHandOverLayer"; }

 protected:
  ui::NodePtr build() override;
  void didUnmount() override;

 private:
  void syncClock();
  ui::NodePtr handBanner();
  ui::NodePtr matchBanner();
  ui::NodePtr outcomeButtons();
  std::function<void()> guarded(std::function<void()> f) const;
  // The button `id` made once by `create` and kept across builds (its press
  // and hover survive a rebuild), with its tap set anew.
  std::shared_ptr<chrome::PhysicalButton> kept(const std::string& id, std::function<void()> onTap,
                                               const std::function<std::shared_ptr<chrome::PhysicalButton>()>& create);

  BoliHandOverConfig config_;
  std::unique_ptr<ui::AnimationController> controller_;
  int clockBeat_ = -1;
  bool shownLast_ = false;
  std::map<std::string, std::shared_ptr<chrome::PhysicalButton>> buttons_;
  // The entering banner as one kept picture, faded and scaled on each tick.
  std::weak_ptr<ui::KeptPicture> picture_;
};

}  // namespace zepo::tablescreens
