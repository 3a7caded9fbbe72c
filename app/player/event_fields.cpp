/*
 * Reads single fields from an event and answers nullopt, or an empty type, when a field cannot be
 * used. Every reader goes through find() and then checks the JSON type; integers share asInt() for
 * their range check. Exceptions from the card and suit parsers are caught and become nullopt.
 */
#include "app/player/event_fields.hpp"

#include <climits>
#include <cstdint>

namespace zepo::player::fields {

namespace {

// The pointer leads into the event, so it is valid only while the event lives unchanged. A null
// value counts as missing.
const game::Json* find(const game::Json& event, const char* key) {
  if (!event.is_object()) return nullptr;
  auto it = event.find(key);
  if (it == event.end() || it->is_null()) return nullptr;
  return &*it;
}

std::optional<int> asInt(const game::Json& value) {
  // Unsigned values are tested first because is_number_integer() is also true for them:
  // 18446744073709551615 read as int64 would become -1 and pass the range check below.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(INT_MAX)) return std::nullopt;
    return static_cast<int>(v);
  }
  if (value.is_number_integer()) {
    auto v = value.get<std::int64_t>();
    if (v < INT_MIN || v > INT_MAX) return std::nullopt;
    return static_cast<int>(v);
  }
  // Floats end here too, so 3.0 is not taken as 3.
  return std::nullopt;
}

}  // namespace

std::string typeOf(const game::Json& event) {
  const game::Json* value = find(event, "type");
  if (value == nullptr || !value->is_string()) return {};
  return value->get<std::string>();
}

std::optional<int> intAt(const game::Json& event, const char* key) {
  const game::Json* value = find(event, key);
  if (value == nullptr) return std::nullopt;
  return asInt(*value);
}

std::optional<bool> boolAt(const game::Json& event, const char* key) {
  const game::Json* value = find(event, key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<game::Card> cardAt(const game::Json& event, const char* key) {
  const game::Json* value = find(event, key);
  if (value == nullptr || !value->is_object()) return std::nullopt;
  try {
    return game::Card::fromJson(*value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<game::Suit> suitAt(const game::Json& event, const char* key) {
  const game::Json* value = find(event, key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  try {
    return game::suitFromJson(value->get_ref<const std::string&>());
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::vector<int>> intListAt(const game::Json& event, const char* key) {
  const game::Json* value = find(event, key);
  if (value == nullptr || !value->is_array()) return std::nullopt;
  std::vector<int> result;
  result.reserve(value->size());
  for (const auto& element : *value) {
    auto v = asInt(element);
    // A partial list is not returned: [1, "x"] gives nullopt, whereas [] gives an empty list.
    if (!v) return std::nullopt;
    result.push_back(*v);
  }
  return result;
}

}  // namespace zepo::player::fields
