/*
 * Converts rounds, matches and the two kinds of view to and from JSON, with one template per
 * record and direction. Run with TextWriter or TextReader a template works on text directly; run
 * with TreeWriter or TreeReader it serves toJson and fromJson, so both forms share their keys and
 * rules. A match nests its round by calling the round's template on the same writer or reader. The
 * decode functions at the end wrap a reader around a whole engine reply and hand the matching
 * template to the envelope readers.
 */
#include "app/game/quelt_text.hpp"

#include <array>

namespace zepo::game::quelt {

namespace {

// The dealer, hakem and trump keys of the round and both views: "trumpSuit"
// null when there is none, an absent deferral left out.
template <class Writer, class Record>
void writeTrumpFields(Writer& w, const Record& r) {
  w.key("dealerSeat");
  w.integer(r.dealerSeat);
  w.key("hakemSeat");
  w.integer(r.hakemSeat);
  w.key("trumpSuit");
  writeSuitOrNullText(w, r.trumpSuit);
  // Tests whether a position is set. The key sits right after "trumpSuit", the place it also has
  // in the readers' key tables.
  if (r.deferredTrumpPosition) {
    w.key("deferredTrumpPosition");
    w.integer(*r.deferredTrumpPosition);
  }
}

}  // namespace

// Writes the keys in the order readRoundText lists them. A key added here needs an entry, a case
// and, if it can be left out, an optional bit over there.
template <class Writer>
void writeRoundText(Writer& w, const RoundState& round) {
  w.beginObject();
  w.key("roundNumber");
  w.integer(round.roundNumber);
  writeTrumpFields(w, round);
  w.key("hands");
  writeHandsText(w, round.hands);
  w.key("remainingDeck");
  writeCardsText(w, round.remainingDeck);
  w.key("phase");
  w.string(roundPhaseToJson(round.phase));
  w.key("turnSeat");
  w.integer(round.turnSeat);
  w.key("currentTrick");
  writeCurrentTrickText(w, round.currentTrick);
  w.key("trickHistory");
  writeCompletedTricksText(w, round.trickHistory);
  w.key("tricksWon");
  writeIntsText(w, round.tricksWon);
  w.key("voidSuits");
  writeSuitSetsText(w, round.voidSuits);
  // The test asks whether a team has been set, not what its number is, so team 0 is written like
  // another team.
  if (round.winningTeam) {
    w.key("winningTeam");
    w.integer(*round.winningTeam);
  }
  // A flag that is false leaves no key at all, which is why the reader marks both "kot" and "gKot"
  // as optional.
  if (round.kot) {
    w.key("kot");
    w.boolean(true);
  }
  if (round.gKot) {
    w.key("gKot");
    w.boolean(true);
  }
  w.endObject();
}

// Writes the match with its round as a nested object. "winner" is left out until there is one,
// whereas "log" is written even when it is empty.
template <class Writer>
void writeMatchText(Writer& w, const MatchState& match) {
  w.beginObject();
  w.key("players");
  writePlayersText(w, match.players);
  w.key("dealerSeat");
  w.integer(match.dealerSeat);
  w.key("roundWins");
  writeIntsText(w, match.roundWins);
  w.key("roundNumber");
  w.integer(match.roundNumber);
  w.key("status");
  w.string(matchStatusToJson(match.status));
  if (match.winner) {
    w.key("winner");
    w.integer(*match.winner);
  }
  w.key("round");
  writeRoundText(w, match.round);
  w.key("log");
  writeStringsText(w, match.log);
  w.endObject();
}

// The view of one seat: its own cards in full and plain counts in "handSizes". The "hands" and
// "remainingDeck" keys of a round have no counterpart here.
template <class Writer>
void writeMatchViewText(Writer& w, const MatchView& v) {
  w.beginObject();
  w.key("seat");
  w.integer(v.seat);
  w.key("teammateSeat");
  w.integer(v.teammateSeat);
  writeTrumpFields(w, v);
  w.key("ownHand");
  writeCardsText(w, v.ownHand);
  w.key("handSizes");
  writeIntsText(w, v.handSizes);
  w.key("phase");
  w.string(roundPhaseToJson(v.phase));
  w.key("turnSeat");
  w.integer(v.turnSeat);
  w.key("currentTrick");
  writeCurrentTrickText(w, v.currentTrick);
  w.key("trickHistory");
  writeCompletedTricksText(w, v.trickHistory);
  w.key("tricksWon");
  writeIntsText(w, v.tricksWon);
  w.key("roundWins");
  writeIntsText(w, v.roundWins);
  w.key("roundNumber");
  w.integer(v.roundNumber);
  w.key("voidSuits");
  writeSuitSetsText(w, v.voidSuits);
  w.endObject();
}

// A smaller record than the match view: it has no teammate seat, hand sizes, trick history or void
// suits, and readPlayerViewText expects none of them.
template <class Writer>
void writePlayerViewText(Writer& w, const PlayerView& v) {
  w.beginObject();
  w.key("seat");
  w.integer(v.seat);
  writeTrumpFields(w, v);
  w.key("ownHand");
  writeCardsText(w, v.ownHand);
  w.key("phase");
  w.string(roundPhaseToJson(v.phase));
  w.key("turnSeat");
  w.integer(v.turnSeat);
  w.key("currentTrick");
  writeCurrentTrickText(w, v.currentTrick);
  w.key("tricksWon");
  writeIntsText(w, v.tricksWon);
  w.key("roundWins");
  writeIntsText(w, v.roundWins);
  w.key("roundNumber");
  w.integer(v.roundNumber);
  w.endObject();
}

// Naming <TextWriter> picks the one instance to pass along; the bare template name would not tell
// textOf which function is meant.
std::string matchViewText(const MatchView& view) { return textOf(writeMatchViewText<TextWriter>, view); }

std::string roundText(const RoundState& round) { return textOf(writeRoundText<TextWriter>, round); }

std::string matchText(const MatchState& match) { return textOf(writeMatchText<TextWriter>, match); }

// Reads a round from text or from a tree. readRecord matches the keys and calls the lambda with
// the key's index in the table and whether its value is null; the lambda stores the value in the
// matching field.
template <class Reader>
RoundState readRoundText(Reader& r) {
  // The position in this table is the number used both by the switch and by the optional bits
  // below. "winningTeam" is entry 13, so it is case 13 and bit 1u << 13. Inserting a key in the
  // middle shifts the cases and bits after it.
  static constexpr std::array<std::string_view, 16> keys = {
      "roundNumber", "dealerSeat",   "hakemSeat", "trumpSuit", "deferredTrumpPosition", "hands",
      "remainingDeck", "phase",      "turnSeat",  "currentTrick", "trickHistory",       "tricksWon",
      "voidSuits",   "winningTeam", "kot",        "gKot"};
  // trumpSuit, deferredTrumpPosition, winningTeam, kot, gKot
  constexpr std::uint64_t optional = 1u << 3 | 1u << 4 | 1u << 13 | 1u << 14 | 1u << 15;
  RoundState round;
  // Kept as text until the record has been read, so roundPhaseFromJson runs last wherever "phase"
  // stands in the input.
  std::string phase;
  readRecord(r, "round", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: round.roundNumber = r.readInt("key \"roundNumber\""); break;
      case 1: round.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 2: round.hakemSeat = r.readInt("key \"hakemSeat\""); break;
      // An optional field passes the null flag on, so that a null value becomes an empty optional
      // instead of being read as a suit.
      case 3: round.trumpSuit = readOptionalSuit(r, "key \"trumpSuit\"", null); break;
      case 4: round.deferredTrumpPosition = readOptionalInt(r, "key \"deferredTrumpPosition\"", null); break;
      case 5: round.hands = readHandsText(r); break;
      case 6: round.remainingDeck = readCardsText(r, "remainingDeck"); break;
      case 7: phase = r.readString("key \"phase\""); break;
      case 8: round.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 9: round.currentTrick = readCurrentTrickText(r); break;
      case 10: round.trickHistory = readCompletedTricksText(r); break;
      case 11: round.tricksWon = readIntsText(r, "tricksWon"); break;
      case 12: round.voidSuits = readSuitSetsText(r); break;
      case 13: round.winningTeam = readOptionalInt(r, "key \"winningTeam\"", null); break;
      // A null counts as false: the && stops before readBool, which would otherwise be asked for a
      // boolean where there is none.
      case 14: round.kot = !null && r.readBool("key \"kot\""); break;
      // Takes index 15, the last entry of the table. A seventeenth key without its own case would
      // land here as well.
      default: round.gKot = !null && r.readBool("key \"gKot\""); break;
    }
  });
  round.phase = roundPhaseFromJson(phase);
  return round;
}

template <class Reader>
MatchState readMatchText(Reader& r) {
  // Bits 5 and 7 of the mask below belong to "winner" and "log", counted from "players" as 0;
  // together they make 32 + 128 = 160.
  static constexpr std::array<std::string_view, 8> keys = {"players", "dealerSeat", "roundWins", "roundNumber",
                                                      "status",  "winner",     "round",     "log"};
  constexpr std::uint64_t optional = 1u << 5 | 1u << 7;  // winner, log
  MatchState m;
  readRecord(r, "match", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: m.players = readPlayersText(r); break;
      case 1: m.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 2: m.roundWins = readIntsText(r, "roundWins"); break;
      case 3: m.roundNumber = r.readInt("key \"roundNumber\""); break;
      // Converted on the spot, unlike a round's phase, which waits until its record is complete.
      case 4: m.status = matchStatusFromJson(r.readString("key \"status\"")); break;
      case 5: m.winner = readOptionalInt(r, "key \"winner\"", null); break;
      // The nested round is read from the same reader, which is standing at the value of "round"
      // when this case runs.
      case 6: m.round = readRoundText(r); break;
      default:
        // A null log gives the same empty list as [], so users of the match need not tell the two
        // apart.
        if (null) m.log.clear();
        else m.log = readStringsText(r, "log");
        break;
    }
  });
  return m;
}

template <class Reader>
PlayerView readPlayerViewText(Reader& r) {
  // Shares the first five names with neither of the other tables' numbering: here "seat" is 0 and
  // "trumpSuit" 3, so the optional bits are 3 and 4.
  static constexpr std::array<std::string_view, 12> keys = {
      "seat",  "dealerSeat", "hakemSeat",    "trumpSuit", "deferredTrumpPosition", "ownHand",
      "phase", "turnSeat",   "currentTrick", "tricksWon", "roundWins",             "roundNumber"};
  constexpr std::uint64_t optional = 1u << 3 | 1u << 4;
  PlayerView v;
  std::string phase;
  readRecord(r, "player view", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: v.seat = r.readInt("key \"seat\""); break;
      case 1: v.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 2: v.hakemSeat = r.readInt("key \"hakemSeat\""); break;
      case 3: v.trumpSuit = readOptionalSuit(r, "key \"trumpSuit\"", null); break;
      case 4: v.deferredTrumpPosition = readOptionalInt(r, "key \"deferredTrumpPosition\"", null); break;
      case 5: v.ownHand = readCardsText(r, "ownHand"); break;
      case 6: phase = r.readString("key \"phase\""); break;
      case 7: v.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 8: v.currentTrick = readCurrentTrickText(r); break;
      case 9: v.tricksWon = readIntsText(r, "tricksWon"); break;
      case 10: v.roundWins = readIntsText(r, "roundWins"); break;
      default: v.roundNumber = r.readInt("key \"roundNumber\""); break;
    }
  });
  v.phase = roundPhaseFromJson(phase);
  return v;
}

template <class Reader>
MatchView readMatchViewText(Reader& r) {
  // "teammateSeat" at index 1 pushes the trump keys one place further than in the player view.
  // "trumpSuit" is 4 and "deferredTrumpPosition" 5, hence the optional bits 1u << 4 and 1u << 5.
  static constexpr std::array<std::string_view, 16> keys = {
      "seat",      "teammateSeat", "dealerSeat",   "hakemSeat",    "trumpSuit", "deferredTrumpPosition",
      "ownHand",   "handSizes",    "phase",        "turnSeat",     "currentTrick", "trickHistory",
      "tricksWon", "roundWins",    "roundNumber",  "voidSuits"};
  constexpr std::uint64_t optional = 1u << 4 | 1u << 5;
  MatchView v;
  std::string phase;
  readRecord(r, "match view", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: v.seat = r.readInt("key \"seat\""); break;
      case 1: v.teammateSeat = r.readInt("key \"teammateSeat\""); break;
      case 2: v.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 3: v.hakemSeat = r.readInt("key \"hakemSeat\""); break;
      case 4: v.trumpSuit = readOptionalSuit(r, "key \"trumpSuit\"", null); break;
      case 5: v.deferredTrumpPosition = readOptionalInt(r, "key \"deferredTrumpPosition\"", null); break;
      case 6: v.ownHand = readCardsText(r, "ownHand"); break;
      case 7: v.handSizes = readIntsText(r, "handSizes"); break;
      case 8: phase = r.readString("key \"phase\""); break;
      case 9: v.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 10: v.currentTrick = readCurrentTrickText(r); break;
      case 11: v.trickHistory = readCompletedTricksText(r); break;
      case 12: v.tricksWon = readIntsText(r, "tricksWon"); break;
      case 13: v.roundWins = readIntsText(r, "roundWins"); break;
      case 14: v.roundNumber = r.readInt("key \"roundNumber\""); break;
      // Index 15, "voidSuits". Like the other cases it relies on the table's order.
      default: v.voidSuits = readSuitSetsText(r); break;
    }
  });
  v.phase = roundPhaseFromJson(phase);
  return v;
}

// Supplies what is particular to Quelt: how its round is read, and that events must be objects.
// The rest of the envelope is left to readActionReplyText, which takes the round type as its
// parameter.
RoundActionResult readActionReply(TextReader& r) {
  return readActionReplyText<RoundState>(r, readRoundText<TextReader>, EventCopy::asObjects);
}

// readWholeText supplies the reader over the reply, and the lambda turns it into one record. The
// other decoders below follow the same pattern.
RoundActionResult decodeActionText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readActionReply(r); });
}

MatchView decodeMatchViewText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readMatchViewText(r); });
}

PlayerView decodePlayerViewText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readPlayerViewText(r); });
}

// For replies that can be a refusal. It differs from decodeCreatedMatchText in the envelope reader
// alone; the match inside is read by the same function.
MatchWithEvents decodeMatchReplyText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) {
    return readMatchReplyText<MatchState>(r, readMatchText<TextReader>, EventCopy::asObjects);
  });
}

MatchWithEvents decodeCreatedMatchText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) {
    return readCreatedMatchText<MatchState>(r, readMatchText<TextReader>, EventCopy::asObjects);
  });
}

// The template bodies stand in this source file, so the instances that others link against have to
// be produced here. A further writer or reader type needs its own lines for the four records.
template void writeRoundText(TextWriter&, const RoundState&);
template void writeMatchText(TextWriter&, const MatchState&);
template void writeMatchViewText(TextWriter&, const MatchView&);
template void writePlayerViewText(TextWriter&, const PlayerView&);
template void writeRoundText(TreeWriter&, const RoundState&);
template void writeMatchText(TreeWriter&, const MatchState&);
template void writeMatchViewText(TreeWriter&, const MatchView&);
template void writePlayerViewText(TreeWriter&, const PlayerView&);
template RoundState readRoundText(TextReader&);
template MatchState readMatchText(TextReader&);
template MatchView readMatchViewText(TextReader&);
template PlayerView readPlayerViewText(TextReader&);
template RoundState readRoundText(TreeReader&);
template MatchState readMatchText(TreeReader&);
template MatchView readMatchViewText(TreeReader&);
template PlayerView readPlayerViewText(TreeReader&);

// ---------------------------------------------------------------- trees

RoundState RoundState::fromJson(const Json& json) { return readTree(json, readRoundText<TreeReader>); }

// The tree is built by the same template that writes the text, so a change to the keys in
// writeRoundText shows up in both. The pairs below work alike.
Json RoundState::toJson() const { return treeOf(writeRoundText<TreeWriter>, *this); }

MatchState MatchState::fromJson(const Json& json) { return readTree(json, readMatchText<TreeReader>); }

Json MatchState::toJson() const { return treeOf(writeMatchText<TreeWriter>, *this); }

PlayerView PlayerView::fromJson(const Json& json) { return readTree(json, readPlayerViewText<TreeReader>); }

Json PlayerView::toJson() const { return treeOf(writePlayerViewText<TreeWriter>, *this); }

MatchView MatchView::fromJson(const Json& json) { return readTree(json, readMatchViewText<TreeReader>); }

Json MatchView::toJson() const { return treeOf(writeMatchViewText<TreeWriter>, *this); }

}  // namespace zepo::game::quelt
