// The ports recognise an online session by the session layer's link.
#pragma once

#include "app/session/online_session_link.hpp"

namespace zepo::player {
using session::OnlineSessionLink;
}  // namespace zepo::player
