// The lobby's invite dialog: the invite code large (a tap copies it), the
// share button, and the user's friends who are not at the table, each with a
// button sending a targeted match invite. Closes with "Close" or a tap
// outside; closing changes nothing at the table.
//
// Keys: "invite-dialog", "invite-code", "invite-code-hint", "invite-share",
// "invite-friend-<userId>", "invite-empty", "invite-error", "invite-close".
#pragma once

#include <set>
#include <string>

#include "app/onlinescreens/online_play.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::onlinescreens {

struct InviteDialogInputs {
  std::string matchId;
  std::string inviteCode;
  session::GameType gameType = session::GameType::quelt;
  std::set<std::string> seatedUserIds;  // taken when the dialog is built
};

rt::Future<void> showInviteDialog(ui::Navigator& navigator, OnlinePlay& play, InviteDialogInputs inputs);

}  // namespace zepo::onlinescreens
