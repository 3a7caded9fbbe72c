/*
 * Runs each HTTP request as a chain of asynchronous libsoup steps: `start` registers a promise
 * under an id, `sent` handles the reply's head and any redirect, `read` and `readSome` alternate
 * until the body ends, and `finish` settles the promise. One heap-allocated Context travels
 * through these callbacks and is freed in `finish`, so a path that ends the chain has to go
 * through it. `pending_` records who still waits: `cancel` and `abort` take entries out at once,
 * and the callback that comes later only frees the Context. ServiceRequests works on top, racing a
 * timer against the reply.
 */
#include "app/net/http_client.hpp"

#include <libsoup/soup.h>

#include "app/shell/env.hpp"

namespace zepo::net {

namespace {

// The size cap is checked once per piece, so no more than this is read beyond it.
constexpr gsize kReadPiece = 64 * 1024;

// The text is copied before the error that owns it is freed. Taking the pointer by reference
// leaves the caller's variable null afterwards.
std::string takeMessage(GError*& error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  g_clear_error(&error);
  return text;
}

// A message for `url` carrying the request's headers and body; nullptr when
// libsoup cannot use the address. `sameOrigin` false: only the headers that
// describe the body go along (never credentials to another host).
SoupMessage* makeMessage(const std::string& method, const std::string& url, const HttpRequest& request,
                         bool withBody, bool sameOrigin, bool ownRedirects) {
  SoupMessage* message = soup_message_new(method.c_str(), url.c_str());
  if (message == nullptr) return nullptr;
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  // Content-Type is held back from the other headers because libsoup sets it together with the
  // body; without a body it is not sent.
  std::string contentType = "application/json";
  for (const auto& [name, value] : request.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      contentType = value;
    } else if (sameOrigin || g_ascii_strcasecmp(name.c_str(), "Accept") == 0) {
      // Replacing means that of two headers with the same name the later one wins.
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
  }
  if (withBody && request.body) {
    // GBytes copies the body and the message takes its own reference, so the local one can be
    // dropped at once.
    GBytes* bytes = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(message, contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }
  // With this flag a 3xx reply arrives in `sent` like any other instead of being followed inside
  // libsoup.
  if (ownRedirects) soup_message_add_flags(message, SOUP_MESSAGE_NO_REDIRECT);
  return message;
}

// Scheme, host and port must all match, the first two in any case. The same host under http and
// https is two origins, and an address without a host matches nothing.
bool sameOrigin(GUri* a, GUri* b) {
  const char* hostA = g_uri_get_host(a);
  const char* hostB = g_uri_get_host(b);
  return g_ascii_strcasecmp(g_uri_get_scheme(a), g_uri_get_scheme(b)) == 0 && hostA != nullptr &&
         hostB != nullptr && g_ascii_strcasecmp(hostA, hostB) == 0 && g_uri_get_port(a) == g_uri_get_port(b);
}

// Whether this client, not libsoup, follows the request's redirects.
bool ownsRedirects(const HttpRequestRules& rules) { return static_cast<bool>(rules.redirectAllowed) || rules.secretBody; }

// Other 3xx codes, such as 304, are handed to the caller as ordinary replies.
bool isRedirect(guint status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

// The state of one request between callbacks. It keeps copies of the request and rules because the
// caller's may be gone by then, and it can outlive the client, so `alive` has to be checked before
// `self` is used for `pending_`.
struct HttpRequestClient::Context {
  // `method` is read from the member, since the parameter has already been moved from; this relies
  // on `request` being declared first.
  Context(HttpRequestClient* self, rt::LifetimeToken alive, std::uint64_t id, HttpRequest request,
          HttpRequestRules rules)
      : self(self), alive(std::move(alive)), id(id), request(std::move(request)), rules(std::move(rules)),
        method(this->request.method) {}

  HttpRequestClient* self;
  rt::LifetimeToken alive;
  std::uint64_t id;
  HttpRequest request;
  HttpRequestRules rules;
  std::string method;
  // Once a redirect clears this it stays false, so later hops carry no body either.
  bool withBody = true;
  int redirects = 0;
  GCancellable* cancellable = g_cancellable_new();
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  HttpResponse response;

  ~Context() {
    if (stream != nullptr) g_object_unref(stream);
    if (message != nullptr) g_object_unref(message);
    g_object_unref(cancellable);
  }
};

HttpRequestClient::HttpRequestClient(rt::Scheduler& scheduler, unsigned timeoutSeconds)
    : scheduler_(scheduler),
      session_(soup_session_new_with_options("user-agent", "zepo", "timeout", timeoutSeconds, nullptr)) {}

HttpRequestClient::~HttpRequestClient() {
  // Ended first, so that callbacks arriving after destruction leave `pending_` alone.
  lifetime_.end();
  abort();
  g_object_unref(session_);
}

HttpTransfer HttpRequestClient::start(const HttpRequest& request, HttpRequestRules rules) {
  const bool ownRedirects = ownsRedirects(rules);
  // Built before anything is registered, so the throw below leaves no promise or Context behind.
  SoupMessage* message = makeMessage(request.method, request.url, request, true, true, ownRedirects);
  if (message == nullptr) throw std::invalid_argument("invalid address for " + request.method);
  const std::uint64_t id = nextId_++;
  auto* context = new Context(this, lifetime_.token(), id, request, std::move(rules));
  context->message = message;
  rt::Promise<HttpResponse> promise(scheduler_);
  // The entry must exist before sending begins, because `finish` drops the result of an id it
  // cannot find.
  pending_.emplace(id, Pending{promise, context->cancellable});
  begin(context);
  return {promise.future(), id};
}

void HttpRequestClient::begin(Context* context) {
  soup_session_send_async(context->self->session_, context->message, G_PRIORITY_DEFAULT, context->cancellable,
                          &HttpRequestClient::sent, context);
}

void HttpRequestClient::cancel(std::uint64_t id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // Both are copied out because erasing destroys the entry. The Context is not freed here: its
  // cancelled operation still calls back and ends in `finish`.
  rt::Promise<HttpResponse> promise = it->second.promise;
  GCancellable* cancellable = it->second.cancellable;
  pending_.erase(it);
  g_cancellable_cancel(cancellable);
  promise.setException(HttpTransportError("request cancelled"));
}

void HttpRequestClient::abort() {
  // Completing a promise may run code that sends again: take them out first.
  std::map<std::uint64_t, Pending> aborted;
  aborted.swap(pending_);
  for (auto& [id, pending] : aborted) g_cancellable_cancel(pending.cancellable);
  soup_session_abort(session_);
  // Failed last, so a request that a listener starts now is neither in `aborted` nor hit by the
  // session's abort.
  for (auto& [id, pending] : aborted) pending.promise.setException(HttpTransportError("request aborted"));
}

void HttpRequestClient::sent(GObject* source, GAsyncResult* result, void* data) {
  auto* context = static_cast<Context*>(data);
  GError* error = nullptr;
  context->stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  // No stream means that no reply came, whether the connection failed or the request was
  // cancelled.
  if (context->stream == nullptr) {
    finish(context, std::make_exception_ptr(HttpTransportError(takeMessage(error, "request failed"))));
    return;
  }
  SoupMessage* message = context->message;
  const guint status = soup_message_get_status(message);
  SoupMessageHeaders* headers = soup_message_get_response_headers(message);
  const char* location = soup_message_headers_get_one(headers, "Location");
  // A redirect status without a Location falls through and is delivered as a normal reply.
  if (ownsRedirects(context->rules) && isRedirect(status) && location != nullptr) {
    GUri* from = soup_message_get_uri(message);
    // Location may be relative, so it is resolved against the address of the current hop. `from`
    // belongs to the message and must not be used once that is released below.
    GUri* to = g_uri_parse_relative(from, location, static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
    std::string target;
    if (to != nullptr) {
      gchar* text = g_uri_to_string(to);
      target = text;
      g_free(text);
    }
    // `redirects` counts those already followed: with a limit of 5, the sixth is refused. When
    // only `secretBody` is set there is no predicate, and the address passes this test.
    if (to == nullptr || context->redirects >= kMaxRedirects ||
        (context->rules.redirectAllowed && !context->rules.redirectAllowed(target))) {
      if (to != nullptr) g_uri_unref(to);
      finish(context, std::make_exception_ptr(HttpTransportError("a redirect to a refused address was not followed")));
      return;
    }
    // 301, 302 and 303 turn a POST into a GET without its body.
    if (status == 303 || ((status == 301 || status == 302) && context->method == "POST")) {
      // A PUT answered with 303 becomes a GET without a body, but with 301 it stays a PUT and
      // keeps its body. HEAD stays HEAD.
      if (context->method != "HEAD") context->method = "GET";
      context->withBody = false;
    }
    const bool same = sameOrigin(from, to);
    g_uri_unref(to);
    // A redirect that has just dropped the body passes, as the secret is no longer part of the
    // request.
    if (!same && context->withBody && context->request.body && context->rules.secretBody) {
      finish(context, std::make_exception_ptr(HttpTransportError(
                          "a redirect to another address was not followed: the request carries a secret")));
      return;
    }
    SoupMessage* next = makeMessage(context->method, target, context->request, context->withBody, same, true);
    if (next == nullptr) {
      finish(context, std::make_exception_ptr(HttpTransportError("a redirect to an unusable address")));
      return;
    }
    // The redirect's own body is not read; its stream and message are released before the next hop
    // takes their place.
    ++context->redirects;
    g_object_unref(context->stream);
    context->stream = nullptr;
    g_object_unref(context->message);
    context->message = next;
    // The same Context and id go on, so `cancel` works across redirects and `finish` is not called
    // yet.
    begin(context);
    return;
  }
  context->response.status = static_cast<int>(status);
  if (const char* reason = soup_message_get_reason_phrase(message)) context->response.reasonPhrase = reason;
  const std::size_t limit = context->rules.maxReplyBytes;
  // A declared length over the cap fails before any body is read. Chunked replies declare none, so
  // `read` counts the bytes as well.
  if (limit > 0 && soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > static_cast<goffset>(limit)) {
    finish(context, std::make_exception_ptr(HttpReplyTooLargeError(limit)));
    return;
  }
  readSome(context);
}

void HttpRequestClient::readSome(Context* context) {
  // The next read starts only after the last piece was handled, which keeps the pieces in order.
  g_input_stream_read_bytes_async(context->stream, kReadPiece, G_PRIORITY_DEFAULT, context->cancellable,
                                  &HttpRequestClient::read, context);
}

void HttpRequestClient::read(GObject* source, GAsyncResult* result, void* data) {
  auto* context = static_cast<Context*>(data);
  GError* error = nullptr;
  GBytes* piece = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  // A failure midway discards the part already received.
  if (piece == nullptr) {
    finish(context, std::make_exception_ptr(HttpTransportError(takeMessage(error, "request failed"))));
    return;
  }
  gsize size = 0;
  const auto* raw = static_cast<const char*>(g_bytes_get_data(piece, &size));
  // An empty piece marks the end of the stream; a reply without a body gets here on its first read
  // and succeeds with an empty string.
  if (size == 0) {
    g_bytes_unref(piece);
    finish(context, nullptr);
    return;
  }
  const std::size_t limit = context->rules.maxReplyBytes;
  // Tested before appending, and a body of exactly the limit passes: with 2,097,152 bytes, 32 full
  // pieces of 65,536 fit and one more byte fails.
  if (limit > 0 && context->response.body.size() + size > limit) {
    g_bytes_unref(piece);
    finish(context, std::make_exception_ptr(HttpReplyTooLargeError(limit)));
    return;
  }
  context->response.body.append(raw, size);
  g_bytes_unref(piece);
  readSome(context);
}

void HttpRequestClient::finish(Context* context, std::exception_ptr error) {
  // Takes ownership here so that the early returns below free the Context too.
  std::unique_ptr<Context> owned(context);
  // A reply left unread is not waited for: its connection is dropped.
  if (error) g_cancellable_cancel(context->cancellable);
  if (!context->alive) return;
  auto& pending = context->self->pending_;
  auto it = pending.find(context->id);
  // The request was cancelled or aborted, and its promise has already failed.
  if (it == pending.end()) return;
  rt::Promise<HttpResponse> promise = it->second.promise;
  // Erased before completing, so a listener that cancels this id finds nothing.
  pending.erase(it);
  if (error) {
    promise.setError(error);
  } else {
    promise.setValue(std::move(context->response));
  }
}

namespace {

class SoupHttpSender : public HttpSender {
 public:
  explicit SoupHttpSender(rt::Scheduler& scheduler) : scheduler_(scheduler), client_(scheduler) {}

  HttpSending start(const HttpRequest& request, const HttpRequestRules& rules) override {
    HttpTransfer transfer;
    try {
      // The client throws for an unusable address; here that becomes a failed reply, so callers
      // have one way to handle errors.
      transfer = client_.start(request, rules);
    } catch (const std::invalid_argument& e) {
      return {rt::makeFailedFuture<HttpResponse>(scheduler_, std::make_exception_ptr(HttpTransportError(e.what()))),
              {}};
    }
    return {transfer.reply, lifetime_.guard([this, id = transfer.id] { client_.cancel(id); })};
  }

 private:
  rt::Scheduler& scheduler_;
  HttpRequestClient client_;
  // Members are destroyed in reverse order, so this is already over when the client's destructor
  // fails what is pending.
  rt::Lifetime lifetime_;  // ended before client_ goes
};

}  // namespace

std::unique_ptr<HttpSender> makeSoupHttpSender(rt::Scheduler& scheduler) {
  return std::make_unique<SoupHttpSender>(scheduler);
}

ServiceRequests::ServiceRequests(rt::Scheduler& scheduler, HttpSender& sender, rt::Micros timeout)
    : scheduler_(scheduler), sender_(sender), timeout_(timeout) {}

rt::Future<HttpResponse> ServiceRequests::send(const HttpRequest& request, Body body) {
  HttpRequestRules rules;
  rules.maxReplyBytes = kMaxServiceReplyBytes;
  // Setting a predicate also makes the client, not libsoup, follow the redirects.
  rules.redirectAllowed = [](const std::string& url) { return shell::isSecureOrLoopbackUrl(url); };
  rules.secretBody = body == Body::secret;
  HttpSending sending;
  try {
    sending = sender_.start(request, rules);
  } catch (const std::invalid_argument& e) {
    return rt::makeFailedFuture<HttpResponse>(scheduler_, std::make_exception_ptr(HttpTransportError(e.what())));
  }
  rt::Promise<HttpResponse> out(scheduler_);
  // A request that outlives its time is stopped, not only given up on.
  const rt::Micros after = timeout_;
  const rt::TaskId timer = scheduler_.schedule(after, [out, cancel = sending.cancel, after]() mutable {
    // `out` is settled before the transfer is cancelled, so the caller sees the time-out and not
    // the "request cancelled" failure that follows. If the reply came first, nothing is cancelled.
    if (!out.setException(HttpTimeoutError(after))) return;
    if (cancel) cancel();
  });
  // The listener captures the scheduler and not `this`, so it does not need this object to be
  // alive.
  rt::Scheduler* scheduler = &scheduler_;
  sending.reply.listen([out, scheduler, timer](const rt::Future<HttpResponse>& done) mutable {
    scheduler->cancel(timer);
    if (out.isCompleted()) {
      done.ignore();  // stopped after its time-out: nobody waits for it any more
    } else if (done.failed()) {
      out.setError(done.error());
    } else if (done.value().body.size() > kMaxServiceReplyBytes) {
      // Whatever carried it, an answer this large is not the service's.
      out.setException(HttpReplyTooLargeError(kMaxServiceReplyBytes));
    } else {
      out.setValue(done.value());
    }
  });
  return out.future();
}

}  // namespace zepo::net
