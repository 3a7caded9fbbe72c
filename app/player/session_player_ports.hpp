// The player ports of the two games: each wraps one game session and keeps
// nothing else. A new port can be made around the same session at any time.
#pragma once

#include "app/player/player_port.hpp"
#include "app/player/online_session_link.hpp"
#include "app/session/game_session.hpp"

namespace zepo::player {

class QueltSessionPlayerPort final : public PlayerPort {
 public:
  explicit QueltSessionPlayerPort(session::QueltGameSession& session) : session_(session) {}

  session::Detach attach(session::StreamHandler handler) override;
  void send(const PlayerAction& action) override;
  void ready(std::int64_t turnId) override;
  int mySeat() const override;
  std::vector<game::PlayerInfo> players() const override;
  void sendEmote(const std::string& code) override;
  void sendSticker(const std::string& code) override;
  session::Detach attachReactions(session::ReactionHandler onEmote,
                                  session::ReactionHandler onSeatKicked,
                                  session::ReactionHandler onSticker) override;

 private:
  const OnlineSessionLink* online() const;
  session::QueltGameSession& session_;
};

class BoliSessionPlayerPort final : public PlayerPort {
 public:
  explicit BoliSessionPlayerPort(session::BoliGameSession& session) : session_(session) {}

  session::Detach attach(session::StreamHandler handler) override;
  void send(const PlayerAction& action) override;
  void ready(std::int64_t turnId) override;
  int mySeat() const override;
  std::vector<game::PlayerInfo> players() const override;
  void sendEmote(const std::string& code) override;
  void sendSticker(const std::string& code) override;
  session::Detach attachReactions(session::ReactionHandler onEmote,
                                  session::ReactionHandler onSeatKicked,
                                  session::ReactionHandler onSticker) override;

 private:
  const OnlineSessionLink* online() const;
  session::BoliGameSession& session_;
};

}  // namespace zepo::player
