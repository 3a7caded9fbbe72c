// The voice room's address and access token, from the game server:
// POST "/v1/livekit-token" on the server's HTTP base with the signed-in
// user's bearer token and {"matchId"}; a 2xx reply carries {"url", "token"}.
//
// Failures: "Supabase is not configured" / "Not signed in" (StateError, as
// the match session takes its token; nothing is sent), the HTTP base's own
// configuration error, a transport failure as it comes, "livekit-token
// failed (<status>)" for a status outside 200-299, and a reply without text
// "url" and "token".
//
// The request carries the user's bearer token, so it keeps to the rules of
// net::ServiceRequests as the other game-server requests do: stopped after
// kRequestTimeout (net::HttpTimeoutError, a transport failure), a reply cap
// (net::HttpReplyTooLargeError), redirects only to https (http only on this
// computer) and the token only to the same origin.
//
// Neither token (the user's nor the room's) is ever logged or put into an
// error message.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "app/net/http_client.hpp"
#include "app/net/match_session_controller.hpp"
#include "app/rt/future.hpp"

namespace zepo::online {

struct VoiceCredentials {
  std::string url;
  std::string token;
};

// Where the voice controller gets credentials for a match.
class VoiceCredentialsSource {
 public:
  virtual ~VoiceCredentialsSource() = default;
  virtual rt::Future<VoiceCredentials> fetch(const std::string& matchId) = 0;
};

class LivekitTokenClient : public VoiceCredentialsSource {
 public:
  static constexpr const char* kPath = "/v1/livekit-token";
  // As long as the game server's other requests: it may be asleep and take
  // a while to wake (the socket's wake-up GET allows it as long).
  static constexpr rt::Micros kRequestTimeout = std::chrono::seconds(45);

  // `http` (net::makeSoupHttpSender in the product) must outlive every
  // request sent. `httpBase` defaults to Env::gameHttpBase.
  LivekitTokenClient(rt::Scheduler& scheduler, net::HttpSender& http, const net::AccessTokenSource& tokens,
                     std::function<std::string()> httpBase = {});

  rt::Future<VoiceCredentials> fetch(const std::string& matchId) override;

 private:
  rt::Scheduler& scheduler_;
  net::ServiceRequests requests_;
  const net::AccessTokenSource& tokens_;
  std::function<std::string()> httpBase_;
};

// Reads a 2xx reply body (throws for anything but an object with text
// "url" and "token").
VoiceCredentials readVoiceCredentials(const std::string& body);

}  // namespace zepo::online
