// The reaction picker: the trigger toggles the tray, the tray lists the
// catalogues, a pick reports its code and closes the tray, a tap outside
// closes it without reaching the table; and the wiring a table does with the
// controller and the player port.
#include <gtest/gtest.h>

#include "app/player/player_port.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/reactions.hpp"
#include "app/table/reaction_controller.hpp"
#include "app/table/reaction_picker.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

// Records what a table sends; the rest of the port is not used here.
struct RecordingPort : player::PlayerPort {
  std::vector<std::string> emotes, stickers;
  session::Detach attach(session::StreamHandler) override { return [] {}; }
  void send(const player::PlayerAction&) override {}
  void ready(std::int64_t) override {}
  // Differs from seat 1, which the wiring test uses for another player's reactions.
  int mySeat() const override { return 2; }
  std::vector<game::PlayerInfo> players() const override { return {}; }
  void sendEmote(const std::string& code) override { emotes.push_back(code); }
  void sendSticker(const std::string& code) override { stickers.push_back(code); }
  session::Detach attachReactions(session::ReactionHandler, session::ReactionHandler,
                                  session::ReactionHandler) override {
    return [] {};
  }
};

struct PickerFixture : test_support::SpacedTapFixture {
  std::shared_ptr<ReactionPicker> picker;
  std::vector<std::string> emotes, stickers;
  int tableTaps = 0;

  // The picker over a table that counts the taps reaching it.
  void mount(ReactionPicker::Pick onEmote, ReactionPicker::Pick onSticker, ui::NodePtr voice = nullptr) {
    picker = ui::make<ReactionPicker>(std::move(onEmote), std::move(onSticker), std::move(voice));
    // Opaque because it has no child: it has to take hits over its whole area to notice taps the
    // picker lets through.
    auto table = ui::make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
    table->onTap = [this] { ++tableTaps; };
    // Both children fill the window and the picker comes last, so it lies on top and gets the
    // first chance at a tap.
    tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{ui::Positioned::fill(table),
                                                              ui::Positioned::fill(picker)},
                                     ui::Alignment::topLeft(), ui::StackFit::expand));
    flush();
  }
  void mountRecording() {
    mount([this](const std::string& c) { emotes.push_back(c); },
          [this](const std::string& c) { stickers.push_back(c); });
  }
};

TEST_F(PickerFixture, TheTriggerSitsBottomRightAndTogglesTheTray) {
  mountRecording();
  auto trig = rect(ReactionPicker::kTriggerKey);
  ASSERT_TRUE(trig);
  EXPECT_DOUBLE_EQ(trig->width, 52);
  // In the 390 by 844 window the trigger's right edge is at 378 and, being 52 wide, its left edge
  // at 326. Its bottom edge is at 716.
  EXPECT_DOUBLE_EQ(trig->left + trig->width, 390 - 12);
  EXPECT_DOUBLE_EQ(trig->top + trig->height, 844 - 128);
  EXPECT_FALSE(rect(ReactionPicker::kTrayKey));
  EXPECT_EQ(picker->triggerLabel(), "Send a reaction");

  tap(ReactionPicker::kTriggerKey);
  EXPECT_TRUE(picker->isOpen());
  EXPECT_EQ(picker->triggerLabel(), "Close reactions");
  auto tray = rect(ReactionPicker::kTrayKey);
  ASSERT_TRUE(tray);
  EXPECT_NEAR(tray->top + tray->height, rect(ReactionPicker::kTriggerKey)->top - 8, 1e-6);
  EXPECT_NEAR(tray->left + tray->width, 390 - 12, 1e-6);

  tap(ReactionPicker::kTriggerKey);
  EXPECT_FALSE(picker->isOpen());
  EXPECT_FALSE(rect(ReactionPicker::kTrayKey));
  EXPECT_EQ(tableTaps, 0);
  EXPECT_TRUE(emotes.empty() && stickers.empty());
}

TEST_F(PickerFixture, TheTrayListsTheCataloguesTwoPerRowInTableOrder) {
  mountRecording();
  tap(ReactionPicker::kTriggerKey);
  // Measures the cells of one catalogue in its own order, then checks them in pairs. With 56 px
  // emotes the second column starts 64 px right of the first and each row 64 px below the last;
  // with 68 px stickers both steps are 76 px. A missing cell ends the measuring early, which the
  // size checks below also catch.
  auto cells = [&](auto& catalogue, auto keyOf, double size) {
    std::vector<ui::Rect> rs;
    for (const auto& item : catalogue) {
      auto r = rect(keyOf(item.code));
      EXPECT_TRUE(r) << item.code;
      if (!r) return rs;
      EXPECT_DOUBLE_EQ(r->width, size);
      EXPECT_DOUBLE_EQ(r->height, size);
      rs.push_back(*r);
    }
    // Written as i + 1 < size because size - 1 would wrap around for an empty list.
    for (std::size_t i = 0; i + 1 < rs.size(); i += 2) {
      EXPECT_DOUBLE_EQ(rs[i].top, rs[i + 1].top);
      EXPECT_DOUBLE_EQ(rs[i + 1].left - (rs[i].left + size), 8);  // 8 px apart
      if (i + 2 < rs.size()) {
        EXPECT_DOUBLE_EQ(rs[i + 2].top - (rs[i].top + size), 8);
      }
    }
    return rs;
  };
  auto e = cells(shell::kEmotes, ReactionPicker::emoteKey, 56);
  auto s = cells(shell::kStickers, ReactionPicker::stickerKey, 68);
  ASSERT_EQ(e.size(), 6u);
  ASSERT_EQ(s.size(), 4u);
  EXPECT_LT(e.back().top, s.front().top);  // emotes above the stickers
}

TEST_F(PickerFixture, APickReportsItsCodeAndClosesTheTray) {
  mountRecording();
  for (const auto& e : shell::kEmotes) {
    // The tray has to be opened anew for each pick, since the one before closed it.
    tap(ReactionPicker::kTriggerKey);
    tap(ReactionPicker::emoteKey(e.code));
    EXPECT_FALSE(picker->isOpen());
  }
  for (const auto& s : shell::kStickers) {
    tap(ReactionPicker::kTriggerKey);
    tap(ReactionPicker::stickerKey(s.code));
    EXPECT_FALSE(picker->isOpen());
  }
  // Spelled out instead of read from the catalogues, so a changed code or order there fails here.
  EXPECT_EQ(emotes, (std::vector<std::string>{"nice", "oh_no", "laugh", "wow", "hurry_up", "gg"}));
  EXPECT_EQ(stickers, (std::vector<std::string>{"sticker:kot", "sticker:g_kot", "sticker:haath_bandh",
                                                "sticker:cutcutcut"}));
  EXPECT_EQ(tableTaps, 0);
}

TEST_F(PickerFixture, ATapOutsideTheOpenTrayOnlyClosesIt) {
  mountRecording();
  tap(ui::Point{100, 100});
  EXPECT_EQ(tableTaps, 1);  // closed: the table gets its taps
  tap(ReactionPicker::kTriggerKey);
  auto tray = *rect(ReactionPicker::kTrayKey);
  tap(ui::Point{tray.left + 2, tray.top + 2});  // the panel itself, between cells
  EXPECT_TRUE(picker->isOpen());
  // The same point that reached the table before the tray was opened; now the tap is used up by
  // closing, and the count stays at 1.
  tap(ui::Point{100, 100});
  EXPECT_FALSE(picker->isOpen());
  EXPECT_EQ(tableTaps, 1);
  EXPECT_TRUE(emotes.empty() && stickers.empty());
}

TEST_F(PickerFixture, AVoiceButtonSitsBetweenTrayAndTrigger) {
  auto voice = ui::make<ui::SizedBox>(44.0, 44.0);
  voice->setKey("voice");
  // Empty callbacks will do, as nothing is picked here.
  mount({}, {}, voice);
  auto v = rect("voice");
  ASSERT_TRUE(v);
  EXPECT_DOUBLE_EQ(v->top + v->height, rect(ReactionPicker::kTriggerKey)->top - 8);
  tap(ReactionPicker::kTriggerKey);
  // Measured upwards from the trigger's top edge, the 44 px button covers 8 to 52 px and the tray
  // ends at 60 px.
  EXPECT_DOUBLE_EQ(rect(ReactionPicker::kTrayKey)->top + rect(ReactionPicker::kTrayKey)->height,
                   rect("voice")->top - 8);
}

// A table's wiring: the own pick shows at once and goes out through the
// port; the picker is shown only while the own seat shows nothing; relayed
// reactions with unknown codes change nothing.
TEST_F(PickerFixture, ATableShowsTheOwnPickSendsItAndHidesThePickerMeanwhile) {
  RecordingPort port;
  // A sound callback that does nothing keeps this test away from the shell's sound board.
  ReactionController rc(sched, [](std::string_view) {});
  const int me = port.mySeat();
  // Shows the reaction before sending it, so the player's own screen does not wait for an answer.
  auto pickEmote = [&](const std::string& c) {
    rc.showEmote(me, c);
    port.sendEmote(c);
  };
  auto pickSticker = [&](const std::string& c) {
    rc.showSticker(me, c);
    port.sendSticker(c);
  };
  // Sorts a relayed code by kind; a code that is neither falls through and touches no seat.
  auto relayed = [&](int seat, const std::string& c) {
    if (shell::isEmoteCode(c)) rc.showEmote(seat, c);
    else if (shell::isStickerCode(c)) rc.showSticker(seat, c);
  };
  // Made once, outside the builder, so the same picker with its state comes back after being
  // hidden.
  picker = ui::make<ReactionPicker>(pickEmote, pickSticker);
  auto root = ui::make<ui::Builder>([&]() -> ui::NodePtr {
    if (rc.hasActiveReaction(me)) return ui::make<ui::SizedBox>(std::nullopt, std::nullopt);
    return picker;
  });
  // Without this the builder would not run again when a reaction comes or goes. The subscription
  // is kept for the whole test.
  auto sub = rc.listen([&] { root->markNeedsBuild(); });
  tree.setRoot(root);
  flush();

  tap(ReactionPicker::kTriggerKey);
  tap(ReactionPicker::emoteKey("laugh"));
  EXPECT_EQ(port.emotes, (std::vector<std::string>{"laugh"}));
  EXPECT_EQ(rc.emotes().at(me).code, "laugh");
  EXPECT_FALSE(rect(ReactionPicker::kTriggerKey));  // hidden while the own seat shows it

  // Counted from the pick, the emote ends at 4500 ms and the sticker relayed at 3000 ends at 7500.
  // The picker must stay away across both, without showing up in between.
  sched.advance(milliseconds(3000));
  relayed(me, "sticker:kot");  // arrives 3000 ms after the pick: keeps the picker away
  relayed(1, "nonsense");
  relayed(1, "sticker:unknown");
  EXPECT_TRUE(rc.emotes().count(1) == 0 && rc.stickers().count(1) == 0);
  sched.advance(milliseconds(1500));  // the emote's 4500 ms are over
  flush();
  EXPECT_TRUE(rc.emotes().empty());
  EXPECT_FALSE(rect(ReactionPicker::kTriggerKey));
  // At 7499 ms the sticker has one millisecond left.
  sched.advance(milliseconds(2999));
  flush();
  EXPECT_FALSE(rect(ReactionPicker::kTriggerKey));
  sched.advance(milliseconds(1));  // and now the sticker's
  flush();
  EXPECT_FALSE(rc.hasActiveReaction(me));
  EXPECT_TRUE(rect(ReactionPicker::kTriggerKey));
  // The pick closed the tray before the picker was hidden, so it returns closed.
  EXPECT_FALSE(picker->isOpen());

  tap(ReactionPicker::kTriggerKey);
  tap(ReactionPicker::stickerKey("sticker:g_kot"));
  EXPECT_EQ(port.stickers, (std::vector<std::string>{"sticker:g_kot"}));
  // Still the one emote from before: a sticker goes out only through its own call.
  EXPECT_TRUE(port.emotes.size() == 1);
  rc.dispose();
}

}  // namespace
}  // namespace zepo::table
