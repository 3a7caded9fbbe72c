// The user's local choices: offline computer level, table background, avatar,
// sound and voice chat. Each object holds its value in memory, notifies its
// listeners on change and writes the preference store after notifying.
//
// Every load and write ignores exactly one failure, the preference store
// being unavailable; any other failure fails the returned future.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"

namespace zepo::shell {

using platform::PreferenceStore;

// `future` with PreferenceStoreUnavailable turned into success.
rt::Future<void> ignoringStoreUnavailable(rt::Future<void> future);

bool isOfflineAiLevel(std::int64_t level);

// What the five preference objects share: the loop and the store.
class StoredPreference : public rt::ChangeNotifier {
 public:
  StoredPreference(rt::Scheduler& scheduler, PreferenceStore& store) : scheduler_(scheduler), store_(store) {}

 protected:
  rt::Future<void> done() { return rt::makeReadyFuture(scheduler_); }
  rt::Scheduler& scheduler_;
  PreferenceStore& store_;
};

class OfflineAiDifficulty : public StoredPreference {
 public:
  static constexpr const char* kKey = "quelt:offlineAiLevel";
  static constexpr int kDefaultLevel = 3;

  OfflineAiDifficulty(rt::Scheduler& scheduler, PreferenceStore& store) : StoredPreference(scheduler, store) {}
  int level() const { return level_; }

  // A stored valid level is taken; anything else resets to 3 and writes it.
  rt::Future<void> load();
  // Only a valid level that differs: set, notify, track, write.
  rt::Future<void> setLevel(int level);

 private:
  int level_ = kDefaultLevel;
};

enum class TableBackgroundStyle { black, greenFelt, redFelt, engravedSuits };

inline constexpr std::array<TableBackgroundStyle, 4> kTableBackgroundStyles = {
    TableBackgroundStyle::black, TableBackgroundStyle::greenFelt, TableBackgroundStyle::redFelt,
    TableBackgroundStyle::engravedSuits};

// The style's name, as stored and reported: "black", "greenFelt", ...
std::string_view tableBackgroundName(TableBackgroundStyle style);
// The style whose name equals `id` exactly; none otherwise.
std::optional<TableBackgroundStyle> tableBackgroundFromId(const std::optional<std::string>& id);

class TableBackgroundPreference : public StoredPreference {
 public:
  static constexpr const char* kKey = "quelt:tableBackground";

  TableBackgroundPreference(rt::Scheduler& scheduler, PreferenceStore& store) : StoredPreference(scheduler, store) {}
  TableBackgroundStyle style() const { return style_; }

  // A stored style name is taken; anything else changes nothing.
  rt::Future<void> load();
  // Always notifies and writes; tracks only a new style.
  rt::Future<void> setStyle(TableBackgroundStyle style);

 private:
  TableBackgroundStyle style_ = TableBackgroundStyle::black;
};

class UserAvatarPreference : public StoredPreference {
 public:
  static constexpr const char* kKey = "quelt:userAvatar";
  static constexpr const char* kDefaultAvatar = "male_1";

  UserAvatarPreference(rt::Scheduler& scheduler, PreferenceStore& store) : StoredPreference(scheduler, store) {}
  const std::string& avatarId() const { return avatarId_; }
  bool hasPicked() const { return hasPicked_; }
  std::string assetPath() const;

  // The account the avatar belongs to (opaque here: the accounts' user
  // id), kept under kAccountKey; none for a pick no account has claimed yet.
  static constexpr const char* kAccountKey = "quelt:userAvatarAccount";
  const std::optional<std::string>& account() const { return account_; }

  // Only a stored catalogue id is taken (and counts as picked); the account
  // it belongs to is read with it.
  rt::Future<void> load();
  // Marks the avatar picked; always notifies and writes; tracks only a new id.
  // A pick belongs to no account until one claims it.
  rt::Future<void> setAvatarKey(const std::string& id);
  // The current avatar belongs to `account` from now on; nothing visible
  // changes, nobody is notified.
  rt::Future<void> claimFor(const std::string& account);
  // Wears `account`'s own avatar (`id` when it is a catalogue id, else the
  // default): set, notify, write; not a pick (nothing tracked, hasPicked
  // unchanged).
  rt::Future<void> wearAccountAvatar(const std::string& account, const std::optional<std::string>& id);

 private:
  std::string avatarId_ = kDefaultAvatar;
  bool hasPicked_ = false;
  std::optional<std::string> account_;
};

class SoundPreference : public StoredPreference {
 public:
  static constexpr const char* kKey = "quelt:soundMuted";

  SoundPreference(rt::Scheduler& scheduler, PreferenceStore& store) : StoredPreference(scheduler, store) {}
  bool muted() const { return muted_; }

  // An absent value becomes false and is written.
  rt::Future<void> load();
  // Only a different value: set, notify, write.
  rt::Future<void> setMuted(bool muted);

 private:
  bool muted_ = false;
};

class VoiceChatPreference : public StoredPreference {
 public:
  static constexpr const char* kKey = "quelt:voiceChatEnabled";

  VoiceChatPreference(rt::Scheduler& scheduler, PreferenceStore& store) : StoredPreference(scheduler, store) {}
  bool enabled() const { return enabled_; }

  // An absent value counts as true; nothing is written.
  rt::Future<void> load();
  // Only a different value: set, notify, write.
  rt::Future<void> setEnabled(bool enabled);

 private:
  bool enabled_ = true;
};

// The process-wide sound preference that the sound players consult; the
// start-up registers it when it creates it (nullptr unregisters).
void registerSoundPreference(const SoundPreference* preference);
// Its muted value; false while none is registered.
bool isSoundMuted();

}  // namespace zepo::shell
