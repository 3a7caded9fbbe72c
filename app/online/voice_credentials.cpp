#include "app/online/voice_credentials.hpp"

#include <stdexcept>

#include "app/game/json_io.hpp"
#include "app/net/http_client.hpp"
#include "app/shell/env.hpp"

namespace zepo::online {

namespace {

// The shared libsoup client; its failures come as they are (a transport
// error, or std::invalid_argument for an address it cannot use).
class SoupHttpPoster : public HttpPoster {
 public:
  explicit SoupHttpPoster(rt::Scheduler& scheduler) : scheduler_(scheduler), client_(scheduler) {}

  rt::Future<HttpReply> post(const std::string& url, const HttpHeaders& headers, const std::string& body) override {
    try {
      return client_.send(net::HttpRequest{"POST", url, headers, body}).then([](const net::HttpResponse& response) {
        return HttpReply{response.status, response.body};
      });
    } catch (...) {
      return rt::makeFailedFuture<HttpReply>(scheduler_, std::current_exception());
    }
  }

 private:
  rt::Scheduler& scheduler_;
  net::HttpRequestClient client_;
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
