// Boli's records on the engine road without a JSON tree: the round, the
// match and the computer player's view written as text directly (the same
// bytes as dumpJson(x.toJson()): absent optionals as explicit nulls, except
// a round's "outcome" and a match's "winner", which are left out), and every
// reply of the rule calls read straight into the records with the same
// rules as their fromJson readers.
#pragma once

#include <string>
#include <string_view>

#include "app/game/boli_model.hpp"
#include "app/game/card_text.hpp"

namespace zepo::game::boli {

void writeRoundText(TextWriter& w, const RoundState& round);
void writeMatchText(TextWriter& w, const MatchState& match);
void writeMatchViewText(TextWriter& w, const MatchView& view);
std::string roundText(const RoundState& round);
std::string matchText(const MatchState& match);
std::string matchViewText(const MatchView& view);

RoundState readRoundText(TextReader& r);
MatchState readMatchText(TextReader& r);
MatchView readMatchViewText(TextReader& r);
PlayerView readPlayerViewText(TextReader& r);

// Whole replies, read as the tree decoders read them: an action's round and
// events (kept as they came), a scored match or the refusal's StateError, a
// new match (its events not read), and both views.
RoundActionResult decodeActionText(std::string_view reply);
MatchWithEvents decodeHandResultText(std::string_view reply);
MatchState decodeCreatedMatchText(std::string_view reply);
MatchView decodeMatchViewText(std::string_view reply);
PlayerView decodePlayerViewText(std::string_view reply);

}  // namespace zepo::game::boli
