// Navigator: push, pop with a result, the modal barrier, observers, overlay.
#include <gtest/gtest.h>

#include <any>
#include <cstring>

#include <cairo.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/ui/component.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"
#include "support/paint_tree.hpp"

namespace zepo::ui {
namespace {

using std::chrono::milliseconds;

// Runs a navigator in a widget tree on virtual time, so animations, results and delayed releases
// move on when a test drives the scheduler. The fixture lays an opaque, tap-counting home route at
// the bottom. Tests push other routes over it, let them settle, then check the route list, the
// taps that got through, the pixels or the observer calls, which are kept as text in the order
// they came. A route's state flags change at the call itself, but its animation and layout need
// the clock advanced and the layout flushed first.
struct Recorder : RouteObserver {
  std::vector<std::string> events;
  void didPush(Route& r, Route* p) override { events.push_back("push " + r.name() + " over " + (p ? p->name() : "-")); }
  void didPop(Route& r, Route* p) override { events.push_back("pop " + r.name() + " to " + (p ? p->name() : "-")); }
  void didReplace(Route& n, Route& o) override { events.push_back("replace " + o.name() + " by " + n.name()); }
};

// The scheduler is declared first because the ticker, the tree and the navigator are all built on
// it, and so it is destroyed last.
struct Nav : ::testing::Test {
  rt::VirtualScheduler sched;
  SchedulerTicker ticker{sched, milliseconds(10)};
  ScopedTicker scope{ticker};
  Tree tree{nullptr, &sched};
  std::shared_ptr<Navigator> nav = make<Navigator>(sched);
  Recorder rec;
  int homeTaps = 0;

  void SetUp() override {
    tree.setSize({400, 300});
    tree.setRoot(nav);
    // Added before home is pushed, so "push home over -" is event 0 and a test's own first push is
    // event 1.
    nav->addObserver(&rec);
    nav->push(make<PageRoute>(
        [this] {
          // Opaque, so home takes a tap anywhere in the window and homeTaps shows whether a tap
          // got past the routes above.
          auto g = make<GestureDetector>(Box::color(Color(0xFF101010)), HitBehavior::opaque);
          g->onTap = [this] { ++homeTaps; };
          return g;
        },
        false, "home"));
    settle();
  }
  // 500 ms is 50 ticks of the 10 ms ticker, enough for a route to finish its way in or out. The
  // layout is flushed last so that later taps meet the final tree.
  void settle() {
    sched.advance(milliseconds(500));
    tree.flushLayout();
  }
  // Down and up fall on the same point with no virtual time between them.
  void tap(Point p) {
    PointerEvent e;
    e.kind = PointerKind::down;
    e.position = p;
    tree.dispatchPointer(e);
    e.kind = PointerKind::up;
    tree.dispatchPointer(e);
  }
};

TEST_F(Nav, PushAndPopWithAResult) {
  auto page = make<PageRoute>([] { return Box::color(Color(0xFF202020)); }, false, "details");
  auto result = nav->push(page);
  EXPECT_TRUE(page->isCurrent());
  // No tick has run since the push, so the page is still on its way in.
  EXPECT_LT(page->animationValue(), 1.0);
  settle();
  EXPECT_DOUBLE_EQ(page->animationValue(), 1.0);
  EXPECT_TRUE(nav->canPop());
  EXPECT_TRUE(nav->pop(std::string("picked")));
  // The popped page stops being active at once, before the clock has moved.
  EXPECT_FALSE(page->isActive());
  sched.runUntilIdle();
  ASSERT_TRUE(result.ready());
  EXPECT_EQ(std::any_cast<std::string>(result.value()), "picked");
  settle();
  EXPECT_EQ(nav->routes().size(), 1u);
  EXPECT_FALSE(nav->pop());  // the first route stays
  // The refused pop of home leaves no event: two pops were asked for, one is recorded.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"push home over -", "push details over home",
                                                  "pop details to home"}));
}

// At namespace scope because the releaser that counts here is not removed at the end of its test,
// so it must not refer to a local.
int releases = 0;

struct Leaf : Component {
  NodePtr build() override { return make<SizedBox>(4.0, 4.0); }
};

// Forty components dropped together count as a screen's worth. The weak pointer lets a test see
// the column destroyed without keeping it alive itself.
NodePtr manyLeaves(std::weak_ptr<Node>* shown = nullptr) {
  std::vector<NodePtr> leaves;
  for (int i = 0; i < 40; ++i) leaves.push_back(make<Leaf>());
  auto column = make<Column>(std::move(leaves));
  if (shown) *shown = column;
  return column;
}

// A screen left for good releases freed memory (the caches outside the tree
// are asked to let go) a moment after it has gone, once for screens left
// together: a route the navigator drops, or many components replaced in
// place.
TEST_F(Nav, AScreenLeftForGoodReleasesFreedMemoryAMomentAfterItHasGone) {
  addMemoryReleaser([] { ++releases; });
  releases = 0;
  std::weak_ptr<Node> shown;
  nav->push(make<PageRoute>([&shown] { return manyLeaves(&shown); }, false, "many")).ignore();
  settle();
  nav->pop();
  settle();
  EXPECT_TRUE(shown.expired());
  // The page is already destroyed here, yet the release still waits out kReleaseDelay.
  EXPECT_EQ(releases, 0);
  sched.advance(Tree::kReleaseDelay);
  EXPECT_EQ(releases, 1);
  sched.advance(milliseconds(3000));
  EXPECT_EQ(releases, 1);

  // Two small pages popped together.
  releases = 0;
  nav->push(make<PageRoute>([] { return make<Leaf>(); }, false, "a")).ignore();
  nav->push(make<PageRoute>([] { return make<Leaf>(); }, false, "b")).ignore();
  settle();
  // Both pops come before either page has gone, so one release serves the two.
  nav->pop();
  nav->pop();
  settle();
  sched.advance(milliseconds(3000));
  EXPECT_EQ(releases, 1);

  // In place: a component whose build drops 40 components at once; a
  // rebuild that keeps them asks nothing.
  struct Switch : Component {
    bool many = true;
    // Held by the component so that a rebuild returns the same node and drops nothing.
    NodePtr kept = manyLeaves();
    NodePtr build() override { return many ? kept : make<SizedBox>(1.0, 1.0); }
  };
  releases = 0;
  auto sw = make<Switch>();
  nav->push(make<PageRoute>([sw] { return sw; }, false, "switch")).ignore();
  settle();
  sched.advance(milliseconds(3000));
  // Cleared only after 3 s of quiet, so nothing left over from the push is counted below.
  releases = 0;
  sw->setState([] {});
  settle();
  sched.advance(milliseconds(3000));
  EXPECT_EQ(releases, 0);
  sw->setState([&] {
    sw->many = false;
    // Without this the component would still own the column, and its 40 leaves would outlive the
    // rebuild.
    sw->kept.reset();
  });
  settle();
  sched.advance(milliseconds(3000));
  EXPECT_EQ(releases, 1);
}

void paintFrame(Tree& tree, Image& into, const std::vector<Rect>* regions) {
  zepo::frame_checks::paintTreeOverBlack(tree, into, regions);
}

// Cairo needs the flush before its pixel memory is read directly. The length comes from the first
// image alone, so both must have the same size and format.
bool samePixels(const Image& a, const Image& b) {
  cairo_surface_flush(a.surface());
  cairo_surface_flush(b.surface());
  return std::memcmp(cairo_image_surface_get_data(a.surface()), cairo_image_surface_get_data(b.surface()),
                     std::size_t(cairo_image_surface_get_stride(a.surface())) * a.height()) == 0;
}

// A page sliding in over another, and out again, moves a picture of it: the
// page is painted once for the way in and once when it stands (straight,
// holding no picture), and each frame of the window, painted only where it
// changed, equals a whole repaint.
TEST_F(Nav, ASlidingPageMovesOnePictureOfItself) {
  int paints = 0;
  nav->push(make<PageRoute>(
      [&] {
        auto picture = make<CustomPaint>([&](cairo_t* cr, Size s) {
          ++paints;
          cairo_set_source_rgb(cr, 0.2, 0.5, 0.3);
          cairo_paint(cr);
          cairo_set_source_rgb(cr, 0.9, 0.8, 0.1);
          cairo_arc(cr, s.width / 2, s.height / 2, 60.3, 0, 6.283);
          cairo_fill(cr);
        });
        return picture;
      },
      false, "table"));
  Image window = Image::create(400, 300);
  int frames = 0;
  // The window image is kept from frame to frame and repainted only in the damaged regions, or
  // wholly when the damage is not partial. A fresh image painted in full is the reference, so a
  // region missing from the damage shows up as a difference.
  auto frame = [&] {
    tree.flushLayout();
    std::vector<Rect> regions;
    const bool partial = tree.takeDamage(regions);
    regions = Tree::pixelAligned(regions, 1, {400, 300});
    paintFrame(tree, window, partial ? &regions : nullptr);
    Image whole = Image::create(400, 300);
    const int before = paints;
    paintFrame(tree, whole, nullptr);
    paints = before;  // the check's repaint does not count
    EXPECT_TRUE(samePixels(window, whole));
    ++frames;
  };
  frame();
  // Ends when the page stands, or after 40 frames (400 ms), so a stuck animation fails the
  // assertion below instead of looping forever.
  for (int i = 0; i < 40 && nav->current()->animationValue() < 1; ++i) {
    SCOPED_TRACE(i);
    sched.advance(milliseconds(10));
    frame();
  }
  ASSERT_EQ(nav->current()->animationValue(), 1);
  // Shows that the slide really had many frames, without which the small paint count would prove
  // little.
  EXPECT_GT(frames, 20);
  EXPECT_LE(paints, 2);  // the picture for the way in, the page standing
  paints = 0;
  sched.advance(milliseconds(10));
  frame();
  EXPECT_EQ(paints, 0);  // standing still: nothing painted
  nav->pop();
  frames = 0;
  for (int i = 0; i < 40; ++i) {
    SCOPED_TRACE(i);
    sched.advance(milliseconds(10));
    frame();
  }
  EXPECT_LE(paints, 1);  // the picture for the way out
}

TEST_F(Nav, ModalBarrierBlocksTheRouteBelowAndDismisses) {
  std::shared_ptr<GestureDetector> button;
  int dialogTaps = 0;
  auto dialog = make<DialogRoute>(
      [&] {
        button = make<GestureDetector>(make<SizedBox>(100.0, 50.0, Box::color(Color(0xFFFFFFFF))),
                                       HitBehavior::opaque);
        button->onTap = [&] { ++dialogTaps; };
        return button;
      },
      Color(0x8A000000), true, "dialog");
  auto result = nav->push(dialog);
  settle();
  // The 100 by 50 button is centred in 400 by 300, so it covers x 150 to 250 and y 125 to 175. The
  // point (10, 10) used next lies outside it, on the barrier.
  tap({200, 150});  // the dialog's centred button
  EXPECT_EQ(dialogTaps, 1);
  EXPECT_EQ(homeTaps, 0);
  tap({10, 10});  // the barrier: no tap reaches home; the dialog is dismissed
  EXPECT_EQ(homeTaps, 0);
  EXPECT_FALSE(dialog->isActive());
  sched.runUntilIdle();
  ASSERT_TRUE(result.ready());
  // Dismissal completes the result with an empty value rather than leaving it pending.
  EXPECT_FALSE(result.value().has_value());
  settle();
  tap({10, 10});
  EXPECT_EQ(homeTaps, 1);
}

TEST_F(Nav, NonDismissibleBarrierStays) {
  // The false makes the barrier hold: it still keeps taps from home but no longer closes the
  // dialog.
  auto dialog = make<DialogRoute>([] { return make<SizedBox>(10.0, 10.0); }, Color(0x8A000000), false, "sticky");
  nav->push(dialog);
  settle();
  tap({10, 10});
  EXPECT_TRUE(dialog->isCurrent());
  EXPECT_EQ(homeTaps, 0);
}

TEST_F(Nav, ReplaceAndPopUntil) {
  auto replaced = nav->push(make<PageRoute>([] { return make<SizedBox>(); }, false, "a"));
  // The 7 is the result handed to the replaced route, so it comes out of the push of "a".
  nav->pushReplacement(make<PageRoute>([] { return make<SizedBox>(); }, true, "b"), 7);
  nav->push(make<PageRoute>([] { return make<SizedBox>(); }, false, "c"));
  settle();
  ASSERT_TRUE(replaced.ready());
  EXPECT_EQ(std::any_cast<int>(replaced.value()), 7);
  nav->popToFirst();
  settle();
  // Events 0 and 1 are the pushes of home and "a". The replacement is reported as one event, not
  // as a pop and a push.
  EXPECT_EQ(rec.events[2], "replace a by b");
  ASSERT_EQ(nav->routes().size(), 1u);
  EXPECT_EQ(nav->current()->name(), "home");
}

TEST_F(Nav, RouteAwareHearsPushesAbove) {
  struct Aware : RouteAware {
    std::vector<std::string> seen;
    void didPushNext() override { seen.push_back("pushNext"); }
    void didPopNext() override { seen.push_back("popNext"); }
    void didPop() override { seen.push_back("pop"); }
  } aware;
  RouteAwareObserver observer;
  nav->addObserver(&observer);
  auto lobby = make<PageRoute>([] { return make<SizedBox>(); }, false, "lobby");
  nav->push(lobby);
  // The last of the three pops below removes the lobby itself, hence the single "pop" at the end.
  // A dialog and a page above it are heard alike, and at the call, with no settling.
  observer.subscribe(&aware, *lobby);
  nav->push(make<DialogRoute>([] { return make<SizedBox>(); }));
  nav->pop();
  nav->push(make<PageRoute>([] { return make<SizedBox>(); }));
  nav->pop();
  nav->pop();
  EXPECT_EQ(aware.seen, (std::vector<std::string>{"pushNext", "popNext", "pushNext", "popNext", "pop"}));
}

TEST_F(Nav, OverlayEntriesSitAboveRoutesAndTakeOnlyTheirOwnArea) {
  int toastTaps = 0;
  auto toast = make<GestureDetector>(make<SizedBox>(100.0, 40.0), HitBehavior::opaque);
  toast->onTap = [&] { ++toastTaps; };
  toast->setKey("toast");
  auto entry = std::make_shared<OverlayEntry>(make<Align>(Alignment::bottomCenter(), toast));
  nav->overlay().insert(entry);
  tree.flushLayout();
  // Centred at the bottom: (400 - 100) / 2 = 150 and 300 - 40 = 260. The tap at (200, 280) is
  // inside this box; the one at (20, 20) falls through to home.
  EXPECT_EQ(tree.rectOf("toast"), Rect(150, 260, 100, 40));
  tap({200, 280});
  tap({20, 20});
  EXPECT_EQ(toastTaps, 1);
  EXPECT_EQ(homeTaps, 1);
  entry->remove();
  EXPECT_FALSE(entry->mounted());
  tree.flushLayout();
  EXPECT_FALSE(tree.rectOf("toast"));
}

TEST_F(Nav, DisabledAnimationsShowRoutesAtOnce) {
  // The setting is not part of the fixture, so it is put back at the end for the tests that
  // follow.
  setAnimationsDisabled(true);
  auto page = make<PageRoute>([] { return make<SizedBox>(); });
  nav->push(page);
  EXPECT_DOUBLE_EQ(page->animationValue(), 1.0);
  nav->pop();
  // The pop left no animation running either.
  EXPECT_EQ(ticker.activeCount(), 0u);
  setAnimationsDisabled(false);
}

}  // namespace
}  // namespace zepo::ui
