#include "app/session/display_adapters.hpp"

namespace zepo::session {

namespace {

int tricksOf(const std::vector<int>& tricks, int team) {
  return team >= 0 && team < static_cast<int>(tricks.size()) ? tricks[team] : 0;
}

}  // namespace

game::quelt::MatchState queltToDisplayMatch(const std::vector<game::PlayerInfo>& players,
                                            const MatchViewPayload& payload) {
  namespace quelt = game::quelt;
  quelt::PlayerView view = quelt::PlayerView::fromJson(payload.view);
  quelt::RoundState round;
  round.roundNumber = view.roundNumber;
  round.dealerSeat = view.dealerSeat;
  round.hakemSeat = view.hakemSeat;
  round.trumpSuit = view.trumpSuit;
  round.deferredTrumpPosition = view.deferredTrumpPosition;
  round.hands.assign(4, {});
  if (view.seat >= 0 && view.seat < 4) round.hands[view.seat] = view.ownHand;
  round.phase = view.phase;
  round.turnSeat = view.turnSeat;
  round.currentTrick = view.currentTrick;
  round.tricksWon = view.tricksWon;
  round.voidSuits.assign(4, {});
  if (view.phase == quelt::RoundPhase::complete) {
    int winning = tricksOf(view.tricksWon, 0) < 7 ? 1 : 0;
    bool sweep = tricksOf(view.tricksWon, 1 - winning) == 0;
    round.winningTeam = winning;
    round.kot = sweep && winning == (view.hakemSeat & 1);
    round.gKot = sweep && winning != (view.hakemSeat & 1);
  }
  quelt::MatchState match;
  match.players = players;
  match.dealerSeat = view.dealerSeat;
  match.roundWins = view.roundWins;
  match.roundNumber = view.roundNumber;
  match.status = payload.status;
  match.winner = payload.winner;
  match.log = payload.log;
  match.round = std::move(round);
  return match;
}

std::optional<game::boli::HandOutcome> boliComputeOutcome(const game::boli::PlayerView& view) {
  namespace boli = game::boli;
  if (view.phase == boli::RoundPhase::noBid) return boli::HandOutcome{view.dealerSeat & 1, 1, std::nullopt};
  if (view.phase == boli::RoundPhase::complete && view.bidderSeat && view.highestBid) {
    int bidderTeam = *view.bidderSeat & 1;
    int amount = view.highestBid->amount;
    if (tricksOf(view.tricksWon, bidderTeam) < amount) return boli::HandOutcome{1 - bidderTeam, 2 * amount, false};
    return boli::HandOutcome{bidderTeam, amount, true};
  }
  return std::nullopt;
}

game::boli::MatchState boliToDisplayMatch(const std::vector<game::PlayerInfo>& players,
                                          const MatchViewPayload& payload) {
  namespace boli = game::boli;
  boli::PlayerView view = boli::PlayerView::fromJson(payload.view);
  boli::RoundState round;
  round.handNumber = view.handNumber;
  round.dealerSeat = view.dealerSeat;
  round.phase = view.phase;
  round.biddingRound = view.biddingRound;
  round.bidMinimum = view.bidMinimum;
  round.highestBid = view.highestBid;
  round.bidOrder = boli::dealOrderFor(view.dealerSeat);
  round.bidStep = 0;
  round.bidTurnSeat = view.bidTurnSeat;
  round.bidderSeat = view.bidderSeat;
  round.queltSuit = view.queltSuit;
  round.pendingQueltSeat = view.pendingQueltSeat;
  round.hands.assign(players.size(), {});
  if (view.seat >= 0 && view.seat < static_cast<int>(round.hands.size())) round.hands[view.seat] = view.ownHand;
  round.turnSeat = view.turnSeat;
  round.currentTrick = view.currentTrick;
  round.tricksWon = view.tricksWon;
  round.voidSuits.assign(6, {});
  round.outcome = boliComputeOutcome(view);
  boli::MatchState match;
  match.players = players;
  match.dealerSeat = view.dealerSeat;
  match.leadingTeam = view.leadingTeam;
  match.lead = view.lead;
  match.handNumber = view.handNumber;
  match.status = payload.status;
  match.winner = payload.winner;
  match.log = payload.log;
  match.round = std::move(round);
  return match;
}

}  // namespace zepo::session
