/*
 * Carries rule questions about Quelt to the engine and brings the answers back as records, holding
 * no state between calls. Rounds and matches are written by roundText and matchText and their
 * replies read by the decoders of quelt_text, while legalMoves and currentTrickLeader parse the
 * reply into a JSON tree first. Engine replies to round actions go through decodeAction.
 * createMatch and applyRoundResult also pass the decoded match through withIdentity before
 * returning it.
 */
#include "app/game/quelt_rules.hpp"

#include "app/game/quelt_text.hpp"
#include "app/game/result_decoding.hpp"

namespace zepo::game::quelt {

namespace {

std::string playersArgument(const std::vector<PlayerInfo>& roster) {
  TextWriter w(TextWriter::kSmallCapacity);
  writePlayersText(w, roster);
  return w.take();
}

}  // namespace

RoundActionResult decodeAction(std::string_view reply) { return decodeActionText(reply); }

MatchWithEvents decodeMatchWithEventsOrThrow(std::string_view reply) { return decodeMatchReplyText(reply); }

MatchWithEvents decodeCreatedMatch(std::string_view reply) { return decodeCreatedMatchText(reply); }

// Takes the match by value, so the caller's record stays as it was unless it is moved in.
MatchState withIdentity(MatchState match, const std::vector<PlayerInfo>& roster) {
  match.players = mergeRosterIdentity(match.players, roster);
  return match;
}

std::vector<Card> legalMoves(const std::vector<Card>& hand, std::optional<Suit> leadSuit,
                             EngineBridge& bridge) {
  std::string reply = bridge.nativeLegalMovesJson(cardsText(hand), suitArgumentText(leadSuit));
  return cardsFromJson(parseJson(reply), "legal moves");
}

std::optional<TrickPlay> currentTrickLeader(const CurrentTrick& trick, std::optional<Suit> trumpSuit,
                                            EngineBridge& bridge) {
  Json reply = parseJson(
      bridge.nativeCurrentTrickLeaderJson(dumpJson(trick.toJson()), suitArgumentText(trumpSuit)));
  // A JSON null stands for "no leader" and has to be caught before the reply is read as a play.
  if (reply.is_null()) return std::nullopt;
  return TrickPlay::fromJson(reply);
}

MatchWithEvents createMatch(const std::vector<PlayerInfo>& roster, EngineBridge& bridge) {
  MatchWithEvents created = decodeCreatedMatch(bridge.nativeCreateMatchJson(playersArgument(roster)));
  // The engine was sent seats and bot flags, so names and avatars have to come from the roster
  // given here.
  created.match = withIdentity(std::move(created.match), roster);
  return created;
}

MatchWithEvents applyRoundResult(const MatchState& match, EngineBridge& bridge) {
  MatchWithEvents scored =
      decodeMatchWithEventsOrThrow(bridge.nativeApplyRoundResultJson(matchText(match)));
  // The players of the match passed in serve as the roster, so identity carries over from one
  // round to the next.
  scored.match = withIdentity(std::move(scored.match), match.players);
  return scored;
}

PlayerView getPlayerView(const MatchState& match, int seat, EngineBridge& bridge) {
  return getPlayerViewOfText(matchText(match), seat, bridge);
}

// The parameter hides the function matchText here. The text goes to the bridge as given, so one
// written match can serve the views of several seats.
PlayerView getPlayerViewOfText(std::string_view matchText, int seat, EngineBridge& bridge) {
  return decodePlayerViewText(bridge.nativeGetPlayerViewJson(matchText, seat));
}

MatchView getMatchView(const MatchState& match, int seat, EngineBridge& bridge) {
  return decodeMatchViewText(bridge.nativeGetMatchViewJson(matchText(match), seat));
}

RoundActionResult cutDeck(const RoundState& round, int seat, std::int64_t cutIndex,
                          EngineBridge& bridge) {
  return decodeAction(bridge.nativeCutDeckJson(roundText(round), seat, cutIndex));
}

RoundActionResult declareTrump(const RoundState& round, int seat, Suit suit, EngineBridge& bridge) {
  return decodeAction(
      bridge.nativeDeclareTrumpJson(roundText(round), seat, suitArgumentText(suit)));
}

RoundActionResult deferTrump(const RoundState& round, int seat, int position, EngineBridge& bridge) {
  // Position 12, for instance, differs from both numbers and returns the rejection before the
  // round is written as text.
  if (position != 11 && position != 13) return RoundActionResult::rejected(kDeferPositionError);
  return decodeAction(bridge.nativeDeferTrumpJson(roundText(round), seat, position));
}

RoundActionResult revealDeferredTrump(const RoundState& round, EngineBridge& bridge) {
  return decodeAction(bridge.nativeRevealDeferredTrumpJson(roundText(round)));
}

RoundActionResult playCard(const RoundState& round, int seat, const Card& card, EngineBridge& bridge) {
  return decodeAction(
      bridge.nativePlayCardJson(roundText(round), seat, cardText(card)));
}

}  // namespace zepo::game::quelt
