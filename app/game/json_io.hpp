// JSON helpers shared by every record reader and writer of the game model.
//
// Readers follow one rule: a required key that is missing, null or of another
// JSON type fails with TypeError; an optional key reads the same whether it is
// missing or null; keys a reader does not name are ignored. Writers keep the
// declared key order, hence the insertion-ordered JSON type.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/game/errors.hpp"

namespace zepo::game {

using Json = nlohmann::ordered_json;

// Parses a reply; anything that is not one JSON value fails with TypeError.
Json parseJson(std::string_view text);
// Compact JSON text, as sent to the engine.
std::string dumpJson(const Json& value);

const char* jsonTypeName(const Json& value);

// The value itself must be an object (or list) to be read as a record.
const Json& expectObject(const Json& value, std::string_view what);
const Json& expectList(const Json& value, std::string_view what);
int expectInt(const Json& value, std::string_view what);
const std::string& expectString(const Json& value, std::string_view what);

// Required keys of an object.
const Json& requireObject(const Json& object, const char* key);
const Json& requireList(const Json& object, const char* key);
int requireInt(const Json& object, const char* key);
bool requireBool(const Json& object, const char* key);
const std::string& requireString(const Json& object, const char* key);

// Optional keys: missing or null give nullopt (or the default); another type
// still fails.
std::optional<int> optionalInt(const Json& object, const char* key);
bool optionalBool(const Json& object, const char* key, bool fallback);
std::optional<std::string> optionalString(const Json& object, const char* key);
// Missing or null gives nullptr.
const Json* optionalObject(const Json& object, const char* key);
const Json* optionalList(const Json& object, const char* key);
// A list of texts: missing or null gives an empty list; an element that is
// not a text fails with TypeError naming `what`.
std::vector<std::string> optionalStringList(const Json& object, const char* key, std::string_view what);

std::vector<int> requireIntList(const Json& object, const char* key);
Json intList(const std::vector<int>& values);

}  // namespace zepo::game
