// A gallery of the brand drawings and chrome controls rendered offscreen.
// With ZEPO_CHROME_GALLERY=/path/file.png in the environment the picture is
// written there (docs/screenshots/brand-and-chrome.png is made this way).
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/chrome/chrome_buttons.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/paint/card_back_logo.hpp"
#include "app/paint/menu_backdrop.hpp"
#include "app/ui/offscreen.hpp"

namespace zepo::chrome {
namespace {

using ui::make;
using ui::NodePtr;
using ui::Size;

// Builds one widget tree from the brand painters and chrome buttons, renders it without a window
// and checks that a picture comes out with an opaque corner. Bare paint functions become
// fixed-size nodes through painted, gallery lays those and the ready-made widgets over the
// backdrop, and the test renders the tree. Painting happens only after gallery has returned, so
// the paint callbacks must own what they use.
NodePtr painted(Size size, std::function<void(cairo_t*, Size)> f) {
  return make<ui::SizedBox>(size.width, size.height, make<ui::CustomPaint>(std::move(f), size));
}

NodePtr gallery() {
  using namespace paint;
  ZepoBrandLogo::Options logo;
  logo.width = 300;
  std::vector<NodePtr> cards;
  // The radius is captured by value because the callback runs long after the loop variable is
  // gone.
  for (double r : {6.0, 10.0})
    cards.push_back(painted({105, 150}, [r](cairo_t* cr, Size s) { paintCardBack(cr, s, r); }));
  cards.push_back(painted({226, 92}, [](cairo_t* cr, Size s) { paintCardBack(cr, s, 6, -1); }));
  std::vector<NodePtr> loaderFrames;
  // Six fixed points of the loader animation stand side by side, so a still picture shows its
  // motion; each callback keeps its own copy of the painter.
  for (double v : {0.0, 0.1, 0.25, 0.45, 0.65, 0.85}) {
    auto p = BrandSpadeLoaderPainter::forFrame(loaderFrameAt(v), 1.56);
    loaderFrames.push_back(painted({62, 62}, [p](cairo_t* cr, Size s) { p.paint(cr, s); }));
  }
  // The primary button gets a fixed width of 220 and no fixed height, and the last button differs
  // by its null callback.
  auto buttons = make<ui::Row>(
      std::vector<NodePtr>{
          make<ui::SizedBox>(220.0, std::nullopt, ChromePrimaryButton([] {}, buttonLabel("Play offline"), 52)),
          ChromeSecondaryButton([] {}, buttonLabel("Settings")),
          ChromeSecondaryButton([] {}, buttonLabel("Join"), {.tinted = true}),
          ChromeSecondaryButton([] {}, buttonLabel("Resume"), {.inverted = true}),
          ChromeSecondaryButton(nullptr, buttonLabel("Disabled")), accentDot(7)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min, 16});
  auto column = make<ui::Column>(
      std::vector<NodePtr>{make<ZepoBrandLogo>(logo),
                           make<ui::Row>(cards, ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                ui::CrossAxisAlignment::center,
                                                                ui::MainAxisSize::min, 24}),
                           make<ui::Row>(loaderFrames, ui::FlexOptions{ui::MainAxisAlignment::center,
                                                                       ui::CrossAxisAlignment::center,
                                                                       ui::MainAxisSize::min, 12}),
                           buttons},
      ui::FlexOptions{ui::MainAxisAlignment::center, ui::CrossAxisAlignment::center, ui::MainAxisSize::max, 28});
  MenuBackdropPainter backdrop{0.5};
  // Later children paint over earlier ones, so the backdrop must stay first and the controls last.
  return make<ui::Stack>(
      std::vector<NodePtr>{
          ui::Positioned::fill(make<ui::CustomPaint>([backdrop](cairo_t* cr, Size s) { backdrop.paint(cr, s); })),
          ui::Positioned::fill(make<ui::Align>(MenuBackdrop::kWatermarkAlignment, brandSpadeWatermark())),
          ui::Positioned::fill(make<ui::Center>(column))},
      ui::Alignment::topLeft(), ui::StackFit::expand);
}

TEST(Gallery, RendersEveryPiece) {
  ui::Image img = ui::renderToImage(gallery(), Size(960, 600), 1.0);
  ASSERT_TRUE(img);
  // The pixel at (5, 5) lies outside the centred controls, so its full alpha shows that the
  // backdrop reaches the corner.
  EXPECT_EQ(img.pixel(5, 5).alpha(), 255);
  if (const char* path = std::getenv("ZEPO_CHROME_GALLERY")) {
    ui::Image hi = ui::renderToImage(gallery(), Size(960, 600), 1.0);
    // A path that cannot be written fails the test.
    EXPECT_TRUE(hi.writePng(path));
  }
}

}  // namespace
}  // namespace zepo::chrome
