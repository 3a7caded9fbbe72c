/*
 * Turns one seat's payload into match states that the table can show, for Quelt and Boli. Each
 * converter parses the view, fills a round through the shared displayRound, adds the fields
 * peculiar to its game, and lets displayMatch wrap the round with the roster and the payload's
 * data. The winner of a Quelt round and the outcome of a Boli hand are worked out here from the
 * tricks won. Nothing is kept between calls.
 */
#include "app/session/display_adapters.hpp"

#include <cstddef>
#include <utility>

namespace zepo::session {

namespace {

constexpr std::size_t kQueltSeats = 4;
constexpr std::size_t kBoliSeats = 6;

// A team missing from the list counts as having no tricks, so a short or empty list can be read.
int tricksOf(const std::vector<int>& tricks, int team) {
  return team >= 0 && team < static_cast<int>(tricks.size()) ? tricks[team] : 0;
}

// What both games' rounds read alike from one seat's view: the dealer, the
// phase, the turn, the trick and the tricks won; the viewer's own hand among
// `handSeats` hands it does not show, and no void suit known at `voidSeats`.
template <class Round, class View>
Round displayRound(const View& view, std::size_t handSeats, std::size_t voidSeats) {
  Round round;
  round.dealerSeat = view.dealerSeat;
  round.phase = view.phase;
  round.hands.assign(handSeats, {});
  // A viewer's seat outside handSeats leaves every hand empty instead of writing past the vector.
  if (view.seat >= 0 && view.seat < static_cast<int>(handSeats)) round.hands[view.seat] = view.ownHand;
  round.turnSeat = view.turnSeat;
  round.currentTrick = view.currentTrick;
  round.tricksWon = view.tricksWon;
  round.voidSuits.assign(voidSeats, {});
  return round;
}

// What both games' matches take alike: the roster, the payload's status,
// winner and log, the view's dealer and the round.
template <class Match, class View>
Match displayMatch(const std::vector<game::PlayerInfo>& players, const MatchViewPayload& payload, const View& view,
                   decltype(Match::round) round) {
  Match match;
  match.players = players;
  match.dealerSeat = view.dealerSeat;
  match.status = payload.status;
  match.winner = payload.winner;
  match.log = payload.log;
  match.round = std::move(round);
  return match;
}

}  // namespace

game::quelt::MatchState queltToDisplayMatch(const std::vector<game::PlayerInfo>& players,
                                            const MatchViewPayload& payload) {
  namespace quelt = game::quelt;
  quelt::PlayerView view = quelt::PlayerView::fromJson(payload.view);
  auto round = displayRound<quelt::RoundState>(view, kQueltSeats, kQueltSeats);
  round.roundNumber = view.roundNumber;
  round.hakemSeat = view.hakemSeat;
  round.trumpSuit = view.trumpSuit;
  round.deferredTrumpPosition = view.deferredTrumpPosition;
  if (view.phase == quelt::RoundPhase::complete) {
    // A seat's team is its parity. With tricks {7, 0} team 0 wins by a sweep: a hakemSeat of 2 is
    // on that team and sets kot, while a hakemSeat of 1 is not and sets gKot.
    int winning = tricksOf(view.tricksWon, 0) < 7 ? 1 : 0;
    bool sweep = tricksOf(view.tricksWon, 1 - winning) == 0;
    round.winningTeam = winning;
    round.kot = sweep && winning == (view.hakemSeat & 1);
    round.gKot = sweep && winning != (view.hakemSeat & 1);
  }
  auto match = displayMatch<quelt::MatchState>(players, payload, view, std::move(round));
  match.roundWins = view.roundWins;
  match.roundNumber = view.roundNumber;
  return match;
}

std::optional<game::boli::HandOutcome> boliComputeOutcome(const game::boli::PlayerView& view) {
  namespace boli = game::boli;
  if (view.phase == boli::RoundPhase::noBid) return boli::HandOutcome{view.dealerSeat & 1, 1, std::nullopt};
  // A completed hand that lacks a bidder or a bid gets no outcome; the test also guards the
  // dereferences below.
  if (view.phase == boli::RoundPhase::complete && view.bidderSeat && view.highestBid) {
    int bidderTeam = *view.bidderSeat & 1;
    int amount = view.highestBid->amount;
    // Reaching the bid exactly is enough. Bidder seat 3 is team 1: with a bid of 7, six tricks
    // give {0, 14, false} and seven give {1, 7, true}.
    if (tricksOf(view.tricksWon, bidderTeam) < amount) return boli::HandOutcome{1 - bidderTeam, 2 * amount, false};
    return boli::HandOutcome{bidderTeam, amount, true};
  }
  return std::nullopt;
}

game::boli::MatchState boliToDisplayMatch(const std::vector<game::PlayerInfo>& players,
                                          const MatchViewPayload& payload) {
  namespace boli = game::boli;
  boli::PlayerView view = boli::PlayerView::fromJson(payload.view);
  // Every seat's hand slot follows the roster.
  auto round = displayRound<boli::RoundState>(view, players.size(), kBoliSeats);
  round.handNumber = view.handNumber;
  round.biddingRound = view.biddingRound;
  round.bidMinimum = view.bidMinimum;
  round.highestBid = view.highestBid;
  // The order is worked out from the dealer's seat, not copied from the view like the fields
  // around it.
  round.bidOrder = boli::dealOrderFor(view.dealerSeat);
  round.bidStep = 0;
  round.bidTurnSeat = view.bidTurnSeat;
  round.bidderSeat = view.bidderSeat;
  round.queltSuit = view.queltSuit;
  round.pendingQueltSeat = view.pendingQueltSeat;
  round.outcome = boliComputeOutcome(view);
  auto match = displayMatch<boli::MatchState>(players, payload, view, std::move(round));
  match.leadingTeam = view.leadingTeam;
  match.lead = view.lead;
  match.handNumber = view.handNumber;
  return match;
}

}  // namespace zepo::session
