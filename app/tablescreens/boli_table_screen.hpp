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
#include "app/shell/preferences.hpp"
#include "app/ui/component.hpp"

namespace zepo::online {
class VoiceChatController;
}
namespace zepo::social {
class FriendsController;
}

namespace zepo::tablescreens {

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

  struct State;  // everything the screen keeps between rebuilds
  // For tests: the screen's state (read-only use).
  const State& state() const { return *state_; }

 private:
  BoliTableScreenConfig config_;
  std::unique_ptr<State> state_;
};

}  // namespace zepo::tablescreens
