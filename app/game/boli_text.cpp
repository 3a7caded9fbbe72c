/*
 * Writes Boli's round, match and seat views as the engine's JSON and reads them back, with one
 * writer template and one reader template per record. Run with TextWriter or TextReader they work
 * on text, with TreeWriter or TreeReader on a Json tree, so both forms share the same keys. A
 * reader hands readRecord a key table, a bit mask of the optional keys and a callback that
 * receives a key's index in that table, so table, mask and switch must change together. The decode
 * functions run the readers over whole replies, and the records' fromJson and toJson run the same
 * templates over trees.
 */
#include "app/game/boli_text.hpp"

#include <array>

namespace zepo::game::boli {

namespace {

// The caller has already written the key, so a missing bid must still put a value there; it
// becomes an explicit null.
template <class Writer>
void writeBid(Writer& w, const std::optional<Bid>& bid) {
  if (!bid) {
    w.null();
    return;
  }
  w.beginObject();
  w.key("seat");
  w.integer(bid->seat);
  w.key("amount");
  w.integer(bid->amount);
  w.endObject();
}

// bidderSucceeded has three states on the wire: true, false, or null when the optional is empty.
// An empty one must not be written as false, since readOutcome keeps the two apart.
template <class Writer>
void writeOutcome(Writer& w, const HandOutcome& o) {
  w.beginObject();
  w.key("awardedTeam");
  w.integer(o.awardedTeam);
  w.key("points");
  w.integer(o.points);
  w.key("bidderSucceeded");
  if (o.bidderSucceeded) w.boolean(*o.bidderSucceeded);
  else w.null();
  w.endObject();
}

// The auction and trump fields both views carry, in their key order; the
// round spells them out with its bid order and step among them.
template <class Writer, class View>
void writeAuction(Writer& w, const View& v) {
  // Adds its keys to an object the caller has already opened and will close, so there is no
  // beginObject here and the views can put their own keys before and after.
  w.key("phase");
  w.string(roundPhaseToJson(v.phase));
  w.key("biddingRound");
  w.integer(v.biddingRound);
  w.key("bidMinimum");
  w.integer(v.bidMinimum);
  w.key("highestBid");
  writeBid(w, v.highestBid);
  w.key("bidTurnSeat");
  w.integer(v.bidTurnSeat);
  w.key("bidderSeat");
  writeIntOrNullText(w, v.bidderSeat);
  w.key("queltSuit");
  writeSuitOrNullText(w, v.queltSuit);
  w.key("pendingQueltSeat");
  writeIntOrNullText(w, v.pendingQueltSeat);
}

// The caller's record callback passes the null flag on. A null returns at once without touching
// the reader; otherwise the mask of 0 makes neither key optional.
template <class Reader>
std::optional<Bid> readBid(Reader& r, bool null) {
  static constexpr std::array<std::string_view, 2> keys = {"seat", "amount"};
  if (null) return std::nullopt;
  Bid bid;
  readRecord(r, "key \"highestBid\"", keys, 0, [&](size_t i, bool) {
    if (i == 0) bid.seat = r.readInt("key \"seat\"");
    else bid.amount = r.readInt("key \"amount\"");
  });
  return bid;
}

template <class Reader>
std::optional<HandOutcome> readOutcome(Reader& r, bool null) {
  static constexpr std::array<std::string_view, 3> keys = {"awardedTeam", "points", "bidderSucceeded"};
  if (null) return std::nullopt;
  HandOutcome o;
  // 0x4 is bit 2, the third key, so bidderSucceeded alone may be missing or null; the callback
  // then clears it instead of reading a boolean.
  readRecord(r, "key \"outcome\"", keys, 0x4, [&](size_t i, bool absent) {
    if (i == 0) o.awardedTeam = r.readInt("key \"awardedTeam\"");
    else if (i == 1) o.points = r.readInt("key \"points\"");
    else if (absent) o.bidderSucceeded.reset();
    else o.bidderSucceeded = r.readBool("key \"bidderSucceeded\"");
  });
  return o;
}

// The auction keys of both views, in the order writeAuction writes them;
// optional: highestBid, bidderSeat, queltSuit, pendingQueltSeat.
constexpr size_t kAuctionKeys = 8;
// Bits count from "phase" as 0, so the value is 8 + 32 + 64 + 128 = 232. Both views place two keys
// ahead of the auction and shift the mask left by 2, which moves highestBid from bit 3 to bit 5.
constexpr std::uint64_t kAuctionOptional = 1u << 3 | 1u << 5 | 1u << 6 | 1u << 7;
// A macro of bare literals, because it is spliced into the middle of two array initialisers. Its
// order must match the cases of readAuction, and its length must match kAuctionKeys, or the keys
// after it in both views shift to wrong indexes.
#define ZEPO_BOLI_AUCTION_KEYS                                                                     \
  "phase", "biddingRound", "bidMinimum", "highestBid", "bidTurnSeat", "bidderSeat", "queltSuit", \
      "pendingQueltSeat"

// Reads the auction key at `index` (0 to kAuctionKeys - 1) into the view;
// the phase is kept as text until the record is read.
template <class Reader, class View>
void readAuction(Reader& r, size_t index, bool null, View& v, std::string& phase) {
  switch (index) {
    case 0: phase = r.readString("key \"phase\""); break;
    case 1: v.biddingRound = r.readInt("key \"biddingRound\""); break;
    case 2: v.bidMinimum = r.readInt("key \"bidMinimum\""); break;
    case 3: v.highestBid = readBid(r, null); break;
    case 4: v.bidTurnSeat = r.readInt("key \"bidTurnSeat\""); break;
    case 5: v.bidderSeat = readOptionalInt(r, "key \"bidderSeat\"", null); break;
    case 6: v.queltSuit = readOptionalSuit(r, "key \"queltSuit\"", null); break;
    // This is index 7. Both callers check the range before subtracting their offset, so no index
    // beyond it arrives here.
    default: v.pendingQueltSeat = readOptionalInt(r, "key \"pendingQueltSeat\"", null); break;
  }
}

// The match's standing, as the match and both views write it.
template <class Writer, class Record>
void writeStanding(Writer& w, const Record& v) {
  w.key("leadingTeam");
  w.integer(v.leadingTeam);
  w.key("lead");
  w.integer(v.lead);
  w.key("handNumber");
  w.integer(v.handNumber);
}

}  // namespace

// Keys go out in the same order as the table in readRoundText. The auction fields are written one
// by one instead of through writeAuction because bidOrder and bidStep sit between highestBid and
// bidTurnSeat.
template <class Writer>
void writeRoundText(Writer& w, const RoundState& round) {
  w.beginObject();
  w.key("handNumber");
  w.integer(round.handNumber);
  w.key("dealerSeat");
  w.integer(round.dealerSeat);
  w.key("phase");
  w.string(roundPhaseToJson(round.phase));
  w.key("biddingRound");
  w.integer(round.biddingRound);
  w.key("bidMinimum");
  w.integer(round.bidMinimum);
  w.key("highestBid");
  writeBid(w, round.highestBid);
  w.key("bidOrder");
  writeIntsText(w, round.bidOrder);
  w.key("bidStep");
  w.integer(round.bidStep);
  w.key("bidTurnSeat");
  w.integer(round.bidTurnSeat);
  w.key("bidderSeat");
  writeIntOrNullText(w, round.bidderSeat);
  w.key("queltSuit");
  writeSuitOrNullText(w, round.queltSuit);
  w.key("pendingQueltSeat");
  writeIntOrNullText(w, round.pendingQueltSeat);
  w.key("hands");
  writeHandsText(w, round.hands);
  w.key("remainingDeck");
  writeCardsText(w, round.remainingDeck);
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
  // The reader marks this key optional with bit 19, so a round written without it reads back with
  // an empty outcome.
  if (round.outcome) {
    w.key("outcome");
    writeOutcome(w, *round.outcome);
  }
  w.endObject();
}

// The players go out through writePlayersText, which writes seat and isBot but no name, so a match
// read back from this text has lost its names until they are merged in again by seat.
template <class Writer>
void writeMatchText(Writer& w, const MatchState& match) {
  w.beginObject();
  w.key("players");
  writePlayersText(w, match.players);
  w.key("dealerSeat");
  w.integer(match.dealerSeat);
  writeStanding(w, match);
  w.key("status");
  w.string(matchStatusToJson(match.status));
  // Unlike the optionals of the round's auction, an empty winner writes no key at all;
  // readMatchText allows for that with bit 6 of its mask.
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

// Beyond what writePlayerViewText sends, this view carries teammateSeats, handSizes, trickHistory
// and voidSuits. Cards in hand appear only under ownHand; handSizes is a list of plain integers.
template <class Writer>
void writeMatchViewText(Writer& w, const MatchView& v) {
  w.beginObject();
  w.key("seat");
  w.integer(v.seat);
  w.key("teammateSeats");
  writeIntsText(w, v.teammateSeats);
  w.key("dealerSeat");
  w.integer(v.dealerSeat);
  writeAuction(w, v);
  w.key("ownHand");
  writeCardsText(w, v.ownHand);
  w.key("handSizes");
  writeIntsText(w, v.handSizes);
  w.key("turnSeat");
  w.integer(v.turnSeat);
  w.key("currentTrick");
  writeCurrentTrickText(w, v.currentTrick);
  w.key("trickHistory");
  writeCompletedTricksText(w, v.trickHistory);
  w.key("tricksWon");
  writeIntsText(w, v.tricksWon);
  w.key("voidSuits");
  writeSuitSetsText(w, v.voidSuits);
  writeStanding(w, v);
  w.endObject();
}

// The smaller of the two views. A field added here also needs a key in readPlayerViewText, where
// it may move the case numbers that follow.
template <class Writer>
void writePlayerViewText(Writer& w, const PlayerView& v) {
  w.beginObject();
  w.key("seat");
  w.integer(v.seat);
  w.key("dealerSeat");
  w.integer(v.dealerSeat);
  writeAuction(w, v);
  w.key("ownHand");
  writeCardsText(w, v.ownHand);
  w.key("turnSeat");
  w.integer(v.turnSeat);
  w.key("currentTrick");
  writeCurrentTrickText(w, v.currentTrick);
  w.key("tricksWon");
  writeIntsText(w, v.tricksWon);
  writeStanding(w, v);
  w.endObject();
}

// Naming the TextWriter instantiation selects the version that spells each card and play in one
// step instead of key by key.
std::string roundText(const RoundState& round) { return textOf(writeRoundText<TextWriter>, round); }

std::string matchText(const MatchState& match) { return textOf(writeMatchText<TextWriter>, match); }

std::string matchViewText(const MatchView& view) { return textOf(writeMatchViewText<TextWriter>, view); }

// Reads the twenty keys by their index in the table. Keys outside the optional mask have to be
// there, and the mask's bits are those same indexes, so inserting a key in the middle means
// renumbering both the cases and the shifts.
template <class Reader>
RoundState readRoundText(Reader& r) {
  static constexpr std::array<std::string_view, 20> keys = {
      "handNumber",    "dealerSeat", "phase",        "biddingRound", "bidMinimum", "highestBid", "bidOrder",
      "bidStep",       "bidTurnSeat", "bidderSeat",  "queltSuit",    "pendingQueltSeat", "hands",
      "remainingDeck", "turnSeat",   "currentTrick", "trickHistory", "tricksWon",  "voidSuits",  "outcome"};
  // highestBid, bidderSeat, queltSuit, pendingQueltSeat, outcome
  constexpr std::uint64_t optional = 1u << 5 | 1u << 9 | 1u << 10 | 1u << 11 | 1u << 19;
  RoundState round;
  std::string phase;
  readRecord(r, "round", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: round.handNumber = r.readInt("key \"handNumber\""); break;
      case 1: round.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 2: phase = r.readString("key \"phase\""); break;
      case 3: round.biddingRound = r.readInt("key \"biddingRound\""); break;
      case 4: round.bidMinimum = r.readInt("key \"bidMinimum\""); break;
      // The null flag matters only for the optional keys, here 5, 9, 10, 11 and 19; each of those
      // passes it to a helper that returns an empty optional without reading.
      case 5: round.highestBid = readBid(r, null); break;
      case 6: round.bidOrder = readIntsText(r, "bidOrder"); break;
      case 7: round.bidStep = r.readInt("key \"bidStep\""); break;
      case 8: round.bidTurnSeat = r.readInt("key \"bidTurnSeat\""); break;
      case 9: round.bidderSeat = readOptionalInt(r, "key \"bidderSeat\"", null); break;
      case 10: round.queltSuit = readOptionalSuit(r, "key \"queltSuit\"", null); break;
      case 11: round.pendingQueltSeat = readOptionalInt(r, "key \"pendingQueltSeat\"", null); break;
      case 12: round.hands = readHandsText(r); break;
      case 13: round.remainingDeck = readCardsText(r, "remainingDeck"); break;
      case 14: round.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 15: round.currentTrick = readCurrentTrickText(r); break;
      case 16: round.trickHistory = readCompletedTricksText(r); break;
      case 17: round.tricksWon = readIntsText(r, "tricksWon"); break;
      case 18: round.voidSuits = readSuitSetsText(r); break;
      // Index 19, the last key in the table. A key appended after it would land here too unless it
      // gets a case of its own.
      default: round.outcome = readOutcome(r, null); break;
    }
  });
  // The phase is turned into its enum only after all keys have been handled, so the callback
  // merely stores the text.
  round.phase = roundPhaseFromJson(phase);
  return round;
}

// Reads a match with its round nested inside. Only winner and log are optional; a match without a
// round is not accepted, as bit 7 is not in the mask.
template <class Reader>
MatchState readMatchText(Reader& r) {
  static constexpr std::array<std::string_view, 9> keys = {"players", "dealerSeat", "leadingTeam",
                                                      "lead",    "handNumber", "status",
                                                      "winner",  "round",      "log"};
  constexpr std::uint64_t optional = 1u << 6 | 1u << 8;  // winner, log
  MatchState m;
  readRecord(r, "match", keys, optional, [&](size_t i, bool null) {
    switch (i) {
      case 0: m.players = readPlayersText(r); break;
      case 1: m.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 2: m.leadingTeam = r.readInt("key \"leadingTeam\""); break;
      case 3: m.lead = r.readInt("key \"lead\""); break;
      case 4: m.handNumber = r.readInt("key \"handNumber\""); break;
      case 5: m.status = matchStatusFromJson(r.readString("key \"status\"")); break;
      case 6: m.winner = readOptionalInt(r, "key \"winner\"", null); break;
      case 7:
        // Checking the kind first lets a wrong type be reported under the match's key "round",
        // before the nested record reader starts on the value.
        if (r.peek() != TextReader::Kind::object) r.typeFailure("key \"round\"", "object");
        m.round = readRoundText(r);
        break;
      default:
        // A null log gives an empty list instead of a failure. The clear keeps that true whatever
        // the list held before.
        if (null) m.log.clear();
        else m.log = readStringsText(r, "log");
        break;
    }
  });
  return m;
}

// The table has 21 entries: two of its own, the eight auction keys at 2 to 9, and eleven more
// starting with dealerSeat at 10. This is why the cases jump from 1 to 10.
template <class Reader>
MatchView readMatchViewText(Reader& r) {
  static constexpr std::array<std::string_view, 21> keys = {
      "seat",     "teammateSeats", ZEPO_BOLI_AUCTION_KEYS, "dealerSeat", "ownHand",  "handSizes",
      "turnSeat", "currentTrick",  "trickHistory",         "tricksWon",  "voidSuits", "leadingTeam",
      "lead",     "handNumber"};
  constexpr size_t kAuction = 2;  // the auction's first key
  MatchView v;
  std::string phase;
  // Shifting by kAuction lines the auction mask up with this table: bits 3, 5, 6 and 7 become 5,
  // 7, 8 and 9, which are highestBid, bidderSeat, queltSuit and pendingQueltSeat.
  readRecord(r, "match view", keys, kAuctionOptional << kAuction, [&](size_t i, bool null) {
    // Auction indexes leave the callback here. For example, index 7 becomes 5, which readAuction
    // takes as bidderSeat.
    if (i >= kAuction && i < kAuction + kAuctionKeys) return readAuction(r, i - kAuction, null, v, phase);
    switch (i) {
      case 0: v.seat = r.readInt("key \"seat\""); break;
      case 1: v.teammateSeats = readIntsText(r, "teammateSeats"); break;
      case 10: v.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 11: v.ownHand = readCardsText(r, "ownHand"); break;
      case 12: v.handSizes = readIntsText(r, "handSizes"); break;
      case 13: v.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 14: v.currentTrick = readCurrentTrickText(r); break;
      case 15: v.trickHistory = readCompletedTricksText(r); break;
      case 16: v.tricksWon = readIntsText(r, "tricksWon"); break;
      case 17: v.voidSuits = readSuitSetsText(r); break;
      case 18: v.leadingTeam = r.readInt("key \"leadingTeam\""); break;
      case 19: v.lead = r.readInt("key \"lead\""); break;
      default: v.handNumber = r.readInt("key \"handNumber\""); break;
    }
  });
  v.phase = roundPhaseFromJson(phase);
  return v;
}

// Here the table has 17 entries, with the auction again at 2 to 9. The numbers after it differ
// from the match view: index 10 is ownHand here but dealerSeat there, so cases cannot be copied
// between the two readers.
template <class Reader>
PlayerView readPlayerViewText(Reader& r) {
  static constexpr std::array<std::string_view, 17> keys = {
      "seat",     "dealerSeat",   ZEPO_BOLI_AUCTION_KEYS, "ownHand", "turnSeat",
      "currentTrick", "tricksWon", "leadingTeam",         "lead",    "handNumber"};
  constexpr size_t kAuction = 2;
  PlayerView v;
  std::string phase;
  readRecord(r, "player view", keys, kAuctionOptional << kAuction, [&](size_t i, bool null) {
    // The same split as in readMatchViewText; it works because kAuction is 2 in both tables, with
    // seat and dealerSeat ahead of the auction in this one.
    if (i >= kAuction && i < kAuction + kAuctionKeys) return readAuction(r, i - kAuction, null, v, phase);
    switch (i) {
      case 0: v.seat = r.readInt("key \"seat\""); break;
      case 1: v.dealerSeat = r.readInt("key \"dealerSeat\""); break;
      case 10: v.ownHand = readCardsText(r, "ownHand"); break;
      case 11: v.turnSeat = r.readInt("key \"turnSeat\""); break;
      case 12: v.currentTrick = readCurrentTrickText(r); break;
      case 13: v.tricksWon = readIntsText(r, "tricksWon"); break;
      case 14: v.leadingTeam = r.readInt("key \"leadingTeam\""); break;
      case 15: v.lead = r.readInt("key \"lead\""); break;
      default: v.handNumber = r.readInt("key \"handNumber\""); break;
    }
  });
  v.phase = roundPhaseFromJson(phase);
  return v;
}

#undef ZEPO_BOLI_AUCTION_KEYS

// EventCopy::unchanged takes the events as they are, with no demand that each be a JSON object.
RoundActionResult decodeActionText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) {
    return readActionReplyText<RoundState>(r, readRoundText<TextReader>, EventCopy::unchanged);
  });
}

MatchWithEvents decodeHandResultText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) {
    return readMatchReplyText<MatchState>(r, readMatchText<TextReader>, EventCopy::unchanged);
  });
}

// Passes nullopt where the other reply readers pass an EventCopy, which leaves the events unread,
// and keeps only the match from the result.
MatchState decodeCreatedMatchText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) {
    return readCreatedMatchText<MatchState>(r, readMatchText<TextReader>, std::nullopt).match;
  });
}

MatchView decodeMatchViewText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readMatchViewText(r); });
}

PlayerView decodePlayerViewText(std::string_view reply) {
  return readWholeText(reply, [](TextReader& r) { return readPlayerViewText(r); });
}

// The template bodies are visible only in this source file, so other files can link only against
// the instantiations listed here. A new record needs a line for both writers and both readers.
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

Bid Bid::fromJson(const Json& json) {
  // Dereferencing is sound because readBid returns an empty optional only when its null flag is
  // true, and false is passed here.
  return readTree(json, [](TreeReader& r) { return *readBid(r, false); });
}

Json Bid::toJson() const {
  TreeWriter w;
  // writeBid takes an optional, so the bid is wrapped in one. It is always filled, so this never
  // produces null.
  writeBid(w, std::optional<Bid>(*this));
  return w.take();
}

HandOutcome HandOutcome::fromJson(const Json& json) {
  // As with Bid, the false flag means readOutcome returns a filled optional or does not return at
  // all.
  return readTree(json, [](TreeReader& r) { return *readOutcome(r, false); });
}

Json HandOutcome::toJson() const { return treeOf(writeOutcome<TreeWriter>, *this); }

RoundState RoundState::fromJson(const Json& json) { return readTree(json, readRoundText<TreeReader>); }

Json RoundState::toJson() const { return treeOf(writeRoundText<TreeWriter>, *this); }

MatchState MatchState::fromJson(const Json& json) { return readTree(json, readMatchText<TreeReader>); }

Json MatchState::toJson() const { return treeOf(writeMatchText<TreeWriter>, *this); }

PlayerView PlayerView::fromJson(const Json& json) { return readTree(json, readPlayerViewText<TreeReader>); }

Json PlayerView::toJson() const { return treeOf(writePlayerViewText<TreeWriter>, *this); }

MatchView MatchView::fromJson(const Json& json) { return readTree(json, readMatchViewText<TreeReader>); }

Json MatchView::toJson() const { return treeOf(writeMatchViewText<TreeWriter>, *this); }

}  // namespace zepo::game::boli
