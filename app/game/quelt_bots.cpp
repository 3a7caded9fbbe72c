/*
 * Forwards each computer-player decision to the engine through the bridge. A card choice can start
 * from a view record, a match record or a match already in text form; the match forms first have
 * the engine derive the seat's view, then hand that text to the level's export.
 */
#include "app/game/quelt_bots.hpp"

#include "app/game/bot_levels.hpp"
#include "app/game/quelt_text.hpp"

namespace zepo::game::quelt {

Card chooseCardLevel1(const MatchView& view, EngineBridge& bridge) {
  return chooseCardThrough<MatchView, &EngineBridge::nativeChooseCardLevel1Json>(view, bridge);
}

Card chooseCardLevel2(const MatchView& view, EngineBridge& bridge) {
  return chooseCardThrough<MatchView, &EngineBridge::nativeChooseCardLevel2Json>(view, bridge);
}

Card chooseCardLevel3(const MatchView& view, EngineBridge& bridge) {
  return chooseCardThrough<MatchView, &EngineBridge::nativeChooseCardLevel3Json>(view, bridge);
}

CardChooser cardChooserForLevel(int level) {
  // Position is the level: the first entry is level 1. Keep the order in step with kExports below,
  // or the two routes would play different levels.
  static constexpr LevelTable<CardChooser> kChoosers = {chooseCardLevel1, chooseCardLevel2, chooseCardLevel3};
  return chooserForLevel(kChoosers, level);
}

Card chooseCardForLevel(int level, const MatchView& view, EngineBridge& bridge) {
  return cardChooserForLevel(level)(view, bridge);
}

Card chooseCardForSeat(int level, const MatchState& match, int seat, EngineBridge& bridge) {
  // Writes the whole match on each call; a caller asking for several seats can write it once and
  // use the text form.
  return chooseCardForSeatOfText(level, matchText(match), seat, bridge);
}

Card chooseCardForSeatOfText(int level, std::string_view matchText, int seat, EngineBridge& bridge) {
  static constexpr LevelTable<CardExport> kExports = {&EngineBridge::nativeChooseCardLevel1Json,
                                                      &EngineBridge::nativeChooseCardLevel2Json,
                                                      &EngineBridge::nativeChooseCardLevel3Json};
  const std::string view = bridge.nativeGetMatchViewJson(matchText, seat);
  return chooseCardFromViewText(view, chooserForLevel(kExports, level), bridge);
}

TrumpDecision chooseTrumpDecision(const std::vector<Card>& hand, EngineBridge& bridge) {
  // Unlike the card choice, the reply is parsed into a tree before the record is read.
  return trumpDecisionFromJson(
      parseJson(bridge.nativeChooseTrumpDecisionJson(cardsText(hand))));
}

std::int64_t chooseCutPoint(std::int64_t deckLength, EngineBridge& bridge) {
  return bridge.nativeChooseCutPoint(deckLength);
}

}  // namespace zepo::game::quelt
