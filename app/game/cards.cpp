/*
 * Turns engine text into suits, trump choices and match status and back, joins engine players to
 * the roster, and works out the deal order. The functions hold no state and can be called in any
 * order. Suit parsing is strict and throws, which also ends a trump decision with a bad letter,
 * while status parsing accepts any text.
 */
#include "app/game/cards.hpp"

namespace zepo::game {

std::string suitToJson(Suit suit) {
  switch (suit) {
    case Suit::s: return "S";
    case Suit::h: return "H";
    case Suit::d: return "D";
    case Suit::c: return "C";
  }
  // Reached only by a value outside the four enumerators.
  return "S";
}

Suit suitFromJson(std::string_view text) {
  // The length test comes first so that empty text never reaches text[0].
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

std::vector<PlayerInfo> mergeRosterIdentity(const std::vector<PlayerInfo>& enginePlayers,
                                            const std::vector<PlayerInfo>& roster) {
  std::vector<PlayerInfo> merged;
  merged.reserve(enginePlayers.size());
  for (const PlayerInfo& enginePlayer : enginePlayers) {
    // Points into one of the two argument lists; the name and avatar are copied only at push_back.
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
  // Steps down one seat at a time, with & 3 wrapping below zero: dealer 1 gives 0, 3, 2, 1. The
  // dealer itself is not wrapped, so it must already be 0 to 3.
  return {(dealer + 3) & 3, (dealer + 2) & 3, (dealer + 1) & 3, dealer};
}

TrumpDecision trumpDecisionFromJson(const Json& json) {
  expectObject(json, "trump decision");
  if (requireString(json, "kind") == "defer") return TrumpDefer{requireInt(json, "position")};
  return TrumpDeclare{suitFromJson(requireString(json, "suit"))};
}

}  // namespace zepo::game

namespace zepo::game {

MatchStatus matchStatusFromJson(const std::string& text) {
  // Unknown text doesn't survive a round trip: it is written back as "complete".
  return text == "in_progress" ? MatchStatus::inProgress : MatchStatus::complete;
}

std::string matchStatusToJson(MatchStatus status) {
  return status == MatchStatus::inProgress ? "in_progress" : "complete";
}

}  // namespace zepo::game
