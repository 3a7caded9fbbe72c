// The client side of the game-server protocol for one match, from the first
// connection through the lobby to the end of play. It owns one GameSocket
// for its whole life, authenticates every connection, sends lobby requests
// and waits for their replies (one at a time, 15 s each), stamps game actions
// with request ids and state versions, tracks the event sequence and asks for
// the full state when it breaks, holds the match stream back until a table
// attaches, rejoins the table after every reconnect, and records rejections,
// kicks and errors. Observers read its public state; it notifies them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/game_socket.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/timer.hpp"
#include "app/session/match_session_controller.hpp"

namespace zepo::net {

using session::LobbySeat;
using session::MatchRejection;
using session::StreamHandlers;

enum class MatchPhase { idle, connecting, lobby, playing, failed };
const char* matchPhaseName(MatchPhase phase);

// Where the controller gets the signed-in user's access token. The account
// service implements it; the token is only ever sent in the "auth" message.
class AccessTokenSource {
 public:
  virtual ~AccessTokenSource() = default;
  // Whether the account service's client is set up.
  virtual bool ready() const = 0;
  // The current session's access token; none when signed out.
  virtual std::optional<std::string> accessToken() const = 0;
  // When the token must be refreshed before it is sent: that refresh (it
  // never fails; accessToken() then gives the new token). None: send it as
  // it is.
  virtual std::optional<rt::Future<void>> refreshIfDue() { return std::nullopt; }
};

// A token source holding fixed values (tests, and hosts that already know).
class FixedAccessTokenSource : public AccessTokenSource {
 public:
  FixedAccessTokenSource(bool ready, std::optional<std::string> token) : ready_(ready), token_(std::move(token)) {}
  bool ready() const override { return ready_; }
  std::optional<std::string> accessToken() const override { return token_; }
  void set(bool ready, std::optional<std::string> token) {
    ready_ = ready;
    token_ = std::move(token);
  }

 private:
  bool ready_;
  std::optional<std::string> token_;
};

class MatchSessionController final : public session::MatchSessionController {
 public:
  static constexpr rt::Micros kRequestTimeout = std::chrono::seconds(15);
  static constexpr rt::Micros kAuthTimeout = std::chrono::seconds(10);
  static constexpr rt::Micros kConnectPollInterval = std::chrono::milliseconds(50);
  static constexpr rt::Micros kConnectTimeout = std::chrono::seconds(10);
  // Events held while no table is attached; one more replaces them all by a
  // request for the full state.
  static constexpr std::size_t kMaxBufferedEvents = 512;
  // The refusal recorded for a game action made without a connection.
  static constexpr const char* kNotConnectedText = "Not connected to the game server";

  MatchSessionController(rt::Scheduler& scheduler, Transport& transport, AccessTokenSource& tokens,
                         GameServerConfig config = GameServerConfig::fromEnv());
  ~MatchSessionController() override;

  // ---- public state ----
  MatchPhase phase() const { return phase_; }
  SocketConnectionStatus connectionStatus() const override { return connectionStatus_; }
  const std::optional<std::string>& matchId() const { return matchId_; }
  std::optional<std::string> inviteCode() const override { return inviteCode_; }
  std::optional<int> seat() const { return seat_; }
  std::optional<session::GameType> gameType() const { return gameType_; }
  std::vector<LobbySeat> seats() const override { return seats_; }
  const std::optional<std::string>& message() const { return message_; }
  std::optional<MatchRejection> lastRejection() const override { return lastRejection_; }
  bool busy() const { return busy_; }
  bool isKicked() const { return isKicked_; }
  bool kicked() const override { return isKicked_; }
  // The server's text when it refused this table for good (a rejoin refused,
  // or its own word that the match is gone); none while the table lasts.
  std::optional<std::string> matchGone() const override { return matchGone_; }
  std::optional<std::string> kickReason() const override { return kickReason_; }

  // For tests and diagnostics.
  GameSocket& socket() { return *socket_; }
  bool isAuthed() const { return isAuthed_; }
  std::int64_t baseVersion() const { return baseVersion_; }
  std::optional<std::int64_t> lastSeq() const { return lastSeq_; }
  bool resyncing() const { return resyncing_; }
  bool rejoinPending() const { return rejoinPending_; }
  bool rejoinAwaiting() const { return rejoinAwaiting_; }
  std::size_t bufferedEventCount() const { return bufferedEvents_.size(); }
  bool hasPendingSnapshot() const { return pendingSnapshot_.has_value(); }

  // ---- operations ----
  void start();
  void retry() override;
  void clearError();

  // Lobby requests: each waits for authentication and for its reply, and
  // fails with the text that `message` then shows.
  rt::Future<Json> create(session::GameType gameType, const std::string& avatarId,
                          const std::optional<std::string>& displayName = std::nullopt);
  rt::Future<Json> join(const std::string& inviteCode, const std::string& avatarId,
                        const std::optional<std::string>& displayName = std::nullopt);
  rt::Future<Json> startMatch();
  rt::Future<Json> switchSeat(int seat);
  rt::Future<void> quit() override;

  // Game actions: sent at once (lost without a connection); each returns its
  // request id.
  std::string sendPlayCard(const game::Card& card) override;
  std::string sendCutDeck(int cutIndex) override;
  std::string sendDeclareTrump(game::Suit suit) override;
  std::string sendDeferTrump(int position) override;
  std::string sendPlaceBid(int amount) override;
  std::string sendPassBid() override;
  std::string sendDeclareQuelt(game::Suit suit) override;
  void sendReady(std::int64_t turnId) override;
  void sendEmote(const std::string& code) override;
  void sendSticker(const std::string& code) override;
  void sendVoiceMute(bool muted);

  session::Detach setStreamHandlers(StreamHandlers handlers) override;

  // Sends "quit" when holding a match (and not kicked), stops the socket,
  // fails a pending request with "Session disposed" and ends notifying.
  void dispose();
  bool disposed() const { return !lifetime_.alive(); }

 private:
  struct PendingRequest {
    std::uint64_t id = 0;
    std::vector<std::string> expectedTypes;
    rt::Promise<Json> completion;
  };

  rt::Future<Json> request(Json message, std::vector<std::string> expectedTypes);
  rt::Future<void> ensureAuthed();
  rt::Future<void> waitForConnection();
  std::string freshToken() const;
  void authOnOpen();
  void onSocketStatus(SocketConnectionStatus status);
  void handleMessage(const Json& message);
  // Completes the lobby request waiting for this reply; true when the
  // message was its error and is used up.
  bool settlePendingRequest(const std::string& type, const Json& message);

  // One handler per server message type; each returns whether listeners
  // hear of the message.
  using MessageHandler = bool (MatchSessionController::*)(const Json& message);
  // The handler for a message type; none for a type the client ignores.
  static MessageHandler handlerFor(std::string_view type);
  bool onAuthed(const Json& message);
  bool onKick(const Json& message);
  bool onSeatKicked(const Json& message);
  bool onLobbyUpdate(const Json& message);
  bool onLobbyReply(const Json& message);
  bool onSwitchedSeat(const Json& message);
  bool onStarted(const Json& message);
  bool onRoster(const Json& message);
  bool onQuit(const Json& message);
  bool onSnapshot(const Json& message);
  bool onEvent(const Json& message);
  bool onRejected(const Json& message);
  bool onEmote(const Json& message);
  bool onSticker(const Json& message);
  bool onError(const Json& message);

  void applyLobbyEnvelope(const Json& message);
  void deliverEvent(const Json& message);
  std::string sendAction(const Json& action);
  bool canSendActions() const;
  void takeBackUnsent(const std::string& requestId);
  void markMatchGone(const std::string& text);
  bool settleRejoin(const std::string& type, const Json& message);
  void resetLobbyLocal();
  bool canRejoinMatch() const;
  void removeAuthedCallback(std::uint64_t id);
  void pollConnection(rt::Promise<void> done, rt::Micros started);
  void notify();

  rt::Scheduler& scheduler_;
  AccessTokenSource& tokens_;
  std::unique_ptr<GameSocket> socket_;

  MatchPhase phase_ = MatchPhase::idle;
  SocketConnectionStatus connectionStatus_ = SocketConnectionStatus::disconnected;
  std::optional<std::string> matchId_;
  std::optional<std::string> inviteCode_;
  std::optional<int> seat_;
  std::optional<session::GameType> gameType_;
  std::vector<LobbySeat> seats_;
  std::optional<std::string> message_;
  std::optional<MatchRejection> lastRejection_;
  bool busy_ = false;
  bool isKicked_ = false;
  std::optional<std::string> kickReason_;

  std::optional<std::string> avatarId_;
  std::optional<std::string> displayName_;
  bool isAuthed_ = false;
  std::optional<std::pair<std::uint64_t, rt::Promise<void>>> authCompleter_;
  std::uint64_t authCount_ = 0;
  std::vector<std::pair<std::uint64_t, std::function<void()>>> onAuthedCallbacks_;
  std::uint64_t nextCallbackId_ = 0;
  bool rejoinPending_ = false;
  bool rejoinAwaiting_ = false;  // a rejoin went out; its "joined" or "error" is next
  std::optional<std::string> matchGone_;
  std::optional<session::MatchViewPayload> lastPayload_;  // the last state the server sent
  std::optional<PendingRequest> pendingRequest_;
  std::uint64_t requestCount_ = 0;
  // The time-out of each lobby request still waiting, by request number.
  std::map<std::uint64_t, std::unique_ptr<rt::Timer>> requestTimers_;
  std::uint64_t requestCounter_ = 0;
  std::int64_t baseVersion_ = 0;
  std::optional<std::int64_t> lastSeq_;
  bool resyncing_ = false;
  StreamHandlers handlers_;
  std::uint64_t handlersGeneration_ = 0;
  struct PendingSnapshot {
    session::MatchViewPayload payload;
    std::int64_t seq = 0;
  };
  std::optional<PendingSnapshot> pendingSnapshot_;
  std::vector<session::StreamEvent> bufferedEvents_;

  rt::Lifetime lifetime_;  // ended by dispose()
};

}  // namespace zepo::net
