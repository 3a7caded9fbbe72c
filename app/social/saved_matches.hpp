// The online matches the user has recently sat at, so that they can be
// rejoined: at most five, newest first, kept in the preference store under
// "quelt:savedMatches" (a JSON array as text). The older single-entry key
// "quelt:lastOnlineMatch" is only read to migrate it.
//
// The list changes in memory at once; listeners hear of it from a task
// posted after the change, never inside the call. Writes then store the
// whole list as it stands when the write starts, so of several quick changes
// the newest list is the one that stays stored.
//
// The saved matches belong to the account that sat at them. Once the store
// follows the signed-in account (followAccount), the list is that account's,
// kept under "quelt:savedMatches:" followed by its user id; signed out, the
// list is empty and nothing is written. The list of the older builds, kept
// without an account under "quelt:savedMatches" (or the single older entry),
// goes to the account whose session the application restored at start-up,
// the one signed in when those entries were made; with nobody restored it
// stays where it is, shown to no one.
//
// An unavailable preference store is ignored everywhere (the list then lives
// in memory only); other write failures reach the caller of remember/forget;
// load never fails (see load).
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
#include "app/session/stream.hpp"
#include "app/social/auth_controller.hpp"

namespace zepo::social {

using game::Json;
using session::GameType;

struct SavedMatch {
  std::string matchId;
  std::string inviteCode;  // upper case
  GameType gameType = GameType::quelt;
  std::optional<int> seat;   // the user's seat, when known
  std::int64_t savedAt = 0;  // epoch ms

  // {"matchId", "inviteCode", "gameType", "seat" (only when known), "savedAt"}
  Json toJson() const;
  // "matchId" and "inviteCode" must be strings (the code is upper-cased, not
  // trimmed); "gameType" missing or null reads as quelt; "seat" and
  // "savedAt" must be integers when present (missing or null: no seat, 0).
  // Anything else fails with game::TypeError.
  static SavedMatch fromJson(const Json& json);

  friend bool operator==(const SavedMatch&, const SavedMatch&) = default;
};

// Upper case of ASCII letters (invite codes are ASCII).
std::string upperCaseCode(const std::string& code);

// How long ago `savedAt` was, as short text: "just now", "5 min ago",
// "1 hr ago", "3 days ago". A time in the future counts as just now.
std::string formatSavedAtRelative(std::int64_t savedAt, std::int64_t nowEpochMs);
std::string formatSavedAtRelative(std::int64_t savedAt, const rt::Clock& clock);

class LastOnlineMatch : public rt::ChangeNotifier {
 public:
  static constexpr const char* kKey = "quelt:savedMatches";
  static constexpr const char* kLegacyKey = "quelt:lastOnlineMatch";
  static constexpr std::size_t kMaxEntries = 5;

  LastOnlineMatch(rt::Scheduler& scheduler, platform::PreferenceStore& preferences);
  ~LastOnlineMatch() override;

  // The newest entry, if any.
  std::optional<SavedMatch> latest() const;
  // A copy of the list, newest first.
  std::vector<SavedMatch> matches() const { return list_; }

  // Fills the list from the store (migrating the older single entry when
  // the list key is absent or empty) and notifies. An unavailable store
  // leaves the list as it was without notifying; any other failure is
  // logged as "LastOnlineMatch.load failed: ...", empties the list and
  // notifies. Never fails.
  rt::Future<void> load();
  // Puts the match in front (dropping an older entry of the same id), keeps
  // five, notifies, then writes the list and removes the legacy key.
  rt::Future<void> remember(GameType gameType, const std::string& inviteCode, const std::string& matchId,
                            std::optional<int> seat = std::nullopt);
  // Drops every entry of this id; nothing at all when there is none.
  rt::Future<void> forget(const std::string& matchId);

  // From now on the list is the signed-in account's, following `auth` (which
  // must outlive this store or the next call). Call it once the session kept
  // from the last run is restored: that account takes the list kept without
  // an account. Completes when that account's list is loaded; never fails.
  rt::Future<void> followAccount(AuthController& auth);
  // Shows the list of `userId` (none: signed out, an empty list). With
  // `adoptUnowned`, the list kept without an account becomes this one's
  // when it has none yet. Never fails; a failure to read is logged as
  // "LastOnlineMatch.load failed: ..." and leaves the list empty.
  rt::Future<void> useAccount(std::optional<std::string> userId, bool adoptUnowned = false);
  // The key the list is written under now; none when signed out in the
  // account-following mode.
  std::optional<std::string> storageKey() const;
  static std::string accountKey(const std::string& userId) { return std::string(kKey) + ":" + userId; }

 private:
  void replaceAndNotify(std::vector<SavedMatch> list);
  rt::Future<void> persistCurrent();

  rt::Scheduler& scheduler_;
  platform::PreferenceStore& preferences_;
  std::vector<SavedMatch> list_;
  bool byAccount_ = false;             // the list follows the signed-in account
  std::optional<std::string> userId_;  // whose list it is, in that mode
  std::uint64_t generation_ = 0;       // raised by every change of account
  rt::ListenerSubscription authSubscription_;
  rt::Lifetime lifetime_;
};

// Decodes the stored array: elements that are not objects are skipped,
// entries sorted by savedAt (largest first, ties in stored order), five
// kept. Text that is not an array gives an empty list; invalid JSON or a bad
// entry fails with game::TypeError.
std::vector<SavedMatch> decodeSavedMatches(const std::string& text);
// The JSON text of the list, as stored.
std::string encodeSavedMatches(const std::vector<SavedMatch>& list);

}  // namespace zepo::social
