#include "app/social/game_server_requests.hpp"

#include <libsoup/soup.h>

#include <map>

#include "app/rt/error_sink.hpp"
#include "app/shell/env.hpp"
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

namespace {

class SoupHttpPoster : public HttpPoster {
 public:
  explicit SoupHttpPoster(rt::Scheduler& scheduler)
      : scheduler_(scheduler),
        session_(soup_session_new_with_options("user-agent", "zepo", "timeout", 0u, nullptr)),
        cancellable_(g_cancellable_new()) {}

  ~SoupHttpPoster() override {
    g_cancellable_cancel(cancellable_);
    for (auto& [id, promise] : pending_) promise.setException(HttpTransportError("request aborted"));
    pending_.clear();
    *alive_ = false;
    g_object_unref(cancellable_);
    g_object_unref(session_);
  }

  rt::Future<HttpReply> post(const std::string& url, const HttpHeaders& headers, const std::string& body) override {
    SoupMessage* message = soup_message_new("POST", url.c_str());
    if (message == nullptr) {
      return rt::makeFailedFuture<HttpReply>(scheduler_,
                                             std::make_exception_ptr(HttpTransportError("invalid address for POST")));
    }
    SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(message);
    std::string contentType = "application/json";
    for (const auto& [name, value] : headers) {
      if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
        contentType = value;
      } else {
        soup_message_headers_replace(requestHeaders, name.c_str(), value.c_str());
      }
    }
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    soup_message_set_request_body_from_bytes(message, contentType.c_str(), bytes);
    g_bytes_unref(bytes);

    const std::uint64_t id = nextId_++;
    rt::Promise<HttpReply> promise(scheduler_);
    pending_.emplace(id, promise);
    auto* context = new Context{this, alive_, id};
    soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, cancellable_, &SoupHttpPoster::done,
                                     context);
    g_object_unref(message);
    return promise.future();
  }

 private:
  struct Context {
    SoupHttpPoster* self;
    std::shared_ptr<bool> alive;
    std::uint64_t id;
  };

  static void done(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Context> context(static_cast<Context*>(data));
    GError* error = nullptr;
    GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
    HttpReply reply;
    if (error == nullptr) {
      SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
      reply.status = message != nullptr ? static_cast<int>(soup_message_get_status(message)) : 0;
      const char* reason = message != nullptr ? soup_message_get_reason_phrase(message) : nullptr;
      if (reason != nullptr) reply.reasonPhrase = reason;
      if (body != nullptr) {
        gsize size = 0;
        const char* raw = static_cast<const char*>(g_bytes_get_data(body, &size));
        if (raw != nullptr) reply.body.assign(raw, size);
      }
    }
    if (body != nullptr) g_bytes_unref(body);
    std::string failure;
    if (error != nullptr) {
      failure = error->message != nullptr ? error->message : "request failed";
      g_clear_error(&error);
    }
    if (!*context->alive) return;
    auto it = context->self->pending_.find(context->id);
    if (it == context->self->pending_.end()) return;
    rt::Promise<HttpReply> promise = it->second;
    context->self->pending_.erase(it);
    if (!failure.empty()) {
      promise.setException(HttpTransportError(failure));
    } else {
      promise.setValue(std::move(reply));
    }
  }

  rt::Scheduler& scheduler_;
  SoupSession* session_;
  GCancellable* cancellable_;
  std::map<std::uint64_t, rt::Promise<HttpReply>> pending_;
  std::uint64_t nextId_ = 1;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace

std::unique_ptr<HttpPoster> makeSoupHttpPoster(rt::Scheduler& scheduler) {
  return std::make_unique<SoupHttpPoster>(scheduler);
}

Json decodeReplyObject(const std::string& body) {
  Json value = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!value.is_object()) return Json::object();
  return value;
}

std::string replyErrorMessage(const HttpReply& reply, const Json& object, const std::string& fallback) {
  auto error = object.find("error");
  if (error != object.end() && error->is_string() && !error->get<std::string>().empty()) {
    return error->get<std::string>();
  }
  if (reply.reasonPhrase) return *reply.reasonPhrase;
  return fallback;
}

GameServerClient::GameServerClient(rt::Scheduler& scheduler, HttpPoster& http, AccessTokenSource tokens)
    : scheduler_(scheduler), http_(http), tokens_(tokens ? std::move(tokens) : AccessTokenSource(&currentAccessToken)) {}

rt::Future<Json> GameServerClient::post(const std::string& path, const Json& body, const std::string& fallback) {
  return postText(path, body.dump(), fallback);
}

rt::Future<Json> GameServerClient::postText(const std::string& path, const std::string& bodyText,
                                            const std::string& fallback) {
  std::string url;
  HttpHeaders headers;
  try {
    std::optional<std::string> token = tokens_();
    if (!token || token->empty()) throw game::StateError("Not signed in");
    url = shell::Env::gameHttpBase() + path;
    headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  } catch (...) {
    return rt::makeFailedFuture<Json>(scheduler_, std::current_exception());
  }
  return http_.post(url, headers, bodyText).then([fallback](const HttpReply& reply) {
    Json object = decodeReplyObject(reply.body);
    if (reply.status >= 200 && reply.status <= 299) return object;
    throw game::StateError(replyErrorMessage(reply, object, fallback));
  });
}

}  // namespace zepo::social

namespace zepo::social {

std::string errorDisplayText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const game::StateError& e) {
    return std::string("Bad state: ") + e.what();
  } catch (...) {
    return rt::describeError(error);
  }
}

}  // namespace zepo::social
