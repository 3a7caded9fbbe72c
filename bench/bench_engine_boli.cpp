// The six-seat game's hot exports and a whole random-legal match, called
// through the library as the application calls them.
#include <benchmark/benchmark.h>

#include <string>

#include "engine_boli/random_driver.hpp"

using boli_test::Engine;
using boli_test::RandomDriver;

namespace {

// A match in play with `tricks` finished tricks and `plays` cards on the
// table, reached by random legal moves, with no quelt call pending.
nlohmann::json match_in_play(int tricks, int plays) {
  for (uint64_t seed = 1;; ++seed) {
    RandomDriver d(seed);
    while (!d.finished()) {
      const auto& r = d.match()["round"];
      if (r["handNumber"] != 1) break;
      if (r["phase"] == "playing" && r["pendingQueltSeat"].is_null() &&
          r["trickHistory"].size() == static_cast<size_t>(tricks) &&
          r["currentTrick"]["plays"].size() == static_cast<size_t>(plays)) {
        return d.match();
      }
      d.step();
    }
  }
}

void play_card_bench(benchmark::State& state, int tricks, int plays) {
  Engine& e = Engine::get();
  nlohmann::json m = match_in_play(tricks, plays);
  RandomDriver picker(99);
  const std::string round = m["round"].dump();
  const std::string card = picker.random_legal_card(m["round"]).dump();
  const uint8_t seat = m["round"]["turnSeat"];
  for (auto _ : state) {
    char* out = e.play_card(round.c_str(), seat, card.c_str());
    benchmark::DoNotOptimize(out);
    e.free_string(out);
  }
}

// Leading the first trick of a hand.
void BM_BoliPlayCardLead(benchmark::State& state) { play_card_bench(state, 0, 0); }
BENCHMARK(BM_BoliPlayCardLead);

// The sixth card of the fifth trick: the trick closes and the end test runs.
void BM_BoliPlayCardCloseTrick(benchmark::State& state) { play_card_bench(state, 4, 5); }
BENCHMARK(BM_BoliPlayCardCloseTrick);

void BM_BoliGetMatchView(benchmark::State& state) {
  Engine& e = Engine::get();
  const std::string match = match_in_play(3, 2).dump();
  uint8_t seat = 0;
  for (auto _ : state) {
    char* out = e.match_view(match.c_str(), seat);
    benchmark::DoNotOptimize(out);
    e.free_string(out);
    seat = static_cast<uint8_t>((seat + 1) % 6);
  }
}
BENCHMARK(BM_BoliGetMatchView);

// A whole match of random legal moves, from creation to a lead of 50. The
// driver's own JSON work (parsing every result, writing every argument) is
// part of the figure, as it is for the application.
void BM_BoliWholeRandomMatch(benchmark::State& state) {
  uint64_t seed = 1;
  int64_t steps = 0;
  for (auto _ : state) {
    RandomDriver d(seed++);
    while (!d.finished()) {
      d.step();
      ++steps;
    }
  }
  state.counters["steps_per_match"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_BoliWholeRandomMatch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
