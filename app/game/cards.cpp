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

Json Card::toJson() const {
  Json out = Json::object();
  out["suit"] = suitToJson(suit);
  out["rank"] = rank;
  return out;
}

Json TrickPlay::toJson() const {
  Json out = Json::object();
  out["seat"] = seat;
  out["card"] = card.toJson();
  return out;
}

namespace {

Json playsToJson(const std::vector<TrickPlay>& plays) {
  Json out = Json::array();
  for (const TrickPlay& play : plays) out.push_back(play.toJson());
  return out;
}

}  // namespace

Json CurrentTrick::toJson() const {
  Json out = Json::object();
  out["leadSeat"] = leadSeat;
  out["plays"] = playsToJson(plays);
  return out;
}

Json CompletedTrick::toJson() const {
  Json out = Json::object();
  out["leadSeat"] = leadSeat;
  out["winnerSeat"] = winnerSeat;
  out["plays"] = playsToJson(plays);
  return out;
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

Json cardsToJson(const std::vector<Card>& cards) {
  Json out = Json::array();
  for (const Card& card : cards) out.push_back(card.toJson());
  return out;
}

Json handsToJson(const std::vector<std::vector<Card>>& hands) {
  Json out = Json::array();
  for (const auto& hand : hands) out.push_back(cardsToJson(hand));
  return out;
}

Json completedTricksToJson(const std::vector<CompletedTrick>& tricks) {
  Json out = Json::array();
  for (const CompletedTrick& trick : tricks) out.push_back(trick.toJson());
  return out;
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
