// What both games' level-3 players share, written once over a game's traits:
// the card knowledge (which cards are played and held, which are sure
// winners), the ways of giving a card away, the following rules F1, V2-V4 and
// F5-F6, and the whole of the leading rules (L0-L9).
//
// Quelt's bots::level3 and Boli's boli::bots::level3 build their Knowledge on
// CardKnowledge and keep to themselves what differs: the seats around the
// table (one partner against two opponents, two teammates against three),
// their risky suits (a mask, a list), discard_from, the first following rules
// (V1, F2-F4: who sits behind) and the leading rules' game pieces (L7-L9).
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/bots/card_utils.hpp"

namespace zepo::bots::detail::level3 {

using card_utils::is_honour;
using card_utils::is_jack_or_higher;
using card_utils::kAce;
using card_utils::kKing;

// With this many cards in hand or fewer, and at least kCheapFirstFewest, the
// cheap cards (low cards and trumps) are given away first.
inline constexpr std::size_t kCheapFirstFewest = 3;
inline constexpr std::size_t kCheapFirstMost = 6;
// The highest rank of a low trump led to fish for a hole above it.
inline constexpr unsigned kFishRank = 7;
// A short holding: at most this many cards of a suit.
inline constexpr std::size_t kShortHolding = 2;

// Played cards (completed tricks and the current trick) and held cards as
// per-suit rank masks, with the trump suit (Boli's quelt), computed once per
// decision from the view.
template <class G>
class CardKnowledge {
 public:
  using Game = G;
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
  // Whether the hand is small enough, but not too small, to give cheap cards first.
  bool in_window() const { return hand().size() >= kCheapFirstFewest && hand().size() <= kCheapFirstMost; }
  bool is_cheap(const Card& c) const { return !is_honour(c) || is_trump(c); }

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
  return k.is_played(s, kAce);
}

template <class K>
bool is_highest_remaining_of_suit(const K& k, typename K::Suit s, unsigned rank) {
  for (unsigned r = rank + 1; r <= kAce; ++r) {
    if (!k.is_played(s, r)) return false;
  }
  return true;
}

template <class K>
bool all_higher_accounted(const K& k, typename K::Suit s, unsigned rank) {
  for (unsigned r = rank + 1; r <= kAce; ++r) {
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
  if (top.rank == kKing && !k.is_held(top.suit, kAce) && cards.size() >= 2 && !suit_ace_has_fallen(k, top.suit)) {
    const auto not_kings = card_utils::filter(cards, [](const Card& c) { return c.rank != kKing; });
    if (!not_kings.empty()) return card_utils::lowest(not_kings);
  }
  return top;
}

template <class K>
typename K::Card lead_preserving_side_honors(const K& k, const std::vector<typename K::Card>& pool,
                                             const typename K::Card& card) {
  using Card = typename K::Card;
  if (k.in_window() && !card_is_sure_winner(k, card) && is_honour(card) && !k.is_trump(card)) {
    const auto low = card_utils::filter(pool, [&](const Card& c) { return !is_honour(c) && !k.is_trump(c); });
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

// The highest rank of the suit not played yet, or 0 when every card of it is.
template <class K>
unsigned top_unplayed_rank(const K& k, typename K::Suit s) {
  for (unsigned r = kAce; r >= K::Game::kLowestRank; --r) {
    if (!k.is_played(s, r)) return r;
  }
  return 0;
}

// A low trump worth leading to fish for a hole above it.
template <class Card>
bool is_fish(const Card& c) {
  return c.rank <= kFishRank;
}

// F1: the candidates for following suit. The second player rises only with
// the top card outside its hand: of two or more cards of the suit it keeps
// those above which every higher card is played or held, and the lowest.
template <class K>
std::vector<typename K::Card> rise_candidates(const K& k, const std::vector<typename K::Card>& follow,
                                              std::size_t plays_before) {
  using Card = typename K::Card;
  if (plays_before != 1 || follow.size() < 2) return follow;
  auto cands = card_utils::filter(follow, [&](const Card& c) {
    if (all_higher_accounted(k, c.suit, c.rank)) return true;
    return std::none_of(follow.begin(), follow.end(), [&](const Card& o) { return o.rank < c.rank; });
  });
  if (cands.empty()) cands = follow;
  return cands;
}

// ---- the following tail both games share ----
//
// Each game's void_rules and follow_rules take their own first rules (V1,
// F2-F4: who sits behind and can help differs) and end in these.

// V2-V4: the end of the rules for a seat void in the led suit; lose_cheap is
// the game's own.
template <class K, class Play, class LoseCheap>
typename K::Card ruff_or_lose_cheap(const K& k, const std::vector<typename K::Card>& legal,
                                    const std::vector<typename K::Card>& trumps,
                                    const std::vector<typename K::Card>& others, const std::optional<Play>& w,
                                    bool partner_winning, LoseCheap&& lose_cheap) {
  using Card = typename K::Card;
  const auto& rest = others.empty() ? legal : others;
  // V2: the partner holds the trick, or no trump in hand: lose a card cheaply.
  if (partner_winning || trumps.empty()) return lose_cheap(k, rest);
  // V3: no trump is winning yet: ruff with the lowest trump.
  if (!w.has_value() || !k.is_trump(w->card)) return card_utils::lowest(trumps);
  // V4: over-ruff the winning trump with the lowest above it, else lose cheaply.
  const auto over = card_utils::filter(trumps, [&](const Card& c) { return c.rank > w->card.rank; });
  if (!over.empty()) return card_utils::lowest(over);
  return lose_cheap(k, rest);
}

// F5-F6: the end of the rules for a seat following suit, over the
// candidates F1 left.
template <class K, class Play>
typename K::Card partner_or_cheapest_winner(const K& k, const std::vector<typename K::Card>& cands,
                                            typename K::Suit led_suit, bool led_trump,
                                            const std::optional<Play>& w, bool partner_winning) {
  using Card = typename K::Card;
  // F5: the partner holds the trick: unblock a short trump holding's jack or
  // higher, else throw away.
  if (partner_winning) {
    if (led_trump && cands.size() <= kShortHolding) {
      const Card top = card_utils::highest(cands);
      if (is_jack_or_higher(top)) return top;
    }
    return throw_away(k, cands);
  }
  // F6: against an off-suit winner throw away; else win with the lowest card
  // above the winner, or throw away.
  if (!w.has_value() || w->card.suit != led_suit) return throw_away(k, cands);
  const auto over = card_utils::filter(cands, [&](const Card& c) { return c.rank > w->card.rank; });
  if (!over.empty()) return card_utils::lowest(over);
  return throw_away(k, cands);
}

// Following a trick: the one legal card, or the game's void_rules or
// follow_rules, called as rules(k, legal, led, plays_before, winner,
// partner_winning) where partner_winning means the seat's own team holds
// the trick.
template <class K, class VoidRules, class FollowRules>
typename K::Card follow_or_ruff(const K& k, VoidRules&& void_rules, FollowRules&& follow_rules) {
  using G = typename K::Game;
  using Card = typename K::Card;
  const auto& plays = G::trick(k.view()).plays;
  const Card led = plays.front().card;
  const auto legal = G::legal_moves(k.hand(), led.suit);
  if (legal.size() == 1) return legal.front();
  const auto w = G::leader(plays, k.trump());
  const bool partner_winning = w.has_value() && ((w->seat ^ k.view().seat) & 1u) == 0u;
  const bool can_follow = std::any_of(legal.begin(), legal.end(), [&](const Card& c) { return c.suit == led.suit; });
  if (!can_follow) return void_rules(k, legal, led, plays.size(), w, partner_winning);
  return follow_rules(k, legal, led, plays.size(), w, partner_winning);
}

// ---- leading helpers both games share ----

// How many rounds of trumps it takes to draw the opponents' trumps: 0 when no
// opponent may hold one or none is outstanding; otherwise the outstanding
// trumps spread over the seats that may hold them, capped by the longest
// opponent hand and by the outstanding count.
template <class K>
int estimated_trump_draw_rounds(const K& k, typename K::Suit trump) {
  using G = typename K::Game;
  const auto& v = k.view();
  std::vector<uint8_t> holders_opp;
  for (uint8_t opp : k.opponents()) {
    if (!k.known_void(opp, trump)) holders_opp.push_back(opp);
  }
  if (holders_opp.empty()) return 0;
  int played = 0;
  for (const auto& trick : G::history(v)) {
    for (const auto& p : trick.plays) played += p.card.suit == trump ? 1 : 0;
  }
  int own = 0;
  for (const auto& c : k.hand()) own += c.suit == trump ? 1 : 0;
  const int outstanding = static_cast<int>(G::kCardsPerSuit) - played - own;
  if (outstanding <= 0) return 0;
  int holders = 0;
  for (uint8_t seat = 0; seat < G::kSeats; ++seat) {
    if (seat != v.seat && !k.known_void(seat, trump)) ++holders;
  }
  const int per_seat = static_cast<int32_t>(std::ceil(static_cast<double>(outstanding) / static_cast<double>(holders)));
  int longest = 0;
  for (uint8_t opp : holders_opp) longest = std::max<int>(longest, static_cast<int>(G::hand_size(v, opp)));
  return std::min({per_seat, longest, outstanding});
}

// Whether the trumps in the pool sit around a hole near the top: walking down
// from the ace over unplayed trumps until the second one not held, at least
// one is missing, three are held and one of them lies below a missing one.
template <class K>
bool has_top_trump_hole(const K& k, typename K::Suit trump, const std::vector<typename K::Card>& pool_trumps) {
  using Card = typename K::Card;
  int held = 0;
  int below = 0;
  int unheld = 0;
  for (unsigned r = kAce; r >= K::Game::kLowestRank; --r) {
    if (k.is_played(trump, r)) continue;
    const bool in_pool =
        std::any_of(pool_trumps.begin(), pool_trumps.end(), [&](const Card& c) { return c.rank == r; });
    if (in_pool) {
      ++held;
      if (unheld >= 1) ++below;
    } else if (++unheld == 2) {
      break;
    }
  }
  return unheld >= 1 && held >= 3 && below >= 1;
}

// ---- leading, both games ----

// L0-L9, the leading rules. Leads holds the game's own pieces, as static
// functions over its Knowledge: without_risky(k, cards), the cards whose suit
// is not risky; partner_may_hold(k, suit), whether the partner (a teammate)
// may still hold a card of the suit; lead_to_partner_top(k, pool) and
// feed_partner_ruff_lead(k, pool), optional cards; lead_smart(k, pool, side).
template <class Leads, class K>
typename K::Card choose_lead(const K& k) {
  using Card = typename K::Card;
  using card_utils::filter;
  const auto& hand = k.hand();
  // L0: the last card.
  if (hand.size() == 1) return hand.front();
  // L1: leave out a king whose ace is still out and not in the hand.
  std::vector<Card> pool = filter(hand, [&](const Card& c) {
    return c.rank != kKing || k.is_held(c.suit, kAce) || suit_ace_has_fallen(k, c.suit);
  });
  if (pool.empty()) pool = hand;
  // L2: cash a king whose ace has fallen, in a suit that is not risky.
  const auto kings = filter(pool, [&](const Card& c) { return c.rank == kKing && suit_ace_has_fallen(k, c.suit); });
  if (!kings.empty()) {
    const auto safe = Leads::without_risky(k, kings);
    if (!safe.empty()) return safe.front();
  }
  const auto trump = k.trump();
  const auto pool_trumps = filter(pool, [&](const Card& c) { return k.is_trump(c); });
  const auto side = filter(pool, [&](const Card& c) { return !k.is_trump(c); });
  // L3: with a trump named, the two trump leads.
  if (trump.has_value()) {
    // L4: draw trumps with the highest when the sure trumps cover the rounds
    // it takes and a trick is left over.
    const auto sure = sure_suit_winners(k, pool_trumps);
    const int rounds = estimated_trump_draw_rounds(k, *trump);
    if (rounds > 0 && rounds <= static_cast<int>(sure.size())) {
      const int side_winners = side_suit_winner_count(k, side);
      if (static_cast<int>(pool_trumps.size()) + side_winners - rounds > 0) return card_utils::highest(pool_trumps);
    }
    // L5: fish with a low trump for the partner to fill a hole near the top.
    if (Leads::partner_may_hold(k, *trump) && !opponents_void_in(k, *trump) &&
        has_top_trump_hole(k, *trump, pool_trumps)) {
      const auto fish = filter(pool_trumps, [](const Card& c) { return is_fish(c); });
      if (!fish.empty()) return card_utils::lowest(fish);
    }
  }
  // L6: cash the highest sure side-suit winner in a suit that is not risky.
  std::vector<Card> winners;
  for (const auto& g : card_utils::group_by_suit(side)) {
    for (const Card& c : sure_suit_winners(k, g.cards)) winners.push_back(c);
  }
  if (!winners.empty()) {
    const auto safe = Leads::without_risky(k, winners);
    if (!safe.empty()) return card_utils::highest(safe);
  }
  // L7: lead back a suit the seat led and won, whose top the partner may hold.
  if (const auto card = Leads::lead_to_partner_top(k, pool)) return *card;
  // L8: feed the partner's ruff in a suit the partner is void in.
  if (const auto card = Leads::feed_partner_ruff_lead(k, pool)) return *card;
  // L9: lead from the best side suit (partner-won first, not risky, longest).
  return Leads::lead_smart(k, pool, side);
}

}  // namespace zepo::bots::detail::level3
