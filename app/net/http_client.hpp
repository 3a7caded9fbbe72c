// One HTTP request client over libsoup on the GLib main loop: a method, an
// address, headers and an optional body in; the status, the reason phrase
// and the body out, through rt futures. The game-server requests of app/social,
// the voice token request of app/online and the socket's wake-up GET all go
// through it; each caller keeps its own rules on what a reply means.
//
// One libsoup session per client, reused for every request it sends. No
// time-out unless the client is made with one. Headers are sent as given and
// never logged (they carry bearer tokens). The reply's body is read in
// pieces on the loop; a request may cap its size and vet every redirect, and
// a request still in flight can be cancelled on its own.
#pragma once

#include <cstdint>
#include <functional>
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
typedef struct _GInputStream GInputStream;
typedef struct _SoupMessage SoupMessage;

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

// What a caller may ask of one request's transfer beyond sending it.
struct HttpRequestRules {
  // The largest reply body taken (bytes); 0: no limit. A reply that declares
  // or sends more fails with HttpReplyTooLargeError as soon as it does, and
  // its transfer stops.
  std::size_t maxReplyBytes = 0;
  // When set, redirects are followed only to addresses it allows (at most
  // kMaxRedirects of them); another one fails with HttpTransportError and
  // nothing is sent there. Headers go along only to the same origin. Unset:
  // libsoup follows redirects itself.
  std::function<bool(const std::string& url)> redirectAllowed;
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

// A reply whose body is larger than the request's maxReplyBytes.
class HttpReplyTooLargeError : public std::runtime_error {
 public:
  explicit HttpReplyTooLargeError(std::size_t limit)
      : std::runtime_error("the reply is larger than " + std::to_string(limit) + " bytes"), limit_(limit) {}
  std::size_t limit() const { return limit_; }

 private:
  std::size_t limit_;
};

// One request under way: its reply, and the id that cancels it.
struct HttpTransfer {
  rt::Future<HttpResponse> reply;
  std::uint64_t id = 0;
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
  rt::Future<HttpResponse> send(const HttpRequest& request) { return start(request).reply; }
  // The same under `rules`, with the id that cancels it.
  HttpTransfer start(const HttpRequest& request, HttpRequestRules rules = {});

  // Stops one request's transfer (its connection is dropped) and fails it
  // with HttpTransportError("request cancelled"); nothing when it is done.
  void cancel(std::uint64_t id);

  static constexpr int kMaxRedirects = 5;

  // Fails every request in flight with HttpTransportError("request aborted")
  // and drops their connections. The client stays usable.
  void abort();

 private:
  struct Context;
  struct Pending {
    rt::Promise<HttpResponse> promise;
    GCancellable* cancellable;  // owned by the request's context
  };
  static void begin(Context* context);
  static void sent(GObject* source, GAsyncResult* result, void* data);
  static void readSome(Context* context);
  static void read(GObject* source, GAsyncResult* result, void* data);
  static void finish(Context* context, std::exception_ptr error);

  rt::Scheduler& scheduler_;
  SoupSession* session_;
  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t nextId_ = 1;
  rt::Lifetime lifetime_;  // ended on destruction; requests still in flight hold its tokens
};

}  // namespace zepo::net
