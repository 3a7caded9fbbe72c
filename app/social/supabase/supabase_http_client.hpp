// The account service client over its public HTTP API (libsoup), behind
// SupabaseClient:
//
// - Browser sign-in with PKCE: a fresh verifier (kept in memory only) and its
//   S256 challenge; the browser opens
//   <url>/auth/v1/authorize?provider=google&redirect_to=<target>&code_challenge=<c>&code_challenge_method=s256;
//   the return link (<target>?code=...) arrives through the application's
//   link source and is exchanged at POST /auth/v1/token?grant_type=pkce.
//   A failed exchange is handed to the sign-in failure listeners as a
//   message to show; nothing is kept.
// - The session is refreshed before its access token expires
//   (POST /auth/v1/token?grant_type=refresh_token; refresh tokens rotate).
//   The due time is read on the wall clock: the timer looks at it at least
//   every AccountClientTimings::wallClockCheck (a suspended machine's timers
//   stand still) and every request made with the session looks first, so a
//   token past its time is refreshed before it is used. Only a grant the
//   service calls invalid or revoked (isRevokedGrant) ends the session
//   (signed out, nothing kept, and the sign-in failure listeners told
//   kSessionEndedMessage); any other failure (a network failure, a time-out,
//   408, 429, another 4xx, a 5xx, an unreadable answer) keeps it and retries
//   with a growing pause. An answer for another user, or one whose session
//   is already due, is a refusal too. A refusal (another 4xx or either
//   answer) after the access token has expired signs the user out here and
//   tells them kSessionEndedMessage; the stored copy stays until a new
//   sign-in replaces it or a sign-out removes it. Whatever a refresh ends
//   with, the next one is scheduled while a session is held.
// - Every request goes through net::ServiceRequests (as the game server's
//   do): replies are read up to kMaxReplyBytes (a larger one fails with
//   kTooLargeMessage), a request that outlives the request time-out is
//   cancelled (kNoAnswerMessage), redirects go only to addresses
//   isAllowedServiceUrl accepts, and a body with a secret (the token
//   requests: a refresh token, a sign-in code and its verifier, an identity
//   token) is never sent again to another origin. A session whose tokens
//   hold anything but visible ASCII, or whose expiry is not a whole number
//   of seconds in range, is an unreadable answer.
// - A failure text of the service (its "error_description" and the like, in
//   a reply or in a return link) is shown only as a bounded, printable text
//   (shownServiceText).
// - The session is kept in a SessionVault (the Secret Service), restored and
//   refreshed by initialize(); it is never logged and never written to the
//   preferences.
// - Sign-out (POST /auth/v1/logout), the user's metadata (PUT /auth/v1/user),
//   table select and update (/rest/v1/<table>?<column>=eq.<value>) and
//   procedures (POST /rest/v1/rpc/<name>). Database failures carry the
//   database's code (a taken username: HTTP 409 with "23505").
//
// Every request carries "apikey" and "Authorization: Bearer" (the access
// token, else the anonymous key) and ends after the request time-out. The
// address must be https; plain http is accepted for loopback hosts only.
// Time (refresh, retries, time-outs) runs on the given Scheduler.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/net/http_client.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/rt/timer.hpp"
#include "app/shell/link_source.hpp"
#include "app/social/supabase/session_vault.hpp"
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

// Opens an address in the user's browser; completes once the browser was
// started, fails when it could not be.
using BrowserOpener = std::function<rt::Future<void>(const std::string& url)>;
// Through GIO's default handler for the address's scheme.
BrowserOpener gioBrowserOpener(rt::Scheduler& scheduler);

// An answer of the authentication endpoints that refuses the request (4xx):
// its message is what the user is shown.
class AuthApiError : public AuthError {
 public:
  AuthApiError(int status, const std::string& message, std::string code = {})
      : AuthError(message), status_(status), code_(std::move(code)) {}
  int status() const { return status_; }
  // The service's error code ("error_code", else "error"), or "".
  const std::string& code() const { return code_; }

 private:
  int status_;
  std::string code_;
};

// Whether a refused refresh means the grant itself is gone (invalid, used,
// revoked, its session or user ended): only then is the session ended.
bool isRevokedGrant(int status, const std::string& code);

// The service could not be reached, did not answer in time, failed (5xx) or
// answered something unreadable: worth trying again later.
class AuthUnavailableError : public AuthError {
 public:
  using AuthError::AuthError;
};

inline constexpr const char* kUnreachableMessage =
    "Could not reach the account service. Check your connection and try again.";
inline constexpr const char* kNoAnswerMessage = "The account service did not answer in time. Try again.";
inline constexpr const char* kUnreadableMessage =
    "The account service sent an answer that could not be read. Try again later.";
inline constexpr const char* kTooLargeMessage =
    "The account service sent an answer too large to read. Try again later.";
inline constexpr const char* kSessionEndedMessage = "Your sign-in has ended. Please sign in again.";
inline constexpr const char* kStaleLinkMessage =
    "This sign-in link does not belong to a sign-in started here. Please sign in again.";

struct AccountClientTimings {
  rt::Micros requestTimeout = std::chrono::seconds(20);
  // The refresh runs this long before the access token expires (at most half
  // of the time left).
  rt::Micros refreshLead = std::chrono::seconds(60);
  rt::Micros firstRetry = std::chrono::seconds(2);
  rt::Micros maxRetry = std::chrono::seconds(60);
  // The longest the refresh timer waits before it looks at the wall clock
  // again.
  rt::Micros wallClockCheck = std::chrono::seconds(30);
  // How long the start waits for the secret store before it goes on signed
  // out (a session the store gives later is still taken).
  rt::Micros storePatience = std::chrono::seconds(5);
};

// Far above any answer of the account service (a few kilobytes).
inline constexpr std::size_t kMaxReplyBytes = net::kMaxServiceReplyBytes;

// The longest failure text of the service that is shown (characters).
inline constexpr std::size_t kMaxShownServiceText = 200;
// `text` as it may be shown: valid UTF-8; every run of control, format and
// other unprintable characters and of white space becomes one blank; no
// blank at either end; at most kMaxShownServiceText characters, a cut one
// ending in "…".
std::string shownServiceText(const std::string& text);

class SupabaseHttpClient : public SupabaseClient {
 public:
  struct Parts {
    std::shared_ptr<net::HttpSender> http;  // the soup sender in the product
    std::shared_ptr<SessionVault> vault;
    shell::LinkSource* links = nullptr;  // none: return links are not watched
    BrowserOpener openBrowser;
    // Random bytes (the verifier, nonces); default: the kernel's.
    std::function<std::string(std::size_t)> randomBytes;
    AccountClientTimings timings;
  };
  SupabaseHttpClient(rt::Scheduler& scheduler, Parts parts);
  ~SupabaseHttpClient() override;

  rt::Future<void> initialize(const SupabaseOptions& options) override;
  std::optional<AuthSession> currentSession() const override;
  AuthSubscription onAuthStateChange(std::function<void(const AuthState&)> listener) override;
  AuthSubscription onSignInFailure(std::function<void(const std::string&)> listener) override;
  rt::Future<void> signInWithOAuth(const std::string& provider, const std::string& redirectTo) override;
  std::string generateRawNonce() override;
  rt::Future<AuthSession> signInWithIdToken(const std::string& provider, const std::string& idToken,
                                            const std::string& rawNonce) override;
  rt::Future<void> signOut() override;
  rt::Future<void> updateUserMetadata(const Json& data) override;
  rt::Future<std::optional<Json>> selectMaybeSingle(const std::string& table, const std::string& columns,
                                                    const std::string& column, const std::string& value) override;
  rt::Future<void> update(const std::string& table, const Json& values, const std::string& column,
                          const std::string& value) override;
  rt::Future<Json> rpc(const std::string& function, const Json& params) override;

  // Refreshes the session now (tests; the client schedules its own).
  rt::Future<void> refreshNow();
  // Handles one incoming link (what the link source hands over).
  void handleLink(const std::string& link);
  // Whether a browser sign-in is waiting for its return link.
  bool awaitingReturn() const { return verifier_.has_value(); }
  bool refreshScheduled() const { return refreshTimer_.active(); }
  // Whether the access token must be refreshed before it is sent (its
  // refresh is due by the wall clock, or it is about to expire).
  bool tokenDue() const;
  // The session after a refresh that was due (a check of the wall clock):
  // what a caller about to send the access token waits for.
  rt::Future<std::optional<AuthSession>> freshSession() override;

 private:
  struct Session {
    std::string accessToken, refreshToken, userId, email;
    std::int64_t expiresAt = 0;  // epoch seconds
  };
  // `nowSeconds`: what a relative "expires_in" counts from.
  static std::optional<Session> sessionFromJson(const Json& json, std::int64_t nowSeconds);
  static Json sessionToJson(const Session& session);

  rt::Future<net::HttpResponse> send(const std::string& method, const std::string& pathAndQuery,
                                     std::optional<Json> body, net::HttpHeaders extra = {},
                                     net::ServiceRequests::Body kind = net::ServiceRequests::Body::plain);
  rt::Future<Session> tokenRequest(const std::string& grant, const Json& body);
  rt::Future<void> freshEnough();
  void onRefreshTimer();
  void setSession(Session session, AuthChangeEvent event);
  void endSession(bool forgetKept = true);
  void refreshRefused(const std::string& why);
  void emit(AuthChangeEvent event);
  void scheduleRefresh();
  void armRefreshTimer();
  void retryRefreshLater();
  void reportSignInFailure(const std::string& message);
  void exchangeCode(const std::string& code);
  std::string randomText(std::size_t bytes);
  std::int64_t nowSeconds() const;
  // When the refresh of `session` is due (epoch milliseconds), read now.
  std::int64_t refreshDueFor(const Session& session) const;

  rt::Scheduler& scheduler_;
  Parts parts_;
  std::unique_ptr<net::ServiceRequests> requests_;  // over parts_.http
  SupabaseOptions options_;
  std::string base_;
  bool initialized_ = false;
  std::optional<Session> session_;
  std::uint64_t generation_ = 0;  // moves with every sign-in and sign-out
  std::optional<std::string> verifier_;
  std::string redirectTo_;
  AuthState latest_;
  std::map<std::uint64_t, std::function<void(const AuthState&)>> listeners_;
  std::map<std::uint64_t, std::function<void(const std::string&)>> failureListeners_;
  std::uint64_t nextListener_ = 1;
  rt::Timer refreshTimer_;
  std::int64_t refreshDueMs_ = 0;  // of the current session
  std::optional<rt::Future<void>> refreshing_;
  rt::Micros retryDelay_{0};
  rt::Lifetime lifetime_;
};

// Whether `url` may carry account traffic: https, or http to a loopback host.
bool isAllowedServiceUrl(const std::string& url);

// The product's client: libsoup, the Secret Service vault, the application's
// link source and GIO's browser launch.
SupabaseClientFactory defaultSupabaseClientFactory(rt::Scheduler& scheduler);

}  // namespace zepo::social
