// The client side of the game-server protocol for one match, from the first
// connection through the lobby to the end of play. It owns one GameSocket
// for its whole life and puts together its parts: the authentication of
// every connection (match_authentication.hpp), the lobby's state and its
// request slot (match_lobby.hpp) and the stream the table follows
// (match_event_stream.hpp). Itself it keeps the phase, the connection
// status, the rejoin after every reconnect, the game actions going out
// (stamped with request ids and the state version) and the rejections,
// kicks and errors. Observers read its public state; it notifies them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/net/game_socket.hpp"
#include "app/net/match_authentication.hpp"
#include "app/net/match_event_stream.hpp"
#include "app/net/match_lobby.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/session/match_session_controller.hpp"

namespace zepo::net {

using session::LobbySeat;
using session::MatchRejection;
using session::StreamHandlers;

enum class MatchPhase { idle, connecting, lobby, playing, failed };
const char* matchPhaseName(MatchPhase phase);

class MatchSessionController final : public session::MatchSessionController {
 public:
  static constexpr rt::Micros kRequestTimeout = LobbyRequestSlot::kRequestTimeout;
  static constexpr rt::Micros kAuthTimeout = MatchAuthentication::kAuthTimeout;
  static constexpr rt::Micros kConnectPollInterval = MatchAuthentication::kConnectPollInterval;
  static constexpr rt::Micros kConnectTimeout = MatchAuthentication::kConnectTimeout;
  // Events held while no table is attached; one more replaces them all by a
  // request for the full state.
  static constexpr std::size_t kMaxBufferedEvents = MatchEventStream::kMaxBufferedEvents;
  // The refusal recorded for a game action made without a connection.
  static constexpr const char* kNotConnectedText = "Not connected to the game server";

  MatchSessionController(rt::Scheduler& scheduler, Transport& transport, AccessTokenSource& tokens,
                         GameServerConfig config = GameServerConfig::fromEnv());
  ~MatchSessionController() override;

  // ---- public state ----
  MatchPhase phase() const { return phase_; }
  SocketConnectionStatus connectionStatus() const override { return connectionStatus_; }
  const std::optional<std::string>& matchId() const { return lobby_.matchId; }
  std::optional<std::string> inviteCode() const override { return lobby_.inviteCode; }
  std::optional<int> seat() const { return lobby_.seat; }
  std::optional<session::GameType> gameType() const { return lobby_.gameType; }
  std::vector<LobbySeat> seats() const override { return lobby_.seats; }
  const std::optional<std::string>& message() const { return message_; }
  std::optional<MatchRejection> lastRejection() const override { return lastRejection_; }
  bool busy() const { return busy_; }
  bool isKicked() const { return isKicked_; }
  bool kicked() const override { return isKicked_; }
  // The server's text when it refused the rejoin of this table for good
  // (its words say the match ended, is complete, is not there or has no
  // seat for this player); none while the table lasts.
  std::optional<std::string> matchGone() const override { return matchGone_; }
  std::optional<std::string> kickReason() const override { return kickReason_; }
  // The server sent a state whose status is "complete": the match is over.
  bool matchComplete() const { return matchComplete_; }

  // For tests and diagnostics.
  GameSocket& socket() { return *socket_; }
  bool isAuthed() const { return auth_->authed(); }
  std::int64_t baseVersion() const { return stream_.baseVersion(); }
  std::optional<std::int64_t> lastSeq() const { return stream_.lastSeq(); }
  bool resyncing() const { return stream_.resyncing(); }
  bool rejoinPending() const { return rejoinPending_; }
  bool rejoinAwaiting() const { return rejoinAwaiting_; }
  // A refused rejoin waits for its delay before it is sent again.
  bool rejoinRetryScheduled() const { return rejoinRetryTask_.has_value(); }
  std::size_t bufferedEventCount() const { return stream_.bufferedEventCount(); }
  bool hasPendingSnapshot() const { return stream_.hasPendingSnapshot(); }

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
  rt::Future<Json> request(Json message, std::vector<std::string> expectedTypes);
  void authOnOpen();
  void onSocketStatus(SocketConnectionStatus status);
  void handleMessage(const Json& message);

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

  std::string sendAction(const Json& action);
  bool canSendActions() const;
  void takeBackUnsent(const std::string& requestId);
  void markMatchGone(const std::string& text);
  bool settleRejoin(const std::string& type, const Json& message);
  void rejoinRefusedForNow(const std::string& text);
  void cancelRejoinRetry();
  void sendRejoin();
  void refuseThisVersion(const Json& message);
  void resetLobbyLocal();
  bool canRejoinMatch() const;
  void notify();

  rt::Scheduler& scheduler_;
  std::unique_ptr<GameSocket> socket_;
  std::unique_ptr<MatchAuthentication> auth_;  // over socket_
  MatchLobbyState lobby_;
  LobbyRequestSlot requests_;
  MatchEventStream stream_;

  MatchPhase phase_ = MatchPhase::idle;
  SocketConnectionStatus connectionStatus_ = SocketConnectionStatus::disconnected;
  std::optional<std::string> message_;
  std::optional<MatchRejection> lastRejection_;
  bool busy_ = false;
  bool isKicked_ = false;
  std::optional<std::string> kickReason_;

  // The join sent again after a reconnect.
  std::optional<std::string> avatarId_;
  std::optional<std::string> displayName_;
  bool rejoinPending_ = false;
  bool rejoinAwaiting_ = false;  // a rejoin went out; its "joined" or "error" is next
  std::optional<std::string> matchGone_;
  // Refusals of the rejoin that may pass, since the last "joined" or manual
  // retry; each waits the next of the socket's reconnect delays.
  int rejoinRefusals_ = 0;
  std::optional<rt::TaskId> rejoinRetryTask_;
  // The last answer to a rejoin was a refusal for good; a second one ends
  // the table.
  bool rejoinRefusedForGood_ = false;
  bool matchComplete_ = false;
  std::uint64_t requestCounter_ = 0;  // the game actions' request ids

  rt::Lifetime lifetime_;  // ended by dispose()
};

}  // namespace zepo::net
