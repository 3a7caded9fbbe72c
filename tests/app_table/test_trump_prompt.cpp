// The trump game's trump prompt: picks by tap, the flight to the badge, the
// defer choices and the single report.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/trump_flights.hpp"
#include "app/table/trump_prompt.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using game::Suit;
using std::chrono::milliseconds;

// Drives the trump prompt with pointer events in virtual time. mount() lays the prompt over a
// keyed box that takes the badge's place, tap() makes a pick, and run() moves the flight on. A
// pick locks the prompt at once, but its callback fires only when the flight ends, between 410 and
// 430 ms later, and adds to `suits` or `defers`. withBadge has to be set before mount(), which
// reads it while building the stack.
struct PromptFixture : test_support::TreeFixture {
  std::shared_ptr<SuitSelectPrompt> prompt;
  std::vector<Suit> suits;
  std::vector<int> defers;
  bool withBadge = true;

  void mount(std::shared_ptr<SuitSelectPrompt> p) {
    prompt = std::move(p);
    std::vector<ui::NodePtr> layers;
    if (withBadge) {
      auto badge = ui::make<ui::SizedBox>(36.0, 36.0);
      badge->setKey("badge");
      // Left 177 and top 60 with a side of 36 put the centre at (177 + 18, 60 + 18) = (195, 78),
      // where the flight has to end.
      layers.push_back(ui::make<ui::Positioned>(ui::Positioned::Edges{177, 60, {}, {}, 36, 36}, badge));
    }
    layers.push_back(ui::Positioned::fill(prompt));
    tree.setRoot(ui::make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand));
    flush();
  }
  void tap(Point at) {
    ui::PointerEvent e;
    e.kind = ui::PointerKind::down;
    e.position = at;
    e.time = now;
    tree.dispatchPointer(e);
    // Laying out between down and up lets the release meet a tree that already shows whatever the
    // press changed.
    tree.flushLayout();
    e.kind = ui::PointerKind::up;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
};

TEST_F(PromptFixture, ATapPicksAtOnceAndReportsOnceAfterTheFlight) {
  mount(TrumpPrompt([this](Suit s) { suits.push_back(s); }, [this](int p) { defers.push_back(p); }, "badge"));
  EXPECT_EQ(prompt->config().title, "Choose the trump");
  EXPECT_FALSE(prompt->entering());
  Point heart = centre(prompt->slotKey(Suit::h));
  tap(heart);
  EXPECT_TRUE((prompt->pickedSuit() || prompt->pickedPosition()));
  ASSERT_TRUE(prompt->flightFrom());
  EXPECT_EQ(*prompt->flightFrom(), heart);
  EXPECT_EQ(*prompt->flightTo(), (Point{195, 78}));  // the badge's centre
  // A second suit tapped quickly is ignored.
  tap(centre(prompt->slotKey(Suit::c)));
  run(milliseconds(410));
  EXPECT_TRUE(suits.empty());
  run(milliseconds(20));
  ASSERT_EQ(suits.size(), 1u);
  EXPECT_EQ(suits[0], Suit::h);
  // Waiting well past the landing shows that neither the finished flight nor the ignored second
  // tap adds another report.
  run(milliseconds(500));
  EXPECT_EQ(suits.size(), 1u);
  EXPECT_TRUE(defers.empty());
}

TEST_F(PromptFixture, FlightShowsTheSuitOnItsWayToTheBadge) {
  mount(TrumpPrompt([this](Suit s) { suits.push_back(s); }, [this](int p) { defers.push_back(p); }, "badge"));
  tap(centre(prompt->slotKey(Suit::d)));
  run(milliseconds(210));
  auto img = ui::renderSubtree(*tree.root());
  // Built from the prompt's own progress and end points, this overlay gives the centre to sample,
  // so the test needs no copy of the easing or the flight's length.
  TrumpFlyOverlay fly{Suit::d, {}, {}, prompt->pickValue(), *prompt->flightFrom(), *prompt->flightTo(), 36};
  auto f = fly.frame();
  ui::Color c = img.pixel(int(f.center.x), int(f.center.y));
  EXPECT_GT(c.red(), 200);
  EXPECT_LT(c.green(), 120);  // the badge's red diamond
}

TEST_F(PromptFixture, DeferButtonsReportTheirPosition) {
  mount(TrumpPrompt([this](Suit s) { suits.push_back(s); }, [this](int p) { defers.push_back(p); }, "badge"));
  Point b13 = centre(prompt->deferKey(13));
  EXPECT_GT(b13.y, centre(prompt->slotKey(Suit::s)).y);
  tap(b13);
  EXPECT_TRUE((prompt->pickedSuit() || prompt->pickedPosition()));
  tap(centre(prompt->slotKey(Suit::s)));  // ignored after a pick
  run(milliseconds(430));
  EXPECT_EQ(defers, std::vector<int>{13});
  EXPECT_TRUE(suits.empty());
  // Only 11 and 13 are positions.
  auto other = TrumpPrompt([this](Suit s) { suits.push_back(s); }, [this](int p) { defers.push_back(p); }, "badge");
  mount(other);
  // Called directly, since the point is the guard inside pickDefer itself: a position other than
  // 11 or 13 leaves nothing picked.
  other->pickDefer(12);
  EXPECT_FALSE(other->pickedPosition());
}

TEST_F(PromptFixture, WithoutTheBadgeTheSuitFliesHighUpInTheMiddle) {
  withBadge = false;
  mount(TrumpPrompt([this](Suit s) { suits.push_back(s); }, [this](int p) { defers.push_back(p); }, "badge"));
  tap(centre(prompt->slotKey(Suit::s)));
  ASSERT_TRUE(prompt->flightTo());
  // With no node under the badge's key, the target falls back to half the width, 195, and 12% of
  // the height, 844 * 0.12 = 101.28.
  EXPECT_NEAR(prompt->flightTo()->x, 195, 1e-9);
  EXPECT_NEAR(prompt->flightTo()->y, 844 * 0.12, 1e-9);
}

TEST_F(PromptFixture, RemovedDuringTheFlightReportsNothing) {
  mount(TrumpPrompt([this](Suit s) { suits.push_back(s); }, [this](int p) { defers.push_back(p); }, "badge"));
  tap(centre(prompt->slotKey(Suit::c)));
  // The tap picked and its flight is under way (not ignored, not reported at once).
  ASSERT_EQ(prompt->pickedSuit(), Suit::c);
  ASSERT_TRUE(prompt->flightFrom());
  run(milliseconds(200));
  ASSERT_GT(prompt->pickValue(), 0.0);
  ASSERT_LT(prompt->pickValue(), 1.0);
  ASSERT_FALSE(prompt->reported());
  ASSERT_TRUE(suits.empty());
  // The fixture still holds the prompt, so it outlives its removal; leaving the tree is what has
  // to cancel the report. The 200 ms before and 400 ms after reach past the flight's normal end.
  tree.setRoot(ui::make<ui::SizedBox>());
  tree.flushLayout();
  run(milliseconds(400));
  EXPECT_TRUE(suits.empty());
}

}  // namespace
}  // namespace zepo::table
