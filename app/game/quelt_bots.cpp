#include "app/game/quelt_bots.hpp"

namespace zepo::game::quelt {

Card chooseCardLevel1(const MatchView& view, EngineBridge& bridge) {
  return Card::fromJson(parseJson(bridge.nativeChooseCardLevel1Json(dumpJson(view.toJson()))));
}

Card chooseCardLevel2(const MatchView& view, EngineBridge& bridge) {
  return Card::fromJson(parseJson(bridge.nativeChooseCardLevel2Json(dumpJson(view.toJson()))));
}

Card chooseCardLevel3(const MatchView& view, EngineBridge& bridge) {
  return Card::fromJson(parseJson(bridge.nativeChooseCardLevel3Json(dumpJson(view.toJson()))));
}

CardChooser cardChooserForLevel(int level) {
  switch (level) {
    case 1: return chooseCardLevel1;
    case 2: return chooseCardLevel2;
    default: return chooseCardLevel3;
  }
}

Card chooseCardForLevel(int level, const MatchView& view, EngineBridge& bridge) {
  return cardChooserForLevel(level)(view, bridge);
}

TrumpDecision chooseTrumpDecision(const std::vector<Card>& hand, EngineBridge& bridge) {
  return trumpDecisionFromJson(
      parseJson(bridge.nativeChooseTrumpDecisionJson(dumpJson(cardsToJson(hand)))));
}

std::int64_t chooseCutPoint(std::int64_t deckLength, EngineBridge& bridge) {
  return bridge.nativeChooseCutPoint(deckLength);
}

}  // namespace zepo::game::quelt
