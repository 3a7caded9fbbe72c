/*
 * Writes and reads the pieces that game records are built from: cards, hands, plays, tricks, suit
 * sets, players and plain lists. Each piece has one writer and one reader template, used for both
 * JSON text and Json trees. On text, cards and plays are written as one block, and their readers
 * first try that exact spelling before going back to read the object key by key. List readers
 * share one loop: beginList tells whether there is a first element, nextElement whether another
 * follows. Macros near the end instantiate the templates for both forms, and the fromJson and
 * toJson functions wrap the tree versions.
 */
#include "app/game/card_text.hpp"

#include <charconv>
#include <cstring>
#include <type_traits>

namespace zepo::game {

namespace {

// Returns views of string literals, so the result stays valid for the whole run and spellCard may
// take its first character directly.
std::string_view suitLetter(Suit s) {
  switch (s) {
    case Suit::s: return "S";
    case Suit::h: return "H";
    case Suit::d: return "D";
    case Suit::c: return "C";
  }
  return "S";
}

// Builds the name a reader uses when it reports a failure: bidOrder becomes key "bidOrder", the
// same form as the literals passed elsewhere.
std::string keyName(const char* key) { return std::string("key \"") + key + "\""; }

// Room for a whole Quelt hand, a trick of the six Boli seats, the seats'
// hands and a round's tricks, so that reading one allocates once.
constexpr size_t kCardsReserve = 13;
// These sizes are only starting capacities. A longer list still reads correctly, at the cost of
// another allocation.
constexpr size_t kPlaysReserve = 6;
constexpr size_t kSeatsReserve = 6;
constexpr size_t kTricksReserve = 13;

// A card as the engine spells it: {"suit":"S","rank":14}.
constexpr std::string_view kCardHead = R"({"suit":")";
constexpr std::string_view kCardRank = R"(","rank":)";
// A play as the engine spells it: {"seat":1,"card":{...}}.
constexpr std::string_view kPlayHead = R"({"seat":)";
constexpr std::string_view kPlayCard = R"(,"card":)";

// Answers nullopt for an unknown letter instead of failing, so the quick path in readCardText can
// give up and leave the error to the slower one.
std::optional<Suit> suitOfLetter(char letter) {
  switch (letter) {
    case 'S': return Suit::s;
    case 'H': return Suit::h;
    case 'D': return Suit::d;
    case 'C': return Suit::c;
    default: return std::nullopt;
  }
}

// Spells a card at `at` as the engine does (at most kCardText bytes) and
// returns the end.
constexpr size_t kCardText = 32;
// The longest card is 9 bytes of head, 1 letter, 9 bytes up to the rank, 11 for the rank and 1
// closing brace: 31, which fits kCardText. A longer key or a new field means raising that limit,
// as nothing here checks it.
char* spellCard(char* at, const Card& card) {
  std::memcpy(at, kCardHead.data(), kCardHead.size());
  at += kCardHead.size();
  *at++ = suitLetter(card.suit)[0];
  std::memcpy(at, kCardRank.data(), kCardRank.size());
  at += kCardRank.size();
  // Eleven characters hold any 32-bit int, the longest being -2147483648, so to_chars has room and
  // its error code is not looked at.
  at = std::to_chars(at, at + 11, card.rank).ptr;
  *at++ = '}';
  return at;
}

// The engine's compact spellings come in one step on the text road.
template <class Writer>
constexpr bool kSpellsText = std::is_same_v<Writer, TextWriter>;

template <class Writer>
void writePlays(Writer& w, const std::vector<TrickPlay>& plays) {
  w.beginList();
  for (const TrickPlay& p : plays) writeTrickPlayText(w, p);
  w.endList();
}

template <class Reader>
std::vector<TrickPlay> readPlays(Reader& r) {
  std::vector<TrickPlay> plays;
  bool more = r.beginList("key \"plays\"");
  // Reserving only when there is a first element keeps an empty trick free of allocation.
  if (more) plays.reserve(kPlaysReserve);
  for (; more; more = r.nextElement()) plays.push_back(readTrickPlayText(r));
  return plays;
}

}  // namespace

// ---------------------------------------------------------------- writing

template <class Writer>
void writeCardText(Writer& w, const Card& card) {
  // Being if constexpr, the branch not chosen is never instantiated, so a tree writer does not
  // need a raw function. Both branches must describe the same keys in the same order.
  if constexpr (kSpellsText<Writer>) {
    char text[kCardText];
    w.raw(std::string_view(text, static_cast<size_t>(spellCard(text, card) - text)));
  } else {
    w.beginObject();
    w.key("suit");
    w.string(suitLetter(card.suit));
    w.key("rank");
    w.integer(card.rank);
    w.endObject();
  }
}

template <class Writer>
void writeCardsText(Writer& w, const std::vector<Card>& cards) {
  w.beginList();
  for (const Card& c : cards) writeCardText(w, c);
  w.endList();
}

// An empty hand is still written as an empty list, so the hands after it keep their index.
template <class Writer>
void writeHandsText(Writer& w, const std::vector<std::vector<Card>>& hands) {
  w.beginList();
  for (const auto& hand : hands) writeCardsText(w, hand);
  w.endList();
}

template <class Writer>
void writeIntsText(Writer& w, const std::vector<int>& values) {
  w.beginList();
  for (int v : values) w.integer(v);
  w.endList();
}

template <class Writer>
void writeTrickPlayText(Writer& w, const TrickPlay& p) {
  if constexpr (kSpellsText<Writer>) {
    // The play adds 8 bytes of head, up to 11 for the seat, 8 before the card and 1 closing brace
    // to the card's 31. That makes 59 of the 64 bytes available.
    char text[kCardText + 32];
    char* at = text;
    std::memcpy(at, kPlayHead.data(), kPlayHead.size());
    at += kPlayHead.size();
    at = std::to_chars(at, at + 11, p.seat).ptr;
    std::memcpy(at, kPlayCard.data(), kPlayCard.size());
    // spellCard writes straight into this buffer and returns the new end, so the closing brace of
    // the play lands right behind that of the card.
    at = spellCard(at + kPlayCard.size(), p.card);
    *at++ = '}';
    w.raw(std::string_view(text, static_cast<size_t>(at - text)));
  } else {
    w.beginObject();
    w.key("seat");
    w.integer(p.seat);
    w.key("card");
    writeCardText(w, p.card);
    w.endObject();
  }
}

template <class Writer>
void writeCurrentTrickText(Writer& w, const CurrentTrick& t) {
  w.beginObject();
  w.key("leadSeat");
  w.integer(t.leadSeat);
  w.key("plays");
  writePlays(w, t.plays);
  w.endObject();
}

// Same shape as the current trick with winnerSeat between the lead and the plays; a trick still in
// progress has no such key.
template <class Writer>
void writeCompletedTrickText(Writer& w, const CompletedTrick& t) {
  w.beginObject();
  w.key("leadSeat");
  w.integer(t.leadSeat);
  w.key("winnerSeat");
  w.integer(t.winnerSeat);
  w.key("plays");
  writePlays(w, t.plays);
  w.endObject();
}

template <class Writer>
void writeCompletedTricksText(Writer& w, const std::vector<CompletedTrick>& tricks) {
  w.beginList();
  for (const CompletedTrick& t : tricks) writeCompletedTrickText(w, t);
  w.endList();
}

template <class Writer>
void writeSuitSetsText(Writer& w, const std::vector<SuitSet>& sets) {
  w.beginList();
  // Each set becomes an inner list of suit letters. An empty set is written as an empty list and
  // not skipped, which keeps the outer positions intact.
  for (const SuitSet& set : sets) {
    w.beginList();
    for (Suit s : set) w.string(suitLetter(s));
    w.endList();
  }
  w.endList();
}

// Leaves out the name on purpose of the format: readPlayerText treats that key as optional, so
// this output can be read back, with an empty name.
template <class Writer>
void writePlayerText(Writer& w, const PlayerInfo& p) {
  w.beginObject();
  w.key("seat");
  w.integer(p.seat);
  w.key("isBot");
  w.boolean(p.isBot);
  w.endObject();
}

template <class Writer>
void writePlayersText(Writer& w, const std::vector<PlayerInfo>& players) {
  w.beginList();
  for (const PlayerInfo& p : players) writePlayerText(w, p);
  w.endList();
}

template <class Writer>
void writeStringsText(Writer& w, const std::vector<std::string>& texts) {
  w.beginList();
  for (const std::string& t : texts) w.string(t);
  w.endList();
}

template <class Writer>
void writeSuitOrNullText(Writer& w, const std::optional<Suit>& suit) {
  if (suit) w.string(suitLetter(*suit));
  else w.null();
}

template <class Writer>
void writeIntOrNullText(Writer& w, const std::optional<int>& value) {
  if (value) w.integer(*value);
  else w.null();
}

std::string cardText(const Card& card) {
  TextWriter w(TextWriter::kSmallCapacity);
  writeCardText(w, card);
  return w.take();
}

std::string cardsText(const std::vector<Card>& cards) {
  TextWriter w(TextWriter::kSmallCapacity);
  writeCardsText(w, cards);
  return w.take();
}

// The result is itself a JSON value: Suit::h gives the letter H in quotes, and no suit gives null.
std::string suitArgumentText(const std::optional<Suit>& suit) {
  TextWriter w(TextWriter::kSmallCapacity);
  writeSuitOrNullText(w, suit);
  return w.take();
}

// ---------------------------------------------------------------- reading

template <class Reader>
Card readCardText(Reader& r) {
  // The engine's own spelling in one step; anything else key by key.
  const size_t start = r.position();
  if (r.takeLiteral(kCardHead)) {
    if (const std::optional<Suit> suit = suitOfLetter(r.at())) {
      // at() only looks at the letter, so the position is moved one character forward by hand to
      // step over it.
      r.rewind(r.position() + 1);
      // Only a rank that begins with a digit stays on the quick path. A minus sign, a space or
      // anything else drops to the key-by-key read, which decides what to accept.
      if (r.takeLiteral(kCardRank) && r.at() >= '0' && r.at() <= '9') {
        const int rank = r.readInt("key \"rank\"");
        if (r.takeLiteral("}")) return Card{*suit, rank};
      }
    }
    // By now the head and perhaps the letter and rank have been consumed. Without going back, the
    // record reader would start in the middle of the object.
    r.rewind(start);
  }
  static constexpr std::array<std::string_view, 2> keys = {"suit", "rank"};
  Card c;
  // The callback keeps one character and a size instead of the reader's view, so nothing refers to
  // the reader's text once the rank is read. Keys may come in either order, so the suit is
  // converted after the record.
  char letter[2] = {0, 0};
  size_t letterSize = 0;
  readRecord(r, "card", keys, 0, [&](size_t i, bool) {
    if (i == 0) {
      const std::string_view s = r.readStringView("key \"suit\"");
      // An empty text or a longer one such as "SX" gets size 2, so suitFromJson sees two
      // characters and cannot mistake it for the letter S.
      letterSize = s.size() == 1 ? 1 : 2;  // only one letter can name a suit
      letter[0] = s.empty() ? 0 : s[0];
    } else {
      c.rank = r.readInt("key \"rank\"");
    }
  });
  c.suit = suitFromJson(std::string_view(letter, letterSize));
  return c;
}

// Here what is the name reported if the value is not a list; the cards inside report under their
// own names.
template <class Reader>
std::vector<Card> readCardsText(Reader& r, std::string_view what) {
  std::vector<Card> cards;
  bool more = r.beginList(what);
  if (more) cards.reserve(kCardsReserve);
  for (; more; more = r.nextElement()) cards.push_back(readCardText(r));
  return cards;
}

template <class Reader>
std::vector<std::vector<Card>> readHandsText(Reader& r, std::string_view what) {
  std::vector<std::vector<Card>> hands;
  bool more = r.beginList(what);
  if (more) hands.reserve(kSeatsReserve);
  // The inner lists pass the same name along, so a fault in one hand is reported under the name of
  // the whole list.
  for (; more; more = r.nextElement()) hands.push_back(readCardsText(r, what));
  return hands;
}

template <class Reader>
std::vector<int> readIntsText(Reader& r, const char* key) {
  std::vector<int> out;
  const std::string what = keyName(key);
  for (bool more = r.beginList(what); more; more = r.nextElement()) out.push_back(r.readInt(what));
  return out;
}

template <class Reader>
TrickPlay readTrickPlayText(Reader& r) {
  const size_t start = r.position();
  // The same quick path as for a card, one level up: the fixed head, a seat that begins with a
  // digit, the card and the closing brace. The card inside may itself take either path.
  if (r.takeLiteral(kPlayHead) && r.at() >= '0' && r.at() <= '9') {
    const int seat = r.readInt("key \"seat\"");
    if (r.takeLiteral(kPlayCard)) {
      const Card card = readCardText(r);
      if (r.takeLiteral("}")) return TrickPlay{seat, card};
    }
  }
  // Undoes whatever was matched, even a whole card when something other than the closing brace
  // follows it. The play is then read again from its first character, and the seat and card from
  // the failed try are dropped.
  r.rewind(start);
  static constexpr std::array<std::string_view, 2> keys = {"seat", "card"};
  TrickPlay p;
  readRecord(r, "play", keys, 0, [&](size_t i, bool) {
    if (i == 0) p.seat = r.readInt("key \"seat\"");
    else p.card = readCardText(r);
  });
  return p;
}

template <class Reader>
CurrentTrick readCurrentTrickText(Reader& r) {
  static constexpr std::array<std::string_view, 2> keys = {"leadSeat", "plays"};
  CurrentTrick t;
  readRecord(r, "current trick", keys, 0, [&](size_t i, bool) {
    if (i == 0) t.leadSeat = r.readInt("key \"leadSeat\"");
    else t.plays = readPlays(r);
  });
  return t;
}

template <class Reader>
CompletedTrick readCompletedTrickText(Reader& r) {
  static constexpr std::array<std::string_view, 3> keys = {"leadSeat", "winnerSeat", "plays"};
  CompletedTrick t;
  // The mask is 0, so a completed trick must have its winnerSeat; there is no optional winner in
  // this record.
  readRecord(r, "completed trick", keys, 0, [&](size_t i, bool) {
    if (i == 0) t.leadSeat = r.readInt("key \"leadSeat\"");
    else if (i == 1) t.winnerSeat = r.readInt("key \"winnerSeat\"");
    else t.plays = readPlays(r);
  });
  return t;
}

template <class Reader>
std::vector<CompletedTrick> readCompletedTricksText(Reader& r) {
  std::vector<CompletedTrick> tricks;
  bool more = r.beginList("key \"trickHistory\"");
  if (more) tricks.reserve(kTricksReserve);
  for (; more; more = r.nextElement()) tricks.push_back(readCompletedTrickText(r));
  return tricks;
}

template <class Reader>
std::vector<SuitSet> readSuitSetsText(Reader& r, std::string_view what) {
  std::vector<SuitSet> sets;
  bool more = r.beginList(what);
  if (more) sets.reserve(kSeatsReserve);
  for (; more; more = r.nextElement()) {
    // The reference stays valid during the inner loop because that loop adds only to this set,
    // never to sets. The set is added before its letters are read, so an empty inner list still
    // yields an entry.
    SuitSet& set = sets.emplace_back();
    for (bool letters = r.beginList(what); letters; letters = r.nextElement())
      set.insert(suitFromJson(r.readStringView(what)));
  }
  return sets;
}

template <class Reader>
PlayerInfo readPlayerText(Reader& r) {
  static constexpr std::array<std::string_view, 3> keys = {"seat", "name", "isBot"};
  PlayerInfo p;
  // 0x2 is bit 1, the name. The engine's players come without one because writePlayerText does not
  // send it, and a null is read as an empty name.
  readRecord(r, "player", keys, 0x2, [&](size_t i, bool null) {
    if (i == 0) p.seat = r.readInt("key \"seat\"");
    else if (i == 1) p.name = null ? std::string() : r.readString("key \"name\"");
    else p.isBot = r.readBool("key \"isBot\"");
  });
  return p;
}

template <class Reader>
std::vector<PlayerInfo> readPlayersText(Reader& r) {
  std::vector<PlayerInfo> players;
  for (bool more = r.beginList("players"); more; more = r.nextElement()) players.push_back(readPlayerText(r));
  return players;
}

template <class Reader>
std::vector<std::string> readStringsText(Reader& r, const char* key) {
  std::vector<std::string> out;
  for (bool more = r.beginList(keyName(key)); more; more = r.nextElement()) out.push_back(r.readString(key));
  return out;
}

// The flag comes from the record callback. On null the reader is left alone, so callers must pass
// the flag on and not call readInt themselves for an optional key.
template <class Reader>
std::optional<int> readOptionalInt(Reader& r, std::string_view what, bool null) {
  if (null) return std::nullopt;
  return r.readInt(what);
}

template <class Reader>
std::optional<Suit> readOptionalSuit(Reader& r, std::string_view what, bool null) {
  if (null) return std::nullopt;
  return suitFromJson(r.readStringView(what));
}

std::vector<Json> readEventsText(std::string_view raw, EventCopy copy) {
  std::vector<Json> list;
  // No text at all means no events; returning here avoids asking the reader for a list that is not
  // there.
  if (raw.empty()) return list;
  TextReader r(raw);  // a value already checked
  for (bool more = r.beginList("key \"events\""); more; more = r.nextElement()) {
    // With asObjects each event must be a JSON object, and the check comes before the value is
    // read so that the failure is raised at the event. With unchanged any JSON value is taken.
    if (copy == EventCopy::asObjects && r.peek() != TextReader::Kind::object) r.typeFailure("event", "object");
    list.push_back(readJsonValue(r));
  }
  return list;
}

// Only a real boolean true counts as success. A null, a number or the text "true" gives false;
// values of another kind are skipped so that the reader can go on to the next key.
bool readOkText(TextReader& r, bool null) {
  if (null) return false;
  if (r.peek() == TextReader::Kind::boolean) return r.readBool("ok");
  r.skip();
  return false;
}

// The readers for both kinds of reader.
#define ZEPO_CARD_READERS(Reader)                                                                      \
  template Card readCardText(Reader&);                                                                 \
  template std::vector<Card> readCardsText(Reader&, std::string_view);                                 \
  template std::vector<std::vector<Card>> readHandsText(Reader&, std::string_view);                    \
  template std::vector<int> readIntsText(Reader&, const char*);                                        \
  template TrickPlay readTrickPlayText(Reader&);                                                       \
  template CurrentTrick readCurrentTrickText(Reader&);                                                 \
  template CompletedTrick readCompletedTrickText(Reader&);                                             \
  template std::vector<CompletedTrick> readCompletedTricksText(Reader&);                               \
  template std::vector<SuitSet> readSuitSetsText(Reader&, std::string_view);                           \
  template PlayerInfo readPlayerText(Reader&);                                                         \
  template std::vector<PlayerInfo> readPlayersText(Reader&);                                           \
  template std::vector<std::string> readStringsText(Reader&, const char*);                             \
  template std::optional<int> readOptionalInt(Reader&, std::string_view, bool);                        \
  template std::optional<Suit> readOptionalSuit(Reader&, std::string_view, bool);
// One use per kind of reader. A new reader template has to be added to the macro's list, or other
// source files that call it will not link; the same holds for the writers below.
ZEPO_CARD_READERS(TextReader)
ZEPO_CARD_READERS(TreeReader)
#undef ZEPO_CARD_READERS

#define ZEPO_CARD_WRITERS(Writer)                                                                      \
  template void writeCardText(Writer&, const Card&);                                                   \
  template void writeCardsText(Writer&, const std::vector<Card>&);                                     \
  template void writeHandsText(Writer&, const std::vector<std::vector<Card>>&);                        \
  template void writeIntsText(Writer&, const std::vector<int>&);                                       \
  template void writeTrickPlayText(Writer&, const TrickPlay&);                                         \
  template void writeCurrentTrickText(Writer&, const CurrentTrick&);                                   \
  template void writeCompletedTrickText(Writer&, const CompletedTrick&);                               \
  template void writeCompletedTricksText(Writer&, const std::vector<CompletedTrick>&);                 \
  template void writeSuitSetsText(Writer&, const std::vector<SuitSet>&);                               \
  template void writePlayerText(Writer&, const PlayerInfo&);                                           \
  template void writePlayersText(Writer&, const std::vector<PlayerInfo>&);                             \
  template void writeStringsText(Writer&, const std::vector<std::string>&);                            \
  template void writeSuitOrNullText(Writer&, const std::optional<Suit>&);                              \
  template void writeIntOrNullText(Writer&, const std::optional<int>&);
ZEPO_CARD_WRITERS(TextWriter)
ZEPO_CARD_WRITERS(TreeWriter)
#undef ZEPO_CARD_WRITERS

// ---------------------------------------------------------------- trees

Card Card::fromJson(const Json& json) { return readTree(json, readCardText<TreeReader>); }

// Uses the tree instantiation, so the card is built key by key and the 32-byte text buffer plays
// no part.
Json Card::toJson() const { return treeOf(writeCardText<TreeWriter>, *this); }

TrickPlay TrickPlay::fromJson(const Json& json) { return readTree(json, readTrickPlayText<TreeReader>); }

Json TrickPlay::toJson() const { return treeOf(writeTrickPlayText<TreeWriter>, *this); }

CurrentTrick CurrentTrick::fromJson(const Json& json) { return readTree(json, readCurrentTrickText<TreeReader>); }

Json CurrentTrick::toJson() const { return treeOf(writeCurrentTrickText<TreeWriter>, *this); }

CompletedTrick CompletedTrick::fromJson(const Json& json) {
  // The same reader as for text replies, so a tree and a reply are held to the same required keys.
  return readTree(json, readCompletedTrickText<TreeReader>);
}

Json CompletedTrick::toJson() const { return treeOf(writeCompletedTrickText<TreeWriter>, *this); }

PlayerInfo PlayerInfo::fromJson(const Json& json) { return readTree(json, readPlayerText<TreeReader>); }

Json PlayerInfo::toJson() const { return treeOf(writePlayerText<TreeWriter>, *this); }

// readTree hands its callback only the reader, so a lambda carries the list's name along for error
// messages.
std::vector<Card> cardsFromJson(const Json& list, std::string_view what) {
  return readTree(list, [&](TreeReader& r) { return readCardsText(r, what); });
}

std::vector<std::vector<Card>> handsFromJson(const Json& list, std::string_view what) {
  return readTree(list, [&](TreeReader& r) { return readHandsText(r, what); });
}

std::vector<CompletedTrick> completedTricksFromJson(const Json& list) {
  return readTree(list, readCompletedTricksText<TreeReader>);
}

std::vector<SuitSet> suitSetsFromJson(const Json& list, std::string_view what) {
  return readTree(list, [&](TreeReader& r) { return readSuitSetsText(r, what); });
}

std::vector<PlayerInfo> playersFromJson(const Json& list) { return readTree(list, readPlayersText<TreeReader>); }

}  // namespace zepo::game
