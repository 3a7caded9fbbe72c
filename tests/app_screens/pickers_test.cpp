// The avatar and table-background pickers: tentative selection, writes only
// through the confirming button, dismissal rules and the grids' shapes.
#include "app/screens/pickers.hpp"

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/error_sink.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/table/backdrops.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using ui::make;

// The store is declared before the two preferences made over it. The dialogs work on these
// preferences, so a test can compare what the preference says with what reached the store.
struct Pickers : testing::ScreenHarness {
  platform::MemoryPreferenceStore store{sched};
  shell::UserAvatarPreference avatar{sched, store};
  shell::TableBackgroundPreference background{sched, store};
  std::shared_ptr<ui::Navigator> nav = make<ui::Navigator>(sched);
  bool closed = false;

  // The dialogs need a navigator with a page beneath them. The 800 x 900 surface leaves free space
  // around a dialog for taps outside it.
  Pickers() {
    mount(nav, {800, 900});
    nav->push(make<ui::PageRoute>([] { return ui::Box::color(ui::Color(0xFF000000)); }));
    settle(400);
  }
  // Watches a dialog's future: `closed` turns true once it completes, whatever the outcome. The
  // settle lets the opening animation finish, so that later taps hit their targets.
  void track(rt::Future<void> f) {
    f.listen([this](const rt::Future<void>&) { closed = true; });
    settle(400);
  }
  void tapOutside() { tapAt({5, 5}); settle(400); }
};

TEST_F(Pickers, FirstRunContinueAtOnceStoresTheDefaultAndMarksItPicked) {
  track(showAvatarPickerDialog(*nav, avatar));
  EXPECT_TRUE(hittable("picker-confirm"));
  // Neither a tap outside closes it.
  tapOutside();
  EXPECT_FALSE(closed);
  // The default avatar is in use, but it doesn't count as picked until the button is pressed.
  EXPECT_FALSE(avatar.hasPicked());
  tap("picker-confirm");
  settle(400);
  EXPECT_TRUE(closed);
  EXPECT_TRUE(avatar.hasPicked());
  // The default id is written although it equals the current one, since the stored value is what
  // marks the avatar as picked.
  EXPECT_EQ(store.data().at(shell::UserAvatarPreference::kKey), "male_1");
  EXPECT_TRUE(analytics.events.empty());  // the same id: no change reported
}

TEST_F(Pickers, ChangeAvatarThenTapOutsideWritesNothing) {
  track(showChangeAvatarDialog(*nav, avatar));
  tap("avatar-option-female_2");
  tapOutside();
  EXPECT_TRUE(closed);
  EXPECT_EQ(avatar.avatarId(), "male_1");
  // The write log shows that nothing was written at any time, which a look at the final value
  // alone couldn't prove.
  EXPECT_TRUE(store.writeLog().empty());
}

TEST_F(Pickers, ChangeAvatarSaveWritesTheSelection) {
  track(showChangeAvatarDialog(*nav, avatar));
  tap("avatar-option-female_2");
  // The special faces lie below the box: scroll down to them.
  auto* scroll = dynamic_cast<ui::ScrollView*>(tree.findByKey("avatar-grid-scroll"));
  ASSERT_NE(scroll, nullptr);
  scroll->jumpTo(scroll->maxOffset());
  // The jump changes the tiles' positions, and the tap goes by position, so layout has to run in
  // between.
  tree.flushLayout();
  tap("avatar-option-special_cat");
  EXPECT_EQ(avatar.avatarId(), "male_1");  // tiles only move the selection
  tap("picker-confirm");
  settle(400);
  EXPECT_TRUE(closed);
  EXPECT_EQ(avatar.avatarId(), "special_cat");
  EXPECT_EQ(store.data().at(shell::UserAvatarPreference::kKey), "special_cat");
  // One event for the saved face. The earlier tap on female_2 was replaced before saving and
  // leaves no trace.
  EXPECT_EQ(analytics.names(), std::vector<std::string>{"avatar_changed"});
}

TEST_F(Pickers, AvatarGridHasFortyFiveFacesFourPerRow) {
  track(showChangeAvatarDialog(*nav, avatar));
  const auto& ids = shell::avatarCatalogIds();
  ASSERT_EQ(ids.size(), 45u);
  auto first = *tree.rectOf("avatar-option-" + std::string(ids[0]));
  // Counts columns and rows by collecting distinct positions. Rounding keeps tiny layout
  // differences from counting as extra ones.
  std::set<double> lefts, tops;
  for (auto id : ids) {
    auto r = tree.rectOf("avatar-option-" + std::string(id));
    ASSERT_TRUE(r) << id;
    lefts.insert(std::round(r->left));
    tops.insert(std::round(r->top - first.top));
    EXPECT_DOUBLE_EQ(r->width, r->height);
  }
  EXPECT_EQ(lefts.size(), 4u);
  // 45 faces at four a row fill 11 rows and leave one over, hence 12.
  EXPECT_EQ(tops.size(), 12u);
  auto last = *tree.rectOf("avatar-option-" + std::string(ids[44]));
  // Index 44 is 11 x 4, so it falls in the first column.
  EXPECT_DOUBLE_EQ(last.left, first.left);  // alone on the last row
  // The grid scrolls inside its 320 x 320 box.
  auto box = *tree.rectOf("avatar-grid-scroll");
  EXPECT_DOUBLE_EQ(box.width, 320);
  EXPECT_DOUBLE_EQ(box.height, 320);
  EXPECT_GT(last.bottom(), box.bottom());
  auto* scroll = dynamic_cast<ui::ScrollView*>(tree.findByKey("avatar-grid-scroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->maxOffset(), 0);
}

TEST_F(Pickers, BackgroundDialogMarksTheCurrentStyleAndSaveRewritesIt) {
  (void)background.setStyle(shell::TableBackgroundStyle::redFelt);
  // Lets the preparing write finish and then drops its event, so that the checks at the end see
  // just what the dialog did.
  settle(10);
  analytics.events.clear();
  auto before = store.writeLog().size();
  track(showChangeBackgroundDialog(*nav, background));
  auto* red = dynamic_cast<table::TableBackgroundSwatch*>(tree.findByKey("background-option-redFelt"));
  auto* black = dynamic_cast<table::TableBackgroundSwatch*>(tree.findByKey("background-option-black"));
  ASSERT_TRUE(red && black);
  EXPECT_TRUE(red->selected());
  EXPECT_FALSE(black->selected());
  // Two columns of cells 1.35 times as wide as high, 320 wide in all; each
  // square swatch sits in the middle of its cell.
  auto r0 = *tree.rectOf("background-option-black"), r1 = *tree.rectOf("background-option-greenFelt");
  auto r3 = *tree.rectOf("background-option-engravedSuits");
  EXPECT_NEAR(r0.width, r0.height, 1e-9);
  // A cell is as high as its swatch, so its width is 1.35 times that height. The space between two
  // swatches holds the cell gap plus half the spare width of each cell. Were the gap 12, cells
  // would be 154 wide and swatches about 114.07, leaving some 19.96 on each side.
  const double cellW = r0.height * 1.35, gap = r1.left - r0.right() - (cellW - r0.width);
  const double gridLeft = r0.left - (cellW - r0.width) / 2;
  // engravedSuits lies in the right column, so its edge plus half the spare width is the grid's
  // right end.
  EXPECT_NEAR(r3.right() + (cellW - r3.width) / 2 - gridLeft, 320, 1e-9);
  EXPECT_NEAR(2 * cellW + gap, 320, 1e-9);
  EXPECT_NEAR(r1.center().x - r0.center().x, cellW + gap, 1e-9);
  tap("picker-confirm");
  settle(400);
  EXPECT_TRUE(closed);
  // Saving writes once even though the style is the same, but the unchanged style reports no
  // event.
  EXPECT_EQ(store.writeLog().size(), before + 1);
  EXPECT_EQ(store.data().at(shell::TableBackgroundPreference::kKey), "redFelt");
  EXPECT_TRUE(analytics.events.empty());
}

TEST_F(Pickers, BackgroundSelectionMovesTheMarkAndSaves) {
  track(showChangeBackgroundDialog(*nav, background));
  tap("background-option-greenFelt");
  auto* green = dynamic_cast<table::TableBackgroundSwatch*>(tree.findByKey("background-option-greenFelt"));
  auto* black = dynamic_cast<table::TableBackgroundSwatch*>(tree.findByKey("background-option-black"));
  EXPECT_TRUE(green->selected());
  EXPECT_FALSE(black->selected());
  // The mark has moved, yet the preference keeps its default: the choice lives in the dialog until
  // the button is pressed.
  EXPECT_EQ(background.style(), shell::TableBackgroundStyle::black);
  tap("picker-confirm");
  settle(400);
  EXPECT_EQ(background.style(), shell::TableBackgroundStyle::greenFelt);
  EXPECT_EQ(analytics.names(), std::vector<std::string>{"background_changed"});
}

TEST_F(Pickers, FailedWriteLeavesTheDialogOpen) {
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scopedErrors{errors};
  // Makes the next write fail. Confirming the unchanged default is enough to trigger it, as saving
  // writes in that case too.
  store.failNext(platform::MemoryPreferenceStore::Op::set,
                 std::make_exception_ptr(platform::PreferenceStoreError("disk full")));
  track(showChangeBackgroundDialog(*nav, background));
  tap("picker-confirm");
  settle(400);
  // The future stays pending after the failure, and the button can still be tapped for another
  // attempt.
  EXPECT_FALSE(closed);
  EXPECT_TRUE(hittable("picker-confirm"));
  // The failure is reported, not dropped.
  ASSERT_EQ(errors.entries().size(), 1u);
  EXPECT_EQ(errors.entries()[0].message, "disk full");
}

}  // namespace
}  // namespace zepo::screens
