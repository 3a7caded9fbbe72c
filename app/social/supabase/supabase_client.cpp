/*
 * Holds the one process-wide client in a function-local static, which the functions here read or
 * replace. Being installed is all that counts as ready. Both token helpers turn no client, no
 * session and an empty access token into none, so a caller has a single case to handle.
 */
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

namespace {

std::shared_ptr<SupabaseClient>& installedClient() {
  static std::shared_ptr<SupabaseClient> client;
  return client;
}

}  // namespace

bool isSupabaseReady() { return installedClient() != nullptr; }

SupabaseClient& supabase() {
  if (!installedClient()) throw std::logic_error("the account service client is not initialised");
  return *installedClient();
}

void installSupabaseClient(std::shared_ptr<SupabaseClient> client) { installedClient() = std::move(client); }

std::optional<std::string> currentAccessToken() {
  if (!isSupabaseReady()) return std::nullopt;
  std::optional<AuthSession> session = supabase().currentSession();
  if (!session || session->accessToken.empty()) return std::nullopt;
  return session->accessToken;
}

rt::Future<std::optional<std::string>> freshAccessToken(rt::Scheduler& scheduler) {
  // Asked first, because supabase() would throw here instead of giving a future.
  if (!isSupabaseReady()) return rt::makeReadyFuture(scheduler, std::optional<std::string>());
  return supabase().freshSession().then([](const std::optional<AuthSession>& session) -> std::optional<std::string> {
    if (!session || session->accessToken.empty()) return std::nullopt;
    return session->accessToken;
  });
}

}  // namespace zepo::social
