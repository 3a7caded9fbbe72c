// The Boli ledger: the lead rules, the labels and the race track's fill.
#include <gtest/gtest.h>

#include "app/chrome/theme.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

// Checks the ledger from its arithmetic up to its pixels. A lead becomes a signed fill, positive
// for the viewer's team and negative for the other, where 50 points fill the track and larger
// leads are clamped. The rule tests call the free functions, the label test reads view() from a
// panel outside any tree, and the fixture mounts a panel to check layout, colours and the
// animation of the track. Team and colour are seen from the viewer's seat throughout.
TEST(LedgerRulesTest, SignedFill) {
  EXPECT_DOUBLE_EQ(ledgerSignedFill(0, 12), 0.24);
  EXPECT_DOUBLE_EQ(ledgerSignedFill(0, 70), 1.0);
  EXPECT_DOUBLE_EQ(ledgerSignedFill(25, 0), -0.5);
  EXPECT_DOUBLE_EQ(ledgerSignedFill(60, 0), -1.0);
  EXPECT_DOUBLE_EQ(ledgerSignedFill(0, 0), 0.0);
}

TEST(LedgerRulesTest, ViewerProgressTrack) {
  // A lead held before the hand decides the track, even when the hand overturns it: in the third
  // case they win 9 points against our lead of 5 and the track is still ours. With a lead of 0 the
  // leading team is ignored and the team awarded the points decides.
  struct Case {
    int awarded, lead, leading, mine, points;
    bool us;
  } cases[] = {
      {0, 0, 0, 0, 1, true},     // nobody leads, we get a point
      {1, 0, 0, 0, 1, false},    // nobody leads, they get a point
      {1, 5, 0, 0, 9, true},     // we lead before the hand: the track stays ours
      {0, 5, 1, 0, 9, false},    // they lead before the hand
      {1, 0, 1, 1, 3, true},     // my team is 1
  };
  for (const auto& k : cases) {
    EXPECT_EQ(viewerProgressTrackIsUs(k.awarded, k.lead, k.leading, k.mine, k.points), k.us)
        << k.awarded << " " << k.lead << " " << k.leading << " " << k.mine;
  }
}

TEST(LedgerRulesTest, HandEffectCopyUsesTheMinusSign) {
  EXPECT_EQ(handEffectCopy(true, 6), "+6");
  // The escape is U+2212, the real minus sign, which differs from the ASCII hyphen on the
  // keyboard.
  EXPECT_EQ(handEffectCopy(false, 3), "\u22123");
  EXPECT_NE(handEffectCopy(false, 3), "-3");
}

game::boli::MatchState match(int lead, int leadingTeam, int dealer) {
  game::boli::MatchState m;
  m.lead = lead;
  m.leadingTeam = leadingTeam;
  m.dealerSeat = dealer;
  return m;
}

TEST(LedgerViewTest, LabelsByCase) {
  const Color grey = kLedgerIdleLabel, mine = chrome::teamColor(0), theirs = chrome::teamColor(1);
  // With no lead the team that does not deal owns the track and shows 0, while the dealing side
  // shows 50. With a lead the leader's end shows the lead in its colour and the other end a grey
  // 50. The label is not clamped as the fill is: a lead of 55 reads "55" with a fill of -1.
  struct Case {
    const char* name;
    int lead, leading, dealer, mySeat;
    std::string left, right;
    Color leftColor, rightColor;
    bool owner;
    double fill;
  } cases[] = {
      {"start, they deal", 0, 0, 1, 0, "0", "50", grey, grey, true, 0},
      {"start, we deal", 0, 0, 2, 0, "50", "0", grey, grey, false, 0},
      {"we lead by 12", 12, 0, 3, 0, "12", "50", mine, grey, true, 0.24},
      {"they lead by 55", 55, 0, 3, 1, "50", "55", grey, theirs, false, -1},
      {"seat 3 leads for team 1", 20, 1, 0, 3, "20", "50", mine, grey, true, 0.4},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    LedgerPanel panel({match(k.lead, k.leading, k.dealer), k.mySeat, "ledger", false});
    auto v = panel.view();
    EXPECT_EQ(v.leftLabel, k.left);
    EXPECT_EQ(v.rightLabel, k.right);
    EXPECT_EQ(v.leftColor, k.leftColor);
    EXPECT_EQ(v.rightColor, k.rightColor);
    EXPECT_EQ(v.owner, k.owner);
    EXPECT_DOUBLE_EQ(v.signedFill, k.fill);
  }
}

struct LedgerPanelFixture : test_support::TreeFixture {
  std::shared_ptr<LedgerPanel> panel;

  LedgerPanelFixture() : TreeFixture({400, 40}) {}
  void mount(game::boli::MatchState m, int mySeat = 0) {
    panel = ui::make<LedgerPanel>(LedgerPanelConfig{m, mySeat, "ledger", false});
    tree.setRoot(ui::make<ui::Center>(panel));
    tree.flushLayout();
  }
  // The track's box in the panel's own coordinates (those of renderSubtree).
  ui::Rect trackInPanel() const {
    // The track must be mounted, since the lookup is dereferenced. Both boxes are in root
    // coordinates, so taking away the panel's corner gives positions in the rendered image.
    auto t = *tree.rectOf("ledger");
    auto p = *panel->rectInRoot();
    return {t.left - p.left, t.top - p.top, t.width, t.height};
  }
};

TEST_F(LedgerPanelFixture, TrackSitsBetweenTheLabelsAndFillsFromTheLeader) {
  mount(match(12, 0, 3));
  auto track = tree.rectOf("ledger");
  ASSERT_TRUE(track);
  // Each side takes 46 px, which leaves 400 - 92 = 308 px for the track.
  EXPECT_NEAR(track->left, 16 + 22 + 8, 1e-9);
  EXPECT_NEAR(track->width, 400 - 2 * (16 + 22 + 8), 1e-9);
  EXPECT_NEAR(track->height, 8, 1e-9);
  // An opaque black ground makes the faint part of the track blend to a dark value that the limits
  // below can tell from the fill.
  auto img = ui::renderSubtree(*panel, 1, Color(0xFF000000));
  auto local = trackInPanel();
  int y = int(local.center().y);
  // Filled near the left end, only the faint background near the right end.
  auto filled = img.pixel(int(local.left + 0.1 * local.width), y);
  // The fill is 12 / 50 = 0.24 of the width, so the probe at 0.1 lies inside it and this one at
  // 0.6 beyond it.
  auto empty = img.pixel(int(local.left + 0.6 * local.width), y);
  EXPECT_GT(filled.green(), 120);
  EXPECT_LT(empty.green(), 80);
  EXPECT_GT(empty.green(), 10);  // 22 % of my colour
}

TEST_F(LedgerPanelFixture, TheirFillGrowsFromTheRight) {
  // A lead of 60 is over 50, so the fill reaches the far end and both probes find their colour.
  mount(match(60, 1, 0));
  auto track = trackInPanel();
  auto img = ui::renderSubtree(*panel, 1, Color(0xFF000000));
  int y = int(track.center().y);
  // Clamped to the full track.
  auto left = img.pixel(int(track.left + 6), y);
  auto right = img.pixel(int(track.right() - 6), y);
  EXPECT_GT(left.red(), 150);
  EXPECT_GT(right.red(), 150);
  EXPECT_DOUBLE_EQ(panel->track()->shownValue(), -1);
}

TEST_F(LedgerPanelFixture, AFlippedLeadPassesThroughZeroIn480ms) {
  mount(match(10, 0, 3));
  EXPECT_DOUBLE_EQ(panel->track()->shownValue(), 0.2);  // no movement on the first build
  // The lead stays 10 and only its owner changes, so the fill has to travel from 0.2 to -0.2.
  panel->update({match(10, 1, 3), 0, "ledger", false});
  tree.flushLayout();
  bool sawMine = false, sawTheirs = false;
  // 48 steps of 10 ms make up the 480 ms. Sampling between them shows that the colour changes with
  // the sign of the value and not at the start or the end; a sample of exactly 0 is left out.
  for (int i = 0; i < 48; ++i) {
    run(milliseconds(10));
    double v = panel->track()->shownValue();
    if (v > 0) {
      EXPECT_TRUE(panel->track()->shownMine());
      EXPECT_EQ(panel->track()->shownColor(), chrome::teamColor(0));
      sawMine = true;
    } else if (v < 0) {
      EXPECT_EQ(panel->track()->shownColor(), chrome::teamColor(1));
      sawTheirs = true;
    }
  }
  EXPECT_TRUE(sawMine);
  EXPECT_TRUE(sawTheirs);
  EXPECT_DOUBLE_EQ(panel->track()->shownValue(), -0.2);
}

TEST_F(LedgerPanelFixture, EmptyTrackBelongsToTheNonDealingTeam) {
  // The leading team is 0 here, which is mine, but with a lead of 0 only the dealer counts.
  mount(match(0, 0, 0));  // my team deals
  EXPECT_FALSE(panel->track()->shownMine());
  EXPECT_EQ(panel->track()->shownColor(), chrome::teamColor(1));
}

}  // namespace
}  // namespace zepo::table
