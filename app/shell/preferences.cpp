/*
 * Keeps the in-memory choices and their stored copies in step: load() brings a stored value in
 * after checking it, and the setters change memory before they ask for a write. The store's
 * futures pass through ignoringStoreUnavailable, so without a store a choice still holds for the
 * rest of the run. The sound preference can also be reached through a registered pointer, which
 * lets callers ask for the mute state without holding the object.
 */
#include "app/shell/preferences.hpp"

#include "app/shell/analytics.hpp"
#include "app/shell/avatar_catalog.hpp"

namespace zepo::shell {
namespace {
const SoundPreference* registeredSound = nullptr;
}

rt::Future<void> ignoringStoreUnavailable(rt::Future<void> future) {
  // Rethrowing keeps the returned future failed; returning normally turns the failure into
  // success.
  return future.onError([](std::exception_ptr error) {
    if (!platform::isStoreUnavailable(error)) std::rethrow_exception(error);
  });
}

bool isOfflineAiLevel(std::int64_t level) { return level >= 1 && level <= 3; }

rt::Future<void> OfflineAiDifficulty::load() {
  return ignoringStoreUnavailable(
      store_.getInt(kKey).then([this](const std::optional<std::int64_t>& stored) -> rt::Future<void> {
        // The range is checked on the 64-bit value before it is narrowed: a stored 4294967297
        // would otherwise turn into level 1.
        if (stored && isOfflineAiLevel(*stored)) {
          level_ = static_cast<int>(*stored);
          notifyListeners();
          return done();
        }
        level_ = kDefaultLevel;
        // Here the notification waits for the write, whereas setLevel notifies first.
        return store_.setInt(kKey, kDefaultLevel).then([this] { notifyListeners(); });
      }));
}

rt::Future<void> OfflineAiDifficulty::setLevel(int level) {
  if (!isOfflineAiLevel(level) || level == level_) {
    return done();
  }
  level_ = level;
  notifyListeners();
  track("offline_ai_difficulty_changed", {{"ai_level", level}});
  return ignoringStoreUnavailable(store_.setInt(kKey, level));
}

std::string_view tableBackgroundName(TableBackgroundStyle style) {
  switch (style) {
    case TableBackgroundStyle::black: return "black";
    case TableBackgroundStyle::greenFelt: return "greenFelt";
    case TableBackgroundStyle::redFelt: return "redFelt";
    case TableBackgroundStyle::engravedSuits: return "engravedSuits";
  }
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "black";
}

std::optional<TableBackgroundStyle> tableBackgroundFromId(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  // Compares with the same names that setStyle writes, so both directions agree. A new style must
  // also be added to kTableBackgroundStyles, or its stored name is not recognised here.
  for (TableBackgroundStyle style : kTableBackgroundStyles) {
    if (tableBackgroundName(style) == *id) return style;
  }
  return std::nullopt;
}

rt::Future<void> TableBackgroundPreference::load() {
  return ignoringStoreUnavailable(store_.getString(kKey).then([this](const std::optional<std::string>& stored) {
    if (std::optional<TableBackgroundStyle> style = tableBackgroundFromId(stored)) {
      style_ = *style;
      notifyListeners();
    }
  }));
}

rt::Future<void> TableBackgroundPreference::setStyle(TableBackgroundStyle style) {
  // Compared before the assignment, after which the two would be equal.
  bool changed = style != style_;
  style_ = style;
  notifyListeners();
  if (changed) track("background_changed", {{"background_id", std::string(tableBackgroundName(style))}});
  return ignoringStoreUnavailable(store_.setString(kKey, std::string(tableBackgroundName(style))));
}

std::string UserAvatarPreference::assetPath() const { return avatarCatalogAssetPath(avatarId_); }

rt::Future<void> UserAvatarPreference::load() {
  return ignoringStoreUnavailable(
      store_.getString(kAccountKey)
          // An account that does not read leaves the avatar to whoever is
          // signed in next, as a pick no account claimed.
          .onError([](std::exception_ptr) { return std::optional<std::string>(); })
          .then([this](const std::optional<std::string>& account) {
            // Kept before the avatar is read, so that listeners notified below see the account
            // that goes with it. It is kept even when the stored avatar turns out to be absent or
            // not in the catalogue.
            account_ = account;
            return store_.getString(kKey);
          })
          .then([this](const std::optional<std::string>& stored) {
            if (stored && isAvatarCatalogId(*stored)) {
              avatarId_ = *stored;
              hasPicked_ = true;
              notifyListeners();
            }
          }));
}

rt::Future<void> UserAvatarPreference::setAvatarKey(const std::string& id) {
  hasPicked_ = true;
  bool changed = id != avatarId_;
  avatarId_ = id;
  // Forgotten in memory before notifying, so that listeners already see an unclaimed pick; the
  // stored account is removed below.
  account_.reset();
  notifyListeners();
  if (changed) track("avatar_changed", {{"avatar_id", id}});
  // Both asked now, so that a claim asked after this lands after it.
  return ignoringStoreUnavailable(
      rt::whenAll(scheduler_, std::vector<rt::Future<void>>{store_.setString(kKey, id), store_.remove(kAccountKey)}));
}

rt::Future<void> UserAvatarPreference::claimFor(const std::string& account) {
  account_ = account;
  return ignoringStoreUnavailable(store_.setString(kAccountKey, account));
}

rt::Future<void> UserAvatarPreference::wearAccountAvatar(const std::string& account,
                                                         const std::optional<std::string>& id) {
  avatarId_ = id && isAvatarCatalogId(*id) ? *id : kDefaultAvatar;
  account_ = account;
  notifyListeners();
  return ignoringStoreUnavailable(rt::whenAll(
      scheduler_, std::vector<rt::Future<void>>{store_.setString(kKey, avatarId_), store_.setString(kAccountKey, account)}));
}

rt::Future<void> SoundPreference::load() {
  return ignoringStoreUnavailable(store_.getBool(kKey).then([this](const std::optional<bool>& stored) -> rt::Future<void> {
    if (stored) {
      muted_ = *stored;
      notifyListeners();
      return done();
    }
    // The default is written so that the next load finds a value and takes the branch above.
    muted_ = false;
    return store_.setBool(kKey, false).then([this] { notifyListeners(); });
  }));
}

rt::Future<void> SoundPreference::setMuted(bool muted) {
  if (muted == muted_) return done();
  muted_ = muted;
  notifyListeners();
  return ignoringStoreUnavailable(store_.setBool(kKey, muted));
}

rt::Future<void> VoiceChatPreference::load() {
  return ignoringStoreUnavailable(store_.getBool(kKey).then([this](const std::optional<bool>& stored) {
    enabled_ = stored.value_or(true);
    notifyListeners();
  }));
}

rt::Future<void> VoiceChatPreference::setEnabled(bool enabled) {
  if (enabled == enabled_) return done();
  enabled_ = enabled;
  notifyListeners();
  return ignoringStoreUnavailable(store_.setBool(kKey, enabled));
}

// Keeps only the pointer, so the preference must be unregistered before it is destroyed.
void registerSoundPreference(const SoundPreference* preference) { registeredSound = preference; }

bool isSoundMuted() { return registeredSound != nullptr && registeredSound->muted(); }

}  // namespace zepo::shell
