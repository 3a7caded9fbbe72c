// The trump game's score panel: the tug track's halves, fills and badge.
#include <gtest/gtest.h>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/score_panel.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/partial_frames.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

ScorePanelConfig wins(int mine, int theirs, int mySeat = 0) {
  ScorePanelConfig c;
  c.roundWins = mySeat % 2 == 0 ? std::vector<int>{mine, theirs} : std::vector<int>{theirs, mine};
  c.mySeat = mySeat;
  c.myScoreKey = "my-score";
  c.theirScoreKey = "their-score";
  return c;
}

TEST(TugTrackTest, HalvesByOutcome) {
  const double W = 300, h = (W - 22) / 2;
  auto none = TugTrack::of(wins(3, 2), W);
  EXPECT_EQ(none.winner, ScoreWinner::none);
  EXPECT_EQ(none.my.left, 0);
  EXPECT_EQ(none.my.width, h);
  EXPECT_NEAR(none.my.fill, 3 / 7.0, 1e-12);
  EXPECT_EQ(none.their.left, 22 + h);
  EXPECT_EQ(none.their.width, h);
  EXPECT_EQ(none.myColor, Color(0xFF4FD1C5));
  EXPECT_EQ(none.theirColor, Color(0xFFF472B6));
  // 7 to 0 for us: our half covers the whole track, fully rounded; theirs is empty and grey.
  auto won = TugTrack::of(wins(7, 0), W);
  EXPECT_EQ(won.winner, ScoreWinner::mine);
  EXPECT_EQ(won.my.width, W);
  EXPECT_EQ(won.my.fill, 1);
  EXPECT_TRUE(won.my.shutOut);
  EXPECT_TRUE(won.their.loser);
  EXPECT_EQ(won.their.fill, 0);
  EXPECT_EQ(won.theirColor, kScoreLoserColor);
  // 0 to 7: the mirror image.
  auto lost = TugTrack::of(wins(0, 7), W);
  EXPECT_EQ(lost.winner, ScoreWinner::theirs);
  EXPECT_EQ(lost.their.left, 0);
  EXPECT_EQ(lost.their.width, W);
  EXPECT_TRUE(lost.their.shutOut);
  EXPECT_TRUE(lost.my.loser);
  EXPECT_EQ(lost.my.fill, 0);
  EXPECT_EQ(lost.myColor, kScoreLoserColor);
  // 7 to 4: our half reaches into theirs by the share they have not won.
  auto close = TugTrack::of(wins(7, 4), W);
  EXPECT_NEAR(close.my.width, W - h * 4 / 7.0, 1e-9);
  EXPECT_FALSE(close.my.shutOut);
  // Seat 1 reads the other entry.
  auto odd = TugTrack::of(wins(5, 1, 1), W);
  EXPECT_EQ(odd.mine, 5);
  EXPECT_EQ(odd.theirs, 1);
  // The end flag energizes the named side only.
  auto c = wins(2, 2);
  c.endTeamMine = false;
  auto end = TugTrack::of(c, W);
  EXPECT_FALSE(end.my.energized);
  EXPECT_TRUE(end.their.energized);
}

struct PanelFixture : test_support::JumpFixture {
  std::shared_ptr<ScorePanel> panel;

  PanelFixture() : JumpFixture({390, 24}) {}
  void mount(ScorePanelConfig c) {
    panel = ui::make<ScorePanel>(std::move(c));
    tree.setRoot(panel);
    tree.flushLayout();
  }
};

TEST_F(PanelFixture, SixAllBothGlintTowardsTheirColoursAroundTheTarget) {
  mount(wins(6, 6));
  const double W = 390 - 32 - 44 - 16;
  auto my = *tree.rectOf("my-score"), their = *tree.rectOf("their-score");
  EXPECT_NEAR(my.left, 16 + 22 + 8, 1e-9);
  EXPECT_NEAR(my.width, (W - 22) / 2, 1e-9);
  EXPECT_NEAR(their.left + their.width, 16 + 22 + 8 + W, 1e-9);
  EXPECT_NEAR(panel->shownFill(true), 6 / 7.0, 1e-12);  // no animation at first
  ASSERT_NE(panel->fill(true), nullptr);
  EXPECT_EQ(panel->fill(true)->shownColor(), kUrgencyGood);
  EXPECT_EQ(panel->fill(false)->shownColor(), kUrgencyBad);
  EXPECT_TRUE(panel->fill(true)->beamRunning());
  EXPECT_TRUE(panel->fill(false)->beamRunning());
  auto img = ui::renderSubtree(*panel);
  // The target badge's dark face in the middle of the track.
  const int cx = int(16 + 22 + 8 + W / 2);
  Color face = img.pixel(cx + 7, 12);
  EXPECT_EQ(face.alpha(), 255);
  EXPECT_LT(face.red(), 60);
}

TEST_F(PanelFixture, AWinMovesTheFillOver480msAndAMatchWinGrowsOverTheTrack) {
  mount(wins(3, 2));
  panel->update(wins(4, 2));
  tree.flushLayout();
  EXPECT_NEAR(panel->shownFill(true), 3 / 7.0, 1e-9);
  run(milliseconds(240));
  EXPECT_GT(panel->shownFill(true), 3 / 7.0);
  EXPECT_LT(panel->shownFill(true), 4 / 7.0);
  run(milliseconds(250));
  EXPECT_NEAR(panel->shownFill(true), 4 / 7.0, 1e-9);
  // The match: our half widens over 720 ms to cover the track.
  panel->update(wins(7, 2));
  tree.flushLayout();
  const double W = 390 - 32 - 44 - 16;
  run(milliseconds(360));
  auto mid = *tree.rectOf("my-score");
  EXPECT_GT(mid.width, (W - 22) / 2);
  EXPECT_LT(mid.width, W - (W - 22) / 2 * 2 / 7.0);
  run(milliseconds(400));
  EXPECT_NEAR(tree.rectOf("my-score")->width, W - (W - 22) / 2 * 2 / 7.0, 1e-6);
  EXPECT_NEAR(panel->shownFill(true), 1, 1e-9);
}

// The texts of a subtree, in paint order.
void textsOf(const ui::Node& n, std::vector<const ui::Text*>& out) {
  if (const auto* t = dynamic_cast<const ui::Text*>(&n)) out.push_back(t);
  for (const auto& c : n.children()) textsOf(*c, out);
}

// A tick of the fill moves the track alone: the counts and the target
// badge beside and on it stay the nodes they were (their text laid out
// once), while the fill drawn widens from frame to frame.
TEST_F(PanelFixture, ATickOfTheFillBuildsTheTrackAloneAndDrawsTheFillWider) {
  mount(wins(3, 2));
  panel->update(wins(4, 2));
  tree.flushLayout();
  std::vector<const ui::Text*> texts;
  textsOf(*panel, texts);
  ASSERT_EQ(texts.size(), 3u);  // both counts and the target
  EXPECT_EQ(texts.front()->text(), "4");
  const double start = panel->fill(true)->size().width;
  run(milliseconds(120));
  const double early = panel->fill(true)->size().width;
  run(milliseconds(120));
  const double later = panel->fill(true)->size().width;
  EXPECT_LT(start, early);
  EXPECT_LT(early, later);
  std::vector<const ui::Text*> after;
  textsOf(*panel, after);
  EXPECT_EQ(after, texts);
}

TEST_F(PanelFixture, ATickOfTheFillRepaintsWhereTheTrackChangedNotTheWholePanel) {
  // The panel under a still backdrop, the window painted frame by frame.
  panel = ui::make<ScorePanel>(wins(3, 2));
  tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::Positioned::fill(ui::Box::color(Color(0xFF0F5132))),
                                                            ui::Positioned::fill(panel)}));
  test_support::PartialFrames frames{tree, {390, 24}};
  frames.frame();
  panel->update(wins(4, 2));
  frames.frame();  // the new count: the panel is built again
  const Rect whole({0, 0}, {390, 24});
  for (int tick = 0; tick < 8; ++tick) {
    run(milliseconds(16));
    double area = 0;
    for (const Rect& r : frames.frame()) area += r.intersect(whole).width * r.intersect(whole).height;
    ASSERT_FALSE(frames.lastWasFull());
    // The growing fill and its beam, not the counts or the far half.
    EXPECT_LT(area, whole.width * whole.height / 2) << "tick " << tick;
    EXPECT_LE(frames.differenceFromFullRepaint(), test_support::kClipEdgeLevels) << "tick " << tick;
  }
}

}  // namespace
}  // namespace zepo::table
