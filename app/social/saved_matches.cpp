/*
 * Keeps the list of recent matches in memory and mirrors it to the preference store as JSON text.
 * Each change goes through replaceAndNotify, which swaps the list at once and posts the
 * notification; remember and forget then write through persistCurrent, while load and useAccount
 * fill the list by reading. byAccount_ and userId_ decide which key is used, and generation_ tells
 * whether an answer still belongs to the account being shown. Continuations that touch the object
 * first check a lifetime token. load serves the time before followAccount; after that, useAccount
 * replaces the list whenever the account changes.
 */
#include "app/social/saved_matches.hpp"

#include <algorithm>
#include <climits>

#include <glib.h>

#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"
#include "app/shell/env.hpp"

namespace zepo::social {

namespace {

// The unsigned case comes first because the JSON library also counts unsigned numbers as integers,
// and its parser stores non-negative ones that way. 9223372036854775808, one above INT64_MAX, is
// thus refused instead of turning negative. A number such as 5.0 is not an integer to the library
// and fails as well.
std::int64_t readInt64(const Json& value, const char* key) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT64_MAX)) {
      throw game::TypeError(std::string("key \"") + key + "\": expected integer in range, got integer");
    }
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  throw game::TypeError(std::string("key \"") + key + "\": expected integer, got " + game::jsonTypeName(value));
}

// Turns the library's parse exception into game::TypeError, so bad text and bad fields fail with
// the same type.
Json parseStored(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const nlohmann::json::exception& error) {
    throw game::TypeError(std::string("stored text is not valid JSON: ") + error.what());
  }
}

// Swallows only the unavailable-store failure; rethrowing inside the handler keeps any other
// failure in the returned future.
rt::Future<void> ignoreUnavailable(rt::Future<void> write) {
  return write.onError([](std::exception_ptr error) {
    if (!platform::isStoreUnavailable(error)) std::rethrow_exception(error);
  });
}

}  // namespace

std::string upperCaseCode(const std::string& code) {
  // g_utf8_strup needs valid UTF-8. Other bytes take the fallback, which changes only a to z and
  // keeps the rest, so malformed input still gives a usable string of the same length.
  if (!g_utf8_validate(code.c_str(), static_cast<gssize>(code.size()), nullptr)) {
    std::string result = code;
    for (char& c : result) {
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return result;
  }
  // The result is a new GLib allocation, possibly of another length than the input, so it is
  // copied and then freed.
  char* upper = g_utf8_strup(code.c_str(), static_cast<gssize>(code.size()));
  std::string result(upper);
  g_free(upper);
  return result;
}

Json SavedMatch::toJson() const {
  Json json = Json::object();
  json["matchId"] = matchId;
  json["inviteCode"] = inviteCode;
  json["gameType"] = session::gameTypeToJson(gameType);
  if (seat) json["seat"] = *seat;
  json["savedAt"] = savedAt;
  return json;
}

SavedMatch SavedMatch::fromJson(const Json& json) {
  SavedMatch match;
  match.matchId = game::requireString(json, "matchId");
  match.inviteCode = upperCaseCode(game::requireString(json, "inviteCode"));
  match.gameType = session::gameTypeFromJson(game::optionalString(json, "gameType").value_or("quelt"));
  match.seat = game::optionalInt(json, "seat");
  // Read as 64 bits because epoch milliseconds do not fit a 32-bit int.
  auto savedAt = json.find("savedAt");
  if (savedAt != json.end() && !savedAt->is_null()) match.savedAt = readInt64(*savedAt, "savedAt");
  return match;
}

std::string formatSavedAtRelative(std::int64_t savedAt, std::int64_t nowEpochMs) {
  // Wide arithmetic: a savedAt far in the past must not overflow.
  __int128 elapsedMs = static_cast<__int128>(nowEpochMs) - static_cast<__int128>(savedAt);
  // Each later step divides and drops the remainder, so ages round down: 59,999 ms is 59 seconds
  // and "just now", 60,000 ms is "1 min ago", and 7,200,000 ms is 120 minutes, hence 2 hours and
  // "2 hr ago". 23 hours is the last hour value; 86,400 seconds gives "1 day ago".
  if (elapsedMs < 0) elapsedMs = 0;
  __int128 seconds = elapsedMs / 1000;
  if (seconds < 60) return "just now";
  __int128 minutes = seconds / 60;
  if (minutes < 60) return minutes == 1 ? "1 min ago" : std::to_string(static_cast<long long>(minutes)) + " min ago";
  __int128 hours = seconds / 3600;
  if (hours <= 23) return hours == 1 ? "1 hr ago" : std::to_string(static_cast<long long>(hours)) + " hr ago";
  __int128 days = seconds / 86400;
  return days == 1 ? "1 day ago" : std::to_string(static_cast<long long>(days)) + " days ago";
}

std::string formatSavedAtRelative(std::int64_t savedAt, const rt::Clock& clock) {
  return formatSavedAtRelative(savedAt, clock.nowEpochMs());
}

std::vector<SavedMatch> decodeSavedMatches(const std::string& text) {
  Json json = parseStored(text);
  std::vector<SavedMatch> list;
  if (!json.is_array()) return list;
  for (const Json& element : json) {
    if (!element.is_object()) continue;
    list.push_back(SavedMatch::fromJson(element));
  }
  // Sorting comes before the cut, so the oldest entries are the ones lost: savedAt values 10, 60,
  // 30, 20, 50, 40 become 60, 50, 40, 30, 20, and 10 is dropped.
  std::stable_sort(list.begin(), list.end(),
                   [](const SavedMatch& a, const SavedMatch& b) { return a.savedAt > b.savedAt; });
  if (list.size() > LastOnlineMatch::kMaxEntries) list.resize(LastOnlineMatch::kMaxEntries);
  return list;
}

std::string encodeSavedMatches(const std::vector<SavedMatch>& list) {
  Json array = Json::array();
  for (const SavedMatch& match : list) array.push_back(match.toJson());
  return array.dump();
}

LastOnlineMatch::LastOnlineMatch(rt::Scheduler& scheduler, platform::PreferenceStore& preferences)
    : scheduler_(scheduler), preferences_(preferences) {}

LastOnlineMatch::~LastOnlineMatch() {
  // Ends the lifetime first, so that posted notifications and pending store answers find their
  // token dead and leave the object alone.
  lifetime_.end();
  authSubscription_.reset();
}

// Without account mode this is the shared key; with it, the account's own key, or none when signed
// out. Callers take none as "do not write".
std::optional<std::string> LastOnlineMatch::storageKey() const {
  if (!byAccount_) return std::string(kKey);
  if (!userId_) return std::nullopt;
  return accountKey(*userId_);
}

std::optional<SavedMatch> LastOnlineMatch::latest() const {
  if (list_.empty()) return std::nullopt;
  return list_.front();
}

void LastOnlineMatch::replaceAndNotify(std::vector<SavedMatch> list) {
  list_ = std::move(list);
  // The guard drops the task if the object is gone by then. Listeners are called even when the new
  // list equals the old one.
  scheduler_.post(lifetime_.guard([this] { notifyListeners(); }));
}

rt::Future<void> LastOnlineMatch::persistCurrent() {
  // Posted, so the listeners hear of the change before the store is touched,
  // and the list is read when the write starts. When the account changed
  // meanwhile, the list of the account the change was made for is written.
  auto token = lifetime_.token();
  // The key is fixed now, so a change of account before the write starts cannot send this list to
  // another account's key.
  const std::optional<std::string> key = storageKey();
  if (!key) return rt::makeReadyFuture(scheduler_);
  const std::uint64_t generation = generation_;
  // The copy is needed because useAccount empties list_ when it raises generation_; without it the
  // late write would find an empty list and remove the old account's key.
  std::vector<SavedMatch> atChange = list_;
  return rt::runAsync(scheduler_, [this, token, key = *key, generation, atChange,
                                   loop = &scheduler_]() -> rt::Future<void> {
    if (!token.alive()) return rt::makeReadyFuture(*loop);
    const std::vector<SavedMatch>& list = generation == generation_ ? list_ : atChange;
    // An empty list removes the key. Writing "[]" would leave non-empty text, which load and
    // useAccount take as a stored list and so look no further for older entries.
    if (list.empty()) return preferences_.remove(key);
    return preferences_.setString(key, encodeSavedMatches(list));
  });
}

rt::Future<void> LastOnlineMatch::followAccount(AuthController& auth) {
  // The listener compares ids first, so a notification that leaves the user unchanged does not
  // reload the list. Accounts arriving this way adopt nothing; only the call below passes
  // adoptUnowned.
  authSubscription_ = auth.listen([this, &auth] {
    if (auth.userId() != userId_) useAccount(auth.userId()).ignore();
  });
  return useAccount(auth.userId(), /*adoptUnowned=*/true);
}

rt::Future<void> LastOnlineMatch::useAccount(std::optional<std::string> userId, bool adoptUnowned) {
  // byAccount_ is part of the test because userId_ starts as none: entering account mode while
  // signed out must still clear the list.
  if (byAccount_ && userId == userId_) return rt::makeReadyFuture(scheduler_);
  byAccount_ = true;
  userId_ = userId;
  const std::uint64_t generation = ++generation_;
  // The last account's matches go at once, before anything is read.
  replaceAndNotify({});
  if (!userId) return rt::makeReadyFuture(scheduler_);
  auto token = lifetime_.token();
  // True while the object lives and no later account change has happened; an answer for an earlier
  // account is then not shown.
  auto current = [this, token, generation] { return token.alive() && generation == generation_; };
  const std::string key = accountKey(*userId);
  // The adoption steps use these references and not the object, so a move that has begun goes on
  // after the account changes or the object is gone. Only showing the result depends on current.
  platform::PreferenceStore& preferences = preferences_;
  rt::Scheduler& loop = scheduler_;

  // The list kept without an account (or the single older entry), moved to
  // this account's key.
  auto adopt = [&preferences, &loop, key]() -> rt::Future<std::vector<SavedMatch>> {
    return preferences.getString(kKey).then(
        [&preferences, &loop, key](const std::optional<std::string>& unowned) -> rt::Future<std::vector<SavedMatch>> {
          auto moved = [&preferences, &loop, key](std::vector<SavedMatch> list) -> rt::Future<std::vector<SavedMatch>> {
            if (list.empty()) return rt::makeReadyFuture(loop, std::move(list));
            // The account's copy is written before the older keys are removed, so a failed write
            // leaves the older entries in place for another attempt.
            return preferences.setString(key, encodeSavedMatches(list))
                .then([&preferences] { return preferences.remove(kKey); })
                .then([&preferences] { return preferences.remove(kLegacyKey); })
                .then([list] { return list; });
          };
          // Non-empty text under the shared key wins over the single older entry, which is then
          // not read.
          if (unowned && !unowned->empty()) return moved(decodeSavedMatches(*unowned));
          return preferences.getString(kLegacyKey).then(
              [moved](const std::optional<std::string>& legacy) -> rt::Future<std::vector<SavedMatch>> {
                std::vector<SavedMatch> list;
                if (legacy && !legacy->empty()) {
                  Json json = parseStored(*legacy);
                  if (!json.is_object()) throw game::TypeError("the older saved match is not a JSON object");
                  list.push_back(SavedMatch::fromJson(json));
                }
                return moved(std::move(list));
              });
        });
  };

  return preferences_.getString(key)
      .then([adopt, adoptUnowned, &loop](const std::optional<std::string>& stored) -> rt::Future<std::vector<SavedMatch>> {
        // Any non-empty text under the account's key counts as its list, even one that decodes to
        // no entries, and prevents adoption.
        if (stored && !stored->empty()) return rt::makeReadyFuture(loop, decodeSavedMatches(*stored));
        if (adoptUnowned) return adopt();
        return rt::makeReadyFuture(loop, std::vector<SavedMatch>{});
      })
      .then([this, current](const std::vector<SavedMatch>& list) {
        // An empty result needs no notice, since the list was already cleared and announced above.
        if (current() && !list.empty()) replaceAndNotify(list);
      })
      .onError([this, current](std::exception_ptr error) {
        if (!current() || platform::isStoreUnavailable(error)) return;
        rt::debugPrint("LastOnlineMatch.load failed: " + rt::describeError(error));
        replaceAndNotify({});
      });
}

rt::Future<void> LastOnlineMatch::load() {
  // Once the list follows the signed-in account, that account's list is the
  // one shown; what this load reads is left as it is.
  if (byAccount_) return rt::makeReadyFuture(scheduler_);
  auto token = lifetime_.token();

  auto readLegacy = [this, token]() -> rt::Future<void> {
    return preferences_.getString(kLegacyKey)
        .then([this, token, loop = &scheduler_](const std::optional<std::string>& legacy) -> rt::Future<void> {
          // Checked again after the read, because followAccount may have switched the mode
          // meanwhile and this list would overwrite the account's.
          if (!token.alive() || byAccount_) return rt::makeReadyFuture(*loop);
          if (!legacy || legacy->empty()) {
            replaceAndNotify({});
            return rt::makeReadyFuture(scheduler_);
          }
          Json json = parseStored(*legacy);
          if (!json.is_object()) throw game::TypeError("the older saved match is not a JSON object");
          std::vector<SavedMatch> migrated{SavedMatch::fromJson(json)};
          std::string text = encodeSavedMatches(migrated);
          // The new key is written before the older one is removed, so a failure between the two
          // cannot lose the entry. The list is shown after both steps.
          return preferences_.setString(kKey, text)
              .then([&preferences = preferences_] { return preferences.remove(kLegacyKey); })
              .then([this, token, migrated] {
                if (token.alive() && !byAccount_) replaceAndNotify(migrated);
              });
        });
  };

  return preferences_.getString(kKey)
      .then([this, token, readLegacy, loop = &scheduler_](const std::optional<std::string>& stored) -> rt::Future<void> {
        if (!token.alive() || byAccount_) return rt::makeReadyFuture(*loop);
        if (stored && !stored->empty()) {
          replaceAndNotify(decodeSavedMatches(*stored));
          return rt::makeReadyFuture(scheduler_);
        }
        return readLegacy();
      })
      .onError([this, token](std::exception_ptr error) {
        if (!token.alive() || byAccount_ || platform::isStoreUnavailable(error)) return;
        rt::debugPrint("LastOnlineMatch.load failed: " + rt::describeError(error));
        replaceAndNotify({});
      });
}

rt::Future<void> LastOnlineMatch::remember(GameType gameType, const std::string& inviteCode,
                                           const std::string& matchId, std::optional<int> seat) {
  SavedMatch entry;
  entry.matchId = matchId;
  entry.inviteCode = upperCaseCode(shell::trimmed(inviteCode));
  entry.gameType = gameType;
  entry.seat = seat;
  entry.savedAt = scheduler_.nowEpochMs();

  // The new entry counts towards the five. With A, B, C, D, E kept, remembering C gives C, A, B,
  // D, E; remembering F gives F, A, B, C, D and drops E.
  std::vector<SavedMatch> next{entry};
  for (const SavedMatch& old : list_) {
    if (next.size() >= kMaxEntries) break;
    if (old.matchId != matchId) next.push_back(old);
  }
  replaceAndNotify(std::move(next));
  platform::PreferenceStore& preferences = preferences_;
  // Signed out while following the account: the change stays in memory.
  if (!storageKey()) return rt::makeReadyFuture(scheduler_);
  // The older single entry is someone's in the account mode; it is only
  // dropped by its migration there.
  if (byAccount_) return ignoreUnavailable(persistCurrent());
  // The older entry goes only after the write has succeeded. If it stayed, a later load that found
  // the list key removed would bring it back.
  return ignoreUnavailable(persistCurrent().then([&preferences] { return preferences.remove(kLegacyKey); }));
}

rt::Future<void> LastOnlineMatch::forget(const std::string& matchId) {
  std::vector<SavedMatch> next;
  for (const SavedMatch& old : list_) {
    if (old.matchId != matchId) next.push_back(old);
  }
  // Equal sizes mean that no entry matched, so there is neither a notification nor a write.
  if (next.size() == list_.size()) return rt::makeReadyFuture(scheduler_);
  replaceAndNotify(std::move(next));
  return ignoreUnavailable(persistCurrent());
}

}  // namespace zepo::social
