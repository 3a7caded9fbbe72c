#include "app/net/http_client.hpp"

#include <libsoup/soup.h>

namespace zepo::net {

struct HttpRequestClient::Context {
  HttpRequestClient* self;
  rt::LifetimeToken alive;
  std::uint64_t id;
};

HttpRequestClient::HttpRequestClient(rt::Scheduler& scheduler, unsigned timeoutSeconds)
    : scheduler_(scheduler),
      session_(soup_session_new_with_options("user-agent", "zepo", "timeout", timeoutSeconds, nullptr)),
      cancellable_(g_cancellable_new()) {}

HttpRequestClient::~HttpRequestClient() {
  lifetime_.end();
  abort();
  g_object_unref(cancellable_);
  g_object_unref(session_);
}

rt::Future<HttpResponse> HttpRequestClient::send(const HttpRequest& request) {
  SoupMessage* message = soup_message_new(request.method.c_str(), request.url.c_str());
  if (message == nullptr) throw std::invalid_argument("invalid address for " + request.method);
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  std::string contentType = "application/json";
  for (const auto& [name, value] : request.headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      contentType = value;
    } else {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
  }
  if (request.body) {
    GBytes* bytes = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(message, contentType.c_str(), bytes);
    g_bytes_unref(bytes);
  }

  const std::uint64_t id = nextId_++;
  rt::Promise<HttpResponse> promise(scheduler_);
  pending_.emplace(id, promise);
  soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, cancellable_, &HttpRequestClient::done,
                                   new Context{this, lifetime_.token(), id});
  g_object_unref(message);
  return promise.future();
}

void HttpRequestClient::abort() {
  g_cancellable_cancel(cancellable_);
  g_object_unref(cancellable_);
  cancellable_ = g_cancellable_new();
  soup_session_abort(session_);
  // Completing a promise may run code that sends again: take them out first.
  std::map<std::uint64_t, rt::Promise<HttpResponse>> aborted;
  aborted.swap(pending_);
  for (auto& [id, promise] : aborted) promise.setException(HttpTransportError("request aborted"));
}

void HttpRequestClient::done(GObject* source, GAsyncResult* result, void* data) {
  std::unique_ptr<Context> context(static_cast<Context*>(data));
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  HttpResponse response;
  std::string failure;
  if (error == nullptr) {
    SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
    response.status = message != nullptr ? static_cast<int>(soup_message_get_status(message)) : 0;
    const char* reason = message != nullptr ? soup_message_get_reason_phrase(message) : nullptr;
    if (reason != nullptr) response.reasonPhrase = reason;
    if (body != nullptr) {
      gsize size = 0;
      const char* raw = static_cast<const char*>(g_bytes_get_data(body, &size));
      if (raw != nullptr) response.body.assign(raw, size);
    }
  } else {
    failure = error->message != nullptr ? error->message : "request failed";
    g_clear_error(&error);
  }
  if (body != nullptr) g_bytes_unref(body);
  if (!context->alive) return;
  auto& pending = context->self->pending_;
  auto it = pending.find(context->id);
  if (it == pending.end()) return;
  rt::Promise<HttpResponse> promise = it->second;
  pending.erase(it);
  if (!failure.empty()) {
    promise.setException(HttpTransportError(failure));
  } else {
    promise.setValue(std::move(response));
  }
}

}  // namespace zepo::net
