// Start-up of the account service client and the one holder of the signed-in
// state.
//
// `bootstrapSupabase` initialises the process-wide client when the service is
// configured. `AuthController` follows the client's session: it restores the
// kept session at start, follows the client's authentication-state stream for
// the rest of the process (identifying the analytics user on sign-in and
// resetting it on sign-out), and starts the browser sign-in and the sign-out.
// When the service is not configured the application stays signed out.
#pragma once

#include <optional>
#include <string>

#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

// Where the browser sign-in returns to (the desktop entry registers the
// scheme for this application).
inline constexpr const char* kLoginCallback = "mirvanta://login-callback";

inline constexpr const char* kSupabaseNotConfiguredMessage =
    "Supabase is not configured. Add SUPABASE_URL and SUPABASE_ANON_KEY to the app's .env file.";
inline constexpr const char* kAppleUnavailableMessage = "Sign in with Apple is not available on this device";

// When SUPABASE_URL and SUPABASE_ANON_KEY are configured: makes the client
// with `factory`, initialises it with them (PKCE, automatic token refresh,
// sessions detected in incoming links), installs it and gives true; a failing
// initialisation fails the result and installs nothing. Otherwise logs
// "Supabase not configured — set SUPABASE_URL / SUPABASE_ANON_KEY" and gives
// false.
rt::Future<bool> bootstrapSupabase(rt::Scheduler& scheduler, const SupabaseClientFactory& factory);
// The same with the product's client: the account service's HTTP API over
// libsoup, its session kept in the Secret Service, return links from the
// application's link source and the browser opened through GIO.
rt::Future<bool> bootstrapSupabase(rt::Scheduler& scheduler);

class AuthController : public rt::ChangeNotifier {
 public:
  explicit AuthController(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  ~AuthController() override;

  const std::optional<AuthSession>& session() const { return session_; }
  // The session's user id; none when signed out or the session has none.
  std::optional<std::string> userId() const;
  bool appleSignInAvailable() const { return appleSignInAvailable_; }
  // The message of the last browser sign-in that failed after the browser
  // was opened (its return link or code exchange), until the next sign-in
  // starts or a session arrives; `signInFailures` counts them.
  const std::optional<std::string>& signInFailure() const { return signInFailure_; }
  int signInFailures() const { return signInFailures_; }

  // Takes the kept session (identifying the analytics user when it has a
  // user id), subscribes to the client's authentication-state stream and
  // notifies. Without a client it only notifies. While bootstrapSupabase is
  // still initialising the client, waits for it first. Never fails.
  rt::Future<void> start();

  // Asks the client to open the Google sign-in page in the browser; completes
  // when the browser was asked, before the user is signed in. Fails with
  // AuthError when the client is not initialised.
  rt::Future<void> signInWithGoogle();

  // Apple sign-in is not offered on this platform: fails with AuthError (the
  // not-configured message without a client, else "Sign in with Apple is not
  // available on this device").
  rt::Future<void> signInWithApple();

  // With a client: waits for the client's sign-out, clears the session and
  // notifies; a failing sign-out reaches the caller and keeps the session.
  // Without a client it does nothing.
  rt::Future<void> signOut();

 private:
  rt::Future<void> startNow();
  void onAuthState(const AuthState& state);
  void onSignInFailure(const std::string& message);

  rt::Scheduler& scheduler_;
  std::optional<AuthSession> session_;
  bool appleSignInAvailable_ = false;
  AuthSubscription subscription_;
  AuthSubscription failureSubscription_;
  std::optional<std::string> signInFailure_;
  int signInFailures_ = 0;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::social
