// The seats of a private table around a small felt in the lobby: four for
// Quelt, six for Boli, fixed by seat number (seat 0 at the bottom). Each chip
// shows the occupant's avatar and name, the role seen from the user ("You",
// "Partner", "Teammate", "Them", a compass point or "Seat N"), a ring in the
// team colour, and for humans a voice icon. An empty seat says a bot takes
// it on start and, while no request is in flight, moves the user there when
// tapped; another occupant opens the profile sheet.
//
// Stateless: rebuilt with the lobby on every notification. Keys:
// "lobby-seat-<n>" (the chip), "lobby-seat-<n>-label", "lobby-seat-<n>-name".
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/net/match_session_controller.hpp"
#include "app/online/voice_chat_controller.hpp"
#include "app/ui/node.hpp"

namespace zepo::social {
class FriendsController;
}

namespace zepo::onlinescreens {

// The role label of `seat` for a user at `mySeat`.
std::string lobbyRoleLabel(session::GameType game, int seat, std::optional<int> mySeat);

// The seat chips of the table as laid out from the session now.
struct LobbyTableInputs {
  rt::Scheduler* scheduler = nullptr;
  net::MatchSessionController* session = nullptr;
  online::VoiceChatController* voice = nullptr;
  session::GameType gameType = session::GameType::quelt;
  std::string myAvatarPath;
  social::FriendsController* friends = nullptr;
};
ui::NodePtr buildLobbyTable(const LobbyTableInputs& inputs);

// Seat number -> bot avatar token for the bots of the seat list; the same
// table keeps the same faces.
std::map<int, std::string> lobbyBotAvatars(const net::MatchSessionController& session);

}  // namespace zepo::onlinescreens
