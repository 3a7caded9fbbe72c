// The computer-player exports' plumbing, written once for both games: decode
// the arguments in order (malformed input stops the process), ask the bot,
// and return its answer as a result string for free_string. Each game's
// bot_ffi.cpp lists its own exports, one line each, over its own view and
// decisions.
#pragma once

#include <vector>

#include "engine/ffi.hpp"

namespace zepo::bots::detail::exports {

// A decision over one seat's bot view: a card, a bid.
template <class View, auto Choose>
char* from_view(const char* view) {
  const auto v = ffi::read_json_arg<View>(view);
  return ffi::json_to_c_string(Choose(v));
}

// A decision over a hand: a trump or quelt suit, the defer test.
template <class Card, auto Choose>
char* from_hand(const char* hand) {
  const auto cards = ffi::read_json_arg<std::vector<Card>>(hand);
  return ffi::json_to_c_string(Choose(cards));
}

// The level-1 follow-or-ruff over the view, a list of cards and the led suit.
template <class View, class Card, class Suit, auto FollowOrRuff>
char* follow_or_ruff(const char* view, const char* cards, const char* lead_suit) {
  const auto v = ffi::read_json_arg<View>(view);
  const auto list = ffi::read_json_arg<std::vector<Card>>(cards);
  const auto lead = ffi::read_json_arg<Suit>(lead_suit);
  return ffi::json_to_c_string(FollowOrRuff(v, list, lead));
}

}  // namespace zepo::bots::detail::exports
