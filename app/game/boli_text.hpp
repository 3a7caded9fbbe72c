// Boli's records on the engine road without a JSON tree: the round, the
// match and the computer player's view written as text directly (the same
// bytes as dumpJson(x.toJson()): absent optionals as explicit nulls, except
// a round's "outcome" and a match's "winner", which are left out), and every
// reply of the rule calls read straight into the records by the records'
// one reader each (which fromJson uses on a parsed tree).
#pragma once

#include <string>
#include <string_view>

#include "app/game/boli_model.hpp"
#include "app/game/card_text.hpp"

namespace zepo::game::boli {

// The writers of the records, for the text sent to the engine (TextWriter)
// or a tree (TreeWriter); the records' toJson write with them.
template <class Writer> void writeRoundText(Writer& w, const RoundState& round);
template <class Writer> void writeMatchText(Writer& w, const MatchState& match);
template <class Writer> void writeMatchViewText(Writer& w, const MatchView& view);
template <class Writer> void writePlayerViewText(Writer& w, const PlayerView& view);
std::string roundText(const RoundState& round);
std::string matchText(const MatchState& match);
std::string matchViewText(const MatchView& view);

// The readers of the records, for a reply's text (TextReader) or a tree
// already parsed (TreeReader); the records' fromJson read with them.
template <class Reader> RoundState readRoundText(Reader& r);
template <class Reader> MatchState readMatchText(Reader& r);
template <class Reader> MatchView readMatchViewText(Reader& r);
template <class Reader> PlayerView readPlayerViewText(Reader& r);

// Whole replies: an action's round and
// events (kept as they came), a scored match or the refusal's StateError, a
// new match (its events not read), and both views.
RoundActionResult decodeActionText(std::string_view reply);
MatchWithEvents decodeHandResultText(std::string_view reply);
MatchState decodeCreatedMatchText(std::string_view reply);
MatchView decodeMatchViewText(std::string_view reply);
PlayerView decodePlayerViewText(std::string_view reply);

}  // namespace zepo::game::boli
