#include "app/shell/image_assets.hpp"

#include <list>
#include <map>
#include <utility>

#include <cairo.h>

#include "app/shell/assets.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/reactions.hpp"
#include "app/ui/effects.hpp"

namespace zepo::shell {
namespace {

using Key = std::pair<std::string, int>;

// Least recently asked for last.
class DecodedImages {
 public:
  const ui::Image* find(const Key& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->second;
  }
  void put(const Key& key, const ui::Image& image) {
    order_.emplace_front(key, image);
    index_[key] = order_.begin();
    bytes_ += bytesOf(image);
    while (order_.size() > 1 && bytes_ > kAssetImageCacheBytes) {
      bytes_ -= bytesOf(order_.back().second);
      index_.erase(order_.back().first);
      order_.pop_back();
    }
  }
  // Drops the images no node holds any more (the cache has the only
  // reference): what a screen left for good decoded, such as the avatar
  // picker's whole grid.
  void dropUnshown() {
    for (auto it = order_.begin(); it != order_.end();) {
      if (cairo_surface_get_reference_count(it->second.surface()) > 1) {
        ++it;
        continue;
      }
      bytes_ -= bytesOf(it->second);
      index_.erase(it->first);
      it = order_.erase(it);
    }
  }
  std::size_t size() const { return order_.size(); }
  void clear() {
    order_.clear();
    index_.clear();
    bytes_ = 0;
  }

 private:
  static std::size_t bytesOf(const ui::Image& image) {
    return std::size_t(cairo_image_surface_get_stride(image.surface())) * std::size_t(image.height());
  }
  std::list<std::pair<Key, ui::Image>> order_;
  std::map<Key, std::list<std::pair<Key, ui::Image>>::iterator> index_;
  std::size_t bytes_ = 0;
};

DecodedImages& cache() {
  static DecodedImages images = [] {
    ui::addMemoryReleaser([] { cache().dropUnshown(); });
    return DecodedImages();
  }();
  return images;
}

// The decoded pixels are shared by every request of the same pixel size; each
// request gets them with its own pixel ratio, so that 88 pixels asked for as
// 44 units at 2x and as 88 units at 1x both measure what was asked.
ui::Image withRatio(const ui::Image& decoded, double devicePixelRatio) {
  double ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
  if (decoded.pixelRatio() == ratio) return decoded;
  return ui::Image(cairo_surface_reference(decoded.surface()), ratio);
}

ui::Image decodeAt(const std::string& assetPath, int px, double devicePixelRatio) {
  auto key = std::make_pair(assetPath, px);
  if (const ui::Image* found = cache().find(key)) return withRatio(*found, devicePixelRatio);

  cairo_surface_t* source = cairo_image_surface_create_from_png(assetFile(assetPath).c_str());
  if (cairo_surface_status(source) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(source);
    return {};
  }
  int width = cairo_image_surface_get_width(source);
  int height = cairo_image_surface_get_height(source);
  cairo_surface_t* scaled = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, px, px);
  cairo_t* cr = cairo_create(scaled);
  cairo_scale(cr, static_cast<double>(px) / width, static_cast<double>(px) / height);
  cairo_set_source_surface(cr, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_destroy(source);
  ui::Image image(scaled, devicePixelRatio > 0 ? devicePixelRatio : 1.0);
  cache().put(key, image);
  return image;
}

}  // namespace

ui::Image avatarAssetImage(const std::string& assetPath, double logicalSize, double devicePixelRatio) {
  return decodeAt(assetPath, avatarCachePx(logicalSize, devicePixelRatio), devicePixelRatio);
}

ui::Image stickerAssetImage(const std::string& assetPath, double logicalSize, double devicePixelRatio) {
  return decodeAt(assetPath, stickerCachePx(logicalSize, devicePixelRatio), devicePixelRatio);
}

std::size_t cachedAssetImageCount() { return cache().size(); }

void clearAssetImageCache() { cache().clear(); }

}  // namespace zepo::shell
