// Costs of the app-side game model and of one trip through the engine bridge:
// reading and writing whole states, single rule calls against the real engine
// library beside the exports they call, the longest synchronous computer run
// of each game's offline session, a whole offline bot match, and the hand
// order. Runs through the application time the engine's exports apart.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <memory>

#include "app/game/boli_rules.hpp"
#include "app/game/card_labels.hpp"
#include "app/game/engine_library.hpp"
#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/game/quelt_text.hpp"
#include "app/game/boli_text.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/offline_boli_session.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "support/engine_lib.hpp"

using namespace zepo::game;
namespace rt = zepo::rt;
namespace session = zepo::session;

namespace {

DynamicEngine& engine() {
  static auto* e = [] {
    DynamicEngine::Options options;
    options.libraryPath = std::filesystem::path(ZEPO_ENGINE_PATH);
    return new DynamicEngine(options);
  }();
  return *e;
}

// The engine with the time spent inside its exports added up, so that a run
// through the application's road is timed apart from its own driver.
class TimedEngine : public EngineApi {
 public:
  explicit TimedEngine(EngineApi& inner) : inner_(inner) {}
  std::chrono::nanoseconds inExports{0};

#define ZEPO_TIMED(call)                                       \
  auto start = std::chrono::steady_clock::now();               \
  auto result = call;                                          \
  inExports += std::chrono::steady_clock::now() - start;       \
  return result;
#define ZEPO_FWD_T(name) \
  char* name(const char* a) override { ZEPO_TIMED(inner_.name(a)) }
#define ZEPO_FWD_TT(name) \
  char* name(const char* a, const char* b) override { ZEPO_TIMED(inner_.name(a, b)) }
#define ZEPO_FWD_TS(name) \
  char* name(const char* a, std::uint8_t s) override { ZEPO_TIMED(inner_.name(a, s)) }
#define ZEPO_FWD_TST(name) \
  char* name(const char* a, std::uint8_t s, const char* b) override { ZEPO_TIMED(inner_.name(a, s, b)) }
#define ZEPO_FWD_TSS(name) \
  char* name(const char* a, std::uint8_t s, std::uint8_t p) override { ZEPO_TIMED(inner_.name(a, s, p)) }
#define ZEPO_FWD_TSN(name) \
  char* name(const char* a, std::uint8_t s, std::uint32_t n) override { ZEPO_TIMED(inner_.name(a, s, n)) }
#define ZEPO_FWD_N(name) \
  char* name(std::uint32_t n) override { ZEPO_TIMED(inner_.name(n)) }
#define ZEPO_FWD_NN(name) \
  std::uint32_t name(std::uint32_t n) override { ZEPO_TIMED(inner_.name(n)) }
#define ZEPO_FWD_FREE(name) \
  void name(char* t) override { inner_.name(t); }
#define ZEPO_FWD(name, kind) ZEPO_FWD_##kind(name)
  ZEPO_ENGINE_SYMBOLS(ZEPO_FWD)
#undef ZEPO_FWD

 private:
  EngineApi& inner_;
};

TimedEngine& timedEngine() {
  static auto* t = new TimedEngine(engine());
  return *t;
}

EngineBridge& bridge() {
  static auto* b = new EngineBridge(timedEngine());
  return *b;
}

std::vector<PlayerInfo> queltRoster() {
  return {{0, "Player", false, "male_1"}, {1, "A", true, "b1"}, {2, "B", true, "b2"}, {3, "C", true, "b3"}};
}

// One bot step of a Quelt match; returns false when the match is over.
bool queltStep(quelt::MatchState& match, int level) {
  if (match.status != MatchStatus::inProgress) return false;
  const quelt::RoundState& round = match.round;
  quelt::RoundActionResult result = quelt::RoundActionResult::rejected("none");
  switch (round.phase) {
    case quelt::RoundPhase::complete:
      match = quelt::applyRoundResult(match, bridge()).match;
      return true;
    case quelt::RoundPhase::awaitingCut:
      result = quelt::cutDeck(round, round.hakemSeat,
                              quelt::chooseCutPoint(static_cast<std::int64_t>(round.remainingDeck.size()), bridge()),
                              bridge());
      break;
    case quelt::RoundPhase::awaitingTrump: {
      TrumpDecision d = quelt::chooseTrumpDecision(round.hands[round.hakemSeat], bridge());
      if (auto* defer = std::get_if<TrumpDefer>(&d)) {
        result = quelt::deferTrump(round, round.hakemSeat, defer->position, bridge());
      } else {
        result = quelt::declareTrump(round, round.hakemSeat, std::get<TrumpDeclare>(d).suit, bridge());
      }
      break;
    }
    case quelt::RoundPhase::awaitingDeferredReveal:
      result = quelt::revealDeferredTrump(round, bridge());
      break;
    case quelt::RoundPhase::playing: {
      auto view = quelt::getMatchView(match, round.turnSeat, bridge());
      result = quelt::playCard(round, round.turnSeat, quelt::chooseCardForLevel(level, view, bridge()), bridge());
      break;
    }
  }
  if (!result.accepted()) throw std::runtime_error(*result.error());
  match.round = *result.round();
  return true;
}

// A match in the middle of play of its first round, with a few tricks done.
quelt::MatchState midQueltMatch() {
  quelt::MatchState match = quelt::createMatch(queltRoster(), bridge()).match;
  while (!(match.round.phase == quelt::RoundPhase::playing && match.round.trickHistory.size() >= 4)) {
    queltStep(match, 3);
  }
  return match;
}

void BM_QueltMatchRead(benchmark::State& state) {
  std::string text = midQueltMatch().toJson().dump();
  for (auto _ : state) {
    auto match = quelt::MatchState::fromJson(parseJson(text));
    benchmark::DoNotOptimize(match);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_QueltMatchWrite(benchmark::State& state) {
  quelt::MatchState match = midQueltMatch();
  for (auto _ : state) {
    std::string text = dumpJson(match.toJson());
    benchmark::DoNotOptimize(text);
  }
}

void BM_QueltPlayCardCall(benchmark::State& state) {
  quelt::MatchState match = midQueltMatch();
  auto view = quelt::getMatchView(match, match.round.turnSeat, bridge());
  Card card = quelt::chooseCardLevel1(view, bridge());
  for (auto _ : state) {
    auto result = quelt::playCard(match.round, match.round.turnSeat, card, bridge());
    benchmark::DoNotOptimize(result);
  }
}

void BM_QueltMatchViewCall(benchmark::State& state) {
  quelt::MatchState match = midQueltMatch();
  for (auto _ : state) {
    auto view = quelt::getMatchView(match, match.round.turnSeat, bridge());
    benchmark::DoNotOptimize(view);
  }
}

// The exports alone, with the texts the two calls above send: the floor
// they are measured against.
void BM_QueltPlayCardExport(benchmark::State& state) {
  quelt::MatchState match = midQueltMatch();
  auto view = quelt::getMatchView(match, match.round.turnSeat, bridge());
  Card card = quelt::chooseCardLevel1(view, bridge());
  const std::string round = quelt::roundText(match.round), cardArg = cardText(card);
  const auto seat = static_cast<std::uint8_t>(match.round.turnSeat);
  for (auto _ : state) engine().free_string(engine().play_card_json(round.c_str(), seat, cardArg.c_str()));
}

void BM_QueltMatchViewExport(benchmark::State& state) {
  quelt::MatchState match = midQueltMatch();
  const std::string text = quelt::matchText(match);
  const auto seat = static_cast<std::uint8_t>(match.round.turnSeat);
  for (auto _ : state) engine().free_string(engine().get_match_view_json(text.c_str(), seat));
}

// The engine's random source seeded (the application never seeds it), so
// that every run deals and plays the same cards.
void seedEngine(std::uint64_t seed) {
  static auto* seedRng = [] {
    void (*fn)(std::uint64_t) = nullptr;
    engine_lib::bind(engine_lib::open(ZEPO_ENGINE_PATH), fn, "seed_engine_rng");
    return fn;
  }();
  seedRng(seed);
}

// The longest synchronous computer run of each game's offline session: a
// restored match whose seats are all computer players, run from the
// installed stream handler until the session's step cap (200 Quelt steps,
// 400 Boli steps) through the application's whole offline road (engine
// calls, model, stream payloads), with the time inside the exports apart.
// Each run starts from the same seed, so that the runs are the same.
template <class Session, class Match>
void runOfflineBotRun(benchmark::State& state, const Match& start, const std::vector<PlayerInfo>& roster) {
  rt::VirtualScheduler scheduler;
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scopedErrors(errors);
  std::chrono::nanoseconds exports{0};
  std::int64_t steps = 0, ended = 0;
  for (auto _ : state) {
    state.PauseTiming();
    seedEngine(7);
    state.ResumeTiming();
    const auto before = timedEngine().inExports;
    auto run = Session::fromSaved(scheduler, 3, start, 0, roster, bridge());
    run->setStreamHandler([&](const session::StreamMessage& m) {
      if (const auto* e = std::get_if<session::StreamEvent>(&m); e && e->stepEnd) ++steps;
    });
    exports += timedEngine().inExports - before;
    state.PauseTiming();
    if (run->match().status != MatchStatus::inProgress) ++ended;
    run.reset();
    state.ResumeTiming();
  }
  if (!errors.entries().empty()) state.SkipWithError("a bot step failed");
  const double runs = static_cast<double>(state.iterations());
  // Engine steps shown (a run shows fewer than its cap when the match ends
  // first).
  state.counters["steps"] = benchmark::Counter(static_cast<double>(steps) / runs);
  state.counters["ended"] = benchmark::Counter(static_cast<double>(ended) / runs);
  state.counters["exports_ms"] =
      benchmark::Counter(std::chrono::duration<double, std::milli>(exports).count() / runs);
}

std::vector<PlayerInfo> allBots(int seats) {
  std::vector<PlayerInfo> roster;
  for (int s = 0; s < seats; ++s) roster.push_back({s, "Bot " + std::to_string(s), true, std::nullopt});
  return roster;
}

void BM_QueltOfflineBotRun200Steps(benchmark::State& state) {
  const auto roster = allBots(4);
  seedEngine(7);
  runOfflineBotRun<session::OfflineQueltSession>(state, quelt::createMatch(roster, bridge()).match, roster);
}

void BM_BoliOfflineBotRun400Steps(benchmark::State& state) {
  const auto roster = allBots(6);
  seedEngine(7);
  runOfflineBotRun<session::OfflineBoliSession>(state, boli::createMatch(roster, bridge()), roster);
}

// A whole offline Quelt match of four computer players at the given level.
void BM_QueltWholeBotMatch(benchmark::State& state) {
  int level = static_cast<int>(state.range(0));
  std::int64_t steps = 0;
  std::chrono::nanoseconds exports{0};
  for (auto _ : state) {
    const auto before = timedEngine().inExports;
    quelt::MatchState match = quelt::createMatch(queltRoster(), bridge()).match;
    while (queltStep(match, level)) ++steps;
    exports += timedEngine().inExports - before;
  }
  state.counters["steps_per_match"] =
      benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
  state.counters["exports_ms"] = benchmark::Counter(
      std::chrono::duration<double, std::milli>(exports).count() / double(state.iterations()));
}

// One step of a Boli match of computer players; false when it is over.
bool boliStep(boli::MatchState& match, int level) {
  if (match.status != MatchStatus::inProgress) return false;
  const boli::RoundState& round = match.round;
  boli::RoundActionResult result = boli::RoundActionResult::rejected("none");
  switch (round.phase) {
    case boli::RoundPhase::complete:
    case boli::RoundPhase::noBid:
      match = boli::applyHandResult(match, bridge()).match;
      return true;
    case boli::RoundPhase::awaitingCut:
      result = boli::cutDeck(round, boli::rightOf(round.dealerSeat),
                             boli::chooseCut(static_cast<std::int64_t>(round.remainingDeck.size()), bridge()), bridge());
      break;
    case boli::RoundPhase::bidding: {
      auto view = boli::getMatchView(match, round.bidTurnSeat, bridge());
      auto bid = boli::chooseBid(view, bridge());
      result = bid ? boli::placeBid(round, round.bidTurnSeat, *bid, bridge())
                   : boli::passBid(round, round.bidTurnSeat, bridge());
      break;
    }
    case boli::RoundPhase::playing: {
      if (round.pendingQueltSeat && !round.queltSuit) {
        const int bidder = *round.bidderSeat;
        result = boli::declareQuelt(round, bidder, boli::chooseQuelt(round.hands[bidder], bridge()), bridge());
        break;
      }
      auto view = boli::getMatchView(match, round.turnSeat, bridge());
      result = boli::playCard(round, round.turnSeat, boli::chooseCardForLevel(level, view, bridge()), bridge());
      break;
    }
  }
  if (!result.accepted()) throw std::runtime_error(*result.error());
  match.round = *result.round();
  return true;
}

// A Boli match in the middle of play of its first hand, a few tricks done.
boli::MatchState midBoliMatch() {
  boli::MatchState match = boli::createMatch(allBots(6), bridge());
  while (!(match.round.phase == boli::RoundPhase::playing && match.round.queltSuit &&
           match.round.trickHistory.size() >= 3)) {
    boliStep(match, 3);
  }
  return match;
}

void BM_BoliPlayCardCall(benchmark::State& state) {
  boli::MatchState match = midBoliMatch();
  auto view = boli::getMatchView(match, match.round.turnSeat, bridge());
  Card card = boli::chooseCardLevel1(view, bridge());
  for (auto _ : state) {
    auto result = boli::playCard(match.round, match.round.turnSeat, card, bridge());
    benchmark::DoNotOptimize(result);
  }
}

void BM_BoliPlayCardExport(benchmark::State& state) {
  boli::MatchState match = midBoliMatch();
  auto view = boli::getMatchView(match, match.round.turnSeat, bridge());
  Card card = boli::chooseCardLevel1(view, bridge());
  const std::string round = boli::roundText(match.round), cardArg = cardText(card);
  const auto seat = static_cast<std::uint8_t>(match.round.turnSeat);
  for (auto _ : state) engine().free_string(engine().boli_play_card_json(round.c_str(), seat, cardArg.c_str()));
}

void BM_BoliMatchViewCall(benchmark::State& state) {
  boli::MatchState match = midBoliMatch();
  for (auto _ : state) {
    auto view = boli::getMatchView(match, match.round.turnSeat, bridge());
    benchmark::DoNotOptimize(view);
  }
}

void BM_BoliMatchViewExport(benchmark::State& state) {
  boli::MatchState match = midBoliMatch();
  const std::string text = boli::matchText(match);
  const auto seat = static_cast<std::uint8_t>(match.round.turnSeat);
  for (auto _ : state) engine().free_string(engine().boli_get_match_view_json(text.c_str(), seat));
}

void BM_HandSuitOrderSort(benchmark::State& state) {
  std::vector<Card> hand = {{Suit::h, 2}, {Suit::s, 14}, {Suit::d, 9}, {Suit::c, 3}, {Suit::h, 12},
                            {Suit::s, 5}, {Suit::d, 11}, {Suit::c, 13}, {Suit::h, 7}, {Suit::s, 10},
                            {Suit::d, 4}, {Suit::c, 8}, {Suit::h, 14}};
  HandSuitOrder order;
  for (auto _ : state) {
    auto sorted = order.sort(hand);
    benchmark::DoNotOptimize(sorted);
  }
}

}  // namespace

BENCHMARK(BM_QueltMatchRead);
BENCHMARK(BM_QueltMatchWrite);
BENCHMARK(BM_QueltPlayCardCall);
BENCHMARK(BM_QueltMatchViewCall);
BENCHMARK(BM_QueltPlayCardExport);
BENCHMARK(BM_QueltMatchViewExport);
BENCHMARK(BM_QueltOfflineBotRun200Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliOfflineBotRun400Steps)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueltWholeBotMatch)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliPlayCardCall);
BENCHMARK(BM_BoliPlayCardExport);
BENCHMARK(BM_BoliMatchViewCall);
BENCHMARK(BM_BoliMatchViewExport);
BENCHMARK(BM_HandSuitOrderSort);
BENCHMARK_MAIN();
