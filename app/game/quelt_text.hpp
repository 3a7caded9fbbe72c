// Quelt's records on the engine road without a JSON tree: the round and the
// match written as text directly (the same bytes as dumpJson(x.toJson())),
// and the replies the table asks for most (an action's round, the computer
// player's match view) read straight into the records with the same rules
// as their fromJson readers.
#pragma once

#include <string>
#include <string_view>

#include "app/game/json_text.hpp"
#include "app/game/quelt_model.hpp"

namespace zepo::game {

void writeCardText(TextWriter& w, const Card& card);
void writeCardsText(TextWriter& w, const std::vector<Card>& cards);
Card readCardText(TextReader& r);
std::vector<Card> readCardsText(TextReader& r, std::string_view what);
CurrentTrick readCurrentTrickText(TextReader& r);

}  // namespace zepo::game

namespace zepo::game::quelt {

void writeRoundText(TextWriter& w, const RoundState& round);
void writeMatchText(TextWriter& w, const MatchState& match);
std::string roundText(const RoundState& round);
std::string matchText(const MatchState& match);
std::string cardText(const Card& card);

RoundState readRoundText(TextReader& r);
MatchView readMatchViewText(TextReader& r);

// An action reply read as decodeAction reads it (readActionReply reads one
// from a reader).
RoundActionResult readActionReply(TextReader& r);
RoundActionResult decodeActionText(std::string_view reply);
// A match view reply read as MatchView::fromJson(parseJson(reply)) reads it.
MatchView decodeMatchViewText(std::string_view reply);

}  // namespace zepo::game::quelt
