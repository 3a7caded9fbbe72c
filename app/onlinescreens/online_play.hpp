// What the pages of online play are given: the app-wide objects they read
// and write, how a fresh match controller is made for every table, how the
// invite code reaches the clipboard, and the screens of other parts (sign-in,
// onboarding) they hand over to. One OnlinePlay lives as long as the
// application; every page keeps a reference to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/online/match_controller.hpp"
#include "app/rt/future.hpp"
#include "app/session/stream.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/profile.hpp"
#include "app/social/saved_matches.hpp"
#include "app/tablescreens/player_host.hpp"
#include "app/ui/node.hpp"

namespace zepo::social {
class FriendsController;
class RecentPlayersStore;
class GameServerClient;
class ShareFacility;
}  // namespace zepo::social

namespace zepo::onlinescreens {

// Puts a text on the clipboard; completes once it is there.
using CopyText = std::function<rt::Future<void>(const std::string& text)>;
// The desktop clipboard (GTK's CLIPBOARD selection).
CopyText gtkClipboard(rt::Scheduler& scheduler);

// A catalogue avatar clipped to a circle of `size`.
ui::NodePtr avatarDisc(const std::string& assetPath, double size);

// The text field where an invite code is typed: bright bold letters, spaced,
// at most an invite code's length, upper-cased as they are typed.
std::shared_ptr<ui::TextField> inviteCodeField(const std::string& key);

struct OnlinePlay {
  rt::Scheduler* scheduler = nullptr;
  // A new match controller for one table, made with the voice preference's
  // current value.
  std::function<std::shared_ptr<online::MatchController>()> newMatch;
  social::AuthController* auth = nullptr;
  social::ProfileController* profile = nullptr;
  shell::TableBackgroundPreference* tableBackground = nullptr;
  shell::UserAvatarPreference* avatar = nullptr;
  shell::VoiceChatPreference* voice = nullptr;
  shell::SoundPreference* sound = nullptr;  // the tables' "Sound effects" switch
  social::LastOnlineMatch* savedMatches = nullptr;
  social::FriendsController* friends = nullptr;     // none: no friends offered
  social::RecentPlayersStore* recentPlayers = nullptr;  // none: nobody recorded
  social::GameServerClient* server = nullptr;       // none: invites fail
  social::ShareFacility* share = nullptr;           // none: no share button
  CopyText copyText;                                // none: the GTK clipboard
  // The sign-in and onboarding pages of the accounts part, a new page on
  // every call (each online entry keeps its own); empty: a page that says
  // sign-in is needed, with Back.
  std::function<ui::NodePtr(std::function<void()> onBack, std::function<void()> onSignedIn)> signInPage;
  std::function<ui::NodePtr(const social::Profile&, std::function<void()> onDone)> onboardingPage;
  // The game host of a playing match; empty: the Quelt or Boli player host.
  std::function<ui::NodePtr(session::GameType, tablescreens::PlayerHostOptions)> gameHost;
};

}  // namespace zepo::onlinescreens
