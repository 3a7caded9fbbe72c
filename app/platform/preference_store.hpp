// The local key-value preference store.
//
// Values are JSON values (the typed helpers cover strings, integers, booleans
// and string lists). Every operation completes through a future on the event
// loop. Failures come as failed futures:
// - PreferenceStoreUnavailable: the store does not exist on this platform or
//   in this environment. Callers that may run without a store catch exactly
//   this one and carry on in memory.
// - PreferenceTypeError: a typed read found a value of another type.
// - PreferenceStoreError: anything else (an unreadable or unwritable file).
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/rt/future.hpp"

namespace zepo::platform {

class PreferenceStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class PreferenceStoreUnavailable : public PreferenceStoreError {
 public:
  explicit PreferenceStoreUnavailable(const std::string& why)
      : PreferenceStoreError("Preference store unavailable: " + why) {}
};

class PreferenceTypeError : public PreferenceStoreError {
 public:
  using PreferenceStoreError::PreferenceStoreError;
};

// True when `error` is a PreferenceStoreUnavailable.
bool isStoreUnavailable(std::exception_ptr error);

class PreferenceStore {
 public:
  using Value = nlohmann::json;
  virtual ~PreferenceStore() = default;

  virtual rt::Future<std::optional<Value>> get(const std::string& key) = 0;
  virtual rt::Future<void> set(const std::string& key, Value value) = 0;
  // Removing an absent key succeeds.
  virtual rt::Future<void> remove(const std::string& key) = 0;
  // Every stored key, sorted.
  virtual rt::Future<std::vector<std::string>> keys() = 0;

  rt::Future<std::optional<std::string>> getString(const std::string& key);
  rt::Future<std::optional<std::int64_t>> getInt(const std::string& key);
  rt::Future<std::optional<bool>> getBool(const std::string& key);
  rt::Future<std::optional<std::vector<std::string>>> getStringList(const std::string& key);
  rt::Future<void> setString(const std::string& key, const std::string& value) { return set(key, Value(value)); }
  rt::Future<void> setInt(const std::string& key, std::int64_t value) { return set(key, Value(value)); }
  rt::Future<void> setBool(const std::string& key, bool value) { return set(key, Value(value)); }
  rt::Future<void> setStringList(const std::string& key, const std::vector<std::string>& value) {
    return set(key, Value(value));
  }
  // Removes every key that begins with `prefix`.
  virtual rt::Future<void> removeWithPrefix(const std::string& prefix) = 0;
};

}  // namespace zepo::platform
