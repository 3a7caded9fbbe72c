#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {

namespace {

constexpr const char* kPhaseTexts[] = {"awaiting_cut", "awaiting_trump",
                                       "awaiting_deferred_reveal", "playing", "complete"};

RoundPhase readPhase(const Json& json) { return roundPhaseFromJson(requireString(json, "phase")); }

// The dealer, hakem and trump fields of the round and both views, in their
// key order. "trumpSuit" is written as null when there is none; an absent
// deferral is left out.
template <class Record>
void readTrumpFields(const Json& json, Record& r) {
  r.dealerSeat = requireInt(json, "dealerSeat");
  r.hakemSeat = requireInt(json, "hakemSeat");
  r.trumpSuit = optionalSuit(json, "trumpSuit");
  r.deferredTrumpPosition = optionalInt(json, "deferredTrumpPosition");
}

template <class Record>
void writeTrumpFields(const Record& r, Json& out) {
  out["dealerSeat"] = r.dealerSeat;
  out["hakemSeat"] = r.hakemSeat;
  out["trumpSuit"] = suitOrNull(r.trumpSuit);
  if (r.deferredTrumpPosition) out["deferredTrumpPosition"] = *r.deferredTrumpPosition;
}

}  // namespace

RoundPhase roundPhaseFromJson(const std::string& text) {
  for (int i = 0; i < 5; ++i) {
    if (text == kPhaseTexts[i]) return static_cast<RoundPhase>(i);
  }
  throw ArgumentError("unknown RoundPhase: " + text);
}

std::string roundPhaseToJson(RoundPhase phase) { return kPhaseTexts[static_cast<int>(phase)]; }

RoundState RoundState::fromJson(const Json& json) {
  expectObject(json, "round");
  RoundState r;
  r.roundNumber = requireInt(json, "roundNumber");
  readTrumpFields(json, r);
  r.hands = handsFromJson(requireList(json, "hands"));
  r.remainingDeck = cardsFromJson(requireList(json, "remainingDeck"), "remainingDeck");
  r.phase = readPhase(json);
  r.turnSeat = requireInt(json, "turnSeat");
  r.currentTrick = CurrentTrick::fromJson(requireObject(json, "currentTrick"));
  r.trickHistory = completedTricksFromJson(requireList(json, "trickHistory"));
  r.tricksWon = requireIntList(json, "tricksWon");
  r.voidSuits = suitSetsFromJson(requireList(json, "voidSuits"));
  r.winningTeam = optionalInt(json, "winningTeam");
  r.kot = optionalBool(json, "kot", false);
  r.gKot = optionalBool(json, "gKot", false);
  return r;
}

Json RoundState::toJson() const {
  Json out = Json::object();
  out["roundNumber"] = roundNumber;
  writeTrumpFields(*this, out);
  out["hands"] = handsToJson(hands);
  out["remainingDeck"] = cardsToJson(remainingDeck);
  out["phase"] = roundPhaseToJson(phase);
  out["turnSeat"] = turnSeat;
  out["currentTrick"] = currentTrick.toJson();
  out["trickHistory"] = completedTricksToJson(trickHistory);
  out["tricksWon"] = intList(tricksWon);
  out["voidSuits"] = suitSetsToJson(voidSuits);
  if (winningTeam) out["winningTeam"] = *winningTeam;
  if (kot) out["kot"] = true;
  if (gKot) out["gKot"] = true;
  return out;
}

MatchState MatchState::fromJson(const Json& json) {
  expectObject(json, "match");
  MatchState m;
  m.players = playersFromJson(requireList(json, "players"));
  m.dealerSeat = requireInt(json, "dealerSeat");
  m.roundWins = requireIntList(json, "roundWins");
  m.roundNumber = requireInt(json, "roundNumber");
  m.status = matchStatusFromJson(requireString(json, "status"));
  m.winner = optionalInt(json, "winner");
  m.round = RoundState::fromJson(requireObject(json, "round"));
  m.log = optionalStringList(json, "log", "log");
  return m;
}

Json MatchState::toJson() const {
  Json out = Json::object();
  out["players"] = playersToJson(players);
  out["dealerSeat"] = dealerSeat;
  out["roundWins"] = intList(roundWins);
  out["roundNumber"] = roundNumber;
  out["status"] = matchStatusToJson(status);
  if (winner) out["winner"] = *winner;
  out["round"] = round.toJson();
  out["log"] = log;
  return out;
}

PlayerView PlayerView::fromJson(const Json& json) {
  expectObject(json, "player view");
  PlayerView v;
  v.seat = requireInt(json, "seat");
  readTrumpFields(json, v);
  v.ownHand = cardsFromJson(requireList(json, "ownHand"), "ownHand");
  v.phase = readPhase(json);
  v.turnSeat = requireInt(json, "turnSeat");
  v.currentTrick = CurrentTrick::fromJson(requireObject(json, "currentTrick"));
  v.tricksWon = requireIntList(json, "tricksWon");
  v.roundWins = requireIntList(json, "roundWins");
  v.roundNumber = requireInt(json, "roundNumber");
  return v;
}

Json PlayerView::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  writeTrumpFields(*this, out);
  out["ownHand"] = cardsToJson(ownHand);
  out["phase"] = roundPhaseToJson(phase);
  out["turnSeat"] = turnSeat;
  out["currentTrick"] = currentTrick.toJson();
  out["tricksWon"] = intList(tricksWon);
  out["roundWins"] = intList(roundWins);
  out["roundNumber"] = roundNumber;
  return out;
}

MatchView MatchView::fromJson(const Json& json) {
  expectObject(json, "match view");
  MatchView v;
  v.seat = requireInt(json, "seat");
  v.teammateSeat = requireInt(json, "teammateSeat");
  readTrumpFields(json, v);
  v.ownHand = cardsFromJson(requireList(json, "ownHand"), "ownHand");
  v.handSizes = requireIntList(json, "handSizes");
  v.phase = readPhase(json);
  v.turnSeat = requireInt(json, "turnSeat");
  v.currentTrick = CurrentTrick::fromJson(requireObject(json, "currentTrick"));
  v.trickHistory = completedTricksFromJson(requireList(json, "trickHistory"));
  v.tricksWon = requireIntList(json, "tricksWon");
  v.roundWins = requireIntList(json, "roundWins");
  v.roundNumber = requireInt(json, "roundNumber");
  v.voidSuits = suitSetsFromJson(requireList(json, "voidSuits"));
  return v;
}

Json MatchView::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["teammateSeat"] = teammateSeat;
  writeTrumpFields(*this, out);
  out["ownHand"] = cardsToJson(ownHand);
  out["handSizes"] = intList(handSizes);
  out["phase"] = roundPhaseToJson(phase);
  out["turnSeat"] = turnSeat;
  out["currentTrick"] = currentTrick.toJson();
  out["trickHistory"] = completedTricksToJson(trickHistory);
  out["tricksWon"] = intList(tricksWon);
  out["roundWins"] = intList(roundWins);
  out["roundNumber"] = roundNumber;
  out["voidSuits"] = suitSetsToJson(voidSuits);
  return out;
}

}  // namespace zepo::game::quelt
