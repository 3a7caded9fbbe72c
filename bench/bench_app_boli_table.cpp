// Frame time of the busiest Boli table frames at 1280 x 720 logical pixels
// (pixel ratio 1): the whole screen (felt, ledger, score line, six seats,
// the hand) with a won trick of six cards sweeping to its winner, and the
// same beat later when the score packet flies to the team's stack. Each
// iteration rebuilds the effect layer at its moment of the beat, lays the
// tree out and paints what the frame damaged, as the window does (the
// "Whole" cases paint the whole window); a third paints the sweep's frame
// again without rebuilding the effect layer, for comparison. Frames run
// before timing, so caches and layers are warm. BM_BoliPulsingBarStep times
// one step of the beam of a pulsing score bar on a table waiting for the
// user (the team 40 points ahead), the step's frame alone.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "app/player/event_player.hpp"
#include "app/player/presented_state.hpp"
#include "app/player/session_player_ports.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/game_session.hpp"
#include "app/tablescreens/boli_effects.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/image.hpp"
#include "app_tablescreens/test_boli_support.hpp"
#include "window_frames.hpp"

namespace {

using namespace zepo;
using game::Suit;
using game::boli::PlayerView;
using std::chrono::milliseconds;

class StillBoliSession : public session::BoliGameSession {
 public:
  using BoliGameSession::BoliGameSession;
  std::vector<game::PlayerInfo> players() const override {
    const char* names[] = {"You", "Ana", "Bo", "Mira", "Dan", "Eve"};
    std::vector<game::PlayerInfo> out;
    for (int s = 0; s < 6; ++s) out.push_back({s, names[s], s != 0, {}});
    return out;
  }
  session::Detach setStreamHandler(session::StreamHandler handler) override {
    handler_ = std::move(handler);
    return [this] { handler_ = nullptr; };
  }
  std::optional<std::string> playCard(const game::Card&) override { return std::nullopt; }
  std::optional<std::string> cutDeck(int) override { return std::nullopt; }
  std::optional<std::string> placeBid(int) override { return std::nullopt; }
  std::optional<std::string> passBid() override { return std::nullopt; }
  std::optional<std::string> declareQuelt(Suit) override { return std::nullopt; }
  void emit(const session::StreamMessage& m) {
    if (handler_) handler_(m);
  }

 private:
  session::StreamHandler handler_;
};

session::MatchViewPayload payloadOf(const PlayerView& v) {
  session::MatchViewPayload p;
  p.view = v.toJson();
  return p;
}

// The Boli table at 1280 x 720 on a green felt, in virtual time, fed by a
// session that holds still.
struct BoliTable {
  BoliTable() {
    tree.setSize({1280, 720});
    tablescreens::BoliTableScreenConfig c;
    c.port = &port;
    c.onQuit = [] {};
    c.tableStyle = shell::TableBackgroundStyle::greenFelt;
    screen = ui::make<tablescreens::BoliPlayerGameScreen>(std::move(c));
    tree.setRoot(screen);
    tree.flushLayout();
  }
  ~BoliTable() {
    tree.setRoot(nullptr);
    tree.flushLayout();
    sched.runUntilIdle();
  }

  game::ScopedEngineOverride engine{tablescreens::testing::boliTestEngine()};
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &sched};
  StillBoliSession session{sched};
  player::BoliSessionPlayerPort port{session};
  std::shared_ptr<tablescreens::BoliPlayerGameScreen> screen;
};

// The user's view of a hand being played (Hearts trump, seat 1's bid of 7):
// the user's team `lead` points ahead.
PlayerView playingView(int lead) {
  PlayerView v;
  v.seat = 0;
  v.dealerSeat = 5;
  v.phase = game::boli::RoundPhase::playing;
  v.bidderSeat = 1;
  v.highestBid = game::boli::Bid{1, 7};
  v.queltSuit = Suit::h;
  v.tricksWon = {2, 3};
  v.lead = lead;
  v.leadingTeam = 0;
  v.ownHand = {{Suit::s, 14}, {Suit::h, 10}, {Suit::d, 3}, {Suit::c, 7}, {Suit::s, 9}};
  return v;
}

void boliTableFrame(benchmark::State& state, milliseconds into, const char* frame, bool rebuildEffects = true,
                    bool whole = false) {
  BoliTable table;
  rt::VirtualScheduler& sched = table.sched;
  ui::Tree& tree = table.tree;
  StillBoliSession& session = table.session;
  auto& screen = table.screen;
  PlayerView v = playingView(12);
  v.currentTrick.leadSeat = 1;
  v.currentTrick.plays = {{1, {Suit::h, 12}}, {2, {Suit::h, 14}}, {3, {Suit::h, 2}},
                          {4, {Suit::h, 3}},  {5, {Suit::h, 4}},  {0, {Suit::h, 10}}};
  auto run = [&](milliseconds d) {
    for (auto t = milliseconds(0); t < d; t += milliseconds(10)) {
      sched.advance(milliseconds(10));
      tree.flushLayout();
    }
  };
  session.emit(session::StreamSnapshot{payloadOf(v)});
  run(milliseconds(50));
  auto swept = v;
  swept.currentTrick.plays.clear();
  swept.tricksWon = {3, 3};
  session::StreamEvent ev;
  ev.event = {{"type", "trick_won"}, {"winnerSeat", 2}};
  ev.payload = payloadOf(swept);
  session.emit(ev);
  run(into);
  auto* fx = screen->effects();
  if (!fx) {
    state.SkipWithError("no trick_won beat");
    return;
  }
  state.counters["t"] = fx->t();

  bench::WindowFrames frames{tree, 1280, 720};
  // The beat's clock stands still here, so a rebuild alone would change
  // nothing: each frame also repaints the whole effect layer, as a frame
  // whose cards all moved does.
  auto nextFrame = [&] {
    if (rebuildEffects) fx->markNeedsBuild();
    fx->markNeedsPaint();
    if (whole) tree.markFullDamage();
    return frames.frame();
  };
  tree.markFullDamage();
  frames.frame();
  for (int i = 0; i < 10; ++i) nextFrame();  // warm: faces, shadows, layers
  double area = 0;
  for (auto _ : state) area += nextFrame();
  state.SetLabel(std::string(frame) + (whole ? ", whole window" : ", damaged regions"));
  state.counters["area"] = area / double(std::max<std::int64_t>(1, state.iterations())) / (1280.0 * 720.0);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// 1010 ms into the 1700 ms beat: six cards halfway to the winner's seat.
void BM_BoliSweepOfSixCards(benchmark::State& state) {
  boliTableFrame(state, milliseconds(1010), "six cards sweeping, 1010 ms");
}
void BM_BoliSweepOfSixCardsWhole(benchmark::State& state) {
  boliTableFrame(state, milliseconds(1010), "six cards sweeping, 1010 ms", true, true);
}
// 1460 ms: the score packet halfway to the team's stack.
void BM_BoliScorePacket(benchmark::State& state) {
  boliTableFrame(state, milliseconds(1460), "score packet, 1460 ms");
}

// The same frame painted again without rebuilding the effect layer: what
// the rest of the window costs.
void BM_BoliSweepRepaintOnly(benchmark::State& state) {
  boliTableFrame(state, milliseconds(1010), "six cards sweeping, 1010 ms, repainted without a rebuild", false, true);
}

// A table waiting for the user while the user's team leads by 40 of 50:
// its score bar pulses, and each iteration is one step of the bar's beam
// (the scheduler runs untimed until the beam asks for a frame), painted as
// the window paints it.
void BM_BoliPulsingBarStep(benchmark::State& state) {
  BoliTable table;
  PlayerView v = playingView(40);
  v.currentTrick.leadSeat = 0;
  table.session.emit(session::StreamSnapshot{payloadOf(v)});
  bench::WindowFrames frames{table.tree, 1280, 720};
  // Settled: the table in, the bar's look at rest.
  for (int i = 0; i < 300; ++i) {
    table.sched.advance(milliseconds(16));
    table.tree.clearFrameRequest();
    frames.frame();
  }
  auto nextStep = [&] {
    for (int guard = 0; !table.tree.frameRequested() && guard < 5000; ++guard) table.sched.advance(milliseconds(1));
    table.tree.clearFrameRequest();
  };
  bench::timedFrames(state, frames, nextStep);
  state.SetLabel("a step of the pulsing bar's beam");
}

void BM_PlainFullWindowBlit(benchmark::State& state) { bench::plainFullWindowBlit(state); }

BENCHMARK(BM_BoliSweepOfSixCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliSweepOfSixCardsWhole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliSweepRepaintOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliScorePacket)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoliPulsingBarStep)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainFullWindowBlit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
