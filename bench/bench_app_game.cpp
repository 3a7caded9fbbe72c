// Costs of the app-side game model and of one trip through the engine bridge:
// reading and writing whole states, single rule calls against the real engine
// library, a whole offline bot match, and the hand order.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/game/boli_rules.hpp"
#include "app/game/card_labels.hpp"
#include "app/game/engine_library.hpp"
#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"

using namespace zepo::game;

namespace {

EngineBridge& bridge() {
  static auto* engine = [] {
    DynamicEngine::Options options;
    options.libraryPath = std::filesystem::path(ZEPO_ENGINE_PATH);
    return new DynamicEngine(options);
  }();
  static auto* b = new EngineBridge(*engine);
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

// A whole offline Quelt match of four computer players at the given level.
void BM_QueltWholeBotMatch(benchmark::State& state) {
  int level = static_cast<int>(state.range(0));
  std::int64_t steps = 0;
  for (auto _ : state) {
    quelt::MatchState match = quelt::createMatch(queltRoster(), bridge()).match;
    while (queltStep(match, level)) ++steps;
  }
  state.counters["steps_per_match"] =
      benchmark::Counter(static_cast<double>(steps) / static_cast<double>(state.iterations()));
}

void BM_BoliMatchViewCall(benchmark::State& state) {
  std::vector<PlayerInfo> roster;
  for (int s = 0; s < 6; ++s) roster.push_back({s, "P", s != 0, std::nullopt});
  boli::MatchState match = boli::createMatch(roster, bridge());
  auto cut = boli::cutDeck(match.round, boli::rightOf(match.round.dealerSeat), 20, bridge());
  match.round = *cut.round();
  for (auto _ : state) {
    auto view = boli::getMatchView(match, match.round.bidTurnSeat, bridge());
    benchmark::DoNotOptimize(view);
  }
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
BENCHMARK(BM_QueltWholeBotMatch)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliMatchViewCall);
BENCHMARK(BM_HandSuitOrderSort);
BENCHMARK_MAIN();
