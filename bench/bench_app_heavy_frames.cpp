// Frame time of the table's costliest animations and of the home screen's
// breathing spade at 1280 x 720 logical pixels (pixel ratio 1), each given
// as so many plain full-window blits of the same run ("x_blit"):
//
//   BM_CutPromptFrame      another player's cut replayed over the Quelt
//                          table: the slide to the cut point, the swap of
//                          the packets and the hand-off flight to the dealer
//   BM_DealPacketFrame     the deal beat: packets of three card backs flying
//                          from the dealer to every seat
//   BM_BannerEntranceFrame a round banner scaling and fading in over its
//                          felt wash (the first 14 % of the round-won beat);
//                          kept_mb: the most its kept pictures hold
//   BM_BreathingSpadeStep  one step of the home screen's breathing spade
//   BM_SweepBurstFrame     a round won by a sweep: a frame of the burst of
//                          suit symbols and chips, from the emblem's landing
//                          on (arg 1: the hakem's sweep)
//   BM_SweepSlamFrame      a round won by a sweep: a frame of the slam, the
//                          emblem falling onto the table as the panel shakes
//                          and its content fades in (arg 1: the hakem's sweep)
//   BM_SweepEmblemFrame    a round won by a sweep: a frame of the emblem's
//                          glow pulse over the celebration, once the slam and
//                          the burst are over (arg 1: the hakem's sweep)
//
// Each iteration is one frame that the animation asked for: the clock runs
// untimed in 16 ms steps until the tree wants a frame, then the rebuild,
// layout and paint of what the frame damaged are timed, as the window
// paints them. A whole run of each animation goes by before timing, so
// caches and layers are warm.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/player/beats.hpp"
#include "app/player/quelt_play.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/screens/home_screen.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/shell/haptics.hpp"
#include "app/tablescreens/quelt_table_screen.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/image.hpp"
#include "app/ui/widgets.hpp"
#include "quiet_quelt_port.hpp"
#include "window_frames.hpp"

namespace {

using namespace zepo;
using namespace std::chrono_literals;
using game::Suit;
using game::quelt::PlayerView;

using BenchPort = bench::QuietQueltPort;

player::MatchViewPayload payloadOf(const PlayerView& v) {
  player::MatchViewPayload p;
  p.view = v.toJson();
  return p;
}

game::DynamicEngine& engine() {
  static game::DynamicEngine e([] {
    game::DynamicEngine::Options options;
    options.libraryPath = ZEPO_ENGINE_PATH;
    return options;
  }());
  return e;
}

PlayerView baseView() {
  PlayerView v;
  v.seat = 0;
  v.dealerSeat = 3;
  v.hakemSeat = 1;
  v.tricksWon = {0, 0};
  v.roundWins = {3, 4};
  v.roundNumber = 8;
  return v;
}

// The Quelt table screen with one beat played over and over: `start` seeks
// the view and begins the beat (untimed), `over` says when a run is done.
class QueltBeatFrames {
 public:
  QueltBeatFrames(PlayerView before, PlayerView after, std::shared_ptr<player::QueltPlay> play)
      : before_(std::move(before)), after_(std::move(after)), play_(std::move(play)) {
    tree_.setSize({1280, 720});
    config_.port = &port_;
    config_.scheduler = &sched_;
    config_.tableStyle = shell::TableBackgroundStyle::greenFelt;
    screen_ = std::make_shared<tablescreens::PlayerGameScreen>(config_);
    // The screen under a parent, as in the window (a page of the
    // navigator there): a rebuild of the screen repaints what it changed,
    // not the whole window as a rebuild of the root does.
    tree_.setRoot(ui::make<ui::Padding>(ui::EdgeInsets{}, screen_));
    tree_.flushLayout();
  }
  ~QueltBeatFrames() {
    tree_.setRoot(nullptr);
    shell::setHaptics(previousHaptics_);
  }

  void start() {
    screen_->presented().seek(payloadOf(before_));
    screen_->presented().begin(play_, payloadOf(after_), std::chrono::duration_cast<rt::Millis>(play_->length));
    tree_.markFullDamage();
    frames_.frame();
    tree_.clearFrameRequest();
  }
  // The next start plays the beat in a new round: what the screen keeps for
  // one round (a sweep's celebration) is made anew.
  void nextRound() {
    ++before_.roundNumber;
    ++after_.roundNumber;
  }
  tablescreens::PlayerGameScreen& screen() { return *screen_; }
  rt::VirtualScheduler& sched() { return sched_; }
  ui::Tree& tree() { return tree_; }
  bench::WindowFrames& frames() { return frames_; }

 private:
  game::ScopedEngineOverride engineOverride_{engine()};
  shell::CountingHaptics haptics_;
  shell::Haptics* previousHaptics_ = shell::setHaptics(&haptics_);
  rt::VirtualScheduler sched_;
  ui::SchedulerTicker ticker_{sched_, 16ms};
  ui::ScopedTicker scopedTicker_{ticker_};
  ui::Tree tree_{&ticker_, &sched_};
  BenchPort port_;
  tablescreens::PlayerGameScreenConfig config_;
  std::shared_ptr<tablescreens::PlayerGameScreen> screen_;
  bench::WindowFrames frames_{tree_, 1280, 720};
  PlayerView before_, after_;
  std::shared_ptr<player::QueltPlay> play_;
};

using bench::TimedFrame;

// Runs the clock untimed until the tree asks for a frame, restarting the
// animation when `over` says so; then times that frame.
template <class Over, class Start>
std::vector<TimedFrame> animatedFrames(benchmark::State& state, rt::VirtualScheduler& sched, ui::Tree& tree, bench::WindowFrames& frames,
                    Over over, Start start, int warmRuns = 2) {
  auto nextFrame = [&] {
    for (int guard = 0; !tree.frameRequested(); ++guard) {
      if (over() || guard > 2000) start();
      sched.advance(16ms);
    }
    tree.clearFrameRequest();
  };
  start();
  for (int run = 0; run < warmRuns; ++run) {
    while (!over()) {
      nextFrame();
      frames.frame();
    }
    start();
  }
  return bench::timedFrames(state, frames, nextFrame);
}

void BM_CutPromptFrame(benchmark::State& state) {
  PlayerView v = baseView();
  v.phase = game::quelt::RoundPhase::awaitingCut;
  PlayerView after = v;
  after.phase = game::quelt::RoundPhase::awaitingTrump;
  auto play = std::make_shared<player::QueltPlay>();
  play->kind = player::PlayKind::deckCut;
  play->seat = 1;
  play->cutIndex = 20;
  play->length = rt::Millis(player::kCutReplayCutMs);
  QueltBeatFrames q(v, after, play);
  animatedFrames(
      state, q.sched(), q.tree(), q.frames(), [&] { return q.screen().beatProgress() >= 0.99; }, [&] { q.start(); });
  state.SetLabel("cut replay: slide, swap, hand-off");
}

void BM_DealPacketFrame(benchmark::State& state) {
  PlayerView v = baseView();
  v.phase = game::quelt::RoundPhase::awaitingTrump;
  PlayerView after = v;
  after.ownHand = {{Suit::h, 2}, {Suit::h, 9}, {Suit::c, 4}, {Suit::c, 12}, {Suit::d, 3}};
  auto play = std::make_shared<player::QueltPlay>();
  play->kind = player::PlayKind::dealBurst;
  play->length = 920ms;
  QueltBeatFrames q(v, after, play);
  animatedFrames(
      state, q.sched(), q.tree(), q.frames(), [&] { return q.screen().beatProgress() >= 0.99; }, [&] { q.start(); });
  state.SetLabel("deal: four packets of three backs");
}

void BM_BannerEntranceFrame(benchmark::State& state) {
  PlayerView v = baseView();
  v.phase = game::quelt::RoundPhase::playing;
  v.trumpSuit = Suit::s;
  v.tricksWon = {7, 3};
  PlayerView after = v;
  after.phase = game::quelt::RoundPhase::complete;
  after.roundWins = {4, 4};
  auto play = std::make_shared<player::QueltPlay>();
  play->kind = player::PlayKind::roundWon;
  play->team = 0;
  play->tricks = std::vector<int>{7, 3};
  play->length = 1550ms;
  QueltBeatFrames q(v, after, play);
  // What the entrance keeps (its pictures, at their largest), looked for
  // between timed frames.
  std::size_t kept = 0;
  auto keptBytes = [](auto& self, const ui::Node& n) -> std::size_t {
    std::size_t bytes = 0;
    if (auto* picture = dynamic_cast<const ui::KeptPicture*>(&n)) bytes += picture->keptBytes();
    for (const auto& c : n.children()) bytes += self(self, *c);
    return bytes;
  };
  // The entrance is the first 14 % of the beat.
  auto timed = animatedFrames(
      state, q.sched(), q.tree(), q.frames(),
      [&] {
        if (q.tree().root()) kept = std::max(kept, keptBytes(keptBytes, *q.tree().root()));
        return q.screen().beatProgress() >= 0.15;
      },
      [&] { q.start(); });
  state.counters["kept_mb"] = double(kept) / (1024.0 * 1024.0);
  // Most frames copy the kept picture; the first paints it and the last
  // paints the banner straight, so the mean weighs those two in as well.
  if (!timed.empty()) {
    std::vector<double> seconds;
    for (const TimedFrame& f : timed) seconds.push_back(f.seconds);
    std::nth_element(seconds.begin(), seconds.begin() + std::ptrdiff_t(seconds.size() / 2), seconds.end());
    state.counters["median_x_blit"] = seconds[seconds.size() / 2] / bench::blitSeconds();
  }
  state.SetLabel("round banner entrance: x_blit the mean frame, median_x_blit the median");
}

std::shared_ptr<player::QueltPlay> sweepPlay(bool gKot) {
  auto play = std::make_shared<player::QueltPlay>();
  play->kind = player::PlayKind::roundWon;
  play->team = 0;
  play->kot = true;
  play->gKot = gKot;
  play->tricks = std::vector<int>{7, 0};
  play->length = 1550ms;
  return play;
}

PlayerView beforeSweep() {
  PlayerView v = baseView();
  v.phase = game::quelt::RoundPhase::playing;
  v.trumpSuit = Suit::s;
  v.tricksWon = {6, 0};
  return v;
}

PlayerView afterSweep(bool gKot) {
  PlayerView after = beforeSweep();
  after.tricksWon = {7, 0};
  after.phase = game::quelt::RoundPhase::complete;
  after.roundWins = {gKot ? 5 : 4, 4};
  return after;
}

void BM_SweepBurstFrame(benchmark::State& state) {
  const bool gKot = state.range(0) != 0;
  QueltBeatFrames q(beforeSweep(), afterSweep(gKot), sweepPlay(gKot));
  // From the slam's landing (520 ms) to the burst's end (2400 ms).
  rt::Micros started{0};
  animatedFrames(
      state, q.sched(), q.tree(), q.frames(), [&] { return q.sched().monotonic() - started >= rt::Millis(2400); },
      [&] {
        // Each run a new round: a celebration made once a round would
        // otherwise stand still after the first burst.
        q.nextRound();
        q.start();
        started = q.sched().monotonic();
        for (int i = 0; i < 33; ++i) {
          q.sched().advance(16ms);
          q.tree().clearFrameRequest();
          q.frames().frame();
        }
      },
      1);
  state.SetLabel(gKot ? "hakem's sweep: a frame of the burst" : "sweep: a frame of the burst");
}

void BM_SweepSlamFrame(benchmark::State& state) {
  const bool gKot = state.range(0) != 0;
  QueltBeatFrames q(beforeSweep(), afterSweep(gKot), sweepPlay(gKot));
  // From the banner's start to the emblem's landing (520 ms): the emblem
  // falls from 3.4 times its size, the panel shakes, the content fades in.
  rt::Micros started{0};
  animatedFrames(
      state, q.sched(), q.tree(), q.frames(), [&] { return q.sched().monotonic() - started >= rt::Millis(530); },
      [&] {
        q.nextRound();
        q.start();
        started = q.sched().monotonic();
      },
      1);
  state.SetLabel(gKot ? "hakem's sweep: a frame of the slam" : "sweep: a frame of the slam");
}

void BM_SweepEmblemFrame(benchmark::State& state) {
  const bool gKot = state.range(0) != 0;
  QueltBeatFrames q(beforeSweep(), afterSweep(gKot), sweepPlay(gKot));
  q.start();
  // The slam and the burst (2.4 s) go by untimed; the emblem's pulse then
  // runs for as long as the banner shows.
  for (int i = 0; i < 200; ++i) {
    q.sched().advance(16ms);
    if (q.tree().frameRequested()) {
      q.tree().clearFrameRequest();
      q.frames().frame();
    }
  }
  animatedFrames(
      state, q.sched(), q.tree(), q.frames(), [] { return false; }, [] {}, 0);
  state.SetLabel(gKot ? "hakem's sweep: a frame of the emblem's pulse" : "sweep: a frame of the emblem's pulse");
}

class FixedLookup : public shell::StoreVersionLookup {
 public:
  explicit FixedLookup(rt::Scheduler& s) : s_(s) {}
  rt::Future<Answer> check() override { return rt::makeReadyFuture(s_, Answer{}); }

 private:
  rt::Scheduler& s_;
};

void BM_BreathingSpadeStep(benchmark::State& state) {
  rt::VirtualScheduler sched;
  ui::SchedulerTicker ticker{sched, 16ms};
  ui::ScopedTicker scopedTicker{ticker};
  ui::Tree tree{&ticker, &sched};
  shell::CountingHaptics haptics;
  shell::Haptics* previousHaptics = shell::setHaptics(&haptics);
  platform::MemoryPreferenceStore store{sched};
  social::LastOnlineMatch saved{sched, store};
  session::OfflineMatchStore drafts{sched, store};
  screens::NeedsOnboardingState onboarding;
  onboarding.set(screens::NeedsOnboarding::no);
  FixedLookup lookup{sched};
  shell::UpdateAvailability updates{sched, store, lookup, [] { return std::string("1.0.0"); }};
  screens::HomeScreen::Options o;
  o.scheduler = &sched;
  o.savedMatches = &saved;
  o.offlineStore = &drafts;
  o.needsOnboarding = &onboarding;
  o.updates = &updates;
  auto home = ui::make<screens::HomeScreen>(o);
  auto shell = ui::make<screens::MainTabShell>(
      screens::MainTabShell::Options{home, ui::make<ui::SizedBox>(), ui::make<ui::SizedBox>(), &onboarding, 0});
  tree.setSize({1280, 720});
  tree.setRoot(shell);
  bench::WindowFrames frames{tree, 1280, 720};
  // The entrance and the first drift steps settle; every later frame is a
  // step of a slow loop (the spade's breath, or the backdrop's drift).
  for (int i = 0; i < 200; ++i) {
    sched.advance(16ms);
    frames.frame();
  }
  tree.clearFrameRequest();
  int steps = 0;
  auto timed = animatedFrames(
      state, sched, tree, frames, [&] { return ++steps % 8 == 0; }, [] {}, 1);
  tree.setRoot(nullptr);
  shell::setHaptics(previousHaptics);
  // The backdrop's drift steps (a third of the window or more, once every
  // three seconds) apart from the spade's (a few times a second).
  double spade = 0, drift = 0;
  int spadeFrames = 0, driftFrames = 0;
  for (const TimedFrame& f : timed) {
    if (f.area < 0.2) {
      spade += f.seconds;
      ++spadeFrames;
    } else {
      drift += f.seconds;
      ++driftFrames;
    }
  }
  if (spadeFrames) bench::reportInBlits(state, spade / spadeFrames);
  state.counters["spade_area"] = 0;
  for (const TimedFrame& f : timed)
    if (f.area < 0.2) state.counters["spade_area"] = double(state.counters["spade_area"]) + f.area / spadeFrames;
  if (driftFrames) state.counters["drift_x_blit"] = drift / driftFrames / bench::blitSeconds();
  state.counters["spade_share"] = double(spadeFrames) / double(std::max<std::size_t>(1, timed.size()));
  state.SetLabel("home screen at rest: x_blit a spade step, drift_x_blit a backdrop step");
}

void BM_PlainFullWindowBlit(benchmark::State& state) { bench::plainFullWindowBlit(state); }

BENCHMARK(BM_CutPromptFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DealPacketFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BannerEntranceFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreathingSpadeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepBurstFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepSlamFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SweepEmblemFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFullWindowBlit)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
