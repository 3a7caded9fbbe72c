// The one connection between a match and the game server: a WebSocket that
// carries one JSON object per text frame both ways. It wakes the server with
// an HTTP GET before every connect, pings every 5 s and reconnects when pongs
// stop for more than 15 s, and retries a failed connection after 500, 1000,
// 2000, 4000, 8000 and 10000 ms before it reports `failed`.
//
// It knows nothing of matches: its owner gets every decoded object but
// "pong" and every status change. All timing goes through the Scheduler;
// stale asynchronous work is ignored by two generation counters (connect
// attempts and channels) and the `running` flag.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/game/json_io.hpp"
#include "app/net/transport.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"
#include "app/session/stream.hpp"

namespace zepo::net {

using game::Json;
using session::SocketConnectionStatus;

const char* socketStatusName(SocketConnectionStatus status);

// Where the game server is. The defaults read the deployment configuration.
struct GameServerConfig {
  // The WebSocket address ("GAME_WS_URL"); empty when not configured (by
  // fromEnv also when it is a plain ws:// address of another computer).
  std::string url;
  // The HTTP base the wake-up GET goes to (no final "/"); may throw.
  std::function<std::string()> httpBase;
  // `url` with the "client" and "clientVersion" query keys; "" when there is
  // no address; may throw for an address that does not parse.
  std::function<std::string()> urlWithClient;

  static GameServerConfig fromEnv();
};

class GameSocket {
 public:
  using MessageHandler = std::function<void(const Json&)>;
  using StatusHandler = std::function<void(SocketConnectionStatus)>;

  static constexpr std::array<int, 6> kReconnectDelaysMs = {500, 1000, 2000, 4000, 8000, 10000};
  static constexpr int kMaxAttempts = 6;
  static constexpr rt::Micros kHeartbeatPeriod = std::chrono::seconds(5);
  static constexpr rt::Micros kPongTimeout = std::chrono::seconds(15);
  static constexpr rt::Micros kWakeTimeout = std::chrono::seconds(45);

  GameSocket(rt::Scheduler& scheduler, Transport& transport, GameServerConfig config,
             MessageHandler messageHandler, StatusHandler statusHandler);
  ~GameSocket();
  GameSocket(const GameSocket&) = delete;
  GameSocket& operator=(const GameSocket&) = delete;

  // Begins connecting (nothing when already running); with no address the
  // status becomes `failed` and the socket stays stopped.
  void start();
  // Stops for good until the next start: status `disconnected`.
  void stop();
  // Reconnects at once with a fresh attempt count; starts a stopped socket.
  void retry();
  // Sends one object as a text frame; dropped when no channel is open.
  void send(const Json& message);

  SocketConnectionStatus status() const { return status_; }
  bool running() const { return running_; }
  bool hasChannel() const { return channel_ != nullptr; }
  int attempt() const { return attempt_; }
  const std::string& url() const { return config_.url; }

 private:
  void connect();
  void wakeUp(std::uint64_t connectGen, std::uint64_t channelGen);
  void openChannel(std::uint64_t connectGen, std::uint64_t channelGen);
  bool attemptCurrent(std::uint64_t connectGen, std::uint64_t channelGen) const;
  void failAttempt(std::uint64_t connectGen, std::uint64_t channelGen);
  void scheduleReconnect();
  void killAndReconnect();
  void onDone(std::uint64_t channelGen);
  void intake(std::uint64_t channelGen, const IncomingFrame& frame);
  void stopForGood(SocketConnectionStatus finalStatus);
  void startHeartbeat();
  void stopHeartbeat();
  void heartbeatTick();
  rt::Future<void> teardownChannel();
  void setStatus(SocketConnectionStatus status);

  rt::Scheduler& scheduler_;
  Transport& transport_;
  GameServerConfig config_;
  MessageHandler messageHandler_;
  StatusHandler statusHandler_;

  std::shared_ptr<WebSocketChannel> channel_;
  std::unique_ptr<ChannelSubscription> subscription_;
  rt::Timer reconnectTimer_;
  rt::Timer heartbeatTimer_;
  std::optional<rt::Micros> lastPongAt_;
  std::shared_ptr<HttpClient> wakeClient_;
  bool running_ = false;
  int attempt_ = 0;
  std::uint64_t channelGeneration_ = 0;
  std::uint64_t connectGeneration_ = 0;
  SocketConnectionStatus status_ = SocketConnectionStatus::disconnected;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::net
