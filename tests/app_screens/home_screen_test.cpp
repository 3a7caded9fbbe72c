// The home screen: what each onboarding state shows, the buttons' actions,
// the entrance, the hidden cut demo, the continue card and the update chip.
#include "app/screens/home_screen.hpp"

#include <cairo.h>

#include <cstdlib>

#include "app/paint/menu_backdrop.hpp"
#include "app/ui/navigator.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/shell/url_launcher.hpp"
#include "app/table/cut_deck.hpp"
#include "app_table/partial_frames.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using namespace std::chrono_literals;
using ui::make;

class FixedLookup : public shell::StoreVersionLookup {
 public:
  explicit FixedLookup(rt::Scheduler& s) : s_(s) {}
  Answer answer;
  rt::Future<Answer> check() override { return rt::makeReadyFuture(s_, answer); }

 private:
  rt::Scheduler& s_;
};

struct Home : testing::ScreenHarness {
  platform::MemoryPreferenceStore store{sched};
  social::LastOnlineMatch saved{sched, store};
  session::OfflineMatchStore drafts{sched, store};
  NeedsOnboardingState onboarding;
  FixedLookup lookup{sched};
  shell::UpdateAvailability updates{sched, store, lookup, [] { return std::string("1.0.0"); }};
  shell::RecordingUrlLauncher urls;
  std::vector<std::string> calls;
  std::vector<social::SavedMatch> rejoined;
  std::vector<session::OfflineMatchDraft> resumed;
  int choosers = 0;
  std::optional<rt::Promise<RecentMatchChoice>> chooser;
  std::shared_ptr<HomeScreen> home;
  std::shared_ptr<MainTabShell> shell;

  Home() { shell::setUrlLauncher(&urls); }
  ~Home() override { shell::setUrlLauncher(nullptr); }

  HomeScreen::Options options() {
    HomeScreen::Options o;
    o.scheduler = &sched;
    o.savedMatches = &saved;
    o.offlineStore = &drafts;
    o.needsOnboarding = &onboarding;
    o.updates = &updates;
    o.actions.startOnboarding = [this] { calls.push_back("start onboarding"); };
    o.actions.openTutorial = [this] { calls.push_back("open tutorial"); };
    o.actions.playOnline = [this] { calls.push_back("play online"); };
    o.actions.resumeOnlineMatch = [this](const social::SavedMatch& m) { rejoined.push_back(m); };
    o.actions.resumeOfflineMatch = [this](const session::OfflineMatchDraft& d) { resumed.push_back(d); };
    o.actions.newOfflineBoliMatch = [this] { calls.push_back("new boli"); };
    o.actions.newOfflineQueltMatch = [this] { calls.push_back("new quelt"); };
    o.openRecentMatches = [this] {
      ++choosers;
      chooser.emplace(sched);
      return chooser->future();
    };
    return o;
  }
  // The home screen inside the tab shell, as the root shows it.
  void start(NeedsOnboarding n, ui::Size size = {400, 800}) {
    onboarding.set(n);
    home = make<HomeScreen>(options());
    shell = make<MainTabShell>(
        MainTabShell::Options{home, make<ui::SizedBox>(), make<ui::SizedBox>(), &onboarding, 0});
    mount(shell, size);
    settle(1000);
  }
  void saveDraft(std::int64_t savedAt, session::GameType type = session::GameType::quelt) {
    session::OfflineMatchDraft d;
    d.savedAt = savedAt;
    d.gameType = type;
    (void)drafts.save(d);
    sched.runUntilIdle();
    tree.flushLayout();
  }
  void rememberOnline(const std::string& id) {
    (void)saved.remember(session::GameType::quelt, "ABCD", id, 1);
    sched.runUntilIdle();
    tree.flushLayout();
  }
  std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(sched.now().time_since_epoch()).count();
  }
  // A tap on the wordmark (the left part of the logo).
  void tapWordmark() {
    auto r = *tree.rectOf("home-logo");
    tapAt({r.center().x - 60, r.center().y});
  }
};

TEST_F(Home, EachOnboardingStateShowsItsOwnSection) {
  saveDraft(nowMs());
  start(NeedsOnboarding::unknown);
  EXPECT_TRUE(hasKey("home-logo"));
  for (auto k : {"home-start", "home-play-online", "home-quick-boli", "home-continue", "home-how-to-play"})
    EXPECT_FALSE(hasKey(k)) << k;
  onboarding.set(NeedsOnboarding::yes);
  settle(1000);
  EXPECT_TRUE(hittable("home-start"));
  for (auto k : {"home-play-online", "home-continue", "home-how-to-play"}) EXPECT_FALSE(hasKey(k)) << k;
  tap("home-start");
  EXPECT_EQ(calls, std::vector<std::string>{"start onboarding"});
  onboarding.set(NeedsOnboarding::no);
  settle(1000);
  EXPECT_FALSE(hasKey("home-start"));
  EXPECT_TRUE(hittable("home-continue"));
}

TEST_F(Home, ButtonsCallTheirActions) {
  start(NeedsOnboarding::no);
  calls.clear();
  tap("home-play-online");
  tap("home-quick-boli");
  tap("home-quick-quelt");
  tap("home-how-to-play");
  EXPECT_EQ(calls, (std::vector<std::string>{"play online", "new boli", "new quelt", "open tutorial"}));
  // The quick-play buttons share the row equally, 8 apart.
  auto boli = *tree.rectOf("home-quick-boli"), quelt = *tree.rectOf("home-quick-quelt");
  EXPECT_DOUBLE_EQ(boli.width, quelt.width);
  EXPECT_DOUBLE_EQ(quelt.left - boli.right(), 8);
  EXPECT_DOUBLE_EQ(boli.height, quelt.height);
  EXPECT_LE(tree.rectOf("home-play-online")->width, 320);
  EXPECT_DOUBLE_EQ(tree.rectOf("home-play-online")->height, 58);
}

TEST_F(Home, EntranceBringsPartsInAfterTheFirstFrame) {
  onboarding.set(NeedsOnboarding::no);
  home = make<HomeScreen>(options());
  mount(home);
  EXPECT_FALSE(home->entranceArmed());
  EXPECT_EQ(home->playEnter(), 0);
  EXPECT_EQ(home->continueEnter(), 0);
  sched.runUntilIdle();
  EXPECT_TRUE(home->entranceArmed());
  settle(360);
  EXPECT_NEAR(home->entranceValue(), 0.5, 0.02);
  EXPECT_DOUBLE_EQ(home->logoEnter(), 1);
  EXPECT_GT(home->continueEnter(), 0.9);
  EXPECT_LT(home->playEnter(), 0.6);
  settle(400);
  EXPECT_DOUBLE_EQ(home->playEnter(), 1);
  // Onboarding finishing later brings the continue card and "Play Online" in again.
  tree.setRoot(nullptr);
  onboarding.set(NeedsOnboarding::yes);
  home = make<HomeScreen>(options());
  mount(home);
  settle(1000);
  onboarding.set(NeedsOnboarding::no);
  tree.flushLayout();
  EXPECT_NEAR(home->entranceValue(), 0.28, 0.02);
  EXPECT_DOUBLE_EQ(home->logoEnter(), 1);
  EXPECT_EQ(home->playEnter(), 0);
  settle(1000);
  EXPECT_DOUBLE_EQ(home->playEnter(), 1);
}

TEST_F(Home, FiveQuickWordmarkTapsOpenTheCutDemo) {
  start(NeedsOnboarding::no);
  for (int i = 0; i < 4; ++i) {
    tapWordmark();
    sched.advance(500ms);
  }
  EXPECT_FALSE(home->cutDemoOpen());
  // The spade's own taps do not count.
  tap(SplashHandoffLink::kSpadeKey);
  EXPECT_FALSE(home->cutDemoOpen());
  tapWordmark();  // fifth, 2.0 s after the first
  EXPECT_TRUE(home->cutDemoOpen());
  EXPECT_EQ(haptics.mediumImpacts, 1);
  ASSERT_NE(home->cutDemo(), nullptr);
  const auto& c = home->cutDemo()->config();
  EXPECT_EQ(c.deckLength, 52);
  EXPECT_EQ(c.cutterName, "You");
  EXPECT_TRUE(c.interactive && c.loop);
  EXPECT_FALSE(c.showPrompt || c.waiting);
  EXPECT_EQ(c.title, std::optional<std::string>("For the love of the cut"));
  settle(500);
  // The scrim takes taps and does nothing; the buttons below stay untouched.
  calls.clear();
  tapAt({tree.rectOf("home-play-online")->left + 5, tree.rectOf("home-play-online")->center().y});
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(home->cutDemoOpen());
  tap("cut-deck-close");
  settle(500);
  EXPECT_FALSE(home->cutDemoOpen());
}

TEST_F(Home, TapsOlderThanTheWindowAreDropped) {
  start(NeedsOnboarding::no);
  for (int i = 0; i < 4; ++i) {
    tapWordmark();
    sched.advance(550ms);
  }
  // The fifth comes 2.2 s after the first: the first is dropped.
  tapWordmark();
  EXPECT_FALSE(home->cutDemoOpen());
  sched.advance(100ms);
  tapWordmark();
  EXPECT_TRUE(home->cutDemoOpen());
  EXPECT_EQ(haptics.mediumImpacts, 1);
}

TEST_F(Home, ContinueCardShowsTheNewestSave) {
  start(NeedsOnboarding::no);
  EXPECT_FALSE(hasKey("home-continue"));
  std::int64_t now = nowMs();
  saveDraft(now - 3 * 3600 * 1000);
  EXPECT_TRUE(hasKey("home-continue"));
  EXPECT_EQ(home->newestSave(), now - 3 * 3600 * 1000);
  rememberOnline("m1");
  EXPECT_EQ(home->newestSave(), nowMs());
  auto* time = dynamic_cast<ui::Text*>(tree.findByKey("home-continue-time"));
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->text(), social::formatSavedAtRelative(nowMs(), sched));
  // Its bottom edge stands tabBarTop + 16 above the content area's bottom.
  EXPECT_DOUBLE_EQ(tree.rectOf("home-continue")->bottom(), 800 - 24 - 64 - 16);
}

TEST_F(Home, ContinueTimeFollowsTheClock) {
  start(NeedsOnboarding::no);
  saveDraft(nowMs() - 30 * 1000);
  auto timeText = [&] {
    auto* t = dynamic_cast<ui::Text*>(tree.findByKey("home-continue-time"));
    return t ? t->text() : std::string("<none>");
  };
  EXPECT_EQ(timeText(), "just now");
  settle(31 * 1000);
  EXPECT_EQ(timeText(), "1 min ago");
  settle(59 * 60 * 1000);
  EXPECT_EQ(timeText(), "1 hr ago");
}

TEST(SavedAtText, ChangesAtTheNextWholeUnit) {
  struct Case {
    std::int64_t elapsedMs;
    std::int64_t untilMs;
  } cases[] = {
      {0, 60'000},                              // just now -> 1 min
      {59'999, 1},                              //
      {60'000, 60'000},                         // 1 min -> 2 min
      {(59 * 60 + 30) * 1000LL, 30'000},        // 59 min -> 1 hr
      {3 * 3600'000LL + 5, 3600'000LL - 5},     // 3 hr -> 4 hr
      {25 * 3600'000LL, 23 * 3600'000LL},       // 1 day -> 2 days
      {-5'000, 60'000},                         // a save "in the future" reads just now
  };
  for (const auto& c : cases)
    EXPECT_EQ(untilSavedAtTextChanges(1'000'000'000, 1'000'000'000 + c.elapsedMs).count(), c.untilMs)
        << c.elapsedMs;
}

TEST_F(Home, OneSaveIsResumedWithoutTheChooser) {
  start(NeedsOnboarding::no);
  saveDraft(nowMs(), session::GameType::boli);
  tap("home-continue");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0].gameType, session::GameType::boli);
  EXPECT_FALSE(home->continueBusy());
  EXPECT_EQ(choosers, 0);
  (void)drafts.clear();
  sched.runUntilIdle();
  rememberOnline("m1");
  tap("home-continue");
  ASSERT_EQ(rejoined.size(), 1u);
  EXPECT_EQ(rejoined[0].matchId, "m1");
  EXPECT_EQ(choosers, 0);
}

TEST_F(Home, SeveralSavesOpenTheChooser) {
  start(NeedsOnboarding::no);
  saveDraft(nowMs());
  rememberOnline("m1");
  tap("home-continue");
  EXPECT_EQ(choosers, 1);
  EXPECT_TRUE(home->continueBusy());
  tap("home-continue");  // ignored while busy
  EXPECT_EQ(choosers, 1);
  // Backing out frees the card at once.
  chooser->setValue(RecentMatchChoice{});
  sched.runUntilIdle();
  EXPECT_FALSE(home->continueBusy());
  tap("home-continue");
  EXPECT_EQ(choosers, 2);
  // Picking the draft resumes it and blocks the card for 800 ms.
  chooser->setValue(RecentMatchChoice{*drafts.draft()});
  sched.runUntilIdle();
  EXPECT_EQ(resumed.size(), 1u);
  EXPECT_TRUE(home->continueBusy());
  sched.advance(799ms);
  EXPECT_TRUE(home->continueBusy());
  sched.advance(1ms);
  EXPECT_FALSE(home->continueBusy());
  // Picking the online match rejoins it and blocks for 1500 ms.
  tap("home-continue");
  chooser->setValue(RecentMatchChoice{saved.matches().front()});
  sched.runUntilIdle();
  ASSERT_EQ(rejoined.size(), 1u);
  sched.advance(1499ms);
  EXPECT_TRUE(home->continueBusy());
  sched.advance(1ms);
  EXPECT_FALSE(home->continueBusy());
}

TEST_F(Home, UpdateChipAppearsWhenAnUpdateIsKnown) {
  start(NeedsOnboarding::no);
  EXPECT_FALSE(hasKey("home-update-chip"));
  lookup.answer = {true, "1.2.0", "https://example.org/zepo"};
  (void)updates.check();
  sched.runUntilIdle();
  tree.flushLayout();
  ASSERT_TRUE(hasKey("home-update-chip"));
  auto r = *tree.rectOf("home-update-chip");
  EXPECT_DOUBLE_EQ(r.left, 16);
  EXPECT_DOUBLE_EQ(r.top, 16);
  tap("home-update-chip");
  EXPECT_EQ(urls.opened, std::vector<std::string>{"https://example.org/zepo"});
}

TEST_F(Home, ChipWithAnUnparsableUrlDoesNothing) {
  lookup.answer = {true, "1.2.0", "not a uri"};
  (void)updates.check();
  sched.runUntilIdle();
  start(NeedsOnboarding::no);
  tap("home-update-chip");
  EXPECT_TRUE(urls.opened.empty());
  EXPECT_FALSE(parsesAsUri(""));
  EXPECT_TRUE(parsesAsUri("market://details?id=app"));
}

class FakeHandoff : public SplashHandoffLink {
 public:
  bool overlay = true;
  double reveal = 0;
  std::vector<std::function<void()>> waiting;
  rt::ChangeNotifier ticks;
  bool overlayVisible() const override { return overlay; }
  double wordmarkReveal() const override { return reveal; }
  void whenComplete(std::function<void()> f) override {
    if (overlay)
      waiting.push_back(std::move(f));
    else
      f();
  }
  rt::ChangeNotifier& flight() override { return ticks; }
  void tick(double r) {
    reveal = r;
    ticks.notifyListeners();
  }
  void complete() {
    overlay = false;
    reveal = 1;
    auto w = std::move(waiting);
    for (auto& f : w) f();
  }
};

TEST_F(Home, SplashHandoffBringsTheLogoInBeforeTheEntrance) {
  FakeHandoff handoff;
  onboarding.set(NeedsOnboarding::no);
  auto o = options();
  o.handoff = &handoff;
  home = make<HomeScreen>(o);
  mount(home);
  settle(1000);
  // While the overlay is up the entrance waits and the logo's spade is hidden.
  EXPECT_FALSE(home->entranceArmed());
  EXPECT_EQ(home->entranceValue(), 0);
  auto* logo = dynamic_cast<paint::ZepoBrandLogo*>(tree.findByKey("home-logo")->children().front().get());
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->options().spadeOpacity, 0);
  EXPECT_EQ(logo->options().wordmarkOpacity, 0);
  handoff.tick(0.4);
  tree.flushLayout();
  EXPECT_DOUBLE_EQ(logo->options().wordmarkOpacity, 0.4);
  // Once complete, the entrance runs from 0.28: the logo part is skipped.
  handoff.complete();
  tree.flushLayout();
  EXPECT_TRUE(home->entranceArmed());
  EXPECT_NEAR(home->entranceValue(), 0.28, 0.02);
  EXPECT_EQ(logo->options().spadeOpacity, 1);
  EXPECT_EQ(logo->options().wordmarkOpacity, 1);
  settle(1000);
  EXPECT_DOUBLE_EQ(home->playEnter(), 1);
}

TEST_F(Home, WithAnimationsDisabledTheEntranceJumpsToItsEnd) {
  ui::setAnimationsDisabled(true);
  onboarding.set(NeedsOnboarding::no);
  home = make<HomeScreen>(options());
  mount(home);
  sched.runUntilIdle();
  tree.flushLayout();
  EXPECT_DOUBLE_EQ(home->playEnter(), 1);
}

TEST_F(Home, Screenshot) {
  saveDraft(nowMs() - 5 * 60 * 1000);
  lookup.answer = {true, "1.2.0", "https://example.org/zepo"};
  (void)updates.check();
  sched.runUntilIdle();
  start(NeedsOnboarding::no, {1280, 720});
  settle(2000);
  auto img = paintTree();
  EXPECT_EQ(img.pixel(5, 700).alpha(), 255);
  // Written to the screenshots folder only when asked for.
  if (std::getenv("ZEPO_WRITE_SCREENSHOTS")) {
    EXPECT_TRUE(img.writePng(std::string(ZEPO_SOURCE_DIR) + "/docs/screenshots/home-screen.png"));
  }
}

TEST_F(Home, IdleHomeAsksForFramesOnlyAtItsVisibleSteps) {
  start(NeedsOnboarding::no, {1280, 720});
  settle(2000);
  // Frames as the root view paints them: the changed regions only.
  ui::Image window = ui::Image::create(1280, 720);
  auto paintFrame = [&] {
    tree.flushLayout();
    std::vector<ui::Rect> regions;
    const bool partial = tree.takeDamage(regions);
    tree.clearFrameRequest();
    cairo_t* cr = cairo_create(window.surface());
    if (partial) {
      for (const ui::Rect& r : ui::Tree::pixelAligned(regions, 1, {1280, 720}))
        cairo_rectangle(cr, r.left, r.top, r.width, r.height);
      cairo_clip(cr);
    }
    tree.paint(cr, partial ? &regions : nullptr);
    cairo_destroy(cr);
    return !partial || !regions.empty();
  };
  paintFrame();
  // Over one run of the backdrop's drift (24 s), in frame-sized slices: no
  // animation holds the frame clock, and every frame asked for paints a
  // visible step (the drift's eighths, the breathing spade's quarter pixels).
  int frames = 0, emptyFrames = 0, tickingSlices = 0;
  for (int ms = 0; ms < 24000; ms += 16) {
    sched.advance(16ms);
    if (ticker.activeCount() > 0) ++tickingSlices;
    if (!tree.frameRequested()) continue;
    ++frames;
    if (!paintFrame()) ++emptyFrames;
  }
  EXPECT_EQ(tickingSlices, 0);
  EXPECT_EQ(emptyFrames, 0);
  EXPECT_GE(frames, 8);
  EXPECT_LE(frames, 60);
}

// The first node of type `T` in paint order below `n`.
template <class T>
T* firstOf(ui::Node* n) {
  if (auto* t = dynamic_cast<T*>(n)) return t;
  for (auto& c : n->children())
    if (T* t = firstOf<T>(c.get())) return t;
  return nullptr;
}

// How two images of one size differ: the largest difference of a channel
// and the number of pixels that differ.
std::pair<int, int> differences(const ui::Image& a, const ui::Image& b) {
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  const int stride = cairo_image_surface_get_stride(a.surface());
  const unsigned char* pa = cairo_image_surface_get_data(a.surface());
  const unsigned char* pb = cairo_image_surface_get_data(b.surface());
  int largest = 0, pixels = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      int d = 0;
      for (int c = 0; c < 4; ++c) d = std::max(d, std::abs(pa[y * stride + x * 4 + c] - pb[y * stride + x * 4 + c]));
      largest = std::max(largest, d);
      pixels += d > 0;
    }
  return {largest, pixels};
}

TEST_F(Home, ADriftStepCopiesTheKeptContentAndDrawsWhatAFreshRepaintDraws) {
  // Every part the screen can show: the buttons, the continue card, the chip.
  saveDraft(nowMs() - 5 * 60 * 1000);
  lookup.answer = {true, "1.2.0", "https://example.org/zepo"};
  (void)updates.check();
  sched.runUntilIdle();
  const ui::Size size{1280, 720};
  start(NeedsOnboarding::no, size);
  settle(2000);
  auto* layer = firstOf<ui::KeptLayer>(tree.root());
  ASSERT_NE(layer, nullptr) << "the logo and buttons are kept as one layer";
  auto* backdrop = firstOf<paint::MenuBackdrop>(tree.root());
  auto* breath = firstOf<paint::BreathingScale>(tree.root());
  ASSERT_NE(backdrop, nullptr);
  ASSERT_NE(breath, nullptr);
  auto* breathing = firstOf<ui::Transform>(breath);
  ASSERT_NE(breathing, nullptr);

  // Frames as the root view paints them: the changed regions only.
  table::test_support::PartialFrames frames(tree, size);
  auto paintFrame = [&] {
    frames.frame();
    tree.clearFrameRequest();
  };
  paintFrame();
  // Over one run of the drift: each step repaints the window, copying the
  // kept layer (its content is painted again only where the breathing spade
  // changed), and the window shows what a repaint of everything afresh
  // shows. (The spade's breath repaints the layer clipped to its region,
  // which cairo may round a level or two apart from an unclipped paint on a
  // few of the spade's edge pixels.)
  int steps = 0, stillSteps = 0;
  for (int ms = 0; ms < 24000; ms += 16) {
    const double drift = backdrop->paintedDrift(), scale = breathing->matrix().xx;
    sched.advance(16ms);
    if (!tree.frameRequested()) continue;
    const int renders = layer->renders();
    paintFrame();
    if (drift == backdrop->paintedDrift()) continue;
    ++steps;
    if (scale == breathing->matrix().xx) {
      ++stillSteps;
      EXPECT_EQ(layer->renders(), renders) << "at " << ms << " ms";
    }
    layer->markNeedsPaint();  // the layer's content painted anew, with the whole window
    const auto [largest, pixels] = differences(frames.window(), frames.fullRepaint());
    EXPECT_LE(largest, 2) << "at " << ms << " ms";
    EXPECT_LE(pixels, 8) << "at " << ms << " ms";
  }
  EXPECT_GE(steps, 8);
  EXPECT_GE(stillSteps, 1);
}

TEST_F(Home, TheSpadesBreathAndTapMorphRepaintWhatAFreshRepaintDraws) {
  // The spade's box says how far its glow and its turn in perspective reach:
  // a partial frame of a breath step or of a tap's morph must leave no
  // stale pixel of the spade past the regions it repaints.
  const ui::Size size{1280, 720};
  start(NeedsOnboarding::no, size);
  settle(2000);
  auto* backdrop = firstOf<paint::MenuBackdrop>(tree.root());
  auto* breath = firstOf<paint::BreathingScale>(tree.root());
  ASSERT_NE(backdrop, nullptr);
  ASSERT_NE(breath, nullptr);
  auto* breathing = firstOf<ui::Transform>(breath);
  ASSERT_NE(breathing, nullptr);
  table::test_support::PartialFrames frames(tree, size);
  auto paintFrame = [&] {
    frames.frame();
    tree.clearFrameRequest();
  };
  paintFrame();
  auto expectLikeAFreshRepaint = [&](const std::string& when) {
    const auto [largest, pixels] = differences(frames.window(), frames.fullRepaint());
    EXPECT_LE(largest, 2) << when;
    EXPECT_LE(pixels, 8) << when;
  };
  // A breath step repaints the spade and the top of the frosted button
  // under it, as far as the blur reaches: not the buttons further down.
  const ui::Rect quickRow = tree.rectOf("home-quick-boli")->expandToInclude(*tree.rectOf("home-quick-quelt"));
  int breathSteps = 0;
  for (int ms = 0; ms < 6000; ms += 16) {
    const double drift = backdrop->paintedDrift(), scale = breathing->matrix().xx;
    sched.advance(16ms);
    if (!tree.frameRequested()) continue;
    const auto painted = frames.frame();
    tree.clearFrameRequest();
    if (drift != backdrop->paintedDrift() || scale == breathing->matrix().xx) continue;
    ++breathSteps;
    expectLikeAFreshRepaint("breath at " + std::to_string(ms) + " ms");
    EXPECT_FALSE(ui::overlapsAny(quickRow, painted)) << "breath at " << ms << " ms";
    EXPECT_LT(table::test_support::PartialFrames::area(painted), 0.03 * size.width * size.height);
  }
  EXPECT_GE(breathSteps, 4);

  // A tap turns the spade in perspective into the next shape.
  auto* tapSpade = firstOf<paint::TapCycleBrandSpade>(tree.root());
  ASSERT_NE(tapSpade, nullptr);
  tap(SplashHandoffLink::kSpadeKey);
  EXPECT_TRUE(tapSpade->morphing());
  for (int ms = 0; ms < 700; ms += 16) {
    sched.advance(16ms);
    if (!tree.frameRequested()) continue;
    paintFrame();
    expectLikeAFreshRepaint("morph at " + std::to_string(ms) + " ms");
  }
}

}  // namespace
}  // namespace zepo::screens

namespace zepo::screens {
namespace {

TEST_F(Home, APageOverTheHomeMutesItsAnimationsUntilItLeaves) {
  // The home inside a navigator, as the root shows it, with a table page
  // pushed over it: the covered home must neither ask for frames nor wake
  // the scheduler, and go on where it stood once the page has gone.
  const ui::Size size{1280, 720};
  onboarding.set(NeedsOnboarding::no);
  home = make<HomeScreen>(options());
  shell = make<MainTabShell>(
      MainTabShell::Options{home, make<ui::SizedBox>(), make<ui::SizedBox>(), &onboarding, 0});
  auto nav = make<ui::Navigator>(sched);
  auto shellNode = shell;
  (void)nav->push(std::make_shared<ui::PageRoute>([shellNode] { return shellNode; }));
  mount(nav, size);
  settle(3000);
  auto* backdrop = firstOf<paint::MenuBackdrop>(tree.root());
  auto* breath = firstOf<paint::BreathingScale>(tree.root());
  ASSERT_NE(backdrop, nullptr);
  ASSERT_NE(breath, nullptr);
  table::test_support::PartialFrames frames(tree, size);
  auto paintFrame = [&] {
    frames.frame();
    tree.clearFrameRequest();
  };
  paintFrame();

  (void)nav->push(std::make_shared<ui::PageRoute>([] { return ui::Box::color(ui::Color(0xFF0B3D2E)); }));
  for (int ms = 0; ms < 1000; ms += 16) {
    sched.advance(16ms);
    if (tree.frameRequested()) paintFrame();
  }
  const double drift = backdrop->paintedDrift(), breathing = breath->scale();
  // A long stretch under the page: no frame, no tick, no scheduler wake-up.
  int frameRequests = 0, wakeUps = 0, tickingSlices = 0;
  for (int ms = 0; ms < 60000; ms += 16) {
    wakeUps += int(sched.advance(16ms));
    if (ticker.activeCount() > 0) ++tickingSlices;
    if (tree.frameRequested()) ++frameRequests;
    if (tree.frameRequested()) paintFrame();
  }
  EXPECT_EQ(frameRequests, 0);
  EXPECT_EQ(wakeUps, 0);
  EXPECT_EQ(tickingSlices, 0);
  EXPECT_EQ(backdrop->paintedDrift(), drift);
  EXPECT_EQ(breath->scale(), breathing) << "the breath holds where it stood";

  // The page leaves: the breath and the drift go on from there, and each
  // frame shows what a whole repaint shows.
  ASSERT_TRUE(nav->pop());
  EXPECT_DOUBLE_EQ(breath->scale(), breathing);
  int driftSteps = 0, breathSteps = 0;
  for (int ms = 0; ms < 24000; ms += 16) {
    const double d = backdrop->paintedDrift(), s = breath->shownScale();
    sched.advance(16ms);
    if (!tree.frameRequested()) continue;
    paintFrame();
    driftSteps += d != backdrop->paintedDrift();
    breathSteps += s != breath->shownScale();
    if (ms < 1000) continue;  // the page's exit
    const auto [largest, pixels] = differences(frames.window(), frames.fullRepaint());
    EXPECT_LE(largest, 2) << "at " << ms << " ms";
    EXPECT_LE(pixels, 8) << "at " << ms << " ms";
  }
  EXPECT_GE(driftSteps, 4);
  EXPECT_GE(breathSteps, 2);
}

}  // namespace
}  // namespace zepo::screens
