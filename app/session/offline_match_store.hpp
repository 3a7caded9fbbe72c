// Keeps the one unfinished offline match (of either game) in memory and in
// the preference store under "quelt:offlineMatchDraft", and runs the current
// game host's exit-save callback, within 2 seconds, when the application is
// asked to exit.
//
// Listeners are notified from a task posted after the change, never inside
// load/save/clear. The preference store being unavailable is ignored; other
// write failures reach the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/platform/preference_store.hpp"
#include "app/rt/change_notifier.hpp"
#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/session/offline_match_draft.hpp"

namespace zepo::session {

class OfflineMatchStore : public rt::ChangeNotifier {
 public:
  static constexpr const char* kKey = "quelt:offlineMatchDraft";
  static constexpr rt::Micros kExitFlushLimit = std::chrono::seconds(2);

  using FlushCallback = std::function<rt::Future<void>()>;
  using FlushId = std::uint64_t;

  OfflineMatchStore(rt::Scheduler& scheduler, platform::PreferenceStore& preferences);

  const std::optional<OfflineMatchDraft>& draft() const { return draft_; }

  // Reads the stored text and replaces the draft. A stored draft that does
  // not read or does not pass validateOfflineDraft is logged and becomes no
  // draft; another schema version is silently no draft. Either way the stored
  // text is kept until the next save or clear: a read never deletes it. A
  // stored value that is not text is logged and removed.
  rt::Future<void> load();
  // Makes `draft` current (and notifies) before writing it.
  rt::Future<void> save(OfflineMatchDraft draft);
  // Forgets the draft and removes the stored text; nothing when there is no draft.
  rt::Future<void> clear();

  // The exit-save slot: the last host to register owns it.
  FlushId setExitFlush(FlushCallback callback);
  // Clears the slot only while it still holds the registration `id`.
  void unregisterFlush(FlushId id);
  bool hasExitFlush() const { return static_cast<bool>(exitFlush_); }
  // Runs the exit-save callback with a 2 s limit; always completes normally
  // (a failure or the time-out is logged as "OfflineMatchStore.flushForExit failed: ...").
  rt::Future<void> flushForExit();

 private:
  void notifyLater();

  rt::Scheduler& scheduler_;
  platform::PreferenceStore& preferences_;
  std::optional<OfflineMatchDraft> draft_;
  FlushCallback exitFlush_;
  FlushId exitFlushId_ = 0;
  FlushId nextFlushId_ = 1;
  rt::Lifetime lifetime_;
};

}  // namespace zepo::session
