#include "app/net/match_session_controller.hpp"

#include "app/rt/log.hpp"

#include <algorithm>
#include <stdexcept>

#include "app/net/protocol.hpp"
#include "app/rt/error_sink.hpp"
#include "app/shell/reactions.hpp"

namespace zepo::net {

using game::StateError;
using session::MatchViewPayload;
using session::StreamEvent;
using session::StreamSnapshot;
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

[[noreturn]] void throwDisposed() { throw std::runtime_error("Session disposed"); }

// True only for a JSON true.
bool exactlyTrue(const Json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_boolean() && it->get<bool>();
}

std::vector<LobbySeat> readRoster(const Json& list) {
  std::vector<LobbySeat> seats;
  for (const Json& entry : list) seats.push_back(lobbySeatFromRosterJson(entry));
  return seats;
}

// Hands an emote or sticker to the table, if one listens.
void relayReaction(session::ReactionHandler handler, const Json& message) {
  if (handler) handler(game::optionalInt(message, "seat").value_or(0), textOr(message, "code", ""));
}

}  // namespace

MatchSessionController::MatchSessionController(rt::Scheduler& scheduler, Transport& transport,
                                               AccessTokenSource& tokens, GameServerConfig config)
    : scheduler_(scheduler), tokens_(tokens) {
  socket_ = std::make_unique<GameSocket>(
      scheduler, transport, std::move(config), [this](const Json& message) { handleMessage(message); },
      [this](Status status) { onSocketStatus(status); });
}

MatchSessionController::~MatchSessionController() {
  lifetime_.end();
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

void MatchSessionController::retry() { socket_->retry(); }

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
  inviteCode_ = code;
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
  if (!matchId_ && phase_ == MatchPhase::idle) return rt::makeReadyFuture(scheduler_);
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
    socket_->send(stampAction(action, requestId, baseVersion_));
  } else {
    takeBackUnsent(requestId);
  }
  return requestId;
}

bool MatchSessionController::canSendActions() const {
  return !matchGone_ && isAuthed_ && connectionStatus_ == Status::connected && socket_->hasChannel();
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
    if (session::StreamHandler onMessage = handlers_.onMessage; onMessage && lastPayload_) {
      onMessage(StreamSnapshot{*lastPayload_});
    }
    lastRejection_ = MatchRejection{requestId, "stale", std::string(kNotConnectedText)};
    notify();
  });
}

session::Detach MatchSessionController::setStreamHandlers(StreamHandlers handlers) {
  handlers_ = std::move(handlers);
  const std::uint64_t generation = ++handlersGeneration_;
  if (session::StreamHandler onMessage = handlers_.onMessage) {
    if (pendingSnapshot_) {
      PendingSnapshot snapshot = std::move(*pendingSnapshot_);
      pendingSnapshot_.reset();
      if (bufferedEvents_.empty()) lastSeq_ = snapshot.seq;
      onMessage(StreamSnapshot{std::move(snapshot.payload)});
    }
    std::vector<StreamEvent> events = std::move(bufferedEvents_);
    bufferedEvents_.clear();
    for (const StreamEvent& event : events) onMessage(event);
  }
  rt::LifetimeToken alive = lifetime_.token();
  return [this, alive, generation] {
    if (alive && handlersGeneration_ == generation) {
      handlers_ = StreamHandlers{};
      ++handlersGeneration_;
    }
  };
}

void MatchSessionController::dispose() {
  if (disposed()) return;
  if (!isKicked_ && matchId_) socket_->send(quitMessage());
  socket_->stop();
  if (pendingRequest_) {
    PendingRequest pending = std::move(*pendingRequest_);
    pendingRequest_.reset();
    requestTimers_.erase(pending.id);
    pending.completion.setException(std::runtime_error("Session disposed"));
  }
  onAuthedCallbacks_.clear();
  lifetime_.end();
  disposeNotifier();
}

// ---- lobby requests and authentication ----

rt::Future<Json> MatchSessionController::request(Json message, std::vector<std::string> expectedTypes) {
  message_.reset();
  busy_ = true;
  notify();
  rt::LifetimeToken alive = lifetime_.token();
  rt::Future<Json> reply =
      ensureAuthed().then([this, alive, message = std::move(message),
                           expectedTypes = std::move(expectedTypes)]() -> rt::Future<Json> {
        if (!alive) throwDisposed();
        const std::uint64_t id = ++requestCount_;
        rt::Promise<Json> completion(scheduler_);
        // A request still waiting in the slot is replaced; it keeps its own
        // time-out, so its caller still hears of it.
        pendingRequest_ = PendingRequest{id, expectedTypes, completion};
        auto timer = std::make_unique<rt::Timer>(scheduler_);
        timer->start(kRequestTimeout, [this, alive, id, completion]() mutable {
          if (alive) {
            if (pendingRequest_ && pendingRequest_->id == id) pendingRequest_.reset();
            requestTimers_.erase(id);  // destroys this timer: nothing below may use it
          }
          completion.setException(StateError("Timed out waiting for the game server"));
        });
        requestTimers_[id] = std::move(timer);
        socket_->send(message);
        return completion.future().whenComplete([this, alive, id] {
          if (alive) requestTimers_.erase(id);
        });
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

rt::Future<void> MatchSessionController::ensureAuthed() {
  rt::LifetimeToken alive = lifetime_.token();
  return waitForConnection().then([this, alive]() -> rt::Future<void> {
    if (!alive) throwDisposed();
    if (isAuthed_) return rt::makeReadyFuture(scheduler_);
    if (authCompleter_) return authCompleter_->second.future();

    const std::uint64_t authId = ++authCount_;
    rt::Promise<void> completion(scheduler_);
    authCompleter_.emplace(authId, completion);
    auto timer = std::make_shared<rt::Timer>(scheduler_);
    timer->start(kAuthTimeout, [completion]() mutable {
      completion.setException(StateError("Timed out authenticating"));
    });
    const std::uint64_t callbackId = ++nextCallbackId_;
    onAuthedCallbacks_.emplace_back(callbackId, [timer, completion]() mutable {
      timer->cancel();
      completion.setValue();
    });
    auto sendAuth = [this, timer, callbackId, completion]() mutable {
      try {
        const std::string accessToken = freshToken();
        if (isAuthed_) {
          completion.setValue();
        } else {
          socket_->send(authMessage(accessToken));
        }
      } catch (...) {
        timer->cancel();
        removeAuthedCallback(callbackId);
        completion.setError(std::current_exception());
      }
    };
    // A token past its time is refreshed before it is sent.
    std::optional<rt::Future<void>> refreshing = tokens_.ready() ? tokens_.refreshIfDue() : std::nullopt;
    if (refreshing) {
      refreshing->whenComplete([alive, sendAuth]() mutable {
        if (alive) sendAuth();
      }).ignore();
    } else {
      sendAuth();
    }
    return completion.future()
        .onError([this, alive, timer, callbackId](std::exception_ptr error) {
          timer->cancel();
          if (alive) removeAuthedCallback(callbackId);
          std::rethrow_exception(error);
        })
        .whenComplete([this, alive, authId] {
          if (alive && authCompleter_ && authCompleter_->first == authId) authCompleter_.reset();
        });
  });
}

void MatchSessionController::removeAuthedCallback(std::uint64_t id) {
  std::erase_if(onAuthedCallbacks_, [id](const auto& entry) { return entry.first == id; });
}

rt::Future<void> MatchSessionController::waitForConnection() {
  if (socket_->status() == Status::connected) return rt::makeReadyFuture(scheduler_);
  socket_->start();
  rt::Promise<void> done(scheduler_);
  pollConnection(done, scheduler_.monotonic());
  return done.future();
}

void MatchSessionController::pollConnection(rt::Promise<void> done, rt::Micros started) {
  if (socket_->hasChannel() && socket_->status() == Status::connected) {
    done.setValue();
    return;
  }
  if (scheduler_.monotonic() - started > kConnectTimeout) {
    done.setException(StateError("Could not connect to the game server"));
    return;
  }
  rt::LifetimeToken alive = lifetime_.token();
  scheduler_.schedule(kConnectPollInterval, [this, alive, done, started]() mutable {
    if (!alive) {
      done.setError(std::make_exception_ptr(std::runtime_error("Session disposed")));
      return;
    }
    pollConnection(done, started);
  });
}

std::string MatchSessionController::freshToken() const {
  if (!tokens_.ready()) throw StateError("Supabase is not configured");
  std::optional<std::string> token = tokens_.accessToken();
  if (!token || token->empty()) throw StateError("Not signed in");
  return *token;
}

void MatchSessionController::authOnOpen() {
  rt::LifetimeToken alive = lifetime_.token();
  ensureAuthed().onError([this, alive](std::exception_ptr error) {
    if (!alive) return;
    message_ = rt::describeError(error);
    connectionStatus_ = Status::failed;
    notify();
  });
}

bool MatchSessionController::canRejoinMatch() const {
  return !isKicked_ && inviteCode_.has_value() &&
         (phase_ == MatchPhase::lobby || phase_ == MatchPhase::playing || phase_ == MatchPhase::failed);
}

void MatchSessionController::onSocketStatus(Status status) {
  if (disposed()) return;
  connectionStatus_ = status;
  switch (status) {
    case Status::reconnecting:
    case Status::disconnected:
    case Status::connecting:
      isAuthed_ = false;
      rejoinAwaiting_ = false;
      authCompleter_.reset();
      if (canRejoinMatch()) rejoinPending_ = true;
      break;
    case Status::connected:
      isAuthed_ = false;
      authOnOpen();
      break;
    case Status::failed:
      if (!inviteCode_) {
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
  if (settleRejoin(type, message)) return;
  if (settlePendingRequest(type, message)) return;
  const MessageHandler handler = handlerFor(type);
  if (handler && (this->*handler)(message)) notify();
}

bool MatchSessionController::settlePendingRequest(const std::string& type, const Json& message) {
  if (!pendingRequest_) return false;
  if (type == "error") {
    const std::string text = textOr(message, "message", "Server error");
    PendingRequest pending = std::move(*pendingRequest_);
    pendingRequest_.reset();
    requestTimers_.erase(pending.id);
    pending.completion.setException(StateError(text));
    return true;
  }
  const auto& expected = pendingRequest_->expectedTypes;
  if (std::find(expected.begin(), expected.end(), type) != expected.end()) {
    PendingRequest pending = std::move(*pendingRequest_);
    pendingRequest_.reset();
    requestTimers_.erase(pending.id);
    pending.completion.setValue(message);
  }
  return false;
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
  isAuthed_ = true;
  connectionStatus_ = Status::connected;
  if (phase_ == MatchPhase::connecting) phase_ = MatchPhase::idle;
  auto callbacks = onAuthedCallbacks_;
  for (auto& entry : callbacks) entry.second();
  onAuthedCallbacks_.clear();
  if (rejoinPending_ && canRejoinMatch()) {
    rejoinPending_ = false;
    if (phase_ == MatchPhase::failed) phase_ = MatchPhase::playing;
    rejoinAwaiting_ = true;
    socket_->send(joinMessage(*inviteCode_, avatarId_, displayName_));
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
  matchId_.reset();
  inviteCode_.reset();
  resyncing_ = false;
  pendingSnapshot_.reset();
  bufferedEvents_.clear();
  phase_ = MatchPhase::failed;
}

// The first "error" or "joined" after a rejoin answers it: an error there is
// the server refusing the table this client sat at.
bool MatchSessionController::settleRejoin(const std::string& type, const Json& message) {
  if (!rejoinAwaiting_) return false;
  if (type == "joined") {
    rejoinAwaiting_ = false;
    return false;
  }
  if (type != "error" || textOr(message, "code", "") == "upgrade_required") return false;
  rejoinAwaiting_ = false;
  markMatchGone(textOr(message, "message", "Server error"));
  notify();
  return true;
}

// This client was removed from the match: no rejoining after it.
bool MatchSessionController::onKick(const Json& message) {
  isKicked_ = true;
  kickReason_ = game::optionalString(message, "reason");
  rejoinPending_ = false;
  inviteCode_.reset();
  socket_->stop();
  return true;
}

// Another seat was removed; only the table shows it.
bool MatchSessionController::onSeatKicked(const Json& message) {
  if (session::ReactionHandler handler = handlers_.onSeatKicked) {
    handler(game::optionalInt(message, "seat").value_or(0), textOr(message, "reason", ""));
  }
  return false;
}

bool MatchSessionController::onLobbyUpdate(const Json& message) {
  applyLobbyEnvelope(message);
  return true;
}

// The reply to "create" or "join": the lobby, or the match already under way.
bool MatchSessionController::onLobbyReply(const Json& message) {
  applyLobbyEnvelope(message);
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
  if (auto matchId = game::optionalString(message, "matchId")) matchId_ = matchId;
  if (auto gameType = game::optionalString(message, "gameType")) gameType_ = session::gameTypeFromJson(*gameType);
  if (auto seat = message.find("seat"); seat != message.end() && seat->is_number_integer()) {
    seat_ = game::expectInt(*seat, "seat");
  }
  if (auto roster = message.find("roster"); roster != message.end() && roster->is_array()) seats_ = readRoster(*roster);
  phase_ = MatchPhase::playing;
  return true;
}

bool MatchSessionController::onRoster(const Json& message) {
  if (auto seats = message.find("seats"); seats != message.end() && seats->is_array()) seats_ = readRoster(*seats);
  return true;
}

// Resetting notifies by itself.
bool MatchSessionController::onQuit(const Json&) {
  resetLobbyLocal();
  return false;
}

bool MatchSessionController::onEmote(const Json& message) {
  relayReaction(handlers_.onEmote, message);
  return false;
}

bool MatchSessionController::onSticker(const Json& message) {
  relayReaction(handlers_.onSticker, message);
  return false;
}

bool MatchSessionController::onError(const Json& message) {
  message_ = textOr(message, "message", "Server error");
  if ((matchId_ || inviteCode_) && (phase_ == MatchPhase::lobby || phase_ == MatchPhase::playing) &&
      serverSaysMatchGone(*message_)) {
    markMatchGone(*message_);
    return true;
  }
  if (textOr(message, "code", "") == "upgrade_required") {
    socket_->stop();
    phase_ = MatchPhase::failed;
    connectionStatus_ = Status::failed;
  }
  return true;
}

void MatchSessionController::applyLobbyEnvelope(const Json& message) {
  if (auto matchId = game::optionalString(message, "matchId")) matchId_ = matchId;
  if (auto inviteCode = game::optionalString(message, "inviteCode")) inviteCode_ = inviteCode;
  if (auto gameType = game::optionalString(message, "gameType")) gameType_ = session::gameTypeFromJson(*gameType);
  if (auto seat = message.find("seat"); seat != message.end() && seat->is_number_integer()) {
    seat_ = game::expectInt(*seat, "seat");
  }
  if (auto seats = message.find("seats"); seats != message.end() && seats->is_array()) {
    std::vector<LobbySeat> list;
    for (const Json& entry : *seats) list.push_back(lobbySeatFromLobbyJson(entry));
    seats_ = std::move(list);
  }
}

bool MatchSessionController::onSnapshot(const Json& message) {
  connectionStatus_ = Status::connected;
  const std::optional<std::int64_t> seq = optionalInt64(message, "seq");
  lastSeq_ = seq;
  resyncing_ = false;
  bufferedEvents_.clear();
  MatchViewPayload payload = MatchViewPayload::fromJson(game::requireObject(message, "payload"));
  baseVersion_ = payload.stateVersion;
  lastPayload_ = payload;
  phase_ = MatchPhase::playing;
  if (session::StreamHandler onMessage = handlers_.onMessage) {
    onMessage(StreamSnapshot{std::move(payload)});
  } else {
    pendingSnapshot_ = PendingSnapshot{std::move(payload), seq.value_or(0)};
  }
  return true;
}

// A live event must follow the last one seen; after a gap the client asks
// for the full state and ignores events until it arrives. Replayed events
// skip the check.
bool MatchSessionController::onEvent(const Json& message) {
  if (resyncing_) return false;
  if (!exactlyTrue(message, "replay")) {
    const std::optional<std::int64_t> seq = optionalInt64(message, "seq");
    if (!seq || !lastSeq_ || *seq != *lastSeq_ + 1) {
      resyncing_ = true;
      bufferedEvents_.clear();
      socket_->send(requestStateMessage());
      return false;
    }
    lastSeq_ = seq;
  }
  deliverEvent(message);
  return true;
}

void MatchSessionController::deliverEvent(const Json& message) {
  MatchViewPayload payload = MatchViewPayload::fromJson(game::requireObject(message, "payload"));
  baseVersion_ = payload.stateVersion;
  lastPayload_ = payload;
  StreamEvent event;
  event.event = game::requireObject(message, "event");
  event.stepEnd = game::optionalBool(message, "stepEnd", true);
  event.payload = std::move(payload);
  event.autoPlayed = exactlyTrue(message, "autoPlayed");
  if (session::StreamHandler onMessage = handlers_.onMessage) {
    onMessage(event);
  } else if (bufferedEvents_.size() >= kMaxBufferedEvents) {
    // Nobody is showing the match and the events keep coming: drop them
    // and ask for the whole state instead, which the table gets in one
    // snapshot when it attaches.
    rt::debugPrint("MatchSession: more than " + std::to_string(kMaxBufferedEvents) +
                   " events waiting for a table; asking for the full state");
    bufferedEvents_.clear();
    pendingSnapshot_.reset();
    resyncing_ = true;
    socket_->send(requestStateMessage());
  } else {
    bufferedEvents_.push_back(std::move(event));
  }
}

bool MatchSessionController::onRejected(const Json& message) {
  MatchViewPayload payload = MatchViewPayload::fromJson(game::requireObject(message, "payload"));
  baseVersion_ = payload.stateVersion;
  lastPayload_ = payload;
  if (session::StreamHandler onMessage = handlers_.onMessage) onMessage(StreamSnapshot{payload});
  lastRejection_ = readRejection(message);
  return true;
}

void MatchSessionController::resetLobbyLocal() {
  phase_ = MatchPhase::idle;
  matchId_.reset();
  inviteCode_.reset();
  seat_.reset();
  gameType_.reset();
  seats_.clear();
  lastSeq_.reset();
  resyncing_ = false;
  rejoinPending_ = false;
  pendingSnapshot_.reset();
  bufferedEvents_.clear();
  notify();
}

}  // namespace zepo::net
