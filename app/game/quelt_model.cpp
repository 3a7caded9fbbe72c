#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {

namespace {

constexpr const char* kPhaseTexts[] = {"awaiting_cut", "awaiting_trump",
                                       "awaiting_deferred_reveal", "playing", "complete"};

// The dealer, hakem and trump fields of the round and both views, in their
// key order. "trumpSuit" is written as null when there is none; an absent
// deferral is left out.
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
