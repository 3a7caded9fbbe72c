// The level-3 player's card knowledge: played and held cards, sure winners,
// known voids, risky suits and the ways of giving a card away.
#include "engine/bots/card_utils.hpp"
#include "engine/bots/level3.hpp"

namespace zepo::bots::level3 {

using card_utils::filter;
using card_utils::group_by_suit;
using card_utils::lowest;

namespace {
uint8_t bit(Suit s) { return static_cast<uint8_t>(1u << (static_cast<unsigned>(s) & 3u)); }
}  // namespace

Knowledge::Knowledge(const View& view) : v_(view), trump_(view.trump_suit), opponents_(opponents_of(view)) {
  auto mark = [](std::array<uint64_t, 4>& mask, const Card& c) {
    if (c.rank < 64) mask[idx(c.suit)] |= uint64_t{1} << c.rank;
  };
  for (const auto& trick : view.trick_history) {
    for (const auto& p : trick.plays) mark(played_, p.card);
  }
  for (const auto& p : view.current_trick.plays) mark(played_, p.card);
  for (const auto& c : view.own_hand) mark(held_, c);
}

std::array<uint8_t, 2> opponents_of(const View& v) {
  std::array<uint8_t, 2> out{};
  std::size_t n = 0;
  for (uint8_t seat = 0; seat < 4 && n < 2; ++seat) {
    if (((seat ^ v.seat) & 1u) == 1u) out[n++] = seat;
  }
  return out;
}

std::vector<Card> all_plays_so_far(const View& v) {
  std::vector<Card> out;
  for (const auto& trick : v.trick_history) {
    for (const auto& p : trick.plays) out.push_back(p.card);
  }
  for (const auto& p : v.current_trick.plays) out.push_back(p.card);
  return out;
}

bool suit_ace_has_fallen(const Knowledge& k, Suit s) { return k.is_played(s, 14); }

bool is_highest_remaining_of_suit(const Knowledge& k, Suit s, unsigned rank) {
  for (unsigned r = rank + 1; r <= 14; ++r) {
    if (!k.is_played(s, r)) return false;
  }
  return true;
}

bool all_higher_accounted(const Knowledge& k, Suit s, unsigned rank) {
  for (unsigned r = rank + 1; r <= 14; ++r) {
    if (!k.is_played(s, r) && !k.is_held(s, r)) return false;
  }
  return true;
}

std::vector<Card> sure_suit_winners(const Knowledge& k, const std::vector<Card>& cards) {
  if (cards.empty()) return {};
  const Suit s = cards.front().suit;
  return filter(cards, [&](const Card& c) { return all_higher_accounted(k, s, c.rank); });
}

bool opponents_void_in(const Knowledge& k, Suit s) {
  for (uint8_t opp : k.opponents()) {
    if (!k.known_void(opp, s)) return false;
  }
  return true;
}

bool card_is_sure_winner(const Knowledge& k, const Card& card) {
  const auto trump = k.trump();
  if (!trump.has_value() || card.suit == *trump) {
    if (opponents_void_in(k, card.suit)) return true;
  } else if (opponents_void_in(k, card.suit) && opponents_void_in(k, *trump)) {
    return true;
  }
  const auto same_suit = filter(k.view().own_hand, [&](const Card& c) { return c.suit == card.suit; });
  for (const Card& c : sure_suit_winners(k, same_suit)) {
    if (c.suit == card.suit && c.rank == card.rank) return true;
  }
  return false;
}

bool is_risky_suit(const Knowledge& k, Suit s) {
  const auto trump = k.trump();
  for (uint8_t opp : k.opponents()) {
    if (k.known_void(opp, s) && (!trump.has_value() || !k.known_void(opp, *trump))) return true;
  }
  return false;
}

uint8_t risky_suits(const Knowledge& k, const std::vector<Suit>& suits) {
  uint8_t mask = 0;
  for (Suit s : suits) {
    if (is_risky_suit(k, s)) mask |= bit(s);
  }
  return mask;
}

uint8_t partner_strength_suits(const Knowledge& k) {
  uint8_t mask = 0;
  const uint8_t partner = k.partner();
  for (const auto& trick : k.view().trick_history) {
    if (trick.winner_seat != partner || trick.plays.empty()) continue;
    const Suit led = trick.plays.front().card.suit;
    for (const auto& p : trick.plays) {
      if (p.seat == partner) {
        if (p.card.suit == led) mask |= bit(led);
        break;
      }
    }
  }
  return mask;
}

Card discard_from(const Knowledge& k, const std::vector<Card>& cards) {
  std::vector<Card> singles;
  for (const auto& g : group_by_suit(cards)) {
    if (g.cards.size() == 1 && !card_is_sure_winner(k, g.cards.front())) singles.push_back(g.cards.front());
  }
  if (!singles.empty()) return lowest(singles);
  const auto losers = filter(cards, [&](const Card& c) { return !card_is_sure_winner(k, c); });
  if (!losers.empty()) return lowest(losers);
  return lowest(cards);
}

Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards) {
  if (cards.size() == 1) return cards.front();
  if (k.in_window()) {
    const auto cheap = filter(cards, [&](const Card& c) { return k.is_cheap(c); });
    return discard_from(k, cheap.empty() ? cards : cheap);
  }
  return discard_from(k, cards);
}

Card throw_away(const Knowledge& k, const std::vector<Card>& cards) {
  if (cards.size() == 1) return cards.front();
  if (k.in_window()) {
    const auto cheap = filter(cards, [&](const Card& c) { return k.is_cheap(c); });
    return lowest(cheap.empty() ? cards : cheap);
  }
  return lowest(cards);
}

}  // namespace zepo::bots::level3
