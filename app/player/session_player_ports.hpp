// The player ports of the two games: each wraps one game session and keeps
// nothing else. A new port can be made around the same session at any time.
#pragma once

#include "app/player/player_port.hpp"
#include "app/player/online_session_link.hpp"
#include "app/session/game_session.hpp"

namespace zepo::player {

// What both games' ports share: everything but the game's own actions.
// Online, actions, readiness and reactions go to the session's controller.
class SessionPlayerPort : public PlayerPort {
 public:
  session::Detach attach(session::StreamHandler handler) override;
  void ready(std::int64_t turnId) override;
  int mySeat() const override;
  std::vector<game::PlayerInfo> players() const override;
  void sendEmote(const std::string& code) override;
  void sendSticker(const std::string& code) override;
  session::Detach attachReactions(session::ReactionHandler onEmote,
                                  session::ReactionHandler onSeatKicked,
                                  session::ReactionHandler onSticker) override;

 protected:
  explicit SessionPlayerPort(session::GameSession& session) : session_(session) {}

  // The session's link when it is an online session, else nullptr.
  const OnlineSessionLink* online() const;
  // Sends a card play or a cut, the actions both games have; false for any
  // other action.
  bool sendCommon(const PlayerAction& action);

 private:
  session::GameSession& session_;
};

class QueltSessionPlayerPort final : public SessionPlayerPort {
 public:
  explicit QueltSessionPlayerPort(session::QueltGameSession& session)
      : SessionPlayerPort(session), queltSession_(session) {}

  // Boli actions are ignored.
  void send(const PlayerAction& action) override;

 private:
  session::QueltGameSession& queltSession_;
};

class BoliSessionPlayerPort final : public SessionPlayerPort {
 public:
  explicit BoliSessionPlayerPort(session::BoliGameSession& session)
      : SessionPlayerPort(session), boliSession_(session) {}

  // Quelt actions are ignored.
  void send(const PlayerAction& action) override;

 private:
  session::BoliGameSession& boliSession_;
};

}  // namespace zepo::player
