// The level-1 card play, written once over a game's traits (its view, its
// legal-move and trick-winner rules, its trump field). Quelt's bots::level1
// and Boli's boli::bots::level1 instantiate it.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/bots/card_utils.hpp"

namespace zepo::bots::detail::level1 {

using card_utils::filter;
using card_utils::group_by_suit;
using card_utils::highest;
using card_utils::is_trump;
using card_utils::lowest;

// Trumps stay out of the choice while the hand has any side card; a hand of trumps alone leads its
// lowest. The hand must not be empty.
template <class G>
typename G::Card lead_longest_suit(const typename G::View& v) {
  using Card = typename G::Card;
  const auto& hand = G::hand(v);
  const std::vector<Card> side = filter(hand, [&](const Card& c) { return !is_trump<G>(v, c); });
  if (side.empty()) return lowest(hand);
  auto groups = group_by_suit(side);
  // The stable sort keeps equally long suits in the order group_by_suit gave them, so sizes 2, 4,
  // 4 always pick the first suit of four.
  std::stable_sort(groups.begin(), groups.end(),
                   [](const auto& a, const auto& b) { return a.cards.size() > b.cards.size(); });
  return highest(groups.front().cards);
}

template <class G>
typename G::Card follow_or_ruff(const typename G::View& v, const std::vector<typename G::Card>& cards,
                                typename G::Suit lead) {
  using Card = typename G::Card;
  const auto w = G::leader(G::trick(v).plays, G::trump(v));
  // Seats of equal parity form one side: 1 ^ 3 = 2 has low bit 0, a partner, while 1 ^ 2 = 3 has
  // low bit 1, an opponent.
  const bool opponent_winning = w.has_value() && ((w->seat ^ v.seat) & 1u) == 1u;
  const std::vector<Card> follow = filter(cards, [&](const Card& c) { return c.suit == lead; });
  if (!follow.empty()) {
    if (opponent_winning && w->card.suit == lead) {
      const auto beat = filter(follow, [&](const Card& c) { return c.rank > w->card.rank; });
      // Wins as cheaply as it can: against a winning 8, a holding of 5, 9, 10 plays the 9, and 5,
      // 6 gives up the 5.
      return beat.empty() ? lowest(follow) : lowest(beat);
    }
    return lowest(follow);
  }
  const std::vector<Card> trumps = filter(cards, [&](const Card& c) { return is_trump<G>(v, c); });
  const std::vector<Card> others = filter(cards, [&](const Card& c) { return !is_trump<G>(v, c); });
  if ((!w.has_value() || opponent_winning) && !trumps.empty()) {
    if (!w.has_value() || !is_trump<G>(v, w->card)) return lowest(trumps);
    const auto over = filter(trumps, [&](const Card& c) { return c.rank > w->card.rank; });
    if (!over.empty()) return lowest(over);
    // No trump here can beat the winning one, so trumps are kept unless the list holds nothing
    // else.
    return others.empty() ? lowest(cards) : lowest(others);
  }
  return others.empty() ? lowest(cards) : lowest(others);
}

// next_u64 is the source of raw 64-bit values for the random pick.
template <class G, class Pick>
typename G::Card choose_card_level1(const typename G::View& v, Pick&& pick) {
  const auto& plays = G::trick(v).plays;
  std::optional<typename G::Suit> lead;
  if (!plays.empty()) lead = plays.front().card.suit;
  const auto legal = G::legal_moves(G::hand(v), lead);
  // A forced card returns before pick runs, so it uses up no random draw.
  if (legal.size() == 1) return legal.front();
  // The condition tests whether an index is present, not its value, so a drawn index 0 still
  // counts.
  if (const auto index = pick(legal.size())) return legal[*index];
  if (!lead.has_value()) return lead_longest_suit<G>(v);
  return follow_or_ruff<G>(v, legal, *lead);
}

}  // namespace zepo::bots::detail::level1
