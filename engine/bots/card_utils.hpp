// Card utilities shared by every computer player of both games.
//
// Cards are compared by rank only. Ties go to the first card in list order;
// suit groups come in the order in which their suits first appear.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/types.hpp"

namespace zepo::bots::card_utils {

// ---- ranks ----

using types::kAce;
using types::kJack;
using types::kKing;
using types::kQueen;

// An honour: the queen, the king or the ace. A card below the queen (the jack
// and down) is a low card.
template <class Card>
bool is_honour(const Card& c) {
  return c.rank >= kQueen;
}

// The jack, the queen, the king or the ace.
template <class Card>
bool is_jack_or_higher(const Card& c) {
  return c.rank >= kJack && c.rank <= kAce;
}

template <class Card>
struct SuitGroup {
  decltype(Card{}.suit) suit;
  std::vector<Card> cards;
};

// The card of lowest rank; the first in list order among equal ranks.
// The list must not be empty.
template <class Card>
Card lowest(const std::vector<Card>& cards) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < cards.size(); ++i) {
    if (cards[i].rank < cards[best].rank) best = i;
  }
  return cards[best];
}

// The card of highest rank; the first in list order among equal ranks.
// The list must not be empty.
template <class Card>
Card highest(const std::vector<Card>& cards) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < cards.size(); ++i) {
    if (cards[i].rank > cards[best].rank) best = i;
  }
  return cards[best];
}

// One group per suit present, in order of first appearance, cards in list order.
template <class Card>
std::vector<SuitGroup<Card>> group_by_suit(const std::vector<Card>& cards) {
  std::vector<SuitGroup<Card>> groups;
  for (const Card& c : cards) {
    SuitGroup<Card>* found = nullptr;
    for (auto& g : groups) {
      if (g.suit == c.suit) {
        found = &g;
        break;
      }
    }
    if (found == nullptr) {
      groups.push_back({c.suit, {}});
      found = &groups.back();
    }
    found->cards.push_back(c);
  }
  return groups;
}

// Helpers the rule lists use all over.
template <class Card, class Pred>
std::vector<Card> filter(const std::vector<Card>& cards, Pred pred) {
  std::vector<Card> out;
  for (const Card& c : cards) {
    if (pred(c)) out.push_back(c);
  }
  return out;
}

// The suit of each card, in list order (repeats kept).
template <class Card>
std::vector<decltype(Card{}.suit)> suits_of(const std::vector<Card>& cards) {
  std::vector<decltype(Card{}.suit)> out;
  out.reserve(cards.size());
  for (const Card& c : cards) out.push_back(c.suit);
  return out;
}

template <class Card>
bool contains_card(const std::vector<Card>& cards, const Card& card) {
  for (const Card& c : cards) {
    if (c.suit == card.suit && c.rank == card.rank) return true;
  }
  return false;
}

// Whether a card is of the trump suit (Boli: the quelt), read through a game's
// traits (QueltGame, BoliGame).
template <class G>
bool is_trump(const typename G::View& v, const typename G::Card& c) {
  const auto t = G::trump(v);
  return t.has_value() && c.suit == *t;
}

// The trick records of the two games name their seats alike or in camel case;
// these read either form.
template <class Trick>
unsigned lead_seat_of(const Trick& t) {
  if constexpr (requires { t.lead_seat; }) {
    return t.lead_seat;
  } else {
    return t.leadSeat;
  }
}

template <class Trick>
unsigned winner_seat_of(const Trick& t) {
  if constexpr (requires { t.winner_seat; }) {
    return t.winner_seat;
  } else {
    return t.winnerSeat;
  }
}

}  // namespace zepo::bots::card_utils
