#include "app/game/quelt_text.hpp"

#include <array>

namespace zepo::game {

namespace {

std::string_view suitLetter(Suit s) {
  switch (s) {
    case Suit::s: return "S";
    case Suit::h: return "H";
    case Suit::d: return "D";
    case Suit::c: return "C";
  }
  return "S";
}

std::string keyName(const char* key) { return std::string("key \"") + key + "\""; }

void writeInts(TextWriter& w, const std::vector<int>& values) {
  w.beginList();
  for (int v : values) w.integer(v);
  w.endList();
}

std::vector<int> readInts(TextReader& r, const char* key) {
  std::vector<int> out;
  const std::string what = keyName(key);
  for (bool more = r.beginList(what); more; more = r.nextElement()) out.push_back(r.readInt(what));
  return out;
}

void writePlays(TextWriter& w, const std::vector<TrickPlay>& plays) {
  w.beginList();
  for (const TrickPlay& p : plays) {
    w.beginObject();
    w.key("seat");
    w.integer(p.seat);
    w.key("card");
    writeCardText(w, p.card);
    w.endObject();
  }
  w.endList();
}

TrickPlay readPlay(TextReader& r) {
  static constexpr std::array<const char*, 2> keys = {"seat", "card"};
  TrickPlay p;
  readRecord(r, "play", keys, 0, [&](size_t i, bool) {
    if (i == 0) p.seat = r.readInt("key \"seat\"");
    else p.card = readCardText(r);
  });
  return p;
}

std::vector<TrickPlay> readPlays(TextReader& r) {
  std::vector<TrickPlay> plays;
  for (bool more = r.beginList("key \"plays\""); more; more = r.nextElement()) plays.push_back(readPlay(r));
  return plays;
}

void writeCurrentTrick(TextWriter& w, const CurrentTrick& t) {
  w.beginObject();
  w.key("leadSeat");
  w.integer(t.leadSeat);
  w.key("plays");
  writePlays(w, t.plays);
  w.endObject();
}

void writeCompletedTricks(TextWriter& w, const std::vector<CompletedTrick>& tricks) {
  w.beginList();
  for (const CompletedTrick& t : tricks) {
    w.beginObject();
    w.key("leadSeat");
    w.integer(t.leadSeat);
    w.key("winnerSeat");
    w.integer(t.winnerSeat);
    w.key("plays");
    writePlays(w, t.plays);
    w.endObject();
  }
  w.endList();
}

std::vector<CompletedTrick> readCompletedTricks(TextReader& r) {
  static constexpr std::array<const char*, 3> keys = {"leadSeat", "winnerSeat", "plays"};
  std::vector<CompletedTrick> tricks;
  for (bool more = r.beginList("key \"trickHistory\""); more; more = r.nextElement()) {
    CompletedTrick t;
    readRecord(r, "completed trick", keys, 0, [&](size_t i, bool) {
      if (i == 0) t.leadSeat = r.readInt("key \"leadSeat\"");
      else if (i == 1) t.winnerSeat = r.readInt("key \"winnerSeat\"");
      else t.plays = readPlays(r);
    });
    tricks.push_back(std::move(t));
  }
  return tricks;
}

void writeSuitSets(TextWriter& w, const std::vector<SuitSet>& sets) {
  w.beginList();
  for (const SuitSet& set : sets) {
    w.beginList();
    for (Suit s : set) w.string(suitLetter(s));
    w.endList();
  }
  w.endList();
}

std::vector<SuitSet> readSuitSets(TextReader& r) {
  std::vector<SuitSet> sets;
  for (bool more = r.beginList("voidSuits"); more; more = r.nextElement()) {
    SuitSet set;
    for (bool letters = r.beginList("voidSuits"); letters; letters = r.nextElement())
      set.insert(suitFromJson(r.readStringView("voidSuits")));
    sets.push_back(std::move(set));
  }
  return sets;
}

std::vector<std::vector<Card>> readHands(TextReader& r) {
  std::vector<std::vector<Card>> hands;
  for (bool more = r.beginList("hands"); more; more = r.nextElement()) hands.push_back(readCardsText(r, "hands"));
  return hands;
}

void writeTrumpSuit(TextWriter& w, const std::optional<Suit>& suit) {
  w.key("trumpSuit");
  if (suit) w.string(suitToJson(*suit));
  else w.null();
}

}  // namespace

void writeCardText(TextWriter& w, const Card& card) {
  w.beginObject();
  w.key("suit");
  w.string(suitLetter(card.suit));
  w.key("rank");
  w.integer(card.rank);
  w.endObject();
}

void writeCardsText(TextWriter& w, const std::vector<Card>& cards) {
  w.beginList();
  for (const Card& c : cards) writeCardText(w, c);
  w.endList();
}

Card readCardText(TextReader& r) {
  static constexpr std::array<const char*, 2> keys = {"suit", "rank"};
  Card c;
  char letter[2] = {0, 0};
  size_t letterSize = 0;
  readRecord(r, "card", keys, 0, [&](size_t i, bool) {
    if (i == 0) {
      const std::string_view s = r.readStringView("key \"suit\"");
      letterSize = s.size() == 1 ? 1 : 2;  // only one letter can name a suit
      letter[0] = s.empty() ? 0 : s[0];
    } else {
      c.rank = r.readInt("key \"rank\"");
    }
  });
  c.suit = suitFromJson(std::string_view(letter, letterSize));
  return c;
}

std::vector<Card> readCardsText(TextReader& r, std::string_view what) {
  std::vector<Card> cards;
  for (bool more = r.beginList(what); more; more = r.nextElement()) cards.push_back(readCardText(r));
  return cards;
}

CurrentTrick readCurrentTrickText(TextReader& r) {
  static constexpr std::array<const char*, 2> keys = {"leadSeat", "plays"};
  CurrentTrick t;
  readRecord(r, "current trick", keys, 0, [&](size_t i, bool) {
    if (i == 0) t.leadSeat = r.readInt("key \"leadSeat\"");
    else t.plays = readPlays(r);
  });
  return t;
}

}  // namespace zepo::game

namespace zepo::game::quelt {

void writeRoundText(TextWriter& w, const RoundState& round) {
  w.beginObject();
  w.key("roundNumber");
  w.integer(round.roundNumber);
  w.key("dealerSeat");
  w.integer(round.dealerSeat);
  w.key("hakemSeat");
  w.integer(round.hakemSeat);
  writeTrumpSuit(w, round.trumpSuit);
  if (round.deferredTrumpPosition) {
    w.key("deferredTrumpPosition");
    w.integer(*round.deferredTrumpPosition);
  }
  w.key("hands");
  w.beginList();
  for (const auto& hand : round.hands) writeCardsText(w, hand);
  w.endList();
  w.key("remainingDeck");
  writeCardsText(w, round.remainingDeck);
  w.key("phase");
  w.string(roundPhaseToJson(round.phase));
  w.key("turnSeat");
  w.integer(round.turnSeat);
  w.key("currentTrick");
  writeCurrentTrick(w, round.currentTrick);
  w.key("trickHistory");
  writeCompletedTricks(w, round.trickHistory);
  w.key("tricksWon");
  writeInts(w, round.tricksWon);
  w.key("voidSuits");
  writeSuitSets(w, round.voidSuits);
  if (round.winningTeam) {
    w.key("winningTeam");
    w.integer(*round.winningTeam);
  }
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

void writeMatchText(TextWriter& w, const MatchState& match) {
  w.beginObject();
  w.key("players");
  w.beginList();
  for (const PlayerInfo& p : match.players) {
    w.beginObject();
    w.key("seat");
    w.integer(p.seat);
    w.key("isBot");
    w.boolean(p.isBot);
    w.endObject();
  }
  w.endList();
  w.key("dealerSeat");
  w.integer(match.dealerSeat);
  w.key("roundWins");
  writeInts(w, match.roundWins);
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
  w.beginList();
  for (const std::string& line : match.log) w.string(line);
  w.endList();
  w.endObject();
}

std::string roundText(const RoundState& round) {
  TextWriter w;
  writeRoundText(w, round);
  return w.take();
}

std::string matchText(const MatchState& match) {
  TextWriter w;
  writeMatchText(w, match);
  return w.take();
}

std::string cardText(const Card& card) {
  TextWriter w;
  writeCardText(w, card);
  return w.take();
}

RoundState readRoundText(TextReader& r) {
  static constexpr std::array<const char*, 16> keys = {
      "roundNumber", "dealerSeat",   "hakemSeat", "trumpSuit", "deferredTrumpPosition", "hands",
      "remainingDeck", "phase",      "turnSeat",  "currentTrick", "trickHistory",       "tricksWon",
      "voidSuits",   "winningTeam", "kot",        "gKot"};
  // trumpSuit, deferredTrumpPosition, winningTeam, kot, gKot
  constexpr std::uint64_t optional = 1u << 3 | 1u << 4 | 1u << 13 | 1u << 14 | 1u << 15;
  RoundState round;
  std::string phase;
  readRecord(r, "round", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: round.roundNumber = r.readInt("key \"roundNumber\""); break;
      case 1: round.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 2: round.hakemSeat = r.readInt("key \"hakemSeat\""); break;
      case 3:
        if (null) round.trumpSuit.reset();
        else round.trumpSuit = suitFromJson(r.readString("key \"trumpSuit\""));
        break;
      case 4:
        if (null) round.deferredTrumpPosition.reset();
        else round.deferredTrumpPosition = r.readInt("key \"deferredTrumpPosition\"");
        break;
      case 5: round.hands = readHands(r); break;
      case 6: round.remainingDeck = readCardsText(r, "remainingDeck"); break;
      case 7: phase = r.readString("key \"phase\""); break;
      case 8: round.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 9: round.currentTrick = readCurrentTrickText(r); break;
      case 10: round.trickHistory = readCompletedTricks(r); break;
      case 11: round.tricksWon = readInts(r, "tricksWon"); break;
      case 12: round.voidSuits = readSuitSets(r); break;
      case 13:
        if (null) round.winningTeam.reset();
        else round.winningTeam = r.readInt("key \"winningTeam\"");
        break;
      case 14: round.kot = !null && r.readBool("key \"kot\""); break;
      default: round.gKot = !null && r.readBool("key \"gKot\""); break;
    }
  });
  round.phase = roundPhaseFromJson(phase);
  return round;
}

MatchView readMatchViewText(TextReader& r) {
  static constexpr std::array<const char*, 16> keys = {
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
      case 4:
        if (null) v.trumpSuit.reset();
        else v.trumpSuit = suitFromJson(r.readString("key \"trumpSuit\""));
        break;
      case 5:
        if (null) v.deferredTrumpPosition.reset();
        else v.deferredTrumpPosition = r.readInt("key \"deferredTrumpPosition\"");
        break;
      case 6: v.ownHand = readCardsText(r, "ownHand"); break;
      case 7: v.handSizes = readInts(r, "handSizes"); break;
      case 8: phase = r.readString("key \"phase\""); break;
      case 9: v.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 10: v.currentTrick = readCurrentTrickText(r); break;
      case 11: v.trickHistory = readCompletedTricks(r); break;
      case 12: v.tricksWon = readInts(r, "tricksWon"); break;
      case 13: v.roundWins = readInts(r, "roundWins"); break;
      case 14: v.roundNumber = r.readInt("key \"roundNumber\""); break;
      default: v.voidSuits = readSuitSets(r); break;
    }
  });
  v.phase = roundPhaseFromJson(phase);
  return v;
}

RoundActionResult decodeActionText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readActionReply(r); });
}

RoundActionResult readActionReply(TextReader& r) {
  static constexpr std::array<const char*, 4> keys = {"ok", "round", "error", "events"};
  // As decodeActionReply: "ok" must be exactly true; only then are "round"
  // and "events" read, and only otherwise "error". The engine writes "ok"
  // first, so the round is read in place; after it, from its own text.
  bool ok = false;
  std::optional<RoundState> round;
  std::string_view roundRaw, errorRaw, eventsRaw;
  readRecord(r, "action result", keys, 0xF, [&](size_t i, bool null) {
    switch (i) {
      case 0:
        if (null) {
          ok = false;
        } else if (r.peek() == TextReader::Kind::boolean) {
          ok = r.readBool("ok");
        } else {
          r.skip();
          ok = false;
        }
        break;
      case 1:
        round.reset();
        roundRaw = null ? std::string_view("null") : std::string_view();
        if (null) break;
        if (ok && r.peek() == TextReader::Kind::object) round = readRoundText(r);
        else roundRaw = r.rawValue();
        break;
      case 2: errorRaw = null ? std::string_view() : r.rawValue(); break;
      default: eventsRaw = null ? std::string_view() : r.rawValue(); break;
    }
  });
  if (!ok) {
    if (errorRaw.empty()) return RoundActionResult::rejected("illegal");
    TextReader e(errorRaw);
    return RoundActionResult::rejected(e.readString("key \"error\""));  // checked text: no finish needed
  }
  if (!round) {
    if (roundRaw.empty()) TextReader::missingKey("round");
    TextReader rr(roundRaw);
    if (rr.peek() != TextReader::Kind::object) rr.typeFailure("key \"round\"", "object");
    round = readRoundText(rr);
  }
  std::vector<Json> list;
  if (!eventsRaw.empty()) {
    Json parsed = parseJson(eventsRaw);
    expectList(parsed, "key \"events\"");
    list.reserve(parsed.size());
    for (Json& event : parsed) {
      expectObject(event, "event");
      list.push_back(std::move(event));
    }
  }
  return RoundActionResult::ok(std::move(*round), std::move(list));
}

MatchView decodeMatchViewText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readMatchViewText(r); });
}

}  // namespace zepo::game::quelt
