// The panel in which a player names the trump suit: four aces, and for the
// trump game the choice to defer to the 11th or 13th card. Asked for by
// another player, the panel first grows out of that player's "trump?" chip.
// A pick flies to the trump badge before it is reported, exactly once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/game/cards.hpp"
#include "app/table/game_layout.hpp"
#include "app/table/suit_select_flight.hpp"
#include "app/table/trump_badge.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::table {

struct SuitSelectConfig {
  std::string title;
  std::string subtitle;
  std::function<void(game::Suit)> onSuit;
  // Key of the trump badge, where a pick lands.
  std::optional<std::string> badgeKey;
  // With a callback the "11th" and "13th" choices are shown.
  std::function<void(int position)> onDefer;
  // Key of the asking player's avatar: the panel grows out of their chip.
  std::optional<std::string> askerKey;
  std::string askerText = "trump?";
  // The pick's flight drawing; none: `defaultPromptFlight`.
  PromptFlightBuilder flight;
};

// The frame of the prompt for an entry value v (eased) and a pick value p.
struct SuitSelectFrame {
  double panelEntry = 1;    // e
  double panelFade = 1;
  double choicesFade = 1;
  double exitPull = 0;      // x
  Point panelOffset;
  double panelScale = 1;
  double panelOpacity = 1;
  // The chip while entering: centre, scale and opacity.
  std::optional<Point> chipCenter;
  double chipScale = 1;
  double chipOpacity = 0;
  static SuitSelectFrame at(double v, std::optional<double> pick, bool hasAsker, std::optional<Point> chipStart,
                            std::optional<Point> panelCenter, bool entering);
};

class SuitSelectPrompt : public ui::Component {
 public:
  static constexpr rt::Millis kEntry{380};
  static constexpr rt::Millis kPick{420};
  static constexpr double kAlignY = -0.18;
  static constexpr Size kChip{72, 28};
  static constexpr double kChipRise = 36;

  explicit SuitSelectPrompt(SuitSelectConfig config);
  ~SuitSelectPrompt() override;

  const SuitSelectConfig& config() const { return config_; }
  bool entering() const;
  double entryValue() const;
  double pickValue() const;
  std::optional<game::Suit> pickedSuit() const { return pickedSuit_; }
  std::optional<int> pickedPosition() const { return pickedPosition_; }
  bool reported() const { return reported_; }
  std::optional<Point> flightFrom() const { return from_; }
  std::optional<Point> flightTo() const { return to_; }
  std::optional<Point> chipStart() const { return chipStart_; }
  std::optional<Point> panelCenter() const { return panelCenter_; }
  SuitSelectFrame frame() const;

  void pickSuit(game::Suit suit);
  void pickDefer(int position);

  std::string layerKey() const { return prefix_ + "-layer"; }
  std::string panelKey() const { return prefix_ + "-panel"; }
  std::string slotKey(game::Suit suit) const;
  std::string deferKey(int position) const { return prefix_ + "-defer-" + std::to_string(position); }
  std::string dividerKey() const { return prefix_ + "-divider"; }
  std::string chipKey() const { return prefix_ + "-chip"; }
  std::string typeName() const override { return "SuitSelectPrompt"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void tryMeasureEntry();
  std::optional<Point> keyCenter(const std::string& key) const;
  std::optional<Point> askerChipStart() const;
  void completeExitPoints();
  Point flightEnd() const;
  void startPick();
  ui::NodePtr buildPanel(const SuitSelectFrame& f);

  SuitSelectConfig config_;
  std::string prefix_;
  std::unique_ptr<ui::AnimationController> entry_, pick_;
  ui::TickId frameWait_ = 0;
  ui::FrameTicker* waitTicker_ = nullptr;
  bool measured_ = false;
  bool reported_ = false;
  std::optional<game::Suit> pickedSuit_;
  std::optional<int> pickedPosition_;
  std::optional<Point> from_, to_, chipStart_, panelCenter_;
  std::map<game::Suit, std::shared_ptr<ui::GestureDetector>> slotTaps_;
  std::map<int, std::shared_ptr<chrome::PhysicalButton>> deferButtons_;
};

}  // namespace zepo::table
