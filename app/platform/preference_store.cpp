/*
 * Converts the raw JSON from get() into typed optionals and classifies store errors. Each typed
 * read chains a continuation on get(), so nothing is cached here. An absent key and a stored null
 * both read as nullopt; a value of another type throws through wrongType(), which fails the
 * returned future.
 */
#include "app/platform/preference_store.hpp"


namespace zepo::platform {

bool isStoreUnavailable(std::exception_ptr error) {
  if (!error) return false;
  try {
    std::rethrow_exception(error);
  } catch (const PreferenceStoreUnavailable&) {
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

[[noreturn]] void wrongType(const std::string& key, const char* wanted, const nlohmann::json& v) {
  throw PreferenceTypeError("Preference \"" + key + "\" is not a " + wanted + " (found " + v.type_name() + ")");
}

}  // namespace

rt::Future<std::optional<std::string>> PreferenceStore::getString(const std::string& key) {
  // The key is captured by value because the continuation may run after the caller's string is
  // gone.
  return get(key).then([key](const std::optional<Value>& v) -> std::optional<std::string> {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_string()) wrongType(key, "string", *v);
    return v->get<std::string>();
  });
}

rt::Future<std::optional<std::int64_t>> PreferenceStore::getInt(const std::string& key) {
  return get(key).then([key](const std::optional<Value>& v) -> std::optional<std::int64_t> {
    if (!v || v->is_null()) return std::nullopt;
    // No conversion is tried: a stored 3.0 is a float and ends in wrongType(), whose noreturn mark
    // lets the lambda finish without a return.
    if (v->is_number_integer()) return v->get<std::int64_t>();
    wrongType(key, "integer", *v);
  });
}

rt::Future<std::optional<bool>> PreferenceStore::getBool(const std::string& key) {
  return get(key).then([key](const std::optional<Value>& v) -> std::optional<bool> {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_boolean()) wrongType(key, "boolean", *v);
    return v->get<bool>();
  });
}

rt::Future<std::optional<std::vector<std::string>>> PreferenceStore::getStringList(const std::string& key) {
  return get(key).then([key](const std::optional<Value>& v) -> std::optional<std::vector<std::string>> {
    if (!v || v->is_null()) return std::nullopt;
    if (!v->is_array()) wrongType(key, "string list", *v);
    std::vector<std::string> out;
    for (const auto& item : *v) {
      // One bad element fails the whole read, and the message names the container: ["a", 3] gives
      // "found array". An empty array gives an empty list, not nullopt.
      if (!item.is_string()) wrongType(key, "string list", *v);
      out.push_back(item.get<std::string>());
    }
    return out;
  });
}

}  // namespace zepo::platform
