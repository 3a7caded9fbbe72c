// The level-3 card knowledge both games' level-3 players share, written once
// over a game's traits: which cards are played and held, which are sure
// winners, and the common ways of leading and of giving a card away.
//
// Quelt's bots::level3 and Boli's boli::bots::level3 build their Knowledge on
// CardKnowledge and keep to themselves what differs: the seats around the
// table (one partner against two opponents, two teammates against three),
// their risky suits, discard_from, and the following and leading rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bots/card_utils.hpp"

namespace zepo::bots::detail::level3 {

// Played cards (completed tricks and the current trick) and held cards as
// per-suit rank masks, with the trump suit (Boli's quelt), computed once per
// decision from the view.
template <class G>
class CardKnowledge {
 public:
  using View = typename G::View;
  using Card = typename G::Card;
  using Suit = typename G::Suit;

  explicit CardKnowledge(const View& view) : v_(view), trump_(G::trump(view)) {
    for (const auto& trick : G::history(view)) {
      for (const auto& p : trick.plays) mark(played_, p.card);
    }
    for (const auto& p : G::trick(view).plays) mark(played_, p.card);
    for (const auto& c : G::hand(view)) mark(held_, c);
  }

  const View& view() const { return v_; }
  const std::vector<Card>& hand() const { return G::hand(v_); }
  std::optional<Suit> trump() const { return trump_; }
  bool is_trump(const Card& c) const { return trump_.has_value() && c.suit == *trump_; }
  bool is_played(Suit s, unsigned rank) const { return rank < 64 && ((played_[idx(s)] >> rank) & 1u); }
  bool is_held(Suit s, unsigned rank) const { return rank < 64 && ((held_[idx(s)] >> rank) & 1u); }
  bool known_void(unsigned seat, Suit s) const { return G::known_void(v_, seat, s); }
  bool in_window() const { return hand().size() >= 3 && hand().size() <= 6; }
  bool is_cheap(const Card& c) const { return c.rank <= 11 || is_trump(c); }

 private:
  static unsigned idx(Suit s) { return static_cast<unsigned>(s) & 3u; }
  static void mark(std::array<uint64_t, 4>& mask, const Card& c) {
    if (c.rank < 64) mask[idx(c.suit)] |= uint64_t{1} << c.rank;
  }

  const View& v_;
  std::optional<Suit> trump_;
  std::array<uint64_t, 4> played_{};
  std::array<uint64_t, 4> held_{};
};

// K below is a game's Knowledge: a CardKnowledge with opponents() added.

template <class K>
bool suit_ace_has_fallen(const K& k, typename K::Suit s) {
  return k.is_played(s, 14);
}

template <class K>
bool is_highest_remaining_of_suit(const K& k, typename K::Suit s, unsigned rank) {
  for (unsigned r = rank + 1; r <= 14; ++r) {
    if (!k.is_played(s, r)) return false;
  }
  return true;
}

template <class K>
bool all_higher_accounted(const K& k, typename K::Suit s, unsigned rank) {
  for (unsigned r = rank + 1; r <= 14; ++r) {
    if (!k.is_played(s, r) && !k.is_held(s, r)) return false;
  }
  return true;
}

// The cards of one suit's list that no outstanding card beats.
template <class K>
std::vector<typename K::Card> sure_suit_winners(const K& k, const std::vector<typename K::Card>& cards) {
  using Card = typename K::Card;
  if (cards.empty()) return {};
  const auto s = cards.front().suit;
  return card_utils::filter(cards, [&](const Card& c) { return all_higher_accounted(k, s, c.rank); });
}

template <class K>
bool opponents_void_in(const K& k, typename K::Suit s) {
  for (uint8_t opp : k.opponents()) {
    if (!k.known_void(opp, s)) return false;
  }
  return true;
}

template <class K>
bool card_is_sure_winner(const K& k, const typename K::Card& card) {
  using Card = typename K::Card;
  if (opponents_void_in(k, card.suit)) {
    const auto trump = k.trump();
    if (!trump.has_value() || card.suit == *trump || opponents_void_in(k, *trump)) return true;
  }
  const auto same_suit = card_utils::filter(k.hand(), [&](const Card& c) { return c.suit == card.suit; });
  for (const Card& c : sure_suit_winners(k, same_suit)) {
    if (c.suit == card.suit && c.rank == card.rank) return true;
  }
  return false;
}

// Loses a card cheaply: with three to six cards in hand the cheap ones are
// offered first; the game's own discard_from picks among them.
template <class K, class DiscardFrom>
typename K::Card lose_cheap(const K& k, const std::vector<typename K::Card>& cards, DiscardFrom&& discard_from) {
  using Card = typename K::Card;
  if (cards.size() == 1) return cards.front();
  if (k.in_window()) {
    const auto cheap = card_utils::filter(cards, [&](const Card& c) { return k.is_cheap(c); });
    return discard_from(k, cheap.empty() ? cards : cheap);
  }
  return discard_from(k, cards);
}

template <class K>
typename K::Card throw_away(const K& k, const std::vector<typename K::Card>& cards) {
  using Card = typename K::Card;
  if (cards.size() == 1) return cards.front();
  if (k.in_window()) {
    const auto cheap = card_utils::filter(cards, [&](const Card& c) { return k.is_cheap(c); });
    return card_utils::lowest(cheap.empty() ? cards : cheap);
  }
  return card_utils::lowest(cards);
}

// The card to lead from one suit: its top card, or its lowest while an
// unguarded king could only feed the outstanding ace.
template <class K>
typename K::Card lead_card_for(const K& k, const std::vector<typename K::Card>& cards) {
  using Card = typename K::Card;
  const Card top = card_utils::highest(cards);
  if (top.rank == 13 && !k.is_held(top.suit, 14) && cards.size() >= 2 && !suit_ace_has_fallen(k, top.suit)) {
    const auto not_kings = card_utils::filter(cards, [](const Card& c) { return c.rank != 13; });
    if (!not_kings.empty()) return card_utils::lowest(not_kings);
  }
  return top;
}

template <class K>
typename K::Card lead_preserving_side_honors(const K& k, const std::vector<typename K::Card>& pool,
                                             const typename K::Card& card) {
  using Card = typename K::Card;
  if (k.in_window() && !card_is_sure_winner(k, card) && card.rank >= 12 && !k.is_trump(card)) {
    const auto low = card_utils::filter(pool, [&](const Card& c) { return c.rank <= 11 && !k.is_trump(c); });
    if (!low.empty()) return card_utils::lowest(low);
  }
  return card;
}

// The side-suit tricks the hand is sure of: a whole suit the opponents are
// void in, otherwise its sure winners.
template <class K>
int side_suit_winner_count(const K& k, const std::vector<typename K::Card>& side) {
  int total = 0;
  for (const auto& g : card_utils::group_by_suit(side)) {
    total += opponents_void_in(k, g.suit) ? static_cast<int>(g.cards.size())
                                          : static_cast<int>(sure_suit_winners(k, g.cards).size());
  }
  return total;
}

}  // namespace zepo::bots::detail::level3
