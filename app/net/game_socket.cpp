/*
 * Keeps a WebSocket connection to the game server going for its owner, who gets messages and
 * status changes through two handlers. An attempt runs from connect through wakeUp, an HTTP
 * request that must answer 200, to openChannel; a failure goes to scheduleReconnect, whose timer
 * calls connect again. Once connected, a heartbeat sends pings and drops the channel when pongs
 * stay away. Callbacks carry the values connectGeneration_ and channelGeneration_ had when they
 * were made, so results of an abandoned attempt are recognised as stale, and lifetime_ guards them
 * against running after destruction.
 */
#include "app/net/game_socket.hpp"

#include <algorithm>

#include "app/game/errors.hpp"
#include "app/net/protocol.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/shell/env.hpp"

namespace zepo::net {

using Status = SocketConnectionStatus;

namespace {

// Closes the wake-up request's client. It has answered, failed or been
// abandoned already, so a failure to close it has nothing left to report.
void closeWakeClient(HttpClient& client) noexcept {
  try {
    client.close();
  } catch (...) {
  }
}

}  // namespace

const char* socketStatusName(SocketConnectionStatus status) {
  switch (status) {
    case Status::disconnected:
      return "disconnected";
    case Status::connecting:
      return "connecting";
    case Status::connected:
      return "connected";
    case Status::reconnecting:
      return "reconnecting";
    case Status::failed:
      return "failed";
  }
  return "unknown";
}

GameServerConfig GameServerConfig::fromEnv() {
  GameServerConfig config;
  config.url = shell::Env::gameWsUrl();
  // The socket carries the user's token: a plain ws:// address of another
  // computer is not used at all (the socket then reports `failed` at start).
  if (!config.url.empty() && !shell::Env::isUsableGameWsUrl(config.url)) {
    rt::debugPrint(std::string("GameSocket: ") + shell::Env::kGameWsUrlRule + "; not connecting");
    config.url.clear();
  }
  // Kept as functions, so both addresses are looked up anew on an attempt that needs them, while
  // url is fixed here.
  config.httpBase = [] { return shell::Env::gameHttpBase(); };
  config.urlWithClient = [] { return shell::Env::gameWsUrlWithClient(); };
  return config;
}

GameSocket::GameSocket(rt::Scheduler& scheduler, Transport& transport, GameServerConfig config,
                       MessageHandler messageHandler, StatusHandler statusHandler)
    : scheduler_(scheduler),
      transport_(transport),
      config_(std::move(config)),
      messageHandler_(std::move(messageHandler)),
      statusHandler_(std::move(statusHandler)),
      reconnectTimer_(scheduler),
      heartbeatTimer_(scheduler) {}

GameSocket::~GameSocket() {
  // Ended first, so that guarded callbacks still waiting on a future or the channel can no longer
  // reach this object while it is torn down.
  lifetime_.end();
  running_ = false;
  reconnectTimer_.cancel();
  teardownChannel().ignore();
}

void GameSocket::start() {
  if (running_) return;
  // running_ stays false here, so a later retry() comes back through start() and checks the
  // address again.
  if (config_.url.empty()) {
    setStatus(Status::failed);
    return;
  }
  running_ = true;
  attempt_ = 0;
  connect();
}

void GameSocket::stop() {
  running_ = false;
  reconnectTimer_.cancel();
  // Makes a connect() that is still waiting for its teardown stale, even if start() sets running_
  // again before that teardown finishes.
  ++connectGeneration_;
  teardownChannel().ignore();
  setStatus(Status::disconnected);
}

// The way out after the attempts are used up: running_ is still true then, so start() would return
// at once. Resetting attempt_ grants the full number of attempts again.
void GameSocket::retry() {
  if (!running_) {
    start();
    return;
  }
  reconnectTimer_.cancel();
  attempt_ = 0;
  connect();
}

void GameSocket::send(const Json& message) {
  if (!channel_) return;
  try {
    channel_->sendText(message.dump());
  } catch (...) {
    // A closed connection is noticed and reconnected on its own; the message
    // is dropped either way (as is one that cannot be encoded).
    auto type = message.find("type");
    rt::debugPrint("GameSocket: dropped an outgoing \"" +
                   (type != message.end() && type->is_string() ? type->get<std::string>() : std::string()) +
                   "\" message: " + rt::describeError(std::current_exception()));
  }
}

// Reports changes only. The field is set before the handler runs, so a handler that calls back
// into the socket meets the new status.
void GameSocket::setStatus(Status status) {
  if (status == status_) return;
  status_ = status;
  if (statusHandler_) statusHandler_(status);
}

bool GameSocket::attemptCurrent(std::uint64_t connectGen, std::uint64_t channelGen) const {
  return running_ && connectGeneration_ == connectGen && channelGeneration_ == channelGen;
}

// Leaves running_ to scheduleReconnect, which checks it. A stale attempt must not schedule
// anything, since a newer one is already in charge.
void GameSocket::failAttempt(std::uint64_t connectGen, std::uint64_t channelGen) {
  if (connectGeneration_ == connectGen && channelGeneration_ == channelGen) scheduleReconnect();
}

// Starts an attempt by dropping whatever the previous one left. If connectGeneration_ goes from 4
// to 5 here and a retry() makes it 6 during the teardown, the callback holding 5 returns without a
// wake-up.
void GameSocket::connect() {
  if (!running_) return;
  const std::uint64_t connectGen = ++connectGeneration_;
  setStatus(attempt_ == 0 ? Status::connecting : Status::reconnecting);
  teardownChannel().listen(lifetime_.guard([this, connectGen](const rt::Future<void>&) {
    if (!running_ || connectGeneration_ != connectGen) return;
    wakeUp(connectGen, channelGeneration_);
  }));
}

// Asks the server's HTTP side for "/" before the socket is opened. Errors thrown while the request
// is set up, a missing httpBase included, end the attempt just as a failed reply does.
void GameSocket::wakeUp(std::uint64_t connectGen, std::uint64_t channelGen) {
  std::shared_ptr<HttpClient> client;
  rt::Future<int> reply;
  try {
    if (!config_.httpBase) throw game::StateError("Missing GAME_WS_URL (or GAME_HTTP_URL) in .env");
    const std::string base = config_.httpBase();
    client = transport_.newHttpClient();
    // Stored so that teardownChannel can close the client and abandon a request still under way.
    wakeClient_ = client;
    reply = client->get(base + "/").withTimeout(kWakeTimeout);
  } catch (...) {
    if (client) {
      closeWakeClient(*client);
      if (wakeClient_ == client) wakeClient_.reset();
    }
    failAttempt(connectGen, channelGen);
    return;
  }
  reply.listen(lifetime_.guard([this, connectGen, channelGen, client](const rt::Future<int>& done) {
    closeWakeClient(*client);
    // The reply may arrive after a newer attempt has stored its own client, so the field is
    // cleared only if it still holds this one.
    if (wakeClient_ == client) wakeClient_.reset();
    if (done.failed()) {
      (void)done.error();  // the wake-up failed or timed out: the attempt ends
      failAttempt(connectGen, channelGen);
      return;
    }
    // Comes after the client has been closed, because a stale reply must release its client too.
    if (!attemptCurrent(connectGen, channelGen)) return;
    // Anything but exactly 200 ("wake GET / returned <status>") ends the
    // attempt; the owner only sees the statuses that follow.
    if (done.value() != 200) {
      failAttempt(connectGen, channelGen);
      return;
    }
    openChannel(connectGen, channelGen);
  }));
}

void GameSocket::openChannel(std::uint64_t connectGen, std::uint64_t channelGen) {
  try {
    std::string address = config_.url;
    // An address that already names a client is used as it is. Otherwise urlWithClient may supply
    // one, and an empty answer falls back to the configured url.
    if (config_.url.find("client=") == std::string::npos) {
      std::string withClient = config_.urlWithClient ? config_.urlWithClient() : std::string();
      if (!withClient.empty()) address = withClient;
    }
    std::shared_ptr<WebSocketChannel> channel = transport_.openChannel(address);
    channel_ = channel;
    ChannelHandlers handlers;
    // Frames and the end of the stream carry channelGen, so those of a channel already torn down
    // are ignored.
    handlers.onFrame = lifetime_.guard([this, channelGen](const IncomingFrame& frame) { intake(channelGen, frame); });
    handlers.onError = [](const std::string&) {};  // a broken connection ends the stream; the end is handled
    handlers.onDone = lifetime_.guard([this, channelGen] { onDone(channelGen); });
    subscription_ = channel->listen(std::move(handlers));
    channel->ready().listen(lifetime_.guard([this, connectGen, channelGen, channel](const rt::Future<void>& ready) {
      if (ready.failed()) {
        (void)ready.error();
        failAttempt(connectGen, channelGen);
        return;
      }
      if (running_ && channel_ == channel && channelGeneration_ == channelGen) {
        // Reset once the channel is ready, not when it is opened, so a server that accepts and
        // then fails still uses up attempts. After a success the next drop begins again with the
        // first delay.
        attempt_ = 0;
        setStatus(Status::connected);
        // The status handler may have stopped the socket or replaced the channel, so both are
        // checked again before the timer starts.
        if (running_ && channel_ == channel) startHeartbeat();
      }
    }));
  } catch (...) {
    failAttempt(connectGen, channelGen);
  }
}

// Picks the delay by the number of attempts so far: attempt_ 0 takes entry 0, attempt_ 5 and above
// take entry 5. At kMaxAttempts it reports failed but leaves running_ set for retry().
void GameSocket::scheduleReconnect() {
  if (!running_) return;
  if (attempt_ < kMaxAttempts) {
    const int delayMs = kReconnectDelaysMs[static_cast<std::size_t>(std::min(attempt_, 5))];
    ++attempt_;
    // Started before the status is reported, so a handler that calls stop() finds the timer and
    // cancels it.
    reconnectTimer_.start(std::chrono::milliseconds(delayMs), [this] { connect(); });
    setStatus(Status::reconnecting);
  } else {
    setStatus(Status::failed);
  }
}

void GameSocket::killAndReconnect() {
  teardownChannel().listen(lifetime_.guard([this](const rt::Future<void>&) {
    if (running_) scheduleReconnect();
  }));
}

// Closing a channel ourselves raises channelGeneration_ first, so the end of stream that follows
// does not count as a lost connection.
void GameSocket::onDone(std::uint64_t channelGen) {
  if (running_ && channelGen == channelGeneration_) killAndReconnect();
}

namespace {

void logMalformed(const std::string& type, const char* what) {
  rt::debugPrint("GameSocket: dropped a malformed \"" + type + "\" message: " + what);
}

}  // namespace

// Filters a frame step by step and passes what is left to the owner. Binary frames, frames of an
// old channel and JSON that is not an object are dropped without a log line.
void GameSocket::intake(std::uint64_t channelGen, const IncomingFrame& frame) {
  if (channelGen != channelGeneration_ || !frame.text) return;
  // Checked on the raw text, before the parser builds a tree of that depth.
  if (nestedDeeperThan(frame.data, kMaxFrameNesting)) {
    rt::debugPrint("GameSocket: refused a frame nested deeper than " + std::to_string(kMaxFrameNesting) +
                   " levels (" + std::to_string(frame.data.size()) + " bytes)");
    return;
  }
  Json message = Json::parse(frame.data, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    rt::debugPrint("GameSocket: dropped a frame that is not JSON (" + std::to_string(frame.data.size()) + " bytes)");
    return;
  }
  if (!message.is_object()) return;
  auto type = message.find("type");
  const std::string typeText = type != message.end() && type->is_string() ? type->get<std::string>() : "";
  // A pong refreshes the heartbeat and stops here; the owner does not see it.
  if (typeText == "pong") {
    lastPongAt_ = scheduler_.monotonic();
    return;
  }
  bool upgradeRequired = false;
  if (typeText == "error") {
    auto code = message.find("code");
    upgradeRequired = code != message.end() && code->is_string() && code->get<std::string>() == "upgrade_required";
  }
  // Taken before the handler runs, because the handler may destroy this socket. The token is then
  // tested below before a member is touched.
  rt::LifetimeToken alive = lifetime_.token();
  // A message whose keys have the wrong type or are missing ends its own
  // handling: one log line, nothing else (the server's fault, not ours).
  // Anything else a handler throws is a fault of the owner's and is
  // reported. Either way the connection carries on with the next frame.
  if (messageHandler_) rt::runGuarded("GameSocket message handler", [&] {
    try {
      messageHandler_(message);
    } catch (const game::TypeError& error) {
      logMalformed(typeText, error.what());
    } catch (const game::ArgumentError& error) {
      logMalformed(typeText, error.what());
    } catch (const nlohmann::json::exception& error) {
      logMalformed(typeText, error.what());
    }
  });
  // The owner gets the error message first and the failed status afterwards.
  if (upgradeRequired && alive) stopForGood(Status::failed);
}

// Clears running_, so no reconnect follows and a later retry() begins again through start().
void GameSocket::stopForGood(Status finalStatus) {
  running_ = false;
  reconnectTimer_.cancel();
  teardownChannel().ignore();
  setStatus(finalStatus);
}

void GameSocket::startHeartbeat() {
  stopHeartbeat();
  // Counts as a first pong, so the timeout runs from the moment of connecting.
  lastPongAt_ = scheduler_.monotonic();
  heartbeatTimer_.startPeriodic(kHeartbeatPeriod, [this] { heartbeatTick(); });
  // Sends the first ping now instead of one period later.
  heartbeatTick();
}

void GameSocket::stopHeartbeat() {
  heartbeatTimer_.cancel();
  lastPongAt_.reset();
}

void GameSocket::heartbeatTick() {
  if (!running_ || status_ != Status::connected || !channel_) return;
  // Looked at on ticks alone, so a silent server is dropped at the first tick after more than
  // kPongTimeout has passed.
  if (lastPongAt_ && scheduler_.monotonic() - *lastPongAt_ > kPongTimeout) {
    killAndReconnect();
    return;
  }
  Json ping = Json::object();
  ping["type"] = "ping";
  send(ping);
}

// Drops the wake-up client, subscription and channel, and returns a future that completes once
// cancel and close are over. The generation is raised first, so callbacks arriving meanwhile are
// already stale. With nothing open it still completes, which connect() relies on.
rt::Future<void> GameSocket::teardownChannel() {
  ++channelGeneration_;
  stopHeartbeat();
  if (wakeClient_) {
    std::shared_ptr<HttpClient> client = std::move(wakeClient_);
    wakeClient_.reset();
    closeWakeClient(*client);
  }
  // Moved into locals that the continuation below shares, so both live until the close has
  // finished even if the socket is gone by then.
  std::shared_ptr<ChannelSubscription> subscription(std::move(subscription_));
  std::shared_ptr<WebSocketChannel> channel = std::move(channel_);
  channel_.reset();
  // The continuation captures this pointer instead of the socket, since the destructor starts a
  // teardown too and does not wait for it.
  rt::Scheduler* scheduler = &scheduler_;

  rt::Future<void> cancelled;
  try {
    // Cancelling comes before closing. Without a subscription a ready future stands in, so the
    // same chain goes on to the channel.
    cancelled = subscription ? subscription->cancel() : rt::makeReadyFuture(*scheduler);
  } catch (...) {
    cancelled = rt::makeReadyFuture(*scheduler);
  }
  // The connection is being dropped on purpose (often because it already
  // failed): a cancel or close that fails as well changes nothing.
  return cancelled.onError([](std::exception_ptr) {})
      .then([scheduler, subscription, channel]() -> rt::Future<void> {
        if (!channel) return rt::makeReadyFuture(*scheduler);
        try {
          return channel->close().onError([](std::exception_ptr) {});
        } catch (...) {
          return rt::makeReadyFuture(*scheduler);
        }
      });
}

}  // namespace zepo::net
