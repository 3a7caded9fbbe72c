#include "app/social/auth_controller.hpp"

#include "app/shell/accounts_stub.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/env.hpp"

namespace zepo::social {

rt::Future<bool> bootstrapSupabase(rt::Scheduler& scheduler, const SupabaseClientFactory& factory) {
  if (!shell::bootstrapSupabase()) return rt::makeReadyFuture(scheduler, false);
  SupabaseOptions options;
  options.url = shell::Env::supabaseUrl();
  options.anonKey = shell::Env::supabaseAnonKey();
  options.authFlow = AuthFlowType::pkce;
  options.autoRefreshToken = true;
  options.detectSessionInLinks = true;
  return rt::runAsync(scheduler, [factory, options] {
           std::shared_ptr<SupabaseClient> client = factory();
           if (!client) throw std::logic_error("no account service client to initialise");
           return client->initialize(options).then([client] { return client; });
         })
      .then([](const std::shared_ptr<SupabaseClient>& client) {
        installSupabaseClient(client);
        return true;
      });
}

AuthController::~AuthController() {
  lifetime_.end();
  subscription_.reset();
}

std::optional<std::string> AuthController::userId() const {
  if (!session_ || !session_->hasUserId()) return std::nullopt;
  return session_->userId;
}

rt::Future<void> AuthController::start() {
  appleSignInAvailable_ = false;
  if (!isSupabaseReady()) {
    notifyListeners();
    return rt::makeReadyFuture(scheduler_);
  }
  SupabaseClient& client = supabase();
  session_ = client.currentSession();
  if (session_ && session_->hasUserId()) shell::identifyUser(session_->userId);
  subscription_ = client.onAuthStateChange(lifetime_.guard([this](const AuthState& state) { onAuthState(state); }));
  notifyListeners();
  return rt::makeReadyFuture(scheduler_);
}

void AuthController::onAuthState(const AuthState& state) {
  session_ = state.session;
  if (state.event == AuthChangeEvent::signedIn && session_ && session_->hasUserId()) {
    shell::identifyUser(session_->userId);
  } else if (state.event == AuthChangeEvent::signedOut) {
    shell::resetUser();
  }
  notifyListeners();
}

rt::Future<void> AuthController::signInWithGoogle() {
  if (!isSupabaseReady()) return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(AuthError(kSupabaseNotConfiguredMessage)));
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
    if (!token.alive()) return;
    session_.reset();
    notifyListeners();
  });
}

}  // namespace zepo::social
