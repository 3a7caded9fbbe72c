/*
 * Shows one incoming friend request with buttons to accept or ignore it, or a notice when the
 * request is no longer there. The friends controller is the source of truth: its changes trigger a
 * rebuild, and build() looks the request up again by friendship id. accept() sets busy_ for the
 * length of the call and then closes the dialog or shows the error. Asynchronous callbacks check
 * the dialog's lifetime first, because it may be gone when they run.
 */
#include "app/screens/friend_request_dialog.hpp"

#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"

namespace zepo::screens {

using ui::make;
using ui::NodePtr;

// The fallback entry supplies the id to look up and what to show until the lists arrive. The
// button label is a function so that it can follow busy_.
FriendRequestDialog::FriendRequestDialog(rt::Scheduler& scheduler, social::FriendsController& friends,
                                         social::FriendEntry fallback, std::function<void()> close)
    : scheduler_(scheduler),
      friends_(friends),
      fallback_(std::move(fallback)),
      close_(std::move(close)),
      buttons_(kIgnoreKey, kAcceptKey, [this] { return std::string(busy_ ? "Adding\u2026" : "Accept"); }) {
  syncButtons();
}

FriendRequestDialog::~FriendRequestDialog() { lifetime_.end(); }

void FriendRequestDialog::didMount() {
  friendsSubscription_ = friends_.listen([this] { markNeedsBuild(); });
  // The lists are fetched again once the dialog is on screen.
  scheduler_.afterFrame(lifetime_.guard([this] {
    if (isMounted()) friends_.refetch().ignore();
  }));
}

// Ending the lifetime here, and not only in the destructor, stops late answers from touching a
// dialog that is off screen but still owned by someone.
void FriendRequestDialog::didUnmount() {
  friendsSubscription_.reset();
  lifetime_.end();
}

// The controller's entry wins over the fallback, since it may be newer. While the lists load, a
// request that is not found is still shown from the fallback; once loading is over, not found
// means gone and build() shows the notice.
std::optional<social::FriendEntry> FriendRequestDialog::shownEntry() const {
  for (const auto& e : friends_.incoming())
    if (e.friendshipId == fallback_.friendshipId) return e;
  if (friends_.loading()) return fallback_;
  return std::nullopt;
}

// Passes the current busy_ to the buttons, so it must be called after each change of that flag.
void FriendRequestDialog::syncButtons() {
  buttons_.sync(busy_, [this] { if (close_) close_(); }, [this] { accept(); });
}

void FriendRequestDialog::accept() {
  // A second tap while the first call is running must not send another accept.
  if (busy_) return;
  setState([&] { busy_ = true; });
  syncButtons();
  // The token is tested first: once the dialog is destroyed, isMounted() could not be called on
  // it.
  auto open = [this, token = lifetime_.token()] { return token.alive() && isMounted(); };
  friends_.accept(fallback_.friendshipId)
      .then([this, open] {
        if (open() && close_) close_();
      })
      .onError([this, open](std::exception_ptr error) {
        if (open()) showErrorSnackBar(*this, scheduler_, error);
      })
      .whenComplete([this, open] {
        // After a success the dialog has usually been closed by now, so this mostly re-enables the
        // buttons for another try after an error.
        if (!open()) return;
        setState([&] { busy_ = false; });
        syncButtons();
      })
      .ignore();
}

NodePtr FriendRequestDialog::buildGone() {
  auto close = make<ui::GestureDetector>(
      make<ui::Padding>(ui::EdgeInsets::symmetric(16, 10),
                        centredText("Close", ui::TextStyle{}.with(15, 700, chrome::kAccentColor))),
      ui::HitBehavior::opaque);
  close->onTap = [this] { if (close_) close_(); };
  close->setKey(kCloseKey);
  return centredColumn(
      {centredText("Request no longer available", ui::TextStyle{}.with(16, 700, chrome::kTextBright), kGoneKey),
       gap(8), centredText("It may have already been handled.", ui::TextStyle{}.with(14, 400, chrome::kTextGrey)),
       gap(16), close});
}

NodePtr FriendRequestDialog::buildRequest(const social::FriendEntry& entry) {
  std::vector<NodePtr> items{personAvatar(entry.avatarUrl, entry.displayName, kSocialDialogAvatar, 28, kInitialKey),
                             gap(16),
                             centredText("Friend request", ui::TextStyle{}.with(13, 700, chrome::kTextGrey)), gap(8),
                             centredText(entry.displayName, ui::TextStyle{}.with(18, 800, chrome::kTextBright), kNameKey)};
  // The username is optional, and an empty one is treated like none, so no bare "@" appears.
  if (entry.username && !entry.username->empty()) {
    items.push_back(gap(6));
    items.push_back(centredText("@" + *entry.username, ui::TextStyle{}.with(13, 400, chrome::kTextGrey), kUsernameKey));
  }
  items.push_back(gap(20));
  items.push_back(buttons_.row());
  return centredColumn(std::move(items));
}

NodePtr FriendRequestDialog::build() {
  auto entry = shownEntry();
  auto shell = socialDialogShell(entry ? buildRequest(*entry) : buildGone());
  shell->setKey(kKey);
  return shell;
}

rt::Future<void> showFriendRequestModal(ui::Navigator& navigator, social::FriendsController& friends,
                                        const std::string& friendshipId, std::optional<std::string> avatarId,
                                        const std::string& displayName, const std::string& userId,
                                        std::optional<std::string> username) {
  // The values follow the member order of FriendEntry, not the parameter order; two swapped
  // strings would still compile.
  social::FriendEntry fallback{friendshipId, userId, std::move(username), displayName, std::move(avatarId)};
  rt::Scheduler& scheduler = navigator.scheduler();
  // The builder refers to locals and moves fallback out, so it relies on running once, before
  // pushSocialDialog() returns.
  return pushSocialDialog(navigator, "friend-request", [&](std::function<void()> close) -> NodePtr {
    return make<FriendRequestDialog>(scheduler, friends, std::move(fallback), std::move(close));
  });
}

}  // namespace zepo::screens
