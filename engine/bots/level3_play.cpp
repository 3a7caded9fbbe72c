// The level-3 player's following and leading rules. The first rule that
// yields a card decides.
#include <algorithm>
#include <cmath>

#include "engine/bots/card_utils.hpp"
#include "engine/bots/level3.hpp"
#include "engine/stop.hpp"

namespace zepo::bots::level3 {

using card_utils::filter;
using card_utils::group_by_suit;
using card_utils::highest;
using card_utils::lowest;
using detail::level3::side_suit_winner_count;

namespace {

uint8_t bit(Suit s) { return static_cast<uint8_t>(1u << (static_cast<unsigned>(s) & 3u)); }

std::vector<Suit> suits_of(const std::vector<Card>& cards) {
  std::vector<Suit> out;
  out.reserve(cards.size());
  for (const Card& c : cards) out.push_back(c.suit);
  return out;
}

// The cards of the list whose suit is not risky (risky_suits taken over the
// suits of the list itself).
std::vector<Card> without_risky(const Knowledge& k, const std::vector<Card>& cards) {
  const uint8_t risky = risky_suits(k, suits_of(cards));
  return filter(cards, [&](const Card& c) { return (risky & bit(c.suit)) == 0; });
}

// ---- following ----

Card void_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t plays_before,
                const std::optional<TrickPlay>& w, bool partner_winning) {
  const View& v = k.view();
  const auto trump = k.trump();
  const auto trumps = filter(legal, [&](const Card& c) { return k.is_trump(c); });
  const auto others = filter(legal, [&](const Card& c) { return !k.is_trump(c); });
  const auto& rest = others.empty() ? legal : others;

  // V1: hold back high trumps while the partner is still to play.
  if (plays_before == 1 && !is_highest_remaining_of_suit(k, led.suit, led.rank)) {
    const bool partner_cannot_help =
        trump.has_value() && k.known_void(v.teammate_seat, *trump) &&
        (led.suit == *trump || k.known_void(v.teammate_seat, led.suit));
    const bool only_big_trumps =
        !trumps.empty() && std::all_of(trumps.begin(), trumps.end(), [](const Card& c) { return c.rank >= 12; });
    if (!partner_cannot_help && only_big_trumps && !others.empty()) return lose_cheap(k, others);
  }
  // V2
  if (partner_winning || trumps.empty()) return lose_cheap(k, rest);
  // V3
  if (!w.has_value() || !k.is_trump(w->card)) return lowest(trumps);
  // V4
  const auto over = filter(trumps, [&](const Card& c) { return c.rank > w->card.rank; });
  if (!over.empty()) return lowest(over);
  return lose_cheap(k, rest);
}

Card follow_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t plays_before,
                  const std::optional<TrickPlay>& w, bool partner_winning) {
  const View& v = k.view();
  const auto trump = k.trump();
  const Suit ls = led.suit;
  const bool led_trump = trump.has_value() && ls == *trump;
  const uint8_t next = static_cast<uint8_t>((v.seat + 3u) & 3u);
  const auto follow = filter(legal, [&](const Card& c) { return c.suit == ls; });

  // F1: the second player rises only with the top card outside its hand.
  std::vector<Card> cands = follow;
  if (plays_before == 1 && follow.size() >= 2) {
    cands = filter(follow, [&](const Card& c) {
      if (all_higher_accounted(k, ls, c.rank)) return true;
      return std::none_of(follow.begin(), follow.end(), [&](const Card& o) { return o.rank < c.rank; });
    });
    if (cands.empty()) cands = follow;
  }

  // F2: answer the partner's low trump lead with a high trump.
  if (led_trump && v.current_trick.lead_seat == v.teammate_seat && led.rank <= 11) {
    const auto high = filter(cands, [](const Card& c) { return c.rank >= 12; });
    if (!high.empty()) {
      const Card c = highest(high);
      if (!(w.has_value() && k.is_trump(w->card) && w->card.rank >= c.rank)) return c;
    }
  }

  // F3: win with the top card of the suit.
  if (!led_trump && !partner_winning && (plays_before == 1 || plays_before == 2)) {
    bool skip = false;
    if (trump.has_value()) {
      for (const auto& p : v.current_trick.plays) {
        if (p.card.suit == *trump) skip = true;
      }
    }
    if (!skip && k.known_void(next, ls) && (!trump.has_value() || !k.known_void(next, *trump))) skip = true;
    if (!skip) {
      const Card c = highest(cands);
      if (is_highest_remaining_of_suit(k, ls, c.rank) &&
          !(w.has_value() && w->card.suit == ls && w->card.rank >= c.rank)) {
        return c;
      }
    }
  }

  // F4: third-seat overtake.
  if (!cands.empty() && plays_before == 2 && w.has_value() && w->card.suit == ls) {
    bool go = true;
    if (k.known_void(next, ls)) {
      if (!trump.has_value() || k.known_void(next, *trump)) go = false;
    } else if (all_higher_accounted(k, ls, w->card.rank)) {
      go = false;
    }
    if (go) {
      const Card c = highest(cands);
      if (c.rank > w->card.rank) {
        const bool opponent_wins = ((w->seat ^ v.seat) & 1u) == 1u;
        if (opponent_wins || !k.known_void(next, ls)) return c;
      }
    }
  }

  // F5: the partner holds the trick.
  if (partner_winning) {
    if (led_trump && cands.size() < 3) {
      const Card top = highest(cands);
      if (top.rank >= 11 && top.rank <= 14) return top;
    }
    return throw_away(k, cands);
  }

  // F6
  if (!w.has_value() || w->card.suit != ls) return throw_away(k, cands);
  const auto over = filter(cands, [&](const Card& c) { return c.rank > w->card.rank; });
  if (!over.empty()) return lowest(over);
  return throw_away(k, cands);
}

// ---- leading ----

int estimated_trump_draw_rounds(const Knowledge& k, Suit trump) {
  const View& v = k.view();
  std::vector<uint8_t> holders_opp;
  for (uint8_t opp : k.opponents()) {
    if (!k.known_void(opp, trump)) holders_opp.push_back(opp);
  }
  if (holders_opp.empty()) return 0;
  int played = 0;
  for (const auto& trick : v.trick_history) {
    for (const auto& p : trick.plays) played += p.card.suit == trump ? 1 : 0;
  }
  int own = 0;
  for (const Card& c : v.own_hand) own += c.suit == trump ? 1 : 0;
  if (played + own >= 13) return 0;
  const int outstanding = 13 - played - own;
  int holders = 0;
  for (uint8_t seat = 0; seat < 4; ++seat) {
    if (seat != v.seat && !k.known_void(seat, trump)) ++holders;
  }
  const int per_seat = static_cast<int32_t>(std::ceil(static_cast<double>(outstanding) / static_cast<double>(holders)));
  int longest = 0;
  for (uint8_t opp : holders_opp) longest = std::max<int>(longest, v.hand_sizes[opp]);
  return std::min({per_seat, longest, outstanding});
}

bool has_top_trump_hole(const Knowledge& k, Suit trump, const std::vector<Card>& pool_trumps) {
  int held = 0;
  int below = 0;
  int unheld = 0;
  for (unsigned r = 14; r >= 2; --r) {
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

std::optional<Card> lead_to_partner_top(const Knowledge& k, const std::vector<Card>& pool) {
  const View& v = k.view();
  const auto trump = k.trump();
  uint8_t targets = 0;
  for (const auto& trick : v.trick_history) {
    if (trick.lead_seat != v.seat || trick.winner_seat != v.seat || trick.plays.empty()) continue;
    const Card first = trick.plays.front().card;
    const Suit s = first.suit;
    if ((trump.has_value() && s == *trump) || k.known_void(v.teammate_seat, s)) continue;
    unsigned top = 0;
    for (unsigned r = 14; r >= 2; --r) {
      if (!k.is_played(s, r)) {
        top = r;
        break;
      }
    }
    if (top == 0 || top <= first.rank || k.is_held(s, top)) continue;
    targets |= bit(s);
  }
  if (targets == 0) return std::nullopt;
  const auto cards = filter(pool, [&](const Card& c) { return !k.is_trump(c) && (targets & bit(c.suit)) != 0; });
  if (cards.empty()) return std::nullopt;
  const auto safe = without_risky(k, cards);
  if (safe.empty()) return std::nullopt;
  return lowest(safe);
}

Card lead_smart(const Knowledge& k, const std::vector<Card>& pool, const std::vector<Card>& side) {
  if (side.empty()) return lowest(pool);
  const auto groups = group_by_suit(side);
  std::vector<Suit> group_suits;
  for (const auto& g : groups) group_suits.push_back(g.suit);
  const uint8_t risky = risky_suits(k, group_suits);
  const uint8_t strong = partner_strength_suits(k);
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool sa = strong & bit(groups[a].suit);
    const bool sb = strong & bit(groups[b].suit);
    if (sa != sb) return sa;
    const bool ra = risky & bit(groups[a].suit);
    const bool rb = risky & bit(groups[b].suit);
    if (ra != rb) return !ra;
    return groups[a].cards.size() > groups[b].cards.size();
  });
  const Card card = lead_card_for(k, groups[order.front()].cards);
  return lead_preserving_side_honors(k, pool, card);
}

}  // namespace

std::optional<Card> feed_partner_ruff_lead(const Knowledge& k, const std::vector<Card>& pool) {
  const auto trump = k.trump();
  const uint8_t partner = k.partner();
  if (!trump.has_value() || k.known_void(partner, *trump)) return std::nullopt;
  const auto cards = filter(pool, [&](const Card& c) { return !k.is_trump(c) && k.known_void(partner, c.suit); });
  if (cards.empty()) return std::nullopt;
  const auto safe = without_risky(k, cards);
  if (safe.empty()) return std::nullopt;
  return lowest(safe);
}

Card follow_or_ruff_medium(const Knowledge& k) {
  const View& v = k.view();
  const auto& plays = v.current_trick.plays;
  const Card led = plays.front().card;
  const auto legal = legal_moves(v.own_hand, led.suit);
  if (legal.size() == 1) return legal.front();
  const auto w = trick_leader(plays, k.trump());
  const bool partner_winning = w.has_value() && ((w->seat ^ v.seat) & 1u) == 0u;
  const bool can_follow = std::any_of(legal.begin(), legal.end(), [&](const Card& c) { return c.suit == led.suit; });
  if (!can_follow) return void_rules(k, legal, led, plays.size(), w, partner_winning);
  return follow_rules(k, legal, led, plays.size(), w, partner_winning);
}

Card choose_lead(const Knowledge& k) {
  const View& v = k.view();
  // L0
  if (v.own_hand.size() == 1) return v.own_hand.front();
  // L1
  std::vector<Card> pool = filter(v.own_hand, [&](const Card& c) {
    return c.rank != 13 || k.is_held(c.suit, 14) || suit_ace_has_fallen(k, c.suit);
  });
  if (pool.empty()) pool = v.own_hand;
  // L2
  const auto kings = filter(pool, [&](const Card& c) { return c.rank == 13 && suit_ace_has_fallen(k, c.suit); });
  if (!kings.empty()) {
    const auto safe = without_risky(k, kings);
    if (!safe.empty()) return safe.front();
  }
  const auto trump = k.trump();
  const auto pool_trumps = filter(pool, [&](const Card& c) { return k.is_trump(c); });
  const auto side = filter(pool, [&](const Card& c) { return !k.is_trump(c); });
  // L3
  if (trump.has_value()) {
    // L4
    const auto sure = sure_suit_winners(k, pool_trumps);
    const int rounds = estimated_trump_draw_rounds(k, *trump);
    if (rounds != 0 && rounds <= static_cast<int>(sure.size())) {
      const int side_winners = side_suit_winner_count(k, side);
      if (static_cast<int>(pool_trumps.size()) + side_winners - rounds > 0) return highest(pool_trumps);
    }
    // L5
    if (!k.known_void(k.partner(), *trump) && !opponents_void_in(k, *trump) &&
        has_top_trump_hole(k, *trump, pool_trumps) && !pool_trumps.empty()) {
      const auto fish = filter(pool_trumps, [](const Card& c) { return c.rank <= 7; });
      if (!fish.empty()) return lowest(fish);
    }
  }
  // L6
  if (!side.empty()) {
    std::vector<Card> winners;
    for (const auto& g : group_by_suit(side)) {
      for (const Card& c : sure_suit_winners(k, g.cards)) winners.push_back(c);
    }
    if (!winners.empty()) {
      const auto safe = without_risky(k, winners);
      if (!safe.empty()) return highest(safe);
    }
  }
  // L7
  if (const auto card = lead_to_partner_top(k, pool)) return *card;
  // L8
  if (const auto card = feed_partner_ruff_lead(k, pool)) return *card;
  // L9
  return lead_smart(k, pool, side);
}

Card choose_card_level3(const View& v) {
  if (v.own_hand.empty()) zepo::stop("a computer player needs at least one card to choose from");
  const Knowledge k(v);
  if (v.current_trick.plays.empty()) return choose_lead(k);
  return follow_or_ruff_medium(k);
}

}  // namespace zepo::bots::level3
