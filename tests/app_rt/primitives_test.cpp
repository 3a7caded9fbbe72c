/*
 * Checks the small asynchronous building blocks: change notification, a replaceable handler,
 * lifetime guards, and promises with their futures. Much of it concerns callbacks that outlive
 * what they refer to, so tests destroy or replace the owner first and then trigger the callback.
 * Future continuations run from the virtual scheduler's loop, which lets a test look at the state
 * between completing a promise and running what follows. Errors nobody handles go to the installed
 * error sink, and a recording sink replaces it where a test counts them.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/future.hpp"
#include "app/rt/handler_slot.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace std::chrono_literals;
using namespace zepo::rt;

namespace {

TEST(ChangeNotifier, NotifiesOverASnapshot) {
  ChangeNotifier n;
  std::vector<std::string> seen;
  // Declared ahead of the first listener, which captures it by reference; the real id is assigned
  // before notifyListeners runs.
  ChangeNotifier::ListenerId b = 0;
  n.addListener([&] {
    seen.push_back("a");
    n.removeListener(b);                            // removed during notify: skipped
    n.addListener([&] { seen.push_back("late"); });  // added during notify: next time
  });
  b = n.addListener([&] { seen.push_back("b"); });
  n.addListener([&] { seen.push_back("c"); });
  n.notifyListeners();
  // A single notification gives "a" and "c": "b" was removed before its turn and "late" joined
  // after the pass had begun.
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "c"}));
}

TEST(ChangeNotifier, ThrowingListenerIsReportedAndOthersRun) {
  RecordingErrorSink sink;
  // Routes errors to the recording sink until the end of the scope. The sink is declared first so
  // that it outlives the redirection.
  ScopedErrorSink scope(sink);
  ChangeNotifier n;
  int calls = 0;
  n.addListener([] { throw std::runtime_error("listener"); });
  n.addListener([&] { ++calls; });
  n.notifyListeners();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(sink.entries().size(), 1u);
}

TEST(ChangeNotifier, SubscriptionRemovesAndSurvivesTheNotifier) {
  int calls = 0;
  ListenerSubscription keep;
  {
    ChangeNotifier n;
    {
      // The subscription removes its listener when the inner block ends, so the second
      // notification leaves the count at 1.
      auto sub = n.listen([&] { ++calls; });
      n.notifyListeners();
      EXPECT_TRUE(sub.active());
    }
    n.notifyListeners();
    EXPECT_EQ(calls, 1);
    keep = n.listen([&] { ++calls; });
    // After disposal, notifying does nothing even though `keep` still holds a registered listener.
    n.disposeNotifier();
    n.notifyListeners();
    EXPECT_EQ(calls, 1);
  }
  keep.reset();  // the notifier is gone: nothing happens
  EXPECT_FALSE(keep.active());
}

// The first listener deletes the notifier while its own notifyListeners is still on the stack. The
// loop has to notice this and return without touching its members or calling the second listener.
TEST(ChangeNotifier, ListenerMayDestroyTheNotifier) {
  auto n = std::make_unique<ChangeNotifier>();
  int later = 0;
  n->addListener([&] { n.reset(); });
  n->addListener([&] { ++later; });
  n->notifyListeners();
  EXPECT_EQ(n, nullptr);
  EXPECT_EQ(later, 0);
}

// set replaces the current handler and returns a detach function tied to that one registration. A
// detach whose handler has since been replaced, cleared or already detached must leave the present
// handler alone.
TEST(HandlerSlot, DetachUndoesOnlyItsOwnRegistration) {
  HandlerSlot<void(int)> slot;
  int a = 0, b = 0;
  auto detachA = slot.set([&](int v) { a += v; });
  auto detachB = slot.set([&](int v) { b += v; });
  detachA();  // stale: B stays
  // call reports whether a handler was there to run; B alone receives the 2.
  EXPECT_TRUE(slot.call(2));
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 2);
  detachB();
  EXPECT_FALSE(slot.isSet());
  auto detachC = slot.set([&](int v) { a += v; });
  detachB();  // already used once; must not clear C
  EXPECT_TRUE(slot.isSet());
  slot.clear();
  auto detachD = slot.set([&](int) {});
  // C was removed by clear() and D took its place, so C's detach finds nothing of its own.
  detachC();
  EXPECT_TRUE(slot.isSet());
}

// The slot lives in storage of the test's own, so what a late detach does to
// that memory shows even without a memory checker: a second slot built in
// the same place (at the same generation) keeps its handler, and the bytes
// of a destroyed slot stay as they were left.
TEST(HandlerSlot, DetachAfterTheSlotIsGoneIsHarmless) {
  using Slot = HandlerSlot<void()>;
  // Raw bytes with the slot's alignment, so two slots can be built one after the other at the same
  // address. Placement new does not clean up, hence the explicit destructor calls.
  alignas(Slot) unsigned char storage[sizeof(Slot)];
  auto captured = std::make_shared<int>(0);

  Slot* first = new (storage) Slot;
  // The handler holds a copy of the shared pointer. The use count falling back to 1 shows that
  // destroying the slot released the handler even though `detach` is still around.
  Slot::Detach detach = first->set([captured] {});
  first->~Slot();
  EXPECT_EQ(captured.use_count(), 1) << "the handler went with the slot";

  Slot* second = new (storage) Slot;
  int calls = 0;
  second->set([&] { ++calls; });
  // The address now belongs to the second slot, so a detach that relied on the address alone would
  // clear the wrong handler.
  detach();
  EXPECT_TRUE(second->isSet()) << "a detach of the old slot cleared the new one";
  EXPECT_TRUE(second->call());
  EXPECT_EQ(calls, 1);
  second->~Slot();

  // Fills the storage with a known pattern once no slot lives there, so that a single changed byte
  // reveals a write.
  std::memset(storage, 0xA5, sizeof storage);
  detach();
  for (unsigned char byte : storage) ASSERT_EQ(byte, 0xA5) << "the detach wrote into a destroyed slot";
}

TEST(Lifetime, GuardedCallbacksDoNothingAfterEnd) {
  VirtualScheduler s;
  int calls = 0;
  {
    Lifetime life;
    s.post(life.guard([&] { ++calls; }));
    s.runUntilIdle();
    // Posted while the guard's owner is alive but run after it has ended, so the callback is
    // skipped and the count stays at 1.
    s.post(life.guard([&] { ++calls; }));
  }
  s.runUntilIdle();
  EXPECT_EQ(calls, 1);
  Lifetime life;
  auto old = life.token();
  // Renewing ends the tokens handed out so far and starts a new period on the same object, so work
  // from before can be dropped without replacing the owner.
  life.renew();
  EXPECT_FALSE(old.alive());
  EXPECT_TRUE(life.token().alive());
}

TEST(Future, ContinuationsArePostedNotRunInline) {
  VirtualScheduler s;
  Promise<int> p(s);
  std::vector<int> seen;
  auto f = p.future().then([&](int v) {
    seen.push_back(v);
    return v * 2;
  });
  // Completing the promise just posts the continuation; the list stays empty until the loop runs.
  // The refused second value leaves 21 in place, and the chained future gets 21 * 2 = 42.
  p.setValue(21);
  EXPECT_TRUE(seen.empty());
  EXPECT_FALSE(p.setValue(5)) << "a promise completes once";
  s.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<int>{21}));
  ASSERT_TRUE(f.succeeded());
  EXPECT_EQ(f.value(), 42);
  // Attaching to a completed future still waits for the loop.
  bool ran = false;
  f.then([&](int) { ran = true; });
  EXPECT_FALSE(ran);
  s.runUntilIdle();
  EXPECT_TRUE(ran);
}

TEST(Future, ChainsFlattenErrorsSkipAndRecover) {
  VirtualScheduler s;
  Promise<void> start(s);
  Promise<std::string> later(s);
  bool skipped = true;
  // The first step returns a future, so the chain waits for `later` instead of passing on a future
  // of a future. The next step throws, the int step is passed over, and onError turns the failure
  // into a plain completion, after which the last step runs normally.
  auto f = start.future()
               .then([&] { return later.future(); })
               .then([](const std::string& v) -> int { throw std::runtime_error("bad " + v); })
               .then([&](int) { skipped = false; })
               .onError([](std::exception_ptr e) { (void)e; })
               .then([] { return std::string("recovered"); });
  start.setValue();
  s.runUntilIdle();
  // `start` is complete, but the inner future from the first step is not.
  EXPECT_FALSE(f.ready());
  later.setValue("x");
  s.runUntilIdle();
  EXPECT_TRUE(skipped);
  ASSERT_TRUE(f.succeeded());
  EXPECT_EQ(f.value(), "recovered");
}

// whenComplete observes without changing the outcome: the value 3 and the error both come through
// after the callback has run.
TEST(Future, WhenCompleteRunsEitherWay) {
  VirtualScheduler s;
  int runs = 0;
  auto ok = makeReadyFuture(s, 3).whenComplete([&] { ++runs; });
  auto bad = makeFailedFuture<int>(s, std::make_exception_ptr(std::runtime_error("e"))).whenComplete([&] { ++runs; });
  s.runUntilIdle();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(ok.value(), 3);
  EXPECT_THROW(bad.value(), std::runtime_error);
}

TEST(Future, WhenAllKeepsOrderAndWaitsForEveryOne) {
  VirtualScheduler s;
  Promise<int> a(s), b(s);
  // Results follow the order of the input list. The second promise completes first, yet the
  // outcome is {1, 2}.
  auto all = whenAll(s, std::vector<Future<int>>{a.future(), b.future()});
  b.setValue(2);
  s.runUntilIdle();
  EXPECT_FALSE(all.ready());
  a.setValue(1);
  s.runUntilIdle();
  EXPECT_EQ(all.value(), (std::vector<int>{1, 2}));

  Promise<void> c(s), d(s);
  auto allVoid = whenAll(s, std::vector<Future<void>>{c.future(), d.future()});
  d.setException(std::runtime_error("d failed"));
  s.runUntilIdle();
  EXPECT_FALSE(allVoid.ready()) << "waits for the others before failing";
  c.setValue();
  s.runUntilIdle();
  ASSERT_TRUE(allVoid.failed());
  EXPECT_EQ(describeError(allVoid.error()), "d failed");

  // With nothing to wait for, the combined future is complete at once, without a run of the loop.
  auto none = whenAll(s, std::vector<Future<void>>{});
  EXPECT_TRUE(none.succeeded());
}

TEST(Future, TimeoutFailsAtTheDeadlineOrPassesTheResult) {
  VirtualScheduler s;
  Promise<int> slow(s);
  // The deadline is measured from this call: pending at 1999 ms, failed at 2000 ms.
  auto timed = slow.future().withTimeout(2s);
  s.advance(1999ms);
  EXPECT_FALSE(timed.ready());
  s.advance(1ms);
  ASSERT_TRUE(timed.failed());
  EXPECT_THROW(timed.value(), TimeoutError);
  slow.setValue(1);  // too late: no effect on the timed future
  s.runUntilIdle();

  Promise<int> fast(s);
  auto timed2 = fast.future().withTimeout(2s);
  s.advance(500ms);
  fast.setValue(7);
  s.runUntilIdle();
  EXPECT_EQ(timed2.value(), 7);
  // The result arrived at 500 ms; a timer left over for 2000 ms would still be counted here.
  EXPECT_EQ(s.pendingCount(), 0u) << "the deadline timer is cancelled";
}

TEST(Future, AbandonedPromiseReleasesItsContinuations) {
  VirtualScheduler s;
  auto alive = std::make_shared<int>(0);
  std::weak_ptr<int> watch = alive;
  {
    // Once `alive` is reset, the continuation holds the last reference. Destroying the promise
    // without a value must then free the whole chain, which the weak pointer shows.
    Promise<int> p(s);
    p.future().then([alive](int) { return 1; }).then([](int) {});
    alive.reset();
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired()) << "no reference cycle keeps a never-completed chain alive";
}

TEST(Future, UnobservedErrorIsReportedOnce) {
  RecordingErrorSink sink;
  ScopedErrorSink scope(sink);
  VirtualScheduler s;
  {
    // The report comes when the failed future goes away without anyone having looked at its
    // outcome, so the sink is checked after the block.
    auto f = runAsync(s, []() -> int { throw std::runtime_error("lost"); });
    s.runUntilIdle();
  }
  ASSERT_EQ(sink.entries().size(), 1u);
  EXPECT_EQ(sink.entries()[0].context, "Unhandled asynchronous error");
  EXPECT_EQ(sink.entries()[0].message, "lost");
  {
    // This failure is looked at before the future is destroyed, so the sink still holds the one
    // earlier entry.
    auto f = runAsync(s, []() -> int { throw std::runtime_error("seen"); });
    s.runUntilIdle();
    EXPECT_TRUE(f.failed());
    (void)f.error();
  }
  EXPECT_EQ(sink.entries().size(), 1u);
}

}  // namespace
