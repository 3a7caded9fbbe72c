// The other humans the user met at online tables, newest first, so that the
// friends tab can offer to add them. Kept under "quelt:recentPlayers" as the
// JSON text of an array. Every list the store builds holds each user at most
// once and at most 20 entries; a stored list is taken as it is.
//
// Listeners hear of a change from a task posted after it, never inside the
// call.
//
// With an AuthController the list belongs to the account that recorded it
// (its user id kept under "quelt:recentPlayersAccount"): another account
// sees an empty list, and its first recording starts its own. A list kept
// before accounts were recorded belongs to the first account that sees it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/game/json_io.hpp"
#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/social/auth_controller.hpp"

namespace zepo::social {

using game::Json;

struct RecentPlayer {
  std::string userId;
  std::optional<std::string> username;
  std::string displayName = "Player";
  std::optional<std::string> avatarUrl;  // an avatar catalogue id, not an address
  std::int64_t lastPlayedAt = 0;         // epoch ms; orders nothing

  // {"userId", "username", "displayName", "avatarUrl", "lastPlayedAt"}, every
  // key written (null for a missing username or avatar).
  Json toJson() const;
  // "userId" must be a string; missing or null "displayName" gives "Player",
  // "lastPlayedAt" 0, the others none. A value of another type fails with
  // game::TypeError.
  static RecentPlayer fromJson(const Json& json);

  friend bool operator==(const RecentPlayer&, const RecentPlayer&) = default;
};

class RecentPlayersStore : public rt::ChangeNotifier {
 public:
  static constexpr const char* kKey = "quelt:recentPlayers";
  static constexpr std::size_t kMaxPlayers = 20;

  static constexpr const char* kAccountKey = "quelt:recentPlayersAccount";

  // Without `auth` the list is the one list of this device.
  RecentPlayersStore(rt::Scheduler& scheduler, platform::PreferenceStore& preferences,
                     AuthController* auth = nullptr);
  ~RecentPlayersStore() override;

  const std::vector<RecentPlayer>& players() const { return players_; }

  // Replaces the list with the stored one (as stored: no de-duplication, no
  // cut) and notifies. No stored value, an unavailable or failing store, or
  // a value that does not read: nothing changes and nobody is notified
  // (all but the unavailable store are logged as
  // "RecentPlayersStore.load failed: ..."). Never fails.
  rt::Future<void> load();
  // Puts `met` in front in the given order (first = newest), drops older
  // entries of the same users, keeps 20, notifies, then writes the whole
  // list. An empty `met` does nothing. An unavailable store is ignored;
  // another write failure fails the result (memory keeps the change).
  rt::Future<void> recordMatch(const std::vector<RecentPlayer>& met);

 private:
  // What the signed-in account sees of the kept list.
  std::vector<RecentPlayer> visible() const;
  void followAuth();

  rt::Scheduler& scheduler_;
  platform::PreferenceStore& preferences_;
  AuthController* auth_;
  std::vector<RecentPlayer> players_;
  // The kept list and the account it belongs to (none: not recorded).
  std::vector<RecentPlayer> kept_;
  std::optional<std::string> account_;
  rt::ListenerSubscription authSubscription_;
  rt::Lifetime lifetime_;
};

// The list after recording `met` into `current` (see recordMatch).
std::vector<RecentPlayer> mergeRecentPlayers(const std::vector<RecentPlayer>& current,
                                             const std::vector<RecentPlayer>& met);
std::vector<RecentPlayer> decodeRecentPlayers(const std::string& text);
std::string encodeRecentPlayers(const std::vector<RecentPlayer>& players);

}  // namespace zepo::social
