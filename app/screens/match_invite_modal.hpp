// The dialog about one match invite: who invites, to which game, and the
// choice to ignore it or to join the table. Joining resolves the invite
// into the table's invite code and hands it on (the shell opens the online
// entry with it); a failure shows a red snack bar and the dialog stays.
// "Ignore" only closes the dialog: the invite stays in the invites list.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/future.hpp"
#include "app/screens/social_parts.hpp"
#include "app/social/match_invites.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::screens {

struct MatchInviteModalArgs {
  std::optional<std::string> fromAvatarUrl;  // an avatar catalogue id
  std::string fromDisplayName;
  std::optional<std::string> fromUsername;
  std::string gameType = "quelt";
  std::string inviteId;
  std::function<void(const std::string& inviteCode)> onJoinCode;
};

class MatchInviteDialog : public ui::Component {
 public:
  static constexpr const char* kKey = "invite-dialog";
  static constexpr const char* kInitialKey = "invite-dialog-initial";
  static constexpr const char* kModeKey = "invite-dialog-mode";
  static constexpr const char* kNameKey = "invite-dialog-name";
  static constexpr const char* kUsernameKey = "invite-dialog-username";
  static constexpr const char* kTextKey = "invite-dialog-text";
  static constexpr const char* kIgnoreKey = "invite-dialog-ignore";
  static constexpr const char* kJoinKey = "invite-dialog-join";

  MatchInviteDialog(rt::Scheduler& scheduler, social::GameServerClient& server, MatchInviteModalArgs args,
                    std::function<void()> close);
  ~MatchInviteDialog() override;

  bool joining() const { return join_.joining(); }
  // "2v2" or "3v3".
  std::string mode() const { return social::inviteModeLabel(args_.gameType); }
  std::string typeName() const override { return "MatchInviteDialog"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  void syncButtons();

  rt::Scheduler& scheduler_;
  MatchInviteModalArgs args_;
  std::function<void()> close_;
  social::MatchInviteJoin join_;
  SocialDialogButtons buttons_;
  rt::ListenerSubscription joinSubscription_;
};

// Opens the dialog over `navigator`; completes when it closes.
rt::Future<void> showMatchInviteModal(ui::Navigator& navigator, social::GameServerClient& server,
                                      MatchInviteModalArgs args);

}  // namespace zepo::screens
