#include "app/social/session_token_source.hpp"

#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

bool SupabaseAccessTokenSource::ready() const { return isSupabaseReady(); }

std::optional<std::string> SupabaseAccessTokenSource::accessToken() const { return currentAccessToken(); }

}  // namespace zepo::social
