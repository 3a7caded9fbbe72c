// The tab shell: which page shows, the bar and its animations, the scope's
// values, tab requests and haptics.
#include "app/screens/main_tab_shell.hpp"

#include "app/ui/navigator.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using namespace std::chrono_literals;
using chrome::MainTabShellScope;
using ui::make;

// A page that fills the screen, takes taps and records the scope it reads.
class ScopePage : public ui::Component {
 public:
  explicit ScopePage(std::string key) : key_(std::move(key)) {}
  int builds = 0;
  // The -1 start values can't come from a real reading here, where values are 0 or more, so a page
  // that was never built stands out from one that read zero.
  double tabBarTop = -1, scrollBottomInset = -1;
  bool inside = false;

 protected:
  // Reads the scope during the build, so the recorded values are those of the latest build and
  // show what a real page would lay itself out with.
  ui::NodePtr build() override {
    ++builds;
    inside = MainTabShellScope::maybeOf(this, this) != nullptr;
    tabBarTop = MainTabShellScope::tabBarTopOf(this, this);
    scrollBottomInset = MainTabShellScope::scrollBottomInsetOf(this, this);
    auto box = ui::Box::color(ui::Color(0xFF101010));
    box->setKey(key_);
    return box;
  }

 private:
  std::string key_;
};

// Fixture around one shell. The onboarding state is handed over by address, so a test can change
// it later and the shell sees the change.
struct Shell : testing::ScreenHarness {
  NeedsOnboardingState onboarding;
  std::shared_ptr<ScopePage> home = make<ScopePage>("page-home");
  std::shared_ptr<ScopePage> friends = make<ScopePage>("page-friends");
  std::shared_ptr<ScopePage> settings = make<ScopePage>("page-settings");
  std::shared_ptr<MainTabShell> shell;

  // Makes fresh pages on each call, so build counts and recorded values start over. The pages made
  // by the member initialisers serve the test that builds its own shell.
  void start(NeedsOnboarding n, double safeArea = 0) {
    onboarding.set(n);
    home = make<ScopePage>("page-home");
    friends = make<ScopePage>("page-friends");
    settings = make<ScopePage>("page-settings");
    shell = make<MainTabShell>(MainTabShell::Options{home, friends, settings, &onboarding, safeArea});
    mount(shell);
  }
  // The request outlives the fixture: one test ends with a request for friends still pending, and
  // without this reset the next shell would take it.
  ~Shell() override { requestedMainTab().set(std::nullopt); }
};

TEST_F(Shell, BarHiddenUntilOnboardingIsKnownToBeDone) {
  for (NeedsOnboarding n : {NeedsOnboarding::unknown, NeedsOnboarding::yes}) {
    // With a safe area of 20 the margin below the bar is 16 + 20 = 36. While the bar is hidden,
    // both scope values fall back to that margin.
    start(n, 20);
    EXPECT_FALSE(shell->barShown());
    for (MainTab t : kMainTabs) EXPECT_FALSE(hasKey(mainTabKey(t)));
    EXPECT_TRUE(hittable("page-home"));
    EXPECT_FALSE(shell->watermarkShown());
    EXPECT_EQ(home->tabBarTop, 36);
    EXPECT_EQ(home->scrollBottomInset, 36);
    // A requested tab is taken but home stays in front while the bar is hidden.
    requestedMainTab().set(MainTab::settings);
    tree.flushLayout();
    EXPECT_EQ(requestedMainTab().value(), std::nullopt);
    EXPECT_EQ(shell->selected(), MainTab::settings);
    // The selection and the page in front are separate: selected() already says settings while
    // shownTab() holds to play until the bar appears.
    EXPECT_EQ(shell->shownTab(), MainTab::play);
    EXPECT_TRUE(hittable("page-home"));
    EXPECT_FALSE(hittable("page-settings"));
    EXPECT_FALSE(shell->watermarkShown());
    // Takes the shell off the tree before the next pass replaces it, and before the last one is
    // mounted again below.
    tree.setRoot(nullptr);
  }
  // Once onboarding is done the bar comes with the tab chosen meanwhile.
  onboarding.set(NeedsOnboarding::no);
  // The same shell object as in the last pass, so its settings selection has to survive being
  // unmounted.
  mount(shell);
  EXPECT_TRUE(shell->barShown());
  EXPECT_TRUE(hittable("page-settings"));
  EXPECT_TRUE(shell->watermarkShown());
  // The bar adds a fixed part to the 36 margin: 72 for the scroll inset, giving 108, and 48 for
  // the bar's top, giving 84.
  EXPECT_EQ(settings->scrollBottomInset, 72 + 36);
  EXPECT_EQ(settings->tabBarTop, 48 + 36);
}

TEST_F(Shell, BarGeometryAndScopeValues) {
  start(NeedsOnboarding::no);
  // Without a safe area the margin is 16, so the inset is 72 + 16 = 88 and the bar's top 48 + 16 =
  // 64.
  EXPECT_EQ(home->scrollBottomInset, 88);
  EXPECT_EQ(home->tabBarTop, 64);
  auto play = *tree.rectOf("main-tab-play"), friendsSlot = *tree.rectOf("main-tab-friends"),
       settingsSlot = *tree.rectOf("main-tab-settings");
  // 280 wide, centred, 8 inside the surface; bottom edge 16 above the screen's.
  EXPECT_DOUBLE_EQ(play.left, (400 - 280) / 2.0 + 8);
  EXPECT_DOUBLE_EQ(settingsSlot.right(), (400 + 280) / 2.0 - 8);
  // The slots share what the 8 padding on either side leaves: 264 / 3 = 88 each, the first from 68
  // to 156.
  EXPECT_DOUBLE_EQ(play.width, (280 - 16) / 3.0);
  EXPECT_DOUBLE_EQ(friendsSlot.left, play.right());
  // The bar's 70 less 8 above and 8 below.
  EXPECT_DOUBLE_EQ(play.height, 54);
  EXPECT_DOUBLE_EQ(play.bottom(), 800 - 16 - 8);
  EXPECT_DOUBLE_EQ(play.bottom() - 70 + 16, play.top);  // the bar is 70 high
  EXPECT_FALSE(shell->watermarkShown());
}

TEST_F(Shell, TappingSlotsSwitchesPagesKeepingThemAlive) {
  start(NeedsOnboarding::no);
  tap("main-tab-friends");
  EXPECT_EQ(shell->selected(), MainTab::friends);
  EXPECT_EQ(haptics.selectionClicks, 1);
  EXPECT_TRUE(hittable("page-friends"));
  EXPECT_FALSE(hittable("page-home"));
  EXPECT_TRUE(shell->watermarkShown());
  // The selected tab again: no haptic, nothing changes.
  tap("main-tab-friends");
  EXPECT_EQ(haptics.selectionClicks, 1);
  tap("main-tab-settings");
  tap("main-tab-play");
  // One click for each real switch: friends, settings, play. The repeated tap on friends added
  // none.
  EXPECT_EQ(haptics.selectionClicks, 3);
  EXPECT_TRUE(hittable("page-home"));
  EXPECT_FALSE(shell->watermarkShown());
  // Every page was built once and kept.
  EXPECT_EQ(home->builds, 1);
  // These pages were built once even though they were hidden and shown in between; a rebuild would
  // lose a page's state, such as its scroll position.
  EXPECT_EQ(friends->builds, 1);
  EXPECT_EQ(settings->builds, 1);
}

TEST_F(Shell, BackdropDriftGoesOnAcrossWatermarkChanges) {
  start(NeedsOnboarding::no);
  // The pointer is kept to compare identity: a backdrop made anew for the watermark would start
  // its drift again.
  paint::MenuBackdrop* backdrop = shell->backdrop();
  ASSERT_NE(backdrop, nullptr);
  EXPECT_FALSE(backdrop->watermark());
  settle(6000);  // a quarter of the way through the drift
  double before = backdrop->paintedDrift();
  EXPECT_GT(before, 0.2);
  tap("main-tab-friends");
  tree.flushLayout();
  // The same backdrop, now with its watermark, drifting on from where it was.
  EXPECT_EQ(shell->backdrop(), backdrop);
  EXPECT_TRUE(backdrop->watermark());
  // Equality is allowed because little or no time need pass around the tap. A restarted drift
  // would fall well below the earlier reading, which was above 0.2.
  EXPECT_GE(backdrop->paintedDrift(), before);
  tap("main-tab-play");
  tree.flushLayout();
  EXPECT_EQ(shell->backdrop(), backdrop);
  EXPECT_FALSE(backdrop->watermark());
}

TEST_F(Shell, RequestedTabIsConsumedWithoutHaptic) {
  start(NeedsOnboarding::no);
  // A request for the tab already in front must be cleared as well, or it would stay pending.
  requestedMainTab().set(MainTab::play);  // already shown
  tree.flushLayout();
  EXPECT_EQ(requestedMainTab().value(), std::nullopt);
  EXPECT_EQ(shell->selected(), MainTab::play);
  requestedMainTab().set(MainTab::settings);
  tree.flushLayout();
  EXPECT_EQ(requestedMainTab().value(), std::nullopt);
  EXPECT_EQ(shell->selected(), MainTab::settings);
  EXPECT_TRUE(hittable("page-settings"));
  // Two requests were taken and one changed the page, yet no click: the haptic belongs to taps on
  // the bar.
  EXPECT_EQ(haptics.selectionClicks, 0);
  // After the shell is gone, requests stay for a later shell.
  tree.setRoot(nullptr);
  tree.flushLayout();
  requestedMainTab().set(MainTab::friends);
  // With no shell mounted nothing consumes the value, so it can still be read.
  EXPECT_EQ(requestedMainTab().value(), MainTab::friends);
}

TEST_F(Shell, PillSlidesWithOvershootAndGlowPulses) {
  start(NeedsOnboarding::no);
  auto& bar = shell->tabBar();
  // The position is counted in slots: 0 is play, 1 friends, 2 settings, with fractions while the
  // pill slides.
  EXPECT_EQ(bar.pillPosition(), 0);
  EXPECT_EQ(bar.glow(), 0);
  EXPECT_EQ(bar.iconColor(MainTab::play), ChromeTabBar::kSelectedColor);
  tap("main-tab-settings");
  double most = 0;
  double glowAtHalf = 0;
  // Steps through the slide in 10 ms ticks, because the overshoot is a passing peak that a single
  // jump to the end would miss. The glow is sampled at 200 ms, where its pulse is at full
  // strength.
  for (int ms = 10; ms <= 400; ms += 10) {
    sched.advance(10ms);
    tree.flushLayout();
    most = std::max(most, bar.pillPosition());
    if (ms == 200) glowAtHalf = bar.glow();
  }
  EXPECT_GT(most, 2.0);  // overshoots the third slot slightly
  EXPECT_LT(most, 2.3);
  EXPECT_NEAR(glowAtHalf, 1.0, 0.05);
  // Another 100 ms past the sampled 400, so the pill rests exactly on its slot and the glow has
  // died away.
  settle(100);
  EXPECT_DOUBLE_EQ(bar.pillPosition(), 2);
  EXPECT_NEAR(bar.glow(), 0, 1e-9);
  EXPECT_EQ(bar.iconColor(MainTab::settings), ChromeTabBar::kSelectedColor);
  EXPECT_EQ(bar.iconColor(MainTab::play), ChromeTabBar::kIdleColor);
  // 264 x 54 is the inside of the bar, 280 x 70 less 8 on each side. Slots are 88 wide, so slot 2
  // starts at 176; the pill is inset 4 at the sides and 3 above and below, giving left 180, width
  // 80 and height 48.
  ui::Rect pill = ChromeTabBar::pillRect(2, {264, 54});
  EXPECT_DOUBLE_EQ(pill.left, 88 * 2 + 4);
  EXPECT_DOUBLE_EQ(pill.width, 80);
  EXPECT_DOUBLE_EQ(pill.top, 3);
  EXPECT_DOUBLE_EQ(pill.height, 48);
}

TEST_F(Shell, WithAnimationsDisabledThePillJumpsWithoutGlow) {
  // Set before the shell is made. No settle follows the tap, so the pill must already be at its
  // slot.
  ui::setAnimationsDisabled(true);
  start(NeedsOnboarding::no);
  tap("main-tab-friends");
  auto& bar = shell->tabBar();
  EXPECT_DOUBLE_EQ(bar.pillPosition(), 1);
  EXPECT_EQ(bar.glow(), 0);
  EXPECT_EQ(bar.iconColor(MainTab::friends), ChromeTabBar::kSelectedColor);
}

TEST_F(Shell, SpadeRepaintsOnlyWhenItsColourChanges) {
  start(NeedsOnboarding::no);
  paintTree();
  int first = shell->tabBar().spadePaints();
  EXPECT_GE(first, 1);
  // Time passes and the tree is painted again with the same tab selected; the spade's own count
  // must not move.
  settle(500);
  paintTree();
  EXPECT_EQ(shell->tabBar().spadePaints(), first);
  // Leaving play changes the spade's colour, which is what forces new paints.
  tap("main-tab-friends");
  settle(500);
  paintTree();
  EXPECT_GT(shell->tabBar().spadePaints(), first);
}

TEST_F(Shell, PagePushedOverTheShellReadsZeros) {
  onboarding.set(NeedsOnboarding::no);
  shell = make<MainTabShell>(MainTabShell::Options{home, friends, settings, &onboarding});
  auto nav = make<ui::Navigator>(sched);
  mount(nav);
  // The shell is mounted as a route, so the page pushed later is its sibling under the navigator
  // and not its descendant.
  nav->push(make<ui::PageRoute>([&] { return shell; }));
  settle(400);
  EXPECT_EQ(home->tabBarTop, 64);
  auto pushed = make<ScopePage>("pushed");
  nav->push(make<ui::PageRoute>([&] { return pushed; }));
  settle(400);
  EXPECT_FALSE(pushed->inside);
  // Zero and not the initial -1: the page was built and the lookup fell back to 0 outside a shell.
  EXPECT_EQ(pushed->tabBarTop, 0);
  EXPECT_EQ(pushed->scrollBottomInset, 0);
}

TEST(MainTabNames, LabelsAndKeys) {
  EXPECT_STREQ(mainTabLabel(MainTab::play), "Play");
  EXPECT_STREQ(mainTabLabel(MainTab::friends), "Friends");
  EXPECT_STREQ(mainTabLabel(MainTab::settings), "Settings");
  EXPECT_EQ(mainTabKey(MainTab::settings), "main-tab-settings");
}

}  // namespace
}  // namespace zepo::screens
