// The six-seat level-3 card play: card knowledge, following (V1-V4, F1-F6)
// and leading (L0-L9). The first rule that yields a card decides.
#include <algorithm>
#include <cmath>

#include "engine/boli/bots/level3.hpp"
#include "engine/bots/card_utils.hpp"
#include "engine/stop.hpp"

namespace boli::bots::level3 {

using ::zepo::bots::card_utils::filter;
using ::zepo::bots::card_utils::group_by_suit;
using ::zepo::bots::card_utils::highest;
using ::zepo::bots::card_utils::lead_seat_of;
using ::zepo::bots::card_utils::lowest;
using ::zepo::bots::card_utils::winner_seat_of;
using ::zepo::bots::detail::level3::side_suit_winner_count;

namespace {
constexpr unsigned kSeats = 6;

bool contains_suit(const std::vector<Suit>& suits, Suit s) {
  return std::find(suits.begin(), suits.end(), s) != suits.end();
}

std::vector<Suit> suits_of(const std::vector<Card>& cards) {
  std::vector<Suit> out;
  out.reserve(cards.size());
  for (const Card& c : cards) out.push_back(c.suit);
  return out;
}

// The cards of the list whose suit is not among risky_suits of the list's suits.
std::vector<Card> without_risky(const Knowledge& k, const std::vector<Card>& cards) {
  const auto risky = risky_suits(k, suits_of(cards));
  return filter(cards, [&](const Card& c) { return !contains_suit(risky, c.suit); });
}

// The seats that play after this one in the current trick.
std::vector<uint8_t> seats_after_me(const Knowledge& k, std::size_t plays_so_far) {
  std::vector<uint8_t> out;
  for (std::size_t i = 1; i + plays_so_far <= 5; ++i) out.push_back(static_cast<uint8_t>((k.seat() + i) % kSeats));
  return out;
}
}  // namespace

Knowledge::Knowledge(const View& view) : CardKnowledge(view), seat_(view.seat) {
  std::size_t n = 0;
  for (uint8_t s = 0; s < kSeats && n < 3; ++s) {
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
  std::vector<Card> singles;
  for (const auto& g : group_by_suit(cards)) {
    if (g.cards.size() == 1 && !card_is_sure_winner(k, g.cards.front())) singles.push_back(g.cards.front());
  }
  if (!singles.empty()) return lowest(singles);
  const auto losers = filter(cards, [&](const Card& c) { return !card_is_sure_winner(k, c); });
  return losers.empty() ? lowest(cards) : lowest(losers);
}

Card lose_cheap(const Knowledge& k, const std::vector<Card>& cards) {
  return ::zepo::bots::detail::level3::lose_cheap(k, cards, discard_from);
}

std::vector<Suit> teammate_strength_suits(const Knowledge& k) {
  std::vector<Suit> out;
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
    if (lead_seat_of(trick) != k.seat() || winner_seat_of(trick) != k.seat() || trick.plays.empty()) continue;
    const Card first = trick.plays.front().card;
    const Suit x = first.suit;
    if (q.has_value() && x == *q) continue;
    const bool teammate_may_hold =
        std::any_of(k.teammates().begin(), k.teammates().end(), [&](uint8_t t) { return !k.known_void(t, x); });
    if (!teammate_may_hold) continue;
    unsigned top = 0;
    for (unsigned r = 14; r >= 3; --r) {
      if (!k.is_played(x, r)) {
        top = r;
        break;
      }
    }
    if (top == 0 || first.rank >= top || k.is_held(x, top)) continue;
    if (!contains_suit(taken, x)) taken.push_back(x);
  }
  if (taken.empty()) return std::nullopt;
  const auto cards = filter(pool, [&](const Card& c) { return !k.is_quelt(c) && contains_suit(taken, c.suit); });
  const auto safe = without_risky(k, cards);
  if (safe.empty()) return std::nullopt;
  return lowest(safe);
}

std::optional<Card> feed_teammate_ruff_lead(const Knowledge& k, const std::vector<Card>& pool) {
  const auto q = k.quelt();
  if (!q.has_value()) return std::nullopt;
  std::vector<uint8_t> ruffers;
  for (uint8_t t : k.teammates()) {
    if (!k.known_void(t, *q)) ruffers.push_back(t);
  }
  if (ruffers.empty()) return std::nullopt;
  const auto cards = filter(pool, [&](const Card& c) {
    return !k.is_quelt(c) &&
           std::any_of(ruffers.begin(), ruffers.end(), [&](uint8_t t) { return k.known_void(t, c.suit); });
  });
  const auto safe = without_risky(k, cards);
  if (safe.empty()) return std::nullopt;
  return lowest(safe);
}

namespace {

// ---- following ----

Card void_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t p,
                const std::optional<BoliGame::Play>& w, bool teammate_winning) {
  const auto q = k.quelt();
  const auto T = filter(legal, [&](const Card& c) { return k.is_quelt(c); });
  const auto N = filter(legal, [&](const Card& c) { return !k.is_quelt(c); });
  const auto& rest = N.empty() ? legal : N;

  // V1: defer_big_quelt_ruff
  if (p == 1 && !is_highest_remaining_of_suit(k, led.suit, led.rank) && q.has_value() && !T.empty() &&
      !N.empty() && std::all_of(T.begin(), T.end(), [](const Card& c) { return c.rank >= 12; })) {
    bool teammate_can_help = false;
    for (uint8_t s : seats_after_me(k, p)) {
      if (k.is_teammate(s) && (!k.known_void(s, led.suit) || !k.known_void(s, *q))) teammate_can_help = true;
    }
    if (teammate_can_help) return lose_cheap(k, N);
  }
  // V2
  if (teammate_winning || T.empty()) return lose_cheap(k, rest);
  // V3
  if (!w.has_value() || !k.is_quelt(w->card)) return lowest(T);
  // V4
  const auto over = filter(T, [&](const Card& c) { return c.rank > w->card.rank; });
  if (!over.empty()) return lowest(over);
  return lose_cheap(k, rest);
}

Card follow_rules(const Knowledge& k, const std::vector<Card>& legal, const Card& led, std::size_t p,
                  const std::optional<BoliGame::Play>& w, bool teammate_winning) {
  const auto q = k.quelt();
  const Suit ls = led.suit;
  const bool led_quelt = q.has_value() && ls == *q;
  const auto F = filter(legal, [&](const Card& c) { return c.suit == ls; });
  const auto after = seats_after_me(k, p);

  // F1: avoid_insecure_second_rise
  std::vector<Card> C = F;
  if (p == 1 && F.size() >= 2) {
    C = filter(F, [&](const Card& c) {
      if (all_higher_accounted(k, c.suit, c.rank)) return true;
      return std::none_of(F.begin(), F.end(), [&](const Card& o) { return o.rank < c.rank; });
    });
    if (C.empty()) C = F;
  }

  // F2: answer_quelt_fish
  if (led_quelt && k.is_teammate(lead_seat_of(BoliGame::trick(k.view()))) && led.rank <= 11) {
    const auto H = filter(C, [](const Card& c) { return c.rank >= 12; });
    if (!H.empty()) {
      const Card h = highest(H);
      if (!(w.has_value() && k.is_quelt(w->card) && w->card.rank >= h.rank)) return h;
    }
  }

  // F3: top-card win
  if (!teammate_winning && !led_quelt && p <= 4) {
    bool skip = false;
    if (q.has_value()) {
      for (const auto& play : BoliGame::trick(k.view()).plays) {
        if (play.card.suit == *q) skip = true;
      }
    }
    for (uint8_t s : after) {
      if (((s ^ k.seat()) & 1u) == 1u && k.known_void(s, ls) && (!q.has_value() || !k.known_void(s, *q))) {
        skip = true;
      }
    }
    if (!skip) {
      const Card h = highest(C);
      const bool beats = !w.has_value() || w->card.suit != ls || w->card.rank < h.rank;
      if (is_highest_remaining_of_suit(k, ls, h.rank) && beats) return h;
    }
  }

  // F4: third-seat overtake (third and fifth play)
  if ((p == 2 || p == 4) && w.has_value()) {
    std::vector<uint8_t> A;
    for (uint8_t s : after) {
      if (((s ^ k.seat()) & 1u) == 1u) A.push_back(s);
    }
    bool threat = false;
    if (w->card.suit == ls) {
      const bool higher_out = !all_higher_accounted(k, ls, w->card.rank);
      for (uint8_t a : A) {
        if (!k.known_void(a, ls) && higher_out) threat = true;
        if (q.has_value() && k.known_void(a, ls) && !k.known_void(a, *q)) threat = true;
      }
    }
    if (threat) {
      const Card h = highest(C);
      if (w->card.suit == ls && w->card.rank < h.rank) {
        const bool w_teammate = ((w->seat ^ k.seat()) & 1u) == 0u;
        const bool all_void =
            std::all_of(A.begin(), A.end(), [&](uint8_t a) { return k.known_void(a, ls); });
        if (!(w_teammate && all_void)) return h;
      }
    }
  }

  // F5: a teammate holds the trick
  if (teammate_winning) {
    if (led_quelt && C.size() < 3) {
      const Card h = highest(C);
      if (h.rank >= 11 && h.rank <= 14) return h;
    }
    return throw_away(k, C);
  }

  // F6
  if (!w.has_value() || w->card.suit != ls) return throw_away(k, C);
  const auto over = filter(C, [&](const Card& c) { return c.rank > w->card.rank; });
  if (!over.empty()) return lowest(over);
  return throw_away(k, C);
}

// ---- leading ----

int estimated_quelt_draw_rounds(const Knowledge& k, Suit q) {
  std::vector<uint8_t> O;
  for (uint8_t o : k.opponents()) {
    if (!k.known_void(o, q)) O.push_back(o);
  }
  if (O.empty()) return 0;
  int played = 0;
  for (const auto& trick : BoliGame::history(k.view())) {
    for (const auto& p : trick.plays) played += p.card.suit == q ? 1 : 0;
  }
  int own = 0;
  for (const Card& c : k.hand()) own += c.suit == q ? 1 : 0;
  const int outstanding = 12 - played - own;
  if (outstanding <= 0) return 0;
  int n = 0;
  for (uint8_t s = 0; s < kSeats; ++s) {
    if (s != k.seat() && !k.known_void(s, q)) ++n;
  }
  const int c = static_cast<int32_t>(std::ceil(static_cast<double>(outstanding) / static_cast<double>(n)));
  int m = 0;
  for (uint8_t o : O) m = std::max<int>(m, static_cast<int>(BoliGame::hand_size(k.view(), o)));
  return std::min({outstanding, c, m});
}

bool has_top_quelt_hole(const Knowledge& k, Suit q, const std::vector<Card>& T) {
  int held = 0;
  int below = 0;
  int unheld = 0;
  for (unsigned r = 14; r >= 3; --r) {
    if (k.is_played(q, r)) continue;
    const bool in_b = std::any_of(T.begin(), T.end(), [&](const Card& c) { return c.rank == r; });
    if (in_b) {
      ++held;
      if (unheld >= 1) ++below;
    } else if (++unheld == 2) {
      break;
    }
  }
  return unheld >= 1 && below >= 1 && held >= 3;
}

Card lead_smart(const Knowledge& k, const std::vector<Card>& pool, const std::vector<Card>& side) {
  if (side.empty()) return lowest(pool);
  const auto groups = group_by_suit(side);
  std::vector<Suit> group_suits;
  for (const auto& g : groups) group_suits.push_back(g.suit);
  const auto R = risky_suits(k, group_suits);
  const auto S = teammate_strength_suits(k);
  std::vector<std::size_t> order(groups.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool sa = contains_suit(S, groups[a].suit);
    const bool sb = contains_suit(S, groups[b].suit);
    if (sa != sb) return sa;
    const bool ra = contains_suit(R, groups[a].suit);
    const bool rb = contains_suit(R, groups[b].suit);
    if (ra != rb) return !ra;
    return groups[a].cards.size() > groups[b].cards.size();
  });
  const Card c = lead_card_for(k, groups[order.front()].cards);
  return lead_preserving_side_honors(k, pool, c);
}

Card choose_lead(const Knowledge& k) {
  const auto& hand = k.hand();
  // L0
  if (hand.size() == 1) return hand.front();
  // L1
  std::vector<Card> pool = filter(hand, [&](const Card& c) {
    return c.rank != 13 || k.is_held(c.suit, 14) || suit_ace_has_fallen(k, c.suit);
  });
  if (pool.empty()) pool = hand;
  // L2
  const auto K = filter(pool, [&](const Card& c) { return c.rank == 13 && suit_ace_has_fallen(k, c.suit); });
  if (!K.empty()) {
    const auto R = risky_suits(k, suits_of(K));
    for (const Card& c : K) {
      if (!contains_suit(R, c.suit)) return c;
    }
  }
  const auto q = k.quelt();
  const auto side = filter(pool, [&](const Card& c) { return !k.is_quelt(c); });
  // L3
  if (q.has_value()) {
    const auto T = filter(pool, [&](const Card& c) { return k.is_quelt(c); });
    // L4
    const auto S = sure_suit_winners(k, T);
    const int r = estimated_quelt_draw_rounds(k, *q);
    if (r > 0 && r <= static_cast<int>(S.size())) {
      const int s = side_suit_winner_count(k, side);
      if (static_cast<int>(T.size()) + s - r > 0) return highest(T);
    }
    // L5
    const bool teammate_may_hold =
        std::any_of(k.teammates().begin(), k.teammates().end(), [&](uint8_t t) { return !k.known_void(t, *q); });
    if (teammate_may_hold && !opponents_void_in(k, *q) && has_top_quelt_hole(k, *q, T)) {
      const auto fish = filter(T, [](const Card& c) { return c.rank <= 7; });
      if (!fish.empty()) return lowest(fish);
    }
  }
  // L6
  std::vector<Card> winners;
  for (const auto& g : group_by_suit(side)) {
    for (const Card& c : sure_suit_winners(k, g.cards)) winners.push_back(c);
  }
  if (!winners.empty()) {
    const auto safe = without_risky(k, winners);
    if (!safe.empty()) return highest(safe);
  }
  // L7
  if (const auto c = lead_to_teammate_top(k, pool)) return *c;
  // L8
  if (const auto c = feed_teammate_ruff_lead(k, pool)) return *c;
  // L9
  return lead_smart(k, pool, side);
}

Card follow_or_ruff_medium(const Knowledge& k) {
  const auto& plays = BoliGame::trick(k.view()).plays;
  const Card led = plays.front().card;
  const auto legal = BoliGame::legal_moves(k.hand(), led.suit);
  if (legal.size() == 1) return legal.front();
  const auto w = BoliGame::leader(plays, k.quelt());
  const bool teammate_winning = w.has_value() && ((w->seat ^ k.seat()) & 1u) == 0u;
  const bool can_follow = std::any_of(legal.begin(), legal.end(), [&](const Card& c) { return c.suit == led.suit; });
  if (!can_follow) return void_rules(k, legal, led, plays.size(), w, teammate_winning);
  return follow_rules(k, legal, led, plays.size(), w, teammate_winning);
}

}  // namespace

Card choose_card_level3(const View& v) {
  if (BoliGame::hand(v).empty()) zepo::stop("a computer player needs at least one card to choose from");
  const Knowledge k(v);
  if (BoliGame::trick(v).plays.empty()) return choose_lead(k);
  return follow_or_ruff_medium(k);
}

}  // namespace boli::bots::level3
