// For the tests that talk to a real libsoup server: one listening on
// 127.0.0.1 at a free port (handlers are added on `get()`), and turns of the
// default main context until something is done.
#pragma once

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include <chrono>
#include <functional>
#include <string>

#include <gio/gio.h>

#include "app/rt/future.hpp"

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
