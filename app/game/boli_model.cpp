#include "app/game/boli_model.hpp"

namespace zepo::game::boli {

namespace {

constexpr const char* kPhaseTexts[] = {"awaiting_cut", "bidding", "playing", "complete", "no_bid"};

RoundPhase readPhase(const Json& json) { return roundPhaseFromJson(requireString(json, "phase")); }

std::optional<Bid> readOptionalBid(const Json& json, const char* key) {
  const Json* bid = optionalObject(json, key);
  if (bid == nullptr) return std::nullopt;
  return Bid::fromJson(*bid);
}

Json orNull(const std::optional<int>& value) { return value ? Json(*value) : Json(nullptr); }
Json orNull(const std::optional<Suit>& suit) { return suitOrNull(suit); }
Json orNull(const std::optional<Bid>& bid) { return bid ? bid->toJson() : Json(nullptr); }

// The auction and trump fields both views carry, in their key order (the
// round keeps its bid order and step among them, so it spells them out).
template <class View>
void readAuction(const Json& json, View& v) {
  v.phase = readPhase(json);
  v.biddingRound = requireInt(json, "biddingRound");
  v.bidMinimum = requireInt(json, "bidMinimum");
  v.highestBid = readOptionalBid(json, "highestBid");
  v.bidTurnSeat = requireInt(json, "bidTurnSeat");
  v.bidderSeat = optionalInt(json, "bidderSeat");
  v.queltSuit = optionalSuit(json, "queltSuit");
  v.pendingQueltSeat = optionalInt(json, "pendingQueltSeat");
}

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

Bid Bid::fromJson(const Json& json) {
  expectObject(json, "bid");
  int seat = requireInt(json, "seat");
  return Bid{seat, requireInt(json, "amount")};
}

Json Bid::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["amount"] = amount;
  return out;
}

HandOutcome HandOutcome::fromJson(const Json& json) {
  expectObject(json, "hand outcome");
  HandOutcome o;
  o.awardedTeam = requireInt(json, "awardedTeam");
  o.points = requireInt(json, "points");
  auto it = json.find("bidderSucceeded");
  if (it != json.end() && !it->is_null()) {
    if (!it->is_boolean()) throw TypeError("key \"bidderSucceeded\": expected boolean");
    o.bidderSucceeded = it->get<bool>();
  }
  return o;
}

Json HandOutcome::toJson() const {
  Json out = Json::object();
  out["awardedTeam"] = awardedTeam;
  out["points"] = points;
  out["bidderSucceeded"] = bidderSucceeded ? Json(*bidderSucceeded) : Json(nullptr);
  return out;
}

RoundState RoundState::fromJson(const Json& json) {
  expectObject(json, "round");
  RoundState r;
  r.handNumber = requireInt(json, "handNumber");
  r.dealerSeat = requireInt(json, "dealerSeat");
  r.phase = readPhase(json);
  r.biddingRound = requireInt(json, "biddingRound");
  r.bidMinimum = requireInt(json, "bidMinimum");
  r.highestBid = readOptionalBid(json, "highestBid");
  r.bidOrder = requireIntList(json, "bidOrder");
  r.bidStep = requireInt(json, "bidStep");
  r.bidTurnSeat = requireInt(json, "bidTurnSeat");
  r.bidderSeat = optionalInt(json, "bidderSeat");
  r.queltSuit = optionalSuit(json, "queltSuit");
  r.pendingQueltSeat = optionalInt(json, "pendingQueltSeat");
  r.hands = handsFromJson(requireList(json, "hands"));
  r.remainingDeck = cardsFromJson(requireList(json, "remainingDeck"), "remainingDeck");
  r.turnSeat = requireInt(json, "turnSeat");
  r.currentTrick = CurrentTrick::fromJson(requireObject(json, "currentTrick"));
  r.trickHistory = completedTricksFromJson(requireList(json, "trickHistory"));
  r.tricksWon = requireIntList(json, "tricksWon");
  r.voidSuits = suitSetsFromJson(requireList(json, "voidSuits"));
  if (const Json* outcome = optionalObject(json, "outcome")) r.outcome = HandOutcome::fromJson(*outcome);
  return r;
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

MatchState MatchState::fromJson(const Json& json) {
  expectObject(json, "match");
  MatchState m;
  m.players = playersFromJson(requireList(json, "players"));
  m.dealerSeat = requireInt(json, "dealerSeat");
  m.leadingTeam = requireInt(json, "leadingTeam");
  m.lead = requireInt(json, "lead");
  m.handNumber = requireInt(json, "handNumber");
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
  out["leadingTeam"] = leadingTeam;
  out["lead"] = lead;
  out["handNumber"] = handNumber;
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
  v.dealerSeat = requireInt(json, "dealerSeat");
  readAuction(json, v);
  v.ownHand = cardsFromJson(requireList(json, "ownHand"), "ownHand");
  v.turnSeat = requireInt(json, "turnSeat");
  v.currentTrick = CurrentTrick::fromJson(requireObject(json, "currentTrick"));
  v.tricksWon = requireIntList(json, "tricksWon");
  v.leadingTeam = requireInt(json, "leadingTeam");
  v.lead = requireInt(json, "lead");
  v.handNumber = requireInt(json, "handNumber");
  return v;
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

MatchView MatchView::fromJson(const Json& json) {
  expectObject(json, "match view");
  MatchView v;
  v.seat = requireInt(json, "seat");
  v.teammateSeats = requireIntList(json, "teammateSeats");
  v.dealerSeat = requireInt(json, "dealerSeat");
  readAuction(json, v);
  v.ownHand = cardsFromJson(requireList(json, "ownHand"), "ownHand");
  v.handSizes = requireIntList(json, "handSizes");
  v.turnSeat = requireInt(json, "turnSeat");
  v.currentTrick = CurrentTrick::fromJson(requireObject(json, "currentTrick"));
  v.trickHistory = completedTricksFromJson(requireList(json, "trickHistory"));
  v.tricksWon = requireIntList(json, "tricksWon");
  v.voidSuits = suitSetsFromJson(requireList(json, "voidSuits"));
  v.leadingTeam = requireInt(json, "leadingTeam");
  v.lead = requireInt(json, "lead");
  v.handNumber = requireInt(json, "handNumber");
  return v;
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
