// One HTTP request client over libsoup on the GLib main loop: a method, an
// address, headers and an optional body in; the status, the reason phrase
// and the body out, through rt futures. The socket's wake-up GET uses it as
// it is; the requests to the services a user signs in to (the account
// service and the game server, the voice token request included) go through
// ServiceRequests over it, which adds their time-out, reply cap and redirect
// rules. Each caller keeps its own rules on what a reply means.
//
// One libsoup session per client, reused for every request it sends. No
// time-out unless the client is made with one. Headers are sent as given and
// never logged (they carry bearer tokens). The reply's body is read in
// pieces on the loop; a request may cap its size and vet every redirect, and
// a request still in flight can be cancelled on its own.
#pragma once

#include <chrono>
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
#include "app/rt/scheduler.hpp"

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
  // nothing is sent there. Headers go along only to the same origin. Unset
  // (and no secret body): libsoup follows redirects itself.
  std::function<bool(const std::string& url)> redirectAllowed;
  // The body holds a secret (a refresh token, a sign-in code and its
  // verifier): it is sent again after a redirect only to the request's own
  // origin. A redirect elsewhere that would carry it (307, 308) fails with
  // HttpTransportError and nothing is sent there.
  bool secretBody = false;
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

// No reply within the request's time-out; its transfer was stopped.
class HttpTimeoutError : public HttpTransportError {
 public:
  explicit HttpTimeoutError(rt::Micros after)
      : HttpTransportError("the server did not answer within " +
                           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(after).count()) + " s") {}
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

// One request under way through an HttpSender: its reply, and what stops
// its transfer (nothing once it is done; may be empty).
struct HttpSending {
  rt::Future<HttpResponse> reply;
  std::function<void()> cancel;
};

// Sends one request under rules: the libsoup client in the product, a script
// in tests.
class HttpSender {
 public:
  virtual ~HttpSender() = default;
  virtual HttpSending start(const HttpRequest& request, const HttpRequestRules& rules) = 0;
};

// HttpRequestClient behind HttpSender, one libsoup session for all its
// requests. Every failure, an address libsoup cannot use included, arrives
// as HttpTransportError in the reply; requests still pending when it is
// destroyed fail.
std::unique_ptr<HttpSender> makeSoupHttpSender(rt::Scheduler& scheduler);

// Far above any answer of the account service or the game server (a few
// kilobytes).
inline constexpr std::size_t kMaxServiceReplyBytes = std::size_t{2} << 20;

// The requests to a service the user signs in to (the account service, the
// game server), which carry bearer tokens and secrets. Each one:
// - is stopped after `timeout` (on the Scheduler) and then fails with
//   HttpTimeoutError;
// - takes at most kMaxServiceReplyBytes of reply; more fails with
//   HttpReplyTooLargeError (the soup sender stops the transfer as soon as it
//   is over);
// - follows redirects only to the addresses isSecureOrLoopbackUrl allows,
//   its headers only to the same origin, and a secret body never to another
//   origin.
// An address libsoup cannot use fails with HttpTransportError.
class ServiceRequests {
 public:
  enum class Body { plain, secret };

  // `sender` must outlive every request sent.
  ServiceRequests(rt::Scheduler& scheduler, HttpSender& sender, rt::Micros timeout);

  rt::Future<HttpResponse> send(const HttpRequest& request, Body body = Body::plain);

  rt::Micros timeout() const { return timeout_; }

 private:
  rt::Scheduler& scheduler_;
  HttpSender& sender_;
  rt::Micros timeout_;
};

}  // namespace zepo::net
