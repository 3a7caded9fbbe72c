// What a player port needs of an online session: the seat it was created
// with and the match session controller its actions go to. The online
// sessions of both games implement it beside their game's session interface;
// a session that does not is treated as offline.
#pragma once

#include "app/session/match_session_controller.hpp"

namespace zepo::session {

class OnlineSessionLink {
 public:
  virtual ~OnlineSessionLink() = default;
  virtual int seat() const = 0;
  virtual MatchSessionController& controller() const = 0;
};

}  // namespace zepo::session
