// How the loopback servers (zepo_fakeauth, zepo_fakeserver) listen: on
// 127.0.0.1 only, with a listen backlog fit for hundreds of clients that
// connect at once (a socket's default backlog of 10 has the kernel drop or
// reset the rest), and what a request body field may hold.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace zepo::loopback {

inline constexpr int kListenBacklog = 1024;

// Listens on 127.0.0.1:`port` (0 picks a free one) and gives the port;
// throws std::runtime_error.
inline unsigned listenOnLoopback(SoupServer* server, unsigned port) {
  GError* error = nullptr;
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP, &error);
  bool ok = socket != nullptr;
  if (ok) {
    g_socket_set_listen_backlog(socket, kListenBacklog);
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, static_cast<guint16>(port));
    g_object_unref(loopback);
    ok = g_socket_bind(socket, address, TRUE, &error) && g_socket_listen(socket, &error) &&
         soup_server_listen_socket(server, socket, static_cast<SoupServerListenOptions>(0), &error);
    g_object_unref(address);
    g_object_unref(socket);
  }
  if (!ok) {
    const std::string why = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + why);
  }
  unsigned bound = 0;
  GSList* uris = soup_server_get_uris(server);
  if (uris != nullptr) bound = static_cast<unsigned>(g_uri_get_port(static_cast<GUri*>(uris->data)));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  return bound;
}

// A request that does not hold what its endpoint reads: answered 400.
class BadRequest : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body's text field `key`: `fallback` when absent or null, BadRequest
// when of another type.
inline std::string textField(const nlohmann::json& body, const char* key, const std::string& fallback = "") {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_string()) throw BadRequest(std::string(key) + " must be a string");
  return it->get<std::string>();
}

// The body's boolean field `key`, as textField.
inline bool boolField(const nlohmann::json& body, const char* key, bool fallback) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) throw BadRequest(std::string(key) + " must be true or false");
  return it->get<bool>();
}

// The body's whole-number field `key` within [lo, hi], as textField.
inline long intField(const nlohmann::json& body, const char* key, long lo, long hi, long fallback) {
  const auto it = body.find(key);
  if (it == body.end() || it->is_null()) return fallback;
  bool fits = it->is_number_integer();
  if (fits && it->is_number_unsigned()) {
    const auto v = it->get<unsigned long long>();
    fits = v <= static_cast<unsigned long long>(hi) && (lo < 0 || v >= static_cast<unsigned long long>(lo));
  } else if (fits) {
    fits = it->get<long long>() >= lo && it->get<long long>() <= hi;
  }
  if (!fits)
    throw BadRequest(std::string(key) + " must be a whole number from " + std::to_string(lo) + " to " +
                     std::to_string(hi));
  return static_cast<long>(it->get<long long>());
}

}  // namespace zepo::loopback
