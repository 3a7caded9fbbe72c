// The draws of the six-seat game, replayed on a generator built from the same
// seed: the dealer of a new match, the full shuffle and the two riffles of the
// light shuffle take exactly these draws, of these kinds, in this order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/rng.hpp"
#include "engine_boli/boli_engine.hpp"

using namespace boli_test;

namespace {

Engine& E() { return Engine::get(); }

using zepo::rng::Generator;

double unit(uint64_t x) { return static_cast<double>(x >> 11) * 0x1.0p-53; }

// One riffle as the rules give it: a cut of n / 2 moved by floor((u - 0.5) * 6)
// and kept in 0..n, then one draw for every card placed while both packets
// still hold cards (u < 0.5 takes the first packet).
Json riffle(const Json& cards, Generator& g) {
  const long n = static_cast<long>(cards.size());
  const long offset = static_cast<long>(std::floor((unit(g.next_u64()) - 0.5) * 6.0));
  const long cut = std::clamp(n / 2 + offset, 0L, n);
  Json out = Json::array();
  long a = 0, b = cut;
  while (a < cut || b < n) {
    if (a < cut && b < n) {
      out.push_back(unit(g.next_u64()) < 0.5 ? cards[a++] : cards[b++]);
    } else {
      out.push_back(a < cut ? cards[a++] : cards[b++]);
    }
  }
  return out;
}

// Seat 0 to 5 from 32-bit draws: a draw whose low product half is 3 * 2^30 or
// more is thrown away.
int dealer(Generator& g) {
  for (;;) {
    const uint64_t m = static_cast<uint64_t>(g.next_u32()) * 6u;
    if (static_cast<uint32_t>(m) < 0xC0000000u) return static_cast<int>(m >> 32);
  }
}

Json shuffled(Json cards, Generator& g) {
  std::vector<Json> list(cards.begin(), cards.end());
  zepo::rng::shuffle(g, list);
  return Json(list);
}

// The engine's next draws, seen through a full shuffle of the fresh deck.
Json engine_probe() { return E().shuffle(E().deck()); }

}  // namespace

TEST(BoliSeededDraws, LightShuffleIsTwoRifflesOfSixtyFourBitDraws) {
  const Json deck = E().deck();
  for (uint64_t seed : {1u, 2u, 77u, 1234567u}) {
    for (const Json& list : {deck, Json::array(), cards({"D7"}), cards({"S3", "H4"}), cards({"S3", "H4", "D5", "C6", "S7"})}) {
      E().seed_engine_rng(seed);
      const Json got = E().light(list);
      const Json after = engine_probe();
      Generator g = Generator::from_seed(seed);
      const Json once = riffle(list, g);
      EXPECT_EQ(got, riffle(once, g)) << seed << " " << list.size();
      EXPECT_EQ(after, shuffled(deck, g)) << "draws spent, seed " << seed << " " << list.size();
    }
  }
  E().clear_engine_rng_seed();
}

TEST(BoliSeededDraws, NewMatchDrawsTheDealerThenShufflesTheFreshDeck) {
  for (uint64_t seed = 1; seed <= 40; ++seed) {
    E().seed_engine_rng(seed);
    const Json m = E().create(players())["match"];
    const Json after = engine_probe();
    Generator g = Generator::from_seed(seed);
    const int d = dealer(g);
    EXPECT_EQ(m["dealerSeat"], d) << seed;
    EXPECT_EQ(m["round"]["remainingDeck"], shuffled(E().deck(), g)) << seed;
    EXPECT_EQ(after, shuffled(E().deck(), g)) << seed;
  }
  E().clear_engine_rng_seed();
}

TEST(BoliSeededDraws, NoBidHandRifflesTheGatheredDeckTwice) {
  E().seed_engine_rng(5);
  Json m = E().create(players())["match"];
  Json r = m["round"];
  r = E().cut(r, r["bidOrder"][0].get<int>(), 9)["round"];
  for (int i = 0; i < 11; ++i) r = E().pass(r, r["bidTurnSeat"].get<int>())["round"];
  ASSERT_EQ(r["phase"], "no_bid");
  m["round"] = r;
  const Json gathered = E().collect(r);
  for (uint64_t seed : {3u, 31u}) {
    E().seed_engine_rng(seed);
    const Json next = E().apply(m)["match"]["round"]["remainingDeck"];
    Generator g = Generator::from_seed(seed);
    const Json once = riffle(gathered, g);
    EXPECT_TRUE(same(next, riffle(once, g))) << seed;
  }
  E().clear_engine_rng_seed();
}
