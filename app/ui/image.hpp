// A decoded raster image (a cairo image surface, premultiplied ARGB32) with
// the pixel ratio it was made for. Copies share the same pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/ui/geometry.hpp"

typedef struct _cairo_surface cairo_surface_t;

namespace zepo::ui {

class Image {
 public:
  Image() = default;
  // Takes over one reference of `surface`.
  explicit Image(cairo_surface_t* surface, double pixelRatio = 1.0);
  Image(const Image& o);
  Image(Image&& o) noexcept;
  Image& operator=(Image o) noexcept;
  ~Image();

  // A new transparent ARGB32 image of `width` x `height` pixels. A large
  // one may take the memory of a large image let go before (cleared).
  static Image create(int width, int height, double pixelRatio = 1.0);
  // Lets go the memory kept from large images let go (the idle trim), and
  // how much is kept.
  static void releaseSparePixels();
  static std::size_t sparePixelBytes();
  // Loads a PNG file; an empty image when it cannot be read.
  static Image loadPng(const std::string& path);

  explicit operator bool() const { return surface_ != nullptr; }
  cairo_surface_t* surface() const { return surface_; }
  int width() const;   // pixels
  int height() const;  // pixels
  double pixelRatio() const { return pixelRatio_; }
  Size logicalSize() const { return {width() / pixelRatio_, height() / pixelRatio_}; }

  // Straight-alpha ARGB of a pixel (0 outside).
  Color pixel(int x, int y) const;
  // Sum of the alpha channel over every pixel (0..255 each).
  double totalAlpha() const;
  bool writePng(const std::string& path) const;

 private:
  cairo_surface_t* surface_ = nullptr;
  double pixelRatio_ = 1.0;
};

}  // namespace zepo::ui
