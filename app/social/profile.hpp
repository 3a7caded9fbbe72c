// The signed-in user's profile row ("profiles": id, username, display_name,
// avatar_url, onboarded), the calls that read and write it through the
// account service client, the app-wide holder that follows the signed-in
// user, and the account's deletion on the game server.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/account_settings.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/auth_controller.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/supabase/supabase_client.hpp"

namespace zepo::social {

inline constexpr const char* kProfilesTable = "profiles";
inline constexpr const char* kProfileColumns = "id, username, display_name, avatar_url, onboarded";

struct Profile {
  std::string id;
  std::string username;
  std::string displayName;
  bool onboarded = false;
  // The avatar catalogue id the account wears ("avatar_url"), when set.
  std::optional<std::string> avatarId;

  // "id", "username", "display_name" required texts; "avatar_url" a text or
  // null when present; "onboarded" a bool, absent or null reading as false.
  // Anything else fails with game::TypeError.
  static Profile fromRow(const Json& row);
  friend bool operator==(const Profile&, const Profile&) = default;
};

// The row of `userId`, none when there is none. A database failure or a row
// that does not read fails the call.
rt::Future<std::optional<Profile>> fetchProfile(SupabaseClient& client, const std::string& userId);

// Updates only the given columns ("username", "display_name", "onboarded", in
// that order) of the user's row, then, when a username was given, sets the
// auth user's metadata to {"username": username}. Nothing given: nothing is
// sent. Any failure (the database's unique violation "23505" among them)
// fails the call.
rt::Future<void> saveProfile(SupabaseClient& client, rt::Scheduler& scheduler, const std::string& userId,
                             std::optional<std::string> displayName, std::optional<bool> onboarded,
                             std::optional<std::string> username);

// Updates "avatar_url" of the user's row: the avatar catalogue id the user
// picked, so that everyone who reads the profile shows the same face.
rt::Future<void> saveProfileAvatar(SupabaseClient& client, const std::string& userId, const std::string& avatarId);

// Updates "display_name" of the user's row.
rt::Future<void> setInitialDisplayName(SupabaseClient& client, const std::string& userId,
                                       const std::string& displayName);

// "is_username_available" with {"p_username": username}; a reply that is not
// a bool fails with game::TypeError.
rt::Future<bool> isUsernameAvailable(SupabaseClient& client, const std::string& username);

// POSTs "{}" to "/v1/account-delete" by the game-server request rule, whose
// last fallback message here is "Delete failed".
rt::Future<void> deleteAccount(GameServerClient& server);

// The settings screen's deletion: deleteAccount, then clearAppLocalState,
// then the sign-out, each awaited; the first failure stops the chain.
rt::Future<void> deleteAccountAndSignOut(GameServerClient& server, platform::PreferenceStore& preferences,
                                         AuthController& auth);

using shell::clearAppLocalState;

// Follows the signed-in user like SignedInLoader (social/signed_in_loader.hpp)
// but is not one: it reads the account service by user id rather than the game
// server, a failed fetch leaves no profile instead of keeping what was held,
// and without an account service configured it holds nothing and is never
// loading. Folding it in would take three switches for one user.
class ProfileController : public rt::ChangeNotifier {
 public:
  ProfileController(rt::Scheduler& scheduler, AuthController& auth);
  ~ProfileController() override;

  const std::optional<Profile>& profile() const { return profile_; }
  bool loading() const { return loading_; }
  const std::optional<std::string>& loadedUserId() const { return loadedUserId_; }

  // Follows the auth state once; then, signed in with no profile and no fetch
  // under way, waits for a refetch. Never fails.
  rt::Future<void> start();
  // Reloads the signed-in user's profile; a failure is logged as
  // "fetchProfile failed: <error>" and leaves no profile. Never fails.
  rt::Future<void> refetch();
  // Stores `avatarId` as the loaded profile's avatar, once per user and
  // avatar (nothing without a profile, or when this user's row already got
  // this value or has it on its way); a failure is logged as
  // "saveProfileAvatar failed: <error>" and lets the next call try again.
  // With a followed avatar, only an avatar that belongs to the profile's
  // account is stored. Never fails.
  rt::Future<void> storeAvatar(const std::string& avatarId);

  // Keeps the local avatar with the account that chose it. When a profile
  // is loaded, and after each change of the avatar: an avatar no account
  // has claimed becomes the signed-in account's; one that belongs to
  // another account is replaced by the signed-in account's own (its row's
  // avatar, else the default), and nothing is written to its row.
  void followAvatar(shell::UserAvatarPreference& avatar);

 private:
  void followAuth();
  void matchAvatarToAccount();

  rt::Scheduler& scheduler_;
  AuthController& auth_;
  std::optional<Profile> profile_;
  bool loading_ = false;
  std::optional<std::string> loadedUserId_;
  // The user and avatar last stored, or on their way.
  std::optional<std::pair<std::string, std::string>> storedAvatar_;
  rt::ListenerSubscription authSubscription_;
  shell::UserAvatarPreference* avatar_ = nullptr;
  rt::ListenerSubscription avatarSubscription_;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::social
