// How much stronger is one computer-player level than another?
//
// For each seed the match is played twice with the teams swapped (the first
// deal is the same, since the seed fixes the dealer and the shuffle), so
// neither level profits from a lucky deal. Everything goes through the engine
// library's exports, as the application plays.
//
//   zepo_bot_strength [matches per pairing, default 1000] [threads, default 4]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "engine_bots/bot_road.hpp"

namespace {

struct Tally {
  std::atomic<int> strong_wins{0};
  std::atomic<int> played{0};
  std::atomic<int> failures{0};
};

template <int Seats>
std::array<int, Seats> team_levels(int team0, int team1) {
  std::array<int, Seats> out{};
  for (int s = 0; s < Seats; ++s) out[s] = (s & 1) == 0 ? team0 : team1;
  return out;
}

template <int Seats>
void run_pairing(const char* game, int strong, int weak, int seeds, int threads) {
  Tally tally;
  const auto begin = std::chrono::steady_clock::now();
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      for (int i = t; i < seeds; i += threads) {
        const uint64_t seed = 0x5EED0000u + static_cast<uint64_t>(i);
        for (int swap = 0; swap < 2; ++swap) {
          const int strong_team = swap;
          bots_test::Road<Seats> road(swap == 0 ? team_levels<Seats>(strong, weak) : team_levels<Seats>(weak, strong));
          const int winner = road.play(seed);
          if (winner < 0) {
            ++tally.failures;
            std::fprintf(stderr, "%s seed %llu: %s\n", game, static_cast<unsigned long long>(seed), road.error.c_str());
            continue;
          }
          ++tally.played;
          if (winner == strong_team) ++tally.strong_wins;
        }
      }
    });
  }
  for (auto& th : pool) th.join();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  const int played = tally.played.load();
  std::printf("| %s | level %d vs level %d | %d | %d | %.1f%% | %d | %.1f s |\n", game, strong, weak, played,
              tally.strong_wins.load(), played ? 100.0 * tally.strong_wins.load() / played : 0.0,
              tally.failures.load(), secs);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  const int matches = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int threads = argc > 2 ? std::atoi(argv[2]) : 4;
  const int seeds = (matches + 1) / 2;
  bots_test::Engine::get();
  std::printf("| game | pairing | matches | wins of the higher level | rate | failures | time |\n");
  std::printf("|---|---|---|---|---|---|---|\n");
  run_pairing<4>("Quelt", 3, 1, seeds, threads);
  run_pairing<4>("Quelt", 2, 1, seeds, threads);
  run_pairing<6>("Boli", 3, 1, seeds, threads);
  run_pairing<6>("Boli", 2, 1, seeds, threads);
  return 0;
}
