// The match session controller's access tokens, read from the account
// service client: ready once the client is initialised, the token of its
// current session (none when signed out), refreshed first when it is due.
#pragma once

#include "app/net/match_session_controller.hpp"

namespace zepo::social {

// When the account client's access token must be refreshed before it is
// sent (its refresh is due by the wall clock): that refresh, which never
// fails; none when the token may go as it is (or there is none).
std::optional<rt::Future<void>> refreshAccessTokenIfDue();

class SupabaseAccessTokenSource : public net::AccessTokenSource {
 public:
  bool ready() const override;
  std::optional<std::string> accessToken() const override;
  std::optional<rt::Future<void>> refreshIfDue() override;
};

}  // namespace zepo::social
