// The Quelt table. It holds no game state of its own: everything it draws
// comes from the presented state that its event player animates beat by
// beat, and every gesture (a card played, a deck cut, a trump named or
// deferred) becomes a player action handed to the event player. Over the
// table it shows the effects of the running beat, the cut overlays, the
// trump prompt, the round-over and match-over banners, the reactions, the
// Options card and the kick toast.
//
// The presented state is decoded once per change (QueltPresented); that
// change is also where rounds are reported, the match's end is told to the
// host and the turn's haptic is given. `build` only builds.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/game/card_labels.hpp"
#include "app/online/match_notices.hpp"
#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/player/session_player_ports.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/preferences.hpp"
#include "app/table/cut_deck.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/table/reaction_controller.hpp"
#include "app/table/suit_select.hpp"
#include "app/table/top_toast.hpp"
#include "app/tablescreens/quelt_effects.hpp"
#include "app/tablescreens/quelt_screen_rules.hpp"
#include "app/tablescreens/quelt_table_area.hpp"
#include "app/tablescreens/table_screen_options.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"

namespace zepo::online {
class VoiceChatController;
}
namespace zepo::social {
class FriendsController;
class ShareFacility;
}  // namespace zepo::social
namespace zepo::table {
class TableBackdrop;
class ScorePanel;
class RoundScoreLine;
class SweepCelebration;
class OptionsMenu;
class ReactionPicker;
}  // namespace zepo::table

namespace zepo::tablescreens {

// Keys of the table's parts.
namespace quelt_keys {
inline constexpr const char* kRoot = "quelt-root";
inline constexpr const char* kBoundary = "quelt-boundary";  // what a result share captures
inline constexpr const char* kHand = "quelt-hand";
inline constexpr const char* kBadge = "quelt-badge";
inline constexpr const char* kMyScore = "quelt-score-mine";
inline constexpr const char* kTheirScore = "quelt-score-theirs";
inline constexpr const char* kBanner = "quelt-banner";
inline constexpr const char* kBannerCard = "quelt-banner-card";  // the banner's content
inline constexpr const char* kBannerClose = "quelt-banner-close";
inline constexpr const char* kBannerShare = "quelt-banner-share";
inline constexpr const char* kBannerPrimary = "quelt-banner-primary";
inline constexpr const char* kBannerSecondary = "quelt-banner-secondary";
inline constexpr const char* kSpinner = "quelt-spinner";
inline constexpr const char* kFx = "quelt-fx";
std::string seat(int seat);   // "quelt-seat-N", the avatar ring
std::string slot(int seat);   // "quelt-slot-N", the trick slot
std::string stack(int team);  // "quelt-stack-N", viewer-relative: 0 ours
}  // namespace quelt_keys

// The host's options (see TableScreenOptions) and the Quelt table's port.
struct PlayerGameScreenConfig : TableScreenOptions {
  player::PlayerPort* port = nullptr;
  // Where a finished round's statistics go; none: the process-wide
  // statistics reporter (when one is installed).
  std::function<void(const social::QueltRoundReport&)> reportRound;
};

class PlayerGameScreen : public ui::Component {
 public:
  explicit PlayerGameScreen(PlayerGameScreenConfig config);
  ~PlayerGameScreen() override;

  const PlayerGameScreenConfig& config() const { return config_; }
  player::PresentedState& presented() { return state_; }
  player::EventPlayer& eventPlayer() { return *player_; }
  const QueltPresented& decoded() const { return presented_; }
  table::InteractiveHand& hand() { return *parts_.hand; }
  QueltTableArea& area() { return *parts_.area; }
  QueltFxLayer& effects() { return *parts_.fx; }
  table::ReactionController& reactions() { return reactions_; }
  table::CutDeckOverlay* cutOverlay() const { return parts_.cut.get(); }
  table::SuitSelectPrompt* trumpPrompt() const { return parts_.trump.get(); }
  table::ReactionPicker& reactionPicker() { return *parts_.picker; }
  bool menuOpen() const { return overlays_.menuOpen; }
  // The back action over the table: closes the options menu or the
  // reactions tray; false when neither was open.
  bool closeOverlay();
  // The seats' online identities and mute flags as the session now has them.
  void updateSeats(TableSeatMaps seats);
  // Closes the options menu (the back action while it is open).
  void closeMenu() {
    if (overlays_.menuOpen) setState([&] { overlays_.menuOpen = false; });
  }
  bool shareBusy() const { return overlays_.shareBusy; }
  const std::optional<std::string>& kickToast() const { return toast_.message(); }
  // The running beat's progress (0 without a beat).
  double beatProgress() const;
  ui::Point feedVector() const { return memory_.feedVector; }
  int mySeat() const { return config_.port->mySeat(); }

  // Stops the event player and detaches it from the port (the host calls
  // this before it disposes the session).
  void disposePlayer();
  // The Share of the round and match banners.
  void shareRoundResult(const player::QueltPlay& play);
  void shareMatchResult(std::array<int, 2> roundWins, int winningTeam);
  std::string typeName() const override { return "PlayerGameScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  // The payload listener: decodes, then reports and tells what a change
  // means beyond the picture.
  void onPresentedChanged();
  void reportRoundIfNeeded(const player::QueltPlay& play, int beat, const player::MatchViewPayload& target);
  void tellMatchComplete();
  void syncBeatClock();
  void onBeatTick();
  void measureFeedVector(int beat);
  void showKickedToast(int seat, const std::string& reason);
  void onHandPlay(const game::Card& card, std::optional<ui::Point> fromGlobal);
  void onSeatTap(int seat);
  void handleRestart();
  void shareResult(const std::string& text);

  // Geometry in root-stack coordinates, read from the keyed boxes.
  std::optional<ui::Point> centerOf(const std::string& key) const;
  std::optional<ui::Point> rootLocal(std::optional<ui::Point> global) const;
  std::optional<ui::Point> flightOrigin(int seat) const;
  QueltFxGeometry fxGeometry() const;

  // One method per layer.
  ui::NodePtr buildColumn(const QueltTableConditions& c);
  ui::NodePtr buildBanner(const QueltTableConditions& c);
  ui::NodePtr betweenPartnerAndMe(ui::NodePtr banner) const;
  // The table between the partner's name and the user's own seat, as
  // insets of the table area: where a banner, a sweep's panel or the cut
  // prompt keeps.
  ui::EdgeInsets betweenNames() const;
  // Gives the cut overlay that room, in the screen's coordinates.
  void placeCutPanel();
  ui::NodePtr buildCutOverlay(const QueltTableConditions& c);
  ui::NodePtr buildTrumpPrompt();
  ui::NodePtr buildMenu();
  void updateEffects();
  void updateScoreLine(const QueltTableConditions& c);
  QueltTableConditions conditions() const;

  PlayerGameScreenConfig config_;
  player::PresentedState state_;
  std::unique_ptr<player::EventPlayer> player_;
  table::ReactionController reactions_;
  online::TimedToast toast_;
  table::TopToastSlot kickToastCard_;
  std::shared_ptr<const void> soundPlayersKept_;  // while mounted

  // The presented state as decoded at its last change.
  QueltPresented presented_;

  // Child components kept across rebuilds.
  struct Parts {
    std::shared_ptr<table::TableBackdrop> backdrop;
    std::shared_ptr<table::InteractiveHand> hand;
    std::shared_ptr<table::ScorePanel> scorePanel;
    std::shared_ptr<table::RoundScoreLine> scoreLine;
    std::shared_ptr<QueltTableArea> area;
    std::shared_ptr<QueltFxLayer> fx;
    std::shared_ptr<ui::Builder> banner;
    // The entering round banner as one kept picture, faded and scaled on
    // each tick of a round-won beat instead of being built again.
    std::weak_ptr<ui::KeptPicture> bannerPicture;
    std::shared_ptr<table::ReactionPicker> picker;
    std::shared_ptr<table::OptionsMenu> menu;
    std::string cutKey;
    std::shared_ptr<table::CutDeckOverlay> cut;
    std::string trumpKey;
    std::shared_ptr<table::SuitSelectPrompt> trump;
    std::optional<int> sweepRound;
    std::shared_ptr<table::SweepCelebration> sweep;
  } parts_;

  // What the screen remembers of the match; a restart forgets it at once.
  struct MatchMemory {
    std::optional<int> replayedCutBeat;
    std::optional<int> reportedRoundBeat;
    bool matchCompleteTold = false;
    std::optional<int> feedBeat;
    bool feedMeasured = false;
    ui::Point feedVector;
    std::optional<ui::Point> releasePoint;  // root-local
    bool cutRoomAsked = false;  // the cut's panel is placed after the next frame
  } memory_;

  // The running beat's clock: progress 0 to 1 over its duration.
  struct BeatClock {
    std::optional<int> beat;
    std::optional<player::PlayKind> kind;
    std::unique_ptr<ui::AnimationController> controller;
    bool bannerIn = false;  // the round banner has finished entering
  } clock_;

  struct Overlays {
    bool menuOpen = false;
    bool shareBusy = false;
  } overlays_;

  bool turnHaptic_ = false;
  game::HandSuitOrder suitOrder_;
  std::optional<rt::ChangeNotifier::ListenerId> stateListener_;
  rt::ListenerSubscription reactionsSub_, toastSub_, voiceSub_;
  session::Detach detachReactions_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::tablescreens
