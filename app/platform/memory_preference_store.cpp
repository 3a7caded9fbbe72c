/*
 * Keeps preferences in memory and answers through futures completed by the scheduler after
 * latency_. Each operation first asks fault() whether it should fail, then changes or reads data_
 * during the call itself, and leaves only the delivery of the result to finish(). A get issued
 * right after a successful set therefore sees the new value even if the set's future is still
 * pending. A failed operation changes neither data_ nor writeLog_.
 */
#include "app/platform/memory_preference_store.hpp"

namespace zepo::platform {

// Call this once per operation, since returning a queued error uses it up. Unavailability comes
// first and leaves the queues alone; the hook is asked only when this op's queue is empty. A null
// result lets the operation go ahead.
std::exception_ptr MemoryPreferenceStore::fault(Op op, const std::string& key) {
  if (unavailable_) return std::make_exception_ptr(PreferenceStoreUnavailable("no backend in this environment"));
  auto& queue = faults_[op];
  if (!queue.empty()) {
    auto error = queue.front();
    queue.pop_front();
    return error;
  }
  if (hook_) return hook_(op, key);
  return nullptr;
}

// make runs before this returns, and only on success, so the callers' lambdas may hold key by
// reference. For void it is never called, which is why those callers pass nullptr.
template <class T>
rt::Future<T> MemoryPreferenceStore::finish(std::exception_ptr error, std::function<T()> make) {
  rt::Promise<T> promise(scheduler_);
  if (error) {
    scheduler_.schedule(latency_, [promise, error]() mutable { promise.setError(error); });
  } else if constexpr (std::is_void_v<T>) {
    scheduler_.schedule(latency_, [promise]() mutable { promise.setValue(); });
  } else {
    // The result is fixed now, not when the latency has passed, so a later set does not alter what
    // an earlier get delivers.
    T value = make();
    scheduler_.schedule(latency_, [promise, value = std::move(value)]() mutable { promise.setValue(std::move(value)); });
  }
  return promise.future();
}

rt::Future<std::optional<PreferenceStore::Value>> MemoryPreferenceStore::get(const std::string& key) {
  auto error = fault(Op::get, key);
  return finish<std::optional<Value>>(error, [this, &key]() -> std::optional<Value> {
    auto it = data_.find(key);
    if (it == data_.end()) return std::nullopt;
    return it->second;
  });
}

rt::Future<void> MemoryPreferenceStore::set(const std::string& key, Value value) {
  auto error = fault(Op::set, key);
  if (!error) {
    data_[key] = std::move(value);
    writeLog_.push_back(key);
  }
  return finish<void>(error, nullptr);
}

rt::Future<void> MemoryPreferenceStore::remove(const std::string& key) {
  auto error = fault(Op::remove, key);
  if (!error) {
    data_.erase(key);
    // Logged even when the key was absent and nothing was erased.
    writeLog_.push_back(key);
  }
  return finish<void>(error, nullptr);
}

rt::Future<std::vector<std::string>> MemoryPreferenceStore::keys() {
  auto error = fault(Op::keys, "");
  return finish<std::vector<std::string>>(error, [this] {
    std::vector<std::string> out;
    for (const auto& [k, v] : data_) out.push_back(k);
    return out;
  });
}

rt::Future<void> MemoryPreferenceStore::removeWithPrefix(const std::string& prefix) {
  // Shares the queued errors of remove(), and the hook receives the prefix in place of a key.
  auto error = fault(Op::remove, prefix);
  if (!error) {
    for (auto it = data_.begin(); it != data_.end();) {
      if (it->first.rfind(prefix, 0) == 0) {
        // Logged before the erase, which destroys the element holding the key. Each removed key
        // gets its own entry; no match means no entry.
        writeLog_.push_back(it->first);
        it = data_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return finish<void>(error, nullptr);
}

}  // namespace zepo::platform
