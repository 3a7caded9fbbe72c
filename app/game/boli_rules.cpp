#include "app/game/boli_rules.hpp"

#include "app/game/bot_levels.hpp"
#include "app/game/result_decoding.hpp"

namespace zepo::game::boli {

namespace {

std::string suitArgument(std::optional<Suit> suit) {
  return suit ? dumpJson(Json(suitToJson(*suit))) : std::string("null");
}

}  // namespace

RoundActionResult decodeAction(std::string_view reply) {
  return decodeActionReply<RoundState>(reply, RoundState::fromJson, EventCopy::unchanged);
}

MatchWithEvents decodeHandResultOrThrow(std::string_view reply) {
  return decodeMatchReplyOrThrow<MatchState>(reply, MatchState::fromJson, EventCopy::unchanged);
}

MatchState withIdentity(MatchState match, const std::vector<PlayerInfo>& roster) {
  match.players = mergeRosterIdentity(match.players, roster);
  return match;
}

std::vector<Card> legalMoves(const std::vector<Card>& hand, std::optional<Suit> leadSuit,
                             EngineBridge& bridge) {
  std::string reply =
      bridge.nativeBoliLegalMovesJson(dumpJson(cardsToJson(hand)), suitArgument(leadSuit));
  return cardsFromJson(parseJson(reply), "legal moves");
}

std::optional<TrickPlay> currentTrickLeader(const CurrentTrick& trick, std::optional<Suit> queltSuit,
                                            EngineBridge& bridge) {
  Json reply = parseJson(
      bridge.nativeBoliCurrentTrickLeaderJson(dumpJson(trick.toJson()), suitArgument(queltSuit)));
  if (reply.is_null()) return std::nullopt;
  return TrickPlay::fromJson(reply);
}

RoundActionResult cutDeck(const RoundState& round, int seat, std::int64_t cutIndex,
                          EngineBridge& bridge) {
  return decodeAction(bridge.nativeBoliCutDeckJson(dumpJson(round.toJson()), seat, cutIndex));
}

RoundActionResult placeBid(const RoundState& round, int seat, std::int64_t amount,
                           EngineBridge& bridge) {
  return decodeAction(bridge.nativeBoliPlaceBidJson(dumpJson(round.toJson()), seat, amount));
}

RoundActionResult passBid(const RoundState& round, int seat, EngineBridge& bridge) {
  return decodeAction(bridge.nativeBoliPassBidJson(dumpJson(round.toJson()), seat));
}

RoundActionResult declareQuelt(const RoundState& round, int seat, Suit suit, EngineBridge& bridge) {
  return decodeAction(
      bridge.nativeBoliDeclareQueltJson(dumpJson(round.toJson()), seat, suitArgument(suit)));
}

RoundActionResult playCard(const RoundState& round, int seat, const Card& card, EngineBridge& bridge) {
  return decodeAction(
      bridge.nativeBoliPlayCardJson(dumpJson(round.toJson()), seat, dumpJson(card.toJson())));
}

MatchState createMatch(const std::vector<PlayerInfo>& roster, EngineBridge& bridge) {
  Json reply = parseJson(bridge.nativeBoliCreateMatchJson(dumpJson(playersToJson(roster))));
  expectObject(reply, "new match");
  return withIdentity(MatchState::fromJson(requireObject(reply, "match")), roster);
}

MatchWithEvents applyHandResult(const MatchState& match, EngineBridge& bridge) {
  MatchWithEvents scored =
      decodeHandResultOrThrow(bridge.nativeBoliApplyHandResultJson(dumpJson(match.toJson())));
  scored.match = withIdentity(std::move(scored.match), match.players);
  return scored;
}

PlayerView getPlayerView(const MatchState& match, int seat, EngineBridge& bridge) {
  return PlayerView::fromJson(
      parseJson(bridge.nativeBoliGetPlayerViewJson(dumpJson(match.toJson()), seat)));
}

MatchView getMatchView(const MatchState& match, int seat, EngineBridge& bridge) {
  return MatchView::fromJson(
      parseJson(bridge.nativeBoliGetMatchViewJson(dumpJson(match.toJson()), seat)));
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

CardChooser cardChooserForLevel(int level) {
  static constexpr LevelTable<CardChooser> kChoosers = {chooseCardLevel1, chooseCardLevel2, chooseCardLevel3};
  return chooserForLevel(kChoosers, level);
}

Card chooseCardForLevel(int level, const MatchView& view, EngineBridge& bridge) {
  return cardChooserForLevel(level)(view, bridge);
}

std::optional<int> chooseBid(const MatchView& view, EngineBridge& bridge) {
  Json reply = parseJson(bridge.nativeBoliChooseBidJson(dumpJson(view.toJson())));
  if (reply.is_null()) return std::nullopt;
  return expectInt(reply, "bid");
}

Suit chooseQuelt(const std::vector<Card>& hand, EngineBridge& bridge) {
  Json reply = parseJson(bridge.nativeBoliChooseQueltJson(dumpJson(cardsToJson(hand))));
  return suitFromJson(expectString(reply, "quelt suit"));
}

std::int64_t chooseCut(std::int64_t deckLength, EngineBridge& bridge) {
  return bridge.nativeBoliChooseCut(deckLength);
}

}  // namespace zepo::game::boli
