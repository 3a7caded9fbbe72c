// The next bot step of the handle registries: steps per second on one thread
// and on four. Each thread seeds its own random source and drives its own
// all-bot matches to their end, opening a new match when the step answers
// "stepped": false (about one creation per several hundred steps, included in
// the timing). Every registry operation holds its game's one lock for the bot
// decision, so threads gain only from writing the result JSON in parallel.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>

#include "support/engine_lib.hpp"

#ifdef ZEPO_HAVE_SIMDJSON
#include <simdjson.h>

#include <vector>
#endif

namespace {

struct Lib {
  void (*free_string)(char*);
  void (*seed)(uint64_t);
  void (*clear_seed)();
  char* (*quelt_create)(const char*);
  void (*quelt_destroy)(uint64_t);
  char* (*quelt_step)(uint64_t, const char*);
  char* (*boli_create)(const char*);
  void (*boli_destroy)(uint64_t);
  char* (*boli_step)(uint64_t, const char*);

  static const Lib& get() {
    static const Lib lib = open();
    return lib;
  }

 private:
  static Lib open() {
    void* h = engine_lib::open();
    Lib l{};
    engine_lib::bind(h, l.free_string, "free_string");
    engine_lib::bind(h, l.seed, "seed_engine_rng");
    engine_lib::bind(h, l.clear_seed, "clear_engine_rng_seed");
    engine_lib::bind(h, l.quelt_create, "quelt_create_match_json");
    engine_lib::bind(h, l.quelt_destroy, "quelt_destroy_match");
    engine_lib::bind(h, l.quelt_step, "quelt_resolve_next_bot_step_json");
    engine_lib::bind(h, l.boli_create, "boli_create_match_instance_json");
    engine_lib::bind(h, l.boli_destroy, "boli_destroy_match");
    engine_lib::bind(h, l.boli_step, "boli_resolve_next_bot_step_json");
    return l;
  }
};

// The handle of a creation envelope {"events":[...],"handle":N,"match":{...}}.
uint64_t handle_of(const char* text) {
  const char* p = std::strstr(text, "],\"handle\":");
  if (p == nullptr) throw std::runtime_error("no handle in the creation envelope");
  return std::strtoull(p + 11, nullptr, 10);
}

// The step envelope's last key is "stepped".
bool stepped(const char* text) {
  const std::string_view t(text);
  return !(t.size() > 16 && t.substr(t.size() - 16) == "\"stepped\":false}");
}

template <bool Quelt>
void BM_ResolveNextBotStep(benchmark::State& state) {
  const Lib& lib = Lib::get();
  const char* players = Quelt ? R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"seat":2,"isBot":true},)"
                                R"({"seat":3,"isBot":true}])"
                              : R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"seat":2,"isBot":true},)"
                                R"({"seat":3,"isBot":true},{"seat":4,"isBot":true},{"seat":5,"isBot":true}])";
  // Mixed levels: level 1's random picks, level 2 and level 3.
  const char* levels = Quelt ? "[1,2,3,4]" : "[1,2,3,3,2,1]";
  const auto create = Quelt ? lib.quelt_create : lib.boli_create;
  const auto destroy = Quelt ? lib.quelt_destroy : lib.boli_destroy;
  const auto step = Quelt ? lib.quelt_step : lib.boli_step;

  lib.seed(1000 + static_cast<uint64_t>(state.thread_index()));
  auto open = [&] {
    char* c = create(players);
    const uint64_t h = handle_of(c);
    lib.free_string(c);
    return h;
  };
  uint64_t handle = open();
  int64_t matches = 0;
  for (auto _ : state) {
    char* r = step(handle, levels);
    const bool more = stepped(r);
    lib.free_string(r);
    if (!more) {
      destroy(handle);
      handle = open();
      ++matches;
    }
  }
  destroy(handle);
  lib.clear_seed();
  state.SetItemsProcessed(state.iterations());
  state.counters["matches"] = benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kIsRate);
}

#ifdef ZEPO_HAVE_SIMDJSON
// The floor of a registry step: parsing its own argument and reply bytes and
// writing the reply again with simdjson, the fastest JSON parser and writer
// at hand. The texts are those of the steps above (same seed, one thread),
// recorded once; compare the per-step times of the two benchmarks.
template <bool Quelt>
const std::vector<simdjson::padded_string>& recordedReplies() {
  static const std::vector<simdjson::padded_string> replies = [] {
    const Lib& lib = Lib::get();
    const char* players = Quelt ? R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"seat":2,"isBot":true},)"
                                  R"({"seat":3,"isBot":true}])"
                                : R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"seat":2,"isBot":true},)"
                                  R"({"seat":3,"isBot":true},{"seat":4,"isBot":true},{"seat":5,"isBot":true}])";
    const char* levels = Quelt ? "[1,2,3,4]" : "[1,2,3,3,2,1]";
    lib.seed(1000);
    std::vector<simdjson::padded_string> out;
    char* c = (Quelt ? lib.quelt_create : lib.boli_create)(players);
    uint64_t handle = handle_of(c);
    lib.free_string(c);
    while (out.size() < 4000) {
      char* r = (Quelt ? lib.quelt_step : lib.boli_step)(handle, levels);
      out.emplace_back(std::string_view(r));
      const bool more = stepped(r);
      lib.free_string(r);
      if (!more) {
        (Quelt ? lib.quelt_destroy : lib.boli_destroy)(handle);
        c = (Quelt ? lib.quelt_create : lib.boli_create)(players);
        handle = handle_of(c);
        lib.free_string(c);
      }
    }
    (Quelt ? lib.quelt_destroy : lib.boli_destroy)(handle);
    lib.clear_seed();
    return out;
  }();
  return replies;
}

template <bool Quelt>
void BM_StepParseWriteFloor(benchmark::State& state) {
  const auto& replies = recordedReplies<Quelt>();
  const simdjson::padded_string levels(std::string_view(Quelt ? "[1,2,3,4]" : "[1,2,3,3,2,1]"));
  simdjson::dom::parser parser;
  size_t i = 0, bytes = 0;
  for (auto _ : state) {
    simdjson::dom::element args = parser.parse(levels);
    benchmark::DoNotOptimize(args);
    simdjson::dom::element reply = parser.parse(replies[i]);
    std::string written = simdjson::to_string(reply);
    benchmark::DoNotOptimize(written.data());
    bytes += replies[i].size();
    i = (i + 1) % replies.size();
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["reply_bytes"] = benchmark::Counter(double(bytes) / double(state.iterations()));
}

BENCHMARK_TEMPLATE(BM_StepParseWriteFloor, true)->Name("quelt_step_parse_write_floor");
BENCHMARK_TEMPLATE(BM_StepParseWriteFloor, false)->Name("boli_step_parse_write_floor");
#endif

BENCHMARK_TEMPLATE(BM_ResolveNextBotStep, true)->Name("quelt_resolve_next_bot_step")->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK_TEMPLATE(BM_ResolveNextBotStep, false)->Name("boli_resolve_next_bot_step")->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
