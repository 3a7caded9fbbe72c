// The voice room's address and access token, from the game server:
// POST "/v1/livekit-token" on the server's HTTP base with the signed-in
// user's bearer token and {"matchId"}; a 2xx reply carries {"url", "token"}.
//
// Failures: "Supabase is not configured" / "Not signed in" (StateError, as
// the match session takes its token; nothing is sent), the HTTP base's own
// configuration error, a transport failure as it comes, "livekit-token
// failed (<status>)" for a status outside 200-299, and a reply without text
// "url" and "token". No time-out: the caller's join decides.
//
// Neither token (the user's nor the room's) is ever logged or put into an
// error message.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/net/http_client.hpp"
#include "app/net/match_session_controller.hpp"
#include "app/rt/future.hpp"

namespace zepo::online {

struct VoiceCredentials {
  std::string url;
  std::string token;
};

struct HttpReply {
  int status = 0;
  std::string body;
};

using HttpHeaders = net::HttpHeaders;

// Sends one HTTP POST with headers and a body; fails on a transport error.
class HttpPoster {
 public:
  virtual ~HttpPoster() = default;
  virtual rt::Future<HttpReply> post(const std::string& url, const HttpHeaders& headers, const std::string& body) = 0;
};

// net::HttpRequestClient on the GLib main context of `scheduler` (no
// time-out). Requests still pending when it is destroyed fail.
std::unique_ptr<HttpPoster> makeSoupHttpPoster(rt::Scheduler& scheduler);

// Where the voice controller gets credentials for a match.
class VoiceCredentialsSource {
 public:
  virtual ~VoiceCredentialsSource() = default;
  virtual rt::Future<VoiceCredentials> fetch(const std::string& matchId) = 0;
};

class LivekitTokenClient : public VoiceCredentialsSource {
 public:
  static constexpr const char* kPath = "/v1/livekit-token";

  // `httpBase` defaults to Env::gameHttpBase.
  LivekitTokenClient(rt::Scheduler& scheduler, HttpPoster& http, const net::AccessTokenSource& tokens,
                     std::function<std::string()> httpBase = {});

  rt::Future<VoiceCredentials> fetch(const std::string& matchId) override;

 private:
  rt::Scheduler& scheduler_;
  HttpPoster& http_;
  const net::AccessTokenSource& tokens_;
  std::function<std::string()> httpBase_;
};

// Reads a 2xx reply body (throws for anything but an object with text
// "url" and "token").
VoiceCredentials readVoiceCredentials(const std::string& body);

}  // namespace zepo::online
