// Bot faces and the role marks above a seat.
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/session/bot_avatars.hpp"
#include "app/shell/image_assets.hpp"
#include "app/table/bot_face.hpp"
#include "app/table/seat_marks.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {
namespace {

// Whether two renders show the same picture.
bool samePicture(const ui::Image& a, const ui::Image& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); y += 3)
    for (int x = 0; x < a.width(); x += 3)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

ui::Image face(const std::string& name, ui::Size size = {48, 48}) {
  return ui::renderToImage(BotFace{name}.build(), size);
}

ui::Image asset(const std::string& token, ui::Size size = {48, 48}) {
  auto img = shell::avatarAssetImage("assets/avatars/defaults/" + token + ".png", 48, kAvatarDecodeRatio);
  return ui::renderToImage(ui::make<ui::ImageNode>(img, size, ui::BoxFit::cover), size);
}

TEST(BotFaceTest, NamesWithoutAFaceShowTheirKindsFirstFace) {
  // An unknown name is neutral: "neutral_1", never a per-match pool id.
  EXPECT_EQ(BotFace{"Nobody In Particular"}.assetPath(), "assets/avatars/defaults/neutral_1.png");
  auto unknown = face("Nobody In Particular");
  EXPECT_GT(unknown.totalAlpha(), 0);
  EXPECT_TRUE(samePicture(unknown, asset("neutral_1")));
  EXPECT_FALSE(samePicture(unknown, asset("neutral_2")));
  for (const auto& name : session::botKindTableNames()) {
    if (session::botAvatarToken(name).front() != '_') continue;
    const char* first[] = {"male_1", "female_1", "neutral_1"};
    const auto kind = session::avatarKindForBotName(name);
    EXPECT_EQ(BotFace{name}.assetPath(),
              std::string("assets/avatars/defaults/") + first[static_cast<int>(kind)] + ".png")
        << name;
  }
}

TEST(BotFaceTest, NamesWithAFaceShowIt) {
  auto names = session::botFaceTableNames();
  ASSERT_FALSE(names.empty());
  const std::string token = session::botAvatarToken(names.front());
  EXPECT_EQ(BotFace{names.front()}.assetPath(), "assets/avatars/defaults/" + token + ".png");
  auto img = face(names.front());
  EXPECT_TRUE(samePicture(img, asset(token)));
  // The picture covers a wide box completely.
  auto wide = face(names.front(), {80, 40});
  EXPECT_EQ(wide.pixel(1, 20).alpha(), 255);
  EXPECT_EQ(wide.pixel(78, 20).alpha(), 255);
}

TEST(RoleMarkTest, AmountFontSizeAndBox) {
  EXPECT_NEAR(RoleAmountMark::fontSize(20), 14.4, 1e-12);
  EXPECT_EQ(RoleAmountMark::fontSize(10), 14);
  EXPECT_EQ(RoleAmountMark::fontSize(40), 22);
  auto mark = ui::renderToImage(ui::make<ui::Align>(ui::Alignment::topLeft(), RoleAmountMark{7, 28}.build()),
                                {60, 60});
  // White near the middle of the 28 x 23.8 box.
  int white = 0;
  for (int y = 4; y < 20; ++y)
    for (int x = 8; x < 20; ++x) white += mark.pixel(x, y).alpha() > 200 && mark.pixel(x, y).red() > 240;
  EXPECT_GT(white, 5);
}

TEST(RoleMarkTest, HaloIsAFlattenedRing) {
  auto flat = ui::renderPainter({56, 47.6}, [](cairo_t* cr) { paintHalo(cr, {56, 47.6}); });
  // Upright: the crisp ring crosses the vertical centre line at r = (47.6 - 1.5 w) / 2.
  const double s = 47.6, w = 0.22 * s, r = (s - 1.5 * w) / 2;
  EXPECT_EQ(flat.pixel(28, int(23.8 - r)).alpha(), 255);
  EXPECT_LT(flat.pixel(28, 24).alpha(), 40);  // hollow
  EXPECT_GT(flat.pixel(28, int(23.8 - r - 0.675 * w - 1)).alpha(), 0);  // the soft glow outside
  // The soft ring is an outer glow: nothing of it inside its own stroke,
  // only beyond it.
  auto big = ui::renderPainter({200, 200}, [](cairo_t* cr) { paintHalo(cr, {200, 200}); });
  const double W = 0.22 * 200, R = (200 - 1.5 * W) / 2;
  EXPECT_EQ(big.pixel(100, int(100 - R - 0.6 * W)).alpha(), 0);
  EXPECT_GT(big.pixel(100, int(100 - R - 0.675 * W - 2)).alpha(), 0);
  // In perspective the ring is flattened: taller than wide no more.
  auto tilted = ui::renderToImage(RoleHaloMark{56}.build(), {56, 48});
  int top = 48, bottom = -1, left = 56, right = -1;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 56; ++x)
      if (tilted.pixel(x, y).alpha() > 200) {
        top = std::min(top, y), bottom = std::max(bottom, y);
        left = std::min(left, x), right = std::max(right, x);
      }
  ASSERT_GE(bottom, top);
  EXPECT_LT(bottom - top, (right - left) * 0.75);
  // The projection keeps the box centre in place.
  auto m = haloPerspective({56, 47.6});
  auto c = m.project({28, 23.8});
  EXPECT_NEAR(c.x, 28, 1e-9);
  EXPECT_NEAR(c.y, 23.8, 1e-9);
}

// The halo is drawn once per box, scale and sub-pixel place and copied
// afterwards: the copy holds exactly the pixels the halo painted straight
// leaves there, and painting it again (a repaint reaching the seat) draws
// nothing new.
TEST(RoleMarkTest, KeptHaloEqualsTheHaloPaintedStraight) {
  const ui::Size box{56, 47.6}, area{120, 100};
  for (double ratio : {1.0, 1.5, 2.0})
    for (ui::Point at : {ui::Point{10, 20}, ui::Point{10.3, 7.6}, ui::Point{31.75, 12.5}}) {
      SCOPED_TRACE(::testing::Message() << "ratio " << ratio << " at " << at.x << "," << at.y);
      auto placed = [&] {
        return ui::make<ui::Stack>(
            std::vector<ui::NodePtr>{ui::make<ui::Positioned>(
                ui::Positioned::Edges{at.x, at.y, {}, {}, box.width, box.height}, RoleHaloMark{56}.build())},
            ui::Alignment::topLeft(), ui::StackFit::expand);
      };
      const auto straight = ui::renderPainter(area, [&](cairo_t* cr) {
        cairo_translate(cr, at.x, at.y);
        ui::paintProjected(cr, box, haloPerspective(box), [&](cairo_t* pc) { paintHalo(pc, box); });
      }, ratio);
      const auto kept = ui::renderToImage(placed(), area, ratio);
      ASSERT_EQ(kept.width(), straight.width());
      ASSERT_EQ(kept.height(), straight.height());
      ASSERT_GT(straight.totalAlpha(), 0);
      for (int y = 0; y < kept.height(); ++y)
        for (int x = 0; x < kept.width(); ++x) ASSERT_EQ(kept.pixel(x, y), straight.pixel(x, y)) << x << "," << y;
      const std::size_t drawn = RoleHaloMark::picturesDrawn();
      for (int i = 0; i < 3; ++i) ui::renderToImage(placed(), area, ratio);
      EXPECT_EQ(RoleHaloMark::picturesDrawn(), drawn);
    }
}

}  // namespace
}  // namespace zepo::table
