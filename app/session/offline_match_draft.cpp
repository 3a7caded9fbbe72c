/*
 * Converts a saved offline match between its struct and JSON, and separately judges whether the
 * values fit together as a match. Reading looks at shape: fromJson tests the schema version, then
 * the types, and turns an exception into no draft. validateOfflineDraft looks at meaning: it
 * measures the roster against the seat count of the game, then gives the match JSON to that game's
 * check function, which parses it with the game's own model and walks the result. Findings go into
 * one Checker, which also remembers the cards seen so far, so a Checker serves a single draft.
 */
#include "app/session/offline_match_draft.hpp"

#include <cstdint>
#include <set>

#include "app/game/boli_model.hpp"
#include "app/game/quelt_model.hpp"
#include "app/rt/log.hpp"

namespace zepo::session {

namespace {

int optionalIntOr(const Json& object, const char* key, int fallback) {
  return game::optionalInt(object, key).value_or(fallback);
}

// A missing key and an explicit null both give the fallback, but a present value of another type
// throws, and fromJson then drops the whole draft. A number written as 5.0 counts as the wrong
// type here.
std::int64_t optionalInt64Or(const Json& object, const char* key, std::int64_t fallback) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_number_integer()) {
    throw game::TypeError(std::string("key \"") + key + "\": expected integer, got " + game::jsonTypeName(*it));
  }
  return it->get<std::int64_t>();
}

}  // namespace

Json OfflinePlayerSlot::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["name"] = name;
  out["isBot"] = isBot;
  if (avatarId) out["avatarId"] = *avatarId;
  return out;
}

OfflinePlayerSlot OfflinePlayerSlot::fromJson(const Json& json) {
  game::expectObject(json, "player slot");
  OfflinePlayerSlot slot;
  slot.seat = game::requireInt(json, "seat");
  // Only the seat is required. A slot without a name gets an empty one, and a slot without isBot
  // is read as a human.
  slot.name = game::optionalString(json, "name").value_or("");
  slot.isBot = game::optionalBool(json, "isBot", false);
  slot.avatarId = game::optionalString(json, "avatarId");
  return slot;
}

OfflinePlayerSlot OfflinePlayerSlot::fromPlayer(const game::PlayerInfo& player) {
  // This and toPlayer fill the structs by position, so the order seat, name, isBot, avatarId has
  // to match both declarations.
  return OfflinePlayerSlot{player.seat, player.name, player.isBot, player.avatarId};
}

game::PlayerInfo OfflinePlayerSlot::toPlayer() const { return game::PlayerInfo{seat, name, isBot, avatarId}; }

Json OfflineMatchDraft::toJson() const {
  Json out = Json::object();
  out["schemaVersion"] = kSchemaVersion;
  out["gameType"] = gameTypeToJson(gameType);
  out["aiLevel"] = aiLevel;
  out["mySeat"] = mySeat;
  Json slots = Json::array();
  for (const auto& slot : players) slots.push_back(slot.toJson());
  out["players"] = std::move(slots);
  out["savedAt"] = savedAt;
  out["match"] = match;
  return out;
}

bool OfflineMatchDraft::hasCurrentSchema(const Json& json) {
  if (!json.is_object()) return false;
  auto version = json.find("schemaVersion");
  // Comparing as a double lets 1 and 1.0 pass, while 1.5 is refused instead of being cut down to
  // 1.
  return version != json.end() && version->is_number() && version->get<double>() == kSchemaVersion;
}

std::optional<OfflineMatchDraft> OfflineMatchDraft::fromJson(const Json& json) {
  if (!hasCurrentSchema(json)) return std::nullopt;
  try {
    OfflineMatchDraft draft;
    auto type = game::optionalString(json, "gameType");
    // A draft that names no game is read as Quelt, so it is later validated with four seats and
    // ranks from 2.
    draft.gameType = type ? gameTypeFromJson(*type) : GameType::quelt;
    draft.aiLevel = optionalIntOr(json, "aiLevel", 3);
    draft.mySeat = optionalIntOr(json, "mySeat", 0);
    for (const Json& slot : game::requireList(json, "players")) draft.players.push_back(OfflinePlayerSlot::fromJson(slot));
    draft.savedAt = optionalInt64Or(json, "savedAt", 0);
    // Any object is accepted here, even an empty one. Its fields are first read in
    // validateOfflineDraft, so a draft returned from here may still be unusable.
    draft.match = game::requireObject(json, "match");
    return draft;
  } catch (const std::exception& e) {
    rt::debugPrint(std::string("OfflineMatchDraft.fromJson failed: ") + e.what());
    return std::nullopt;
  }
}

namespace {

// Collects the first problem found.
struct Checker {
  // 4 for Quelt and 6 for Boli; valid seats run from 0 to seats - 1.
  int seats;
  // Lowest rank in the deck, 2 for Quelt and 3 for Boli. The highest is 14 in both.
  int minRank;
  std::optional<std::string> problem;
  // Suit and rank of the cards met so far. Hands, remaining deck, current trick and history all
  // add to this one set, so a card still in a hand after it was played is found as a duplicate.
  std::set<std::pair<int, int>> cards;

  void fail(const std::string& what) {
    // Checking goes on after a failure, so code after a failed check must still cope with the bad
    // data; only the first text is kept.
    if (!problem) problem = what;
  }
  void seat(int s, const char* what) {
    if (s < 0 || s >= seats) fail(std::string(what) + " " + std::to_string(s) + " is not a seat");
  }
  void optSeat(const std::optional<int>& s, const char* what) {
    if (s) seat(*s, what);
  }
  // Both bounds are inclusive: with 0 and 13, a value of 13 passes and 14 fails.
  void range(long long v, long long lo, long long hi, const char* what) {
    if (v < lo || v > hi) fail(std::string(what) + " " + std::to_string(v) + " is out of range");
  }
  void team(const std::optional<int>& t, const char* what) {
    if (t) range(*t, 0, 1, what);
  }
  void card(const game::Card& c) {
    range(c.rank, minRank, 14, "card rank");
    if (!cards.insert({static_cast<int>(c.suit), c.rank}).second) fail("a card appears twice");
  }
  void cardList(const std::vector<game::Card>& list) {
    for (const auto& c : list) card(c);
  }
  void trick(const game::CurrentTrick& t) {
    seat(t.leadSeat, "trick lead seat");
    // A full trick with one play for each seat still passes; one play more is refused.
    if (static_cast<int>(t.plays.size()) > seats) fail("too many plays in the current trick");
    for (const auto& p : t.plays) {
      seat(p.seat, "play seat");
      card(p.card);
    }
  }
  void history(const std::vector<game::CompletedTrick>& tricks) {
    for (const auto& t : tricks) {
      seat(t.leadSeat, "trick lead seat");
      seat(t.winnerSeat, "trick winner seat");
      if (static_cast<int>(t.plays.size()) > seats) fail("too many plays in a trick");
      for (const auto& p : t.plays) {
        seat(p.seat, "play seat");
        card(p.card);
      }
    }
  }
  void players(const std::vector<game::PlayerInfo>& list) {
    if (static_cast<int>(list.size()) != seats) {
      fail("the match has " + std::to_string(list.size()) + " players");
      return;
    }
    // The count already equals the number of seats, so distinct seats in range mean that no seat
    // is left empty. Players at 0, 1, 2 and 2 fail on the second 2.
    std::set<int> seen;
    for (const auto& p : list) {
      seat(p.seat, "player seat");
      if (!seen.insert(p.seat).second) fail("a seat appears twice among the match players");
    }
  }
  void sized(std::size_t actual, std::size_t wanted, const char* what) {
    if (actual != wanted) fail(std::string(what) + " has " + std::to_string(actual) + " entries");
  }
};

void checkQuelt(const Json& json, Checker& c) {
  // A match of the wrong shape throws here, and validateOfflineDraft turns the exception into its
  // reason text.
  auto m = game::quelt::MatchState::fromJson(json);
  c.players(m.players);
  c.seat(m.dealerSeat, "dealer seat");
  c.sized(m.roundWins.size(), 2, "roundWins");
  for (int w : m.roundWins) c.range(w, 0, 255, "round wins");
  c.range(m.roundNumber, 0, INT32_MAX, "round number");
  c.team(m.winner, "winner");
  const auto& r = m.round;
  c.range(r.roundNumber, 0, INT32_MAX, "round number");
  c.seat(r.dealerSeat, "dealer seat");
  c.seat(r.hakemSeat, "hakem seat");
  c.seat(r.turnSeat, "turn seat");
  // These are the two positions that OfflineQueltSession::deferTrump accepts; a new one must be
  // added in both places or its saved match will not load.
  if (r.deferredTrumpPosition && *r.deferredTrumpPosition != 11 && *r.deferredTrumpPosition != 13) {
    c.fail("deferred trump position " + std::to_string(*r.deferredTrumpPosition));
  }
  // Hands are indexed by seat during play, so their number must be exact, even if some are empty.
  c.sized(r.hands.size(), 4, "hands");
  for (const auto& hand : r.hands) c.cardList(hand);
  c.cardList(r.remainingDeck);
  c.trick(r.currentTrick);
  c.history(r.trickHistory);
  c.sized(r.tricksWon.size(), 2, "tricksWon");
  // Ranks 2 to 14 in four suits make 52 cards, which is 13 tricks of four.
  for (int t : r.tricksWon) c.range(t, 0, 13, "tricks won");
  c.sized(r.voidSuits.size(), 4, "voidSuits");
  c.team(r.winningTeam, "winning team");
}

void checkBoli(const Json& json, Checker& c) {
  auto m = game::boli::MatchState::fromJson(json);
  c.players(m.players);
  c.seat(m.dealerSeat, "dealer seat");
  // A leading team of 0 or 1 is required even when the lead is 0.
  c.range(m.leadingTeam, 0, 1, "leading team");
  c.range(m.lead, 0, INT32_MAX, "lead");
  c.range(m.handNumber, 0, INT32_MAX, "hand number");
  c.team(m.winner, "winner");
  const auto& r = m.round;
  c.range(r.handNumber, 0, INT32_MAX, "hand number");
  c.seat(r.dealerSeat, "dealer seat");
  c.range(r.biddingRound, 0, 255, "bidding round");
  c.range(r.bidMinimum, 0, INT32_MAX, "bid minimum");
  if (r.highestBid) {
    c.seat(r.highestBid->seat, "bidder seat");
    c.range(r.highestBid->amount, 0, INT32_MAX, "bid amount");
  }
  // The bid order may be shorter than six or empty, unlike the hands, which must number exactly
  // six.
  if (r.bidOrder.size() > 6) c.fail("bid order has " + std::to_string(r.bidOrder.size()) + " entries");
  for (int s : r.bidOrder) c.seat(s, "bid order seat");
  c.range(r.bidStep, 0, INT32_MAX, "bid step");
  c.seat(r.bidTurnSeat, "bid turn seat");
  // The bidder and the pending seat are checked only when present, whereas the two turn seats must
  // hold a valid seat in any phase.
  c.optSeat(r.bidderSeat, "bidder seat");
  c.optSeat(r.pendingQueltSeat, "pending trump seat");
  c.sized(r.hands.size(), 6, "hands");
  for (const auto& hand : r.hands) c.cardList(hand);
  c.cardList(r.remainingDeck);
  c.seat(r.turnSeat, "turn seat");
  c.trick(r.currentTrick);
  c.history(r.trickHistory);
  c.sized(r.tricksWon.size(), 2, "tricksWon");
  // Ranks 3 to 14 in four suits make 48 cards, which is eight tricks of six.
  for (int t : r.tricksWon) c.range(t, 0, 8, "tricks won");
  c.sized(r.voidSuits.size(), 6, "voidSuits");
  if (r.outcome) {
    c.range(r.outcome->awardedTeam, 0, 1, "awarded team");
    c.range(r.outcome->points, 0, INT32_MAX, "points");
  }
}

}  // namespace

std::optional<std::string> validateOfflineDraft(const OfflineMatchDraft& draft) {
  const int seats = draft.gameType == GameType::boli ? 6 : 4;
  Checker c{seats, draft.gameType == GameType::boli ? 3 : 2, std::nullopt, {}};
  if (static_cast<int>(draft.players.size()) != seats) {
    return "the draft has " + std::to_string(draft.players.size()) + " players for a " +
           std::to_string(seats) + "-player game";
  }
  std::set<int> seen;
  for (const auto& slot : draft.players) {
    c.seat(slot.seat, "player seat");
    if (!seen.insert(slot.seat).second) c.fail("a seat appears twice among the draft players");
  }
  // With the slots filling all seats, being in range is enough to prove that this seat belongs to
  // one of them.
  c.seat(draft.mySeat, "own seat");
  // A roster problem ends the check before the match JSON is parsed.
  if (c.problem) return c.problem;
  try {
    if (draft.gameType == GameType::boli) {
      checkBoli(draft.match, c);
    } else {
      checkQuelt(draft.match, c);
    }
  } catch (const std::exception& e) {
    return std::string("the match does not read: ") + e.what();
  }
  return c.problem;
}

}  // namespace zepo::session
