// The interactive hand driven by synthetic pointer streams in virtual time.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/interactive_hand.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using game::Suit;
using std::chrono::milliseconds;

Card C(Suit s, int r) { return Card{s, r}; }

TEST(HandRowTest, LayoutCases) {
  struct Case {
    double width;
    int n;
    double spacing, left;
  } cases[] = {
      {390, 1, 66, 162},           // one card: centred, spacing = card width
      {390, 0, 66, 162},
      {390, 5, 66, 30},            // wide: spacing capped at the card width
      {390, 13, (390 - 106) / 12.0, 20},
      {300, 13, 20, -3},           // narrow: minimum spacing, overflows both sides
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " / " << c.n);
    auto r = HandRow::layout(c.width, c.n, 66);
    EXPECT_DOUBLE_EQ(r.spacing, c.spacing);
    EXPECT_DOUBLE_EQ(r.left, c.left);
  }
  auto r = HandRow::layout(300, 13, 66);
  EXPECT_EQ(r.hitIndex(-50, 13, 66), 0);    // left of the row
  EXPECT_EQ(r.hitIndex(400, 13, 66), 12);   // right of it
  EXPECT_EQ(r.hitIndex(-3 + 30, 13, 66), 1);  // card 0 and 1 overlap: 1 lies on top
  EXPECT_EQ(r.hitIndex(-3 + 10, 13, 66), 0);
}

struct HandFixture : test_support::TreeFixture, test_support::FeedbackCapture {
  std::shared_ptr<InteractiveHand> hand;
  std::vector<std::pair<Card, std::optional<Point>>> plays;
  Point origin{0, 844 - 108};

  HandFixture() : FeedbackCapture(sched) {}

  HandConfig config(std::vector<Card> cards, std::vector<Card> legal, bool enabled = true) {
    HandConfig c;
    c.cards = std::move(cards);
    c.legal = std::move(legal);
    c.enabled = enabled;
    c.onPlay = [this](const Card& card, std::optional<Point> from) { plays.emplace_back(card, from); };
    return c;
  }
  void mount(HandConfig c, Size window = {390, 844}) {
    hand = ui::make<InteractiveHand>(std::move(c));
    tree.setSize(window);
    origin = {0, window.height - 108 * GameLayout::forWindow(window).scale};
    tree.setRoot(ui::make<ui::Align>(ui::Alignment::bottomCenter(), hand));
    settle();
  }
  void settle(milliseconds d = milliseconds(400)) {
    tree.flushLayout();
    sched.advance(d);
    now += d;
    tree.flushLayout();
  }
  void send(ui::PointerKind k, Point local, int pointer = 1, milliseconds step = milliseconds(16)) {
    now += step;
    sched.advance(step);
    ui::PointerEvent e;
    e.kind = k;
    e.pointer = pointer;
    e.position = origin + local;
    e.time = now;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
  // A press at `from`, moves in `steps` equal steps over `duration`, a still
  // pause of `hold`, and a release.
  void drag(Point from, Point by, int steps = 10, milliseconds duration = milliseconds(1000),
            milliseconds hold = milliseconds(200)) {
    send(ui::PointerKind::down, from);
    for (int i = 1; i <= steps; ++i)
      send(ui::PointerKind::move, from + by * (double(i) / steps), 1, duration / steps);
    send(ui::PointerKind::move, from + by, 1, hold);
    send(ui::PointerKind::up, from + by, 1, milliseconds(1));
  }
  // Centre of row position i, inside its visible part.
  Point at(int i, double dy = 60) const { return {hand->row().left + i * hand->row().spacing + 5, dy}; }
};

const std::vector<Card> kFour{C(Suit::s, 14), C(Suit::s, 9), C(Suit::h, 12), C(Suit::c, 3)};

TEST_F(HandFixture, EmptyHandIsAnEmptyBoxOfTheRowHeight) {
  mount(config({}, {}));
  EXPECT_DOUBLE_EQ(hand->size().height, 108);
  auto c = config({C(Suit::d, 5)}, {});
  c.pendingCard = C(Suit::d, 5);
  hand->update(c);
  settle();
  EXPECT_TRUE(hand->shownCards().empty());
  EXPECT_DOUBLE_EQ(hand->size().height, 108);
  send(ui::PointerKind::down, {195, 60});
  EXPECT_FALSE(hand->followedPointer());
  // Scaled on a small window.
  mount(config({}, {}), {280, 600});
  EXPECT_DOUBLE_EQ(hand->size().height, 108 * 0.72);
}

TEST_F(HandFixture, TapSelectsAndASecondTapPlays) {
  mount(config(kFour, kFour));
  EXPECT_FALSE(hand->selectedCard());
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::up, at(2));
  ASSERT_EQ(hand->selectedCard(), kFour[2]);
  settle();
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[2]), InteractiveHand::kSelectedLift);
  EXPECT_EQ(audio.log->calls.front(), "setSource audio/sfx/taking.m4a");
  EXPECT_TRUE(plays.empty());
  // A tap on another legal card moves the selection.
  send(ui::PointerKind::down, at(1));
  send(ui::PointerKind::up, at(1) + Point{9.9, -9.9});
  EXPECT_EQ(hand->selectedCard(), kFour[1]);
  // A second tap on the selected card plays it, with the centre of its face.
  settle();
  auto face = tree.rectOf(hand->faceKey(kFour[1]));
  ASSERT_TRUE(face);
  EXPECT_DOUBLE_EQ(face->top, origin.y + 108 - 92.4 - 28);
  send(ui::PointerKind::down, at(1));
  send(ui::PointerKind::up, at(1));
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].first, kFour[1]);
  ASSERT_TRUE(plays[0].second);
  EXPECT_EQ(*plays[0].second, face->center());
  EXPECT_FALSE(hand->selectedCard());
  sched.runUntilIdle();
  EXPECT_NE(std::find(audio.log->calls.begin(), audio.log->calls.end(), "setSource audio/sfx/playing.m4a"),
            audio.log->calls.end());
  // The screen then sets it as pending: it leaves the row.
  auto next = config(kFour, kFour, false);
  next.pendingCard = kFour[1];
  hand->update(next);
  settle();
  EXPECT_EQ(hand->shownCards(), (std::vector<Card>{kFour[0], kFour[2], kFour[3]}));
}

TEST_F(HandFixture, DragUpPlaysOnlyPastSeventy) {
  mount(config(kFour, kFour));
  drag(at(0), {0, -70});
  EXPECT_TRUE(plays.empty());
  EXPECT_FALSE(hand->selectedCard());  // moved: not a tap
  settle();
  drag(at(0), {0, -70.5});
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].first, kFour[0]);
  // Down or sideways past the distance, slowly or flung, plays nothing.
  for (Point by : {Point{0, 71}, Point{0, 200}, Point{-120, 0}}) {
    settle();
    drag(at(1), by);
    EXPECT_EQ(plays.size(), 1u) << by.x << "," << by.y;
    settle();
    drag(at(1), by, 5, milliseconds(50), milliseconds(1));
    EXPECT_EQ(plays.size(), 1u) << "flung " << by.x << "," << by.y;
  }
}

TEST_F(HandFixture, FlingPlaysOnlyFasterThanEightHundred) {
  mount(config(kFour, kFour));
  // 40 px up in 50 ms, released at once: 800 px/s.
  drag(at(3), {0, -39.5}, 5, milliseconds(50), milliseconds(1));
  EXPECT_TRUE(plays.empty()) << "790 px/s";
  settle();
  drag(at(3), {0, -41}, 5, milliseconds(50), milliseconds(1));
  EXPECT_EQ(plays.size(), 1u) << "820 px/s";
}

TEST_F(HandFixture, TenInEitherDirectionIsNoLongerATap) {
  mount(config(kFour, kFour));
  for (Point by : {Point{10, 0}, Point{0, 10}, Point{-10, 0}, Point{0, -10}}) {
    drag(at(1), by, 1, milliseconds(200), milliseconds(200));
    EXPECT_FALSE(hand->selectedCard()) << by.x << "," << by.y;
  }
  drag(at(1), {9.5, -9.5}, 1, milliseconds(200), milliseconds(200));
  EXPECT_EQ(hand->selectedCard(), kFour[1]);
}

TEST_F(HandFixture, DraggedCardFollowsThePointerWithATip) {
  mount(config(kFour, kFour));
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::move, at(2) + Point{5, -30});
  EXPECT_TRUE(hand->dragging());
  EXPECT_EQ(hand->dragOffset(), (Point{5, -30}));
  auto face = tree.rectOf(hand->faceKey(kFour[2]));
  ASSERT_TRUE(face);
  double slotX = hand->row().left + 2 * hand->row().spacing;
  EXPECT_DOUBLE_EQ(face->left, slotX + 5);
  EXPECT_DOUBLE_EQ(face->top, origin.y + 108 - 92.4 - 30);
  auto tip = tree.rectOf("hand-face-drag-tip");
  ASSERT_TRUE(tip);
  Point pointer = origin + at(2) + Point{5, -30};
  EXPECT_NEAR(tip->center().x, pointer.x, 1e-9);
  EXPECT_NEAR(tip->bottom(), pointer.y - 64, 1e-9);
  send(ui::PointerKind::up, at(2) + Point{5, -30});
  EXPECT_FALSE(tree.rectOf("hand-face-drag-tip"));
  settle();
  face = tree.rectOf(hand->faceKey(kFour[2]));
  EXPECT_DOUBLE_EQ(face->left, slotX);  // back in its slot
}

TEST_F(HandFixture, LegalCardsAreRaisedOnlyWhenSomeAreIllegal) {
  mount(config(kFour, kFour));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(hand->targetLift(i), 0);
    EXPECT_FALSE(hand->isDimmed(kFour[i]));
  }
  hand->update(config(kFour, {kFour[0], kFour[1]}));
  settle();
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[0]), 10);
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[1]), 10);
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[2]), 0);
  EXPECT_TRUE(hand->isDimmed(kFour[2]));
  EXPECT_TRUE(hand->isDimmed(kFour[3]));
  // The selected legal card is raised by 28 instead.
  send(ui::PointerKind::down, at(1));
  send(ui::PointerKind::up, at(1));
  EXPECT_EQ(hand->targetLift(1), 28);
  // A press on an illegal card peeks it and never selects or plays it.
  send(ui::PointerKind::down, at(3));
  EXPECT_EQ(hand->targetLift(3), 18);
  send(ui::PointerKind::up, at(3));
  EXPECT_EQ(hand->selectedCard(), kFour[1]);
  EXPECT_TRUE(plays.empty());
  // The lift animates over 150 ms.
  hand->update(config(kFour, kFour));
  tree.flushLayout();
  sched.advance(milliseconds(70));
  double mid = hand->shownLift(kFour[0]);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 10);
  settle();
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[0]), 0);
}

TEST_F(HandFixture, ReleasedDragRisesBackToItsLift) {
  mount(config(kFour, {kFour[0], kFour[1]}));
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[1]), 10);
  send(ui::PointerKind::down, at(1));
  send(ui::PointerKind::move, at(1) + Point{0, -40}, 1, milliseconds(300));
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[1]), 0);
  send(ui::PointerKind::move, at(1) + Point{0, -40}, 1, milliseconds(300));
  send(ui::PointerKind::up, at(1) + Point{0, -40});
  EXPECT_TRUE(plays.empty());
  tree.flushLayout();
  sched.advance(milliseconds(70));
  EXPECT_GT(hand->shownLift(kFour[1]), 0);
  EXPECT_LT(hand->shownLift(kFour[1]), 10);
  settle();
  EXPECT_DOUBLE_EQ(hand->shownLift(kFour[1]), 10);
  auto face = tree.rectOf(hand->faceKey(kFour[1]));
  EXPECT_DOUBLE_EQ(face->top, origin.y + 108 - 92.4 - 10);
}

TEST_F(HandFixture, DisabledHandPeeksWhileScrubbingAndReleaseDoesNothing) {
  mount(config(kFour, {kFour[0]}, false));
  EXPECT_DOUBLE_EQ(hand->disabledValue(), 1);
  auto face = tree.rectOf(hand->faceKey(kFour[0]));
  EXPECT_DOUBLE_EQ(face->top, origin.y + 108 - 92.4 + 14);  // 14 lower
  for (const auto& c : kFour) EXPECT_FALSE(hand->isDimmed(c));
  int clicks = haptics.selectionClicks;
  send(ui::PointerKind::down, at(0));
  EXPECT_EQ(haptics.selectionClicks, clicks + 1);
  EXPECT_EQ(hand->targetLift(0), 18);
  // Scrub right card by card: one click per change of focus.
  double sp = hand->row().spacing;
  send(ui::PointerKind::move, at(0) + Point{sp * 0.4, 0});
  EXPECT_EQ(hand->focusIndex(), 0);
  send(ui::PointerKind::move, at(0) + Point{sp * 0.5, 0});  // half a card rounds away from zero
  EXPECT_EQ(hand->focusIndex(), 1);
  EXPECT_EQ(hand->targetLift(0), 0);
  EXPECT_EQ(hand->targetLift(1), 18);
  send(ui::PointerKind::move, at(0) + Point{sp * 9, 0});
  EXPECT_EQ(hand->focusIndex(), 3);
  EXPECT_EQ(haptics.selectionClicks, clicks + 3);
  EXPECT_FALSE(hand->dragging());
  send(ui::PointerKind::up, at(0) + Point{sp * 9, -100});
  EXPECT_TRUE(plays.empty());
  EXPECT_FALSE(hand->selectedCard());
  EXPECT_FALSE(hand->focusIndex());
  // Enabling animates the row back up over 200 ms.
  hand->update(config(kFour, kFour, true));
  tree.flushLayout();
  sched.advance(milliseconds(100));
  EXPECT_GT(hand->disabledValue(), 0);
  EXPECT_LT(hand->disabledValue(), 1);
  settle();
  EXPECT_DOUBLE_EQ(hand->disabledValue(), 0);
}

TEST_F(HandFixture, DisabledRowIsDarker) {
  mount(config({C(Suit::h, 2)}, {C(Suit::h, 2)}, true));
  Point probe = origin + Point{195, 100};
  ui::Image lit = ui::renderSubtree(*tree.root());
  hand->update(config({C(Suit::h, 2)}, {}, false));
  settle();
  ui::Image dark = ui::renderSubtree(*tree.root());
  // The same face pixel, 14 px lower and at 80 % brightness.
  Color a = lit.pixel(int(probe.x), int(probe.y) - 14);
  Color b = dark.pixel(int(probe.x), int(probe.y));
  EXPECT_NEAR(b.red(), a.red() * 0.8, 2);
  EXPECT_NEAR(b.green(), a.green() * 0.8, 2);
  EXPECT_EQ(b.alpha(), a.alpha());
}

TEST_F(HandFixture, SecondPointerIsIgnoredDuringADrag) {
  mount(config(kFour, kFour));
  send(ui::PointerKind::down, at(0));
  send(ui::PointerKind::move, at(0) + Point{0, -40}, 1, milliseconds(200));
  send(ui::PointerKind::down, at(3), 2);
  send(ui::PointerKind::move, at(3) + Point{0, -100}, 2);
  send(ui::PointerKind::up, at(3) + Point{0, -100}, 2);
  EXPECT_TRUE(plays.empty());
  EXPECT_EQ(hand->pressIndex(), 0);
  send(ui::PointerKind::move, at(0) + Point{0, -90}, 1, milliseconds(300));
  send(ui::PointerKind::up, at(0) + Point{0, -90}, 1, milliseconds(200));
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].first, kFour[0]);
}

TEST_F(HandFixture, CancelNeverPlaysOrSelects) {
  mount(config(kFour, kFour));
  // A drag past the play distance, then cancelled: the card goes back.
  send(ui::PointerKind::down, at(1));
  send(ui::PointerKind::move, at(1) + Point{0, -80}, 1, milliseconds(300));
  send(ui::PointerKind::cancel, {0, 0}, 1, milliseconds(200));
  EXPECT_TRUE(plays.empty());
  EXPECT_FALSE(hand->followedPointer());
  EXPECT_FALSE(hand->selectedCard());
  // A cancelled second tap on a selected card does not play it either.
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::up, at(2));
  ASSERT_TRUE(hand->selectedCard());
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::cancel, at(2));
  EXPECT_TRUE(plays.empty());
  // The hand still plays afterwards.
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::up, at(2));
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].first, kFour[2]);
}

TEST_F(HandFixture, UpdateStepClearsSelectionAndFocus) {
  mount(config(kFour, kFour));
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::up, at(2));
  ASSERT_TRUE(hand->selectedCard());
  hand->update(config(kFour, kFour));  // same size, enabled: kept
  EXPECT_TRUE(hand->selectedCard());
  hand->update(config(kFour, kFour, false));
  EXPECT_FALSE(hand->selectedCard());
  // A press whose card leaves the row is dropped.
  hand->update(config(kFour, kFour));
  settle();
  send(ui::PointerKind::down, at(3));
  hand->update(config({kFour[0], kFour[1]}, {kFour[0]}));
  EXPECT_FALSE(hand->pressIndex());
  EXPECT_FALSE(hand->followedPointer());
  EXPECT_FALSE(hand->focusIndex());
}

// The user plays the selected card of a raised, lit hand of thirteen: in one
// update the row loses a card, narrows, darkens and sinks, and the screen
// builds anew around the hand (which it keeps). Every partial frame must
// leave the window as a full repaint would, and at the end as a hand that
// was never anything else paints it: no strip of the old, wider row may stay
// at its raised height (in the window or in the row's kept picture).
TEST_F(HandFixture, PlayingFromAFullHandLeavesNoStalePixels) {
  const Size window{1280, 720};
  std::vector<Card> thirteen;
  for (int r = 2; r <= 14; ++r) thirteen.push_back(C(r % 2 ? Suit::h : Suit::s, r));
  std::vector<Card> twelve(thirteen.begin(), thirteen.end() - 1);
  mount(config(thirteen, thirteen), window);
  auto screen = ui::make<ui::Builder>([this] { return ui::make<ui::Align>(ui::Alignment::bottomCenter(), hand); });
  tree.setRoot(ui::make<ui::Align>(ui::Alignment::topLeft(), screen));
  settle();
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  send(ui::PointerKind::down, at(12));
  send(ui::PointerKind::up, at(12));
  ASSERT_EQ(hand->selectedCard(), thirteen[12]);
  for (int i = 0; i < 30; ++i) {
    run(milliseconds(10));
    frames.frame();
  }
  // The screen rebuilds first and hands the hand its new configuration.
  screen->markNeedsBuild();
  hand->update(config(twelve, {}, false));
  for (int i = 0; i < 30; ++i) {
    SCOPED_TRACE(testing::Message() << "frame " << i);
    frames.frame();
    EXPECT_FALSE(frames.lastWasFull());
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
    run(milliseconds(10));
  }
  frames.frame();
  ASSERT_DOUBLE_EQ(hand->disabledValue(), 1);

  ui::Tree fresh{nullptr, &sched};
  fresh.setSize(window);
  fresh.setRoot(ui::make<ui::Align>(ui::Alignment::bottomCenter(), ui::make<InteractiveHand>(config(twelve, {}, false))));
  fresh.flushLayout();
  sched.advance(milliseconds(400));
  test_support::PartialFrames freshFrames{fresh, window};
  freshFrames.frame();
  EXPECT_LE(test_support::PartialFrames::difference(frames.window(), freshFrames.window()),
            test_support::kClipEdgeLevels);
  fresh.setRoot(nullptr);
  fresh.flushLayout();
}

}  // namespace
}  // namespace zepo::table
