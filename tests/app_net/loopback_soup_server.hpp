// For the tests that talk to a real libsoup server: one listening on
// 127.0.0.1 at a free port (handlers are added on `get()`), what a hostile
// one does (replies held unanswered, replies past the cap), the product's
// sender counting what it is asked to stop, and turns of the default main
// context until something is done.
#pragma once

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "app/net/http_client.hpp"
#include "app/rt/future.hpp"
#include "app/rt/virtual_scheduler.hpp"

namespace zepo::test {

class LoopbackSoupServer {
 public:
  LoopbackSoupServer() : server_(soup_server_new(nullptr, nullptr)) {
    GError* error = nullptr;
    EXPECT_TRUE(soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error));
    if (error != nullptr) g_error_free(error);
    readPort();
  }
  // On another loopback address (such as 127.0.0.2: another host as far as
  // address rules go); listening() tells whether the machine has it.
  explicit LoopbackSoupServer(const std::string& address) : server_(soup_server_new(nullptr, nullptr)), host_(address) {
    GInetAddress* inet = g_inet_address_new_from_string(address.c_str());
    GSocketAddress* socket = g_inet_socket_address_new(inet, 0);
    GError* error = nullptr;
    const bool listening = soup_server_listen(server_, socket, static_cast<SoupServerListenOptions>(0), &error);
    if (error != nullptr) g_error_free(error);
    g_object_unref(socket);
    g_object_unref(inet);
    if (listening) readPort();
  }
  ~LoopbackSoupServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LoopbackSoupServer(const LoopbackSoupServer&) = delete;
  LoopbackSoupServer& operator=(const LoopbackSoupServer&) = delete;

  SoupServer* get() const { return server_; }
  int port() const { return port_; }
  bool listening() const { return port_ != 0; }
  std::string httpBase() const { return "http://" + host_ + ":" + std::to_string(port_); }

 private:
  void readPort() {
    GSList* uris = soup_server_get_uris(server_);
    if (uris != nullptr) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  }

  SoupServer* server_;
  std::string host_ = "127.0.0.1";
  int port_ = 0;
};

// Requests a server leaves unanswered; those still held when it goes are
// answered 503, so that no client waits on a server that is gone.
class HeldRequests {
 public:
  HeldRequests() = default;
  ~HeldRequests() {
    for (SoupServerMessage* m : held_) {
      soup_server_message_set_status(m, 503, nullptr);
      soup_server_message_unpause(m);
    }
  }
  HeldRequests(const HeldRequests&) = delete;
  HeldRequests& operator=(const HeldRequests&) = delete;

  void hold(SoupServerMessage* message) {
    soup_server_message_pause(message);
    held_.push_back(message);
  }
  std::size_t size() const { return held_.size(); }

 private:
  std::vector<SoupServerMessage*> held_;
};

// A 200 JSON reply of `head` (the object's opening, up to a string member's
// opening quote) followed by 3 MiB of padding and its close: over any reply
// cap, yet whole it would read as the object. With `chunked` it comes
// without a declared length.
inline void answerPastTheCap(SoupServerMessage* message, const std::string& head, bool chunked) {
  soup_server_message_set_status(message, 200, nullptr);
  if (!chunked) {
    const std::string reply = head + std::string(3 << 20, 'x') + "\"}";
    soup_server_message_set_response(message, "application/json", SOUP_MEMORY_COPY, reply.data(), reply.size());
    return;
  }
  soup_message_headers_set_encoding(soup_server_message_get_response_headers(message), SOUP_ENCODING_CHUNKED);
  SoupMessageBody* reply = soup_server_message_get_response_body(message);
  static const std::string piece(64 * 1024, 'x');
  soup_message_body_append(reply, SOUP_MEMORY_COPY, head.data(), head.size());
  for (int i = 0; i < 48; ++i) soup_message_body_append(reply, SOUP_MEMORY_STATIC, piece.data(), piece.size());
  soup_message_body_append(reply, SOUP_MEMORY_STATIC, "\"}", 2);
  soup_message_body_complete(reply);
}

// A sender that passes each request to `inner` and counts the transfers it
// is asked to stop.
class CountingSender : public net::HttpSender {
 public:
  explicit CountingSender(std::unique_ptr<net::HttpSender> inner) : inner_(std::move(inner)) {}
  net::HttpSending start(const net::HttpRequest& request, const net::HttpRequestRules& rules) override {
    net::HttpSending sending = inner_->start(request, rules);
    return {sending.reply, [this, cancel = sending.cancel] {
              ++cancelled;
              if (cancel) cancel();
            }};
  }
  int cancelled = 0;

 private:
  std::unique_ptr<net::HttpSender> inner_;
};

// Turns the GLib context and runs `scheduler`'s virtual loop until `done`
// (at most 60 s of real time, a bound for a loaded machine, not a wait);
// gives done().
inline bool pumpWithVirtualTime(rt::VirtualScheduler& scheduler, const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 60 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) {
    const bool worked = g_main_context_iteration(nullptr, FALSE);
    if (scheduler.runUntilIdle() == 0 && !worked) g_usleep(500);
  }
  return done();
}

// Runs the default main context (waiting for events; a 10 ms tick keeps it
// turning) until `done` or `limit` of real time; gives done().
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const gint64 deadline = g_get_monotonic_time() + static_cast<gint64>(limit.count()) * 1000;
  const guint tick = g_timeout_add(10, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// The same until `f` completes, then lets the continuations it posted run.
template <class T>
bool pumpUntilReady(const rt::Future<T>& f, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  pumpUntil([&] { return f.ready(); }, limit);
  for (int i = 0; i < 50; ++i) g_main_context_iteration(nullptr, FALSE);
  return f.ready();
}

}  // namespace zepo::test
