#include "app/ui/image.hpp"

#include <cairo.h>

#include <utility>

namespace zepo::ui {

Image::Image(cairo_surface_t* s, double ratio) : surface_(s), pixelRatio_(ratio) {
  if (surface_ && cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
  }
}

Image::Image(const Image& o) : surface_(o.surface_ ? cairo_surface_reference(o.surface_) : nullptr),
                               pixelRatio_(o.pixelRatio_) {}

Image::Image(Image&& o) noexcept : surface_(std::exchange(o.surface_, nullptr)), pixelRatio_(o.pixelRatio_) {}

Image& Image::operator=(Image o) noexcept {
  std::swap(surface_, o.surface_);
  std::swap(pixelRatio_, o.pixelRatio_);
  return *this;
}

Image::~Image() {
  if (surface_) cairo_surface_destroy(surface_);
}

Image Image::create(int w, int h, double ratio) {
  return Image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(1, w), std::max(1, h)), ratio);
}

Image Image::loadPng(const std::string& path) { return Image(cairo_image_surface_create_from_png(path.c_str())); }

int Image::width() const { return surface_ ? cairo_image_surface_get_width(surface_) : 0; }
int Image::height() const { return surface_ ? cairo_image_surface_get_height(surface_) : 0; }

Color Image::pixel(int x, int y) const {
  if (!surface_ || x < 0 || y < 0 || x >= width() || y >= height()) return Color(0);
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
  int a = int(v >> 24);
  if (a == 0) return Color(0);
  auto un = [a](std::uint32_t c) { return int(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
  return Color::fromARGB(a, un((v >> 16) & 255), un((v >> 8) & 255), un(v & 255));
}

double Image::totalAlpha() const {
  if (!surface_) return 0;
  cairo_surface_flush(surface_);
  const unsigned char* data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  double sum = 0;
  for (int y = 0; y < height(); ++y) {
    auto row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < width(); ++x) sum += row[x] >> 24;
  }
  return sum;
}

bool Image::writePng(const std::string& path) const {
  return surface_ && cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

}  // namespace zepo::ui
