// Curves and controllers at fixed times in virtual time.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/ui/animation.hpp"

namespace zepo::ui {
namespace {

using std::chrono::milliseconds;

TEST(Curves, StandardCubicsAtFixedPoints) {
  struct Case {
    const char* name;
    Curve c;
    double t, expected;
  };
  // Expected values solved from the control points (x(s) = t, then y(s)).
  const Case cases[] = {
      {"linear", curves::linear, 0.3, 0.3},
      {"ease-in-out symmetric", curves::easeInOut, 0.5, 0.5},
      {"ease-in-out cubic", curves::easeInOutCubic, 0.5, 0.516875},
      {"ease-in", curves::easeIn, 0.5, 0.31535681},
      {"ease-out", curves::easeOut, 0.5, 0.68464319},
      {"ease-out cubic", curves::easeOutCubic, 0.5, 0.87509412},
      {"ease-out-back overshoots", curves::easeOutBack, 0.5, 1.06755269},
      {"ends", curves::easeOutBack, 1.0, 1.0},
      {"starts", curves::easeIn, 0.0, 0.0},
      {"interval before", curves::interval(0.25, 0.75), 0.2, 0.0},
      {"interval middle", curves::interval(0.25, 0.75), 0.5, 0.5},
      {"flipped ease-in is ease-out", curves::flipped(curves::easeIn), 0.5, 0.68464319},
  };
  for (const auto& c : cases) EXPECT_NEAR(c.c(c.t), c.expected, 1e-6) << c.name;
}

// Members are built in this order and destroyed in reverse, so the ticker is made from a scheduler
// that already exists and the scope ends before its ticker does.
struct VirtualTime : ::testing::Test {
  rt::VirtualScheduler sched;
  SchedulerTicker ticker{sched, milliseconds(10)};
  ScopedTicker scope{ticker};
  // The switch is set through a free function, not held by the fixture, so without this reset a
  // test that disables animations would affect the ones after it.
  void TearDown() override { setAnimationsDisabled(false); }
};

TEST_F(VirtualTime, ControllerValuesAtFixedTimes) {
  AnimationController c(milliseconds(400));
  std::vector<AnimationStatus> statuses;
  c.addStatusListener([&](AnimationStatus s) { statuses.push_back(s); });
  bool done = false;
  c.forward(std::nullopt, [&] { done = true; });
  EXPECT_EQ(c.status(), AnimationStatus::forward);
  sched.advance(milliseconds(100));
  EXPECT_DOUBLE_EQ(c.value(), 0.25);
  sched.advance(milliseconds(200));
  EXPECT_DOUBLE_EQ(c.value(), 0.75);
  EXPECT_FALSE(done);
  sched.advance(milliseconds(100));
  EXPECT_DOUBLE_EQ(c.value(), 1.0);
  EXPECT_TRUE(done);
  EXPECT_FALSE(c.isAnimating());
  EXPECT_EQ(statuses, (std::vector<AnimationStatus>{AnimationStatus::forward, AnimationStatus::completed}));
  // Reverse from the end takes the whole duration; from half way, half of it.
  c.reverse(0.5);
  // 100 of the 400 ms take 0.25 off the starting 0.5; another 100 ms reach 0.
  sched.advance(milliseconds(100));
  EXPECT_DOUBLE_EQ(c.value(), 0.25);
  sched.advance(milliseconds(100));
  EXPECT_DOUBLE_EQ(c.value(), 0.0);
  EXPECT_EQ(c.status(), AnimationStatus::dismissed);
  // A finished controller leaves the ticker by itself, while it is still alive.
  EXPECT_EQ(ticker.activeCount(), 0u);
}

TEST_F(VirtualTime, AnimateToWithCurveAndRepeat) {
  AnimationController c(milliseconds(400));
  // The duration given here replaces the controller's 400 ms, so 100 ms is t = 0.5 on the curve.
  c.animateTo(1.0, milliseconds(200), curves::easeOutCubic);
  sched.advance(milliseconds(100));
  EXPECT_NEAR(c.value(), 0.87509412, 1e-6);
  sched.advance(milliseconds(100));
  EXPECT_DOUBLE_EQ(c.value(), 1.0);

  AnimationController loop(milliseconds(100));
  loop.repeat(true);
  sched.advance(milliseconds(50));
  EXPECT_DOUBLE_EQ(loop.value(), 0.5);
  sched.advance(milliseconds(100));  // at the top after 100 ms, half way back after 150
  EXPECT_DOUBLE_EQ(loop.value(), 0.5);
  EXPECT_EQ(loop.status(), AnimationStatus::reverse);
  loop.stop();
  EXPECT_FALSE(loop.isAnimating());
}

TEST_F(VirtualTime, DestroyedControllerStopsTicking) {
  int notified = 0;
  {
    AnimationController c(milliseconds(100));
    c.addListener([&] { ++notified; });
    c.forward();
    sched.advance(milliseconds(20));
  }
  // Read after the controller is gone, 20 ms into its run; the next 200 ms outlast the remaining
  // 80, so a leftover tick would show in the count.
  int before = notified;
  sched.advance(milliseconds(200));
  EXPECT_EQ(notified, before);
  EXPECT_EQ(ticker.activeCount(), 0u);
}

TEST_F(VirtualTime, ImplicitTweenAnimatesFromWhereItIs) {
  int changes = 0;
  AnimatedValue<double> lift(0.0, milliseconds(150), curves::linear, [&] { ++changes; });
  lift.animateTo(30);
  sched.advance(milliseconds(50));
  EXPECT_DOUBLE_EQ(lift.value(), 10);
  lift.animateTo(0);  // turns round from 10, over the whole duration
  // 60 of 150 ms is 0.4 of the way from 10 to 0, which leaves 6.
  sched.advance(milliseconds(60));
  EXPECT_DOUBLE_EQ(lift.value(), 6);
  sched.advance(milliseconds(90));
  EXPECT_DOUBLE_EQ(lift.value(), 0);
  EXPECT_GT(changes, 0);

  AnimatedValue<Color> color(Color(0xFF000000), milliseconds(100));
  color.animateTo(Color(0xFFFFFFFF));
  // Half way, each colour channel is 127.5 and rounds up to 0x80; alpha is 0xFF at both ends.
  sched.advance(milliseconds(50));
  EXPECT_EQ(color.value(), Color(0xFF808080));
}

TEST_F(VirtualTime, DisabledAnimationsJumpToTheEnd) {
  setAnimationsDisabled(true);
  AnimatedValue<double> v(0.0, milliseconds(300));
  v.animateTo(1);
  // No virtual time passes after animateTo, so the end value must be in place when that call
  // returns.
  EXPECT_DOUBLE_EQ(v.value(), 1);
  EXPECT_FALSE(v.isAnimating());
  EXPECT_EQ(ticker.activeCount(), 0u);
}

}  // namespace
}  // namespace zepo::ui
