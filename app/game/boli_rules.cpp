/*
 * Turns typed Boli calls into engine calls and typed results back. Most functions write their
 * state as JSON text, pass it through the EngineBridge and decode the reply, so the game rules
 * themselves are applied by the engine. No state is kept here: callers pass in a round, match or
 * view and carry on with the value returned. Match-level calls also merge player identity back in,
 * and card choice by level goes through tables of three entries.
 */
#include "app/game/boli_rules.hpp"

#include "app/game/boli_text.hpp"
#include "app/game/bot_levels.hpp"

namespace zepo::game::boli {

RoundActionResult decodeAction(std::string_view reply) { return decodeActionText(reply); }

MatchWithEvents decodeHandResultOrThrow(std::string_view reply) { return decodeHandResultText(reply); }

// Works on its own copy of the match, so only the returned value carries the merged players.
MatchState withIdentity(MatchState match, const std::vector<PlayerInfo>& roster) {
  match.players = mergeRosterIdentity(match.players, roster);
  return match;
}

std::vector<Card> legalMoves(const std::vector<Card>& hand, std::optional<Suit> leadSuit,
                             EngineBridge& bridge) {
  std::string reply =
      bridge.nativeBoliLegalMovesJson(cardsText(hand), suitArgumentText(leadSuit));
  return cardsFromJson(parseJson(reply), "legal moves");
}

std::optional<TrickPlay> currentTrickLeader(const CurrentTrick& trick, std::optional<Suit> queltSuit,
                                            EngineBridge& bridge) {
  // A JSON null reply means there is no leader, so it must be caught before TrickPlay::fromJson,
  // which expects a play.
  Json reply = parseJson(
      bridge.nativeBoliCurrentTrickLeaderJson(dumpJson(trick.toJson()), suitArgumentText(queltSuit)));
  if (reply.is_null()) return std::nullopt;
  return TrickPlay::fromJson(reply);
}

// Like the other round actions below, this leaves the given round untouched; the effect is seen
// only in the decoded result. The seat and cut index go to the engine as given, with no range
// check here.
RoundActionResult cutDeck(const RoundState& round, int seat, std::int64_t cutIndex,
                          EngineBridge& bridge) {
  return decodeAction(bridge.nativeBoliCutDeckJson(roundText(round), seat, cutIndex));
}

RoundActionResult placeBid(const RoundState& round, int seat, std::int64_t amount,
                           EngineBridge& bridge) {
  return decodeAction(bridge.nativeBoliPlaceBidJson(roundText(round), seat, amount));
}

RoundActionResult passBid(const RoundState& round, int seat, EngineBridge& bridge) {
  return decodeAction(bridge.nativeBoliPassBidJson(roundText(round), seat));
}

RoundActionResult declareQuelt(const RoundState& round, int seat, Suit suit, EngineBridge& bridge) {
  return decodeAction(
      bridge.nativeBoliDeclareQueltJson(roundText(round), seat, suitArgumentText(suit)));
}

RoundActionResult playCard(const RoundState& round, int seat, const Card& card, EngineBridge& bridge) {
  return decodeAction(
      bridge.nativeBoliPlayCardJson(roundText(round), seat, cardText(card)));
}

// The roster is used twice: as the engine's input, and again to merge identity into the match that
// comes back.
MatchState createMatch(const std::vector<PlayerInfo>& roster, EngineBridge& bridge) {
  TextWriter players(TextWriter::kSmallCapacity);
  writePlayersText(players, roster);
  return withIdentity(decodeCreatedMatchText(bridge.nativeBoliCreateMatchJson(players.text())), roster);
}

MatchWithEvents applyHandResult(const MatchState& match, EngineBridge& bridge) {
  MatchWithEvents scored =
      decodeHandResultOrThrow(bridge.nativeBoliApplyHandResultJson(matchText(match)));
  // The input match is const and still holds its players, so they serve as the roster for the
  // scored match.
  scored.match = withIdentity(std::move(scored.match), match.players);
  return scored;
}

PlayerView getPlayerView(const MatchState& match, int seat, EngineBridge& bridge) {
  return getPlayerViewOfText(matchText(match), seat, bridge);
}

MatchView getMatchView(const MatchState& match, int seat, EngineBridge& bridge) {
  return getMatchViewOfText(matchText(match), seat, bridge);
}

// Takes a match already written as text, so a caller that needs several seats' views can serialise
// once. The parameter hides the matchText function inside this body.
PlayerView getPlayerViewOfText(std::string_view matchText, int seat, EngineBridge& bridge) {
  return decodePlayerViewText(bridge.nativeBoliGetPlayerViewJson(matchText, seat));
}

MatchView getMatchViewOfText(std::string_view matchText, int seat, EngineBridge& bridge) {
  return decodeMatchViewText(bridge.nativeBoliGetMatchViewJson(matchText, seat));
}

Card chooseCardLevel1(const MatchView& view, EngineBridge& bridge) {
  return chooseCardThrough<MatchView, &EngineBridge::nativeBoliChooseCardLevel1Json>(view, bridge);
}

Card chooseCardLevel2(const MatchView& view, EngineBridge& bridge) {
  return chooseCardThrough<MatchView, &EngineBridge::nativeBoliChooseCardLevel2Json>(view, bridge);
}

Card chooseCardLevel3(const MatchView& view, EngineBridge& bridge) {
  return chooseCardThrough<MatchView, &EngineBridge::nativeBoliChooseCardLevel3Json>(view, bridge);
}

// Every level entry shares one signature, which lets the table hold plain function pointers. Its
// order runs from level 1 to level 3.
CardChooser cardChooserForLevel(int level) {
  static constexpr LevelTable<CardChooser> kChoosers = {chooseCardLevel1, chooseCardLevel2, chooseCardLevel3};
  return chooserForLevel(kChoosers, level);
}

Card chooseCardForLevel(int level, const MatchView& view, EngineBridge& bridge) {
  return cardChooserForLevel(level)(view, bridge);
}

Card chooseCardForSeat(int level, const MatchState& match, int seat, EngineBridge& bridge) {
  return chooseCardForSeatOfText(level, matchText(match), seat, bridge);
}

// Hands the engine's view text straight to the chooser, skipping the decode into MatchView and the
// rewrite that chooseCardForLevel needs. The exports must stay in the same level order as
// kChoosers, or the two routes would pick different bots for one level.
Card chooseCardForSeatOfText(int level, std::string_view matchText, int seat, EngineBridge& bridge) {
  static constexpr LevelTable<CardExport> kExports = {&EngineBridge::nativeBoliChooseCardLevel1Json,
                                                      &EngineBridge::nativeBoliChooseCardLevel2Json,
                                                      &EngineBridge::nativeBoliChooseCardLevel3Json};
  const std::string view = bridge.nativeBoliGetMatchViewJson(matchText, seat);
  return chooseCardFromViewText(view, chooserForLevel(kExports, level), bridge);
}

// An empty result stands for the engine's null reply, which is distinct from any number; a
// non-null reply is read as an integer.
std::optional<int> chooseBid(const MatchView& view, EngineBridge& bridge) {
  Json reply = parseJson(bridge.nativeBoliChooseBidJson(matchViewText(view)));
  if (reply.is_null()) return std::nullopt;
  return expectInt(reply, "bid");
}

Suit chooseQuelt(const std::vector<Card>& hand, EngineBridge& bridge) {
  Json reply = parseJson(bridge.nativeBoliChooseQueltJson(cardsText(hand)));
  return suitFromJson(expectString(reply, "quelt suit"));
}

std::int64_t chooseCut(std::int64_t deckLength, EngineBridge& bridge) {
  return bridge.nativeBoliChooseCut(deckLength);
}

}  // namespace zepo::game::boli
