// The account service client as the accounts features use it: the session
// and its changes, sign-in in the external browser (PKCE), identity-token
// sign-in, sign-out, the auth user's metadata, and the database's table
// select and update with an equality filter and remote procedure calls.
//
// The application talks to the account service only through this interface.
// The process-wide client is installed once by `bootstrapSupabase`
// (app/social/auth_controller.hpp) and read through `isSupabaseReady` and
// `supabase`.
//
// Sessions carry the access token. Nothing here writes a session to the
// local preferences or to the log; the HTTP client (supabase_http_client.hpp)
// keeps its session in the desktop's secret store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/game/json_io.hpp"
#include "app/rt/future.hpp"

namespace zepo::social {

using game::Json;

// A failure of the account service's authentication; its message is shown to
// the user as it is.
class AuthError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A failure reported by the database (a constraint, a refused row access).
// `code` is the database's error code, e.g. "23505" for a unique violation;
// the message carries it too.
class DatabaseError : public std::runtime_error {
 public:
  DatabaseError(std::string code, const std::string& message)
      : std::runtime_error(message + (code.empty() ? "" : " (code " + code + ")")), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};

// One signed-in session. `userId` may be empty (a session without a user).
struct AuthSession {
  std::string accessToken;
  std::string userId;
  std::optional<std::string> email;
  bool hasUserId() const { return !userId.empty(); }
  friend bool operator==(const AuthSession&, const AuthSession&) = default;
};

enum class AuthChangeEvent { initialSession, signedIn, signedOut, tokenRefreshed, userUpdated, passwordRecovery };

struct AuthState {
  AuthChangeEvent event = AuthChangeEvent::initialSession;
  std::optional<AuthSession> session;
};

enum class AuthFlowType { implicit, pkce };

struct SupabaseOptions {
  std::string url;
  std::string anonKey;
  AuthFlowType authFlow = AuthFlowType::pkce;
  bool autoRefreshToken = true;
  bool detectSessionInLinks = true;
};

// Ends an authentication-state subscription when destroyed.
class AuthSubscription {
 public:
  AuthSubscription() = default;
  explicit AuthSubscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
  AuthSubscription(AuthSubscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
  AuthSubscription& operator=(AuthSubscription&& other) noexcept {
    if (this != &other) {
      reset();
      cancel_ = std::exchange(other.cancel_, nullptr);
    }
    return *this;
  }
  ~AuthSubscription() { reset(); }
  void reset() {
    if (cancel_) std::exchange(cancel_, nullptr)();
  }
  bool active() const { return static_cast<bool>(cancel_); }

 private:
  std::function<void()> cancel_;
};

class SupabaseClient {
 public:
  virtual ~SupabaseClient() = default;

  // Sets the client up with the service's address, key and the
  // authentication options; restores a kept session and starts watching the
  // application's incoming links (the browser sign-in's return).
  virtual rt::Future<void> initialize(const SupabaseOptions& options) = 0;

  // --- authentication
  virtual std::optional<AuthSession> currentSession() const = 0;
  // The current session once its access token is fit to send: a client that
  // refreshes refreshes first when the token is due. A refresh that fails
  // while the token is still valid gives the session as it is.
  virtual rt::Future<std::optional<AuthSession>> freshSession() = 0;
  // The latest state is handed to a new listener first (on the loop, never
  // inside this call), then every change.
  virtual AuthSubscription onAuthStateChange(std::function<void(const AuthState&)> listener) = 0;
  // Failures of a browser sign-in after the browser was opened (its return
  // link refused, the code exchange failed), each as the message to show.
  // Clients without such a return never call it.
  virtual AuthSubscription onSignInFailure(std::function<void(const std::string&)> listener) {
    (void)listener;
    return {};
  }
  // Opens the provider's sign-in page in the external browser; completes when
  // the browser was asked to open it.
  virtual rt::Future<void> signInWithOAuth(const std::string& provider, const std::string& redirectTo) = 0;
  virtual std::string generateRawNonce() = 0;
  virtual rt::Future<AuthSession> signInWithIdToken(const std::string& provider, const std::string& idToken,
                                                    const std::string& rawNonce) = 0;
  virtual rt::Future<void> signOut() = 0;
  // Sets the auth user's metadata to `data`.
  virtual rt::Future<void> updateUserMetadata(const Json& data) = 0;

  // --- database
  // SELECT `columns` FROM `table` WHERE `column` = `value`, at most one row:
  // none when there is no row; more than one row fails.
  virtual rt::Future<std::optional<Json>> selectMaybeSingle(const std::string& table, const std::string& columns,
                                                            const std::string& column, const std::string& value) = 0;
  // UPDATE `table` SET `values` (a JSON object, in its key order) WHERE
  // `column` = `value`.
  virtual rt::Future<void> update(const std::string& table, const Json& values, const std::string& column,
                                  const std::string& value) = 0;
  virtual rt::Future<Json> rpc(const std::string& function, const Json& params) = 0;
};

// Makes the process-wide client (not yet initialised).
using SupabaseClientFactory = std::function<std::shared_ptr<SupabaseClient>()>;

// True once `bootstrapSupabase` has initialised the client.
bool isSupabaseReady();
// The initialised client; throws std::logic_error before that.
SupabaseClient& supabase();
// Installs (or with nullptr removes) the process-wide client.
void installSupabaseClient(std::shared_ptr<SupabaseClient> client);

// The access token of the client's current session, when there is one.
std::optional<std::string> currentAccessToken();
// The same once it is fit to send (SupabaseClient::freshSession); none when
// the client is not ready or signed out.
rt::Future<std::optional<std::string>> freshAccessToken(rt::Scheduler& scheduler);

// Installs a client for the scope's lifetime (tests).
class ScopedSupabaseClient {
 public:
  explicit ScopedSupabaseClient(std::shared_ptr<SupabaseClient> client) { installSupabaseClient(std::move(client)); }
  ~ScopedSupabaseClient() { installSupabaseClient(nullptr); }
  ScopedSupabaseClient(const ScopedSupabaseClient&) = delete;
  ScopedSupabaseClient& operator=(const ScopedSupabaseClient&) = delete;
};

}  // namespace zepo::social
