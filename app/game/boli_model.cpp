#include "app/game/boli_model.hpp"

namespace zepo::game::boli {

namespace {

constexpr const char* kPhaseTexts[] = {"awaiting_cut", "bidding", "playing", "complete", "no_bid"};

Json orNull(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<Suit>& suit) { return suitOrNull(suit); }
Json orNull(const std::optional<Bid>& bid) { return bid ? bid->toJson() : Json(nullptr); }

// The auction and trump fields both views carry, in their key order (the
// round keeps its bid order and step among them, so it spells them out).
template <class View>
void writeAuction(const View& v, Json& out) {
  out["phase"] = roundPhaseToJson(v.phase);
  out["biddingRound"] = v.biddingRound;
  out["bidMinimum"] = v.bidMinimum;
  out["highestBid"] = orNull(v.highestBid);
  out["bidTurnSeat"] = v.bidTurnSeat;
  out["bidderSeat"] = orNull(v.bidderSeat);
  out["queltSuit"] = orNull(v.queltSuit);
  out["pendingQueltSeat"] = orNull(v.pendingQueltSeat);
}

}  // namespace

RoundPhase roundPhaseFromJson(const std::string& text) {
  for (int i = 0; i < 5; ++i) {
    if (text == kPhaseTexts[i]) return static_cast<RoundPhase>(i);
  }
  throw ArgumentError("unknown Boli RoundPhase: " + text);
}

std::string roundPhaseToJson(RoundPhase phase) { return kPhaseTexts[static_cast<int>(phase)]; }

int rightOf(int seat) { return ((seat + 1) % 6 + 6) % 6; }

std::vector<int> dealOrderFor(int dealer) {
  std::vector<int> order;
  int seat = dealer;
  for (int i = 0; i < 6; ++i) {
    seat = rightOf(seat);
    order.push_back(seat);
  }
  return order;
}

Json Bid::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["amount"] = amount;
  return out;
}

Json HandOutcome::toJson() const {
  Json out = Json::object();
  out["awardedTeam"] = awardedTeam;
  out["points"] = points;
  out["bidderSucceeded"] = bidderSucceeded ? Json(*bidderSucceeded) : Json(nullptr);
  return out;
}

Json RoundState::toJson() const {
  Json out = Json::object();
  out["handNumber"] = handNumber;
  out["dealerSeat"] = dealerSeat;
  out["phase"] = roundPhaseToJson(phase);
  out["biddingRound"] = biddingRound;
  out["bidMinimum"] = bidMinimum;
  out["highestBid"] = orNull(highestBid);
  out["bidOrder"] = intList(bidOrder);
  out["bidStep"] = bidStep;
  out["bidTurnSeat"] = bidTurnSeat;
  out["bidderSeat"] = orNull(bidderSeat);
  out["queltSuit"] = orNull(queltSuit);
  out["pendingQueltSeat"] = orNull(pendingQueltSeat);
  out["hands"] = handsToJson(hands);
  out["remainingDeck"] = cardsToJson(remainingDeck);
  out["turnSeat"] = turnSeat;
  out["currentTrick"] = currentTrick.toJson();
  out["trickHistory"] = completedTricksToJson(trickHistory);
  out["tricksWon"] = intList(tricksWon);
  out["voidSuits"] = suitSetsToJson(voidSuits);
  if (outcome) out["outcome"] = outcome->toJson();
  return out;
}

Json MatchState::toJson() const {
  Json out = Json::object();
  out["players"] = playersToJson(players);
  out["dealerSeat"] = dealerSeat;
  out["leadingTeam"] = leadingTeam;
  out["lead"] = lead;
  out["handNumber"] = handNumber;
  out["status"] = matchStatusToJson(status);
  if (winner) out["winner"] = *winner;
  out["round"] = round.toJson();
  out["log"] = log;
  return out;
}

Json PlayerView::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["dealerSeat"] = dealerSeat;
  writeAuction(*this, out);
  out["ownHand"] = cardsToJson(ownHand);
  out["turnSeat"] = turnSeat;
  out["currentTrick"] = currentTrick.toJson();
  out["tricksWon"] = intList(tricksWon);
  out["leadingTeam"] = leadingTeam;
  out["lead"] = lead;
  out["handNumber"] = handNumber;
  return out;
}

Json MatchView::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["teammateSeats"] = intList(teammateSeats);
  out["dealerSeat"] = dealerSeat;
  writeAuction(*this, out);
  out["ownHand"] = cardsToJson(ownHand);
  out["handSizes"] = intList(handSizes);
  out["turnSeat"] = turnSeat;
  out["currentTrick"] = currentTrick.toJson();
  out["trickHistory"] = completedTricksToJson(trickHistory);
  out["tricksWon"] = intList(tricksWon);
  out["voidSuits"] = suitSetsToJson(voidSuits);
  out["leadingTeam"] = leadingTeam;
  out["lead"] = lead;
  out["handNumber"] = handNumber;
  return out;
}

}  // namespace zepo::game::boli
