#include "app/session/offline_match_store.hpp"

#include "app/rt/error_sink.hpp"
#include "app/rt/log.hpp"

namespace zepo::session {

namespace {

// Turns "store unavailable" into success; other failures pass on.
rt::Future<void> ignoreUnavailable(rt::Future<void> write) {
  return write.onError([](std::exception_ptr error) {
    if (!platform::isStoreUnavailable(error)) std::rethrow_exception(error);
  });
}

bool isStoredValueOfWrongType(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const platform::PreferenceTypeError&) {
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace

OfflineMatchStore::OfflineMatchStore(rt::Scheduler& scheduler, platform::PreferenceStore& preferences)
    : scheduler_(scheduler), preferences_(preferences) {}

void OfflineMatchStore::notifyLater() {
  scheduler_.post(lifetime_.guard([this] { notifyListeners(); }));
}

// A draft that cannot be read is logged and left as none, but its text stays
// stored until the next save or clear: a read never deletes the user's match.
// Only a stored value that is not text (no match at all) is removed.
rt::Future<void> OfflineMatchStore::load() {
  rt::Promise<void> done(scheduler_);
  auto token = lifetime_.token();
  preferences_.getString(kKey).listen([this, token, done](const rt::Future<std::optional<std::string>>& f) mutable {
    if (!token.alive()) {
      done.setValue();
      return;
    }
    if (f.failed()) {
      auto error = f.error();
      if (platform::isStoreUnavailable(error)) {
        done.setValue();
        return;
      }
      rt::debugPrint("OfflineMatchStore.load failed: " + rt::describeError(error));
      draft_.reset();
      notifyLater();
      // A store that could not be read may still hold a good draft; a stored
      // value that is not text at all holds no match, and would fail again.
      if (!isStoredValueOfWrongType(error)) {
        done.setValue();
        return;
      }
      preferences_.remove(kKey).listen([done](const rt::Future<void>& removed) mutable {
        if (removed.failed() && !platform::isStoreUnavailable(removed.error()))
          rt::debugPrint("OfflineMatchStore.load failed: cannot remove a stored value that is not text: " +
                         rt::describeError(removed.error()));
        done.setValue();
      });
      return;
    }
    const std::optional<std::string>& text = f.value();
    std::optional<OfflineMatchDraft> draft;
    if (text && !text->empty()) {
      try {
        Json json = game::parseJson(*text);
        if (!json.is_object()) throw game::TypeError("the stored draft is not a JSON object");
        // Another schema version is left as none silently; a draft that failed
        // to read has been logged by fromJson.
        draft = OfflineMatchDraft::fromJson(json);
        if (draft) {
          if (auto why = validateOfflineDraft(*draft)) {
            rt::debugPrint("OfflineMatchStore.load failed: unusable draft: " + *why);
            draft.reset();
          }
        }
      } catch (const std::exception& e) {
        rt::debugPrint(std::string("OfflineMatchStore.load failed: ") + e.what());
        draft.reset();
      }
    }
    draft_ = std::move(draft);
    notifyLater();
    done.setValue();
  });
  return done.future();
}

rt::Future<void> OfflineMatchStore::save(OfflineMatchDraft draft) {
  std::string text = draft.toJson().dump();
  draft_ = std::move(draft);
  notifyLater();
  return ignoreUnavailable(preferences_.setString(kKey, text));
}

rt::Future<void> OfflineMatchStore::clear() {
  if (!draft_) return rt::makeReadyFuture(scheduler_);
  draft_.reset();
  notifyLater();
  return ignoreUnavailable(preferences_.remove(kKey));
}

OfflineMatchStore::FlushId OfflineMatchStore::setExitFlush(FlushCallback callback) {
  exitFlush_ = std::move(callback);
  exitFlushId_ = nextFlushId_++;
  return exitFlushId_;
}

void OfflineMatchStore::unregisterFlush(FlushId id) {
  if (id != 0 && id == exitFlushId_) {
    exitFlush_ = nullptr;
    exitFlushId_ = 0;
  }
}

rt::Future<void> OfflineMatchStore::flushForExit() {
  if (!exitFlush_) return rt::makeReadyFuture(scheduler_);
  // A copy: the callback may replace or clear the slot while it runs.
  FlushCallback callback = exitFlush_;
  rt::Future<void> run;
  try {
    run = callback();
  } catch (...) {
    run = rt::makeFailedFuture<void>(scheduler_, std::current_exception());
  }
  if (!run.valid()) run = rt::makeReadyFuture(scheduler_);
  return run.withTimeout(kExitFlushLimit).onError([](std::exception_ptr error) {
    rt::debugPrint("OfflineMatchStore.flushForExit failed: " + rt::describeError(error));
  });
}

}  // namespace zepo::session
