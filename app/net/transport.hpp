// What the game socket needs of the network: a WebSocket channel (open,
// a ready signal, incoming frames with an end, sending text, closing) and
// a one-request HTTP client for the wake-up GET. SoupTransport implements it
// with libsoup on the GLib main loop; ScriptedTransport fakes it in tests.
//
// Contract every implementation keeps:
// - Nothing is delivered inside the call that caused it: the ready signal,
//   frames, errors and the end arrive on later turns of the loop.
// - A channel that never opens fails its ready signal and has no stream end;
//   the end (onDone) is reported only for a channel whose ready signal
//   succeeded, once, when its connection closed for any reason.
// - After a subscription is cancelled its handlers are never called again.
// - Time-outs are the caller's (through the Scheduler), not the transport's.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "app/rt/future.hpp"

namespace zepo::net {

struct IncomingFrame {
  bool text = true;  // false: a binary frame
  std::string data;
};

struct ChannelHandlers {
  std::function<void(const IncomingFrame&)> onFrame;
  std::function<void(const std::string& error)> onError;
  std::function<void()> onDone;
};

// The listener on a channel's incoming frames.
class ChannelSubscription {
 public:
  virtual ~ChannelSubscription() = default;
  // Stops delivery at once; the future completes when the listener is gone.
  virtual rt::Future<void> cancel() = 0;
};

class WebSocketChannel {
 public:
  virtual ~WebSocketChannel() = default;
  // Completes when the connection is open; fails when it cannot be opened.
  virtual rt::Future<void> ready() = 0;
  // One listener per channel.
  virtual std::unique_ptr<ChannelSubscription> listen(ChannelHandlers handlers) = 0;
  // Sends one text frame; throws when the channel cannot take it.
  virtual void sendText(const std::string& text) = 0;
  // Closes the outgoing side (the peer is told); completes when done.
  virtual rt::Future<void> close() = 0;
};

class HttpClient {
 public:
  virtual ~HttpClient() = default;
  // GET of `url`; completes with the response status, fails on a transport
  // error. At most one request per client.
  virtual rt::Future<int> get(const std::string& url) = 0;
  // Aborts a request in flight (its future then fails) and releases the
  // client; calling it again does nothing.
  virtual void close() = 0;
};

class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::shared_ptr<HttpClient> newHttpClient() = 0;
  // Starts opening a channel at `url`; throws for an address it cannot use.
  virtual std::shared_ptr<WebSocketChannel> openChannel(const std::string& url) = 0;
};

}  // namespace zepo::net
