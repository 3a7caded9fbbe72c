// The interactive hand driven by synthetic pointer streams in virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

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
  // A press and a release at `local`.
  void tap(Point local) {
    send(ui::PointerKind::down, local);
    send(ui::PointerKind::up, local);
  }
  // `count` frames 10 ms apart, each taken into `frames`.
  void runFrames(test_support::PartialFrames& frames, int count) {
    for (int i = 0; i < count; ++i) {
      run(milliseconds(10));
      frames.frame();
    }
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
  tap(at(2));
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
  tap(at(1));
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
  tap(at(1));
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
  tap(at(2));
  ASSERT_TRUE(hand->selectedCard());
  send(ui::PointerKind::down, at(2));
  send(ui::PointerKind::cancel, at(2));
  EXPECT_TRUE(plays.empty());
  // The hand still plays afterwards.
  tap(at(2));
  ASSERT_EQ(plays.size(), 1u);
  EXPECT_EQ(plays[0].first, kFour[2]);
}

TEST_F(HandFixture, UpdateStepClearsSelectionAndFocus) {
  mount(config(kFour, kFour));
  tap(at(2));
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
  tap(at(12));
  ASSERT_EQ(hand->selectedCard(), thirteen[12]);
  runFrames(frames, 30);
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

// The last card of a raised hand is played, the row is empty for a while and
// a smaller hand is dealt; packets fly over the hand's place meanwhile. The
// window must then show what a table that never held the old hand shows: no
// strip of the raised card, no edge of the old row, in the window or in the
// row's kept picture that the flying packets uncover.
TEST_F(HandFixture, AHandEmptiedAndDealtAgainKeepsNothingOfTheOldRow) {
  const Size window{1280, 720};
  std::vector<Card> eight;
  for (int r = 7; r <= 14; ++r) eight.push_back(C(r % 2 ? Suit::h : Suit::c, r));
  const std::vector<Card> four{C(Suit::d, 4), C(Suit::s, 6), C(Suit::d, 9), C(Suit::s, 11)};
  auto packet = ui::make<ui::Transform>(ui::Matrix(), ui::Box::color(Color(0xFF2B6CB0)));
  auto scene = [&](std::shared_ptr<InteractiveHand> h) {
    return ui::make<ui::Stack>(
        std::vector<ui::NodePtr>{ui::make<ui::Align>(ui::Alignment::bottomCenter(), h),
                                 ui::make<ui::Positioned>(ui::Positioned::Edges{0, 560, {}, {}, 60, 84}, packet)},
        ui::Alignment::topLeft(), ui::StackFit::expand);
  };
  mount(config(eight, eight), window);
  tree.setRoot(scene(hand));
  settle();
  test_support::PartialFrames frames{tree, window};
  frames.frame();
  tap(at(7));
  ASSERT_EQ(hand->selectedCard(), eight[7]);
  runFrames(frames, 30);
  hand->update(config({}, {}, false));
  runFrames(frames, 5);
  hand->update(config(four, {}, false));
  for (int i = 0; i < 128; ++i) {
    packet->setMatrix(ui::Matrix::translation(10.0 * i, 0));
    run(milliseconds(10));
    frames.frame();
  }
  ASSERT_DOUBLE_EQ(hand->disabledValue(), 1);

  ui::Tree fresh{nullptr, &sched};
  fresh.setSize(window);
  auto freshPacket = ui::make<ui::Transform>(ui::Matrix::translation(1270, 0), ui::Box::color(Color(0xFF2B6CB0)));
  fresh.setRoot(ui::make<ui::Stack>(
      std::vector<ui::NodePtr>{
          ui::make<ui::Align>(ui::Alignment::bottomCenter(), ui::make<InteractiveHand>(config(four, {}, false))),
          ui::make<ui::Positioned>(ui::Positioned::Edges{0, 560, {}, {}, 60, 84}, freshPacket)},
      ui::Alignment::topLeft(), ui::StackFit::expand));
  fresh.flushLayout();
  sched.advance(milliseconds(400));
  test_support::PartialFrames freshFrames{fresh, window};
  freshFrames.frame();
  EXPECT_LE(test_support::PartialFrames::difference(frames.window(), freshFrames.window()),
            test_support::kClipEdgeLevels);
  if (const char* shots = std::getenv("ZEPO_SHOTS_DIR")) {
    std::filesystem::create_directories(shots);
    frames.window().writePng((std::filesystem::path(shots) / "hand-dealt-again.png").string());
  }
  fresh.setRoot(nullptr);
  fresh.flushLayout();
}

// Points just inside the four edges of a card's box, and inside its top
// corners (where the rank stands).
std::vector<Point> pointsInside(const ui::Rect& r) {
  const double in = 3, cx = r.left + r.width / 2, cy = r.top + r.height / 2;
  return {{cx, r.top + in},          {cx, r.bottom() - in},      {r.left + in, cy},
          {r.right() - in, cy},      {r.left + 10, r.top + in},  {r.right() - 10, r.top + in},
          {r.left + 10, r.bottom() - in}};
}

// The faces the hand shows, each painted on its own at its keyed box in row
// order, over black: what the window must show inside the cards.
ui::Image facesAlone(ui::Tree& tree, const InteractiveHand& hand, Size window) {
  const CardSize size = GameLayout::forWindow(window).handCard();
  std::vector<ui::NodePtr> faces;
  for (const Card& c : hand.shownCards()) {
    auto r = tree.rectOf(hand.faceKey(c));
    if (!r) continue;
    PlayingCardFace face{c, size};
    face.dimmed = hand.isDimmed(c);
    face.highlighted = hand.selectedCard() == c;
    face.glow = false;
    face.cornerIndex = true;
    faces.push_back(ui::make<ui::Positioned>(ui::Positioned::Edges{r->left, r->top, {}, {}, r->width, r->height},
                                             face.build()));
  }
  ui::Tree alone{nullptr, tree.scheduler()};
  alone.setSize(window);
  alone.setRoot(ui::make<ui::Stack>(std::move(faces), ui::Alignment::topLeft(), ui::StackFit::expand));
  test_support::PartialFrames frames{alone, window};
  frames.frame();
  ui::Image out = frames.window();
  alone.setRoot(nullptr);
  alone.flushLayout();
  return out;
}

// The hand paints every card whole wherever it stands: raised by a
// selection, sunk with the disabled row, or dragged up towards the table.
// The pixels just inside each card's box must be the card's, as the face
// painted on its own shows them (darkened as the disabled row is), on every
// table size and with a hand of either game.
TEST_F(HandFixture, EveryCardIsPaintedWholeRaisedSunkOrDragged) {
  enum class Pose { selected, disabled, dragged, draggedFar };
  const char* names[] = {"selected", "disabled", "dragged", "dragged-far"};
  const Size windows[] = {{900, 600}, {1280, 720}};
  std::vector<Card> quelt, boli;
  for (int r = 2; r <= 14; ++r) quelt.push_back(C(r % 2 ? Suit::h : Suit::s, r));
  for (int r = 7; r <= 14; ++r) boli.push_back(C(r % 2 ? Suit::d : Suit::c, r));
  const char* shots = std::getenv("ZEPO_SHOTS_DIR");
  for (const Size window : windows) {
    for (const auto* cards : {&quelt, &boli}) {
      for (Pose pose : {Pose::selected, Pose::disabled, Pose::dragged, Pose::draggedFar}) {
        const std::string name = std::string(cards == &quelt ? "quelt" : "boli") + "-" +
                                 std::to_string(int(window.width)) + "x" + std::to_string(int(window.height)) + "-" +
                                 names[int(pose)];
        SCOPED_TRACE(name);
        mount(config(*cards, *cards), window);
        test_support::PartialFrames frames{tree, window};
        frames.frame();
        const int pick = int(cards->size()) / 2;
        const Point press = at(pick, 60 * GameLayout::forWindow(window).scale);
        if (pose == Pose::selected) {
          tap(press);
          ASSERT_EQ(hand->selectedCard(), (*cards)[pick]);
        } else if (pose == Pose::disabled) {
          hand->update(config(*cards, {}, false));
        } else {
          send(ui::PointerKind::down, press);
          const double up = pose == Pose::dragged ? 50 : 260;
          for (int i = 1; i <= 10; ++i) {
            send(ui::PointerKind::move, press + Point{0, -up * i / 10});
            frames.frame();
          }
          ASSERT_TRUE(hand->dragging());
        }
        runFrames(frames, 30);
        EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
        const ui::Image alone = facesAlone(tree, *hand, window);
        const double keep = 1 - InteractiveHand::kDisabledDarken * hand->disabledValue();
        int worst = 0;
        for (const Card& c : hand->shownCards()) {
          auto r = tree.rectOf(hand->faceKey(c));
          ASSERT_TRUE(r);
          for (const Point p : pointsInside(*r)) {
            if (p.x < 0 || p.y < 0 || p.x >= window.width || p.y >= window.height) continue;
            const Color got = frames.window().pixel(int(p.x), int(p.y));
            const Color want = alone.pixel(int(p.x), int(p.y));
            const int d = std::max({std::abs(got.red() - int(std::lround(want.red() * keep))),
                                    std::abs(got.green() - int(std::lround(want.green() * keep))),
                                    std::abs(got.blue() - int(std::lround(want.blue() * keep)))});
            if (d > worst) worst = d;
            EXPECT_LE(d, test_support::kClipEdgeLevels) << "card " << c.rank << " at " << p.x << "," << p.y;
          }
        }
        if (shots) {
          std::filesystem::create_directories(shots);
          ASSERT_TRUE(frames.window().writePng((std::filesystem::path(shots) / ("hand-" + name + ".png")).string()));
        }
        if (hand->followedPointer()) send(ui::PointerKind::cancel, press);
      }
    }
  }
}

}  // namespace
}  // namespace zepo::table
