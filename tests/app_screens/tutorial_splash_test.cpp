// The tutorial's choice dialog and video page, the back action of the
// navigator, and the splash hand-off.
#include "app/platform/memory_preference_store.hpp"
#include "app/screens/splash_handoff.hpp"
#include "app/screens/tutorial_pages.hpp"
#include "app/shell/tutorial.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using testing::collectTexts;
using testing::keyedBox;
using ui::make;


struct Tutorial : testing::ScreenHarness {
  platform::MemoryPreferenceStore store{sched};
  shell::RecordingUrlLauncher browser;
  std::shared_ptr<ui::Navigator> nav = make<ui::Navigator>(sched);
  int done = 0;
  std::vector<shell::TutorialVideo> videos{{"2v2", "quelt-video"}, {"3v3", "boli-video"}};

  void open(const std::string& source = "home") {
    nav->push(make<ui::PageRoute>([] { return keyedBox("home-page"); }, false, "home")).ignore();
    mount(nav);
    settle(400);
    // The options take the videos as they are now, so a test that changes the list must do so
    // before open.
    TutorialChoiceOptions o{source, [this] { ++done; }, videos, &browser};
    showTutorialChoiceDialog(*nav, store, o).ignore();
    settle(400);
  }
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    collectTexts(*tree.root(), out);
    return out;
  }
  bool completed() {
    auto f = shell::getTutorialCompleted(store);
    // The store answers through the scheduler, so the future is only ready for value() after this
    // run.
    sched.runUntilIdle();
    return f.value();
  }
};

// One fresh world per case of a table.
struct TutorialCase : Tutorial {
  // gtest declares TestBody pure virtual, so this empty body is what allows a plain local object.
  // gtest does not call SetUp or TearDown on such an object.
  void TestBody() override {}
};

TEST_F(Tutorial, ChoiceDialogShowsItsTexts) {
  open();
  auto t = texts();
  // The order counts too: the list is compared in the order the texts are collected from the tree.
  std::vector<std::string> expected{"How to play", "Pick a mode to watch.", "Watch how to play 2v2",
                                    "Watch how to play 3v3", "I already know how to play"};
  // Only the dialog's texts are shown above the stand-in home page.
  EXPECT_EQ(t, expected);
  EXPECT_EQ(analytics.names(), std::vector<std::string>{"tutorial_prompt_shown"});
  EXPECT_EQ(analytics.events[0].properties["source"], "home");
}

TEST_F(Tutorial, AVideoWithoutAnIdHasNoWatchButton) {
  // Must come before open, which passes the list on to the dialog.
  videos[1].videoId = "";
  open();
  EXPECT_TRUE(hasKey("tutorial-watch-2v2"));
  EXPECT_FALSE(hasKey("tutorial-watch-3v3"));
}

TEST_F(Tutorial, SkipStoresTheFlagThenCallsDone) {
  open("welcome");
  tap("tutorial-skip");
  // Gives the dialog time to close before the flag, the callback and the events are checked.
  settle(400);
  EXPECT_TRUE(completed());
  EXPECT_EQ(done, 1);
  EXPECT_FALSE(hasKey("tutorial-choice"));
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"tutorial_prompt_shown", "tutorial_skipped"}));
}

TEST_F(Tutorial, DismissingTheDialogDoesNothingElse) {
  struct Case {
    const char* how;
    // Receives the world to act on, because each case builds its own instead of using this
    // fixture's.
    std::function<void(Tutorial&)> dismiss;
  } cases[] = {
      {"back action", [](Tutorial& t) { EXPECT_TRUE(t.nav->handleBack()); }},
      {"tap outside", [](Tutorial& t) { t.tapAt({5, 5}); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.how);
    // A new world per case, so the flag, the counters and the events of one case cannot leak into
    // the next.
    TutorialCase t;
    t.open();
    c.dismiss(t);
    t.settle(400);
    EXPECT_FALSE(t.hasKey("tutorial-choice"));
    EXPECT_EQ(t.done, 0);
    // Dismissing is not skipping: the flag stays unset, done is not called and no second event is
    // logged.
    EXPECT_FALSE(t.completed());
    EXPECT_EQ(t.analytics.names(), std::vector<std::string>{"tutorial_prompt_shown"});
  }
}

TEST_F(Tutorial, WatchingOpensTheVideoPageWhichLeavesOnce) {
  struct Case {
    const char* how;
    std::function<void(Tutorial&)> leave;
  } cases[] = {
      {"close button", [](Tutorial& t) { t.tap(kTutorialVideoCloseKey); }},
      {"back action", [](Tutorial& t) { EXPECT_TRUE(t.nav->handleBack()); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.how);
    TutorialCase t;
    t.open("settings");
    t.tap("tutorial-watch-3v3");
    t.settle(400);
    EXPECT_FALSE(t.hasKey("tutorial-choice"));
    // ASSERT, because the steps after it make sense only on the video page.
    ASSERT_TRUE(t.hittable(kTutorialVideoOpenKey));
    t.tap(kTutorialVideoOpenKey);
    // The id comes from the second entry of videos, which shows that the 3v3 button opened its own
    // video.
    EXPECT_EQ(t.browser.opened, std::vector<std::string>{"https://www.youtube.com/watch?v=boli-video"});
    // Opening the browser does not finish the tutorial; only leaving the page does.
    EXPECT_EQ(t.done, 0);
    c.leave(t);
    c.leave(t);  // a second trigger while leaving counts for nothing
    t.settle(400);
    EXPECT_TRUE(t.completed());
    // Both triggers are sent before time moves on, so this proves that the page guards against
    // leaving twice. For the back action the second call must still return true.
    EXPECT_EQ(t.done, 1);
    EXPECT_FALSE(t.hasKey(kTutorialVideoCloseKey));
    EXPECT_TRUE(t.hittable("home-page"));
    EXPECT_EQ(t.analytics.names(),
              (std::vector<std::string>{"tutorial_prompt_shown", "tutorial_started", "tutorial_completed"}));
    // Index 1 is "tutorial_started", the event that carries the chosen mode. Its source is the one
    // given to open.
    EXPECT_EQ(t.analytics.events[1].properties["mode"], "3v3");
    EXPECT_EQ(t.analytics.events[1].properties["source"], "settings");
  }
}

// ---------------------------------------------------------------- back action

struct Back : testing::ScreenHarness {
  std::shared_ptr<ui::Navigator> nav = make<ui::Navigator>(sched);
  void SetUp() override {
    nav->push(make<ui::PageRoute>([] { return keyedBox("first"); }, false, "first")).ignore();
    mount(nav);
    settle(400);
  }
};

TEST_F(Back, EachKindOfTopRoute) {
  // False tells the caller that the navigator did not use the action.
  EXPECT_FALSE(nav->handleBack());  // the first route stays
  nav->push(make<ui::PageRoute>([] { return keyedBox("page"); })).ignore();
  settle(400);
  EXPECT_TRUE(nav->handleBack());
  settle(400);
  EXPECT_EQ(nav->routes().size(), 1u);

  nav->push(make<ui::DialogRoute>([] { return keyedBox("open"); }, ui::Color(0x8A000000), true)).ignore();
  settle(400);
  EXPECT_TRUE(nav->handleBack());
  settle(400);
  EXPECT_EQ(nav->routes().size(), 1u);

  // A dialog its barrier does not dismiss refuses the back action.
  nav->push(make<ui::DialogRoute>([] { return keyedBox("modal"); }, ui::Color(0x8A000000), false)).ignore();
  settle(400);
  // True although the dialog stays: the action counts as used up, so the caller must not act on it
  // as well. The two routes left are the first page and the modal dialog.
  EXPECT_TRUE(nav->handleBack());
  settle(400);
  EXPECT_EQ(nav->routes().size(), 2u);
}

TEST_F(Back, HandlersAndInterceptorsTakeItFirst) {
  auto page = make<ui::PageRoute>([] { return keyedBox("page"); });
  int pageBacks = 0, menuBacks = 0;
  // With a handler set, the back action runs it instead of popping the page.
  page->setBackHandler([&] { ++pageBacks; });
  nav->push(page).ignore();
  settle(400);
  // Returning true uses up the action, so the page's handler is not asked. The id is needed to
  // remove the interceptor again.
  int id = nav->addBackInterceptor([&] {
    ++menuBacks;
    return true;
  });
  EXPECT_TRUE(nav->handleBack());
  EXPECT_EQ(menuBacks, 1);
  EXPECT_EQ(pageBacks, 0);
  nav->removeBackInterceptor(id);
  EXPECT_TRUE(nav->handleBack());
  EXPECT_EQ(pageBacks, 1);
  EXPECT_EQ(nav->routes().size(), 2u);  // the handler decides; nothing was popped
}

// ---------------------------------------------------------------- splash hand-off

struct Splash : testing::ScreenHarness {
  std::shared_ptr<SplashHandoff> handoff;
  // Counts the callback that start registers; each test expects exactly one call, however the
  // splash ended.
  int completed = 0;
  // A spade target at a fixed place, or none.
  void start(bool withTarget) {
    ui::NodePtr child = make<ui::SizedBox>();
    if (withTarget) {
      // The target is 60 by 60 with its corner at (40, 100), so its centre is (40 + 30, 100 + 30)
      // = (70, 130), where the flight has to end.
      auto spade = make<ui::SizedBox>(60.0, 60.0);
      spade->setKey(SplashHandoffLink::kSpadeKey);
      child = make<ui::Stack>(std::vector<ui::NodePtr>{make<ui::Positioned>(
                                  ui::Positioned::Edges{40, 100, {}, {}, 60, 60}, spade)},
                              ui::Alignment::topLeft(), ui::StackFit::expand);
    }
    handoff = make<SplashHandoff>(sched, child);
    // Registered before the mount, so it is waiting before the first frame is painted.
    handoff->whenComplete([this] { ++completed; });
    mount(handoff);
  }
  // One presented frame and what runs after it.
  void frame() {
    (void)paintTree();
    // Runs what the paint has scheduled, then lays out again so the next frame shows the result.
    sched.runUntilIdle();
    tree.flushLayout();
  }
};

TEST_F(Splash, FliesOntoTheSpadeThenGoes) {
  start(true);
  frame();
  // The stages are one frame apart: still up after the first, native splash removed after the
  // second, flight started after the third.
  EXPECT_FALSE(handoff->splashRemoved());
  frame();
  EXPECT_TRUE(handoff->splashRemoved());
  EXPECT_EQ(handoff->wordmarkReveal(), 0);
  frame();
  ASSERT_TRUE(handoff->flightStarted());
  // The first flight frame: the splash image at 256 in the centre, opaque.
  auto first = handoff->overlayFrame({400, 800});
  EXPECT_DOUBLE_EQ(first.imageSide, 256);
  EXPECT_DOUBLE_EQ(first.centre.x, 200);
  EXPECT_DOUBLE_EQ(first.centre.y, 400);
  EXPECT_DOUBLE_EQ(first.backgroundOpacity, 1);
  EXPECT_DOUBLE_EQ(first.spadeOpacity, 0);
  int whileFlying = 0;
  settle(360);
  // A callback added in mid-flight has to wait; it is counted only after the overlay has gone.
  handoff->whenComplete([&] { ++whileFlying; });
  EXPECT_TRUE(handoff->overlayVisible());
  // 360 + 400 = 760 ms of flight time, enough for it to end.
  settle(400);
  EXPECT_FALSE(handoff->overlayVisible());
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(whileFlying, 1);
  EXPECT_EQ(handoff->wordmarkReveal(), 1);
  // The end: the painted spade on the target, nothing else.
  auto last = handoff->overlayFrame({400, 800});
  EXPECT_DOUBLE_EQ(last.centre.x, 70);
  EXPECT_DOUBLE_EQ(last.centre.y, 130);
  EXPECT_DOUBLE_EQ(last.spadeSide, 60);
  EXPECT_DOUBLE_EQ(last.imageOpacity, 0);
  EXPECT_DOUBLE_EQ(last.backgroundOpacity, 0);
  int late = 0;
  handoff->whenComplete([&] { ++late; });
  // No time passes after registering, so once the hand-off is complete a new callback runs at
  // once.
  EXPECT_EQ(late, 1);
}

TEST_F(Splash, GivesUpAfterSixtyOneLooksWithoutATarget) {
  start(false);
  frame();
  frame();
  // The first two frames come before the looking starts. These 60 looks all fail and the splash
  // still stays; the next frame is the 61st look and ends it.
  for (int i = 0; i < 60; ++i) frame();
  EXPECT_TRUE(handoff->overlayVisible());
  frame();
  EXPECT_FALSE(handoff->overlayVisible());
  EXPECT_FALSE(handoff->flightStarted());
  EXPECT_EQ(handoff->failedLooks(), 61);
  // Completion is reported even without a flight, so whoever waits for it is not held up by a
  // missing target.
  EXPECT_EQ(completed, 1);
}

TEST_F(Splash, WithAnimationsDisabledGoesAfterTheSecondFrame) {
  // Set before the hand-off is made, so it holds from the first frame.
  ui::setAnimationsDisabled(true);
  start(true);
  frame();
  frame();
  // With a target and animations on, the flight would only start at the third frame. Here the
  // overlay goes without one, and the wordmark is fully shown.
  EXPECT_FALSE(handoff->overlayVisible());
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(handoff->wordmarkReveal(), 1);
}

TEST_F(Splash, TheOverlayLetsTapsThrough) {
  auto target = make<ui::GestureDetector>(keyedBox("under"), ui::HitBehavior::opaque);
  int taps = 0;
  target->onTap = [&] { ++taps; };
  // Built by hand instead of through start, because the child has to be the tap target.
  handoff = make<SplashHandoff>(sched, target);
  mount(handoff);
  // Makes sure the overlay is still up; otherwise the tap would prove nothing.
  EXPECT_TRUE(handoff->overlayVisible());
  tap("under");
  EXPECT_EQ(taps, 1);
}

}  // namespace
}  // namespace zepo::screens
