#include "app/ui/image.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace zepo::ui {

namespace {

// The pixels of large images let go, kept for the next image of about
// their size. An animation that lets a large image go and makes another
// (a picture made again at the next step of its scale, a layer made as a
// burst begins) then writes into memory the process already holds: a page
// the system must first map costs far more than clearing it, most of all
// in a virtual machine. The idle trim lets them all go.
class SparePixels {
 public:
  static constexpr std::size_t kLeast = 256 * 1024;       // smaller ones come and go as usual
  static constexpr std::size_t kMost = 24 * 1024 * 1024;  // all kept at once

  struct Block {
    unsigned char* data;
    std::size_t capacity;
  };

  static SparePixels& get() {
    static SparePixels pool;
    return pool;
  }

  // A cleared block of at least `bytes`: a kept one at most twice as large,
  // else a new one; null when none can be had.
  Block* take(std::size_t bytes) {
    {
      std::lock_guard lock(mutex_);
      auto best = blocks_.end();
      for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
        if ((*it)->capacity >= bytes && (*it)->capacity <= 2 * bytes &&
            (best == blocks_.end() || (*it)->capacity < (*best)->capacity))
          best = it;
      if (best != blocks_.end()) {
        Block* b = *best;
        blocks_.erase(best);
        kept_ -= b->capacity;
        std::memset(b->data, 0, bytes);
        return b;
      }
    }
    auto* data = static_cast<unsigned char*>(std::calloc(bytes, 1));
    if (!data) return nullptr;
    return new Block{data, bytes};
  }

  void give(Block* b) {
    {
      std::lock_guard lock(mutex_);
      if (kept_ + b->capacity <= kMost) {
        blocks_.push_back(b);
        kept_ += b->capacity;
        return;
      }
    }
    release(b);
  }

  void clear() {
    std::vector<Block*> gone;
    {
      std::lock_guard lock(mutex_);
      gone.swap(blocks_);
      kept_ = 0;
    }
    for (Block* b : gone) release(b);
  }

  std::size_t kept() {
    std::lock_guard lock(mutex_);
    return kept_;
  }

 private:
  static void release(Block* b) {
    std::free(b->data);
    delete b;
  }

  std::mutex mutex_;
  std::vector<Block*> blocks_;
  std::size_t kept_ = 0;
};

cairo_user_data_key_t blockKey;

}  // namespace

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
  w = std::max(1, w);
  h = std::max(1, h);
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, w);
  const std::size_t bytes = stride > 0 ? std::size_t(stride) * std::size_t(h) : 0;
  if (bytes >= SparePixels::kLeast) {
    if (SparePixels::Block* b = SparePixels::get().take(bytes)) {
      cairo_surface_t* s = cairo_image_surface_create_for_data(b->data, CAIRO_FORMAT_ARGB32, w, h, stride);
      if (cairo_surface_status(s) == CAIRO_STATUS_SUCCESS &&
          cairo_surface_set_user_data(s, &blockKey, b, [](void* block) {
            SparePixels::get().give(static_cast<SparePixels::Block*>(block));
          }) == CAIRO_STATUS_SUCCESS)
        return Image(s, ratio);
      cairo_surface_destroy(s);
      SparePixels::get().give(b);
    }
  }
  return Image(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h), ratio);
}

void Image::releaseSparePixels() { SparePixels::get().clear(); }

std::size_t Image::sparePixelBytes() { return SparePixels::get().kept(); }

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
