/*
 * Plays the level-1 seat by handing the card, quelt and cut decisions to the shared engine rules,
 * instantiated for this game where they are templates. Only the bid is worked out here, from the
 * lengths and honours of the view's own hand and the highest bid so far. The random pick passed to
 * the card choice draws from the engine's generator.
 */
#include "engine/boli/bots/level1.hpp"

#include <cmath>

#include "engine/bots/detail/level1_impl.hpp"
#include "engine/bots/level1.hpp"
#include "engine/bots/random_draws.hpp"
#include "engine/rng.hpp"

namespace boli::bots::level1 {

namespace {

// The level-1 bid estimate: (half the side honour points + the best suit's
// score, 3 a card plus its honours) / 3 tricks, each trick above 6 counted
// half, rounded and capped at 7.
constexpr int32_t kCardScore = 3;
constexpr double kSideHonourWeight = 0.5;
constexpr double kScorePerTrick = 3.0;
constexpr double kTaperAbove = 6.0;
constexpr double kTaperWeight = 0.5;
constexpr uint32_t kHighestBid = 7;

std::optional<std::size_t> draw_pick(std::size_t n) {
  return zepo::rng::with_rng(
      [&](zepo::rng::Generator& g) { return zepo::bots::draws::random_pick(n, [&] { return g.next_u64(); }); });
}
}  // namespace

Card choose_card_level1(const View& v) {
  // An empty hand stops here, since the rules below have to return a card.
  if (v.own_hand.empty()) zepo::bots::level1::stop_no_card();
  return zepo::bots::detail::level1::choose_card_level1<BoliGame>(v, draw_pick);
}

Card follow_or_ruff(const View& v, const std::vector<Card>& cards, Suit lead) {
  if (cards.empty()) zepo::bots::level1::stop_no_card();
  return zepo::bots::detail::level1::follow_or_ruff<BoliGame>(v, cards, lead);
}

Card lead_longest_suit(const View& v) {
  if (v.own_hand.empty()) zepo::bots::level1::stop_no_card();
  return zepo::bots::detail::level1::lead_longest_suit<BoliGame>(v);
}

Suit choose_quelt(const std::vector<Card>& hand) { return zepo::bots::level1::choose_trump_suit(hand); }

uint32_t choose_cut(uint32_t n) { return zepo::bots::level1::choose_cut_point(n); }

std::optional<uint32_t> choose_bid(const View& v) {
  uint32_t need = 0;
  if (v.highest_bid.has_value()) {
    // Seats of equal parity are on one team, so a highest bid by this seat or a teammate means a
    // pass: seats 1 and 3 give 2, whose low bit is 0.
    if (((v.highest_bid->seat ^ v.seat) & 1u) == 0u) return std::nullopt;
    need = v.highest_bid->amount + 1u;
  } else {
    need = v.bid_minimum;
  }
  int32_t best = 0;
  int32_t best_honours = 0;
  int32_t all_honours = 0;
  for (const Card& c : v.own_hand) all_honours += zepo::bots::level1::honour_points(c);
  for (Suit s : zepo::types::kSuits) {
    int32_t score = 0;
    int32_t honours = 0;
    for (const Card& c : v.own_hand) {
      if (c.suit != s) continue;
      score += kCardScore;
      honours += zepo::bots::level1::honour_points(c);
    }
    score += honours;
    // A tie keeps the earlier suit of kSuits and that suit's honours, which settle what is left
    // over as side honours.
    if (score > best) {
      best = score;
      best_honours = honours;
    }
  }
  const int32_t side = all_honours - best_honours;
  double x = (static_cast<double>(side) * kSideHonourWeight + static_cast<double>(best)) / kScorePerTrick;
  // With best 18 and side 4, x is 20 / 3, about 6.67; the taper brings it to about 6.33, which
  // rounds to 6 instead of 7.
  if (x > kTaperAbove) x = (x - kTaperAbove) * kTaperWeight + kTaperAbove;
  double r = std::round(x);
  if (r < 0.0) r = 0.0;
  uint32_t estimate = r >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(r);
  // The cap comes before the comparison, so a need of 8 or more ends in a pass.
  if (estimate > kHighestBid) estimate = kHighestBid;
  if (estimate >= need) return estimate;
  return std::nullopt;
}

}  // namespace boli::bots::level1
