#include "app/ui/effects.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <unordered_map>
#include <vector>

namespace zepo::ui {

double sigmaForRadius(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

double deviceScale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

// ---------------------------------------------------------------- blur

namespace {

// One pass of a box blur along rows (or columns) of premultiplied ARGB32
// pixels: out[i] = mean of in[i - left .. i + right], zero outside.
void boxPass(const std::uint8_t* src, std::uint8_t* dst, int count, int lines, int step, int lineStep, int left,
             int right) {
  const int d = left + right + 1;
  // Division by d as a fixed-point multiply (exact to rounding for sums of
  // up to 255 * d).
  const std::uint64_t inv = ((std::uint64_t(1) << 32) + std::uint64_t(d) - 1) / std::uint64_t(d);
  for (int line = 0; line < lines; ++line) {
    const std::uint8_t* s = src + std::ptrdiff_t(line) * lineStep;
    std::uint8_t* o = dst + std::ptrdiff_t(line) * lineStep;
    int sum[4] = {0, 0, 0, 0};
    // Window for i = 0 covers [-left, right].
    for (int j = 0; j <= std::min(right, count - 1); ++j)
      for (int c = 0; c < 4; ++c) sum[c] += s[std::ptrdiff_t(j) * step + c];
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 4; ++c)
        o[std::ptrdiff_t(i) * step + c] = std::uint8_t(((std::uint64_t(sum[c]) * 2 + std::uint64_t(d)) * inv) >> 33);
      int add = i + right + 1, sub = i - left;
      if (add < count)
        for (int c = 0; c < 4; ++c) sum[c] += s[std::ptrdiff_t(add) * step + c];
      if (sub >= 0)
        for (int c = 0; c < 4; ++c) sum[c] -= s[std::ptrdiff_t(sub) * step + c];
    }
  }
}

// Exact Gaussian kernel pass for small sigmas.
void kernelPass(const std::uint8_t* src, std::uint8_t* dst, int count, int lines, int step, int lineStep,
                const std::vector<float>& k) {
  const int r = int(k.size() / 2);
  for (int line = 0; line < lines; ++line) {
    const std::uint8_t* s = src + std::ptrdiff_t(line) * lineStep;
    std::uint8_t* o = dst + std::ptrdiff_t(line) * lineStep;
    for (int i = 0; i < count; ++i) {
      float acc[4] = {0, 0, 0, 0};
      for (int j = -r; j <= r; ++j) {
        int x = i + j;
        if (x < 0 || x >= count) continue;
        float w = k[size_t(j + r)];
        for (int c = 0; c < 4; ++c) acc[c] += w * s[std::ptrdiff_t(x) * step + c];
      }
      for (int c = 0; c < 4; ++c) o[std::ptrdiff_t(i) * step + c] = std::uint8_t(std::min(255.0f, acc[c] + 0.5f));
    }
  }
}

}  // namespace

void gaussianBlurInPlace(cairo_surface_t* surface, double sigma) {
  if (!surface || sigma < 0.2) return;
  cairo_surface_flush(surface);
  const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  std::uint8_t* data = cairo_image_surface_get_data(surface);
  if (!data || w <= 0 || h <= 0) return;
  std::vector<std::uint8_t> tmp(size_t(stride) * size_t(h));
  if (sigma < 2.0) {
    int r = int(std::ceil(3 * sigma));
    std::vector<float> k(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = float(std::exp(-i * i / (2 * sigma * sigma)));
    for (auto& v : k) v /= sum;
    kernelPass(data, tmp.data(), w, h, 4, stride, k);
    kernelPass(tmp.data(), data, h, w, stride, 4, k);
  } else {
    // Three box blurs approximate the Gaussian (the usual construction for
    // SVG and CSS blurs): box size d from sigma.
    int d = int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5));
    int passes[3][2];
    if (d % 2 == 1) {
      for (auto& p : passes) p[0] = p[1] = (d - 1) / 2;
    } else {
      passes[0][0] = d / 2;
      passes[0][1] = d / 2 - 1;
      passes[1][0] = d / 2 - 1;
      passes[1][1] = d / 2;
      passes[2][0] = passes[2][1] = d / 2;
    }
    // Horizontal: data -> tmp -> data -> tmp, then copy back.
    boxPass(data, tmp.data(), w, h, 4, stride, passes[0][0], passes[0][1]);
    boxPass(tmp.data(), data, w, h, 4, stride, passes[1][0], passes[1][1]);
    boxPass(data, tmp.data(), w, h, 4, stride, passes[2][0], passes[2][1]);
    // Vertical.
    boxPass(tmp.data(), data, h, w, stride, 4, passes[0][0], passes[0][1]);
    boxPass(data, tmp.data(), h, w, stride, 4, passes[1][0], passes[1][1]);
    boxPass(tmp.data(), data, h, w, stride, 4, passes[2][0], passes[2][1]);
  }
  cairo_surface_mark_dirty(surface);
}

Image gaussianBlurPadded(const Image& src, double sigma, int* padOut) {
  int pad = int(std::ceil(3 * sigma)) + 1;
  if (padOut) *padOut = pad;
  Image out = Image::create(src.width() + 2 * pad, src.height() + 2 * pad, src.pixelRatio());
  cairo_t* cr = cairo_create(out.surface());
  cairo_set_source_surface(cr, src.surface(), pad, pad);
  cairo_paint(cr);
  cairo_destroy(cr);
  gaussianBlurInPlace(out.surface(), sigma);
  return out;
}

// ---------------------------------------------------------------- cached masks

namespace {

struct MaskKey {
  std::size_t shape;
  double xx, yx, xy, yy, sigma;
  bool operator==(const MaskKey&) const = default;
};
struct MaskKeyHash {
  std::size_t operator()(const MaskKey& k) const {
    std::size_t h = k.shape;
    for (double v : {k.xx, k.yx, k.xy, k.yy, k.sigma})
      h = h * 1099511628211ull ^ std::hash<long long>()(std::llround(v * 1000));
    return h;
  }
};
struct Mask {
  Image image;
  int ox, oy;  // device offset of the mask's top left from the user origin's device position
};

class MaskCache {
 public:
  static MaskCache& get() {
    static MaskCache c;
    return c;
  }
  const Mask* find(const MaskKey& k) {
    auto it = map_.find(k);
    if (it == map_.end()) {
      ++stats_.misses;
      return nullptr;
    }
    ++stats_.hits;
    lru_.splice(lru_.begin(), lru_, it->second);
    return &it->second->second;
  }
  const Mask* put(const MaskKey& k, Mask m) {
    bytes_ += std::size_t(m.image.width()) * std::size_t(m.image.height()) * 4;
    lru_.emplace_front(k, std::move(m));
    map_[k] = lru_.begin();
    while ((lru_.size() > 512 || bytes_ > (24u << 20)) && lru_.size() > 1) {
      auto& last = lru_.back();
      bytes_ -= std::size_t(last.second.image.width()) * std::size_t(last.second.image.height()) * 4;
      map_.erase(last.first);
      lru_.pop_back();
    }
    return &lru_.front().second;
  }
  BlurCacheStats stats() const {
    BlurCacheStats s = stats_;
    s.entries = lru_.size();
    return s;
  }
  void clear() {
    lru_.clear();
    map_.clear();
    bytes_ = 0;
    stats_ = {};
  }

 private:
  std::list<std::pair<MaskKey, Mask>> lru_;
  std::unordered_map<MaskKey, std::list<std::pair<MaskKey, Mask>>::iterator, MaskKeyHash> map_;
  std::size_t bytes_ = 0;
  BlurCacheStats stats_;
};

std::size_t hashPath(const Path& p) {
  std::size_t h = 1469598103934665603ull ^ std::size_t(p.fillRule());
  for (auto& s : p.segments()) {
    h = h * 1099511628211ull ^ std::size_t(s.verb);
    for (auto& pt : s.p) {
      long long a, b;
      std::memcpy(&a, &pt.x, sizeof a);
      std::memcpy(&b, &pt.y, sizeof b);
      h = h * 1099511628211ull ^ std::hash<long long>()(a);
      h = h * 1099511628211ull ^ std::hash<long long>()(b);
    }
  }
  return h;
}

// The blurred mask of `path` (user coordinates relative to the origin) at the
// current transform's linear part.
const Mask& blurredMask(cairo_t* cr, const Path& path, double sigma, std::size_t shapeHash) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  MaskKey key{shapeHash, m.xx, m.yx, m.xy, m.yy, sigma};
  auto& cache = MaskCache::get();
  if (const Mask* hit = cache.find(key)) return *hit;
  Matrix linear{m.xx, m.yx, m.xy, m.yy, 0, 0};
  double sigmaDev = sigma * std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  Rect dev = linear.mapRect(path.bounds()).inflate(std::ceil(3 * sigmaDev) + 2);
  int ox = int(std::floor(dev.left)), oy = int(std::floor(dev.top));
  int w = int(std::ceil(dev.right())) - ox, h = int(std::ceil(dev.bottom())) - oy;
  Image img = Image::create(w, h);
  cairo_t* mc = cairo_create(img.surface());
  cairo_translate(mc, -ox, -oy);
  linear.applyTo(mc);
  path.addTo(mc);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  cairo_fill(mc);
  cairo_destroy(mc);
  gaussianBlurInPlace(img.surface(), sigmaDev);
  return *cache.put(key, Mask{std::move(img), ox, oy});
}

void paintMask(cairo_t* cr, const Mask& mask, Point userOrigin, Color color) {
  double dx = userOrigin.x, dy = userOrigin.y;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  color.apply(cr);
  cairo_mask_surface(cr, mask.image.surface(), std::round(dx) + mask.ox, std::round(dy) + mask.oy);
  cairo_restore(cr);
}

}  // namespace

void paintBlurredPath(cairo_t* cr, const Path& path, Color color, double sigma) {
  if (color.alpha() == 0 || path.empty()) return;
  if (sigma <= 0) {
    cairo_new_path(cr);
    path.addTo(cr);
    color.apply(cr);
    cairo_fill(cr);
    return;
  }
  // Cache the shape moved to the origin so that positions share a mask.
  Rect b = path.bounds();
  Path local = path.shifted({-b.left, -b.top});
  const Mask& m = blurredMask(cr, local, sigma, hashPath(local));
  paintMask(cr, m, b.topLeft(), color);
}

void paintBoxShadow(cairo_t* cr, const Rect& rect, double radius, const BoxShadow& s) {
  if (s.color.alpha() == 0) return;
  Rect r = rect.inflate(s.spread);
  if (r.isEmpty()) return;
  double rad = radius > 0 ? std::max(0.0, radius + s.spread) : 0;
  double sigma = sigmaForRadius(s.blurRadius);
  if (sigma <= 0) {
    Path p;
    p.addRoundedRect(r, rad);
    cairo_new_path(cr);
    p.addTo(cr);
    s.color.apply(cr);
    cairo_fill(cr);
    return;
  }
  Path p;
  p.addRoundedRect(Rect(0, 0, r.width, r.height), rad);
  std::size_t h = std::hash<long long>()(std::llround(r.width * 64)) * 31 ^
                  std::hash<long long>()(std::llround(r.height * 64)) * 17 ^
                  std::hash<long long>()(std::llround(rad * 64)) ^ 0x5bd1e995;
  const Mask& m = blurredMask(cr, p, sigma, h);
  paintMask(cr, m, r.topLeft() + s.offset, s.color);
}

BlurCacheStats blurCacheStats() { return MaskCache::get().stats(); }
void clearBlurCache() { MaskCache::get().clear(); }

// ---------------------------------------------------------------- backdrop

namespace {
// Paints the blurred (reduced by k) copy of `area` back inside the clip.
void paintBlurredCopy(cairo_t* cr, const Path& clip, const Image& copy, const Rect& area, int k) {
  cairo_save(cr);
  cairo_new_path(cr);
  clip.addTo(cr);
  cairo_clip(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, area.left, area.top);
  cairo_scale(cr, k, k);
  cairo_set_source_surface(cr, copy.surface(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
}
}  // namespace

void paintBackdropBlur(cairo_t* cr, const Path& clip, double sigma) {
  if (sigma <= 0 || clip.empty()) return;
  cairo_surface_t* target = cairo_get_group_target(cr);
  Matrix ctm = Matrix::fromCairo(cr);
  double scale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
  double sigmaDev = sigma * scale;
  int margin = int(std::ceil(3 * sigmaDev));
  Rect dev = ctm.mapRect(clip.bounds());
  Rect area = Rect::fromLTRB(std::floor(dev.left) - margin, std::floor(dev.top) - margin,
                             std::ceil(dev.right()) + margin, std::ceil(dev.bottom()) + margin);
  double dox = 0, doy = 0;
  cairo_surface_get_device_offset(target, &dox, &doy);
  if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE) {
    Rect extent(-dox, -doy, cairo_image_surface_get_width(target), cairo_image_surface_get_height(target));
    area = area.intersect(extent);
  }
  if (area.isEmpty()) return;
  // Large blurs run on a reduced copy: the result is smooth either way.
  int k = sigmaDev >= 6 ? std::clamp(int(sigmaDev / 3), 1, 8) : 1;
  int w = int(std::ceil(area.width / k)), h = int(std::ceil(area.height / k));
  Image copy = Image::create(w, h);
  cairo_t* cc = cairo_create(copy.surface());
  cairo_scale(cc, 1.0 / k, 1.0 / k);
  cairo_set_operator(cc, CAIRO_OPERATOR_SOURCE);
  // Inside a group (an opacity layer), what lies behind is the base surface
  // with the group's own content so far over it.
  cairo_surface_t* base = cairo_get_target(cr);
  if (base == target && k > 1 && cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
      cairo_image_surface_get_format(target) == CAIRO_FORMAT_ARGB32 && dox == 0 && doy == 0) {
    // The usual case (straight on the window's image): average k x k blocks
    // of the pixels under the area, which is what the smooth reduction
    // does, at a fraction of its cost.
    cairo_destroy(cc);
    cairo_surface_flush(target);
    const unsigned char* src = cairo_image_surface_get_data(target);
    const int sstride = cairo_image_surface_get_stride(target);
    const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
    unsigned char* dst = cairo_image_surface_get_data(copy.surface());
    const int dstride = cairo_image_surface_get_stride(copy.surface());
    const int ax = int(area.left), ay = int(area.top);
    for (int y = 0; y < h; ++y) {
      uint32_t* out = reinterpret_cast<uint32_t*>(dst + size_t(y) * size_t(dstride));
      const int y0 = ay + y * k, y1 = std::min(sh, y0 + k);
      for (int x = 0; x < w; ++x) {
        const int x0 = ax + x * k, x1 = std::min(sw, x0 + k);
        uint32_t sum[4] = {0, 0, 0, 0};
        int n = 0;
        for (int yy = y0; yy < y1; ++yy) {
          const uint32_t* row = reinterpret_cast<const uint32_t*>(src + size_t(yy) * size_t(sstride));
          for (int xx = x0; xx < x1; ++xx) {
            const uint32_t p = row[xx];
            sum[0] += p >> 24;
            sum[1] += (p >> 16) & 0xFF;
            sum[2] += (p >> 8) & 0xFF;
            sum[3] += p & 0xFF;
            ++n;
          }
        }
        out[x] = n == 0 ? 0
                        : (uint32_t(sum[0] / n) << 24) | (uint32_t(sum[1] / n) << 16) | (uint32_t(sum[2] / n) << 8) |
                              uint32_t(sum[3] / n);
      }
    }
    cairo_surface_mark_dirty(copy.surface());
    gaussianBlurInPlace(copy.surface(), sigmaDev / k);
    paintBlurredCopy(cr, clip, copy, area, k);
    return;
  }
  if (base != target) {
    cairo_set_source_surface(cc, base, -area.left, -area.top);
    cairo_pattern_set_filter(cairo_get_source(cc), k > 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(cc);
    cairo_set_operator(cc, CAIRO_OPERATOR_OVER);
  }
  cairo_set_source_surface(cc, target, -area.left, -area.top);
  cairo_pattern_set_filter(cairo_get_source(cc), k > 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_paint(cc);
  cairo_destroy(cc);
  gaussianBlurInPlace(copy.surface(), sigmaDev / k);
  paintBlurredCopy(cr, clip, copy, area, k);
}

// ---------------------------------------------------------------- text glow

void paintTextGlow(cairo_t* cr, PangoLayout* layout, Point origin, Color color, double sigma) {
  if (!layout || color.alpha() == 0) return;
  PangoRectangle ink;
  pango_layout_get_pixel_extents(layout, &ink, nullptr);
  Matrix ctm = Matrix::fromCairo(cr);
  Matrix linear{ctm.xx, ctm.yx, ctm.xy, ctm.yy, 0, 0};
  double sigmaDev = sigma * std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
  Rect dev = linear.mapRect(Rect(origin.x + ink.x, origin.y + ink.y, ink.width, ink.height))
                 .inflate(std::ceil(3 * sigmaDev) + 2);
  int ox = int(std::floor(dev.left)), oy = int(std::floor(dev.top));
  Image img = Image::create(int(std::ceil(dev.right())) - ox, int(std::ceil(dev.bottom())) - oy);
  cairo_t* mc = cairo_create(img.surface());
  cairo_translate(mc, -ox, -oy);
  linear.applyTo(mc);
  cairo_move_to(mc, origin.x, origin.y);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  pango_cairo_show_layout(mc, layout);
  cairo_destroy(mc);
  gaussianBlurInPlace(img.surface(), sigmaDev);
  double dx = 0, dy = 0;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  color.apply(cr);
  cairo_mask_surface(cr, img.surface(), std::round(dx) + ox, std::round(dy) + oy);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- perspective

void paintImageProjected(cairo_t* cr, const Image& image, const Matrix4& m, double opacity) {
  if (!image || opacity <= 0) return;
  Matrix ctm = Matrix::fromCairo(cr);
  auto invCtm = ctm.inverse();
  auto invProj = m.inverseProjection();
  if (!invCtm || !invProj) return;
  Size ls = image.logicalSize();
  Point corners[4] = {m.project({0, 0}), m.project({ls.width, 0}), m.project({0, ls.height}),
                      m.project({ls.width, ls.height})};
  Rect dev;
  for (int i = 0; i < 4; ++i) {
    Point d = ctm.apply(corners[i]);
    Rect r(d, Size{0, 0});
    dev = i == 0 ? r : dev.expandToInclude(r);
  }
  int ox = int(std::floor(dev.left)), oy = int(std::floor(dev.top));
  int w = int(std::ceil(dev.right())) - ox, h = int(std::ceil(dev.bottom())) - oy;
  if (w <= 0 || h <= 0 || w > 8192 || h > 8192) return;
  Image out = Image::create(w, h);
  cairo_surface_flush(image.surface());
  const std::uint8_t* src = cairo_image_surface_get_data(image.surface());
  const int sw = image.width(), sh = image.height(), ss = cairo_image_surface_get_stride(image.surface());
  std::uint8_t* dst = cairo_image_surface_get_data(out.surface());
  const int ds = cairo_image_surface_get_stride(out.surface());
  const double ratio = image.pixelRatio();
  auto fetch = [&](int x, int y, int c) -> double {
    if (x < 0 || y < 0 || x >= sw || y >= sh) return 0;
    return src[std::ptrdiff_t(y) * ss + x * 4 + c];
  };
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      Point user = invCtm->apply({ox + x + 0.5, oy + y + 0.5});
      Point p = invProj->project(user) * ratio;
      double fx = p.x - 0.5, fy = p.y - 0.5;
      if (fx < -1 || fy < -1 || fx > sw || fy > sh) continue;
      int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
      double ax = fx - x0, ay = fy - y0;
      for (int c = 0; c < 4; ++c) {
        double v = fetch(x0, y0, c) * (1 - ax) * (1 - ay) + fetch(x0 + 1, y0, c) * ax * (1 - ay) +
                   fetch(x0, y0 + 1, c) * (1 - ax) * ay + fetch(x0 + 1, y0 + 1, c) * ax * ay;
        dst[std::ptrdiff_t(y) * ds + x * 4 + c] = std::uint8_t(std::clamp(v + 0.5, 0.0, 255.0));
      }
    }
  }
  cairo_surface_mark_dirty(out.surface());
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, out.surface(), ox, oy);
  if (opacity >= 1) cairo_paint(cr);
  else cairo_paint_with_alpha(cr, opacity);
  cairo_restore(cr);
}

void paintProjected(cairo_t* cr, Size size, const Matrix4& m, const std::function<void(cairo_t*)>& painter,
                    double opacity) {
  double scale = std::max(1.0, deviceScale(cr));
  Image img = Image::create(int(std::ceil(size.width * scale)), int(std::ceil(size.height * scale)), scale);
  cairo_t* pc = cairo_create(img.surface());
  cairo_scale(pc, scale, scale);
  painter(pc);
  cairo_destroy(pc);
  paintImageProjected(cr, img, m, opacity);
}

}  // namespace zepo::ui
