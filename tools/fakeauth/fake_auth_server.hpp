// A loopback account server for tests and local runs of the account client:
// the authentication and database endpoints the client uses, on 127.0.0.1.
//
//   GET   /auth/v1/authorize?provider=google&redirect_to=...&code_challenge=...&code_challenge_method=s256
//         stands in for the provider's consent page: answers at once with a
//         redirect to redirect_to?code=<one-time code> for the next account
//   POST  /auth/v1/token?grant_type=pkce           {"auth_code","code_verifier"}
//   POST  /auth/v1/token?grant_type=refresh_token  {"refresh_token"}
//   POST  /auth/v1/logout                          (bearer token)
//   GET   /auth/v1/user, PUT /auth/v1/user         {"data": {...}}
//   GET   /rest/v1/profiles?select=...&id=eq.<uid>
//   PATCH /rest/v1/profiles?id=eq.<uid>            (own row only; a taken
//         username is 409 {"code":"23505",...})
//   POST  /rest/v1/rpc/is_username_available       {"p_username"}
//
// A request body or field of the wrong type is answered 400, never more, and
// so is a body that nests arrays and objects more than 64 levels deep.
// Every endpoint but the consent stand-in needs the "apikey" header; the
// database and the user endpoints need "Authorization: Bearer <access token>".
// Access tokens are short-lived HS256 tokens (tools/devtoken) that the
// loopback game server accepts; refresh tokens rotate: each is good for one
// refresh, and a used one is refused. The PKCE verifier is checked against
// the S256 challenge; codes are good once, for five minutes.
//
// Test controls (loopback only), also reachable over HTTP under /_test/ for
// tests that run the server as its own process, when the option that enables
// them is given (--test-controls); otherwise /_test/ is 404:
//   POST /_test/fault        {"path": "/auth/v1/token", "fault": "500" | "garbage" | "stall" | "refuse", "count": 1}
//   POST /_test/next-account {"email": "..."}
//   POST /_test/seed-user    {"email": "...", "username": "...", "display_name": "...", "onboarded": false}
//   GET  /_test/issued       every access and refresh token issued so far
//   GET  /_test/stats        request counts by endpoint
//   GET  /_test/profiles     every profile row
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

typedef struct _SoupServer SoupServer;
typedef struct _SoupServerMessage SoupServerMessage;
typedef struct _GHashTable GHashTable;

namespace zepo::fakeauth {

using Json = nlohmann::json;

struct FakeAuthOptions {
  unsigned port = 0;  // 0 picks a free port
  std::string anonKey = "zepo-dev-anon-key";
  std::string tokenSecret;          // empty: devtoken::secretFromEnvironment()
  std::int64_t accessTokenTtl = 300;  // seconds
  std::string redirectTarget = "mirvanta://login-callback";
  std::string defaultEmail = "player@zepo.test";
  // Serves the /_test/ controls over HTTP (the methods below work without).
  bool testControls = false;
  // A file that holds every profile row (a JSON array), rewritten whole on
  // every change, for the loopback game server to read usernames from.
  std::string profileStore;
};

enum class Fault { serverError, garbage, stall, refuse };

class FakeAuthServer {
 public:
  explicit FakeAuthServer(FakeAuthOptions options = {});
  ~FakeAuthServer();
  FakeAuthServer(const FakeAuthServer&) = delete;
  FakeAuthServer& operator=(const FakeAuthServer&) = delete;

  // Listens on 127.0.0.1; throws std::runtime_error.
  void start();
  unsigned port() const { return port_; }
  std::string baseUrl() const;
  const FakeAuthOptions& options() const { return options_; }

  // --- test controls
  // The next `count` requests whose path begins with `pathPrefix` get `fault`.
  void injectFault(const std::string& pathPrefix, Fault fault, int count = 1);
  // The account the next consent stands in for.
  void setNextAccount(const std::string& email) { nextEmail_ = email; }
  // Makes (or finds) the user of `email` with a profile row; gives the user id.
  std::string seedUser(const std::string& email, const std::string& username, const std::string& displayName,
                       bool onboarded);
  // Answers every stalled request with 503 (tests end with this).
  void releaseStalled();

  // --- what happened
  std::vector<std::string> issuedTokens() const;
  int count(const std::string& endpoint) const;
  std::optional<Json> profileOf(const std::string& userId) const;
  std::string userIdOf(const std::string& email) const;
  std::size_t liveRefreshTokens() const;

 private:
  struct User {
    std::string id, email;
    Json metadata = Json::object();
  };
  struct Code {
    std::string challenge, userId;
    std::int64_t expiresAt = 0;
  };
  struct Refresh {
    std::string userId, sessionId;
    bool used = false;
  };

  static void onRequest(SoupServer*, SoupServerMessage* message, const char* path, GHashTable* query, void* data);
  void handle(SoupServerMessage* message, const std::string& path, GHashTable* query);
  void handleTestControl(SoupServerMessage* message, const std::string& path, const Json& body);
  void authorize(SoupServerMessage* message, GHashTable* query);
  void token(SoupServerMessage* message, GHashTable* query, const Json& body);
  void profiles(SoupServerMessage* message, const std::string& method, GHashTable* query, const std::string& user,
                const Json& body);
  Json issueSession(const std::string& userId, const std::string& sessionId);
  User& userFor(const std::string& email);
  Json userJson(const User& user) const;
  std::optional<std::string> bearerUser(SoupServerMessage* message) const;
  std::optional<Fault> takeFault(const std::string& path);
  std::string uniqueUsername(const std::string& base) const;
  void saveProfiles() const;

  FakeAuthOptions options_;
  std::string secret_;
  SoupServer* server_ = nullptr;
  unsigned port_ = 0;
  std::string nextEmail_;
  std::map<std::string, User> users_;       // by id
  std::map<std::string, Json> profiles_;    // by user id
  std::map<std::string, Code> codes_;
  std::map<std::string, Refresh> refreshTokens_;
  std::vector<std::string> issued_;
  std::map<std::string, int> counts_;
  struct PendingFault {
    std::string prefix;
    Fault fault;
    int remaining;
  };
  std::vector<PendingFault> faults_;
  std::vector<SoupServerMessage*> stalled_;
  int nextUser_ = 1;
};

// A random base64url text of `bytes` random bytes.
std::string randomToken(std::size_t bytes);
// base64url(SHA-256(verifier)), the S256 code challenge.
std::string s256Challenge(const std::string& verifier);

}  // namespace zepo::fakeauth
