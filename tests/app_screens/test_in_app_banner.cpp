// The in-app banner in virtual time: showing over the navigator's overlay,
// the six-second countdown, replacement by a newer banner, taps, and drags
// that snap back or dismiss.
#include <gtest/gtest.h>

#include "app/screens/in_app_banner.hpp"
#include "app_screens/screen_harness.hpp"

namespace zepo::screens {
namespace {

using std::chrono::milliseconds;

// Drives the in-app banner through a navigator that holds one empty page. show places a banner,
// the tests then advance virtual time or send pointer events, and the number of overlay entries
// tells whether it is still up. The current banner is reached through static functions of
// InAppBanner, not through the fixture, so the destructor dismisses it to keep one test's banner
// out of the next.
struct Banner : testing::ScreenHarness {
  std::shared_ptr<ui::Navigator> nav = ui::make<ui::Navigator>(sched);
  int taps = 0;

  Banner() {
    mount(nav);
    nav->push(ui::make<ui::PageRoute>([] { return ui::make<ui::SizedBox>(); }));
    settle();
  }
  ~Banner() override {
    // Done while nav and the scheduler still exist, since the members are destroyed only after
    // this body.
    InAppBanner::dismiss();
    tree.flushLayout();
  }
  void show(const std::string& title = "Friend request") {
    // The title is the last argument and the subtitle comes before it. The callback counts into
    // this fixture, which therefore has to outlive the banner.
    InAppBanner::showOn(nav.get(), ui::make<ui::SizedBox>(), [this] { ++taps; }, "Ana wants to be friends", title);
    tree.flushLayout();
  }
  std::size_t entries() const { return nav->overlay().entries().size(); }
  // A vertical drag from the banner's centre by `dy` over `steps` moves of `stepMs` each.
  void drag(double dy, int steps, int stepMs) {
    auto r = tree.rectOf(InAppBannerCard::kKey);
    ASSERT_TRUE(r.has_value());
    ui::Point p = r->center();
    send(ui::PointerKind::down, p);
    // Distance and speed are set apart: dy = -28 in 2 steps of 8 ms moves 14 px per 8 ms, while dy
    // = -20 in 10 steps of 100 ms moves 2 px per 100 ms.
    for (int i = 1; i <= steps; ++i) {
      sched.advance(milliseconds(stepMs));
      send(ui::PointerKind::move, {p.x, p.y + dy * i / steps});
    }
    // The release comes one step after the last move, at the same place.
    sched.advance(milliseconds(stepMs));
    send(ui::PointerKind::up, {p.x, p.y + dy});
    sched.runUntilIdle();
    tree.flushLayout();
  }
};

// The fixture's navigator is not registered as the root one, so show finds none, and showOn is
// given null. Both must return without leaving a current banner.
TEST_F(Banner, WithoutARootNavigatorNothingIsShown) {
  InAppBanner::show(ui::make<ui::SizedBox>(), [] {}, "subtitle", "title");
  InAppBanner::showOn(nullptr, ui::make<ui::SizedBox>(), [] {}, "subtitle", "title");
  EXPECT_EQ(InAppBanner::current(), nullptr);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(Banner, SitsAtTheTopAndGoesAfterSixSeconds) {
  show();
  ASSERT_EQ(entries(), 1u);
  auto r = tree.rectOf(InAppBannerCard::kKey);
  ASSERT_TRUE(r.has_value());
  EXPECT_DOUBLE_EQ(r->left, 16);
  EXPECT_DOUBLE_EQ(r->top, 8);
  // The window is 400 wide, with a margin of 16 on each side.
  EXPECT_DOUBLE_EQ(r->width, 400 - 32);
  auto card = InAppBanner::current();
  EXPECT_DOUBLE_EQ(card->remaining(), 1.0);

  settle(3000);
  EXPECT_NEAR(card->remaining(), 0.5, 0.01);
  EXPECT_EQ(entries(), 1u);
  // 3000 + 2900 = 5900 ms, just short of the end; the next 200 ms pass it.
  settle(2900);
  EXPECT_EQ(entries(), 1u);
  settle(200);
  EXPECT_EQ(entries(), 0u);
  EXPECT_EQ(InAppBanner::current(), nullptr);
  EXPECT_EQ(taps, 0);
}

TEST_F(Banner, ASecondBannerReplacesTheFirstAndCountsFromSixSeconds) {
  show("Friend request");
  settle(4000);
  show("2v2 invite");
  ASSERT_EQ(entries(), 1u);
  EXPECT_EQ(InAppBanner::current()->title(), "2v2 invite");
  EXPECT_DOUBLE_EQ(InAppBanner::current()->remaining(), 1.0);
  settle(3000);  // past the first banner's end: the new one stays
  EXPECT_EQ(entries(), 1u);
  // 3000 + 3100 = 6100 ms since the second banner appeared, so its own six seconds are over.
  settle(3100);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(Banner, ATapRunsTheActionOnceAndRemovesTheBanner) {
  show();
  tap(InAppBannerCard::kKey);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(entries(), 0u);
  // Runs past the six seconds to show that the countdown of a tapped banner does nothing more.
  settle(7000);
  EXPECT_EQ(taps, 1);
  EXPECT_EQ(entries(), 0u);
}

TEST_F(Banner, DragsSnapBackOrDismiss) {
  struct Case {
    const char* name;
    double dy;
    int steps, stepMs;
    bool dismissed;
  };
  // The first two cases take the same time, so distance decides: 20 px stays, 40 px goes. The
  // third covers only 28 px but in two quick moves, so speed decides.
  for (const Case& c : {Case{"slow 20 px up snaps back", -20, 10, 100, false},
                        Case{"slow 40 px up dismisses", -40, 10, 100, true},
                        Case{"quick upward fling dismisses", -28, 2, 8, true},
                        Case{"downward drag stays put", 60, 10, 100, false}}) {
    SCOPED_TRACE(c.name);
    show();
    auto card = InAppBanner::current();
    drag(c.dy, c.steps, c.stepMs);
    EXPECT_EQ(entries(), c.dismissed ? 0u : 1u);
    if (!c.dismissed) { EXPECT_DOUBLE_EQ(card->offset(), 0); }
    EXPECT_EQ(taps, 0);
    // Removes a banner that stayed, so the next case starts with none.
    InAppBanner::dismiss();
    tree.flushLayout();
  }
}

TEST_F(Banner, TheCardFollowsAnUpwardDragUpTo120Pixels) {
  show();
  auto card = InAppBanner::current();
  auto r = tree.rectOf(InAppBannerCard::kKey);
  ASSERT_TRUE(r.has_value());
  ui::Point p = r->center();
  send(ui::PointerKind::down, p);
  // The last move asks for 200 px, but the card stops at 120, which puts its top at 8 - 120 =
  // -112.
  for (double dy : {-30.0, -60.0, -200.0}) {
    sched.advance(milliseconds(100));
    send(ui::PointerKind::move, {p.x, p.y + dy});
  }
  EXPECT_DOUBLE_EQ(card->offset(), -120);
  EXPECT_DOUBLE_EQ(tree.rectOf(InAppBannerCard::kKey)->top, 8 - 120);
  send(ui::PointerKind::up, {p.x, p.y - 200});
  EXPECT_EQ(entries(), 0u);
}

}  // namespace
}  // namespace zepo::screens
