/*
 * Binds the shared level-1 card rules to Quelt and adds the decisions made on a hand alone: naming
 * or deferring the trump. Card choices first check that there is a card to choose, then run the
 * templates over QueltGame. Randomness enters through rng::with_rng, which supplies the generator
 * for the random card pick, the defer position and the cut point. The trump choice itself is
 * deterministic.
 */
#include "engine/bots/level1.hpp"

#include "engine/bots/card_utils.hpp"

#include "engine/bots/detail/level1_impl.hpp"
#include "engine/bots/random_draws.hpp"
#include "engine/rng.hpp"
#include "engine/stop.hpp"

namespace zepo::bots::level1 {

namespace {

using card_utils::kAce;
using card_utils::kJack;
using card_utils::kKing;
using card_utils::kQueen;

// Every card a trump scores in its suit, besides its honour points.
constexpr int32_t kTrumpCardScore = 3;
// A hakem defers the trump with only cards below this rank...
constexpr unsigned kDeferBelowRank = 6;
// ...and at most this many of any suit.
constexpr int kDeferMaxPerSuit = 2;

// An empty result tells the card choice to follow its rules; an index makes it play that legal
// card instead.
std::optional<std::size_t> draw_pick(std::size_t n) {
  return rng::with_rng([&](rng::Generator& g) { return draws::random_pick(n, [&] { return g.next_u64(); }); });
}
}  // namespace

void stop_no_card() { zepo::stop("a computer player needs at least one card to choose from"); }

Card choose_card_level1(const View& v) {
  if (v.own_hand.empty()) stop_no_card();
  return detail::level1::choose_card_level1<QueltGame>(v, draw_pick);
}

Card follow_or_ruff(const View& v, const std::vector<Card>& cards, Suit lead) {
  if (cards.empty()) stop_no_card();
  return detail::level1::follow_or_ruff<QueltGame>(v, cards, lead);
}

Card lead_longest_suit(const View& v) {
  if (v.own_hand.empty()) stop_no_card();
  return detail::level1::lead_longest_suit<QueltGame>(v);
}

int honour_points(const Card& c) {
  switch (c.rank) {
    case kJack: return 1;
    case kQueen: return 2;
    case kKing: return 3;
    case kAce: return 4;
    default: return 0;
  }
}

// Length usually outweighs honours: an ace and a 5 score 3 + 4 + 3 = 10, while four low cards
// score 12.
Suit choose_trump_suit(const std::vector<Card>& hand) {
  Suit best = Suit::S;
  int32_t best_score = 0;
  bool first = true;
  for (Suit s : types::kSuits) {
    int32_t score = 0;
    for (const Card& c : hand) {
      if (c.suit == s) score += kTrumpCardScore + honour_points(c);
    }
    // The strict comparison leaves ties with the earlier suit in kSuits, which is also the answer
    // for an empty hand.
    if (first || score > best_score) {
      best = s;
      best_score = score;
    }
    first = false;
  }
  return best;
}

// Two cards in each of four suits is the limit, so a hand of more than eight cards never defers.
bool should_defer_trump(const std::vector<Card>& hand) {
  if (hand.empty()) return false;
  std::array<int, 4> per_suit{};
  for (const Card& c : hand) {
    if (c.rank >= kDeferBelowRank) return false;
    if (++per_suit[static_cast<unsigned>(c.suit) & 3u] > kDeferMaxPerSuit) return false;
  }
  return true;
}

// Only the field that matches kind is filled in, and encode writes only that one. A position is
// drawn at random only when deferring.
TrumpDecision choose_trump_decision(const std::vector<Card>& hand) {
  TrumpDecision d;
  if (should_defer_trump(hand)) {
    d.kind = TrumpDecision::Kind::Defer;
    d.position = choose_defer_position();
  } else {
    d.kind = TrumpDecision::Kind::Declare;
    d.suit = choose_trump_suit(hand);
  }
  return d;
}

uint8_t choose_defer_position() {
  return rng::with_rng([](rng::Generator& g) { return draws::defer_position([&] { return g.next_u64(); }); });
}

uint32_t choose_cut_point(uint32_t n) {
  return rng::with_rng([&](rng::Generator& g) { return draws::cut_point(n, [&] { return g.next_u32(); }); });
}

void encode(json::Writer& w, const TrumpDecision& d) {
  w.begin_object();
  if (d.kind == TrumpDecision::Kind::Declare) {
    w.field("kind", "declare");
    w.field("suit", d.suit);
  } else {
    w.field("kind", "defer");
    w.field("position", d.position);
  }
  w.end_object();
}

}  // namespace zepo::bots::level1
