// Computer players through the engine library's exports: one card choice per
// level on mid-hand views, whole all-bot matches, and the longest bot run the
// application makes in one event-loop turn (200 Quelt steps, 400 Boli steps).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine_bots/bot_road.hpp"

namespace {

using bots_test::Engine;
using bots_test::Json;

// Views of seats about to play in the middle of a hand, from seeded level-3
// matches: Quelt hands of 5 to 9 cards, Boli hands of 3 to 6.
template <int Seats>
std::vector<std::string> mid_hand_views() {
  std::vector<std::string> views;
  Engine& e = Engine::get();
  for (uint64_t seed = 1; views.size() < 200; ++seed) {
    std::array<int, Seats> levels{};
    levels.fill(3);
    bots_test::Road<Seats> road(levels);
    road.start(seed);
    for (int i = 0; i < 5000 && !road.over(); ++i) {
      const Json& round = road.match.at("round");
      if (round.at("phase") == "playing" && (Seats == 4 || round.at("pendingQueltSeat").is_null())) {
        const auto seat = round.at("turnSeat").get<uint8_t>();
        const std::size_t held = round.at("hands").at(seat).size();
        const bool mid = Seats == 4 ? (held >= 5 && held <= 9) : (held >= 3 && held <= 6);
        if (mid) {
          views.push_back(e.text(Seats == 4 ? "get_match_view_json" : "boli_get_match_view_json",
                                 road.match.dump().c_str(), seat));
        }
      }
      if (road.step() != bots_test::StepResult::Progress) break;
    }
  }
  e.clear_seed();
  return views;
}

const std::vector<std::string>& quelt_views() {
  static const std::vector<std::string> views = mid_hand_views<4>();
  return views;
}

const std::vector<std::string>& boli_views() {
  static const std::vector<std::string> views = mid_hand_views<6>();
  return views;
}

void card_choice(benchmark::State& state, const char* export_name, const std::vector<std::string>& views) {
  Engine& e = Engine::get();
  auto fn = reinterpret_cast<char* (*)(const char*)>(e.sym(export_name));
  auto release = reinterpret_cast<void (*)(char*)>(e.sym("free_string"));
  std::size_t i = 0;
  for (auto _ : state) {
    char* card = fn(views[i].c_str());
    benchmark::DoNotOptimize(card);
    release(card);
    i = (i + 1) % views.size();
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_QueltCardLevel1(benchmark::State& s) { card_choice(s, "choose_card_level1_json", quelt_views()); }
void BM_QueltCardLevel2(benchmark::State& s) { card_choice(s, "choose_card_level2_json", quelt_views()); }
void BM_QueltCardLevel3(benchmark::State& s) { card_choice(s, "choose_card_level3_json", quelt_views()); }
void BM_QueltCardLevel4(benchmark::State& s) { card_choice(s, "choose_card_level4_json", quelt_views()); }
void BM_BoliCardLevel1(benchmark::State& s) { card_choice(s, "boli_choose_card_level1_json", boli_views()); }
void BM_BoliCardLevel2(benchmark::State& s) { card_choice(s, "boli_choose_card_level2_json", boli_views()); }
void BM_BoliCardLevel3(benchmark::State& s) { card_choice(s, "boli_choose_card_level3_json", boli_views()); }
BENCHMARK(BM_QueltCardLevel1);
BENCHMARK(BM_QueltCardLevel2);
BENCHMARK(BM_QueltCardLevel3);
BENCHMARK(BM_QueltCardLevel4);
BENCHMARK(BM_BoliCardLevel1);
BENCHMARK(BM_BoliCardLevel2);
BENCHMARK(BM_BoliCardLevel3);

// A whole all-bot match through the exports, driver JSON handling included.
template <int Seats>
void whole_match(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  std::array<int, Seats> levels{};
  levels.fill(level);
  uint64_t seed = 1;
  int64_t steps = 0;
  for (auto _ : state) {
    bots_test::Road<Seats> road(levels);
    benchmark::DoNotOptimize(road.play(seed++));
    steps += road.steps;
  }
  state.counters["steps/match"] = benchmark::Counter(static_cast<double>(steps) / state.iterations());
  Engine::get().clear_seed();
}
BENCHMARK(whole_match<4>)->Name("BM_QueltMatch/level")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(whole_match<6>)->Name("BM_BoliMatch/level")->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The longest run of bot steps the application computes in one turn of its
// event loop: 200 steps of Quelt, 400 of Boli, at level 3.
template <int Seats>
void bot_run(benchmark::State& state) {
  const int run = Seats == 4 ? 200 : 400;
  std::array<int, Seats> levels{};
  levels.fill(3);
  bots_test::Road<Seats> road(levels);
  uint64_t seed = 1;
  road.start(seed);
  for (auto _ : state) {
    for (int i = 0; i < run; ++i) {
      if (road.step() != bots_test::StepResult::Progress) road.start(++seed);
    }
  }
  Engine::get().clear_seed();
}
BENCHMARK(bot_run<4>)->Name("BM_QueltBotRun200Steps")->Unit(benchmark::kMillisecond);
BENCHMARK(bot_run<6>)->Name("BM_BoliBotRun400Steps")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
