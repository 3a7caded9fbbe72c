// A preference store in memory, for tests and as a stand-in where no file
// store can be had. Faults can be injected: the whole store unavailable, or
// a chosen error for the next operations of a kind. Completion can be
// delayed in virtual time; changes apply in call order at call time.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>

#include "app/platform/preference_store.hpp"

namespace zepo::platform {

class MemoryPreferenceStore : public PreferenceStore {
 public:
  enum class Op { get, set, remove, keys };

  explicit MemoryPreferenceStore(rt::Scheduler& scheduler) : scheduler_(scheduler) {}

  rt::Future<std::optional<Value>> get(const std::string& key) override;
  rt::Future<void> set(const std::string& key, Value value) override;
  rt::Future<void> remove(const std::string& key) override;
  rt::Future<std::vector<std::string>> keys() override;
  rt::Future<void> removeWithPrefix(const std::string& prefix) override;

  // Every operation fails with PreferenceStoreUnavailable while set.
  void setUnavailable(bool unavailable) { unavailable_ = unavailable; }
  // The next operation of kind `op` fails with `error` (queued, one per call).
  void failNext(Op op, std::exception_ptr error) { faults_[op].push_back(error); }
  // Decides, for each operation, an error to fail it with (null: go on).
  void setFaultHook(std::function<std::exception_ptr(Op, const std::string& key)> hook) { hook_ = std::move(hook); }
  // Completion delay of every operation.
  void setLatency(rt::Micros latency) { latency_ = latency; }

  // Direct access, bypassing faults and futures.
  const std::map<std::string, Value>& data() const { return data_; }
  void put(const std::string& key, Value value) { data_[key] = std::move(value); }
  // Keys written (set or removed) successfully, in order.
  const std::vector<std::string>& writeLog() const { return writeLog_; }

 private:
  std::exception_ptr fault(Op op, const std::string& key);
  template <class T>
  rt::Future<T> finish(std::exception_ptr error, std::function<T()> make);

  rt::Scheduler& scheduler_;
  std::map<std::string, Value> data_;
  std::vector<std::string> writeLog_;
  bool unavailable_ = false;
  std::map<Op, std::deque<std::exception_ptr>> faults_;
  std::function<std::exception_ptr(Op, const std::string&)> hook_;
  rt::Micros latency_{0};
};

}  // namespace zepo::platform
