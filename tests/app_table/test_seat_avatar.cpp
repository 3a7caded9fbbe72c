// The seat avatar: label, border and ring, voice icons, role marks,
// celebration, and the reaction bubbles.
#include <gtest/gtest.h>

#include <functional>

#include "app/rt/virtual_scheduler.hpp"
#include "app/table/seat_avatar.hpp"
#include "app_table/partial_frames.hpp"
#include "app/ui/offscreen.hpp"
#include "app_table/table_fixture.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

TEST(SeatRulesTest, Labels) {
  struct Row {
    std::string name;
    bool self, turn;
    std::string label;
  } rows[] = {
      {"Abcdefghij", false, false, "Abcdefghij"},          // exactly 10: whole
      {"Abcdefghijk", false, false, "Abcdefghi\u2026"},    // 11: 9 and an ellipsis
      {"Mira", true, true, "Your turn"},
      {"Mira", false, true, "Mira"},                       // another seat on its turn
      {"Mira", true, false, "Mira"},
      {"\u00c9l\u00e9onore Dupr\u00e9", false, false, "\u00c9l\u00e9onore \u2026"},  // characters, not bytes
  };
  for (const auto& r : rows) EXPECT_EQ(seatLabel(r.name, r.self, r.turn), r.label) << r.name;
}

TEST(SeatRulesTest, BorderRingAndVoiceIcon) {
  SeatAvatarConfig c;
  c.isTurn = true;
  EXPECT_FALSE(seatShowsTurnRing(c));
  EXPECT_EQ(seatBorderColor(c), kSeatBorderLight);
  c.expiresAt = 0;
  c.durationMs = 20000;
  EXPECT_FALSE(seatShowsTurnRing(c));
  c.expiresAt = 1000;
  EXPECT_TRUE(seatShowsTurnRing(c));
  EXPECT_EQ(seatBorderColor(c), kSeatBorderDark);  // the ring does the highlighting
  c.durationMs = 0;
  EXPECT_FALSE(seatShowsTurnRing(c));
  c.isTurn = false;
  EXPECT_EQ(seatBorderColor(c), kSeatBorderDark);
  EXPECT_EQ(seatBorderWidth(c), 2);
  c.celebrate = true;
  EXPECT_EQ(seatBorderColor(c), kCelebrateColor);
  EXPECT_EQ(seatBorderWidth(c), 2.5);

  SeatAvatarConfig v;
  v.voiceActive = true;
  v.isSpeaking = true;
  v.isBot = true;
  EXPECT_FALSE(seatVoiceIcon(v));  // computer players never
  v.isBot = false;
  EXPECT_EQ(seatVoiceIcon(v), SeatIcon::micFilled);
  v.isMuted = true;
  EXPECT_EQ(seatVoiceIcon(v), SeatIcon::micOff);
  v.isLocallyMuted = true;
  EXPECT_EQ(seatVoiceIcon(v), SeatIcon::speakerOff);
  v = {};
  v.voiceActive = true;
  EXPECT_EQ(seatVoiceIcon(v), SeatIcon::micOutline);
  v.voiceActive = false;
  EXPECT_FALSE(seatVoiceIcon(v));
}

TEST(SeatRulesTest, NudgeAndBubbleFrames) {
  EXPECT_EQ(seatReactionNudge({0, 0}, 1.1), (Point{0, 0}));
  auto n = seatReactionNudge({3, 4}, 1.1);
  EXPECT_NEAR(n.x, 0.6 * 28 * 1.1, 1e-9);
  EXPECT_NEAR(n.y, 0.8 * 28 * 1.1, 1e-9);
  auto start = BubbleFrame::at(0, 4);
  EXPECT_NEAR(start.scale, 0.4, 1e-12);
  EXPECT_EQ(start.offsetY, 4);
  EXPECT_EQ(start.opacity, 0);
  auto in = BubbleFrame::at(0.07, 6);
  EXPECT_NEAR(in.scale, 1, 1e-12);
  EXPECT_EQ(in.offsetY, 0);
  EXPECT_EQ(in.opacity, 1);
  EXPECT_GT(BubbleFrame::at(0.05, 4).scale, 1);  // the overshoot
  EXPECT_NEAR(BubbleFrame::at(0.97, 4).opacity, 0.5, 1e-9);
  EXPECT_EQ(BubbleFrame::at(1, 4).opacity, 0);
}

TEST(SeatRulesTest, ActiveReactions) {
  std::map<int, ActiveEmote> emotes{{2, {"gg", 3}}};
  std::map<int, ActiveSticker> stickers{{0, {"sticker:kot", 4}}};
  EXPECT_TRUE(hasActiveReaction(emotes, stickers, 0));  // a sticker but no emote
  EXPECT_TRUE(hasActiveReaction(emotes, stickers, 2));
  EXPECT_FALSE(hasActiveReaction(emotes, stickers, 1));
  std::map<int, ActiveEmote> unknown{{1, {"nope", 5}}};
  EXPECT_TRUE(hasActiveReaction(unknown, {}, 1));  // shown as nothing, still active
}

struct SeatFixture : test_support::JumpFixture {
  std::shared_ptr<SeatAvatar> seat;

  SeatFixture() : JumpFixture({300, 300}) {}
  SeatAvatarConfig base() {
    SeatAvatarConfig c;
    c.name = "Mira";
    c.avatarKey = "seat-avatar";
    c.markKey = "seat-mark";
    return c;
  }
  void mount(SeatAvatarConfig c) {
    seat = ui::make<SeatAvatar>(sched, std::move(c));
    tree.setRoot(ui::make<ui::Center>(seat));
    tree.flushLayout();
  }
};

TEST_F(SeatFixture, BlockLayoutAndBubblePlaces) {
  auto c = base();
  c.avatarScale = 1.25;
  c.activeEmote = ActiveEmote{"nice", 1};
  c.reactionDirection = {0, -1};
  mount(c);
  const double a = 66, u = 66 / 48.0;
  auto mark = *tree.rectOf("seat-mark"), avatar = *tree.rectOf("seat-avatar");
  EXPECT_NEAR(mark.width, 76 * u, 1e-9);
  EXPECT_NEAR(mark.height, 22 * u, 1e-9);
  EXPECT_NEAR(avatar.top, mark.top + mark.height, 1e-9);
  EXPECT_NEAR(avatar.width, a, 1e-9);
  EXPECT_NEAR(avatar.left + a / 2, mark.left + mark.width / 2, 1e-9);
  // The emote box centred on the avatar, pushed 28 u up.
  auto bubble = *seat->emoteBubble().rectInRoot();
  EXPECT_NEAR(bubble.width, 129, 1e-9);
  EXPECT_NEAR(bubble.left + 64.5, avatar.left + a / 2, 1e-9);
  EXPECT_NEAR(bubble.top + 64.5, avatar.top + a / 2 - 28 * u, 1e-9);
  EXPECT_EQ(seat->emoteBubble().glyph(), "\U0001F44D");
}

TEST_F(SeatFixture, TurnRingAndBorderOnScreen) {
  auto c = base();
  c.isTurn = true;
  mount(c);
  EXPECT_EQ(seat->ring(), nullptr);
  auto avatar = *tree.rectOf("seat-avatar");
  auto img = ui::renderSubtree(*tree.root());
  // The light border at the top of the circle.
  Color top = img.pixel(int(avatar.left + avatar.width / 2), int(avatar.top + 1));
  EXPECT_GT(top.red(), 200);
  c.expiresAt = sched.nowEpochMs() + 10000;
  c.durationMs = 20000;
  seat->update(c);
  tree.flushLayout();
  ASSERT_NE(seat->ring(), nullptr);
  EXPECT_NEAR(seat->ring()->progress(), 0.5, 1e-9);
  run(milliseconds(5000));
  EXPECT_NEAR(seat->ring()->progress(), 0.25, 0.002);
  // The same deadline on a rebuild keeps the countdown.
  seat->update(c);
  tree.flushLayout();
  EXPECT_NEAR(seat->ring()->progress(), 0.25, 0.002);
}

TEST_F(SeatFixture, CelebrationPulsesAndStopsAtOnce) {
  auto c = base();
  c.celebrate = true;
  mount(c);
  EXPECT_TRUE(seat->celebrating());
  EXPECT_NEAR(seat->blockScale(), 1.06, 1e-12);
  run(milliseconds(900));
  EXPECT_NEAR(seat->blockScale(), 1.11, 0.002);
  run(milliseconds(900));
  EXPECT_NEAR(seat->blockScale(), 1.06, 0.002);
  c.celebrate = false;
  seat->update(c);
  tree.flushLayout();
  EXPECT_FALSE(seat->celebrating());
  EXPECT_EQ(seat->blockScale(), 1);
}

// A step of the celebration rescales the kept picture of the block and
// repaints the glow behind it: nothing is built again and the block is
// painted once, every frame shows what a whole repaint shows, the steps come
// only when the look changes visibly, and the glow stays centred on the
// circle.
TEST_F(SeatFixture, ACelebrationStepScalesTheKeptBlockAndRepaintsTheGlow) {
  auto c = base();
  c.celebrate = true;
  c.avatarScale = 1.25;
  seat = ui::make<SeatAvatar>(sched, c);
  tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
      ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
      ui::Positioned::fill(ui::make<ui::Center>(seat))}));
  tree.flushLayout();
  test_support::PartialFrames frames{tree, {300, 300}};
  frames.frame();
  const ui::KeptPicture* block = nullptr;
  std::function<void(const ui::Node&)> find = [&](const ui::Node& n) {
    if (auto* p = dynamic_cast<const ui::KeptPicture*>(&n)) block = p;
    for (const auto& child : n.children()) find(*child);
  };
  find(*seat);
  ASSERT_NE(block, nullptr);
  const auto firstChild = seat->children().front();
  int painted = 0;
  for (int step = 0; step < 60; ++step) {
    run(milliseconds(16));
    if (!frames.frame().empty()) ++painted;
    ASSERT_FALSE(frames.lastWasFull());
    ASSERT_LE(frames.differenceFromFullRepaint(), 2) << "at step " << step;
  }
  EXPECT_EQ(seat->children().front(), firstChild);  // not built again
  EXPECT_EQ(block->renders(), 1);
  // The glow's steps come round again: a whole pulse later they are painted
  // from what the first pulse kept.
  const auto made = ui::keptEntryStats().made;
  for (int step = 0; step < 120; ++step) {
    run(milliseconds(16));
    frames.frame();
  }
  EXPECT_EQ(ui::keptEntryStats().made, made);
  ASSERT_LE(frames.differenceFromFullRepaint(), 2);
  // It steps when it changes visibly, not on every frame of its run.
  EXPECT_GT(painted, 10);
  EXPECT_LT(painted, 45);
  // The teal glow as far left of the circle as right of it, and as far
  // above it as below (the label below lies outside the glow's rows).
  const auto avatar = *tree.rectOf("seat-avatar");
  const ui::Image& img = frames.window();
  const int cx = int(avatar.left + avatar.width / 2), cy = int(avatar.top + avatar.height / 2);
  const int reach = int(avatar.width / 2) + 10;
  const Color left = img.pixel(cx - reach, cy), right = img.pixel(cx + reach, cy);
  const Color above = img.pixel(cx, cy - reach);
  EXPECT_GT(left.green(), 0x51 + 20);  // teal over the felt
  // (The centre falls between pixels: a pixel off on a steep slope.)
  EXPECT_NEAR(left.green(), right.green(), 8);
  EXPECT_NEAR(left.green(), above.green(), 8);
}

// Over the whole window, keeping the table under it while `keep` holds, as a
// sweep's burst does while it flies.
class WholeWindowOverlay : public ui::Node {
 public:
  bool keep = true;
  void paint(ui::PaintContext& ctx) override {
    if (ctx.tree) {
      if (keep) ctx.tree->keepBackdropUnder(this, ui::Rect({0, 0}, ctx.tree->size()), ctx.cr);
      else ctx.tree->releaseBackdrop(this);
    }
    Node::paint(ctx);
  }

 protected:
  ui::Size performLayout(const ui::BoxConstraints& c) override { return c.biggest(); }
};

// While a burst keeps the table under the whole window, the celebration
// steps about half as often (every frame paints the burst besides), still
// shows what a whole repaint shows, and steps as finely as before once the
// burst is over.
TEST_F(SeatFixture, TheCelebrationStepsLessOftenUnderAWholeWindowOverlay) {
  auto c = base();
  c.celebrate = true;
  seat = ui::make<SeatAvatar>(sched, c);
  auto overlay = ui::make<WholeWindowOverlay>();
  tree.setRoot(ui::make<ui::Stack>(std::vector<ui::NodePtr>{
      ui::Positioned::fill(ui::make<ui::RepaintBoundary>(ui::Box::color(Color(0xFF0F5132)))),
      ui::Positioned::fill(ui::make<ui::Center>(seat)), ui::Positioned::fill(overlay)}));
  tree.flushLayout();
  test_support::PartialFrames frames{tree, {300, 300}};
  frames.frame();
  ASSERT_TRUE(tree.backdropKeptOverWindow());
  // Steps over a half period (the glow's whole swing) from now.
  auto steps = [&] {
    int n = 0;
    double shown = seat->blockScale();
    for (int ms = 0; ms < 900; ms += 16) {
      run(milliseconds(16));
      frames.frame();
      if (seat->blockScale() != shown) {
        ++n;
        shown = seat->blockScale();
      }
    }
    return n;
  };
  const int under = steps();
  EXPECT_LE(frames.differenceFromFullRepaint(), 2);
  overlay->keep = false;
  overlay->markNeedsPaint();
  run(milliseconds(16));
  frames.frame();
  ASSERT_FALSE(tree.backdropKeptOverWindow());
  const int alone = steps();
  EXPECT_GT(under, 4);
  EXPECT_LT(under * 3, alone * 2) << under << " steps under the overlay, " << alone << " alone";
  EXPECT_LE(frames.differenceFromFullRepaint(), 2);
}

TEST_F(SeatFixture, LeavingTheTreeReleasesThePulsesAndReturningRestartsThem) {
  auto c = base();
  c.celebrate = true;
  c.isSpeaking = true;
  mount(c);
  tree.setRoot(ui::make<ui::SizedBox>());
  tree.flushLayout();
  EXPECT_FALSE(seat->celebrating());
  EXPECT_FALSE(seat->speakingPulse());
  tree.setRoot(ui::make<ui::Center>(seat));
  tree.flushLayout();
  EXPECT_TRUE(seat->celebrating());
  EXPECT_TRUE(seat->speakingPulse());
}

TEST_F(SeatFixture, SpeakingSwellsTheMicrophone) {
  auto c = base();
  c.voiceActive = true;
  c.isSpeaking = true;
  mount(c);
  EXPECT_TRUE(seat->speakingPulse());
  run(milliseconds(250));
  EXPECT_NEAR(seat->micScale(), 1.1, 0.002);
  run(milliseconds(250));
  EXPECT_NEAR(seat->micScale(), 1.2, 0.002);
  run(milliseconds(500));
  EXPECT_NEAR(seat->micScale(), 1.0, 0.002);
  c.isSpeaking = false;
  seat->update(c);
  EXPECT_FALSE(seat->speakingPulse());
  EXPECT_EQ(seat->micScale(), 1);
}

TEST_F(SeatFixture, ASecondEmoteRestartsTheBubble) {
  auto c = base();
  c.activeEmote = ActiveEmote{"nice", 1};
  mount(c);
  run(milliseconds(2000));
  EXPECT_NEAR(seat->emoteBubble().value(), 2000 / 4200.0, 0.003);
  // A rebuild with the same reaction leaves it running.
  seat->update(c);
  tree.flushLayout();
  EXPECT_NEAR(seat->emoteBubble().value(), 2000 / 4200.0, 0.003);
  c.activeEmote = ActiveEmote{"gg", 2};
  seat->update(c);
  tree.flushLayout();
  EXPECT_EQ(seat->emoteBubble().value(), 0);
  EXPECT_EQ(seat->emoteBubble().glyph(), "\U0001F91D");
  run(milliseconds(4200));
  EXPECT_EQ(seat->emoteBubble().value(), 1);
  EXPECT_EQ(seat->emoteBubble().frame().opacity, 0);
}

TEST_F(SeatFixture, WithoutAnimationsBubblesStandShownAndDecorationsStandStill) {
  ui::setAnimationsDisabled(true);
  auto c = base();
  c.activeEmote = ActiveEmote{"wow", 1};
  c.celebrate = true;
  c.voiceActive = true;
  c.isSpeaking = true;
  mount(c);
  EXPECT_EQ(seat->emoteBubble().frame().opacity, 1);
  EXPECT_EQ(seat->emoteBubble().frame().scale, 1);
  run(milliseconds(5000));
  EXPECT_EQ(seat->emoteBubble().frame().opacity, 1);
  EXPECT_EQ(seat->blockScale(), 1.06);
  EXPECT_EQ(seat->micScale(), 1);
  ui::setAnimationsDisabled(false);
}

TEST_F(SeatFixture, StickersAndUnknownCodes) {
  auto c = base();
  c.activeSticker = ActiveSticker{"sticker:kot", 1};
  c.activeEmote = ActiveEmote{"nope", 2};
  mount(c);
  EXPECT_TRUE(seat->stickerBubble().hasPicture());
  EXPECT_EQ(seat->emoteBubble().glyph(), "");
  run(milliseconds(500));
  auto img = ui::renderSubtree(seat->stickerBubble());
  EXPECT_GT(img.totalAlpha(), 0);
  auto none = ui::renderSubtree(seat->emoteBubble());
  EXPECT_EQ(none.totalAlpha(), 0);
  c.activeSticker = ActiveSticker{"sticker:unknown", 3};
  seat->update(c);
  EXPECT_FALSE(seat->stickerBubble().hasPicture());
}

TEST_F(SeatFixture, RoleMarksAboveTheAvatar) {
  auto c = base();
  c.showRole = true;
  mount(c);
  auto mark = *tree.rectOf("seat-mark");
  auto img = ui::renderSubtree(*tree.root());
  // The halo: white in the band just above the avatar.
  double white = 0;
  for (int y = int(mark.top); y < int(mark.top + mark.height + 6); ++y)
    for (int x = int(mark.left); x < int(mark.left + mark.width); ++x) white += img.pixel(x, y).alpha() > 200;
  EXPECT_GT(white, 20);
  c.roleAmount = 6;
  seat->update(c);
  tree.flushLayout();
  auto amount = ui::renderSubtree(*tree.root());
  double shown = 0;
  for (int y = int(mark.top); y < int(mark.top + mark.height + 2); ++y)
    for (int x = int(mark.left); x < int(mark.left + mark.width); ++x) shown += amount.pixel(x, y).alpha() > 200;
  EXPECT_GT(shown, 5);
  EXPECT_NE(shown, white);
}

TEST_F(SeatFixture, BotsShowTheirFaceAndBadge) {
  auto c = base();
  c.isBot = true;
  c.name = "Nobody In Particular";
  c.voiceActive = true;
  mount(c);
  auto avatar = *tree.rectOf("seat-avatar");
  auto img = ui::renderSubtree(*tree.root());
  EXPECT_EQ(img.pixel(int(avatar.left + avatar.width / 2), int(avatar.top + avatar.height / 2)).alpha(), 255);
  // The robot badge beyond the bottom right.
  double badge = 0;
  for (int y = int(avatar.top + avatar.height - 14); y < int(avatar.top + avatar.height + 4); ++y)
    for (int x = int(avatar.left + avatar.width - 10); x < int(avatar.left + avatar.width + 4); ++x)
      badge += img.pixel(x, y).alpha() > 200 && img.pixel(x, y).red() > 230;
  EXPECT_GT(badge, 3);
}

}  // namespace
}  // namespace zepo::table
