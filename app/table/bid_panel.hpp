// The Boli bid prompt: the user steps an amount between the current minimum
// and 8, sees what falling short would cost, and either passes or bids. A
// bid first flies the amount to the user's seat mark, then reports once.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/game/boli_model.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/suit_select_flight.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::table {

// A 44 x 44 round stepper with a 1.5 px border and no fill; the label is
// light when enabled and grey when not; a disabled stepper ignores taps.
class StepperButton : public ui::Component {
 public:
  static constexpr double kSide = 44;
  static constexpr Color kBorder = 0xFF2A2F38;
  static constexpr Color kEnabledInk = 0xFFF2F0EB;
  static constexpr Color kDisabledInk = 0xFF565C68;

  StepperButton(std::string label, bool enabled, std::function<void()> onTap);
  void update(std::string label, bool enabled, std::function<void()> onTap);
  bool enabled() const { return enabled_; }
  const std::string& label() const { return label_; }
  Color labelColor() const { return enabled_ ? kEnabledInk : kDisabledInk; }
  std::string typeName() const override { return "StepperButton"; }

 protected:
  ui::NodePtr build() override;

 private:
  std::string label_;
  bool enabled_;
  std::function<void()> onTap_;
  // Lives as long as the stepper, so that a press survives rebuilds.
  std::shared_ptr<ui::GestureDetector> tap_;
};

struct BidPanelConfig {
  int biddingRound = 1;
  int minimum = 1;
  std::optional<game::boli::Bid> highestBid;
  std::optional<std::string> bidderName;
  std::function<void(int amount)> onBid;
  std::function<void()> onPass;
  // Key of the component the amount lands on (the user's seat mark).
  std::optional<std::string> flightTarget;
  // The flight's drawing; none: `defaultPromptFlight`.
  PromptFlightBuilder flight;
  // Where the panel sits in the area it fills (the flight needs the whole
  // area).
  ui::Alignment alignment = ui::Alignment::center();
  // One row for the stepper and the buttons, smaller gaps (a short table).
  bool compact = false;
};

// What the panel shows for a configuration and the amount stepped so far.
struct BidPanelView {
  bool canBid = false;
  int lower = 8;
  int amount = 8;
  bool minusEnabled = false;
  bool plusEnabled = false;
  std::string title;
  std::string subtitle;
  std::optional<std::string> riskLine;
  std::string bidLabel;
  static BidPanelView of(const BidPanelConfig& config, int steppedAmount);
};

class BidPanel : public ui::Component {
 public:
  static constexpr rt::Millis kFly{420};
  static constexpr double kFadeShare = 0.35;

  explicit BidPanel(BidPanelConfig config);
  ~BidPanel() override;

  // New inputs from the screen's rebuild: a changed minimum resets the
  // amount unless a bid is already flying.
  void update(BidPanelConfig config);

  BidPanelView view() const { return BidPanelView::of(config_, amount_); }
  int amount() const { return view().amount; }
  bool flying() const { return flying_; }
  bool sent() const { return sent_; }
  double flyValue() const;
  double opacity() const;
  std::optional<Point> flightFrom() const { return from_; }
  std::optional<Point> flightTo() const { return to_; }

  // The controls (also reachable through their keys).
  void tapMinus();
  void tapPlus();
  void confirmBid();
  void pass();
  const std::string& keyPrefix() const { return keyPrefix_; }
  std::string amountKey() const { return keyPrefix_ + "-amount"; }
  std::string minusKey() const { return keyPrefix_ + "-minus"; }
  std::string plusKey() const { return keyPrefix_ + "-plus"; }
  std::string bidKey() const { return keyPrefix_ + "-bid"; }
  std::string passKey() const { return keyPrefix_ + "-pass"; }
  std::string panelKey() const { return keyPrefix_ + "-panel"; }
  // The texts "-title", "-subtitle" and "-risk" share the controls' prefix;
  // panelKey() is the band behind them.
  std::string typeName() const override { return "BidPanel"; }

 protected:
  ui::NodePtr build() override;
  void didUnmount() override;

 private:
  BidPanelConfig config_;
  int amount_;
  bool flying_ = false;
  bool sent_ = false;
  std::optional<Point> from_, to_;
  std::unique_ptr<ui::AnimationController> fly_;
  std::string keyPrefix_;
  std::shared_ptr<StepperButton> minus_, plus_;
  std::shared_ptr<chrome::PhysicalButton> passButton_, bidButton_;
  std::shared_ptr<std::string> bidLabel_;
};

}  // namespace zepo::table
