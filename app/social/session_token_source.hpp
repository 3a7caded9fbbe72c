// The match session controller's access tokens, read from the account
// service client: ready once the client is initialised, the token of its
// current session (none when signed out).
#pragma once

#include "app/net/match_session_controller.hpp"

namespace zepo::social {

class SupabaseAccessTokenSource : public net::AccessTokenSource {
 public:
  bool ready() const override;
  std::optional<std::string> accessToken() const override;
};

}  // namespace zepo::social
