// The only connection between a game screen and its session. A port holds
// nothing but the session it wraps; each member takes the offline or the
// online path by the kind of that session. Online-only members (ready,
// emotes, stickers, reactions) do nothing for an offline session.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/player/actions.hpp"
#include "app/session/game_session.hpp"

namespace zepo::player {

class PlayerPort {
 public:
  virtual ~PlayerPort() = default;

  // Installs the stream handler (the session starts its stream with a
  // snapshot); returns the detach function.
  virtual session::Detach attach(session::StreamHandler handler) = 0;
  // Forwards one action; actions of the other game are ignored.
  virtual void send(const PlayerAction& action) = 0;
  // Acknowledges a turn that waits for the user's readiness.
  virtual void ready(std::int64_t turnId) = 0;
  virtual int mySeat() const = 0;
  // A copy of the roster.
  virtual std::vector<game::PlayerInfo> players() const = 0;
  virtual void sendEmote(const std::string& code) = 0;
  virtual void sendSticker(const std::string& code) = 0;
  virtual session::Detach attachReactions(session::ReactionHandler onEmote,
                                          session::ReactionHandler onSeatKicked,
                                          session::ReactionHandler onSticker) = 0;
};

}  // namespace zepo::player
