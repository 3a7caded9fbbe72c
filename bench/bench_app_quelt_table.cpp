// Frame time of the Quelt table's busiest beat at 1280 x 720: a won trick
// sweeping to its winner and its score packet flying to the team's dot, over
// the table with a hand of nine cards. Each iteration is one frame of the
// beat's sweep and packet window (800 to 1700 ms): a 16 ms tick, the rebuild
// of what follows the beat, layout, and the paint of what the frame damaged,
// as the window paints it (BM_QueltSweepAndPacketFrameWhole paints the whole
// window instead). One whole beat runs before timing, so the caches are warm.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/player/quelt_play.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/tablescreens/quelt_table_screen.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/image.hpp"
#include "quiet_quelt_port.hpp"
#include "window_frames.hpp"

namespace {

using namespace zepo;
using namespace std::chrono_literals;
using game::Suit;

using BenchPort = bench::QuietQueltPort;

player::MatchViewPayload payloadOf(const game::quelt::PlayerView& v) {
  player::MatchViewPayload p;
  p.view = v.toJson();
  return p;
}

game::quelt::PlayerView fullTrick() {
  game::quelt::PlayerView v;
  v.seat = 0;
  v.dealerSeat = 3;
  v.hakemSeat = 1;
  v.trumpSuit = Suit::s;
  v.phase = game::quelt::RoundPhase::playing;
  v.turnSeat = 2;
  v.ownHand = {{Suit::h, 2}, {Suit::h, 9}, {Suit::c, 4}, {Suit::c, 12}, {Suit::d, 3},
               {Suit::d, 8}, {Suit::d, 13}, {Suit::s, 5}, {Suit::s, 11}};
  v.currentTrick.leadSeat = 1;
  v.currentTrick.plays = {{1, {Suit::h, 10}}, {2, {Suit::h, 12}}, {3, {Suit::s, 2}}, {0, {Suit::h, 14}}};
  v.tricksWon = {2, 1};
  v.roundWins = {3, 4};
  v.roundNumber = 8;
  return v;
}

void sweepAndPacketFrames(benchmark::State& state, bool whole) {
  static game::DynamicEngine engine([] {
    game::DynamicEngine::Options options;
    options.libraryPath = ZEPO_ENGINE_PATH;
    return options;
  }());
  game::ScopedEngineOverride engineOverride{engine};
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, 16ms};
  ui::ScopedTicker scopedTicker{ticker};
  ui::Tree tree{&ticker, &sched};
  tree.setSize({1280, 720});
  BenchPort port;
  tablescreens::PlayerGameScreenConfig config;
  config.port = &port;
  config.scheduler = &sched;
  config.tableStyle = shell::TableBackgroundStyle::greenFelt;
  auto screen = std::make_shared<tablescreens::PlayerGameScreen>(config);
  tree.setRoot(screen);
  tree.flushLayout();

  const auto view = fullTrick();
  auto target = view;
  target.currentTrick.plays.clear();
  target.tricksWon = {3, 1};
  auto play = std::make_shared<player::QueltPlay>();
  play->kind = player::PlayKind::trickWon;
  play->winnerSeat = 0;
  play->length = 1700ms;

  bench::WindowFrames frames{tree, 1280, 720};
  auto startBeat = [&] {
    screen->presented().seek(payloadOf(view));
    screen->presented().begin(play, payloadOf(target), 1700ms);
    sched.advance(800ms);  // the sweep starts
    tree.markFullDamage();
    frames.frame();
  };
  auto nextFrame = [&] {
    sched.advance(16ms);
    if (whole) tree.markFullDamage();
    return frames.frame();
  };
  // A whole beat before timing: card faces, shadows and layers made once.
  startBeat();
  while (screen->beatProgress() < 0.99) nextFrame();
  startBeat();
  double area = 0;
  for (auto _ : state) {
    if (screen->beatProgress() >= 0.99) {
      state.PauseTiming();
      startBeat();
      state.ResumeTiming();
    }
    area += nextFrame();
  }
  tree.setRoot(nullptr);
  state.SetLabel(whole ? "sweep and packet, 800-1700 ms, whole window" : "sweep and packet, 800-1700 ms, damaged regions");
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["area"] = area / double(std::max<std::int64_t>(1, state.iterations())) / (1280.0 * 720.0);
}

void BM_QueltSweepAndPacketFrame(benchmark::State& state) { sweepAndPacketFrames(state, false); }
void BM_QueltSweepAndPacketFrameWhole(benchmark::State& state) { sweepAndPacketFrames(state, true); }
void BM_PlainFullWindowBlit(benchmark::State& state) { bench::plainFullWindowBlit(state); }

BENCHMARK(BM_QueltSweepAndPacketFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueltSweepAndPacketFrameWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFullWindowBlit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
