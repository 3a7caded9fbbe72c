// Quelt engine exports called as the application calls them: through dlopen,
// with JSON text in and out, each result released with free_string.
#include <benchmark/benchmark.h>

#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::EngineApi;
using zepo_test::Json;

const EngineApi& E() { return EngineApi::get(); }

// A match in the middle of its first round: five tricks played, one card led.
const Json& mid_round_match() {
  static const Json match = [] {
    Json found;
    zepo_test::play_random_match(4242, [&](const std::string&, const Json& before, const std::string&) {
      const Json& r = before["round"];
      if (found.is_null() && r["phase"] == "playing" && r["trickHistory"].size() == 5 &&
          r["currentTrick"]["plays"].size() == 1)
        found = before;
    });
    return found;
  }();
  return match;
}

void BM_play_card_json(benchmark::State& state) {
  const Json& m = mid_round_match();
  const Json& r = m["round"];
  const int seat = r["turnSeat"];
  const std::string lead = r["currentTrick"]["plays"][0]["card"]["suit"].dump();
  const Json legal = E().json(E().legal_moves_json(r["hands"][seat].dump().c_str(), lead.c_str()));
  const std::string round = r.dump();
  const std::string card = legal[0].dump();
  for (auto _ : state) {
    char* out = E().play_card_json(round.c_str(), static_cast<uint8_t>(seat), card.c_str());
    benchmark::DoNotOptimize(out);
    E().free_string(out);
  }
}
BENCHMARK(BM_play_card_json);

void BM_legal_moves_json(benchmark::State& state) {
  const Json& r = mid_round_match()["round"];
  const int seat = r["turnSeat"];
  const std::string hand = r["hands"][seat].dump();
  const std::string lead = r["currentTrick"]["plays"][0]["card"]["suit"].dump();
  for (auto _ : state) {
    char* out = E().legal_moves_json(hand.c_str(), lead.c_str());
    benchmark::DoNotOptimize(out);
    E().free_string(out);
  }
}
BENCHMARK(BM_legal_moves_json);

void BM_get_match_view_json(benchmark::State& state) {
  const Json& m = mid_round_match();
  const std::string match = m.dump();
  const auto seat = m["round"]["turnSeat"].get<uint8_t>();
  for (auto _ : state) {
    char* out = E().get_match_view_json(match.c_str(), seat);
    benchmark::DoNotOptimize(out);
    E().free_string(out);
  }
}
BENCHMARK(BM_get_match_view_json);

void BM_create_match_json(benchmark::State& state) {
  const std::string players = zepo_test::four_players();
  E().seed_engine_rng(1);
  for (auto _ : state) {
    char* out = E().create_match_json(players.c_str());
    benchmark::DoNotOptimize(out);
    E().free_string(out);
  }
}
BENCHMARK(BM_create_match_json);

// One whole match of random legal moves: every cut, trump decision, legal-move
// query, card play and round scoring through the exports, plus the caller's
// own JSON handling between calls.
void BM_whole_random_match(benchmark::State& state) {
  uint64_t seed = 1;
  size_t steps = 0;
  for (auto _ : state) {
    const std::string transcript = zepo_test::play_random_match(seed++);
    steps += static_cast<size_t>(std::count(transcript.begin(), transcript.end(), '\n'));
  }
  state.counters["steps/match"] =
      benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_whole_random_match)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
