/*
 * Decides from the player's view and the running beat what the table offers and marks. The
 * functions keep no state, so the same arguments give the same answer. For the shown bid and the
 * acting seat, a suitable beat takes precedence over the view, which serves as the fallback.
 */
#include "app/tablescreens/boli_screen_rules.hpp"

#include <cstdlib>

namespace zepo::tablescreens {

using game::boli::RoundPhase;
using player::BoliPlayKind;

BoliControls BoliControls::of(const game::boli::PlayerView& view, int mySeat, bool canAct, bool tweenActive) {
  BoliControls c;
  // A pending quelt blocks card play, while canNameTrump needs one, so the two are never offered
  // together.
  c.canPlay = canAct && view.phase == RoundPhase::playing && !view.pendingQueltSeat && view.turnSeat == mySeat;
  c.canCut = canAct && view.phase == RoundPhase::awaitingCut;
  c.waitingForCut = !c.canCut && !tweenActive && view.phase == RoundPhase::awaitingCut && view.turnSeat != mySeat;
  c.canBid = canAct && view.phase == RoundPhase::bidding && view.bidTurnSeat == mySeat;
  c.canNameTrump = canAct && !tweenActive && view.phase == RoundPhase::playing && view.pendingQueltSeat &&
                   view.bidderSeat == mySeat;
  return c;
}

bool boliShowsCutReplay(const player::BoliPlay* beat, int beatNumber, int mySeat,
                        std::optional<int> replayedCutBeat) {
  if (!beat || beat->kind != BoliPlayKind::deckCut) return false;
  // The user's own cut is still replayed when it was played automatically.
  if (beat->seat == mySeat && !beat->autoPlayed) return false;
  return replayedCutBeat != beatNumber;
}

bool boliOwnManualBid(const player::BoliPlay* beat, int mySeat) {
  return beat && beat->kind == BoliPlayKind::bidMade && beat->seat == mySeat && !beat->autoPlayed;
}

BoliStanding BoliStanding::after(BoliStanding before, int awardedTeam, int points) {
  if (awardedTeam == before.leadingTeam) return {before.lead + points, before.leadingTeam};
  // Points for the trailing side first eat up the lead. From a lead of 10, an award of 25 leaves
  // -15, so the other team leads by 15; an award of 10 leaves 0 and the leading team unchanged.
  int lead = before.lead - points;
  if (lead < 0) return {std::abs(lead), awardedTeam};
  return {lead, before.leadingTeam};
}

std::optional<game::boli::Bid> boliPresentedHighestBid(const game::boli::PlayerView& view,
                                                       const player::BoliPlay* beat) {
  if (beat && beat->kind == BoliPlayKind::bidMade && beat->seat && beat->amount)
    return game::boli::Bid{*beat->seat, *beat->amount};
  return view.highestBid;
}

std::optional<int> boliActiveSeat(const game::boli::PlayerView& view, const player::BoliPlay* beat,
                                  bool tweenActive) {
  // These beats name their own seat even while a tween is active; during other tweens no seat is
  // marked.
  if (beat && beat->seat &&
      (beat->kind == BoliPlayKind::bidPassed || beat->kind == BoliPlayKind::bidMade ||
       beat->kind == BoliPlayKind::queltAsked))
    return beat->seat;
  if (tweenActive) return std::nullopt;
  switch (view.phase) {
    case RoundPhase::awaitingCut:
      return view.turnSeat;
    case RoundPhase::bidding:
      return view.bidTurnSeat;
    case RoundPhase::playing:
      return view.pendingQueltSeat ? view.bidderSeat : std::optional<int>(view.turnSeat);
    default:
      return std::nullopt;
  }
}

}  // namespace zepo::tablescreens
