// Whole all-bot matches driven only by the next bot step: every match ends
// with "stepped": false at a complete match; the registry's match equals the
// same moves played through the stateless exports after every step; threads
// with their own seeds get what one thread gets. ZEPO_LONG_SOAK plays 1,000
// matches per game.
#include <gtest/gtest.h>

#include <thread>

#include "engine_registry/registry_support.hpp"
#include "support/engine_seed.hpp"

namespace registry_test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;  // every step runs many times slower
#else
constexpr bool kSanitized = false;
#endif

constexpr int kSoakMatches = ZEPO_LONG_SOAK ? 1000 : kSanitized ? 12 : 60;

const std::array<std::array<int, 4>, 6> kQueltLevels{{
    {1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}, {1, 2, 4, 9}, {0, 0, 0, 0}}};
const std::array<std::array<int, 6>, 6> kBoliLevels{{
    {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2}, {3, 3, 3, 3, 3, 3}, {0, 0, 0, 0, 0, 0},
    {3, 1, 2, 3, 1, 2}, {1, 3, 0, 2, 3, 7}}};

TEST(RegistrySoak, QueltBotMatchesEndNotStepped) {
  const engine_seed::ClearedOnExit seedCleared;
  for (int i = 0; i < kSoakMatches; ++i) {
    const auto& levels = kQueltLevels[i % kQueltLevels.size()];
    const StepRun run = run_by_steps(kQuelt, levels_json(levels), 10'000 + i);
    ASSERT_EQ(run.error, "") << "match " << i;
    ASSERT_TRUE(run.final_match.contains("winner"));
    const int winner = run.final_match.at("winner").get<int>();
    EXPECT_GE(run.final_match.at("roundWins").at(winner).get<int>(), 7) << "match " << i;
  }
}

TEST(RegistrySoak, BoliBotMatchesEndNotStepped) {
  const engine_seed::ClearedOnExit seedCleared;
  for (int i = 0; i < kSoakMatches; ++i) {
    const auto& levels = kBoliLevels[i % kBoliLevels.size()];
    const StepRun run = run_by_steps(kBoli, levels_json(levels), 20'000 + i);
    ASSERT_EQ(run.error, "") << "match " << i;
    ASSERT_TRUE(run.final_match.contains("winner"));
    EXPECT_GE(run.final_match.at("lead").get<int>(), 50) << "match " << i;
  }
}

// Every step of the registry leaves the match the stateless exports reach with
// the same seed and the same choices.
TEST(RegistryReplay, QueltStepsEqualTheStatelessRun) {
  const engine_seed::ClearedOnExit seedCleared;
  for (size_t k = 0; k < kQueltLevels.size(); ++k) {
    const auto& levels = kQueltLevels[k];
    const uint64_t seed = 300 + k;
    const StepRun run = run_by_steps(kQuelt, levels_json(levels), seed, /*keep=*/true);
    ASSERT_EQ(run.error, "");
    const std::vector<Json> stateless = quelt_stateless_run(levels, seed);
    ASSERT_EQ(run.matches.size(), stateless.size()) << "levels " << k;
    for (size_t i = 0; i < stateless.size(); ++i) ASSERT_EQ(run.matches[i], stateless[i]) << "levels " << k << " step " << i;
  }
}

TEST(RegistryReplay, BoliStepsEqualTheStatelessRun) {
  const engine_seed::ClearedOnExit seedCleared;
  for (size_t k = 0; k < kBoliLevels.size(); ++k) {
    const auto& levels = kBoliLevels[k];
    const uint64_t seed = 400 + k;
    const StepRun run = run_by_steps(kBoli, levels_json(levels), seed, /*keep=*/true);
    ASSERT_EQ(run.error, "");
    const std::vector<Json> stateless = boli_stateless_run(levels, seed);
    ASSERT_EQ(run.matches.size(), stateless.size()) << "levels " << k;
    for (size_t i = 0; i < stateless.size(); ++i) ASSERT_EQ(run.matches[i], stateless[i]) << "levels " << k << " step " << i;
  }
}

// One thread's share of the work: a few matches of each game, each with its
// own seed, interleaved.
std::vector<Json> work(int part, int per_part) {
  const engine_seed::ClearedOnExit seedCleared;
  std::vector<Json> out;
  for (int i = 0; i < per_part; ++i) {
    const uint64_t seed = 5'000 + static_cast<uint64_t>(part) * 100 + static_cast<uint64_t>(i);
    out.push_back(run_by_steps(kQuelt, levels_json(kQueltLevels[(part + i) % kQueltLevels.size()]), seed).final_match);
    out.push_back(run_by_steps(kBoli, levels_json(kBoliLevels[(part + i) % kBoliLevels.size()]), seed).final_match);
  }
  return out;
}

TEST(RegistryThreads, ThreadsGetWhatOneThreadGets) {
  constexpr int kParts = 4;
  constexpr int kPerPart = ZEPO_LONG_SOAK ? 25 : kSanitized ? 2 : 3;
  std::array<std::vector<Json>, kParts> threaded;
  {
    std::vector<std::thread> threads;
    for (int p = 0; p < kParts; ++p) threads.emplace_back([&, p] { threaded[p] = work(p, kPerPart); });
    for (auto& t : threads) t.join();
  }
  for (int p = 0; p < kParts; ++p) {
    const std::vector<Json> alone = work(p, kPerPart);
    ASSERT_EQ(alone.size(), threaded[p].size());
    for (size_t i = 0; i < alone.size(); ++i) {
      EXPECT_EQ(alone[i].at("status"), "complete");
      EXPECT_EQ(alone[i], threaded[p][i]) << "part " << p << " match " << i;
    }
  }
}

}  // namespace
}  // namespace registry_test
