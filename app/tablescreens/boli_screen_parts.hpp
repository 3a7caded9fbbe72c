// Small parts of the Boli table screen: the waiting spinner, the kick toast,
// the card flying onto the trick, the hand-over and match-over banners and
// the options menu.
#pragma once

#include <functional>
#include <map>
#include <vector>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/game/cards.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::tablescreens {

// A progress ring in 0xFFFFCF40.
ui::NodePtr boliSpinner();
// The toast across the top edge, keyed "boli-toast".
ui::NodePtr boliToast(const std::string& text);

struct BoliCardFlight {
  game::Card card;
  // Root-local points, measured on the first frame; none skips the card.
  std::function<std::optional<ui::Point>()> from, to;
};

struct BoliFlyingCardConfig {
  std::vector<BoliCardFlight> cards;  // painted in this order
  table::CardSize size;
  rt::Millis duration{0};
  // The trick sweep: the cards shrink and fade as they reach the winner.
  bool sweep = false;
};

// Cards flying over one beat: the card a seat plays, from its origin to the
// seat's trick slot, or the won trick swept to the winner's seat.
class BoliFlyingCard : public ui::Component {
 public:
  explicit BoliFlyingCard(BoliFlyingCardConfig config);
  ~BoliFlyingCard() override;
  double progress() const { return controller_ ? controller_->value() : 0; }
  std::string typeName() const override { return "BoliFlyingCard"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  BoliFlyingCardConfig config_;
  std::vector<std::optional<ui::Point>> from_, to_;
  bool measured_ = false;
  std::unique_ptr<ui::AnimationController> controller_;
};

// Cross-fades its content (320 ms, ease-out both ways) whenever the content's
// identity changes; the same identity just shows the new content.
class BoliCrossFade : public ui::Component {
 public:
  static constexpr rt::Millis kDuration{320};
  BoliCrossFade();
  ~BoliCrossFade() override;
  void show(const std::string& identity, ui::NodePtr child);
  const std::string& identity() const { return identity_; }
  bool fading() const { return fade_ && fade_->isAnimating(); }
  std::string typeName() const override { return "BoliCrossFade"; }

 protected:
  ui::NodePtr build() override;
  void didUnmount() override;

 private:
  std::string identity_;
  ui::NodePtr current_, previous_;
  std::unique_ptr<ui::AnimationController> fade_;
};

// The points of a hand flying from the banner into the ledger's track.
struct BoliEffectFlightConfig {
  std::string text;
  ui::Color color;
  rt::Millis duration{550};  // of the whole animation
  double start = 0;          // share of the animation before the points fly
  // Root-local ends, measured on the frames before the flight starts.
  std::function<std::optional<ui::Point>()> from, to;
};

class BoliEffectFlight : public ui::Component {
 public:
  static constexpr rt::Millis kFlight{550};
  explicit BoliEffectFlight(BoliEffectFlightConfig config);
  ~BoliEffectFlight() override;
  double value() const { return controller_ ? controller_->value() : 0; }
  // Progress of the points' flight (none before it starts).
  std::optional<double> flightProgress() const;
  bool measured() const { return from_ && to_; }
  std::string typeName() const override { return "BoliEffectFlight"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  BoliEffectFlightConfig config_;
  std::optional<ui::Point> from_, to_;
  std::unique_ptr<ui::AnimationController> controller_;
};

// Where a hand_won beat of `ms` ends the banner's entrance and starts the
// flight, as shares of the beat.
struct BoliHandOverPhases {
  double entryEnd = 0;
  double flightStart = 0;
  static BoliHandOverPhases of(double ms);
};

struct BoliHandOverConfig {
  bool handWon = false;    // a hand_won beat runs
  int beatNumber = -1;
  rt::Millis beatDuration{0};
  bool manualFlight = false;  // the banner was closed: the points fly
  bool matchOver = false;  // the match is complete and no beat runs
  int myTeam = 0;
  std::optional<int> team;
  std::optional<int> points;
  std::optional<bool> bidderSucceeded;
  std::optional<int> winner;
  int lead = 0;  // before the hand while its beat runs
  int leadingTeam = 0;
  std::string bannerKey, effectKey;
  bool busy = false;  // a share runs: taps are ignored
  std::function<void()> onDismiss;
  std::string primaryLabel;
  std::function<void()> onPrimary;
  std::function<void()> onSecondary;  // none: no secondary button
};

// The banner over the table at the end of a hand ("Close") and of the match
// (primary "Play Again" or "Back to Home", secondary "Quit"). Buttons are
// keyed "boli-banner-close", "boli-banner-primary", "boli-banner-secondary".
class BoliHandOverLayer : public ui::Component {
 public:
  explicit BoliHandOverLayer(BoliHandOverConfig config);
  ~BoliHandOverLayer() override;
  void update(BoliHandOverConfig config);
  const BoliHandOverConfig& config() const { return config_; }
  // "You won the match" / "They won the match" / "+3" ... as shown.
  std::string title() const;
  std::string effectText() const;
  // The banner is drawn (not once the points fly).
  bool bannerShown() const;
  std::string typeName() const override { return "BoliHandOverLayer"; }

 protected:
  ui::NodePtr build() override;

 private:
  void syncButtons();
  BoliHandOverConfig config_;
  std::shared_ptr<chrome::PhysicalButton> close_, primary_, secondary_;
  std::unique_ptr<ui::AnimationController> beat_;
  int timedBeat_ = -1;
  bool shownLast_ = true;
};

struct BoliOptionsMenuConfig {
  bool online = false;
  std::function<void()> onClose;
  std::function<void()> onShareInvite;  // none: not shown
  std::function<void()> onRestart;      // none: not shown
  std::function<void()> onQuit;
};

// The options menu over a dimmed table: "Restart Match" (offline), "Share
// Invite" (with an invite), "Quit to Home" online or "Quit" offline, and
// "Close". Buttons are keyed "boli-menu-" + restart, share, quit, close.
class BoliOptionsMenu : public ui::Component {
 public:
  explicit BoliOptionsMenu(BoliOptionsMenuConfig config);
  ~BoliOptionsMenu() override;
  void update(BoliOptionsMenuConfig config);
  // The labels of the buttons shown, top to bottom.
  std::vector<std::string> labels() const;
  std::string typeName() const override { return "BoliOptionsMenu"; }

 protected:
  ui::NodePtr build() override;

 private:
  std::shared_ptr<chrome::PhysicalButton> button(const std::string& label, const std::string& key,
                                                 std::function<void()> onTap);
  BoliOptionsMenuConfig config_;
  std::map<std::string, std::shared_ptr<chrome::PhysicalButton>> buttons_;
};

}  // namespace zepo::tablescreens
