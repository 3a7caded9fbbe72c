// The cut-deck overlay: drawing geometry, replays and cuts in virtual time.
#include <gtest/gtest.h>

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/cut_deck.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

TEST(DeckDrawingTest, PacketsAtTheEnds) {
  // Fraction 0: the upper packet is a face without an edge band.
  auto top = DeckDrawing::at(0, 0, true);
  EXPECT_EQ(top.upper.thickness, 0);
  EXPECT_EQ(top.upper.faceHeight, 54);
  EXPECT_EQ(top.lower.thickness, 66);
  EXPECT_EQ(top.lower.faceHeight, 0);  // hidden before a swap
  // Fraction 1: the lower packet has neither thickness nor face until a swap begins.
  auto bottom = DeckDrawing::at(1, 0, true);
  EXPECT_EQ(bottom.lower.thickness, 0);
  EXPECT_EQ(bottom.lower.faceHeight, 0);
  auto started = DeckDrawing::at(1, 0.1, true);
  EXPECT_EQ(started.lower.faceHeight, 54);
  EXPECT_NEAR(started.lower.faceOpacity, 0.4, 1e-12);
  // Mid-swap the upper packet swings out by 6 degrees and 14 units to the left.
  auto mid = DeckDrawing::at(0.5, 0.5, true);
  EXPECT_NEAR(mid.upper.rotation, -M_PI / 30, 1e-12);
  EXPECT_NEAR(mid.upper.left, -14 + 14 - 24, 1e-12);
  EXPECT_NEAR(mid.upper.top, (33 + 54 + 3.5) * 0.5 - 24, 1e-12);
  EXPECT_NEAR(mid.lower.top, (33 + 54 + 3.5) * 0.5 - 24, 1e-12);
  // Before and after: the packets trade places.
  auto before = DeckDrawing::at(0.25, 0, true), after = DeckDrawing::at(0.25, 1, false);
  EXPECT_NEAR(before.upper.top, -24, 1e-12);
  EXPECT_NEAR(after.lower.top, -24, 1e-12);
  EXPECT_NEAR(after.upper.top, 49.5 + 57.5 - 24, 1e-12);
  EXPECT_EQ(after.upper.rotation, 0);
}

TEST(DeckDrawingTest, BumpDipsThenOvershoots) {
  EXPECT_EQ(bumpScale(0), 1);
  EXPECT_NEAR(bumpScale(0.32), 0.9, 1e-9);
  EXPECT_NEAR(bumpScale(0.32 + 0.6 * 0.68), 1.03, 1e-9);
  EXPECT_NEAR(bumpScale(1), 1, 1e-9);
  EXPECT_LT(bumpScale(0.2), 1);
  EXPECT_GT(bumpScale(0.9), 1);
}

TEST(DeckDrawingTest, HandoffShowsDeckThenPacket) {
  for (int i = 0; i <= 100; ++i) {
    auto f = HandoffFrame::at(i / 100.0, {0, 0}, {100, -200}, 1);
    SCOPED_TRACE(f.t);
    EXPECT_EQ(f.showsDeck(), f.t < 0.7128) << i;
    EXPECT_EQ(f.showsPacket(), f.t > 0.3555) << i;
    EXPECT_NEAR(f.center.x, 100 * f.t, 1e-9);
  }
  auto end = HandoffFrame::at(1, {0, 0}, {100, -200}, 1);
  EXPECT_NEAR(end.deckScale, 66 / 254.0, 1e-12);
  EXPECT_NEAR(end.packetScale, 1, 1e-12);
  EXPECT_EQ(end.center, (Point{100, -200}));
  EXPECT_EQ(HandoffFrame::at(0.5, {0, 0}, {0, 0}, 0.8).box, (Size{254 * 0.8, 177.5 * 0.8}));
}

TEST(DeckDrawingTest, PileShowsEdgeBandOnlyWithThickness) {
  auto render = [](const Packet& p) {
    return ui::renderPainter({274, p.boxHeight()}, [&](cairo_t* cr) { paintPile(cr, p, 1); });
  };
  Packet face{0, 0, 54, 0, 1, 0, false};
  auto a = render(face);
  // The face lies in the top 54 + 24 of the box; nothing below it.
  EXPECT_EQ(a.pixel(137, 24 + 54 + 10).alpha(), 0);
  EXPECT_GT(a.pixel(137, 24 + 50).alpha(), 200);
  Packet band{0, 0, 54, 33, 1, 0, false};
  auto b = render(band);
  Color cream = b.pixel(137, 24 + 54 + 2);
  EXPECT_EQ(cream.alpha(), 255);
  EXPECT_GT(cream.red(), 200);
  // The edge lines darken the band every 4 units.
  Color line = b.pixel(137, 24 + 54 + 8);
  EXPECT_LT(line.red(), cream.red());
  Packet none{0, 0, 0, 0, 0, 0, true};
  EXPECT_EQ(render(none).totalAlpha(), 0);
}

// A frame repaints the deck's box and a fifth of its longer side around it:
// whatever the cut, the swap's swing and the bump's overshoot, the deck
// paints nothing beyond that.
TEST(DeckDrawingTest, TheDeckPaintsWithinItsOverflow) {
  const double margin = kDeckOverflow * kDeckBoxWidth;
  const double pad = 120;
  for (double fraction : {0.0, 0.3, 1.0})
    for (double swap : {0.0, 0.25, 0.5, 0.75, 1.0})
      for (double scale : {0.9, 1.03}) {
        auto img = ui::renderPainter({kDeckBoxWidth + 2 * pad, kDeckBoxHeight + 2 * pad}, [&](cairo_t* cr) {
          cairo_translate(cr, pad, pad);
          paintIsometricDeck(cr, fraction, swap, scale, swap < 1);
        });
        ASSERT_GT(img.totalAlpha(), 0);
        for (int y = 0; y < img.height(); ++y)
          for (int x = 0; x < img.width(); ++x) {
            const bool inside = x >= pad - margin && x < pad + kDeckBoxWidth + margin && y >= pad - margin &&
                                y < pad + kDeckBoxHeight + margin;
            if (!inside)
              ASSERT_EQ(img.pixel(x, y).alpha(), 0)
                  << x << "," << y << " fraction " << fraction << " swap " << swap << " scale " << scale;
          }
      }
}

// A frame of the deck's motion repaints only as far as the deck reaches at
// its last and its new step: what it paints lies within that reach, at the
// pixel ratios a window shows it at, whatever the cut, swap and scale.
TEST(DeckDrawingTest, TheDeckPaintsWithinItsReach) {
  const double pad = 80;
  for (double ratio : {1.0, 1.5})
    for (double fraction : {0.3, 1.0})
      for (double swap : {0.0, 0.1, 0.5, 1.0})
        for (double scale : {0.9, 1.03}) {
          const bool upperOnTop = swap < 1;
          const double reach = deckReach(fraction, swap, scale, upperOnTop);
          EXPECT_LE(reach, kDeckOverflow * kDeckBoxWidth);
          auto img = ui::renderPainter({kDeckBoxWidth + 2 * pad, kDeckBoxHeight + 2 * pad}, [&](cairo_t* cr) {
            cairo_translate(cr, pad, pad);
            paintIsometricDeck(cr, fraction, swap, scale, upperOnTop);
          }, ratio);
          ASSERT_GT(img.totalAlpha(), 0);
          for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
              const double lx = (x + 0.5) / ratio, ly = (y + 0.5) / ratio;
              const bool inside = lx >= pad - reach && lx <= pad + kDeckBoxWidth + reach && ly >= pad - reach &&
                                  ly <= pad + kDeckBoxHeight + reach;
              if (!inside)
                ASSERT_EQ(img.pixel(x, y).alpha(), 0) << x << "," << y << " ratio " << ratio << " fraction "
                                                      << fraction << " swap " << swap << " scale " << scale;
            }
        }
  // At rest the deck stays within a few units of its box.
  EXPECT_LT(deckReach(0.5, 0, 1, true), 6);
}

struct CutFixture : test_support::TreeFixture, test_support::FeedbackCapture {
  std::shared_ptr<CutDeckOverlay> overlay;
  std::vector<int> cuts;

  CutFixture() : FeedbackCapture(sched) {}
  CutDeckConfig base(int deckLength, bool interactive) {
    CutDeckConfig c;
    c.deckLength = deckLength;
    c.cutterName = "Mira";
    c.interactive = interactive;
    c.onCut = [this](int index) { cuts.push_back(index); };
    c.handoffTarget = [] { return std::optional<Point>(Point{40, 60}); };
    return c;
  }
  void mount(CutDeckConfig c) {
    overlay = ui::make<CutDeckOverlay>(sched, std::move(c));
    tree.setRoot(overlay);
    tree.flushLayout();
  }
  // Under a table's layers, as the screens place it.
  void mountUnderTableLayers(CutDeckConfig c) {
    overlay = ui::make<CutDeckOverlay>(sched, std::move(c));
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{overlay}, ui::Alignment::topLeft(),
                                     ui::StackFit::expand));
    tree.flushLayout();
  }
  ui::Rect deck() const { return *tree.rectOf(overlay->deckKey()); }
  void send(ui::PointerKind k, double share, int pointer = 1) {
    ui::Rect r = deck();
    ui::PointerEvent e;
    e.kind = k;
    e.pointer = pointer;
    e.position = {r.left + r.width / 2, r.top + share * r.height};
    e.time = now;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
};

TEST_F(CutFixture, ReplayOfAMiddleCutSwapsHoldsHandsOffAndReports) {
  auto c = base(52, false);
  c.cutChooser = [](int n) { return n / 2; };
  mount(c);
  EXPECT_EQ(overlay->heading(), "Waiting for Mira to cut");
  EXPECT_EQ(overlay->fraction(), 1);
  run(milliseconds(400));
  EXPECT_EQ(overlay->fraction(), 1);
  run(milliseconds(240));
  EXPECT_NEAR(overlay->fraction(), 0.75, 0.03);
  EXPECT_EQ(overlay->phase(), CutPhase::dragging);
  int clicks = haptics.selectionClicks;
  EXPECT_GE(clicks, 10);  // one per index step
  run(milliseconds(240));
  EXPECT_DOUBLE_EQ(overlay->fraction(), 0.5);
  EXPECT_EQ(overlay->phase(), CutPhase::swapping);
  EXPECT_EQ(haptics.mediumImpacts, 1);
  run(milliseconds(170));
  EXPECT_GT(overlay->swapProgress(), 0.3);
  EXPECT_LT(overlay->swapProgress(), 0.7);
  run(milliseconds(170));
  EXPECT_EQ(overlay->phase(), CutPhase::settled);
  EXPECT_FALSE(overlay->upperOnTop());
  run(milliseconds(690));
  EXPECT_EQ(overlay->phase(), CutPhase::settled);
  Point deckCentre = deck().center();
  run(milliseconds(10));
  ASSERT_EQ(overlay->phase(), CutPhase::handingOff);
  ASSERT_TRUE(overlay->handoffFrom());
  EXPECT_EQ(overlay->handoffFrom(), deckCentre);
  EXPECT_EQ(overlay->handoffTo(), (Point{40, 60}));
  EXPECT_FALSE(tree.rectOf(overlay->deckKey()));  // only the flight is shown
  EXPECT_TRUE(tree.rectOf(overlay->deckKey() + "-flight"));
  run(milliseconds(440));
  EXPECT_TRUE(cuts.empty());
  run(milliseconds(10));  // 2370 ms in all
  EXPECT_EQ(cuts, std::vector<int>{26});
  run(milliseconds(2000));
  EXPECT_EQ(cuts.size(), 1u);
}

TEST_F(CutFixture, ReplayOfTheEndsIsASkip) {
  for (int chosen : {0, 48}) {
    SCOPED_TRACE(chosen);
    cuts.clear();
    auto resumes = std::count(audio.log->calls.begin(), audio.log->calls.end(), "resume");
    int light = haptics.lightImpacts;
    auto c = base(48, false);
    c.cutChooser = [chosen](int) { return chosen; };
    mount(c);
    run(milliseconds(880));
    EXPECT_EQ(overlay->phase(), CutPhase::skipping);
    EXPECT_DOUBLE_EQ(overlay->fraction(), chosen / 48.0);
    EXPECT_EQ(haptics.lightImpacts, light + 1);
    run(milliseconds(130));
    EXPECT_LT(overlay->deckScale(), 1);  // the bump
    run(milliseconds(120));
    EXPECT_EQ(overlay->phase(), CutPhase::settled);
    EXPECT_EQ(overlay->swapProgress(), 0);
    EXPECT_TRUE(overlay->upperOnTop());
    EXPECT_TRUE(played("audio/sfx/tap.m4a"));
    EXPECT_EQ(std::count(audio.log->calls.begin(), audio.log->calls.end(), "resume"), resumes + 1);
    run(milliseconds(1140));
    EXPECT_TRUE(cuts.empty());
    run(milliseconds(10));  // 2280 ms in all
    EXPECT_EQ(cuts, std::vector<int>{chosen});
  }
}

TEST_F(CutFixture, DragsReportTheIndexUnderTheRelease) {
  struct Case {
    double releaseShare;
    int index;
    bool skip;
  } cases[] = {{0.25, 12, false}, {0.0, 0, true}, {1.0, 48, true}, {-0.2, 0, true}, {0.6, 29, false}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.releaseShare);
    cuts.clear();
    mount(base(48, true));
    EXPECT_EQ(overlay->heading(), "Cut the deck");
  EXPECT_EQ(overlay->deckLabel(),
            "Cut the deck. Slide vertically to choose a cut point, or tap the top of the deck to skip");
    send(ui::PointerKind::down, 0.5);
    EXPECT_FALSE(overlay->topPress());
    send(ui::PointerKind::move, k.releaseShare);
    EXPECT_TRUE(overlay->moved());
    send(ui::PointerKind::up, k.releaseShare);
    EXPECT_TRUE(overlay->committed());
    EXPECT_EQ(overlay->phase(), k.skip ? CutPhase::skipping : CutPhase::swapping);
    run(milliseconds(k.skip ? 250 : 340));
    EXPECT_EQ(overlay->phase(), CutPhase::settled);
    run(milliseconds(500));
    EXPECT_EQ(overlay->phase(), CutPhase::handingOff);
    run(milliseconds(450));
    EXPECT_EQ(cuts, std::vector<int>{k.index});
  }
}

TEST_F(CutFixture, TapOnTheTopCollapsesAndSkips) {
  mount(base(52, true));
  int clicks = haptics.selectionClicks;
  send(ui::PointerKind::down, 0.1);
  EXPECT_TRUE(overlay->topPress());
  EXPECT_EQ(haptics.selectionClicks, clicks + 2);  // the new index and the press
  run(milliseconds(70));
  EXPECT_NEAR(overlay->deckScale(), 0.97, 1e-9);
  send(ui::PointerKind::move, 0.1 + 4 / deck().height);  // exactly 4: not a drag
  EXPECT_FALSE(overlay->moved());
  send(ui::PointerKind::up, 0.1);
  EXPECT_EQ(overlay->phase(), CutPhase::skipping);
  run(milliseconds(60));
  EXPECT_GT(overlay->fraction(), 0);
  EXPECT_LT(overlay->fraction(), 0.1);
  EXPECT_FALSE(played("audio/sfx/tap.m4a"));
  run(milliseconds(60));
  EXPECT_EQ(overlay->fraction(), 0);
  sched.runUntilIdle();
  EXPECT_TRUE(played("audio/sfx/tap.m4a"));
  run(milliseconds(250 + 500 + 450));
  EXPECT_EQ(cuts, std::vector<int>{0});
}

// The first tap sound of a match loads the sound library: the user's deck
// loads it while it stands waiting (once the table has slid in), so the
// tap's bump only starts it. A replay and the home screen's looping demo
// load nothing ahead.
TEST_F(CutFixture, TheUsersStandingDeckLoadsTheTapSoundAhead) {
  const std::string load = "setSource audio/sfx/tap.m4a";
  auto count = [&](const std::string& call) {
    return std::count(audio.log->calls.begin(), audio.log->calls.end(), call);
  };
  mount(base(52, true));
  run(CutDeckOverlay::kPrepareSound - milliseconds(10));
  sched.runUntilIdle();
  EXPECT_EQ(count(load), 0);
  run(milliseconds(10));
  sched.runUntilIdle();
  EXPECT_EQ(count(load), 1);
  EXPECT_EQ(count("resume"), 0);  // loaded, not heard
  send(ui::PointerKind::down, 0.1);
  send(ui::PointerKind::up, 0.1);
  run(milliseconds(200));
  sched.runUntilIdle();
  EXPECT_EQ(count(load), 1);
  EXPECT_EQ(count("resume"), 1);
  unmount();

  auto replay = base(52, false);
  replay.cutChooser = [](int) { return 20; };
  auto demo = base(52, true);
  demo.loop = true;
  for (const CutDeckConfig& c : {replay, demo}) {
    board.release();  // the tap's player goes: a load would show again
    audio.log->calls.clear();
    mount(c);
    run(milliseconds(1000));
    sched.runUntilIdle();
    EXPECT_EQ(count(load), 0);
    unmount();
  }
}

TEST_F(CutFixture, PressBelowTheTopWithoutMovingCommitsNothing) {
  mount(base(52, true));
  send(ui::PointerKind::down, 0.6);
  send(ui::PointerKind::move, 0.6 + 4 / deck().height);
  EXPECT_FALSE(overlay->moved());
  send(ui::PointerKind::up, 0.6);
  EXPECT_FALSE(overlay->committed());
  EXPECT_NEAR(overlay->fraction(), 0.6, 1e-9);  // only the cut point moved
  // 4.1 starts a drag.
  send(ui::PointerKind::down, 0.6);
  send(ui::PointerKind::move, 0.6 + 4.1 / deck().height);
  EXPECT_TRUE(overlay->moved());
  // A second pointer cannot start a press; a cancel undoes the press.
  send(ui::PointerKind::down, 0.1, 2);
  EXPECT_FALSE(overlay->topPress());
  send(ui::PointerKind::cancel, 0.6);
  EXPECT_FALSE(overlay->moved());
  EXPECT_FALSE(overlay->committed());
  run(milliseconds(3000));
  EXPECT_TRUE(cuts.empty());
}

TEST_F(CutFixture, OneClickPerIndexStep) {
  mount(base(52, true));
  send(ui::PointerKind::down, 0.5);
  send(ui::PointerKind::move, 0.6);
  int clicks = haptics.selectionClicks;
  int index = overlay->cutIndex();
  send(ui::PointerKind::move, 0.6 + 0.2 / 52);  // inside the same index
  EXPECT_EQ(overlay->cutIndex(), index);
  EXPECT_EQ(haptics.selectionClicks, clicks);
  send(ui::PointerKind::move, 0.6 + 1.0 / 52);
  EXPECT_EQ(overlay->cutIndex(), index + 1);
  EXPECT_EQ(haptics.selectionClicks, clicks + 1);
}

TEST_F(CutFixture, LoopModeResetsInsteadOfReporting) {
  auto c = base(52, true);
  c.loop = true;
  c.showPrompt = false;
  c.title = "For the love of the cut";
  bool closed = false;
  c.onClose = [&closed] { closed = true; };
  mount(c);
  for (int round = 0; round < 2; ++round) {
    send(ui::PointerKind::down, 0.5);
    send(ui::PointerKind::move, 0.8);
    send(ui::PointerKind::up, 0.8);
    run(milliseconds(340 + 500));
    EXPECT_EQ(overlay->phase(), CutPhase::dragging);
    EXPECT_FALSE(overlay->committed());
    EXPECT_EQ(overlay->fraction(), 0.5);
    EXPECT_TRUE(overlay->upperOnTop());
    EXPECT_EQ(overlay->swapProgress(), 0);
  }
  EXPECT_TRUE(cuts.empty());
  auto close = tree.rectOf("cut-deck-close");
  ASSERT_TRUE(close);
  // The chrome's secondary pill, 36 high, in the grey text colour.
  EXPECT_NEAR(close->height, 36, 1e-9);
  auto* button = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey("cut-deck-close"));
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->contentStyle().color, Color(0xFF8A8F99));
  ui::PointerEvent e;
  e.kind = ui::PointerKind::down;
  e.position = close->center();
  tree.dispatchPointer(e);
  run(milliseconds(50));  // rebuilt in between
  e.kind = ui::PointerKind::up;
  tree.dispatchPointer(e);
  EXPECT_TRUE(closed);
  // Disabled once a cut is committed.
  closed = false;
  send(ui::PointerKind::down, 0.5);
  send(ui::PointerKind::move, 0.8);
  send(ui::PointerKind::up, 0.8);
  e.kind = ui::PointerKind::down;
  tree.dispatchPointer(e);
  e.kind = ui::PointerKind::up;
  tree.dispatchPointer(e);
  EXPECT_FALSE(closed);
  EXPECT_FALSE(button->options().onTap);
}

TEST_F(CutFixture, WaitingDeckStandsStill) {
  auto c = base(52, false);
  c.waiting = true;
  c.cutChooser = [](int) { return 10; };
  mount(c);
  run(milliseconds(5000));
  EXPECT_EQ(overlay->fraction(), 0.5);
  EXPECT_EQ(overlay->phase(), CutPhase::dragging);
  EXPECT_TRUE(cuts.empty());
  send(ui::PointerKind::down, 0.1);  // not interactive
  EXPECT_FALSE(overlay->topPress());
}

// Frames painted as the window paints them while a deck waits for another
// player's cut or for the user's, and while a cut is replayed up to its
// hand-off: a still deck repaints nothing, a moving one only its box and
// overflow, and the kept window always equals a whole repaint.
TEST_F(CutFixture, FramesRepaintOnlyTheMovingDeck) {
  struct Case {
    const char* name;
    bool waiting, interactive, moves;
  };
  for (const Case& k : {Case{"waiting", true, false, false}, Case{"user's cut, untouched", false, true, false},
                        Case{"replay", false, false, true}}) {
    SCOPED_TRACE(k.name);
    auto c = base(52, k.interactive);
    c.waiting = k.waiting;
    c.cutChooser = [](int) { return 20; };
    c.handoffTarget = nullptr;  // the flight leaves the panel: stop at the hold
    mountUnderTableLayers(c);
    test_support::PartialFrames frames{tree, tree.size()};
    frames.frame();
    const ui::Rect box = deck();
    const double reach = kDeckOverflow * std::max(box.width, box.height);
    const std::vector<ui::Rect> deckArea{box.inflate(reach)};
    int painting = 0;
    for (int i = 0; i < 180; ++i) {  // 1.8 s: delay, replay, swap and most of the hold
      run(milliseconds(10));
      const auto painted = frames.frame();
      SCOPED_TRACE(::testing::Message() << "frame " << i);
      ASSERT_FALSE(frames.lastWasFull());
      if (painted.empty()) continue;
      ++painting;
      EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, deckArea), 0);
      EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
    }
    if (k.moves) {
      EXPECT_GT(painting, 0);
      EXPECT_EQ(overlay->phase(), CutPhase::settled);  // held still after the swap
    } else {
      EXPECT_EQ(painting, 0);
    }
    run(milliseconds(10));
    frames.frame();
    EXPECT_TRUE(frames.frame().empty());
    unmount();
  }
}

// The hand-off flight moves, shrinks and fades one picture of the cut deck,
// drawn once for the flight: each frame repaints only where the flight was
// and is, and the kept window equals a whole repaint; the picture shows what
// the deck painted straight at the same place shows.
TEST_F(CutFixture, HandoffFlightMovesOneKeptPictureOfTheDeck) {
  auto c = base(52, false);
  c.cutChooser = [](int) { return 20; };
  c.handoffTarget = [] { return std::optional<Point>(Point{60, 420}); };
  mountUnderTableLayers(c);
  test_support::PartialFrames frames{tree, tree.size()};
  frames.frame();
  while (overlay->phase() != CutPhase::handingOff) {
    run(milliseconds(10));
    frames.frame();
    ASSERT_TRUE(cuts.empty());
  }
  const std::string flightKey = overlay->deckKey() + "-flight";
  std::shared_ptr<ui::KeptPicture> picture;
  std::optional<ui::Rect> lastFlight;
  int moves = 0;
  while (cuts.empty()) {
    run(milliseconds(10));
    const auto flight = tree.rectOf(flightKey);
    const auto painted = frames.frame();
    if (!flight) continue;
    SCOPED_TRACE(::testing::Message() << "progress " << overlay->handoffProgress());
    ui::Node* layers = tree.findByKey(flightKey)->children().at(0).get();
    for (const auto& layer : layers->children())
      if (auto kept = std::dynamic_pointer_cast<ui::KeptPicture>(layer)) {
        if (picture) EXPECT_EQ(kept, picture);  // the same node, with its picture, all the flight
        picture = kept;
      }
    // On whole pixels, so that moving the picture copies it.
    EXPECT_EQ(flight->left, std::round(flight->left));
    EXPECT_EQ(flight->top, std::round(flight->top));
    if (lastFlight && !(*lastFlight == *flight)) {
      ++moves;
      ASSERT_FALSE(frames.lastWasFull());
      // Where the flight was and is, with the deck's reach and the packet's margin.
      const double reach = kDeckOverflow * std::max(flight->width, flight->height) + 24;
      EXPECT_EQ(test_support::PartialFrames::areaOutside(painted, {lastFlight->inflate(reach), flight->inflate(reach)}),
                0);
    }
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
    lastFlight = flight;
  }
  EXPECT_GT(moves, 20);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->renders(), 1);
  unmount();
}

// A frame of the deck's motion changes the deck's painter, or the flight's
// kept nodes, in place: the overlay builds its panel (texts, button, wash)
// again only when the cut changes phase, never on each frame of a replay,
// a drag or a tap, and the kept window stays equal to a whole repaint.
TEST_F(CutFixture, DeckMotionBuildsThePanelOnlyOnAChangeOfPhase) {
  enum class Hand { none, drag, tap };
  struct Case {
    const char* name;
    bool interactive;
    Hand hand;
  };
  for (const Case& k : {Case{"replay", false, Hand::none}, Case{"drag", true, Hand::drag},
                        Case{"tap on the top", true, Hand::tap}}) {
    SCOPED_TRACE(k.name);
    cuts.clear();
    auto c = base(52, k.interactive);
    c.cutChooser = [](int) { return 20; };
    c.handoffTarget = [] { return std::optional<Point>(Point{60, 420}); };
    mountUnderTableLayers(c);
    test_support::PartialFrames frames{tree, tree.size()};
    frames.frame();
    const int builtAtMount = overlay->builds();
    int painted = 0;
    auto frame = [&] {
      if (!frames.frame().empty()) ++painted;
      ASSERT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels);
    };
    if (k.hand == Hand::drag) {
      send(ui::PointerKind::down, 0.5);
      for (int i = 1; i <= 20; ++i) {
        send(ui::PointerKind::move, 0.5 + 0.01 * i);
        run(milliseconds(10));
        frame();
      }
      send(ui::PointerKind::up, 0.7);
    } else if (k.hand == Hand::tap) {
      send(ui::PointerKind::down, 0.1);
      run(milliseconds(70));
      frame();
      send(ui::PointerKind::up, 0.1);
    }
    for (int i = 0; i < 400 && cuts.empty(); ++i) {
      run(milliseconds(10));
      frame();
    }
    ASSERT_EQ(cuts.size(), 1u);
    EXPECT_GT(painted, 40);
    // Committed, settled, handing off: three builds after the first.
    EXPECT_LE(overlay->builds() - builtAtMount, 3);
    unmount();
  }
}

// The hand-off flight shows the deal packet from pictures kept for the
// device scales it shrinks through. A round's faces (every card, at the
// hand's and the table's size) come between two cuts: the next cut's flight
// still finds its packet pictures and draws none again.
TEST_F(CutFixture, TheNextCutsFlightDrawsNoPacketPictureAgain) {
  auto replay = [&] {
    cuts.clear();
    auto c = base(52, false);
    c.cutChooser = [](int) { return 20; };
    c.handoffTarget = [] { return std::optional<Point>(Point{60, 420}); };
    mountUnderTableLayers(c);
    test_support::PartialFrames frames{tree, tree.size()};
    frames.frame();
    for (int i = 0; i < 400 && cuts.empty(); ++i) {
      run(milliseconds(10));
      frames.frame();
    }
    ASSERT_EQ(cuts.size(), 1u);
    unmount();
  };
  replay();
  const std::size_t drawn = DealPacketVisual::picturesDrawn();
  for (CardSize size : {kHandCardBase, kTableCardBase})
    for (game::Suit suit : game::kAllSuits)
      for (int rank = 2; rank <= 14; ++rank)
        for (bool dimmed : {false, true}) {
          PlayingCardFace face{{suit, rank}, size};
          face.dimmed = dimmed;
          ui::renderToImage(face.build(), {size.width, size.height});
        }
  replay();
  EXPECT_EQ(DealPacketVisual::picturesDrawn(), drawn);
}

// The mean difference of the colour channels (0 to 255) over the pixels of
// `box` centred in the images.
double meanDifference(const ui::Image& a, const ui::Image& b, ui::Size box) {
  const int x0 = int((a.width() - box.width) / 2), y0 = int((a.height() - box.height) / 2);
  double sum = 0;
  int n = 0;
  for (int y = y0; y < y0 + int(box.height); ++y)
    for (int x = x0; x < x0 + int(box.width); ++x) {
      const Color p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) + std::abs(p.blue() - q.blue()) +
             std::abs(int(p.alpha()) - int(q.alpha()));
      n += 4;
    }
  return sum / n;
}

// The kept picture shrunk and faded against the deck painted straight under
// the same fade and scale: no visible difference.
TEST(DeckDrawingTest, KeptFlightPictureLooksLikeTheDeckPaintedStraight) {
  const ui::Size box{kDeckBoxWidth, kDeckBoxHeight};
  auto deckNode = [&] {
    return ui::make<ui::SizedBox>(box.width, box.height, ui::make<ui::CustomPaint>([](cairo_t* cr, ui::Size) {
      paintIsometricDeck(cr, 0.4, 1, 1, false);
    }));
  };
  for (double t : {0.1, 0.2, 0.35, 0.5}) {
    SCOPED_TRACE(t);
    auto f = HandoffFrame::at(t, {200, 150}, {60, 60}, 1.0);
    ASSERT_LT(f.deckScale, 1);
    auto place = [&](ui::NodePtr n, Point at) {
      return ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::Positioned::at(at, f.box, n)},
                                 ui::Alignment::topLeft(), ui::StackFit::expand);
    };
    auto straight = [&](Point at) {
      return ui::renderToImage(
          place(ui::make<ui::Opacity>(f.deckOpacity, ui::Transform::scale(f.deckScale, deckNode())), at), {400, 300},
          1);
    };
    const ui::Image kept = ui::renderToImage(
        place(ui::make<ui::KeptPicture>(f.deckOpacity, f.deckScale, deckNode()), {200, 150}), {400, 300}, 1);
    // Resampled once instead of drawn at each size: thin edge stripes a
    // little softer, nothing moved or missing; it differs from the deck
    // painted straight less than that deck differs from itself half a pixel
    // further on its way (as the flight used to paint it).
    const double resampled = meanDifference(kept, straight({200, 150}), f.box);
    const double halfPixel = meanDifference(straight({200.5, 150.5}), straight({200, 150}), f.box);
    EXPECT_LE(resampled, halfPixel);
    EXPECT_LE(resampled, 3.0);
  }
}

TEST_F(CutFixture, RemovedOverlayNeverReports) {
  auto c = base(52, false);
  c.cutChooser = [](int) { return 20; };
  mount(c);
  run(milliseconds(1500));  // in the hold
  EXPECT_EQ(overlay->phase(), CutPhase::settled);
  tree.setRoot(ui::make<ui::SizedBox>());
  tree.flushLayout();
  run(milliseconds(3000));
  EXPECT_TRUE(cuts.empty());
}

TEST_F(CutFixture, WithoutATargetTheCutIsReportedAfterTheHold) {
  auto c = base(52, false);
  c.cutChooser = [](int) { return 13; };
  c.handoffTarget = nullptr;
  mount(c);
  run(milliseconds(400 + 480 + 340 + 700));
  EXPECT_EQ(cuts, std::vector<int>{13});
}

}  // namespace
}  // namespace zepo::table
