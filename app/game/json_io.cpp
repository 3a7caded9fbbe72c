/*
 * Reads typed values out of JSON and reports a mismatch as a TypeError that says where it
 * occurred. The require functions look a key up and pass the value to a check; the optional ones
 * treat a missing key and a null alike, but still refuse a wrong type. References and pointers
 * handed back point into the caller's document, so they are valid only while it lives unchanged.
 */
#include "app/game/json_io.hpp"

#include <climits>

namespace zepo::game {

namespace {

// Builds messages such as: key "seat": expected integer, got string. Being noreturn, it lets
// expectInt end without a return value.
[[noreturn]] void typeFailure(std::string_view what, std::string_view expected, const Json& got) {
  throw TypeError(std::string(what) + ": expected " + std::string(expected) + ", got " +
                  jsonTypeName(got));
}

[[noreturn]] void missingKey(const char* key) {
  throw TypeError(std::string("key \"") + key + "\": required value is missing");
}

// A null value counts as present here and is refused by the type check that follows, so the
// message says "got null" and not that the value is missing.
const Json& requireKey(const Json& object, const char* key) {
  expectObject(object, "record");
  auto it = object.find(key);
  if (it == object.end()) missingKey(key);
  return *it;
}

const Json* findOptional(const Json& object, const char* key) {
  expectObject(object, "record");
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

std::string keyName(const char* key) { return std::string("key \"") + key + "\""; }

}  // namespace

// The whole text must be one JSON value; empty text or trailing characters fail. Parser exceptions
// are translated so that callers handle one error type for bad replies.
Json parseJson(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& error) {
    throw TypeError(std::string("reply is not valid JSON: ") + error.what());
  }
}

std::string dumpJson(const Json& value) { return value.dump(); }

// The library calls both 3 and 3.5 "number"; naming integers apart keeps a refused 3.5 readable as
// "expected integer, got number".
const char* jsonTypeName(const Json& value) {
  if (value.is_number_integer()) return "integer";
  return value.type_name();
}

const Json& expectObject(const Json& value, std::string_view what) {
  if (!value.is_object()) typeFailure(what, "object", value);
  return value;
}

const Json& expectList(const Json& value, std::string_view what) {
  if (!value.is_array()) typeFailure(what, "list", value);
  return value;
}

// The unsigned case comes first because is_number_integer is true for unsigned values too, and
// reading a huge one as signed could turn it negative. 2147483647 passes and 2147483648 is refused
// as out of range. A value written as 3.0 is a floating-point number and is refused as well.
int expectInt(const Json& value, std::string_view what) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) typeFailure(what, "integer in range", value);
    return static_cast<int>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < INT_MIN || v > INT_MAX) typeFailure(what, "integer in range", value);
    return static_cast<int>(v);
  }
  typeFailure(what, "integer", value);
}

const std::string& expectString(const Json& value, std::string_view what) {
  if (!value.is_string()) typeFailure(what, "text", value);
  return value.get_ref<const std::string&>();
}

const Json& requireObject(const Json& object, const char* key) {
  return expectObject(requireKey(object, key), keyName(key));
}

const Json& requireList(const Json& object, const char* key) {
  return expectList(requireKey(object, key), keyName(key));
}

int requireInt(const Json& object, const char* key) {
  return expectInt(requireKey(object, key), keyName(key));
}

bool requireBool(const Json& object, const char* key) {
  const Json& value = requireKey(object, key);
  if (!value.is_boolean()) typeFailure(keyName(key), "boolean", value);
  return value.get<bool>();
}

const std::string& requireString(const Json& object, const char* key) {
  return expectString(requireKey(object, key), keyName(key));
}

std::optional<int> optionalInt(const Json& object, const char* key) {
  const Json* value = findOptional(object, key);
  if (value == nullptr) return std::nullopt;
  return expectInt(*value, keyName(key));
}

// The fallback stands in for a missing or null value; an explicit false is returned even when the
// fallback is true.
bool optionalBool(const Json& object, const char* key, bool fallback) {
  const Json* value = findOptional(object, key);
  if (value == nullptr) return fallback;
  if (!value->is_boolean()) typeFailure(keyName(key), "boolean", *value);
  return value->get<bool>();
}

std::optional<std::string> optionalString(const Json& object, const char* key) {
  const Json* value = findOptional(object, key);
  if (value == nullptr) return std::nullopt;
  return expectString(*value, keyName(key));
}

const Json* optionalObject(const Json& object, const char* key) {
  const Json* value = findOptional(object, key);
  if (value != nullptr) expectObject(*value, keyName(key));
  return value;
}

const Json* optionalList(const Json& object, const char* key) {
  const Json* value = findOptional(object, key);
  if (value != nullptr) expectList(*value, keyName(key));
  return value;
}

// A missing or null list gives an empty result. A value that is not a list is reported under key,
// a wrong element under what.
std::vector<std::string> optionalStringList(const Json& object, const char* key, std::string_view what) {
  std::vector<std::string> out;
  if (const Json* list = optionalList(object, key)) {
    for (const Json& element : *list) out.push_back(expectString(element, what));
  }
  return out;
}

std::vector<int> requireIntList(const Json& object, const char* key) {
  const Json& list = requireList(object, key);
  std::vector<int> out;
  out.reserve(list.size());
  for (const Json& element : list) out.push_back(expectInt(element, keyName(key)));
  return out;
}

Json intList(const std::vector<int>& values) {
  // Starts as an explicit array, because a default Json is null and empty input would then give
  // null in place of [].
  Json out = Json::array();
  for (int v : values) out.push_back(v);
  return out;
}

}  // namespace zepo::game
