// The level-2 card play, written once over a game's traits. It adds card
// memory to level 1: played cards, the opponents' known voids and the suits
// the partner (Boli: a teammate) has won tricks in. Deterministic.
#pragma once

#include <algorithm>
#include <optional>
#include <vector>

#include "engine/bots/card_utils.hpp"

namespace zepo::bots::detail::level2 {

using card_utils::contains_card;
using card_utils::filter;
using card_utils::group_by_suit;
using card_utils::highest;
using card_utils::is_jack_or_higher;
using card_utils::is_trump;
using card_utils::kAce;
using card_utils::kKing;
using card_utils::lowest;

// A trump lead draws with at least this many trumps, this many of them sure
// winners...
inline constexpr std::size_t kTrumpDrawMin = 2;
// ...and a side suit at least this long to run once trumps are drawn.
inline constexpr std::size_t kLongSideSuit = 4;
// Partner winning a trump lead: a holding this short unblocks its jack or higher.
inline constexpr std::size_t kShortHolding = 2;

// Every card of the completed tricks, oldest first, then the current trick's.
template <class G>
std::vector<typename G::Card> all_plays_so_far(const typename G::View& v) {
  std::vector<typename G::Card> out;
  for (const auto& trick : G::history(v)) {
    for (const auto& p : trick.plays) out.push_back(p.card);
  }
  for (const auto& p : G::trick(v).plays) out.push_back(p.card);
  return out;
}

// Compares seat parity only, so a seat is never its own opponent.
template <class G>
bool is_opponent(const typename G::View& v, unsigned seat) {
  return ((seat ^ v.seat) & 1u) == 1u;
}

// Suits of the list in which some opponent is known void.
template <class G>
bool suit_is_risky(const typename G::View& v, typename G::Suit s) {
  for (unsigned seat = 0; seat < G::kSeats; ++seat) {
    if (is_opponent<G>(v, seat) && G::known_void(v, seat, s)) return true;
  }
  return false;
}

// The led suits of completed tricks that the partner (a teammate) won.
template <class G>
bool suit_is_partner_won(const typename G::View& v, typename G::Suit s) {
  for (const auto& trick : G::history(v)) {
    // The emptiness test has to come first, because front() on a trick without plays would be
    // undefined.
    if (!trick.plays.empty() && G::is_teammate(v, card_utils::winner_seat_of(trick)) && trick.plays.front().card.suit == s) {
      return true;
    }
  }
  return false;
}

// Prefers a card that is alone in its suit within the list, since throwing it empties that suit.
// From 4 and 9 of one suit and a 6 of another it gives the 6, although the 4 is lower. The list
// must not be empty.
template <class G>
typename G::Card discard_from(const std::vector<typename G::Card>& cards) {
  std::vector<typename G::Card> singles;
  for (const auto& g : group_by_suit(cards)) {
    if (g.cards.size() == 1) singles.push_back(g.cards.front());
  }
  return singles.empty() ? lowest(cards) : lowest(singles);
}

// A trump is sure when every higher rank up to the ace is already played or in the seat's own
// hand. With the ace played, a held king and queen are both sure; with the king still outstanding,
// a held queen and jack are not. The ace itself passes without a check, because the loop has no
// higher rank to visit.
template <class G>
std::vector<typename G::Card> sure_trump_winners(const typename G::View& v,
                                                 const std::vector<typename G::Card>& trumps,
                                                 const std::vector<typename G::Card>& played) {
  using Card = typename G::Card;
  return filter(trumps, [&](const Card& c) {
    for (unsigned r = c.rank + 1u; r <= kAce; ++r) {
      const Card higher{c.suit, static_cast<uint8_t>(r)};
      if (!contains_card(played, higher) && !contains_card(G::hand(v), higher)) return false;
    }
    return true;
  });
}

// True when the best card is a king whose ace is neither played nor in the hand, so the ace may
// still come down on it. Only the top card's suit matters, which is why callers pass the cards of
// a single suit.
template <class G>
bool is_king_trap(const typename G::View& v, const std::vector<typename G::Card>& cards) {
  const auto top = highest(cards);
  if (top.rank != kKing) return false;
  const typename G::Card ace{top.suit, kAce};
  return !contains_card(all_plays_so_far<G>(v), ace) && !contains_card(G::hand(v), ace);
}

// Leads the top card, except from a king trap of two or more cards. From K, 9, 5 with the ace
// outstanding it leads the 5 and keeps the king; once the ace has been played it leads the king. A
// lone king is led as it is, there being nothing lower to offer.
template <class G>
typename G::Card lead_card_for(const typename G::View& v, const std::vector<typename G::Card>& cards) {
  using Card = typename G::Card;
  if (cards.size() >= 2 && is_king_trap<G>(v, cards)) {
    const auto not_kings = filter(cards, [](const Card& c) { return c.rank != kKing; });
    if (!not_kings.empty()) return lowest(not_kings);
  }
  return highest(cards);
}

// Gives a card only if three things hold together: a trump suit is set, at least two held trumps
// are sure winners, and some side suit has four or more cards. Otherwise it returns nothing and
// choose_card_level2 goes on to lead_smart. Trumps A, K, 4 qualify through A and K; A and 4 with
// the king outstanding give one sure winner and do not.
template <class G>
std::optional<typename G::Card> trump_draw_lead(const typename G::View& v) {
  using Card = typename G::Card;
  if (!G::trump(v).has_value()) return std::nullopt;
  const auto trumps = filter(G::hand(v), [&](const Card& c) { return is_trump<G>(v, c); });
  if (trumps.size() < kTrumpDrawMin) return std::nullopt;
  const auto sure = sure_trump_winners<G>(v, trumps, all_plays_so_far<G>(v));
  if (sure.size() < kTrumpDrawMin) return std::nullopt;
  const auto side = filter(G::hand(v), [&](const Card& c) { return !is_trump<G>(v, c); });
  for (const auto& g : group_by_suit(side)) {
    // The highest trump is itself a sure winner: any trump above a sure one in the same hand is
    // sure as well.
    if (g.cards.size() >= kLongSideSuit) return highest(trumps);
  }
  return std::nullopt;
}

// Ranks the side suits by what the played tricks show, then lets lead_card_for pick the card
// within the best one. Trumps are led from here only when the hand holds nothing else.
template <class G>
typename G::Card lead_smart(const typename G::View& v) {
  using Card = typename G::Card;
  const auto side = filter(G::hand(v), [&](const Card& c) { return !is_trump<G>(v, c); });
  if (side.empty()) return lowest(G::hand(v));
  auto groups = group_by_suit(side);
  struct Keyed {
    bool partner_won;
    int penalty;
    std::size_t size;
    std::size_t index;
  };
  std::vector<Keyed> keys;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const auto& g = groups[i];
    int penalty = suit_is_risky<G>(v, g.suit) ? 1 : 0;
    // Only a lone king is marked down here, because lead_card_for can lead low from a longer suit
    // headed by the king. Together with the void check the penalty runs from 0 to 2.
    if (g.cards.size() == 1 && is_king_trap<G>(v, g.cards)) penalty += 1;
    keys.push_back({suit_is_partner_won<G>(v, g.suit), penalty, g.cards.size(), i});
  }
  // The keys apply strictly in turn: a partner-won suit of two cards with penalty 1 still goes
  // ahead of an unpenalised suit of five that the partner has not won. Full ties keep the order of
  // the groups.
  std::stable_sort(keys.begin(), keys.end(), [](const Keyed& x, const Keyed& y) {
    if (x.partner_won != y.partner_won) return x.partner_won;
    if (x.penalty != y.penalty) return x.penalty < y.penalty;
    return x.size > y.size;
  });
  // The index leads back to the group after sorting. There is at least one key, since side was
  // found non-empty above.
  return lead_card_for<G>(v, groups[keys.front().index].cards);
}

template <class G>
typename G::Card follow_or_ruff_medium(const typename G::View& v, const std::vector<typename G::Card>& legal,
                                       typename G::Suit lead) {
  using Card = typename G::Card;
  const auto trump = G::trump(v);
  const auto w = G::leader(G::trick(v).plays, trump);
  // With no winner yet this is false, so the code below plays as if the trick were still to be
  // won.
  const bool own_winning = w.has_value() && ((w->seat ^ v.seat) & 1u) == 0u;
  const auto follow = filter(legal, [&](const Card& c) { return c.suit == lead; });
  if (!follow.empty()) {
    if (!own_winning) {
      if (w.has_value() && w->card.suit == lead) {
        const auto beat = filter(follow, [&](const Card& c) { return c.rank > w->card.rank; });
        return beat.empty() ? lowest(follow) : lowest(beat);
      }
      return lowest(follow);
    }
    // On a trump lead that the own side is winning, a holding of K, 5 gives up the king, while 10,
    // 5 plays the 5. Three or more cards skip this and play the lowest.
    if (trump.has_value() && lead == *trump && follow.size() <= kShortHolding) {
      const Card top = highest(follow);
      if (is_jack_or_higher(top)) return top;
    }
    return lowest(follow);
  }
  const auto trumps = filter(legal, [&](const Card& c) { return is_trump<G>(v, c); });
  const auto others = filter(legal, [&](const Card& c) { return !is_trump<G>(v, c); });
  if (!own_winning && !trumps.empty()) {
    if (w.has_value() && is_trump<G>(v, w->card)) {
      const auto over = filter(trumps, [&](const Card& c) { return c.rank > w->card.rank; });
      if (!over.empty()) return lowest(over);
      // The trump winning the trick cannot be beaten, so a side card goes and trumps are kept for
      // later; legal is used only when it is all trumps.
      return discard_from<G>(others.empty() ? legal : others);
    }
    return lowest(trumps);
  }
  return discard_from<G>(others.empty() ? legal : others);
}

// Expects a non-empty hand. A trick in progress is answered under the led suit; on lead, drawing
// trumps is tried before the side suits. No random draw takes part, so the same view gives the
// same card.
template <class G>
typename G::Card choose_card_level2(const typename G::View& v) {
  const auto& plays = G::trick(v).plays;
  if (!plays.empty()) {
    const auto lead = plays.front().card.suit;
    const auto legal = G::legal_moves(G::hand(v), std::optional<typename G::Suit>(lead));
    if (legal.size() == 1) return legal.front();
    return follow_or_ruff_medium<G>(v, legal, lead);
  }
  if (G::hand(v).size() == 1) return G::hand(v).front();
  if (const auto card = trump_draw_lead<G>(v)) return *card;
  return lead_smart<G>(v);
}

}  // namespace zepo::bots::detail::level2
