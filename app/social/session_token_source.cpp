/*
 * Answers token requests from the shared account client, and starts a session refresh only when
 * that client reports its token due.
 */
#include "app/social/session_token_source.hpp"

#include "app/social/supabase/supabase_client.hpp"
#include "app/social/supabase/supabase_http_client.hpp"

namespace zepo::social {

bool SupabaseAccessTokenSource::ready() const { return isSupabaseReady(); }

std::optional<std::string> SupabaseAccessTokenSource::accessToken() const { return currentAccessToken(); }

std::optional<rt::Future<void>> SupabaseAccessTokenSource::refreshIfDue() { return refreshAccessTokenIfDue(); }

std::optional<rt::Future<void>> refreshAccessTokenIfDue() {
  if (!isSupabaseReady()) return std::nullopt;
  // Reached only once the client is ready; a client of another type counts as having nothing to
  // refresh.
  auto* client = dynamic_cast<SupabaseHttpClient*>(&supabase());
  if (client == nullptr || !client->tokenDue()) return std::nullopt;
  return client->freshSession().then([](const std::optional<AuthSession>&) {});
}

}  // namespace zepo::social
