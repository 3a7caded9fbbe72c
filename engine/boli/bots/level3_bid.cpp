// The six-seat level-3 bid and quelt choice: one trick estimate per suit from
// honours, length, side aces and kings and short suits, plus a base of 2.
// Sums are formed in the order written; the build keeps floating point
// contraction off so the values at rounding boundaries are exact.
#include <algorithm>
#include <cmath>

#include "engine/boli/bots/level3.hpp"
#include "engine/bots/card_utils.hpp"

namespace boli::bots::level3 {

namespace {

constexpr std::array<Suit, 4> kSuitOrder = {Suit::S, Suit::H, Suit::D, Suit::C};
constexpr double kRuffingFactor = 0.7;
constexpr double kBase = 2.0;
constexpr double kSwingFactor = 0.6;
constexpr uint32_t kHighestBid = 7;
// A suit of this many cards or more counts length tricks and ruffs.
constexpr int kLongSuit = 3;
// What a short side suit is worth to a long quelt suit: void, singleton.
constexpr double kVoidRuffs = 0.8;
constexpr double kSingletonRuffs = 0.5;
// The asked seat's quelt choice: what naming a suit that takes the current
// trick is worth, with the own team winning it already or not.
constexpr double kTakeOwnTrick = 2.0;
constexpr double kTakeTheirTrick = 5.0;
// The swing counts at most this many cards of the suit.
constexpr int kSwingCards = 4;

using ::zepo::bots::card_utils::kAce;
using ::zepo::bots::card_utils::kJack;
using ::zepo::bots::card_utils::kKing;
using ::zepo::bots::card_utils::kQueen;

double honour_value(const Card& c) {
  switch (c.rank) {
    case 10: return 0.25;
    case kJack: return 0.45;
    case kQueen: return 0.7;
    case kKing: return 1.0;
    case kAce: return 1.3;
    default: return 0.0;
  }
}

double side_value(const Card& c) {
  if (c.rank == kAce) return 1.0;
  if (c.rank == kKing) return 0.45;
  return 0.0;
}

double length_term(int i) { return std::max(0.75 - 0.05 * static_cast<double>(i), 0.35); }

int count_suit(const std::vector<Card>& hand, Suit s) {
  int n = 0;
  for (const Card& c : hand) n += c.suit == s ? 1 : 0;
  return n;
}

// Steps 2, 4 and 5 of the estimate around the given honour and side sums.
template <class Value>
double estimate_with(const std::vector<Card>& hand, Suit s, Value&& value_of) {
  const int n = count_suit(hand, s);
  double h = 0.0;
  for (const Card& c : hand) {
    if (c.suit == s) h += value_of(c, true);
  }
  if (n >= kLongSuit) {
    double length = 0.0;
    for (int i = 0; i <= n - kLongSuit; ++i) length += length_term(i);
    h += length;
  }
  double o = 0.0;
  for (const Card& c : hand) {
    if (c.suit != s) o += value_of(c, false);
  }
  double r = 0.0;
  if (n >= kLongSuit) {
    double v = 0.0;
    for (Suit other : kSuitOrder) {
      if (other == s) continue;
      const int m = count_suit(hand, other);
      v += m == 0 ? kVoidRuffs : (m == 1 ? kSingletonRuffs : 0.0);
    }
    r = kRuffingFactor * std::min(v, static_cast<double>(n - 2));
  }
  return h + o + r + kBase;
}

uint32_t round_to_u32(double x) {
  const double r = std::round(x);
  if (!(r > 0.0)) return 0;
  if (r >= 4294967295.0) return UINT32_MAX;
  return static_cast<uint32_t>(r);
}

}  // namespace

double estimate_suit_tricks(const std::vector<Card>& hand, Suit s) {
  return estimate_with(hand, s, [](const Card& c, bool in_suit) { return in_suit ? honour_value(c) : side_value(c); });
}

std::optional<uint32_t> choose_bid(const View& v) {
  uint32_t need = 0;
  const auto& bid = BoliGame::highest_bid(v);
  if (!bid.has_value()) {
    need = BoliGame::bid_minimum(v);
  } else {
    if (((bid->seat ^ v.seat) & 1u) == 0u) return std::nullopt;
    need = bid->amount + 1u;
  }
  if (need > kHighestBid) return std::nullopt;
  const auto& hand = BoliGame::hand(v);
  bool any = false;
  double best = 0.0;
  for (Suit s : kSuitOrder) {
    if (count_suit(hand, s) == 0) continue;
    const double e = estimate_suit_tricks(hand, s);
    if (!any || e > best) best = e;
    any = true;
  }
  const double estimate = any ? best : 0.0;
  if (static_cast<double>(need) > estimate - 1.0) return std::nullopt;
  const uint32_t rounded = round_to_u32(estimate);
  if (rounded < need) return need;
  return std::min(rounded, kHighestBid);
}

namespace {
double live_card_value(const Knowledge& k, const Card& c, bool in_suit) {
  const auto same = ::zepo::bots::card_utils::filter(k.hand(), [&](const Card& h) { return h.suit == c.suit; });
  for (const Card& w : sure_suit_winners(k, same)) {
    if (w.suit == c.suit && w.rank == c.rank) return 1.0;
  }
  return in_suit ? honour_value(c) : side_value(c);
}

double live_estimate(const Knowledge& k, Suit s) {
  return estimate_with(k.hand(), s, [&](const Card& c, bool in_suit) { return live_card_value(k, c, in_suit); });
}

double swing(const View& v, Suit s) {
  const auto& plays = BoliGame::trick(v).plays;
  const auto asker = BoliGame::pending_quelt_seat(v);
  if (plays.empty() || !asker.has_value()) return 0.0;
  const auto w = BoliGame::leader(plays, std::nullopt);
  const auto& hand = BoliGame::hand(v);
  const int held = count_suit(hand, s);
  const double m = static_cast<double>(std::min(held, kSwingCards));
  const bool w_mine = ((w->seat ^ v.seat) & 1u) == 0u;
  if (*asker == v.seat) {
    if (held == 0) return 0.0;
    const double value = w_mine ? kTakeOwnTrick : kTakeTheirTrick;
    if (w->card.suit == s) {
      const auto in_suit = ::zepo::bots::card_utils::filter(hand, [&](const Card& c) { return c.suit == s; });
      return ::zepo::bots::card_utils::highest(in_suit).rank > w->card.rank ? value : 0.0;
    }
    return value;
  }
  const bool asker_mine = ((*asker ^ v.seat) & 1u) == 0u;
  if (asker_mine && !w_mine) return (static_cast<double>(kSwingCards) - m) * kSwingFactor;
  if (!asker_mine && w_mine) return m * kSwingFactor;
  return 0.0;
}
}  // namespace

double live_estimate_suit_tricks(const View& v, Suit s) {
  const Knowledge k(v);
  return live_estimate(k, s);
}

double current_trick_swing(const View& v, Suit s) { return swing(v, s); }

Suit choose_quelt(const View& v) {
  const Knowledge k(v);
  Suit best_suit = Suit::S;
  double best = 0.0;
  bool any = false;
  for (Suit s : kSuitOrder) {
    if (count_suit(k.hand(), s) == 0) continue;
    const double score = live_estimate(k, s) + swing(v, s);
    if (!any || score > best) {
      best = score;
      best_suit = s;
    }
    any = true;
  }
  return best_suit;
}

}  // namespace boli::bots::level3
