/*
 * Exercises two task schedulers: one whose clock moves when a test advances it, and one that runs
 * on a GLib main context in real time. Timers are tested on the virtual clock, where a deadline
 * can be approached to the millisecond. The GLib tests iterate a private context until a condition
 * holds or a time limit passes. Both schedulers are checked for ordering, cancellation and what
 * happens when a task throws, and the last tests cover the log capture and error sink that such
 * checks depend on.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/rt/error_sink.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/rt/log.hpp"
#include "app/rt/timer.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace std::chrono_literals;
using zepo::rt::Micros;

namespace {

TEST(VirtualScheduler, RunsDueTasksInTimeOrderAndPostsFirstInFirstOut) {
  zepo::rt::VirtualScheduler s;
  std::vector<std::string> seen;
  s.schedule(30ms, [&] { seen.push_back("t30"); });
  s.schedule(10ms, [&] { seen.push_back("t10a"); });
  s.post([&] { seen.push_back("p1"); });
  s.schedule(10ms, [&] { seen.push_back("t10b"); });
  s.post([&] {
    seen.push_back("p2");
    s.post([&] { seen.push_back("p3"); });
  });
  EXPECT_TRUE(seen.empty()) << "nothing runs inside the scheduling call";
  // The task posted from inside p2 runs in the same call, which makes three. The clock stands
  // still, so the timed tasks remain pending.
  EXPECT_EQ(s.runUntilIdle(), 3u);
  EXPECT_EQ(seen, (std::vector<std::string>{"p1", "p2", "p3"}));
  // Both 10 ms tasks run in the order they were scheduled, giving 3 + 2 = 5 entries. The clock is
  // then at 10 ms; another 19 ms stops just short of the task due at 30.
  s.advance(10ms);
  EXPECT_EQ(seen.back(), "t10b");
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(s.monotonic(), Micros(10ms));
  s.advance(19ms);
  EXPECT_EQ(seen.size(), 5u);
  s.advance(1ms);
  EXPECT_EQ(seen.back(), "t30");
}

TEST(VirtualScheduler, TasksSeeTheirOwnDueTimeAndCancelWorks) {
  zepo::rt::VirtualScheduler s;
  // Starts at -1 so that a task that did not run cannot be mistaken for one that ran at time zero.
  Micros at{-1};
  s.schedule(5ms, [&] { at = s.monotonic(); });
  auto id = s.schedule(7ms, [] { FAIL(); });
  EXPECT_TRUE(s.cancel(id));
  EXPECT_FALSE(s.cancel(id));
  // Although the advance covers a whole second, the clock stops at each due time on the way, so
  // the task reads 5 ms and not 1 s.
  s.advance(1s);
  EXPECT_EQ(at, Micros(5ms));
  EXPECT_EQ(s.pendingCount(), 0u);
}

TEST(VirtualScheduler, WallTimeMovesWithVirtualTimeAndCanBeSet) {
  zepo::rt::VirtualScheduler s;
  auto start = s.nowEpochMs();
  s.advance(1500ms);
  EXPECT_EQ(s.nowEpochMs() - start, 1500);
  // Setting the wall clock makes it jump; later advances add to the new value, so 1000 becomes
  // 1005.
  s.setWallTime(zepo::rt::WallTime(std::chrono::milliseconds(1000)));
  EXPECT_EQ(s.nowEpochMs(), 1000);
  s.advance(5ms);
  EXPECT_EQ(s.nowEpochMs(), 1005);
}

// By default a task's exception leaves runUntilIdle. With reporting on, it goes to the error sink
// and the next task still runs. The first task is dropped after throwing: the second run records
// "bang" alone.
TEST(VirtualScheduler, ThrowingTaskPropagatesOrIsReported) {
  zepo::rt::VirtualScheduler s;
  s.post([] { throw std::runtime_error("boom"); });
  EXPECT_THROW(s.runUntilIdle(), std::runtime_error);
  zepo::rt::RecordingErrorSink sink;
  zepo::rt::ScopedErrorSink scope(sink);
  s.reportErrors(true);
  bool after = false;
  s.post([] { throw std::runtime_error("bang"); });
  s.post([&] { after = true; });
  s.runUntilIdle();
  EXPECT_TRUE(after);
  ASSERT_EQ(sink.entries().size(), 1u);
  EXPECT_EQ(sink.entries()[0].message, "bang");
}

// The task schedules itself again each second and would keep the queue filled forever. The limit
// includes its end point, so it runs at 1 s through 10 s, ten times.
TEST(VirtualScheduler, RunAllStopsAtTheLimit) {
  zepo::rt::VirtualScheduler s;
  int n = 0;
  std::function<void()> again = [&] {
    ++n;
    s.schedule(1s, again);
  };
  s.schedule(1s, again);
  s.runAll(10s);
  EXPECT_EQ(n, 10);
}

TEST(Timer, OneShotRestartCancelAndDestruction) {
  zepo::rt::VirtualScheduler s;
  int fired = 0;
  {
    zepo::rt::Timer t(s);
    t.start(100ms, [&] { ++fired; });
    EXPECT_TRUE(t.active());
    s.advance(50ms);
    // Restarting at 50 ms moves the deadline to 150 ms. At 110 ms the first callback would already
    // have fired, and at 150 ms the second adds its 10.
    t.start(100ms, [&] { fired += 10; });  // replaces the first
    s.advance(60ms);
    EXPECT_EQ(fired, 0);
    s.advance(40ms);
    EXPECT_EQ(fired, 10);
    EXPECT_FALSE(t.active());
    // Left pending on purpose: the timer is destroyed before these 10 ms pass, which must cancel
    // the task.
    t.start(10ms, [&] { ++fired; });
  }
  s.advance(1s);
  EXPECT_EQ(fired, 10) << "a destroyed timer never fires";
}

// The callback cancels the timer that is calling it. In 60 s there would be room for twelve
// firings, but it stops after the third.
TEST(Timer, PeriodicFiresEachPeriodAndCanCancelItself) {
  zepo::rt::VirtualScheduler s;
  zepo::rt::Timer t(s);
  std::vector<Micros> at;
  t.startPeriodic(5s, [&] {
    at.push_back(s.monotonic());
    if (at.size() == 3) t.cancel();
  });
  s.advance(60s);
  EXPECT_EQ(at, (std::vector<Micros>{Micros(5s), Micros(10s), Micros(15s)}));
  EXPECT_FALSE(t.active());
}

// Gives each test its own main context, made the thread's default for the duration, so sources
// from elsewhere do not mix in. A test's scheduler is a local of its body and is therefore
// destroyed before TearDown releases the context.
class GlibSchedulerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = g_main_context_new();
    g_main_context_push_thread_default(context_);
  }
  void TearDown() override {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // Iterates the context until `done` or about two seconds passed.
  template <class P>
  void spinUntil(P done) {
    // GLib's monotonic time is in microseconds. The iteration blocks until a source is ready
    // instead of burning processor time, and the condition is tested again between iterations.
    gint64 end = g_get_monotonic_time() + 2'000'000;
    while (!done() && g_get_monotonic_time() < end) g_main_context_iteration(context_, TRUE);
  }
  GMainContext* context_ = nullptr;
};

TEST_F(GlibSchedulerTest, RunsPostedAndTimedTasksOnTheLoopAndCancels) {
  zepo::rt::GlibScheduler s(context_);
  std::vector<std::string> seen;
  s.schedule(20ms, [&] { seen.push_back("timer"); });
  auto cancelled = s.schedule(5ms, [&] { seen.push_back("cancelled"); });
  s.post([&] { seen.push_back("post"); });
  EXPECT_TRUE(seen.empty());
  EXPECT_TRUE(s.cancel(cancelled));
  auto start = s.monotonic();
  spinUntil([&] { return seen.size() >= 2; });
  // The post was made last but runs first, because the timer has to wait for its 20 ms. The
  // cancelled task, due earlier, leaves no trace.
  EXPECT_EQ(seen, (std::vector<std::string>{"post", "timer"}));
  EXPECT_GE(s.monotonic() - start, Micros(20ms));
  EXPECT_EQ(s.pendingCount(), 0u);
}

// GLib is C code, and an exception must not unwind through it, so the scheduler has to catch at
// the callback. The second post shows that the loop carries on.
TEST_F(GlibSchedulerTest, ExceptionsGoToTheErrorSinkNotIntoGlib) {
  zepo::rt::RecordingErrorSink sink;
  zepo::rt::ScopedErrorSink scope(sink);
  zepo::rt::GlibScheduler s(context_);
  bool after = false;
  s.post([] { throw std::runtime_error("from a callback"); });
  s.post([&] { after = true; });
  spinUntil([&] { return after; });
  ASSERT_EQ(sink.entries().size(), 1u);
  EXPECT_EQ(sink.entries()[0].message, "from a callback");
}

// In GLib a lower number means a higher priority: default is 0, high idle 100 and default idle
// 200. The sources are added in nearly the reverse order, so the expected sequence can come only
// from their priorities.
TEST_F(GlibSchedulerTest, PrioritisedPostsRunBetweenDefaultAndLowerSourcesAndStayGuarded) {
  zepo::rt::RecordingErrorSink sink;
  zepo::rt::ScopedErrorSink scope(sink);
  zepo::rt::GlibScheduler s(context_);
  std::vector<std::string> seen;
  GSource* low = g_idle_source_new();
  g_source_set_priority(low, G_PRIORITY_DEFAULT_IDLE);
  // GLib takes a plain function pointer, so the lambda cannot capture; the list travels through
  // the data argument instead.
  g_source_set_callback(
      low, [](gpointer data) -> gboolean {
        static_cast<std::vector<std::string>*>(data)->push_back("low");
        return G_SOURCE_REMOVE;
      },
      &seen, nullptr);
  g_source_attach(low, context_);
  // Attaching gave the context its own reference. Dropping this one leaves the context as the
  // owner, and the source is freed once it removes itself.
  g_source_unref(low);
  s.postWithPriority(G_PRIORITY_HIGH_IDLE, [&] {
    seen.push_back("high idle");
    throw std::runtime_error("first frame failed");
  });
  s.post([&] { seen.push_back("default"); });
  auto cancelled = s.postWithPriority(G_PRIORITY_HIGH_IDLE, [&] { seen.push_back("cancelled"); });
  EXPECT_TRUE(s.cancel(cancelled));
  spinUntil([&] { return seen.size() >= 3; });
  EXPECT_EQ(seen, (std::vector<std::string>{"default", "high idle", "low"}));
  ASSERT_EQ(sink.entries().size(), 1u);
  EXPECT_EQ(sink.entries()[0].message, "first frame failed");
  EXPECT_EQ(s.pendingCount(), 0u);
}

TEST_F(GlibSchedulerTest, DestructionCancelsPendingTasks) {
  bool ran = false;
  {
    zepo::rt::GlibScheduler s(context_);
    s.schedule(1ms, [&] { ran = true; });
    s.post([&] { ran = true; });
  }
  // Iterates for 30 ms, well past the 1 ms timer. The calls do not block, because a context with
  // no source left could otherwise wait forever.
  gint64 end = g_get_monotonic_time() + 30'000;
  while (g_get_monotonic_time() < end) g_main_context_iteration(context_, FALSE);
  EXPECT_FALSE(ran);
}

TEST(Log, CaptureCollectsLinesAndNests) {
  zepo::rt::LogCapture outer;
  zepo::rt::debugPrint("one");
  {
    // The innermost capture takes the lines while it exists, and the outer one resumes afterwards,
    // so "two" does not reach it.
    zepo::rt::LogCapture inner;
    zepo::rt::debugPrint("two");
    EXPECT_EQ(inner.lines(), (std::vector<std::string>{"two"}));
  }
  zepo::rt::debugPrint("three");
  EXPECT_EQ(outer.lines(), (std::vector<std::string>{"one", "three"}));
  // Counts lines that contain the text, not occurrences: "one" and "three" make 2 although "three"
  // has the letter twice.
  EXPECT_EQ(outer.count("e"), 2u);
}

TEST(ErrorSink, DefaultSinkLogsContextAndMessage) {
  zepo::rt::LogCapture log;
  // runGuarded swallows the exception, returns false and hands the context and message to the
  // sink, which joins them with a colon. It returns true when nothing was thrown.
  EXPECT_FALSE(zepo::rt::runGuarded("Thing.load failed", [] { throw std::runtime_error("disk"); }));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{"Thing.load failed: disk"}));
  EXPECT_TRUE(zepo::rt::runGuarded("x", [] {}));
}

}  // namespace
