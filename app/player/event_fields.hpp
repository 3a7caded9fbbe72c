// Lenient readers of a game event's fields, as the playbooks read them: a
// field of the wrong type counts as missing, never as an error.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/game/json_io.hpp"

namespace zepo::player::fields {

// The event's "type", or "" when missing or not a text.
std::string typeOf(const game::Json& event);
std::optional<int> intAt(const game::Json& event, const char* key);
std::optional<bool> boolAt(const game::Json& event, const char* key);
// A card only when the field holds a well-formed {"suit", "rank"} map.
std::optional<game::Card> cardAt(const game::Json& event, const char* key);
// A suit only when the field holds a known suit letter.
std::optional<game::Suit> suitAt(const game::Json& event, const char* key);
// A list of integers only when every element is one.
std::optional<std::vector<int>> intListAt(const game::Json& event, const char* key);

}  // namespace zepo::player::fields
