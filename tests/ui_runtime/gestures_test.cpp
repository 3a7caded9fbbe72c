// Gesture recognisers fed synthetic pointer streams.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::ui {
namespace {

using std::chrono::milliseconds;

// Feeds synthetic pointer events into a Tree and checks what the gesture, listener and scroll
// callbacks report. The fixture lays a 200 x 200 detector at (100, 100), so a press at root (150,
// 150) is local (50, 50). Callbacks append to one log, whose order is part of what is checked.
// Time runs on two clocks: the stamp put on events and the virtual scheduler behind the tap
// timers. A test that depends on both has to advance both.
struct Gestures : ::testing::Test {
  // Declared ahead of the tree, which holds a pointer to it: members are destroyed in reverse
  // order, so the scheduler outlives the tree.
  rt::VirtualScheduler sched;
  Tree tree{nullptr, &sched};
  std::shared_ptr<GestureDetector> detector =
      make<GestureDetector>(make<SizedBox>(200.0, 200.0), HitBehavior::opaque);
  std::vector<std::string> log;
  // The stamp for the next events. It moves by hand and does not follow the scheduler.
  rt::Micros now{0};

  void SetUp() override {
    tree.setSize({400, 400});
    tree.setRoot(make<Align>(Alignment::topLeft(), make<Padding>(EdgeInsets{100, 100, 0, 0}, detector)));
    tree.flushLayout();
  }
  // Takes root coordinates; the tree works out the local ones while dispatching.
  void send(PointerKind k, Point p, int pointer = 1) {
    PointerEvent e;
    e.kind = k;
    e.position = p;
    e.pointer = pointer;
    e.time = now;
    tree.dispatchPointer(e);
  }
  // The int casts truncate towards zero, so a delta of -18.5 is logged as -18 and -11.5 as -11.
  void wireDrag() {
    detector->onDragStart = [this](const DragStart& s) {
      log.push_back("start " + std::to_string(int(s.local.x)) + "," + std::to_string(int(s.local.y)));
    };
    detector->onDragUpdate = [this](const DragUpdate& u) {
      log.push_back("update " + std::to_string(int(u.delta.x)) + "," + std::to_string(int(u.delta.y)));
    };
    detector->onDragEnd = [this](const DragEnd&) { log.push_back("end"); };
  }
};

TEST_F(Gestures, DragStartsPastTheSlopAndNotBefore) {
  wireDrag();
  detector->onTap = [this] { log.push_back("tap"); };
  detector->onTapCancel = [this] { log.push_back("tap cancel"); };
  send(PointerKind::down, {150, 150});
  send(PointerKind::move, {150 + kTouchSlop, 150});  // exactly the slop: not yet
  EXPECT_TRUE(log.empty());
  // Back to the press's x and half a pixel past the slop upwards. The start reports where the
  // press began, and the first update carries the whole travel since then, slop included. The next
  // move, from y 131.5 to 120, gives -11.
  send(PointerKind::move, {150, 150 - kTouchSlop - 0.5});
  EXPECT_EQ(log, (std::vector<std::string>{"tap cancel", "start 50,50", "update 0,-18"}));
  send(PointerKind::move, {160, 120});
  send(PointerKind::up, {160, 120});
  EXPECT_EQ(log.back(), "end");
  EXPECT_EQ(log[log.size() - 2], "update 10,-11");
}

TEST_F(Gestures, AxisDragWaitsForItsOwnAxis) {
  wireDrag();
  detector->dragAxis = DragAxis::vertical;
  send(PointerKind::down, {150, 150});
  send(PointerKind::move, {190, 155});  // far sideways, little vertically
  EXPECT_TRUE(log.empty());
  // Now 20 down from the press, past the slop on the drag's own axis. The 40 px sideways are
  // dropped from the delta, hence "0,20".
  send(PointerKind::move, {190, 170});
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[1], "update 0,20");
}

TEST_F(Gestures, FlingVelocityFromAPointerStream) {
  // Starts at a value neither expectation accepts, so a drag end that never arrives fails the
  // test.
  Point velocity{1, 1};
  detector->onDragEnd = [&](const DragEnd& e) { velocity = e.velocity; };
  // 1200 px/s upwards and 300 px/s right, sampled every 8 ms.
  send(PointerKind::down, {150, 250});
  // Each 8 ms step moves 2.4 px right and 9.6 px up. The ten steps span 80 ms, inside the
  // tracker's 100 ms window, so the whole stream counts.
  for (int i = 1; i <= 10; ++i) {
    now = rt::Micros(i * 8000);
    send(PointerKind::move, {150 + 0.3 * 8 * i, 250 - 1.2 * 8 * i});
  }
  send(PointerKind::up, {150 + 0.3 * 80, 250 - 1.2 * 80});
  EXPECT_NEAR(velocity.x, 300, 1e-6);
  EXPECT_NEAR(velocity.y, -1200, 1e-6);

  // A slow release gives no fling.
  VelocityTracker slow;
  // Half a pixel every 20 ms is 25 px/s.
  for (int i = 0; i < 5; ++i) slow.add(rt::Micros(i * 20000), {i * 0.5, 0});
  EXPECT_NEAR(slow.velocity().x, 25, 1e-9);
  // Samples older than 100 ms before the last do not count.
  VelocityTracker stale;
  // The window reaches back from 510 ms to 410 ms, which drops this sample. The two left are 10 px
  // and 10 ms apart: 1000 px/s.
  stale.add(rt::Micros(0), {0, 0});
  stale.add(rt::Micros(500000), {100, 0});
  stale.add(rt::Micros(510000), {110, 0});
  EXPECT_NEAR(stale.velocity().x, 1000, 1e-9);
}

TEST_F(Gestures, TapAndDoubleTap) {
  detector->onTap = [this] { log.push_back("tap"); };
  send(PointerKind::down, {150, 150});
  // Five pixels stay within the slop, so the press is still a tap. With no double tap handler set,
  // the tap is reported at the release.
  send(PointerKind::move, {155, 150});
  send(PointerKind::up, {155, 150});
  EXPECT_EQ(log, std::vector<std::string>{"tap"});

  log.clear();
  detector->onDoubleTap = [this] { log.push_back("double"); };
  send(PointerKind::down, {150, 150});
  send(PointerKind::up, {150, 150});
  EXPECT_TRUE(log.empty());  // waits for a possible second tap
  // Both clocks move by the same 200 ms, so the event stamps and the pending tap timer agree on
  // the gap between the presses.
  now += milliseconds(200);
  sched.advance(milliseconds(200));
  send(PointerKind::down, {152, 150});
  send(PointerKind::up, {152, 150});
  EXPECT_EQ(log, std::vector<std::string>{"double"});
  // Runs past the timeout to show that the double tap also cancelled the single tap that was
  // waiting.
  sched.advance(milliseconds(500));
  EXPECT_EQ(log, std::vector<std::string>{"double"});

  log.clear();
  send(PointerKind::down, {150, 150});
  send(PointerKind::up, {150, 150});
  // Advancing by exactly the timeout is enough for the lone tap to be reported.
  sched.advance(kDoubleTapTimeout);
  EXPECT_EQ(log, std::vector<std::string>{"tap"});
}

TEST_F(Gestures, SecondPointerAndOutsidePressesAreIgnored) {
  detector->onTap = [this] { log.push_back("tap"); };
  send(PointerKind::down, {50, 50});  // outside the detector
  send(PointerKind::up, {50, 50});
  EXPECT_TRUE(log.empty());
  send(PointerKind::down, {150, 150}, 1);
  send(PointerKind::down, {150, 150}, 1);  // a repeated press of the same pointer
  send(PointerKind::up, {150, 150}, 1);
  EXPECT_EQ(log, std::vector<std::string>{"tap"});
}

TEST_F(Gestures, RawPointerEventsHoverAndCursor) {
  auto listener = make<Listener>(make<SizedBox>(50.0, 50.0), HitBehavior::opaque);
  auto region = make<MouseRegion>(listener, "pointer");
  std::vector<std::string> raw;
  listener->onDown = [&](const PointerEvent& e) { raw.push_back("down " + std::to_string(int(e.local.x))); };
  listener->onMove = [&](const PointerEvent& e) { raw.push_back("move " + std::to_string(int(e.local.x))); };
  listener->onUp = [&](const PointerEvent&) { raw.push_back("up"); };
  region->onEnter = [&](const PointerEvent&) { raw.push_back("enter"); };
  region->onExit = [&](const PointerEvent&) { raw.push_back("exit"); };
  std::string cursor;
  tree.setCursorListener([&](const std::string& c) { cursor = c; });
  tree.setRoot(make<Align>(Alignment::topLeft(), make<Padding>(EdgeInsets{10, 10, 0, 0}, region)));
  tree.flushLayout();

  send(PointerKind::hover, {20, 20});
  EXPECT_EQ(cursor, "pointer");
  send(PointerKind::down, {20, 20});
  // The region covers 10..60, so x 200 is local 190. The listener gets the move first, then the
  // region reports the exit, and the release still reaches the listener.
  send(PointerKind::move, {200, 20});  // keeps receiving outside its box while pressed
  send(PointerKind::up, {200, 20});
  EXPECT_EQ(raw, (std::vector<std::string>{"enter", "down 10", "move 190", "exit", "up"}));
  EXPECT_EQ(cursor, "default");
}

}  // namespace
}  // namespace zepo::ui

#include "app/ui/scroll.hpp"

namespace zepo::ui {
namespace {

TEST(ScrollView, WheelScrollsTheInnermostViewWithinItsContent) {
  auto item = make<SizedBox>(std::nullopt, 50.0);
  item->setKey("item-9");
  std::vector<NodePtr> rows;
  for (int i = 0; i < 9; ++i) rows.push_back(make<SizedBox>(std::nullopt, 50.0));
  rows.push_back(item);
  // Ten rows of 50 plus the bottom inset of 20 make 520 px of content in a 300 px viewport,
  // leaving 220 to scroll.
  auto column = make<Column>(rows, FlexOptions{MainAxisAlignment::start, CrossAxisAlignment::stretch, MainAxisSize::min, 0});
  auto scroll = make<ScrollView>(column, Axis::vertical, EdgeInsets{0, 0, 0, 20});
  Tree tree;
  tree.setSize({200, 300});
  tree.setRoot(scroll);
  tree.flushLayout();
  EXPECT_DOUBLE_EQ(scroll->maxOffset(), 520 - 300);
  EXPECT_EQ(tree.rectOf("item-9"), Rect(0, 450, 200, 50));
  auto wheel = [&](double dy) {
    PointerEvent e;
    e.kind = PointerKind::scroll;
    e.position = {100, 100};
    e.scrollDelta = {0, dy};
    tree.dispatchPointer(e);
  };
  wheel(100);
  EXPECT_DOUBLE_EQ(scroll->offset(), 100);
  EXPECT_EQ(tree.rectOf("item-9"), Rect(0, 350, 200, 50));
  // From 100 this would reach 1100; the offset stops at the maximum, and the next wheel stops at
  // 0.
  wheel(1000);
  EXPECT_DOUBLE_EQ(scroll->offset(), 220);
  wheel(-1000);
  EXPECT_DOUBLE_EQ(scroll->offset(), 0);
  // At offset 0 the row spans 450..500. Reveal scrolls just far enough to bring its bottom to the
  // viewport's edge: 500 - 300 = 200, without the inset below it.
  scroll->reveal(*tree.findByKey("item-9")->rectInRoot());
  EXPECT_DOUBLE_EQ(scroll->offset(), 200);
  // Outside the viewport nothing is hit, also where content lies below it.
  EXPECT_TRUE(tree.hitTest({100, 310}).entries().empty());
  EXPECT_TRUE(tree.hitTest({100, 100}).contains(scroll.get()));
}

}  // namespace
}  // namespace zepo::ui

namespace zepo::ui {
namespace {

TEST(PointerRouting, NodesRemovedDuringAPressHearNothingMore) {
  Tree tree;
  tree.setSize({100, 100});
  auto listener = make<Listener>(make<SizedBox>(100.0, 100.0), HitBehavior::opaque);
  auto detector = make<GestureDetector>(listener, HitBehavior::opaque);
  int ups = 0, taps = 0;
  listener->onUp = [&](const PointerEvent&) { ++ups; };
  detector->onTap = [&] { ++taps; };
  tree.setRoot(detector);
  PointerEvent e;
  e.kind = PointerKind::down;
  e.position = {50, 50};
  tree.dispatchPointer(e);
  // The local pointers keep both nodes alive, so the zero counts come from the tree no longer
  // routing to them, not from their destruction.
  tree.setRoot(nullptr);  // the page goes away while the button is held
  e.kind = PointerKind::up;
  tree.dispatchPointer(e);
  EXPECT_EQ(ups, 0);
  EXPECT_EQ(taps, 0);
}

}  // namespace
}  // namespace zepo::ui
