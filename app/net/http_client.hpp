// One HTTP request client over libsoup on the GLib main loop: a method, an
// address, headers and an optional body in; the status, the reason phrase
// and the body out, through rt futures. The game-server requests of app/social,
// the voice token request of app/online and the socket's wake-up GET all go
// through it; each caller keeps its own rules on what a reply means.
//
// One libsoup session per client, reused for every request it sends. No
// time-out unless the client is made with one. Headers are sent as given and
// never logged (they carry bearer tokens).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"

typedef struct _SoupSession SoupSession;
typedef struct _GCancellable GCancellable;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace zepo::net {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  // A "Content-Type" among them (any case) gives the body's type; a body
  // without one is sent as "application/json".
  HttpHeaders headers;
  std::optional<std::string> body;  // none: no request body
};

struct HttpResponse {
  int status = 0;
  std::optional<std::string> reasonPhrase;  // none when the protocol has none
  std::string body;
};

// A failure to reach the server (no connection, name not resolved, the
// request aborted).
class HttpTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class HttpRequestClient {
 public:
  // `scheduler` completes the futures; it must run on the main context the
  // client is made on. `timeoutSeconds` 0: no time-out.
  explicit HttpRequestClient(rt::Scheduler& scheduler, unsigned timeoutSeconds = 0);
  // Aborts whatever is still in flight.
  ~HttpRequestClient();
  HttpRequestClient(const HttpRequestClient&) = delete;
  HttpRequestClient& operator=(const HttpRequestClient&) = delete;

  // Starts one request. Throws std::invalid_argument("invalid address for
  // <method>") when libsoup cannot use the address (nothing is sent). The
  // future fails with HttpTransportError when the server cannot be reached;
  // any reply (whatever its status) completes it.
  rt::Future<HttpResponse> send(const HttpRequest& request);

  // Fails every request in flight with HttpTransportError("request aborted")
  // and drops their connections. The client stays usable.
  void abort();

 private:
  struct Context;
  static void done(GObject* source, GAsyncResult* result, void* data);

  rt::Scheduler& scheduler_;
  SoupSession* session_;
  GCancellable* cancellable_;
  std::map<std::uint64_t, rt::Promise<HttpResponse>> pending_;
  std::uint64_t nextId_ = 1;
  rt::Lifetime lifetime_;  // ended on destruction; requests still in flight hold its tokens
};

}  // namespace zepo::net
