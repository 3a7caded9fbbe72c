// The table of one Boli match (six seats, two teams of three) as the user's
// seat sees it, offline against computer players or online. The screen owns
// the presented state and the event player of the match and turns the user's
// input (cut, bid, pass, card, trump choice) into player actions.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/player/session_player_ports.hpp"
#include "app/rt/scheduler.hpp"
#include "app/session/stream.hpp"
#include "app/shell/preferences.hpp"
#include "app/ui/component.hpp"

namespace zepo::player {
class EventPlayer;
class PresentedState;
class BoliPlay;
class PlayerAction;
}
namespace zepo::game::boli {
struct MatchState;
struct PlayerView;
}
namespace zepo::table {
class CutDeckOverlay;
class BidPanel;
class SuitSelectPrompt;
class InteractiveHand;
class BidScoreLine;
}
namespace zepo::online {
class VoiceChatController;
}
namespace zepo::social {
class FriendsController;
}

namespace zepo::tablescreens {

class BoliHandOverLayer;
class BoliFlyingCard;

// The configuration the Boli host gives the screen, fields in this order.
struct BoliTableScreenConfig {
  player::BoliSessionPlayerPort* port = nullptr;  // outlives the screen
  std::function<void()> onQuit;
  std::function<void()> onRestart;  // offline only; empty online
  shell::TableBackgroundStyle tableStyle = shell::TableBackgroundStyle::black;
  std::optional<std::string> myAvatarPath;
  online::VoiceChatController* voiceChat = nullptr;          // optional
  const shell::VoiceChatPreference* voicePreference = nullptr;  // optional
  social::FriendsController* friends = nullptr;             // optional
  std::map<int, std::string> seatUserIds;
  std::map<int, std::string> seatUsernames;
  std::map<int, bool> seatMuted;
  std::function<void()> onShareInvite;  // online with an invite code only
  std::string mode = "offline";         // "online" or "offline"
  std::optional<int> aiLevel;           // offline only
  std::string gcMatchKey;
  std::function<void()> onMatchComplete;
  // The loop's scheduler (timers, the event player, the cut); none: the
  // scheduler of the tree the screen is mounted in.
  rt::Scheduler* scheduler = nullptr;
};

class BoliPlayerGameScreen : public ui::Component {
 public:
  explicit BoliPlayerGameScreen(BoliTableScreenConfig config);
  ~BoliPlayerGameScreen() override;

  BoliPlayerGameScreen(const BoliPlayerGameScreen&) = delete;
  BoliPlayerGameScreen& operator=(const BoliPlayerGameScreen&) = delete;

  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

  const BoliTableScreenConfig& config() const { return config_; }

  // The user's seat, as the port's session holds it.
  int mySeat() const;
  // "?" for no seat, the roster's name of the seat, else "Seat " and its number.
  std::string nameOf(std::optional<int> seat) const;
  // None before the screen is first mounted.
  player::EventPlayer* eventPlayer() const;
  player::PresentedState* presented() const;
  const std::optional<std::string>& toast() const;
  bool menuOpen() const;
  // Closes the options menu (the back action while it is open).
  void closeMenu();
  // The ledger glows for 480 ms once a hand's end has been shown.
  bool ledgerGlow() const;
  // The controls shown now (none when not shown), for tests and tools.
  table::CutDeckOverlay* cutOverlay() const;
  table::BidPanel* bidPanel() const;
  table::SuitSelectPrompt* queltPrompt() const;
  table::InteractiveHand* hand() const;
  BoliHandOverLayer* handOver() const;
  BoliFlyingCard* flyingCards() const;
  table::BidScoreLine* scoreLine() const;

  // A kick reported by the server: "<name> got kicked" across the top for
  // four seconds.
  void showKickedToast(int seat, const std::string& reason);

  struct State;  // everything the screen keeps between rebuilds

 private:
  void dispose();
  void rebuild();
  void act(const player::PlayerAction& action);
  void quit();
  void handleRestart();
  void pulseLedgerGlow();
  void onHandOverDismiss();
  std::optional<ui::Point> rootLocal(std::optional<ui::Point> global) const;
  std::optional<ui::Point> centerOf(const std::string& key) const;
  std::optional<ui::Point> flightOrigin(int seat, const player::BoliPlay* beat) const;
  void reportHandIfNeeded(const session::MatchViewPayload& payload, const game::boli::MatchState& display,
                          const player::BoliPlay& beat, int beatNumber, const game::boli::PlayerView& view);
  void syncBidCapAnimation(int myTeam, const player::BoliPlay* beat, bool tweenActive, int beatNumber,
                           const game::boli::PlayerView& view);

  BoliTableScreenConfig config_;
  std::unique_ptr<State> state_;
};

}  // namespace zepo::tablescreens
