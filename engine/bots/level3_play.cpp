// The level-3 player's following rules (V1-V4 when void in the led suit,
// F1-F6 when following it) and leading rules (L0-L9). The first rule that
// yields a card decides; docs/bots.md lists every rule.
#include <algorithm>

#include "engine/bots/card_utils.hpp"
#include "engine/bots/level3.hpp"
#include "engine/stop.hpp"

namespace zepo::bots::level3 {

using card_utils::filter;
using card_utils::group_by_suit;
using card_utils::highest;
using card_utils::is_honour;
using card_utils::lowest;
using card_utils::suits_of;
using detail::level3::top_unplayed_rank;

namespace {

uint8_t bit(Suit s) { return static_cast<uint8_t>(1u << (static_cast<unsigned>(s) & 3u)); }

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

  // V1: second to play with only honour trumps, hold them back and lose a
  // side card cheaply while the partner, still to play, may win the trick.
  if (plays_before == 1 && !is_highest_remaining_of_suit(k, led.suit, led.rank)) {
    const bool partner_cannot_help =
        trump.has_value() && k.known_void(v.teammate_seat, *trump) &&
        (led.suit == *trump || k.known_void(v.teammate_seat, led.suit));
    const bool only_big_trumps =
        !trumps.empty() && std::all_of(trumps.begin(), trumps.end(), [](const Card& c) { return is_honour(c); });
    if (!partner_cannot_help && only_big_trumps && !others.empty()) return lose_cheap(k, others);
  }
  // V2-V4: lose cheaply, ruff or over-ruff (engine/bots/detail/level3_cards.hpp).
  return detail::level3::ruff_or_lose_cheap(k, legal, trumps, others, w, partner_winning, lose_cheap);
}

Card follow_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t plays_before,
                  const std::optional<TrickPlay>& w, bool partner_winning) {
  const View& v = k.view();
  const auto trump = k.trump();
  const Suit ls = led.suit;
  const bool led_trump = trump.has_value() && ls == *trump;
  const uint8_t next = types::counter_clockwise_of(v.seat);  // the next to play
  const auto follow = filter(legal, [&](const Card& c) { return c.suit == ls; });

  // F1: the second player rises only with the top card outside its hand.
  const std::vector<Card> cands = detail::level3::rise_candidates(k, follow, plays_before);

  // F2: answer the partner's low trump lead with an honour trump.
  if (led_trump && v.current_trick.lead_seat == v.teammate_seat && !is_honour(led)) {
    const auto high = filter(cands, [](const Card& c) { return is_honour(c); });
    if (!high.empty()) {
      const Card c = highest(high);
      if (!(w.has_value() && k.is_trump(w->card) && w->card.rank >= c.rank)) return c;
    }
  }

  // F3: second or third to play, win with the top card of the suit unless a
  // trump is down or the next seat can ruff.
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

  // F4: third to play, overtake the winning card with the highest while the
  // last seat could still beat it.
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

  // F5-F6: with the partner winning unblock or throw away, else win cheaply
  // or throw away (engine/bots/detail/level3_cards.hpp).
  return detail::level3::partner_or_cheapest_winner(k, cands, ls, led_trump, w, partner_winning);
}

// ---- leading ----

std::optional<Card> lead_to_partner_top(const Knowledge& k, const std::vector<Card>& pool) {
  const View& v = k.view();
  const auto trump = k.trump();
  uint8_t targets = 0;
  for (const auto& trick : v.trick_history) {
    if (trick.lead_seat != v.seat || trick.winner_seat != v.seat || trick.plays.empty()) continue;
    const Card first = trick.plays.front().card;
    const Suit s = first.suit;
    if ((trump.has_value() && s == *trump) || k.known_void(v.teammate_seat, s)) continue;
    const unsigned top = top_unplayed_rank(k, s);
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

std::optional<Card> feed_partner_ruff_lead(const Knowledge& k, const std::vector<Card>& pool);

namespace {

// The four-seat game's pieces of the leading rules: one partner.
struct QueltLeads {
  static std::vector<Card> without_risky(const Knowledge& k, const std::vector<Card>& cards) {
    return level3::without_risky(k, cards);
  }
  static bool partner_may_hold(const Knowledge& k, Suit s) { return !k.known_void(k.partner(), s); }
  static std::optional<Card> lead_to_partner_top(const Knowledge& k, const std::vector<Card>& pool) {
    return level3::lead_to_partner_top(k, pool);
  }
  static std::optional<Card> feed_partner_ruff_lead(const Knowledge& k, const std::vector<Card>& pool) {
    return level3::feed_partner_ruff_lead(k, pool);
  }
  static Card lead_smart(const Knowledge& k, const std::vector<Card>& pool, const std::vector<Card>& side) {
    return level3::lead_smart(k, pool, side);
  }
};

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

Card follow_or_ruff_medium(const Knowledge& k) { return detail::level3::follow_or_ruff(k, void_rules, follow_rules); }

Card choose_lead(const Knowledge& k) { return detail::level3::choose_lead<QueltLeads>(k); }

Card choose_card_level3(const View& v) {
  if (v.own_hand.empty()) zepo::stop("a computer player needs at least one card to choose from");
  const Knowledge k(v);
  if (v.current_trick.plays.empty()) return choose_lead(k);
  return follow_or_ruff_medium(k);
}

}  // namespace zepo::bots::level3
