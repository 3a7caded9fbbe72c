#include "app/game/cards.hpp"

namespace zepo::game {

std::string suitToJson(Suit suit) {
  switch (suit) {
    case Suit::s: return "S";
    case Suit::h: return "H";
    case Suit::d: return "D";
    case Suit::c: return "C";
  }
  return "S";
}

Suit suitFromJson(std::string_view text) {
  if (text.size() == 1) {
    switch (text[0]) {
      case 'S': return Suit::s;
      case 'H': return Suit::h;
      case 'D': return Suit::d;
      case 'C': return Suit::c;
      default: break;
    }
  }
  throw StateError("No element");
}

bool isRedSuit(Suit suit) { return suit == Suit::h || suit == Suit::d; }

std::optional<Suit> optionalSuit(const Json& object, const char* key) {
  std::optional<std::string> letter = optionalString(object, key);
  if (!letter) return std::nullopt;
  return suitFromJson(*letter);
}

Json suitOrNull(const std::optional<Suit>& suit) { return suit ? Json(suitToJson(*suit)) : Json(nullptr); }

namespace {

Suit readSuitValue(const Json& value, std::string_view what) {
  return suitFromJson(expectString(value, what));
}

}  // namespace

Card Card::fromJson(const Json& json) {
  expectObject(json, "card");
  Suit suit = suitFromJson(requireString(json, "suit"));
  return Card{suit, requireInt(json, "rank")};
}

Json Card::toJson() const {
  Json out = Json::object();
  out["suit"] = suitToJson(suit);
  out["rank"] = rank;
  return out;
}

TrickPlay TrickPlay::fromJson(const Json& json) {
  expectObject(json, "trick play");
  int seat = requireInt(json, "seat");
  return TrickPlay{seat, Card::fromJson(requireObject(json, "card"))};
}

Json TrickPlay::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["card"] = card.toJson();
  return out;
}

namespace {

std::vector<TrickPlay> playsFromJson(const Json& list) {
  std::vector<TrickPlay> plays;
  plays.reserve(list.size());
  for (const Json& element : list) plays.push_back(TrickPlay::fromJson(expectObject(element, "play")));
  return plays;
}

Json playsToJson(const std::vector<TrickPlay>& plays) {
  Json out = Json::array();
  for (const TrickPlay& play : plays) out.push_back(play.toJson());
  return out;
}

}  // namespace

CurrentTrick CurrentTrick::fromJson(const Json& json) {
  expectObject(json, "current trick");
  int lead = requireInt(json, "leadSeat");
  return CurrentTrick{lead, playsFromJson(requireList(json, "plays"))};
}

Json CurrentTrick::toJson() const {
  Json out = Json::object();
  out["leadSeat"] = leadSeat;
  out["plays"] = playsToJson(plays);
  return out;
}

CompletedTrick CompletedTrick::fromJson(const Json& json) {
  expectObject(json, "completed trick");
  int lead = requireInt(json, "leadSeat");
  int winner = requireInt(json, "winnerSeat");
  return CompletedTrick{lead, winner, playsFromJson(requireList(json, "plays"))};
}

Json CompletedTrick::toJson() const {
  Json out = Json::object();
  out["leadSeat"] = leadSeat;
  out["winnerSeat"] = winnerSeat;
  out["plays"] = playsToJson(plays);
  return out;
}

PlayerInfo PlayerInfo::fromJson(const Json& json) {
  expectObject(json, "player");
  PlayerInfo player;
  player.seat = requireInt(json, "seat");
  player.name = optionalString(json, "name").value_or("");
  player.isBot = requireBool(json, "isBot");
  return player;
}

Json PlayerInfo::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["isBot"] = isBot;
  return out;
}

std::vector<PlayerInfo> mergeRosterIdentity(const std::vector<PlayerInfo>& enginePlayers,
                                            const std::vector<PlayerInfo>& roster) {
  std::vector<PlayerInfo> merged;
  merged.reserve(enginePlayers.size());
  for (const PlayerInfo& enginePlayer : enginePlayers) {
    const PlayerInfo* identity = &enginePlayer;
    for (const PlayerInfo& entry : roster) {
      if (entry.seat == enginePlayer.seat) {
        identity = &entry;
        break;
      }
    }
    merged.push_back(PlayerInfo{enginePlayer.seat, identity->name, enginePlayer.isBot,
                                identity->avatarId});
  }
  return merged;
}

std::vector<int> dealOrderFrom(int dealer) {
  return {(dealer + 3) & 3, (dealer + 2) & 3, (dealer + 1) & 3, dealer};
}

TrumpDecision trumpDecisionFromJson(const Json& json) {
  expectObject(json, "trump decision");
  if (requireString(json, "kind") == "defer") return TrumpDefer{requireInt(json, "position")};
  return TrumpDeclare{suitFromJson(requireString(json, "suit"))};
}

std::vector<Card> cardsFromJson(const Json& list, std::string_view what) {
  expectList(list, what);
  std::vector<Card> cards;
  cards.reserve(list.size());
  for (const Json& element : list) cards.push_back(Card::fromJson(element));
  return cards;
}

Json cardsToJson(const std::vector<Card>& cards) {
  Json out = Json::array();
  for (const Card& card : cards) out.push_back(card.toJson());
  return out;
}

std::vector<std::vector<Card>> handsFromJson(const Json& list, std::string_view what) {
  expectList(list, what);
  std::vector<std::vector<Card>> hands;
  hands.reserve(list.size());
  for (const Json& hand : list) hands.push_back(cardsFromJson(hand, what));
  return hands;
}

Json handsToJson(const std::vector<std::vector<Card>>& hands) {
  Json out = Json::array();
  for (const auto& hand : hands) out.push_back(cardsToJson(hand));
  return out;
}

std::vector<CompletedTrick> completedTricksFromJson(const Json& list) {
  expectList(list, "trickHistory");
  std::vector<CompletedTrick> tricks;
  tricks.reserve(list.size());
  for (const Json& element : list) tricks.push_back(CompletedTrick::fromJson(element));
  return tricks;
}

Json completedTricksToJson(const std::vector<CompletedTrick>& tricks) {
  Json out = Json::array();
  for (const CompletedTrick& trick : tricks) out.push_back(trick.toJson());
  return out;
}

std::vector<SuitSet> suitSetsFromJson(const Json& list, std::string_view what) {
  expectList(list, what);
  std::vector<SuitSet> sets;
  sets.reserve(list.size());
  for (const Json& letters : list) {
    expectList(letters, what);
    SuitSet set;
    for (const Json& letter : letters) set.insert(readSuitValue(letter, what));
    sets.push_back(std::move(set));
  }
  return sets;
}

Json suitSetsToJson(const std::vector<SuitSet>& sets) {
  Json out = Json::array();
  for (const SuitSet& set : sets) {
    Json letters = Json::array();
    for (Suit suit : set) letters.push_back(suitToJson(suit));
    out.push_back(std::move(letters));
  }
  return out;
}

std::vector<PlayerInfo> playersFromJson(const Json& list) {
  expectList(list, "players");
  std::vector<PlayerInfo> players;
  players.reserve(list.size());
  for (const Json& element : list) players.push_back(PlayerInfo::fromJson(element));
  return players;
}

Json playersToJson(const std::vector<PlayerInfo>& players) {
  Json out = Json::array();
  for (const PlayerInfo& player : players) out.push_back(player.toJson());
  return out;
}

}  // namespace zepo::game

namespace zepo::game {

MatchStatus matchStatusFromJson(const std::string& text) {
  return text == "in_progress" ? MatchStatus::inProgress : MatchStatus::complete;
}

std::string matchStatusToJson(MatchStatus status) {
  return status == MatchStatus::inProgress ? "in_progress" : "complete";
}

}  // namespace zepo::game
