// The dialog about one friend request the user received: the sender, and
// the choice to accept it or leave it for later. It does not trust the
// data it was opened with: it refetches the friends lists once it is shown
// and follows the live request; a request handled elsewhere shows as no
// longer available.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/screens/social_parts.hpp"
#include "app/social/friends.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"

namespace zepo::screens {

class FriendRequestDialog : public ui::Component {
 public:
  static constexpr const char* kKey = "friend-request-dialog";
  static constexpr const char* kInitialKey = "friend-request-initial";
  static constexpr const char* kNameKey = "friend-request-name";
  static constexpr const char* kUsernameKey = "friend-request-username";
  static constexpr const char* kIgnoreKey = "friend-request-ignore";
  static constexpr const char* kAcceptKey = "friend-request-accept";
  static constexpr const char* kGoneKey = "friend-request-gone";
  static constexpr const char* kCloseKey = "friend-request-close";

  // `fallback` is the request as the caller knows it.
  FriendRequestDialog(rt::Scheduler& scheduler, social::FriendsController& friends, social::FriendEntry fallback,
                      std::function<void()> close);
  ~FriendRequestDialog() override;

  bool busy() const { return busy_; }
  // The request shown now: the live one, else the caller's while the lists
  // load, else none (no longer available).
  std::optional<social::FriendEntry> shownEntry() const;
  std::string typeName() const override { return "FriendRequestDialog"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr buildGone();
  ui::NodePtr buildRequest(const social::FriendEntry& entry);
  void accept();
  void syncButtons();

  rt::Scheduler& scheduler_;
  social::FriendsController& friends_;
  social::FriendEntry fallback_;
  std::function<void()> close_;
  bool busy_ = false;
  SocialDialogButtons buttons_;
  rt::ListenerSubscription friendsSubscription_;
  rt::Lifetime lifetime_;
};

// Opens the dialog over `navigator` for the request `friendshipId` from the
// given sender; completes when it closes.
rt::Future<void> showFriendRequestModal(ui::Navigator& navigator, social::FriendsController& friends,
                                        const std::string& friendshipId, std::optional<std::string> avatarId,
                                        const std::string& displayName, const std::string& userId,
                                        std::optional<std::string> username);

}  // namespace zepo::screens
