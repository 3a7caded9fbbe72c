// How the application reads the engine's result envelopes, for both games,
// from parsed trees. The rule calls read replies on the text road
// (card_text.hpp), under exactly these rules; the tree decoders are what
// the text road is tested against.
#pragma once

#include <string_view>
#include <vector>

#include "app/game/cards.hpp"

namespace zepo::game {

enum class EventCopy {
  // Every element must be an object and is copied as a text-keyed map (Quelt).
  asObjects,
  // Elements are kept as the engine sent them (Boli).
  unchanged,
};

// "events": missing or null gives an empty list.
std::vector<Json> decodeEvents(const Json& reply, EventCopy copy);

// True only for the JSON boolean true under "ok".
bool replyIsOk(const Json& reply);

// An action reply: accepted when "ok" is exactly true ("round" required,
// "events" as above), otherwise rejected with "error" ("illegal" when
// missing or null).
template <class Round, class ReadRound>
RoundActionResultOf<Round> decodeActionReply(std::string_view text, ReadRound readRound,
                                             EventCopy copy) {
  Json reply = parseJson(text);
  expectObject(reply, "action result");
  if (replyIsOk(reply)) {
    Round round = readRound(requireObject(reply, "round"));
    return RoundActionResultOf<Round>::ok(std::move(round), decodeEvents(reply, copy));
  }
  return RoundActionResultOf<Round>::rejected(optionalString(reply, "error").value_or("illegal"));
}

// A match-result reply: the match and events when "ok" is exactly true,
// otherwise a StateError carrying the engine's "error" text (a reply without
// one fails with TypeError).
template <class Match, class ReadMatch>
MatchWithEventsOf<Match> decodeMatchReplyOrThrow(std::string_view text, ReadMatch readMatch,
                                                 EventCopy copy) {
  Json reply = parseJson(text);
  expectObject(reply, "match result");
  if (replyIsOk(reply)) {
    Match match = readMatch(requireObject(reply, "match"));
    return MatchWithEventsOf<Match>{std::move(match), decodeEvents(reply, copy)};
  }
  throw StateError(requireString(reply, "error"));
}

}  // namespace zepo::game
