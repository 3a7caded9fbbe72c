#include "app/net/match_session_controller.hpp"

#include <stdexcept>

#include "app/game/errors.hpp"
#include "app/net/protocol.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/shell/reactions.hpp"

namespace zepo::net {

using Status = SocketConnectionStatus;

const char* matchPhaseName(MatchPhase phase) {
  switch (phase) {
    case MatchPhase::idle:
      return "idle";
    case MatchPhase::connecting:
      return "connecting";
    case MatchPhase::lobby:
      return "lobby";
    case MatchPhase::playing:
      return "playing";
    case MatchPhase::failed:
      return "failed";
  }
  return "unknown";
}

namespace {

// Hands an emote or sticker to the table, if one listens.
void relayReaction(session::ReactionHandler handler, const Json& message) {
  if (handler) handler(game::optionalInt(message, "seat").value_or(0), textOr(message, "code", ""));
}

}  // namespace

MatchSessionController::MatchSessionController(rt::Scheduler& scheduler, Transport& transport,
                                               AccessTokenSource& tokens, GameServerConfig config)
    : scheduler_(scheduler), requests_(scheduler), stream_([this] { socket_->send(requestStateMessage()); }) {
  socket_ = std::make_unique<GameSocket>(
      scheduler, transport, std::move(config), [this](const Json& message) { handleMessage(message); },
      [this](Status status) { onSocketStatus(status); });
  auth_ = std::make_unique<MatchAuthentication>(scheduler, *socket_, tokens);
}

MatchSessionController::~MatchSessionController() {
  lifetime_.end();
  auth_->end();
  requests_.end();
  stream_.end();
  socket_.reset();
}

void MatchSessionController::notify() {
  if (!notifierDisposed()) notifyListeners();
}

// ---- operations ----

void MatchSessionController::start() {
  if (phase_ == MatchPhase::idle) {
    phase_ = MatchPhase::connecting;
    notify();
  }
  socket_->start();
}

void MatchSessionController::retry() {
  rejoinRefusals_ = 0;
  cancelRejoinRetry();
  socket_->retry();
}

void MatchSessionController::clearError() {
  message_.reset();
  notify();
}

rt::Future<Json> MatchSessionController::create(session::GameType gameType, const std::string& avatarId,
                                                const std::optional<std::string>& displayName) {
  avatarId_ = avatarId;
  if (displayName) displayName_ = displayName;
  rt::LifetimeToken alive = lifetime_.token();
  return request(createMessage(gameType, avatarId, displayName), {"created"}).then([this, alive](const Json& reply) {
    if (alive) {
      phase_ = MatchPhase::lobby;
      notify();
    }
    return reply;
  });
}

rt::Future<Json> MatchSessionController::join(const std::string& inviteCode, const std::string& avatarId,
                                              const std::optional<std::string>& displayName) {
  avatarId_ = avatarId;
  if (displayName) displayName_ = displayName;
  const std::string code = normalizeInviteCode(inviteCode);
  lobby_.inviteCode = code;
  return request(joinMessage(code, avatarId, displayName), {"joined"});
}

rt::Future<Json> MatchSessionController::startMatch() {
  rt::LifetimeToken alive = lifetime_.token();
  return request(startMessage(), {"started"}).then([this, alive](const Json& reply) {
    if (alive) {
      phase_ = MatchPhase::playing;
      notify();
    }
    return reply;
  });
}

rt::Future<Json> MatchSessionController::switchSeat(int seat) { return request(switchSeatMessage(seat), {"switched_seat"}); }

rt::Future<void> MatchSessionController::quit() {
  if (!lobby_.matchId && phase_ == MatchPhase::idle) return rt::makeReadyFuture(scheduler_);
  rt::LifetimeToken alive = lifetime_.token();
  // A failed quit (its text is already the message shown) still leaves the
  // lobby here: there is nothing more to do with the failure.
  return request(quitMessage(), {"quit"})
      .then([](const Json&) {})
      .onError([](std::exception_ptr) {})
      .then([this, alive] {
        if (alive) resetLobbyLocal();
      });
}

session::Detach MatchSessionController::setStreamHandlers(StreamHandlers handlers) {
  return stream_.setHandlers(std::move(handlers));
}

void MatchSessionController::dispose() {
  if (disposed()) return;
  if (!isKicked_ && lobby_.matchId) socket_->send(quitMessage());
  cancelRejoinRetry();
  socket_->stop();
  requests_.fail(std::make_exception_ptr(std::runtime_error("Session disposed")));
  auth_->end();
  requests_.end();
  stream_.end();
  lifetime_.end();
  disposeNotifier();
}

// ---- game actions ----

std::string MatchSessionController::sendPlayCard(const game::Card& card) { return sendAction(playCardMessage(card)); }
std::string MatchSessionController::sendCutDeck(int cutIndex) { return sendAction(cutDeckMessage(cutIndex)); }
std::string MatchSessionController::sendDeclareTrump(game::Suit suit) { return sendAction(declareTrumpMessage(suit)); }
std::string MatchSessionController::sendDeferTrump(int position) { return sendAction(deferTrumpMessage(position)); }
std::string MatchSessionController::sendPlaceBid(int amount) { return sendAction(placeBidMessage(amount)); }
std::string MatchSessionController::sendPassBid() { return sendAction(passBidMessage()); }
std::string MatchSessionController::sendDeclareQuelt(game::Suit suit) { return sendAction(declareQueltMessage(suit)); }

void MatchSessionController::sendReady(std::int64_t turnId) { socket_->send(readyForInputMessage(turnId)); }

void MatchSessionController::sendEmote(const std::string& code) {
  if (shell::isEmoteCode(code)) socket_->send(emoteMessage(code));
}

void MatchSessionController::sendSticker(const std::string& code) {
  if (shell::isStickerCode(code)) socket_->send(stickerMessage(code));
}

void MatchSessionController::sendVoiceMute(bool muted) { socket_->send(voiceMuteMessage(muted)); }

std::string MatchSessionController::sendAction(const Json& action) {
  ++requestCounter_;
  const std::string requestId = std::to_string(requestCounter_);
  if (canSendActions()) {
    socket_->send(stampAction(action, requestId, stream_.baseVersion()));
  } else {
    takeBackUnsent(requestId);
  }
  return requestId;
}

bool MatchSessionController::canSendActions() const {
  return !matchGone_ && auth_->authed() && connectionStatus_ == Status::connected && socket_->hasChannel();
}

// An action that cannot reach the server is refused here, as the server
// would: the table goes back to the last state the server sent (taking back
// the card it already showed as played) and the refusal is recorded for the
// host's toast. On the next turn of the loop, never inside the table's own
// call.
void MatchSessionController::takeBackUnsent(const std::string& requestId) {
  rt::debugPrint("MatchSession: action " + requestId + " not sent: no authenticated connection");
  rt::LifetimeToken alive = lifetime_.token();
  scheduler_.post([this, alive, requestId] {
    if (!alive) return;
    stream_.replayLastState();
    lastRejection_ = MatchRejection{requestId, "stale", std::string(kNotConnectedText)};
    notify();
  });
}

// ---- lobby requests and the connection ----

rt::Future<Json> MatchSessionController::request(Json message, std::vector<std::string> expectedTypes) {
  message_.reset();
  busy_ = true;
  notify();
  rt::LifetimeToken alive = lifetime_.token();
  rt::Future<Json> reply =
      auth_->ensureAuthed().then([this, alive, message = std::move(message),
                                  expectedTypes = std::move(expectedTypes)]() -> rt::Future<Json> {
        if (!alive) throw std::runtime_error("Session disposed");
        rt::Future<Json> answer = requests_.open(expectedTypes);
        socket_->send(message);
        return answer;
      });
  return reply
      .onError([this, alive](std::exception_ptr error) -> Json {
        if (alive) {
          message_ = rt::describeError(error);
          notify();
        }
        std::rethrow_exception(error);
      })
      .whenComplete([this, alive] {
        if (alive) {
          busy_ = false;
          notify();
        }
      });
}

void MatchSessionController::authOnOpen() {
  rt::LifetimeToken alive = lifetime_.token();
  auth_->ensureAuthed().onError([this, alive](std::exception_ptr error) {
    if (!alive) return;
    message_ = rt::describeError(error);
    connectionStatus_ = Status::failed;
    notify();
  });
}

bool MatchSessionController::canRejoinMatch() const {
  return !isKicked_ && lobby_.inviteCode.has_value() &&
         (phase_ == MatchPhase::lobby || phase_ == MatchPhase::playing || phase_ == MatchPhase::failed);
}

void MatchSessionController::onSocketStatus(Status status) {
  if (disposed()) return;
  connectionStatus_ = status;
  switch (status) {
    case Status::reconnecting:
    case Status::disconnected:
    case Status::connecting:
      auth_->connectionLost();
      rejoinAwaiting_ = false;
      rejoinRefusedForGood_ = false;
      // The next connection's "authed" rejoins; a retry waiting for its
      // delay is not needed any more.
      cancelRejoinRetry();
      if (canRejoinMatch()) rejoinPending_ = true;
      break;
    case Status::connected:
      auth_->connectionOpened();
      authOnOpen();
      break;
    case Status::failed:
      if (!lobby_.inviteCode) {
        phase_ = MatchPhase::failed;
      } else {
        rejoinPending_ = true;
      }
      break;
  }
  notify();
}

// ---- server messages ----

void MatchSessionController::handleMessage(const Json& message) {
  if (disposed()) return;
  const std::string type = messageType(message);
  if (type.empty() || type == "ping" || type == "pong") return;
  if (isUpgradeRequired(message)) {
    refuseThisVersion(message);
    return;
  }
  if (settleRejoin(type, message)) return;
  if (requests_.settle(type, message)) return;
  const MessageHandler handler = handlerFor(type);
  if (handler && (this->*handler)(message)) notify();
}

MatchSessionController::MessageHandler MatchSessionController::handlerFor(std::string_view type) {
  static constexpr std::pair<std::string_view, MessageHandler> kHandlers[] = {
      {"authed", &MatchSessionController::onAuthed},
      {"kick", &MatchSessionController::onKick},
      {"kicked", &MatchSessionController::onSeatKicked},
      {"lobby_update", &MatchSessionController::onLobbyUpdate},
      {"created", &MatchSessionController::onLobbyReply},
      {"joined", &MatchSessionController::onLobbyReply},
      {"switched_seat", &MatchSessionController::onSwitchedSeat},
      {"started", &MatchSessionController::onStarted},
      {"roster", &MatchSessionController::onRoster},
      {"quit", &MatchSessionController::onQuit},
      {"snapshot", &MatchSessionController::onSnapshot},
      {"event", &MatchSessionController::onEvent},
      {"rejected", &MatchSessionController::onRejected},
      {"emote", &MatchSessionController::onEmote},
      {"sticker", &MatchSessionController::onSticker},
      {"error", &MatchSessionController::onError},
  };
  for (const auto& [name, handler] : kHandlers) {
    if (name == type) return handler;
  }
  return nullptr;
}

bool MatchSessionController::onAuthed(const Json&) {
  connectionStatus_ = Status::connected;
  if (phase_ == MatchPhase::connecting) phase_ = MatchPhase::idle;
  auth_->onAuthed();
  if (rejoinPending_ && canRejoinMatch()) {
    if (phase_ == MatchPhase::failed) phase_ = MatchPhase::playing;
    sendRejoin();
  }
  return true;
}

// The server no longer has this table for this player (a restart forgot it,
// it ended, or the seat went to someone else). Nothing rejoins from here on;
// the host and the lobby read `matchGone` and leave.
void MatchSessionController::markMatchGone(const std::string& text) {
  rt::debugPrint("MatchSession: the game server no longer has this match: " + text);
  matchGone_ = text;
  message_ = text;
  rejoinPending_ = false;
  rejoinAwaiting_ = false;
  cancelRejoinRetry();
  lobby_.matchId.reset();
  lobby_.inviteCode.reset();
  stream_.dropHeld();
  phase_ = MatchPhase::failed;
}

// The first "error" or "joined" after a rejoin answers it. The server's
// error texts are shown as they are; the only refusal that ends the table is
// one whose words say the match can never be taken up again (the rule a
// saved match's resume follows), given twice in a row: nothing ties an error
// to the request it answers, so the join is asked once more, and a "joined"
// that was on its way behind an error about something else keeps the table.
// Any other refusal may pass (a busy server, a rate limit): the match stays
// and the rejoin is tried again after the delays of a lost connection.
bool MatchSessionController::settleRejoin(const std::string& type, const Json& message) {
  if (type == "joined") {
    rejoinAwaiting_ = false;
    rejoinRefusals_ = 0;
    rejoinRefusedForGood_ = false;
    cancelRejoinRetry();
    return false;
  }
  if (!rejoinAwaiting_ || type != "error") return false;
  rejoinAwaiting_ = false;
  const std::string text = textOr(message, "message", "Server error");
  if (!resumeRefusalMeansGone(text)) {
    rejoinRefusedForGood_ = false;
    rejoinRefusedForNow(text);
  } else if (rejoinRefusedForGood_) {
    markMatchGone(text);
  } else {
    rejoinRefusedForGood_ = true;
    message_ = text;
    rt::debugPrint("MatchSession: the rejoin was refused (" + text + "); asking once more");
    sendRejoin();
  }
  notify();
  return true;
}

void MatchSessionController::rejoinRefusedForNow(const std::string& text) {
  message_ = text;
  if (rejoinRefusals_ >= static_cast<int>(GameSocket::kReconnectDelaysMs.size())) {
    // Tried as often as a lost connection is: the banner's "Retry" (a new
    // connection, whose "authed" rejoins) is the user's to press.
    rt::debugPrint("MatchSession: the rejoin was refused again (" + text + "); waiting for a retry");
    rejoinPending_ = true;
    connectionStatus_ = Status::failed;
    return;
  }
  const int delayMs = GameSocket::kReconnectDelaysMs[static_cast<std::size_t>(rejoinRefusals_)];
  ++rejoinRefusals_;
  rt::debugPrint("MatchSession: the rejoin was refused (" + text + "); trying again in " + std::to_string(delayMs) +
                 " ms");
  cancelRejoinRetry();
  rt::LifetimeToken alive = lifetime_.token();
  rejoinRetryTask_ = scheduler_.schedule(rt::Micros(std::int64_t{delayMs} * 1000), [this, alive] {
    if (!alive) return;
    rejoinRetryTask_.reset();
    if (!canRejoinMatch()) return;
    if (!auth_->authed() || connectionStatus_ != Status::connected || !socket_->hasChannel()) {
      rejoinPending_ = true;  // the next "authed" rejoins
      return;
    }
    sendRejoin();
  });
}

void MatchSessionController::cancelRejoinRetry() {
  if (rejoinRetryTask_) scheduler_.cancel(*rejoinRetryTask_);
  rejoinRetryTask_.reset();
}

void MatchSessionController::sendRejoin() {
  rejoinPending_ = false;
  rejoinAwaiting_ = true;
  socket_->send(joinMessage(*lobby_.inviteCode, avatarId_, displayName_));
}

// The server refuses this client version: handled before anything else, and
// never read as an answer about the table. A lobby request waiting for its
// reply fails with the server's text (the socket stops by itself and reports
// `failed`); otherwise the text is shown, the socket stopped, and the phase
// and the connection are `failed`.
void MatchSessionController::refuseThisVersion(const Json& message) {
  rejoinAwaiting_ = false;
  cancelRejoinRetry();
  if (requests_.settle("error", message)) return;
  message_ = textOr(message, "message", "Server error");
  socket_->stop();
  phase_ = MatchPhase::failed;
  connectionStatus_ = Status::failed;
  notify();
}

// This client was removed from the match: no rejoining after it.
bool MatchSessionController::onKick(const Json& message) {
  isKicked_ = true;
  kickReason_ = game::optionalString(message, "reason");
  rejoinPending_ = false;
  lobby_.inviteCode.reset();
  socket_->stop();
  return true;
}

// Another seat was removed; only the table shows it.
bool MatchSessionController::onSeatKicked(const Json& message) {
  if (session::ReactionHandler handler = stream_.handlers().onSeatKicked) {
    handler(game::optionalInt(message, "seat").value_or(0), textOr(message, "reason", ""));
  }
  return false;
}

bool MatchSessionController::onLobbyUpdate(const Json& message) {
  lobby_.applyEnvelope(message);
  return true;
}

// The reply to "create" or "join": the lobby, or the match already under way.
bool MatchSessionController::onLobbyReply(const Json& message) {
  lobby_.applyEnvelope(message);
  const std::optional<std::string> status = game::optionalString(message, "status");
  if (status == "lobby") {
    phase_ = MatchPhase::lobby;
  } else if (status == "in_progress") {
    phase_ = MatchPhase::playing;
  }
  return true;
}

bool MatchSessionController::onSwitchedSeat(const Json& message) {
  onLobbyReply(message);
  phase_ = MatchPhase::lobby;
  return true;
}

bool MatchSessionController::onStarted(const Json& message) {
  lobby_.applyStarted(message);
  phase_ = MatchPhase::playing;
  return true;
}

bool MatchSessionController::onRoster(const Json& message) {
  lobby_.applyRoster(message);
  return true;
}

// Resetting notifies by itself.
bool MatchSessionController::onQuit(const Json&) {
  resetLobbyLocal();
  return false;
}

bool MatchSessionController::onEmote(const Json& message) {
  relayReaction(stream_.handlers().onEmote, message);
  return false;
}

bool MatchSessionController::onSticker(const Json& message) {
  relayReaction(stream_.handlers().onSticker, message);
  return false;
}

// An error nobody waits for: its text is shown, and the match goes on.
bool MatchSessionController::onError(const Json& message) {
  message_ = textOr(message, "message", "Server error");
  rt::debugPrint("MatchSession: server error: " + *message_);
  return true;
}

bool MatchSessionController::onSnapshot(const Json& message) {
  connectionStatus_ = Status::connected;
  stream_.onSnapshot(message);
  if (payloadSaysComplete(message)) matchComplete_ = true;
  phase_ = MatchPhase::playing;
  return true;
}

bool MatchSessionController::onEvent(const Json& message) {
  const bool shown = stream_.onEvent(message);
  if (shown && payloadSaysComplete(message)) {
    matchComplete_ = true;
  }
  return shown;
}

bool MatchSessionController::onRejected(const Json& message) {
  stream_.onRejected(message);
  if (payloadSaysComplete(message)) matchComplete_ = true;
  lastRejection_ = readRejection(message);
  return true;
}

void MatchSessionController::resetLobbyLocal() {
  phase_ = MatchPhase::idle;
  lobby_.clear();
  stream_.reset();
  rejoinPending_ = false;
  notify();
}

}  // namespace zepo::net
