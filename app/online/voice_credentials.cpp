#include "app/online/voice_credentials.hpp"

#include <libsoup/soup.h>

#include <map>
#include <stdexcept>

#include "app/game/json_io.hpp"
#include "app/shell/env.hpp"

namespace zepo::online {

namespace {

class SoupHttpPoster : public HttpPoster {
 public:
  explicit SoupHttpPoster(rt::Scheduler& scheduler)
      : scheduler_(scheduler),
        session_(soup_session_new_with_options("user-agent", "zepo", "timeout", 0u, nullptr)),
        cancellable_(g_cancellable_new()) {}

  ~SoupHttpPoster() override {
    *alive_ = false;
    g_cancellable_cancel(cancellable_);
    for (auto& [id, promise] : pending_) promise.setException(std::runtime_error("request aborted"));
    pending_.clear();
    g_object_unref(cancellable_);
    g_object_unref(session_);
  }

  rt::Future<HttpReply> post(const std::string& url, const HttpHeaders& headers, const std::string& body) override {
    SoupMessage* message = soup_message_new("POST", url.c_str());
    if (message == nullptr) {
      return rt::makeFailedFuture<HttpReply>(scheduler_,
                                             std::make_exception_ptr(std::invalid_argument("invalid address for POST")));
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
    std::string failure;
    if (error == nullptr) {
      SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
      reply.status = message != nullptr ? static_cast<int>(soup_message_get_status(message)) : 0;
      if (body != nullptr) {
        gsize size = 0;
        const char* raw = static_cast<const char*>(g_bytes_get_data(body, &size));
        if (raw != nullptr) reply.body.assign(raw, size);
      }
    } else {
      failure = error->message != nullptr ? error->message : "request failed";
      g_clear_error(&error);
    }
    if (body != nullptr) g_bytes_unref(body);
    if (!*context->alive) return;
    auto& pending = context->self->pending_;
    auto it = pending.find(context->id);
    if (it == pending.end()) return;
    rt::Promise<HttpReply> promise = it->second;
    pending.erase(it);
    if (!failure.empty()) {
      promise.setException(std::runtime_error(failure));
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

VoiceCredentials readVoiceCredentials(const std::string& body) {
  game::Json reply = game::Json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!reply.is_object()) throw game::TypeError("livekit-token reply is not a JSON object");
  VoiceCredentials credentials;
  auto url = reply.find("url");
  if (url == reply.end() || !url->is_string()) throw game::TypeError("livekit-token reply: \"url\" is not a text");
  auto token = reply.find("token");
  if (token == reply.end() || !token->is_string()) {
    throw game::TypeError("livekit-token reply: \"token\" is not a text");
  }
  credentials.url = url->get<std::string>();
  credentials.token = token->get<std::string>();
  return credentials;
}

LivekitTokenClient::LivekitTokenClient(rt::Scheduler& scheduler, HttpPoster& http,
                                       const net::AccessTokenSource& tokens, std::function<std::string()> httpBase)
    : scheduler_(scheduler),
      http_(http),
      tokens_(tokens),
      httpBase_(httpBase ? std::move(httpBase) : std::function<std::string()>(&shell::Env::gameHttpBase)) {}

rt::Future<VoiceCredentials> LivekitTokenClient::fetch(const std::string& matchId) {
  std::string url;
  HttpHeaders headers;
  try {
    if (!tokens_.ready()) throw shell::StateError("Supabase is not configured");
    std::optional<std::string> token = tokens_.accessToken();
    if (!token || token->empty()) throw shell::StateError("Not signed in");
    url = httpBase_() + kPath;
    headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  } catch (...) {
    return rt::makeFailedFuture<VoiceCredentials>(scheduler_, std::current_exception());
  }
  const std::string body = game::Json{{"matchId", matchId}}.dump();
  return http_.post(url, headers, body).then([](const HttpReply& reply) {
    if (reply.status < 200 || reply.status > 299) {
      throw std::runtime_error("livekit-token failed (" + std::to_string(reply.status) + ")");
    }
    return readVoiceCredentials(reply.body);
  });
}

}  // namespace zepo::online
