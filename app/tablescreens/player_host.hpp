// The game hosts: the route-level components that own one match for as long
// as their route is on screen. A host chooses the session (the online session
// the lobby hands over, restored from the saved draft, or a new match against
// the computer), hands the table screen a player port over it, saves the
// offline draft when a trick or a hand ends (after the frame, so that a
// killed process loses at most the trick being played), when the application
// pauses, when the route goes away and when the application exits, clears it
// once the match is over, shows the session's rejections as a short toast,
// and tears the match down exactly once. Online it also shows the connection banner, the connection-lost
// overlay and the voice chat button, handles being kicked, and ends the
// match's controller in its teardown.
//
// `PlayerHostCore` is the UI-free part both games share; `GamePlayerHost`
// is the component, `QueltPlayerHost` and `BoliPlayerHost` its two games.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>

#include "app/game/engine_bridge.hpp"
#include "app/online/app_lifecycle.hpp"
#include "app/online/match_controller.hpp"
#include "app/player/session_player_ports.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "app/shell/preferences.hpp"
#include "app/table/top_toast.hpp"
#include "app/tablescreens/table_screen_options.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::social {
class FriendsController;
class ShareFacility;
}

namespace zepo::tablescreens {

// What a host is opened with. Online exactly when `matchController` is given.
struct PlayerHostOptions {
  rt::Scheduler* scheduler = nullptr;
  session::OfflineMatchStore* offlineStore = nullptr;  // none: no draft handling
  online::AppLifecycle* lifecycle = nullptr;           // none: no pause saves
  std::optional<session::OfflineMatchDraft> draft;     // resume this match
  int aiLevel = 3;
  shell::TableBackgroundStyle tableStyle = shell::TableBackgroundStyle::black;
  std::string avatarAssetPath;
  std::optional<std::string> avatarId;
  std::optional<std::string> displayName;
  std::function<void()> onExit;  // pops the host's route
  // Online: the server no longer has the match (called once, before the
  // host leaves); the lobby forgets it so "Continue" never offers it again.
  std::function<void()> onMatchGone;
  game::EngineBridge* bridge = nullptr;  // none: the shared engine
  shell::SoundPreference* sound = nullptr;  // the table's "Sound effects" switch
  social::ShareFacility* share = nullptr;   // where a shared result goes
  // Online (opened by the lobby once the match plays): the game's online
  // session and the match's controller, which the host ends in its teardown.
  std::shared_ptr<session::GameSession> onlineSession;
  std::shared_ptr<online::MatchController> matchController;
  shell::VoiceChatPreference* voicePreference = nullptr;
  social::FriendsController* friendsController = nullptr;
};

inline constexpr const char* kHostToastKey = "host-toast";
inline constexpr rt::Millis kHostToastDuration{3000};

// The toast text of a rejection: its trimmed error text, else the reason's.
std::string rejectionToastText(const session::MatchRejection& rejection);

// Session, draft, analytics, toast, quit, restart and teardown of one hosted
// match. `Session` is OfflineQueltSession or OfflineBoliSession, the offline
// session of the host's game; online the host holds that game's online
// session instead (through the game's session interface).
template <class Session>
class PlayerHostCore {
 public:
  using Interface = std::conditional_t<std::is_base_of_v<session::QueltGameSession, Session>,
                                      session::QueltGameSession, session::BoliGameSession>;

  // Chooses the session: the online one when given, else restored from the
  // draft when one is given and usable, else a new match. Nothing is
  // registered until start().
  explicit PlayerHostCore(PlayerHostOptions options);
  ~PlayerHostCore();
  PlayerHostCore(const PlayerHostCore&) = delete;
  PlayerHostCore& operator=(const PlayerHostCore&) = delete;

  // Takes the store's exit-save slot, listens to the session and the
  // lifecycle, and tracks "game_started". `onChanged` is called after each
  // session notification and when the toast goes.
  void start(std::function<void()> onChanged);

  // The offline session (offline hosts only).
  Session& session() { return *offline_; }
  Interface& gameSession() { return *session_; }
  const PlayerHostOptions& options() const { return options_; }
  const char* gameName() const;  // "quelt" / "boli"
  bool online() const { return options_.matchController != nullptr; }
  SessionMode mode() const { return online() ? SessionMode::online : SessionMode::offline; }
  const std::string& matchKey() const { return matchKey_; }
  int aiLevel() const { return offline_ ? offline_->aiLevel() : options_.aiLevel; }
  // Online: the match session controller behind the session; none offline.
  session::MatchSessionController* matchSession() const;

  bool tornDown() const { return tornDown_; }
  bool finished() const { return finished_; }
  const std::optional<std::string>& toast() const { return toast_; }

  // Builds and stores the draft (or clears it once the match is complete);
  // only the preference write is pending when this returns.
  rt::Future<void> saveDraftIfNeeded();
  // Tracks "match_abandoned" unless finished, leaves the match, then exits.
  void quit();
  void restart();
  void markFinished() { finished_ = true; }
  // Saves the draft, stops listening, disposes the session; once.
  void teardown();

 private:
  void onSessionChanged();
  void trackStarted();
  // Saves the draft after the current frame; one save however many tricks
  // end before it runs.
  void saveAfterFrame();

  PlayerHostOptions options_;
  std::shared_ptr<Interface> session_;
  Session* offline_ = nullptr;
  std::string matchKey_;
  std::function<void()> onChanged_;
  std::optional<rt::ChangeNotifier::ListenerId> listener_;
  std::unique_ptr<online::AppLifecycle::Registration> lifecycle_;
  std::optional<session::OfflineMatchStore::FlushId> flushId_;
  session::Detach checkpoint_;
  bool checkpointSavePending_ = false;
  std::optional<std::string> toast_;
  std::optional<std::string> lastToastRequestId_;
  std::unique_ptr<rt::Timer> toastTimer_;
  bool tornDown_ = false;
  bool finished_ = false;
  rt::Lifetime lifetime_;
};

extern template class PlayerHostCore<session::OfflineQueltSession>;
extern template class PlayerHostCore<session::OfflineBoliSession>;

// Shared component part: route observation (a full page pushed over the
// host's route ends the match; dialogs, sheets and popups over it do not),
// teardown on unmount, and the host's stack with the toast strip.
class PlayerHostBase : public ui::Component, private ui::RouteObserver {
 public:
  // A host can be dropped with its route without being unmounted first.
  ~PlayerHostBase() override { detachFromRoute(); }

 protected:
  void attachToRoute();
  void detachFromRoute();
  virtual void tearDown() = 0;
  // The host's stack: the screen (or an empty box once torn down) and the
  // toast strip along the top edge; online also the connection banner and
  // the connection-lost overlay (the voice chat button is the table's).
  struct OnlineParts {
    session::SocketConnectionStatus status = session::SocketConnectionStatus::connected;
    std::function<void()> onRetry;
    std::function<void()> onQuit;
  };
  ui::NodePtr hostStack(ui::NodePtr screen, const std::optional<std::string>& toast,
                        const std::optional<OnlineParts>& online = std::nullopt);
  // After the current frame: `tearDown`, `onExit`, and after the next frame
  // the kicked dialog on the navigator the host was on.
  void handleKicked(std::optional<std::string> reason, std::function<void()> onExit, rt::Scheduler& scheduler);
  // The same when the server refused the table for good, with its notice.
  void handleMatchGone(std::string serverText, std::function<void()> onExit, rt::Scheduler& scheduler);
  ui::Navigator* navigator() const { return navigator_; }
  // The route the host was mounted on (none before, or without a navigator).
  ui::Route* route() const { return route_; }

 private:
  void leaveWithNotice(std::function<void(ui::Navigator&)> notice, std::function<void()> onExit,
                       rt::Scheduler& scheduler);
  void didPush(ui::Route& route, ui::Route* previous) override;
  table::TopToastSlot toast_;  // the rejection toast, the same card online and offline
  ui::Navigator* navigator_ = nullptr;
  std::weak_ptr<ui::Node> navigatorAlive_;  // expired while the navigator is being destroyed
  ui::Route* route_ = nullptr;
};

class PlayerGameScreen;
struct PlayerGameScreenConfig;
class BoliPlayerGameScreen;
struct BoliTableScreenConfig;

// What sets the two games' hosts apart.
struct QueltHostGame {
  using Session = session::OfflineQueltSession;
  using Port = player::QueltSessionPlayerPort;
  using Screen = PlayerGameScreen;
  using ScreenConfig = PlayerGameScreenConfig;
  static constexpr const char* kTypeName = "QueltPlayerHost";
  static constexpr session::GameType kGameType = session::GameType::quelt;
  // The Quelt screen is told to let go of its player before the port and
  // the session go.
  static constexpr bool kScreenDisposesPlayer = true;
};

struct BoliHostGame {
  using Session = session::OfflineBoliSession;
  using Port = player::BoliSessionPlayerPort;
  using Screen = BoliPlayerGameScreen;
  using ScreenConfig = BoliTableScreenConfig;
  static constexpr const char* kTypeName = "BoliPlayerHost";
  static constexpr session::GameType kGameType = session::GameType::boli;
  // The Boli screen lets go of its player when it is disposed.
  static constexpr bool kScreenDisposesPlayer = false;
};

// Hosts an offline match of one game and builds that game's table screen.
template <class Game>
class GamePlayerHost : public PlayerHostBase {
 public:
  using Session = typename Game::Session;
  using Screen = typename Game::Screen;

  explicit GamePlayerHost(PlayerHostOptions options);
  ~GamePlayerHost() override;

  PlayerHostCore<Session>& core() { return core_; }
  Screen* screen() const { return screen_.get(); }
  void quit() { core_.quit(); }
  // The back action: closes the table's options menu or reactions tray when
  // one is open, else quits the match as the menu's Quit does.
  void back();
  std::string typeName() const override { return Game::kTypeName; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;
  void tearDown() override;

 private:
  void disposeScreenPlayer();
  std::optional<OnlineParts> onlineParts();
  // What the table screen is given, and the seats' maps it follows online.
  TableScreenOptions tableOptions();
  TableSeatMaps seatMaps();

  PlayerHostCore<Session> core_;
  bool kickHandled_ = false;  // kicked, or the match gone: the table is being left
  std::unique_ptr<typename Game::Port> port_;
  std::shared_ptr<Screen> screen_;
  // The table's event player stands still while the application is paused.
  std::unique_ptr<online::AppLifecycle::Registration> playerPause_;
};

extern template class GamePlayerHost<QueltHostGame>;
extern template class GamePlayerHost<BoliHostGame>;

class QueltPlayerHost final : public GamePlayerHost<QueltHostGame> {
 public:
  using GamePlayerHost::GamePlayerHost;
};

class BoliPlayerHost final : public GamePlayerHost<BoliHostGame> {
 public:
  using GamePlayerHost::GamePlayerHost;
};

}  // namespace zepo::tablescreens
