/*
 * Starts the account client and mirrors its session for the rest of the application.
 * bootstrapSupabase() publishes its running future in a process-wide slot, which start() waits on
 * when no client is installed yet. After that, changes come in through two subscriptions to the
 * client, and each handler updates the stored state before notifying listeners.
 */
#include "app/social/auth_controller.hpp"

#include "app/shell/account_settings.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/env.hpp"
#include "app/social/supabase/supabase_http_client.hpp"

namespace zepo::social {

namespace {

// The client's initialisation while it runs: AuthController::start waits for
// it, so that start-up may begin both without ordering them.
std::optional<rt::Future<bool>>& bootstrapInFlight() {
  static std::optional<rt::Future<bool>> pending;
  return pending;
}

}  // namespace

rt::Future<bool> bootstrapSupabase(rt::Scheduler& scheduler, const SupabaseClientFactory& factory) {
  if (!shell::accountServiceConfigured()) return rt::makeReadyFuture(scheduler, false);
  SupabaseOptions options;
  options.url = shell::Env::supabaseUrl();
  options.anonKey = shell::Env::supabaseAnonKey();
  options.authFlow = AuthFlowType::pkce;
  options.autoRefreshToken = true;
  options.detectSessionInLinks = true;
  rt::Future<bool> done = rt::runAsync(scheduler, [factory, options] {
                            std::shared_ptr<SupabaseClient> client = factory();
                            // Thrown inside the asynchronous step, so a factory that gives nothing
                            // ends as a failed future rather than as an exception to the caller.
                            if (!client) throw std::logic_error("no account service client to initialise");
                            // The client is passed on as the result, which keeps it alive through
                            // initialisation and installs it only if that succeeds.
                            return client->initialize(options).then([client] { return client; });
                          })
                              .then([](const std::shared_ptr<SupabaseClient>& client) {
                                installSupabaseClient(client);
                                return true;
                              })
                              .whenComplete([] { bootstrapInFlight().reset(); });
  // start() also checks ready(), so a finished future left in this slot is not waited for.
  bootstrapInFlight() = done;
  return done;
}

rt::Future<bool> bootstrapSupabase(rt::Scheduler& scheduler) {
  return bootstrapSupabase(scheduler, defaultSupabaseClientFactory(scheduler));
}

AuthController::~AuthController() {
  // Ending the lifetime first turns off the guarded callbacks and waiting continuations before the
  // members they use are destroyed.
  lifetime_.end();
  subscription_.reset();
  failureSubscription_.reset();
}

std::optional<std::string> AuthController::userId() const {
  if (!session_ || !session_->hasUserId()) return std::nullopt;
  return session_->userId;
}

rt::Future<void> AuthController::start() {
  if (auto& pending = bootstrapInFlight(); pending && !pending->ready() && !isSupabaseReady()) {
    // A failed initialisation leaves the application signed out (the
    // start-up reports the failure itself).
    auto token = lifetime_.token();
    // The error is swallowed here, so startNow() runs either way; after a failure it finds no
    // client and only notifies. The token is checked because the controller may be destroyed
    // during the wait.
    return pending->then([](bool) {}).onError([](std::exception_ptr) {}).then([this, token]() -> rt::Future<void> {
      if (!token.alive()) return rt::makeReadyFuture(scheduler_);
      return startNow();
    });
  }
  return startNow();
}

rt::Future<void> AuthController::startNow() {
  appleSignInAvailable_ = false;
  if (!isSupabaseReady()) {
    notifyListeners();
    return rt::makeReadyFuture(scheduler_);
  }
  SupabaseClient& client = supabase();
  session_ = client.currentSession();
  // A restored session is identified here; later sign-ins are identified in onAuthState().
  if (session_ && session_->hasUserId()) shell::identifyUser(session_->userId);
  subscription_ = client.onAuthStateChange(lifetime_.guard([this](const AuthState& state) { onAuthState(state); }));
  failureSubscription_ =
      client.onSignInFailure(lifetime_.guard([this](const std::string& message) { onSignInFailure(message); }));
  notifyListeners();
  return rt::makeReadyFuture(scheduler_);
}

void AuthController::onSignInFailure(const std::string& message) {
  signInFailure_ = message;
  // The count lets a listener notice a second failure even when its message is the same as the
  // first.
  ++signInFailures_;
  notifyListeners();
}

void AuthController::onAuthState(const AuthState& state) {
  session_ = state.session;
  // A state without a session leaves the failure message in place.
  if (session_) signInFailure_.reset();
  // Events other than these two still replace the session and notify, but leave the analytics user
  // alone.
  if (state.event == AuthChangeEvent::signedIn && session_ && session_->hasUserId()) {
    shell::identifyUser(session_->userId);
  } else if (state.event == AuthChangeEvent::signedOut) {
    shell::resetUser();
  }
  notifyListeners();
}

rt::Future<void> AuthController::signInWithGoogle() {
  if (!isSupabaseReady()) return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(AuthError(kSupabaseNotConfiguredMessage)));
  signInFailure_.reset();
  return supabase().signInWithOAuth("google", kLoginCallback);
}

rt::Future<void> AuthController::signInWithApple() {
  const char* message = !isSupabaseReady() ? kSupabaseNotConfiguredMessage : kAppleUnavailableMessage;
  return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(AuthError(message)));
}

rt::Future<void> AuthController::signOut() {
  if (!isSupabaseReady()) return rt::makeReadyFuture(scheduler_);
  auto token = lifetime_.token();
  return supabase().signOut().then([this, token] {
    // Reached only when the client's sign-out succeeded. The analytics user is not reset here but
    // in onAuthState(), when the client reports the signed-out event.
    if (!token.alive()) return;
    session_.reset();
    notifyListeners();
  });
}

}  // namespace zepo::social
