// The first page of online play. It decides what the user sees first, anew
// whenever the signed-in session or the profile changes: the sign-in page
// when nobody is signed in, the first-time profile setup when the profile is
// not finished, and otherwise a saved match to resume or an invite code to
// join (a short waiting page that hands over to the lobby), or the game
// chooser, where the user opens a private table of either game or types an
// invite code. Every way into a lobby makes a fresh MatchController.
//
// Keys: chooser "online-back", "online-title", "online-start-boli",
// "online-start-quelt", "online-code-field", "online-join",
// "online-code-error"; waiting page "online-waiting", "online-waiting-cancel";
// without a sign-in page "online-sign-in-needed".
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/onlinescreens/lobby_screen.hpp"
#include "app/onlinescreens/online_play.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::onlinescreens {

struct EntryRequest {
  std::optional<social::SavedMatch> savedMatch;
  std::optional<std::string> joinCode;
  std::optional<std::string> inviteUserId;
  std::optional<std::string> inviteDisplayName;
  std::function<void()> onBack;  // pops the entry's page
};

// The text shown for a typed invite code that is not one.
inline constexpr const char* kInvalidCodeText = "Invite codes are 4 to 12 letters and digits.";

// Pushes (or, with `replace`, puts in place of the current page) the lobby
// page of a fresh match; the lobby's exit closes that page while it is still
// there, then runs `afterExit` (when given).
void openLobbyPage(ui::Navigator& navigator, OnlinePlay& play, LobbyOptions options, bool replace,
                   std::function<void()> afterExit = {});

// What the user is told when a saved match could not be resumed: `gone` when
// the server refused it for good (it is then dropped from the saved
// matches), else the failure's own text.
struct ResumeFailureNotice {
  bool gone = false;
  std::string title;
  std::string text;
};
ResumeFailureNotice resumeFailureNotice(const std::string& failureText);

class GameChooser;
class WaitingHost;

class MultiplayerEntry : public ui::Component {
 public:
  MultiplayerEntry(OnlinePlay& play, EntryRequest request);
  ~MultiplayerEntry() override;
  std::string typeName() const override { return "MultiplayerEntry"; }

 protected:
  ui::NodePtr build() override;

 private:
  ui::NodePtr signInNeeded();
  void storeAvatar();

  OnlinePlay& play_;
  EntryRequest request_;
  rt::ListenerSubscription authSub_;
  rt::ListenerSubscription profileSub_;
  rt::ListenerSubscription avatarSub_;
  std::shared_ptr<GameChooser> chooser_;
  std::shared_ptr<WaitingHost> waiting_;
  ui::NodePtr signIn_;
  ui::NodePtr onboarding_;
  std::string onboardingFor_;  // the user id the onboarding page was made for
};

}  // namespace zepo::onlinescreens
