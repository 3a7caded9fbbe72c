// Frame time of the Quelt table's busiest beat at 1280 x 720: a won trick
// sweeping to its winner and its score packet flying to the team's dot, over
// the table with a hand of nine cards. Each iteration is one frame of the
// beat's sweep and packet window (800 to 1700 ms): a 16 ms tick, the rebuild
// of what follows the beat, layout, and the paint of the whole window.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/player/quelt_play.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/tablescreens/quelt_table_screen.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/image.hpp"

namespace {

using namespace zepo;
using namespace std::chrono_literals;
using game::Suit;

class BenchPort : public player::PlayerPort {
 public:
  session::Detach attach(session::StreamHandler) override { return [] {}; }
  void send(const player::PlayerAction&) override {}
  void ready(std::int64_t) override {}
  int mySeat() const override { return 0; }
  std::vector<game::PlayerInfo> players() const override {
    return {{0, "Ada", false, std::nullopt}, {1, "Bo", true, std::nullopt}, {2, "Cy", true, std::nullopt},
            {3, "Di", true, std::nullopt}};
  }
  void sendEmote(const std::string&) override {}
  void sendSticker(const std::string&) override {}
  session::Detach attachReactions(session::ReactionHandler, session::ReactionHandler,
                                  session::ReactionHandler) override {
    return [] {};
  }
};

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

void BM_QueltSweepAndPacketFrame(benchmark::State& state) {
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

  ui::Image image = ui::Image::create(1280, 720);
  cairo_t* cr = cairo_create(image.surface());
  auto startBeat = [&] {
    screen->presented().seek(payloadOf(view));
    screen->presented().begin(play, payloadOf(target), 1700ms);
    sched.advance(800ms);  // the sweep starts
    tree.paint(cr);
  };
  startBeat();
  for (auto _ : state) {
    if (screen->beatProgress() >= 0.99) {
      state.PauseTiming();
      startBeat();
      state.ResumeTiming();
    }
    sched.advance(16ms);
    tree.paint(cr);
    cairo_surface_flush(image.surface());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(image.surface()));
  }
  cairo_destroy(cr);
  tree.setRoot(nullptr);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_QueltSweepAndPacketFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
