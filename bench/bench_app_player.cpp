// Cost of the presentation pipeline on the UI thread, per stream event: the
// event player taking each message, the playbook describing it and working
// out its keyframe, the presented state notifying a listener, the beat timer
// and the user's optimistic acts. A whole offline match is recorded once per
// game, then replayed in virtual time without the session or the engine.
#include <benchmark/benchmark.h>

#include "app_player/match_harness.hpp"

namespace zepo::player {
namespace {

using namespace testing;

struct Recording {
  std::vector<TapEntry> entries;
  std::vector<ActionPtr> actions;
  int mySeat = 0;
  std::size_t events = 0;
};

template <class Rig, class Choose>
Recording record(const Playbook& playbook, std::uint32_t seed, Choose choose) {
  seedEngine(seed);
  rt::VirtualScheduler virt;
  Rig rig(playbook, seed, virt, virt);
  Recording recording;
  playMatch(rig,
            [&](const MatchViewPayload& shown, std::mt19937& rng, game::EngineBridge& bridge) {
              auto action = choose(shown, rng, bridge);
              if (action) recording.actions.push_back(action);
              return action;
            },
            nullptr);
  recording.entries = rig.tap.entries;
  recording.mySeat = rig.port.mySeat();
  for (const auto& entry : recording.entries) recording.events += entry.kind != TapEntry::act;
  return recording;
}

const Recording& queltRecording() {
  static const Recording r = record<QueltRig>(queltPlaybook(), 7, chooseQueltAction);
  return r;
}

const Recording& boliRecording() {
  static const Recording r = record<BoliRig>(boliPlaybook(), 7, chooseBoliAction);
  return r;
}

// Replays a recorded match into a fresh event player; returns the number of
// beats it began.
int replay(const Playbook& playbook, const Recording& recording) {
  rt::VirtualScheduler virt;
  RecordingPort port(recording.mySeat);
  PresentedState state;
  int beats = 0;
  auto sub = state.listen([&] {
    // What a screen reads on every change.
    if (state.activeTween()) ++beats;
    benchmark::DoNotOptimize(state.payload());
  });
  EventPlayer player(playbook, port, state, virt);
  player.start();
  std::size_t nextAction = 0;
  for (const TapEntry& entry : recording.entries) {
    switch (entry.kind) {
      case TapEntry::snapshot:
        port.snapshot(entry.payload);
        break;
      case TapEntry::event:
        port.deliver(*entry.streamEvent);
        break;
      case TapEntry::act:
        virt.runAll();
        player.act(*recording.actions.at(nextAction++));
        break;
    }
  }
  virt.runAll();
  player.dispose();
  return beats;
}

void runReplay(benchmark::State& state, const Playbook& playbook, const Recording& recording) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(replay(playbook, recording));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * recording.events));
  state.counters["events"] = static_cast<double>(recording.events);
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(recording.events),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_QueltPresentationPerEvent(benchmark::State& state) {
  runReplay(state, queltPlaybook(), queltRecording());
}
BENCHMARK(BM_QueltPresentationPerEvent)->Unit(benchmark::kMillisecond);

void BM_BoliPresentationPerEvent(benchmark::State& state) {
  runReplay(state, boliPlaybook(), boliRecording());
}
BENCHMARK(BM_BoliPresentationPerEvent)->Unit(benchmark::kMillisecond);

// For scale: the same kind of match with the offline session and the engine
// producing the stream (computer players' decisions included).
template <class Rig, class Choose>
void matchWithEngine(benchmark::State& state, const Playbook& playbook, Choose choose) {
  std::size_t events = 0;
  for (auto _ : state) {
    seedEngine(7);
    rt::VirtualScheduler virt;
    Rig rig(playbook, 7, virt, virt);
    rig.tap.record = false;
    playMatch(rig, choose, nullptr);
    events += rig.tap.messages;
  }
  state.counters["per_event"] = benchmark::Counter(
      static_cast<double>(events), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_QueltMatchWithEnginePerEvent(benchmark::State& state) {
  matchWithEngine<QueltRig>(state, queltPlaybook(), chooseQueltAction);
}
BENCHMARK(BM_QueltMatchWithEnginePerEvent)->Unit(benchmark::kMillisecond);

void BM_BoliMatchWithEnginePerEvent(benchmark::State& state) {
  matchWithEngine<BoliRig>(state, boliPlaybook(), chooseBoliAction);
}
BENCHMARK(BM_BoliMatchWithEnginePerEvent)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zepo::player

BENCHMARK_MAIN();
