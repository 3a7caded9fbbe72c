// A large image's pixels are kept once it goes, for the next large image of
// about its size, cleared; the idle trim lets them go.
#include <gtest/gtest.h>

#include <cairo.h>

#include "app/ui/image.hpp"

namespace zepo::ui {
namespace {

unsigned char* pixels(const Image& i) { return cairo_image_surface_get_data(i.surface()); }

void fill(Image& i) {
  cairo_t* cr = cairo_create(i.surface());
  cairo_set_source_rgba(cr, 0.8, 0.2, 0.4, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(i.surface());
}

TEST(ImagePixels, ALargeImagesMemoryServesTheNextOfAboutItsSizeCleared) {
  Image::releaseSparePixels();
  Image first = Image::create(400, 300);
  fill(first);
  const unsigned char* memory = pixels(first);
  first = Image();
  EXPECT_EQ(Image::sparePixelBytes(), 400u * 300u * 4u);

  Image next = Image::create(380, 300, 2.0);  // a little smaller
  EXPECT_EQ(pixels(next), memory);
  EXPECT_EQ(Image::sparePixelBytes(), 0u);
  EXPECT_EQ(next.width(), 380);
  EXPECT_EQ(next.pixelRatio(), 2.0);
  EXPECT_EQ(next.totalAlpha(), 0.0);  // transparent, as a new image is
  fill(next);
  EXPECT_EQ(next.pixel(379, 299), Color::fromARGB(255, 204, 51, 102));
  next = Image();
  Image::releaseSparePixels();
  EXPECT_EQ(Image::sparePixelBytes(), 0u);
}

TEST(ImagePixels, OnlyLargeImagesAreKeptAndEachTakesMemoryOfItsOwnSize) {
  Image::releaseSparePixels();
  struct Case {
    const char* what;
    int width, height;  // the next image, after an 800 x 400 one went
    bool reuses;
  };
  for (const Case& c : {Case{"the same size", 800, 400, true}, Case{"over half as large", 600, 300, true},
                        Case{"larger", 801, 400, false}, Case{"under half as large", 400, 390, false}}) {
    SCOPED_TRACE(c.what);
    Image gone = Image::create(800, 400);
    const unsigned char* memory = pixels(gone);
    gone = Image();
    Image next = Image::create(c.width, c.height);
    EXPECT_EQ(pixels(next) == memory, c.reuses);
    next = Image();
    Image::releaseSparePixels();
  }
  // A small image comes and goes as usual.
  { Image small = Image::create(64, 64); }
  EXPECT_EQ(Image::sparePixelBytes(), 0u);
}

}  // namespace
}  // namespace zepo::ui
