/*
 * Turns the round and match records into JSON and back, and names phases, suits and events.
 * Decoding a suit, card, play or completed trick first tries one exact compact spelling on the
 * unread text and advances the reader only on a match; other text goes to the general reading from
 * the same position. On the way out, cards and plays are spelled into a stack buffer, while the
 * larger records are written field by field. The key names and the compact spellings have to agree
 * between the two halves.
 */
#include "engine/types.hpp"

#include <charconv>
#include <cstring>

namespace zepo::types {

using json::optional_key;
using json::Reader;
using json::Writer;
using K = std::string_view;

char suit_letter(Suit s) noexcept {
  // Indexed by the enum's values, S = 0 to C = 3; the mask keeps any other value inside the table.
  static constexpr char kLetters[4] = {'S', 'H', 'D', 'C'};
  return kLetters[static_cast<unsigned>(s) & 3];
}

std::string_view phase_name(RoundPhase p) noexcept {
  switch (p) {
    case RoundPhase::AwaitingCut: return "awaiting_cut";
    case RoundPhase::AwaitingTrump: return "awaiting_trump";
    case RoundPhase::AwaitingDeferredReveal: return "awaiting_deferred_reveal";
    case RoundPhase::Playing: return "playing";
    case RoundPhase::Complete: return "complete";
  }
  return "awaiting_cut";
}

// ---- decoding ----

namespace {

bool suit_of_letter(char letter, Suit& v) {
  switch (letter) {
    case 'S': v = Suit::S; return true;
    case 'H': v = Suit::H; return true;
    case 'D': v = Suit::D; return true;
    case 'C': v = Suit::C; return true;
    default: return false;
  }
}

// A plain integer no greater than 255 spelled at s[i] (no sign, no leading
// zero); i moves past its digits. The caller checks the byte that must
// follow, which rules out fractions, exponents and a digit after a zero.
bool spelled_uint8(std::string_view s, size_t& i, uint8_t& v) {
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  unsigned n = static_cast<unsigned>(s[i++] - '0');
  if (n != 0) {
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      n = n * 10 + static_cast<unsigned>(s[i++] - '0');
      // Testing after each digit means n never passes 2559, so it cannot wrap: 256 fails on its
      // third digit.
      if (n > UINT8_MAX) return false;
    }
  }
  v = static_cast<uint8_t>(n);
  return true;
}

// Whether s goes on with `text` from `at`.
bool spelled_at(std::string_view s, size_t at, std::string_view text) {
  return s.size() >= at && s.size() - at >= text.size() && std::memcmp(s.data() + at, text.data(), text.size()) == 0;
}

// The compact spellings the exports and the application write, taken at
// once: {"suit":"S","rank":14} and {"seat":1,"card":{...}}. Each gives the
// bytes it took, or 0 when the text is spelled any other way (spaces, other
// key order, escapes), which the key-by-key reading then takes with the same
// result.
size_t compact_card(std::string_view s, Card& v) {
  static constexpr std::string_view kHead = R"({"suit":")", kRank = R"(","rank":)";
  Suit suit;
  // The head takes 9 bytes, the letter 1 and the rank key 9, so the rank starts at 19; one digit
  // and the closing brace make 21 the shortest text. The length test also covers the direct read
  // of s[9]. A card of rank 14 gives 22.
  if (s.size() < 21 || !spelled_at(s, 0, kHead) || !suit_of_letter(s[9], suit) || !spelled_at(s, 10, kRank))
    return 0;
  size_t i = 19;
  uint8_t rank;
  if (!spelled_uint8(s, i, rank) || i >= s.size() || s[i] != '}') return 0;
  // Written only after the whole text matched, so a failed attempt leaves v as it was for the
  // general reading.
  v.suit = suit;
  v.rank = rank;
  return i + 1;
}

size_t compact_play(std::string_view s, TrickPlay& v) {
  static constexpr std::string_view kHead = R"({"seat":)", kCard = R"(,"card":)";
  if (!spelled_at(s, 0, kHead)) return 0;
  size_t i = kHead.size();
  // Takes any value up to 255, not only seats 0 to 3; the round actions mask or check a seat
  // before indexing with it.
  uint8_t seat;
  if (!spelled_uint8(s, i, seat) || !spelled_at(s, i, kCard)) return 0;
  i += kCard.size();
  Card card;
  // compact_card counts from the start of its own view, so its result is added to i. With a
  // one-digit seat the card begins at byte 17: 8 for the head, 1 digit, 8 for the card key.
  const size_t taken = compact_card(s.substr(i), card);
  if (taken == 0) return 0;
  i += taken;
  if (i >= s.size() || s[i] != '}') return 0;
  v.seat = seat;
  v.card = card;
  return i + 1;
}

// {"leadSeat":0,"winnerSeat":2,"plays":[...]} with every play compact.
size_t compact_completed_trick(std::string_view s, CompletedTrick& v) {
  static constexpr std::string_view kHead = R"({"leadSeat":)", kWinner = R"(,"winnerSeat":)",
                                    kPlays = R"(,"plays":[)";
  if (!spelled_at(s, 0, kHead)) return 0;
  size_t i = kHead.size();
  uint8_t lead, winner;
  if (!spelled_uint8(s, i, lead) || !spelled_at(s, i, kWinner)) return 0;
  i += kWinner.size();
  if (!spelled_uint8(s, i, winner) || !spelled_at(s, i, kPlays)) return 0;
  i += kPlays.size();
  std::vector<TrickPlay> plays;
  if (i < s.size() && s[i] != ']') {
    plays.reserve(6);
    for (;;) {
      TrickPlay play;
      const size_t taken = compact_play(s.substr(i), play);
      // One play spelled otherwise, or a comma with no play after it, gives up the whole trick.
      // The plays read so far are local and dropped, and the general reading starts again from the
      // trick's first byte.
      if (taken == 0) return 0;
      plays.push_back(play);
      i += taken;
      if (i < s.size() && s[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
  }
  if (!spelled_at(s, i, "]}")) return 0;
  v.lead_seat = lead;
  v.winner_seat = winner;
  v.plays = std::move(plays);
  return i + 2;
}

}  // namespace

void decode(Reader& r, Suit& v) {
  const std::string_view ahead = r.ahead();
  // suit_of_letter writes v only for a known letter, so a miss leaves it alone and the string
  // reading below decides, for example on an escaped letter.
  if (ahead.size() >= 3 && ahead[0] == '"' && ahead[2] == '"' && suit_of_letter(ahead[1], v)) {
    r.advance(3);
    return;
  }
  std::string scratch;
  const std::string_view s = r.read_string(scratch);
  if (s.size() == 1 && suit_of_letter(s[0], v)) return;
  r.fail("not a suit");
}

void decode(Reader& r, Card& v) {
  // A count of 0 means no match and nothing consumed, so the reading by keys starts at the same
  // byte. Text with rank before suit, as encode writes it when keys are sorted, goes that way.
  if (const size_t taken = compact_card(r.ahead(), v)) {
    r.advance(taken);
    return;
  }
  static constexpr std::array<K, 2> keys = {"suit", "rank"};
  // The callback's i is the key's position in keys, not its place in the text, so the branches
  // must follow the array's order.
  json::read_record(r, keys, 0, [&](size_t i) {
    if (i == 0)
      decode(r, v.suit);
    else
      json::decode(r, v.rank);
  });
}

void decode(Reader& r, TrickPlay& v) {
  if (const size_t taken = compact_play(r.ahead(), v)) {
    r.advance(taken);
    return;
  }
  static constexpr std::array<K, 2> keys = {"seat", "card"};
  json::read_record(r, keys, 0, [&](size_t i) {
    if (i == 0)
      json::decode(r, v.seat);
    else
      decode(r, v.card);
  });
}

void decode(Reader& r, CurrentTrick& v) {
  static constexpr std::array<K, 2> keys = {"leadSeat", "plays"};
  json::read_record(r, keys, 0, [&](size_t i) {
    if (i == 0)
      json::decode(r, v.lead_seat);
    else
      json::decode(r, v.plays);
  });
}

void decode(Reader& r, CompletedTrick& v) {
  if (const size_t taken = compact_completed_trick(r.ahead(), v)) {
    r.advance(taken);
    return;
  }
  static constexpr std::array<K, 3> keys = {"leadSeat", "winnerSeat", "plays"};
  json::read_record(r, keys, 0, [&](size_t i) {
    switch (i) {
      case 0: json::decode(r, v.lead_seat); break;
      case 1: json::decode(r, v.winner_seat); break;
      default: json::decode(r, v.plays); break;
    }
  });
}

void decode(Reader& r, PlayerInfo& v) {
  static constexpr std::array<K, 2> keys = {"seat", "isBot"};
  json::read_record(r, keys, 0, [&](size_t i) {
    if (i == 0)
      json::decode(r, v.seat);
    else
      json::decode(r, v.is_bot);
  });
}

void decode(Reader& r, SuitSet& v) {
  // insert only adds bits, so the old ones must go first. The suits S, D, S then give 1 | 4 = 5.
  v.bits = 0;
  r.begin_array();
  for (bool first = true; r.next_element(first);) {
    Suit s;
    decode(r, s);
    v.insert(s);
  }
}

void decode(Reader& r, RoundPhase& v) {
  std::string scratch;
  const std::string_view s = r.read_string(scratch);
  // Compares with phase_name, so both directions share one spelling. The bound of 4 is the value
  // of Complete: a phase added after it needs the bound raised, or its name is rejected.
  for (int i = 0; i <= 4; ++i) {
    if (s == phase_name(static_cast<RoundPhase>(i))) {
      v = static_cast<RoundPhase>(i);
      return;
    }
  }
  r.fail("not a round phase");
}

void decode(Reader& r, RoundState& v) {
  static constexpr std::array<K, 16> keys = {
      "roundNumber", "dealerSeat",  "hakemSeat",    "trumpSuit", "deferredTrumpPosition",
      "hands",       "remainingDeck", "phase",      "turnSeat",  "currentTrick",
      "trickHistory", "tricksWon",  "voidSuits",    "winningTeam", "kot",
      "gKot"};
  // Marks trumpSuit, deferredTrumpPosition, winningTeam, kot and gKot by their index in keys. A
  // key inserted before one of them shifts these numbers and the cases below alike.
  constexpr uint64_t optional = optional_key(3) | optional_key(4) | optional_key(13) |
                                optional_key(14) | optional_key(15);
  // Starts from defaults, so an optional key left out of the text reads as none rather than
  // keeping what v held before.
  v = RoundState{};
  json::read_record(r, keys, optional, [&](size_t i) {
    switch (i) {
      case 0: json::decode(r, v.round_number); break;
      case 1: json::decode(r, v.dealer_seat); break;
      case 2: json::decode(r, v.hakem_seat); break;
      case 3: json::decode(r, v.trump_suit); break;
      case 4: json::decode(r, v.deferred_trump_position); break;
      case 5: json::decode(r, v.hands); break;
      case 6: json::decode(r, v.remaining_deck); break;
      case 7: decode(r, v.phase); break;
      case 8: json::decode(r, v.turn_seat); break;
      case 9: decode(r, v.current_trick); break;
      case 10: json::decode(r, v.trick_history); break;
      case 11: json::decode(r, v.tricks_won); break;
      case 12: json::decode(r, v.void_suits); break;
      case 13: json::decode(r, v.winning_team); break;
      case 14: json::decode(r, v.kot); break;
      default: json::decode(r, v.g_kot); break;
    }
  });
}

void decode(Reader& r, MatchStatus& v) {
  std::string scratch;
  const std::string_view s = r.read_string(scratch);
  if (s == "in_progress") {
    v = MatchStatus::InProgress;
  } else if (s == "complete") {
    v = MatchStatus::Complete;
  } else {
    r.fail("not a match status");
  }
}

void decode(Reader& r, MatchState& v) {
  static constexpr std::array<K, 7> keys = {"players", "dealerSeat", "roundWins", "roundNumber",
                                            "status",  "winner",     "round"};
  // The reset does the same for winner, the one optional key here at index 5, when v is reused.
  v = MatchState{};
  json::read_record(r, keys, optional_key(5), [&](size_t i) {
    switch (i) {
      case 0: json::decode(r, v.players); break;
      case 1: json::decode(r, v.dealer_seat); break;
      case 2: json::decode(r, v.round_wins); break;
      case 3: json::decode(r, v.round_number); break;
      case 4: decode(r, v.status); break;
      case 5: json::decode(r, v.winner); break;
      default: decode(r, v.round); break;
    }
  });
}

// ---- encoding ----

void encode(Writer& w, Suit v) {
  const char letter[1] = {suit_letter(v)};
  w.string(std::string_view(letter, 1));
}

// The small records below write their keys in byte order when the writer
// sorts keys (the same text, with nothing left to reorder).

namespace {

// Spells the small records in one go (the bytes the field-by-field writes
// give): at most kSpelled bytes each.
constexpr size_t kSpelled = 48;

// Three bytes hold the largest value, 255, and ptr is the end of the digits, so 7 moves on by one
// byte. No terminator is written.
char* spell_uint8(char* at, uint8_t v) { return std::to_chars(at, at + 3, v).ptr; }

char* spell_text(char* at, std::string_view text) {
  std::memcpy(at, text.data(), text.size());
  return at + text.size();
}

char* spell_card(char* at, const Card& v, bool sorted) {
  // Sorted output puts rank before suit; both branches give the same number of bytes.
  if (sorted) {
    at = spell_uint8(spell_text(at, R"({"rank":)"), v.rank);
    at = spell_text(at, R"(,"suit":")");
    *at++ = suit_letter(v.suit);
    return spell_text(at, R"("})");
  }
  // This order must stay the one compact_card expects, or cards still decode but no longer by the
  // short path.
  at = spell_text(at, R"({"suit":")");
  *at++ = suit_letter(v.suit);
  at = spell_uint8(spell_text(at, R"(","rank":)"), v.rank);
  *at++ = '}';
  return at;
}

char* spell_play(char* at, const TrickPlay& v, bool sorted) {
  if (sorted) {
    at = spell_card(spell_text(at, R"({"card":)"), v.card, true);
    at = spell_uint8(spell_text(at, R"(,"seat":)"), v.seat);
    *at++ = '}';
    return at;
  }
  at = spell_uint8(spell_text(at, R"({"seat":)"), v.seat);
  at = spell_card(spell_text(at, R"(,"card":)"), v.card, false);
  *at++ = '}';
  return at;
}

}  // namespace

void encode(Writer& w, const Card& v) {
  // The text has no terminator, so its length comes from the end pointer: H10 takes 22 bytes.
  char text[kSpelled];
  w.raw(std::string_view(text, static_cast<size_t>(spell_card(text, v, w.sorts_keys()) - text)));
}

void encode(Writer& w, const TrickPlay& v) {
  // The longest play needs 43 bytes: 8 for the seat key, 3 digits, 8 for the card key, 23 for a
  // card with a three-digit rank and 1 brace. Longer key names need kSpelled checked again, since
  // the spelling helpers write without a limit.
  char text[kSpelled];
  w.raw(std::string_view(text, static_cast<size_t>(spell_play(text, v, w.sorts_keys()) - text)));
}

void encode(Writer& w, const CurrentTrick& v) {
  w.begin_object();
  w.field("leadSeat", v.lead_seat);
  w.field("plays", v.plays);
  w.end_object();
}

void encode(Writer& w, const CompletedTrick& v) {
  w.begin_object();
  w.field("leadSeat", v.lead_seat);
  // In byte order plays comes before winnerSeat; the other branch keeps the order that
  // compact_completed_trick reads.
  if (w.sorts_keys()) {
    w.field("plays", v.plays);
    w.field("winnerSeat", v.winner_seat);
  } else {
    w.field("winnerSeat", v.winner_seat);
    w.field("plays", v.plays);
  }
  w.end_object();
}

void encode(Writer& w, const PlayerInfo& v) {
  w.begin_object();
  if (w.sorts_keys()) {
    w.field("isBot", v.is_bot);
    w.field("seat", v.seat);
  } else {
    w.field("seat", v.seat);
    w.field("isBot", v.is_bot);
  }
  w.end_object();
}

void encode(Writer& w, SuitSet v) {
  w.begin_array();
  // The fixed walk ignores the order of insertion: bits 5, however built, gives S and then D.
  for (Suit s : kSuits) {
    if (v.contains(s)) encode(w, s);
  }
  w.end_array();
}

void encode(Writer& w, RoundPhase v) { w.string(phase_name(v)); }

void encode(Writer& w, const RoundState& v) {
  w.begin_object();
  w.field("roundNumber", v.round_number);
  w.field("dealerSeat", v.dealer_seat);
  w.field("hakemSeat", v.hakem_seat);
  // field keeps the key even with no trump, whereas field_if on the next line drops it. Swapping
  // one for the other changes the text of each state without that value.
  w.field("trumpSuit", v.trump_suit);
  w.field_if("deferredTrumpPosition", v.deferred_trump_position);
  w.field("hands", v.hands);
  w.field("remainingDeck", v.remaining_deck);
  w.field("phase", v.phase);
  w.field("turnSeat", v.turn_seat);
  w.field("currentTrick", v.current_trick);
  w.field("trickHistory", v.trick_history);
  w.field("tricksWon", v.tricks_won);
  w.field("voidSuits", v.void_suits);
  w.field_if("winningTeam", v.winning_team);
  w.field_if("kot", v.kot);
  w.field_if("gKot", v.g_kot);
  w.end_object();
}

namespace {
// Fills the object that the GameEvent encode opens and closes, with the type first. std::visit
// needs an overload for each alternative, so an event added to EventData without one does not
// compile.
struct EventWriter {
  Writer& w;
  void operator()(const events::RoundStarted& e) const {
    w.field("type", "round_started");
    w.field("roundNumber", e.round_number);
    w.field("dealerSeat", e.dealer_seat);
    w.field("hakemSeat", e.hakem_seat);
  }
  void operator()(const events::DeckCut& e) const {
    w.field("type", "deck_cut");
    w.field("seat", e.seat);
    w.field("cutIndex", e.cut_index);
  }
  void operator()(const events::HandsDealt& e) const {
    w.field("type", "hands_dealt");
    w.field("hands", e.hands);
  }
  void operator()(const events::TrumpDeclared& e) const {
    w.field("type", "trump_declared");
    w.field("hakemSeat", e.hakem_seat);
    w.field("suit", e.suit);
  }
  void operator()(const events::TrumpDeferred& e) const {
    w.field("type", "trump_deferred");
    w.field("hakemSeat", e.hakem_seat);
    w.field("position", e.position);
  }
  void operator()(const events::TrumpRevealed& e) const {
    w.field("type", "trump_revealed");
    w.field("hakemSeat", e.hakem_seat);
    w.field("suit", e.suit);
    w.field("revealedCard", e.revealed_card);
    w.field("position", e.position);
  }
  void operator()(const events::CardPlayed& e) const {
    w.field("type", "card_played");
    w.field("seat", e.seat);
    w.field("card", e.card);
  }
  void operator()(const events::TrickWon& e) const {
    w.field("type", "trick_won");
    w.field("winnerSeat", e.winner_seat);
    w.field("leadSeat", e.lead_seat);
  }
  void operator()(const events::RoundWon& e) const {
    w.field("type", "round_won");
    w.field("team", e.team);
    w.field("kot", e.kot);
    w.field("gKot", e.g_kot);
    w.field("tricks", e.tricks);
  }
  void operator()(const events::MatchWon& e) const {
    w.field("type", "match_won");
    w.field("team", e.team);
  }
};

// Repeats the type strings of EventWriter, and nothing ties the two together: a name changed in
// one must be changed in the other.
struct EventTypeName {
  std::string_view operator()(const events::RoundStarted&) const { return "round_started"; }
  std::string_view operator()(const events::DeckCut&) const { return "deck_cut"; }
  std::string_view operator()(const events::HandsDealt&) const { return "hands_dealt"; }
  std::string_view operator()(const events::TrumpDeclared&) const { return "trump_declared"; }
  std::string_view operator()(const events::TrumpDeferred&) const { return "trump_deferred"; }
  std::string_view operator()(const events::TrumpRevealed&) const { return "trump_revealed"; }
  std::string_view operator()(const events::CardPlayed&) const { return "card_played"; }
  std::string_view operator()(const events::TrickWon&) const { return "trick_won"; }
  std::string_view operator()(const events::RoundWon&) const { return "round_won"; }
  std::string_view operator()(const events::MatchWon&) const { return "match_won"; }
};
}  // namespace

std::string_view event_type(const GameEvent& e) noexcept { return std::visit(EventTypeName{}, e.data); }

void encode(Writer& w, const GameEvent& v) {
  w.begin_object();
  std::visit(EventWriter{w}, v.data);
  w.end_object();
}

void encode(Writer& w, MatchStatus v) {
  w.string(v == MatchStatus::Complete ? "complete" : "in_progress");
}

void encode(Writer& w, const MatchState& v) {
  w.begin_object();
  w.field("players", v.players);
  w.field("dealerSeat", v.dealer_seat);
  w.field("roundWins", v.round_wins);
  w.field("roundNumber", v.round_number);
  w.field("status", v.status);
  w.field_if("winner", v.winner);
  // The full round state is nested under one key, so the text of a match also carries hands, deck
  // and trick history. decode takes it in its default case, index 6.
  w.field("round", v.round);
  w.end_object();
}

}  // namespace zepo::types
