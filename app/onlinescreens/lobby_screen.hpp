// The page of one private table before its match is played. It starts the
// table's match session, creates the table, joins it by invite code or
// rejoins a saved match, shows the invite code and the seats, lets the user
// invite friends, change seat, start the match or leave, and hands the match
// over to the game host (replacing its own page) as soon as it plays.
//
// The lobby owns its MatchController until the hand-over; a lobby that goes
// away without handing it over (closed, or covered by another full page)
// ends it. A kick closes the lobby and then shows the kicked dialog.
//
// Keys: "lobby-back", "lobby-title", "lobby-code", "lobby-code-hint",
// "lobby-invite", "lobby-hint", "lobby-table", "lobby-bots-note",
// "lobby-error", "lobby-start", "lobby-leave", "lobby-loading",
// "lobby-loading-text", "lobby-cancel", "lobby-failure-title",
// "lobby-failure-message", "lobby-retry", "lobby-go-back",
// "lobby-code-field", "lobby-join", "lobby-voice".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "app/onlinescreens/online_play.hpp"
#include "app/rt/lifetime.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::onlinescreens {

struct LobbyOptions {
  std::shared_ptr<online::MatchController> match;
  std::optional<session::GameType> gameType;
  bool autoCreate = false;
  std::optional<std::string> joinCode;
  std::optional<social::SavedMatch> resume;
  std::optional<std::string> inviteUserId;
  std::function<void()> onExit;  // closes the lobby's page
};

// "Start · 1 human, 3 bots" (or "Starting…" while busy).
std::string lobbyStartLabel(session::GameType game, int humans, bool busy);
// Whether a resume failure's text says the match is gone for good.
bool resumeFailureMeansGone(const std::string& text);

class LobbyScreen : public ui::Component, private ui::RouteAware {
 public:
  LobbyScreen(OnlinePlay& play, LobbyOptions options);
  ~LobbyScreen() override;

  net::MatchSessionController& session() const { return options_.match->session(); }
  bool disposed() const { return disposed_; }
  bool handedOver() const { return handedOver_; }
  std::string typeName() const override { return "LobbyScreen"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  // RouteAware: a full page over the lobby ends it; a dialog (the invite
  // dialog, a profile sheet) over it does not.
  void didPushNext() override;

  std::optional<session::GameType> resolvedGameType() const;
  bool inLobby() const;
  int humanCount() const;
  bool createFailed() const;
  bool joinFailed() const;
  bool loading() const;

  void maybeAutoCreate();
  void createTable();
  void retryCreate();
  void joinCode(const std::string& code, const std::string& source);
  void retryAutoJoin();
  void resumeSaved(const social::SavedMatch& saved);
  rt::Future<void> rememberCurrent();
  void start();
  void leave();
  void quit();
  void copyCode();
  void openInviteDialog();
  void onSession();
  void recordJoinedPlayers();
  void openGame();
  void dispose();
  void exit();

  ui::NodePtr buildHeader();
  ui::NodePtr buildLobbyView();
  ui::NodePtr buildLoading();
  ui::NodePtr buildFailure(const std::string& title, std::function<void()> onRetry);
  ui::NodePtr buildJoinForm();

  OnlinePlay& play_;
  LobbyOptions options_;
  std::shared_ptr<ui::TextField> codeInput_;
  std::shared_ptr<ui::Node> voiceButton_;
  rt::ListenerSubscription sessionSub_;
  rt::ListenerSubscription voiceSub_;
  ui::Navigator* navigator_ = nullptr;
  std::weak_ptr<ui::Node> navigatorAlive_;
  bool started_ = false;
  bool subscribed_ = false;
  bool autoCreateTried_ = false;
  bool autoJoinPending_ = false;
  bool codeCopied_ = false;
  bool gameOpened_ = false;
  bool kickHandled_ = false;
  bool handedOver_ = false;
  bool autoInviteSent_ = false;
  // Not the lifetime: dispose() lets go of the match when the page leaves the
  // tree (or on a kick), while the route may keep this object a while longer.
  // Replies already on their way (remembering a joined match, closing the page
  // after a quit) still finish until the object itself goes.
  bool disposed_ = false;
  std::set<std::string> recordedUserIds_;
  rt::Lifetime lifetime_;  // ended when the screen is destroyed; guards deferred callbacks
};

}  // namespace zepo::onlinescreens
