// The product's Transport: libsoup 3 WebSockets and HTTP on the GLib main
// context the application runs (the thread-default one when created).
#pragma once

#include <memory>
#include <string>

#include "app/net/transport.hpp"

typedef struct _SoupSession SoupSession;

namespace zepo::net {

class SoupTransport : public Transport {
 public:
  // `scheduler` completes the futures; it must run on the same main context.
  explicit SoupTransport(rt::Scheduler& scheduler);
  ~SoupTransport() override;
  SoupTransport(const SoupTransport&) = delete;
  SoupTransport& operator=(const SoupTransport&) = delete;

  // A fresh libsoup session per wake-up request, so that closing it aborts
  // exactly that request.
  std::shared_ptr<HttpClient> newHttpClient() override;
  // "ws://" and "wss://" addresses (also "http://" and "https://").
  std::shared_ptr<WebSocketChannel> openChannel(const std::string& url) override;

  // The largest incoming message accepted (bytes).
  static constexpr unsigned kMaxIncomingPayload = 8u * 1024u * 1024u;

 private:
  rt::Scheduler& scheduler_;
  SoupSession* session_;
};

}  // namespace zepo::net
