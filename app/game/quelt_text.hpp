// Quelt's records on the engine road without a JSON tree: the round, the
// match and the computer player's view written as text directly (the same
// bytes as dumpJson(x.toJson())), and every reply of the rule calls read
// straight into the records with the same rules as their fromJson readers.
#pragma once

#include <string>
#include <string_view>

#include "app/game/card_text.hpp"
#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {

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

// An action reply read as decodeAction reads it (readActionReply reads one
// from a reader).
RoundActionResult readActionReply(TextReader& r);
RoundActionResult decodeActionText(std::string_view reply);
// Whole replies read as fromJson(parseJson(reply)) reads them.
MatchView decodeMatchViewText(std::string_view reply);
PlayerView decodePlayerViewText(std::string_view reply);
// A scored match ({"ok", "match", "events"} or a refusal's "error"), as
// decodeMatchWithEventsOrThrow reads it.
MatchWithEvents decodeMatchReplyText(std::string_view reply);
// A new match ({"match", "events"}), as decodeCreatedMatch reads it.
MatchWithEvents decodeCreatedMatchText(std::string_view reply);

}  // namespace zepo::game::quelt
