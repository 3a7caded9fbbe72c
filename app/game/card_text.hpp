// The records both games share, on the engine road without a JSON tree:
// cards, tricks, hands, void suits, rosters and the result envelopes,
// written as text directly (the same bytes as dumpJson of their trees) and
// read with the pull reader (or from a parsed tree) by one reader each.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/cards.hpp"
#include "app/game/json_text.hpp"
#include "app/game/result_decoding.hpp"

namespace zepo::game {

// The writers, one per record, for the text sent to the engine (TextWriter)
// or a tree (TreeWriter); the records' toJson write with them.
template <class Writer> void writeCardText(Writer& w, const Card& card);
template <class Writer> void writeCardsText(Writer& w, const std::vector<Card>& cards);
template <class Writer> void writeHandsText(Writer& w, const std::vector<std::vector<Card>>& hands);
template <class Writer> void writeIntsText(Writer& w, const std::vector<int>& values);
template <class Writer> void writeTrickPlayText(Writer& w, const TrickPlay& play);
template <class Writer> void writeCurrentTrickText(Writer& w, const CurrentTrick& trick);
template <class Writer> void writeCompletedTrickText(Writer& w, const CompletedTrick& trick);
template <class Writer> void writeCompletedTricksText(Writer& w, const std::vector<CompletedTrick>& tricks);
template <class Writer> void writeSuitSetsText(Writer& w, const std::vector<SuitSet>& sets);
// {"seat", "isBot"}: the name and avatar are the application's own.
template <class Writer> void writePlayerText(Writer& w, const PlayerInfo& player);
template <class Writer> void writePlayersText(Writer& w, const std::vector<PlayerInfo>& players);
template <class Writer> void writeStringsText(Writer& w, const std::vector<std::string>& texts);
// The suit's letter, or null.
template <class Writer> void writeSuitOrNullText(Writer& w, const std::optional<Suit>& suit);
template <class Writer> void writeIntOrNullText(Writer& w, const std::optional<int>& value);
std::string cardText(const Card& card);
std::string cardsText(const std::vector<Card>& cards);
// A suit argument: its letter as a JSON text, or null.
std::string suitArgumentText(const std::optional<Suit>& suit);

// The readers, one per record, for a reply's text (TextReader) or a tree
// already parsed (TreeReader); the records' fromJson read with them too.
template <class Reader> Card readCardText(Reader& r);
template <class Reader> std::vector<Card> readCardsText(Reader& r, std::string_view what);
template <class Reader> std::vector<std::vector<Card>> readHandsText(Reader& r, std::string_view what = "hands");
template <class Reader> std::vector<int> readIntsText(Reader& r, const char* key);
template <class Reader> TrickPlay readTrickPlayText(Reader& r);
template <class Reader> CurrentTrick readCurrentTrickText(Reader& r);
template <class Reader> CompletedTrick readCompletedTrickText(Reader& r);
template <class Reader> std::vector<CompletedTrick> readCompletedTricksText(Reader& r);
template <class Reader> std::vector<SuitSet> readSuitSetsText(Reader& r, std::string_view what = "voidSuits");
template <class Reader> PlayerInfo readPlayerText(Reader& r);
template <class Reader> std::vector<PlayerInfo> readPlayersText(Reader& r);
// A list of texts (the log), each element named by `key`.
template <class Reader> std::vector<std::string> readStringsText(Reader& r, const char* key);
// An optional value of a record whose key came `null` (nullopt) or with a
// value; `what` names the key in failures.
template <class Reader> std::optional<int> readOptionalInt(Reader& r, std::string_view what, bool null);
template <class Reader> std::optional<Suit> readOptionalSuit(Reader& r, std::string_view what, bool null);

// The envelopes' "events" value from the raw text of the value (empty when
// missing or null gives no events); with asObjects every event must be an
// object.
std::vector<Json> readEventsText(std::string_view raw, EventCopy copy);
// Whether an "ok" value is exactly true (consumes it).
bool readOkText(TextReader& r, bool null);

// An action reply: accepted when "ok" is exactly true ("round" required,
// "events" as above), otherwise rejected with "error" ("illegal" when
// missing or null); only the keys the outcome needs are read. The engine writes "ok" before "round", so the round is read in
// place; after it, from its own text.
template <class Round, class ReadRound>
RoundActionResultOf<Round> readActionReplyText(TextReader& r, ReadRound readRound, EventCopy copy) {
  static constexpr std::array<std::string_view, 4> keys = {"ok", "round", "error", "events"};
  bool ok = false;
  std::optional<Round> round;
  std::string_view roundRaw, errorRaw, eventsRaw;
  readRecord(r, "action result", keys, 0xF, [&](size_t i, bool null) {
    switch (i) {
      case 0: ok = readOkText(r, null); break;
      case 1:
        round.reset();
        roundRaw = null ? std::string_view("null") : std::string_view();
        if (null) break;
        if (ok && r.peek() == TextReader::Kind::object) round = readRound(r);
        else roundRaw = r.rawValue();
        break;
      case 2: errorRaw = null ? std::string_view() : r.rawValue(); break;
      default: eventsRaw = null ? std::string_view() : r.rawValue(); break;
    }
  });
  if (!ok) {
    if (errorRaw.empty()) return RoundActionResultOf<Round>::rejected("illegal");
    TextReader e(errorRaw);
    return RoundActionResultOf<Round>::rejected(e.readString("key \"error\""));
  }
  if (!round) {
    if (roundRaw.empty()) TextReader::missingKey("round");
    TextReader rr(roundRaw);
    if (rr.peek() != TextReader::Kind::object) rr.typeFailure("key \"round\"", "object");
    round = readRound(rr);
  }
  return RoundActionResultOf<Round>::ok(std::move(*round), readEventsText(eventsRaw, copy));
}

// A match-result reply: the match
// and events when "ok" is exactly true, otherwise a StateError carrying the
// engine's "error" text (a reply without one fails with TypeError). The
// engine writes "ok" last, so the match is read from its own text.
template <class Match, class ReadMatch>
MatchWithEventsOf<Match> readMatchReplyText(TextReader& r, ReadMatch readMatch, EventCopy copy) {
  static constexpr std::array<std::string_view, 4> keys = {"ok", "match", "error", "events"};
  bool ok = false;
  std::string_view matchRaw, errorRaw, eventsRaw;
  readRecord(r, "match result", keys, 0xF, [&](size_t i, bool null) {
    switch (i) {
      case 0: ok = readOkText(r, null); break;
      case 1: matchRaw = null ? std::string_view("null") : r.rawValue(); break;
      case 2: errorRaw = null ? std::string_view("null") : r.rawValue(); break;
      default: eventsRaw = null ? std::string_view() : r.rawValue(); break;
    }
  });
  if (!ok) {
    if (errorRaw.empty()) TextReader::missingKey("error");
    TextReader e(errorRaw);
    throw StateError(e.readString("key \"error\""));
  }
  if (matchRaw.empty()) TextReader::missingKey("match");
  TextReader m(matchRaw);
  if (m.peek() != TextReader::Kind::object) m.typeFailure("key \"match\"", "object");
  Match match = readMatch(m);
  return MatchWithEventsOf<Match>{std::move(match), readEventsText(eventsRaw, copy)};
}

// A new match's reply ({"match", "events"}): the match is required; the
// events are read only when `copy` is given.
template <class Match, class ReadMatch>
MatchWithEventsOf<Match> readCreatedMatchText(TextReader& r, ReadMatch readMatch,
                                              std::optional<EventCopy> copy) {
  static constexpr std::array<std::string_view, 2> keys = {"match", "events"};
  std::optional<Match> match;
  std::string_view eventsRaw;
  readRecord(r, "new match", keys, 0x2, [&](size_t i, bool null) {
    if (i == 0) {
      if (r.peek() != TextReader::Kind::object) r.typeFailure("key \"match\"", "object");
      match = readMatch(r);
    } else {
      eventsRaw = null ? std::string_view() : r.rawValue();
    }
  });
  std::vector<Json> events;
  if (copy) events = readEventsText(eventsRaw, *copy);
  return MatchWithEventsOf<Match>{std::move(*match), std::move(events)};
}

}  // namespace zepo::game
