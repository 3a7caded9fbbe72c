// A slow loop that sleeps on the scheduler between its visible steps, in
// virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/rt/virtual_scheduler.hpp"
#include "app/ui/stepped_loop.hpp"

namespace zepo::ui {
namespace {

using std::chrono::milliseconds;
using rt::Micros;

// A picture painted in eighths of the value, like the menu backdrop's drift,
// over runs of 24 s.
struct Eighths : ::testing::Test {
  rt::VirtualScheduler sched;
  double shown = 0;
  struct Step {
    Micros at;
    double value;
  };
  std::vector<Step> steps;
  std::unique_ptr<SteppedLoop> loop = std::make_unique<SteppedLoop>(
      sched, milliseconds(24000), [this](double v) { return eighth(v) != shown; },
      [this](double v) {
        steps.push_back({sched.monotonic(), v});
        shown = eighth(v);
      });
  static double eighth(double v) { return std::round(v * 8) / 8; }
};

TEST_F(Eighths, WakesOnlyWhenTheNextEighthIsDueAndAtEachEndOfARun) {
  loop->start();
  EXPECT_EQ(sched.pendingCount(), 1u);
  sched.advance(milliseconds(48000));
  // Up: the value reaches 0.5/8, 1.5/8 ... 7.5/8 every 3 s from 1.5 s, and 1
  // at 24 s; down again likewise from 25.5 s, and 0 at 48 s.
  std::vector<double> expectedAt;
  for (int i = 0; i < 8; ++i) expectedAt.push_back(1500 + 3000 * i);
  expectedAt.push_back(24000);
  for (int i = 0; i < 8; ++i) expectedAt.push_back(25500 + 3000 * i);
  expectedAt.push_back(48000);
  ASSERT_EQ(steps.size(), expectedAt.size());
  for (size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(i);
    const double ms = double(steps[i].at.count()) / 1000;
    // Never early, and at most the loop's resolution late.
    EXPECT_GE(ms, expectedAt[i]);
    EXPECT_LE(ms, expectedAt[i] + 1);
  }
  EXPECT_EQ(steps[8].value, 1.0);
  EXPECT_EQ(steps[17].value, 0.0);
  EXPECT_EQ(shown, 0.0);
  EXPECT_EQ(sched.pendingCount(), 1u);
}

TEST_F(Eighths, ValuesAtFixedTimesAndAHeldValueResumesUpwards) {
  struct Case {
    int ms;
    double value;
  };
  const Case cases[] = {{6000, 0.25}, {24000, 1.0}, {30000, 0.75}, {48000, 0.0}, {54000, 0.25}};
  loop->start();
  int at = 0;
  for (const Case& c : cases) {
    sched.advance(milliseconds(c.ms - at));
    at = c.ms;
    EXPECT_NEAR(loop->value(), c.value, 1e-9) << c.ms;
  }
  // Held at 0.25: nothing is pending and the value stays.
  loop->stop();
  EXPECT_FALSE(loop->running());
  EXPECT_EQ(sched.pendingCount(), 0u);
  sched.advance(milliseconds(5000));
  EXPECT_NEAR(loop->value(), 0.25, 1e-9);
  // Started again it runs from there to 1 in a whole run (24 s).
  loop->start();
  sched.advance(milliseconds(12000));
  EXPECT_NEAR(loop->value(), 0.625, 1e-9);
  sched.advance(milliseconds(12000));
  EXPECT_NEAR(loop->value(), 1.0, 1e-9);
  // From 1 it starts at 0.
  loop->stop();
  loop->start();
  EXPECT_NEAR(loop->value(), 0.0, 1e-9);
}

TEST_F(Eighths, AMutedLoopSleepsAndGoesOnTheWayItWasGoing) {
  // Muted on its way down at 0.75: no timer, the value stands; let go, it
  // goes on down from 0.75 (not up, as a restart would).
  loop->start();
  sched.advance(milliseconds(30000));
  ASSERT_NEAR(loop->value(), 0.75, 1e-9);
  loop->setMuted(true);
  EXPECT_TRUE(loop->running());
  EXPECT_EQ(sched.pendingCount(), 0u);
  const size_t stepsBefore = steps.size();
  EXPECT_EQ(sched.advance(milliseconds(60000)), 0u);
  EXPECT_EQ(steps.size(), stepsBefore);
  EXPECT_NEAR(loop->value(), 0.75, 1e-9);
  loop->setMuted(false);
  sched.advance(milliseconds(6000));
  EXPECT_NEAR(loop->value(), 0.5, 1e-9);
  ASSERT_GT(steps.size(), stepsBefore);
  EXPECT_EQ(eighth(steps.back().value), 0.5);
  // Started while muted, it waits to be let go before its first step.
  loop = std::make_unique<SteppedLoop>(
      sched, milliseconds(24000), [this](double v) { return eighth(v) != shown; },
      [this](double v) { steps.push_back({sched.monotonic(), v}); });
  loop->setMuted(true);
  loop->start();
  EXPECT_EQ(sched.advance(milliseconds(10000)), 0u);
  EXPECT_NEAR(loop->value(), 0.0, 1e-9);
  loop->setMuted(false);
  sched.advance(milliseconds(12000));
  EXPECT_NEAR(loop->value(), 0.5, 1e-9);
}

TEST_F(Eighths, AStepMayStopOrEndTheLoop) {
  // Stopped by its step: nothing stays pending.
  std::unique_ptr<SteppedLoop> stopping;
  stopping = std::make_unique<SteppedLoop>(
      sched, milliseconds(1000), [](double v) { return v > 0.5; }, [&](double) { stopping->stop(); });
  stopping->start();
  sched.advance(milliseconds(600));
  EXPECT_FALSE(stopping->running());
  EXPECT_EQ(sched.pendingCount(), 0u);
  // Destroyed by its step: the loop does not touch itself afterwards.
  std::unique_ptr<SteppedLoop> ending;
  ending = std::make_unique<SteppedLoop>(
      sched, milliseconds(1000), [](double v) { return v > 0.5; }, [&](double) { ending.reset(); });
  ending->start();
  sched.advance(milliseconds(600));
  EXPECT_EQ(ending, nullptr);
  EXPECT_EQ(sched.pendingCount(), 0u);
}

}  // namespace
}  // namespace zepo::ui
