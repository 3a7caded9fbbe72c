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
#include "app/tablescreens/table_screen_options.hpp"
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
class ShareFacility;
}
namespace zepo::table {
class ReactionController;
class OptionsMenu;
class ReactionPicker;
}

namespace zepo::tablescreens {

// The key of the kick toast on this table.
inline constexpr const char* kBoliToastKey = "boli-toast";

class BoliHandOverLayer;
class BoliFxLayer;
class BoliEffectFlyOverlay;
struct BoliFrame;
struct BoliHandEffectFlight;

// The host's options (see TableScreenOptions) and the Boli table's port; the
// scheduler, when none is given, is the one of the tree the screen is
// mounted in.
struct BoliTableScreenConfig : TableScreenOptions {
  player::BoliSessionPlayerPort* port = nullptr;  // outlives the screen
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
  // The back action over the table: closes the options menu or the
  // reactions tray; false when neither was open.
  bool closeOverlay();
  // The seats' online identities and mute flags as the session now has them.
  void updateSeats(TableSeatMaps seats);
  // The ledger glows for 480 ms once a hand's end has been shown.
  bool ledgerGlow() const;
  // The controls shown now (none when not shown), for tests and tools.
  table::CutDeckOverlay* cutOverlay() const;
  table::BidPanel* bidPanel() const;
  table::SuitSelectPrompt* queltPrompt() const;
  table::InteractiveHand* hand() const;
  BoliHandOverLayer* handOver() const;
  BoliFxLayer* effects() const;
  BoliEffectFlyOverlay* effectFlight() const;
  table::BidScoreLine* scoreLine() const;
  table::ReactionController* reactions() const;
  table::OptionsMenu* optionsMenu() const;
  table::ReactionPicker* reactionPicker() const;
  bool shareBusy() const;

  // A kick reported by the server: "<name> got kicked" across the top for
  // four seconds.
  void showKickedToast(int seat, const std::string& reason);

  struct State;  // everything the screen keeps between rebuilds

 private:
  // Owned objects and their listeners.
  void dispose();
  void rebuild();
  // The presented state changed: decode it once and do what follows from it
  // (reports, the hand-end bookkeeping, the bid targets, the turn haptic).
  void onPresented();
  void syncHandEnd(const BoliFrame& f);
  void syncBidCaps(const BoliFrame& f);
  void reportHandIfNeeded(const BoliFrame& f);
  void tellMatchComplete();

  // The user's actions.
  void act(const player::PlayerAction& action);
  void quit();
  void handleRestart();
  void onHandOverDismiss();
  void shareResult(const std::string& text);
  void shareHandResult();
  void shareMatchResult(int winningTeam);
  void sendEmote(const std::string& code);
  void sendSticker(const std::string& code);
  void openProfile(int seat);

  // The hand's points flying into the ledger.
  void ensureEffectFlight();
  std::optional<BoliHandEffectFlight> measureEffectFlight() const;
  void pulseLedgerGlow();

  // Positions of keyed boxes in the top layer's coordinates.
  std::optional<ui::Point> rootLocal(std::optional<ui::Point> global) const;
  std::optional<ui::Point> centerOf(const std::string& key) const;
  std::optional<ui::Point> keyCenter(const std::string& key) const { return rootLocal(centerOf(key)); }
  std::optional<ui::Point> flightOrigin(int seat) const;

  // One method per layer of the build.
  ui::NodePtr buildWaiting();
  ui::NodePtr buildColumn(const BoliFrame& f);
  ui::NodePtr buildScoreLine(const BoliFrame& f);
  ui::NodePtr buildTableStack(const BoliFrame& f);
  ui::NodePtr buildHandOver(const BoliFrame& f);
  ui::NodePtr buildEffects(const BoliFrame& f);
  ui::NodePtr buildEffectFlight(const BoliFrame& f);
  ui::NodePtr buildCut(const BoliFrame& f);
  ui::NodePtr buildBidding(const BoliFrame& f);
  // Root-local band between the name of the seat across and the user's seat
  // block (only its top and height count); none before they are laid out.
  std::optional<ui::Rect> bidPanelBand(int me) const;
  // The banners' room: the table between the name of the seat across and
  // the user's own name.
  ui::NodePtr betweenAcrossAndMe(ui::NodePtr banner, int me) const;
  ui::NodePtr buildTrumpPrompt(const BoliFrame& f);
  ui::NodePtr buildReactionPicker(const BoliFrame& f);
  ui::NodePtr buildOptionsMenu();

  BoliTableScreenConfig config_;
  std::unique_ptr<State> state_;
};

}  // namespace zepo::tablescreens
