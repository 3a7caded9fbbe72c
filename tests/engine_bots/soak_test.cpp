// Bot-versus-bot matches through the exports, along the application's road:
// the acting seat's bot view, the bot's choice, the rules export that applies
// it. No bot move may be refused and no bid may be illegal (a refusal fails the
// road). Levels 2 and up must give the same card for a view whose keys and void
// sets are written differently. ZEPO_LONG_SOAK plays many more matches.
#include <gtest/gtest.h>

#include "engine_bots/bot_road.hpp"
#include "support/engine_seed.hpp"

namespace bots_test {
namespace {

constexpr int kMatches = ZEPO_LONG_SOAK ? 200 : 2;

template <int Seats>
void soak(const std::array<int, Seats>& levels, uint64_t first_seed) {
  const engine_seed::ClearedOnExit seedCleared;
  for (int i = 0; i < kMatches; ++i) {
    Road<Seats> road(levels, /*check_reencoding=*/true);
    const int winner = road.play(first_seed + static_cast<uint64_t>(i));
    ASSERT_TRUE(winner == 0 || winner == 1) << road.error;
    EXPECT_GT(road.cards, 0);
    EXPECT_EQ(road.reencoding_mismatches, 0) << road.error;
  }
}

class QueltSoak : public ::testing::TestWithParam<std::array<int, 4>> {};
TEST_P(QueltSoak, BotsPlayWholeMatches) { soak<4>(GetParam(), 1000); }
INSTANTIATE_TEST_SUITE_P(Levels, QueltSoak,
                         ::testing::Values(std::array<int, 4>{1, 1, 1, 1}, std::array<int, 4>{2, 2, 2, 2},
                                           std::array<int, 4>{3, 3, 3, 3}, std::array<int, 4>{4, 4, 4, 4},
                                           std::array<int, 4>{1, 2, 3, 4}, std::array<int, 4>{3, 1, 2, 3}));

class BoliSoak : public ::testing::TestWithParam<std::array<int, 6>> {};
TEST_P(BoliSoak, BotsPlayWholeMatches) { soak<6>(GetParam(), 2000); }
INSTANTIATE_TEST_SUITE_P(Levels, BoliSoak,
                         ::testing::Values(std::array<int, 6>{1, 1, 1, 1, 1, 1}, std::array<int, 6>{2, 2, 2, 2, 2, 2},
                                           std::array<int, 6>{3, 3, 3, 3, 3, 3}, std::array<int, 6>{1, 2, 3, 1, 2, 3},
                                           std::array<int, 6>{3, 3, 1, 1, 2, 2}));

// The same seed replays the same match, level 1's random picks included.
TEST(SoakReplay, SeededMatchesRepeat) {
  const engine_seed::ClearedOnExit seedCleared;
  QueltRoad a({1, 2, 1, 3});
  QueltRoad b({1, 2, 1, 3});
  EXPECT_EQ(a.play(42), b.play(42));
  EXPECT_EQ(a.cards, b.cards);
  EXPECT_EQ(a.match, b.match);
  BoliRoad c({1, 3, 1, 3, 2, 2});
  BoliRoad d({1, 3, 1, 3, 2, 2});
  EXPECT_EQ(c.play(43), d.play(43));
  EXPECT_EQ(c.cards, d.cards);
  EXPECT_EQ(c.match, d.match);
}

}  // namespace
}  // namespace bots_test
