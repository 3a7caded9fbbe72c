// How both playbooks put a card on the presented trick before the session's
// own view of it arrives. View is the game's PlayerView record; the game
// says which seat plays next.
#pragma once

#include <algorithm>
#include <exception>

#include "app/game/cards.hpp"
#include "app/player/event_fields.hpp"
#include "app/player/playbook.hpp"

namespace zepo::player {

// Puts (seat, card) on the trick, replacing an earlier play of that seat.
inline void putOnTrick(game::CurrentTrick& trick, int seat, const game::Card& card) {
  std::erase_if(trick.plays, [&](const game::TrickPlay& play) { return play.seat == seat; });
  trick.plays.push_back(game::TrickPlay{seat, card});
}

// The presented view with a card_played event's card applied: the trick keeps
// its lead seat, the seat's play is (re)placed and the turn passes to
// nextSeat(seat). An event without a seat or a card, or a view that cannot be
// read, leaves the view as it is.
template <class View>
game::Json withEventCardApplied(const game::Json& view, const game::Json& event, int (*nextSeat)(int)) {
  auto seat = fields::intAt(event, "seat");
  auto card = fields::cardAt(event, "card");
  if (!seat || !card) return view;
  try {
    View parsed = View::fromJson(view);
    putOnTrick(parsed.currentTrick, *seat, *card);
    parsed.turnSeat = nextSeat(*seat);
    return parsed.toJson();
  } catch (const std::exception&) {
    return view;
  }
}

// `payload` showing `card` already played by `seat`: the card leaves the own
// hand and joins the trick (leading it when the trick was empty), the turn
// passes to nextSeat(seat), and the payload's turn is closed.
template <class View>
MatchViewPayload withOwnCardPlayed(const MatchViewPayload& payload, int seat, const game::Card& card,
                                   int (*nextSeat)(int)) {
  View view = View::fromJson(payload.view);
  std::erase(view.ownHand, card);
  if (view.currentTrick.plays.empty()) view.currentTrick.leadSeat = seat;
  putOnTrick(view.currentTrick, seat, card);
  view.turnSeat = nextSeat(seat);
  return closeTurn(payload.copyWith(view.toJson()));
}

}  // namespace zepo::player
