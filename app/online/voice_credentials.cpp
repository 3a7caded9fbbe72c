/*
 * Turns a match id into room credentials with one signed-in POST. fetch first gathers what it
 * needs locally, the user's token and the server's base address, and sends nothing if either is
 * missing. The reply then passes through a status check and readVoiceCredentials, whose exceptions
 * become the failure of the returned future.
 */
#include "app/online/voice_credentials.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include "app/game/json_io.hpp"
#include "app/shell/env.hpp"

namespace zepo::online {

VoiceCredentials readVoiceCredentials(const std::string& body) {
  // With exceptions off, malformed text parses to a discarded value, which is not an object, so
  // broken JSON and a valid "[]" end in the same TypeError.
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

LivekitTokenClient::LivekitTokenClient(rt::Scheduler& scheduler, net::HttpSender& http,
                                       const net::AccessTokenSource& tokens, std::function<std::string()> httpBase)
    : scheduler_(scheduler),
      requests_(scheduler, http, kRequestTimeout),
      tokens_(tokens),
      httpBase_(httpBase ? std::move(httpBase) : std::function<std::string()>(&shell::Env::gameHttpBase)) {}

rt::Future<VoiceCredentials> LivekitTokenClient::fetch(const std::string& matchId) {
  std::string url;
  net::HttpHeaders headers;
  try {
    if (!tokens_.ready()) throw shell::StateError("Supabase is not configured");
    std::optional<std::string> token = tokens_.accessToken();
    if (!token || token->empty()) throw shell::StateError("Not signed in");
    // The base is asked for on every fetch, so a change of address takes effect without a new
    // client.
    url = httpBase_() + kPath;
    headers = {{"Authorization", "Bearer " + *token}, {"Content-Type", "application/json"}};
  } catch (...) {
    // Callers handle one failure path: a missing token arrives through the future, as a transport
    // error does.
    return rt::makeFailedFuture<VoiceCredentials>(scheduler_, std::current_exception());
  }
  const std::string body = game::Json{{"matchId", matchId}}.dump();
  return requests_.send(net::HttpRequest{"POST", url, headers, body}).then([](const net::HttpResponse& reply) {
    // A 204 with an empty body passes here and is then rejected by the reader.
    if (reply.status < 200 || reply.status > 299) {
      throw std::runtime_error("livekit-token failed (" + std::to_string(reply.status) + ")");
    }
    return readVoiceCredentials(reply.body);
  });
}

}  // namespace zepo::online
