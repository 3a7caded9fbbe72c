// The game server's HTTP API as accounts and social call it: one POST of a
// JSON body with the signed-in user's bearer token, and one way of turning
// the reply into a result or an error.
//
// The rule, in order: no session (or no access token) fails with
// StateError("Not signed in") and sends nothing; the base address comes from
// Env::gameHttpBase (its configuration error passes through, nothing sent);
// one POST to base + path with exactly the headers "Authorization: Bearer
// <token>" and "Content-Type: application/json"; no retry; a transport
// failure passes through unchanged. The request keeps to the rules of
// net::ServiceRequests, as the account service's do: stopped after
// kRequestTimeout (HttpTimeoutError, a transport failure), a reply cap
// (HttpReplyTooLargeError), redirects only to https (http only on this
// computer). The reply body is decoded as JSON; anything that does not
// decode to an object reads as {}. A status of 200-299 gives that object;
// any other fails with StateError carrying the object's "error" when it is
// a non-empty text, else the reason phrase when the reply has one (even an
// empty one), else the caller's fallback ("Request failed").
//
// The access token goes only into the Authorization header; it is never
// logged and never part of an error.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/game/json_io.hpp"
#include "app/net/http_client.hpp"
#include "app/rt/future.hpp"
#include "app/rt/scheduler.hpp"

namespace zepo::social {

using game::Json;

// status, reasonPhrase (none when the protocol has none), body.
using HttpReply = net::HttpResponse;
using HttpHeaders = net::HttpHeaders;
// A failure to reach the server (no connection, name not resolved, no
// answer in time).
using HttpTransportError = net::HttpTransportError;

// Sends the requests (the libsoup sender in the product, a script in tests).
using HttpPoster = net::HttpSender;

// net::HttpRequestClient on the GLib main loop; one session, reused for
// every call. Requests still pending when it is destroyed fail with
// HttpTransportError.
std::unique_ptr<HttpPoster> makeSoupHttpPoster(rt::Scheduler& scheduler);

// The access token of the signed-in session, if any.
using AccessTokenSource = std::function<std::optional<std::string>()>;

class GameServerClient {
 public:
  // The game server may be asleep and take a while to wake (the socket's
  // wake-up GET allows it as long).
  static constexpr rt::Micros kRequestTimeout = std::chrono::seconds(45);

  // `tokens` defaults to the account service client's current session.
  GameServerClient(rt::Scheduler& scheduler, HttpPoster& http, AccessTokenSource tokens = {});

  rt::Scheduler& scheduler() const { return scheduler_; }

  // POSTs `body` to `path` (beginning "/v1/") by the rule above.
  rt::Future<Json> post(const std::string& path, const Json& body, const std::string& fallback = "Request failed");
  // The same with the body text as given.
  rt::Future<Json> postText(const std::string& path, const std::string& bodyText,
                            const std::string& fallback = "Request failed");

 private:
  rt::Scheduler& scheduler_;
  std::shared_ptr<net::ServiceRequests> requests_;
  AccessTokenSource tokens_;
};

// The reply's body as an object ({} when it does not decode to one).
Json decodeReplyObject(const std::string& body);
// The message of a failed reply by the rule above.
std::string replyErrorMessage(const HttpReply& reply, const Json& object, const std::string& fallback);

}  // namespace zepo::social

namespace zepo::social {

// A failure as the user sees it: "Bad state: <message>" for a StateError,
// else the error's own message.
std::string errorDisplayText(std::exception_ptr error);

}  // namespace zepo::social
