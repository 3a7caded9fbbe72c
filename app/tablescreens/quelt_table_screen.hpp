// The Quelt table. It holds no game state of its own: everything it draws
// comes from the presented state that its event player animates beat by
// beat, and every gesture (a card played, a deck cut, a trump named or
// deferred) becomes a player action handed to the event player. Over the
// table it shows the cut overlays, the trump prompt, the options menu, the
// card flights and the round-over and match-over banners.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/game/card_labels.hpp"
#include "app/game/quelt_model.hpp"
#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/player/quelt_play.hpp"
#include "app/player/session_player_ports.hpp"
#include "app/rt/timer.hpp"
#include "app/shell/preferences.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/score_line.hpp"
#include "app/table/score_panel.hpp"
#include "app/table/suit_select.hpp"
#include "app/table/sweep_celebration.hpp"
#include "app/tablescreens/quelt_table_area.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::tablescreens {

// Keys of the table's parts.
namespace quelt_keys {
inline constexpr const char* kRoot = "quelt-root";
inline constexpr const char* kHand = "quelt-hand";
inline constexpr const char* kBadge = "quelt-badge";
inline constexpr const char* kMyScore = "quelt-score-mine";
inline constexpr const char* kTheirScore = "quelt-score-theirs";
inline constexpr const char* kBanner = "quelt-banner";
inline constexpr const char* kOptions = "quelt-options";
inline constexpr const char* kMenuRestart = "quelt-menu-restart";
inline constexpr const char* kMenuQuit = "quelt-menu-quit";
inline constexpr const char* kMenuClose = "quelt-menu-close";
inline constexpr const char* kBannerClose = "quelt-banner-close";
inline constexpr const char* kBannerPrimary = "quelt-banner-primary";
inline constexpr const char* kBannerSecondary = "quelt-banner-secondary";
inline constexpr const char* kSpinner = "quelt-spinner";
inline constexpr const char* kKickToast = "quelt-kick-toast";
std::string seat(int seat);   // "quelt-seat-N", the avatar ring
std::string slot(int seat);   // "quelt-slot-N", the trick slot
std::string stack(int team);  // "quelt-stack-N", viewer-relative: 0 ours
}  // namespace quelt_keys

struct PlayerGameScreenConfig {
  player::PlayerPort* port = nullptr;
  rt::Scheduler* scheduler = nullptr;
  std::function<void()> onQuit;
  std::function<void()> onRestart;  // none online
  shell::TableBackgroundStyle tableStyle = shell::TableBackgroundStyle::black;
  std::optional<std::string> myAvatarPath;
  std::map<int, std::string> seatUserIds;
  std::map<int, std::string> seatUsernames;
  std::map<int, bool> seatMuted;
  std::function<void()> onShareInvite;
  std::string mode = "offline";
  std::optional<int> aiLevel;
  std::string gcMatchKey;
  std::function<void()> onMatchComplete;
};

// What the table shows and allows for one presented state.
struct QueltTableConditions {
  bool canAct = false;
  bool canPlay = false;
  bool cutTurn = false;
  bool cutWaiting = false;
  bool trumpTurn = false;
  bool cutReplay = false;
  bool roundWon = false;
  bool roundHold = false;
  bool matchEnding = false;
  bool idleComplete = false;
  bool hideTrick = false;
};
QueltTableConditions queltTableConditions(const player::MatchViewPayload& payload,
                                          const game::quelt::PlayerView& view,
                                          const std::optional<player::ActiveTween>& beat, int mySeat, bool canAct,
                                          std::optional<int> replayedCutBeat);

// "11th" / "13th" while the trump is deferred; none otherwise.
std::optional<std::string> queltDeferredLabel(const game::quelt::PlayerView& view);

class PlayerGameScreen : public ui::Component {
 public:
  explicit PlayerGameScreen(PlayerGameScreenConfig config);
  ~PlayerGameScreen() override;

  const PlayerGameScreenConfig& config() const { return config_; }
  player::PresentedState& presented() { return state_; }
  player::EventPlayer& eventPlayer() { return *player_; }
  table::InteractiveHand& hand() { return *hand_; }
  table::CutDeckOverlay* cutOverlay() const { return cut_.get(); }
  table::SuitSelectPrompt* trumpPrompt() const { return trump_.get(); }
  bool menuOpen() const { return menuOpen_; }
  // Closes the options menu (the back action while it is open).
  void closeMenu() {
    if (menuOpen_) setState([&] { menuOpen_ = false; });
  }
  const std::optional<std::string>& kickToast() const { return toast_; }
  int mySeat() const { return config_.port->mySeat(); }
  // Stops the event player and detaches it from the port (the host calls
  // this before it disposes the session).
  void disposePlayer();
  std::string typeName() const override { return "PlayerGameScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  std::string nameOf(std::optional<int> seat) const;
  void showKickedToast(int seat, const std::string& reason);
  void onHandPlay(const game::Card& card, std::optional<ui::Point> fromGlobal);
  void handleRestart();
  void reportRoundIfNeeded(const player::QueltPlay& play, int beat, const player::MatchViewPayload& target);
  void syncBeatClock();
  std::optional<ui::Point> centerOf(const std::string& key) const;
  ui::NodePtr buildTable(const player::MatchViewPayload& payload, const game::quelt::PlayerView& view);
  ui::NodePtr buildCutOverlay(const game::quelt::PlayerView& view, const QueltTableConditions& c);
  ui::NodePtr buildTrumpPrompt();
  ui::NodePtr buildMenu();
  ui::NodePtr buildBanner(const player::MatchViewPayload& payload, const game::quelt::PlayerView& view,
                          const QueltTableConditions& c);
  ui::NodePtr buildFlights(const game::quelt::PlayerView& view);

  PlayerGameScreenConfig config_;
  player::PresentedState state_;
  std::unique_ptr<player::EventPlayer> player_;
  std::optional<rt::ChangeNotifier::ListenerId> stateListener_;
  game::HandSuitOrder suitOrder_;
  bool turnHaptic_ = false;
  bool menuOpen_ = false;
  std::optional<int> replayedCutBeat_;
  std::optional<int> reportedRoundBeat_;
  std::optional<ui::Point> releasePoint_;
  session::Detach detachReactions_;
  std::optional<std::string> toast_;
  std::unique_ptr<rt::Timer> toastTimer_;

  std::shared_ptr<table::InteractiveHand> hand_;
  std::shared_ptr<table::ScorePanel> scorePanel_;
  std::shared_ptr<table::RoundScoreLine> scoreLine_;
  std::shared_ptr<QueltTableArea> area_;
  std::string cutKey_;
  std::shared_ptr<table::CutDeckOverlay> cut_;
  std::string trumpKey_;
  std::shared_ptr<table::SuitSelectPrompt> trump_;
  std::optional<int> sweepRound_;
  std::shared_ptr<table::SweepCelebration> sweep_;

  // The running beat's clock: progress 0 to 1 over its duration.
  std::optional<int> clockBeat_;
  std::unique_ptr<ui::AnimationController> beatClock_;
  // Redrawn on every tick of a card or trick beat, without the whole table.
  std::shared_ptr<ui::Builder> flights_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zepo::tablescreens
