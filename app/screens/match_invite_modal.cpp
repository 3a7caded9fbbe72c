/*
 * Draws one invite as a dialog and ties its two buttons to a join operation. Pressing join starts
 * `join_`, whose changes come back through a subscription held while the dialog is mounted and
 * refresh first the buttons, then the tree. The outcome arrives through callbacks bound in the
 * constructor, which close the dialog, pass on the code or show an error text. Ignore and `join_`
 * share the same `close_` function, supplied when the dialog is pushed.
 */
#include "app/screens/match_invite_modal.hpp"

#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/settings_screen.hpp"

namespace zepo::screens {

using ui::make;
using ui::NodePtr;

// `join_` reads `args_.inviteId` after `args_` has been filled by the move, so `args_` must stay
// declared before `join_` in the class: members initialise in declaration order.
MatchInviteDialog::MatchInviteDialog(rt::Scheduler& scheduler, social::GameServerClient& server,
                                     MatchInviteModalArgs args, std::function<void()> close)
    : scheduler_(scheduler),
      args_(std::move(args)),
      close_(std::move(close)),
      join_(server, args_.inviteId, [this] { if (close_) close_(); },
            [this](const std::string& code) { if (args_.onJoinCode) args_.onJoinCode(code); },
            [this](const std::string& text) { showSnackBar(*this, scheduler_, text, kSocialErrorRed); }),
      buttons_(kIgnoreKey, kJoinKey, [this] { return join_.joinLabel(); }) {
  syncButtons();
}

// Covers a dialog that was never mounted; after a normal unmount this is a second `dispose()`
// call.
MatchInviteDialog::~MatchInviteDialog() { join_.dispose(); }

void MatchInviteDialog::syncButtons() {
  buttons_.sync(join_.joining(), [this] { if (close_) close_(); }, [this] { join_.join(); });
}

void MatchInviteDialog::didMount() {
  joinSubscription_ = join_.listen([this] {
    syncButtons();
    markNeedsBuild();
  });
}

void MatchInviteDialog::didUnmount() {
  // Unsubscribing comes first, so nothing `join_` announces from here on asks a departing dialog
  // to rebuild.
  joinSubscription_.reset();
  join_.dispose();
}

NodePtr MatchInviteDialog::build() {
  const std::string m = mode();
  std::vector<NodePtr> items{
      personAvatar(args_.fromAvatarUrl, args_.fromDisplayName, kSocialDialogAvatar, 28, kInitialKey), gap(16),
      centredText(m + " invite", ui::TextStyle{}.with(13, 700, chrome::kTextDim), kModeKey), gap(8),
      centredText(args_.fromDisplayName, ui::TextStyle{}.with(18, 800, chrome::kTextBright), kNameKey)};
  // An empty username counts as absent, which avoids a row holding a lone "@".
  if (args_.fromUsername && !args_.fromUsername->empty()) {
    items.push_back(gap(8));
    items.push_back(centredText("@" + *args_.fromUsername, ui::TextStyle{}.with(13, 400, chrome::kTextGrey), kUsernameKey));
  }
  items.push_back(gap(8));
  items.push_back(centredText("invited you to play " + m, ui::TextStyle{}.with(13, 400, chrome::kTextGrey), kTextKey));
  items.push_back(gap(16));
  items.push_back(buttons_.row());
  auto shell = socialDialogShell(centredColumn(std::move(items)));
  shell->setKey(kKey);
  return shell;
}

rt::Future<void> showMatchInviteModal(ui::Navigator& navigator, social::GameServerClient& server,
                                      MatchInviteModalArgs args) {
  rt::Scheduler& scheduler = navigator.scheduler();
  return pushSocialDialog(navigator, "match-invite", [&](std::function<void()> close) -> NodePtr {
    return make<MatchInviteDialog>(scheduler, server, std::move(args), std::move(close));
  });
}

}  // namespace zepo::screens
