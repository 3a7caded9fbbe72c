// The six-seat level-3 card play: card knowledge, following (V1-V4 when void
// in the led suit, F1-F6 when following it) and leading (L0-L9). The first
// rule that yields a card decides; docs/bots.md lists every rule and what the
// six-seat game does differently.
#include <algorithm>

#include "engine/boli/bots/level3.hpp"
#include "engine/bots/card_utils.hpp"
#include "engine/stop.hpp"

namespace boli::bots::level3 {

using ::zepo::bots::card_utils::filter;
using ::zepo::bots::card_utils::group_by_suit;
using ::zepo::bots::card_utils::highest;
using ::zepo::bots::card_utils::is_honour;
using ::zepo::bots::card_utils::lead_seat_of;
using ::zepo::bots::card_utils::lowest;
using ::zepo::bots::card_utils::suits_of;
using ::zepo::bots::card_utils::winner_seat_of;
using ::zepo::bots::detail::level3::top_unplayed_rank;

namespace {
constexpr unsigned kSeats = BoliGame::kSeats;

bool contains_suit(const std::vector<Suit>& suits, Suit s) {
  return std::find(suits.begin(), suits.end(), s) != suits.end();
}

// The cards of the list whose suit is not among risky_suits of the list's suits.
std::vector<Card> without_risky(const Knowledge& k, const std::vector<Card>& cards) {
  // Risk is judged per suit, so a risky suit loses all its cards and the result can be empty; the
  // callers in this file treat that as having no lead to offer.
  const auto risky = risky_suits(k, suits_of(cards));
  return filter(cards, [&](const Card& c) { return !contains_suit(risky, c.suit); });
}

// The seats that play after this one in the current trick.
std::vector<uint8_t> seats_after_me(const Knowledge& k, std::size_t plays_so_far) {
  std::vector<uint8_t> out;
  // Seats wrap around the table: for seat 4 with two cards down, i runs from 1 to 3 and gives 5, 0
  // and 1. The list is in playing order, and empty for the last player.
  for (std::size_t i = 1; i + plays_so_far < kSeats; ++i) out.push_back(static_cast<uint8_t>((k.seat() + i) % kSeats));
  return out;
}
}  // namespace

Knowledge::Knowledge(const View& view) : CardKnowledge(view), seat_(view.seat) {
  std::size_t n = 0;
  // Opponents are the seats of the other parity, stored in ascending order: seat 2 gets 1, 3 and
  // 5. The bound on n keeps the writes inside the array.
  for (uint8_t s = 0; s < kSeats && n < opponents_.size(); ++s) {
    if (((s ^ seat_) & 1u) == 1u) opponents_[n++] = s;
  }
  for (auto t : BoliGame::teammates(view)) teammates_.push_back(static_cast<uint8_t>(t));
}

bool Knowledge::is_teammate(unsigned seat) const {
  return std::find(teammates_.begin(), teammates_.end(), seat) != teammates_.end();
}

// ---- card knowledge ----

std::vector<Suit> risky_suits(const Knowledge& k, const std::vector<Suit>& suits) {
  const auto q = k.quelt();
  std::vector<Suit> out;
  // A suit is risky when one opponent is known to be void in it and could still ruff, meaning not
  // known to be void in the quelt. While no quelt is named, the void alone is enough. The break
  // adds a suit once per entry of the list, however many opponents qualify.
  for (Suit s : suits) {
    for (uint8_t o : k.opponents()) {
      if (k.known_void(o, s) && (!q.has_value() || !k.known_void(o, *q))) {
        out.push_back(s);
        break;
      }
    }
  }
  return out;
}

Card discard_from(const Knowledge& k, const std::vector<Card>& cards) {
  // A lone card goes first, because throwing it empties its suit within the list, unless it is a
  // sure winner. From S5, H9 and H3 with no sure winners, S5 is thrown although H3 is lower.
  std::vector<Card> singles;
  for (const auto& g : group_by_suit(cards)) {
    if (g.cards.size() == 1 && !card_is_sure_winner(k, g.cards.front())) singles.push_back(g.cards.front());
  }
  if (!singles.empty()) return lowest(singles);
  // With no such single, sure winners are still held back; one is given up only when the list
  // holds nothing else.
  const auto losers = filter(cards, [&](const Card& c) { return !card_is_sure_winner(k, c); });
  return losers.empty() ? lowest(cards) : lowest(losers);
}

Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards) {
  // The shared rule is given this game's discard_from, so its discards follow the same order of
  // preference as above.
  return ::zepo::bots::detail::level3::lose_cheap(k, cards, discard_from);
}

std::vector<Suit> teammate_strength_suits(const Knowledge& k) {
  std::vector<Suit> out;
  // Reads the finished tricks for suits where a teammate won with a card of the suit led. A trick
  // won by a ruff says nothing about strength in that suit and adds nothing. Suits come out in the
  // order they first showed up, without repeats.
  for (const auto& trick : BoliGame::history(k.view())) {
    const unsigned winner = winner_seat_of(trick);
    if (!k.is_teammate(winner) || trick.plays.empty()) continue;
    const Suit led = trick.plays.front().card.suit;
    for (const auto& p : trick.plays) {
      if (p.seat == winner) {
        if (p.card.suit == led && !contains_suit(out, led)) out.push_back(led);
        break;
      }
    }
  }
  return out;
}

std::optional<Card> lead_to_teammate_top(const Knowledge& k, const std::vector<Card>& pool) {
  const auto q = k.quelt();
  std::vector<Suit> taken;
  for (const auto& trick : BoliGame::history(k.view())) {
    // Only tricks that this seat both led and won count, so the first play is its own winning
    // lead.
    if (lead_seat_of(trick) != k.seat() || winner_seat_of(trick) != k.seat() || trick.plays.empty()) continue;
    const Card first = trick.plays.front().card;
    const Suit x = first.suit;
    if (q.has_value() && x == *q) continue;
    // One teammate not known to be void is enough, as the missing top card may then be in that
    // hand.
    const bool teammate_may_hold =
        std::any_of(k.teammates().begin(), k.teammates().end(), [&](uint8_t t) { return !k.known_void(t, x); });
    if (!teammate_may_hold) continue;
    const unsigned top = top_unplayed_rank(k, x);
    // The suit counts when its top card is still out, ranks above the card led and is not in the
    // own hand. After a winning lead of 12 with 14 as the top, it counts if 14 is elsewhere and is
    // dropped if this seat holds it.
    if (top == 0 || first.rank >= top || k.is_held(x, top)) continue;
    if (!contains_suit(taken, x)) taken.push_back(x);
  }
  if (taken.empty()) return std::nullopt;
  // The suits come from past tricks, so the pool may have no card left in them; the list is then
  // empty and no lead is returned.
  const auto cards = filter(pool, [&](const Card& c) { return !k.is_quelt(c) && contains_suit(taken, c.suit); });
  const auto safe = without_risky(k, cards);
  if (safe.empty()) return std::nullopt;
  return lowest(safe);
}

std::optional<Card> feed_teammate_ruff_lead(const Knowledge& k, const std::vector<Card>& pool) {
  const auto q = k.quelt();
  if (!q.has_value()) return std::nullopt;
  // A teammate can ruff unless known to be void in the quelt, so one nothing is known about stays
  // in the list.
  std::vector<uint8_t> ruffers;
  for (uint8_t t : k.teammates()) {
    if (!k.known_void(t, *q)) ruffers.push_back(t);
  }
  if (ruffers.empty()) return std::nullopt;
  // Keeps side cards of suits in which one and the same teammate is void and may still hold quelt
  // cards. A void in one teammate and quelt cards in the other would not give a ruff.
  const auto cards = filter(pool, [&](const Card& c) {
    return !k.is_quelt(c) &&
           std::any_of(ruffers.begin(), ruffers.end(), [&](uint8_t t) { return k.known_void(t, c.suit); });
  });
  const auto safe = without_risky(k, cards);
  if (safe.empty()) return std::nullopt;
  // The lowest card is enough, since the trick is meant to be won by the teammate's ruff and not
  // by the card led.
  return lowest(safe);
}

namespace {

// ---- following ----

Card void_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t plays_before,
                const std::optional<BoliGame::Play>& w, bool teammate_winning) {
  const auto quelt = k.quelt();
  const auto trumps = filter(legal, [&](const Card& c) { return k.is_quelt(c); });
  const auto others = filter(legal, [&](const Card& c) { return !k.is_quelt(c); });

  // V1: second to play with only honour quelt cards, hold them back and lose
  // a side card cheaply while a teammate behind can still follow or ruff.
  if (plays_before == 1 && !is_highest_remaining_of_suit(k, led.suit, led.rank) && quelt.has_value() &&
      !trumps.empty() && !others.empty() &&
      std::all_of(trumps.begin(), trumps.end(), [](const Card& c) { return is_honour(c); })) {
    // Only teammates still to play matter. Being known void in both the led suit and the quelt
    // rules one out; a single gap in that knowledge is enough to hold the honours back.
    bool teammate_can_help = false;
    for (uint8_t s : seats_after_me(k, plays_before)) {
      if (k.is_teammate(s) && (!k.known_void(s, led.suit) || !k.known_void(s, *quelt))) teammate_can_help = true;
    }
    if (teammate_can_help) return lose_cheap(k, others);
  }
  // V2-V4: lose cheaply, ruff or over-ruff (engine/bots/detail/level3_cards.hpp).
  return ::zepo::bots::detail::level3::ruff_or_lose_cheap(k, legal, trumps, others, w, teammate_winning, lose_cheap);
}

Card follow_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t plays_before,
                  const std::optional<BoliGame::Play>& w, bool teammate_winning) {
  // The rules run in order and the first to return a card ends the turn. F1 may narrow the
  // followable cards to cands, and the later rules choose from cands, so its restraint carries
  // through to the end.
  const auto quelt = k.quelt();
  const Suit ls = led.suit;
  const bool led_quelt = quelt.has_value() && ls == *quelt;
  const auto follow = filter(legal, [&](const Card& c) { return c.suit == ls; });
  const auto after = seats_after_me(k, plays_before);

  // F1: the second player rises only with the top card outside its hand.
  const std::vector<Card> cands = ::zepo::bots::detail::level3::rise_candidates(k, follow, plays_before);

  // F2: answer a teammate's low quelt lead with an honour quelt card.
  if (led_quelt && k.is_teammate(lead_seat_of(BoliGame::trick(k.view()))) && !is_honour(led)) {
    const auto high = filter(cands, [](const Card& c) { return is_honour(c); });
    if (!high.empty()) {
      const Card c = highest(high);
      // The honour is played unless a quelt card at least as high is already winning: 13 under a
      // 14 would be wasted, so the later rules decide instead.
      if (!(w.has_value() && k.is_quelt(w->card) && w->card.rank >= c.rank)) return c;
    }
  }

  // F3: second to fifth to play, win with the top card of the suit unless a
  // quelt card is down or an opponent behind can ruff.
  if (!teammate_winning && !led_quelt && plays_before <= 4) {
    // The led suit is not the quelt here, so a quelt card already down beats whatever can be
    // followed with, and the top card is better kept.
    bool skip = false;
    if (quelt.has_value()) {
      for (const auto& play : BoliGame::trick(k.view()).plays) {
        if (play.card.suit == *quelt) skip = true;
      }
    }
    for (uint8_t s : after) {
      // Odd parity difference marks an opponent. One void in the led suit who may still hold quelt
      // cards could ruff the top card; before the quelt is named, the void alone counts.
      if (((s ^ k.seat()) & 1u) == 1u && k.known_void(s, ls) && (!quelt.has_value() || !k.known_void(s, *quelt))) {
        skip = true;
      }
    }
    if (!skip) {
      const Card c = highest(cands);
      // Both tests are needed: the card must be the highest left in its suit and also outrank a
      // winning card of that suit already on the table.
      const bool beats = !w.has_value() || w->card.suit != ls || w->card.rank < c.rank;
      if (is_highest_remaining_of_suit(k, ls, c.rank) && beats) return c;
    }
  }

  // F4: third or fifth to play, overtake the winning card with the highest
  // while an opponent behind could still beat it.
  if ((plays_before == 2 || plays_before == 4) && w.has_value()) {
    // With two cards down the opponents behind sit one and three places on, with a teammate
    // between them; with four down only the next seat is left.
    std::vector<uint8_t> opponents_after;
    for (uint8_t s : after) {
      if (((s ^ k.seat()) & 1u) == 1u) opponents_after.push_back(s);
    }
    bool threat = false;
    // The threat is weighed only while a led-suit card is winning. Each opponent behind can be one
    // in two ways: by following while a higher card is unaccounted for, or by ruffing when void in
    // the suit but perhaps not in the quelt.
    if (w->card.suit == ls) {
      const bool higher_out = !all_higher_accounted(k, ls, w->card.rank);
      for (uint8_t a : opponents_after) {
        if (!k.known_void(a, ls) && higher_out) threat = true;
        if (quelt.has_value() && k.known_void(a, ls) && !k.known_void(a, *quelt)) threat = true;
      }
    }
    if (threat) {
      const Card c = highest(cands);
      if (w->card.suit == ls && w->card.rank < c.rank) {
        const bool w_teammate = ((w->seat ^ k.seat()) & 1u) == 0u;
        const bool all_void = std::all_of(opponents_after.begin(), opponents_after.end(),
                                          [&](uint8_t a) { return k.known_void(a, ls); });
        // When a teammate is winning and the opponents behind are all void in the suit, a higher
        // card of that suit stops no ruff, so it is kept and F5-F6 decide.
        if (!(w_teammate && all_void)) return c;
      }
    }
  }

  // F5-F6: with the partner winning unblock or throw away, else win cheaply
  // or throw away (engine/bots/detail/level3_cards.hpp).
  return ::zepo::bots::detail::level3::partner_or_cheapest_winner(k, cands, ls, led_quelt, w, teammate_winning);
}

// ---- leading ----

Card lead_smart(const Knowledge& k, const std::vector<Card>& pool, const std::vector<Card>& side) {
  // Without side cards there is no suit to compare, so the lowest card of the pool is led.
  if (side.empty()) return lowest(pool);
  const auto groups = group_by_suit(side);
  std::vector<Suit> group_suits;
  for (const auto& g : groups) group_suits.push_back(g.suit);
  const auto risky = risky_suits(k, group_suits);
  const auto strong = teammate_strength_suits(k);
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices, leaving groups in place. A suit where a teammate has shown strength comes
  // first, then a suit that is not risky, then the longer one: a strong suit of two cards beats a
  // plain suit of four. Full ties keep the order of the groups, because the sort is stable.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool sa = contains_suit(strong, groups[a].suit);
    const bool sb = contains_suit(strong, groups[b].suit);
    if (sa != sb) return sa;
    const bool ra = contains_suit(risky, groups[a].suit);
    const bool rb = contains_suit(risky, groups[b].suit);
    if (ra != rb) return !ra;
    return groups[a].cards.size() > groups[b].cards.size();
  });
  const Card card = lead_card_for(k, groups[order.front()].cards);
  // The chosen card is only a proposal; the shared rule sees the whole pool and has the last word
  // on it.
  return lead_preserving_side_honors(k, pool, card);
}

// The six-seat game's pieces of the leading rules: two teammates.
struct BoliLeads {
  static std::vector<Card> without_risky(const Knowledge& k, const std::vector<Card>& cards) {
    // The level3 qualifier reaches the function outside the struct; the bare name would find this
    // member and call itself.
    return level3::without_risky(k, cards);
  }
  static bool partner_may_hold(const Knowledge& k, Suit s) {
    return std::any_of(k.teammates().begin(), k.teammates().end(), [&](uint8_t t) { return !k.known_void(t, s); });
  }
  static std::optional<Card> lead_to_partner_top(const Knowledge& k, const std::vector<Card>& pool) {
    return lead_to_teammate_top(k, pool);
  }
  static std::optional<Card> feed_partner_ruff_lead(const Knowledge& k, const std::vector<Card>& pool) {
    return feed_teammate_ruff_lead(k, pool);
  }
  static Card lead_smart(const Knowledge& k, const std::vector<Card>& pool, const std::vector<Card>& side) {
    return level3::lead_smart(k, pool, side);
  }
};

// The shared routine holds the order of the leading rules and calls back through BoliLeads
// wherever two teammates, not one partner, have to be considered.
Card choose_lead(const Knowledge& k) { return ::zepo::bots::detail::level3::choose_lead<BoliLeads>(k); }

Card follow_or_ruff_medium(const Knowledge& k) {
  return ::zepo::bots::detail::level3::follow_or_ruff(k, void_rules, follow_rules);
}

}  // namespace

Card choose_card_level3(const View& v) {
  // Checked before Knowledge is built, because both branches below have to return a card.
  if (BoliGame::hand(v).empty()) zepo::stop("a computer player needs at least one card to choose from");
  const Knowledge k(v);
  // An empty trick means this seat leads; otherwise the shared code picks between void_rules and
  // follow_rules.
  if (BoliGame::trick(v).plays.empty()) return choose_lead(k);
  return follow_or_ruff_medium(k);
}

}  // namespace boli::bots::level3
