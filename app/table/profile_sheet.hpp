// The player profile sheet: the dialog opened by a tap on another player's
// avatar at the table or a seat chip in the lobby. It shows who the player
// is, lets the user silence that player's voice on this device and send a
// friend request.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/image.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::social {
class FriendsController;
}
namespace zepo::online {
class VoiceChatController;
}

namespace zepo::table {

struct PlayerProfileInfo {
  std::string name;
  social::FriendsController* friends = nullptr;  // none: no friend section
  bool isBot = false;
  std::optional<ui::Image> avatar;
  std::optional<std::string> userId;  // the mute button and the friend section need it
  std::string username;               // empty: no username line
  online::VoiceChatController* voice = nullptr;  // none: no mute button
};

// The letter shown in place of a missing avatar picture: the name's first
// character in upper case, "?" for an empty name.
std::string profileInitial(const std::string& name);

class PlayerProfileDialog : public ui::Component {
 public:
  static constexpr double kAvatarRadius = 48;
  static constexpr ui::Color kErrorColor = ui::Color(0xFFE2574C);

  static constexpr const char* kDialogKey = "profile-dialog";
  static constexpr const char* kAvatarKey = "profile-avatar";
  static constexpr const char* kInitialKey = "profile-initial";
  static constexpr const char* kNameKey = "profile-name";
  static constexpr const char* kUsernameKey = "profile-username";
  static constexpr const char* kMuteKey = "profile-mute";
  static constexpr const char* kFriendsKey = "profile-friends";
  static constexpr const char* kPendingKey = "profile-pending";
  static constexpr const char* kAddFriendKey = "profile-add-friend";
  static constexpr const char* kCloseKey = "profile-close";

  // `onClose` closes the dialog (the sheet pops its route).
  PlayerProfileDialog(PlayerProfileInfo info, std::function<void()> onClose);
  ~PlayerProfileDialog() override;

  bool adding() const { return adding_; }
  bool showsMute() const { return info_.voice && info_.userId; }
  bool showsFriendSection() const { return info_.friends && info_.userId && !info_.isBot; }
  bool showsUsername() const { return !info_.isBot && !info_.username.empty(); }
  // "Mute" / "Unmute" (empty without the button).
  std::string muteLabel() const;
  // "Friends", "Pending", "Add friend" or "Adding…" (empty without the section).
  std::string friendLabel() const;

  // The add-friend action (also the button's).
  void addFriend();
  std::string typeName() const override { return "PlayerProfileDialog"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;

 private:
  ui::NodePtr avatar() const;
  ui::NodePtr friendSection();
  void showError(const std::string& text);

  PlayerProfileInfo info_;
  std::function<void()> onClose_;
  bool adding_ = false;
  std::shared_ptr<chrome::PhysicalButton> mute_, addFriend_;
  std::shared_ptr<ui::GestureDetector> close_, panel_;
  rt::ListenerSubscription voiceSub_, friendsSub_;
  rt::Lifetime lifetime_;
};

// Opens the profile of a player as a modal dialog over the current page of
// the navigator around `context` (a tap outside closes it); completes when
// it is closed. Without a navigator nothing opens and it completes at once.
rt::Future<void> showPlayerProfileSheet(const ui::Node& context, rt::Scheduler& scheduler, std::string name,
                                        social::FriendsController* friends, bool isBot,
                                        std::optional<ui::Image> avatar, std::optional<std::string> userId,
                                        std::string username, online::VoiceChatController* voice);

}  // namespace zepo::table
