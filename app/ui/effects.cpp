#include "app/ui/effects.hpp"

#include <cairo.h>
#include <malloc.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZEPO_AVX2_PATHS 1
#endif
#include <cstring>
#include <list>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/ui/node.hpp"

namespace zepo::ui {

double sigmaForRadius(double radius) { return radius > 0 ? radius * 0.57735 + 0.5 : 0; }

double deviceScale(cairo_t* cr) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  return std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
}

// ---------------------------------------------------------------- blur

namespace {

// Mean of a box window's sum, rounded: sum * (65536 / d) in 16.16 fixed
// point, which stays within 32 bits for sums of up to 255 * d and is off
// by far less than half a level for the box sizes blurs use.
struct BoxMean {
  explicit BoxMean(int d) : mul(std::uint32_t(std::lround(65536.0 / d))) {}
  std::uint8_t operator()(std::uint32_t sum) const { return std::uint8_t(std::min<std::uint32_t>(255, (sum * mul + 32768) >> 16)); }
  std::uint32_t mul;
};

// One pass of a box blur along the rows of premultiplied ARGB32 pixels:
// out[i] = mean of in[i - left .. i + right], zero outside. The four bytes
// of a pixel run side by side in one vector where the machine has them.
void boxPassAcross(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, int count, int lines,
                   int stride, int left, int right) {
  const BoxMean mean(left + right + 1);
#ifdef __SSE2__
  const __m128i zero = _mm_setzero_si128();
  const __m128 scale = _mm_set1_ps(float(mean.mul) / 65536.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  auto load = [&](const std::uint8_t* p) {
    std::int32_t v;
    std::memcpy(&v, p, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
  };
#endif
  for (int line = 0; line < lines; ++line) {
    const std::uint8_t* s = src + std::ptrdiff_t(line) * stride;
    std::uint8_t* o = dst + std::ptrdiff_t(line) * stride;
#ifdef __SSE2__
    __m128i acc = zero;
    // Window for i = 0 covers [-left, right].
    for (int j = 0; j <= std::min(right, count - 1); ++j) acc = _mm_add_epi32(acc, load(s + j * 4));
    for (int i = 0; i < count; ++i) {
      const __m128i m = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(acc), scale), half));
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(m, zero), zero);
      const std::int32_t v = _mm_cvtsi128_si32(packed);
      std::memcpy(o + i * 4, &v, 4);
      if (const int add = i + right + 1; add < count) acc = _mm_add_epi32(acc, load(s + add * 4));
      if (const int sub = i - left; sub >= 0) acc = _mm_sub_epi32(acc, load(s + sub * 4));
    }
#else
    std::uint32_t a[4] = {0, 0, 0, 0};
    for (int j = 0; j <= std::min(right, count - 1); ++j)
      for (int c = 0; c < 4; ++c) a[c] += s[j * 4 + c];
    for (int i = 0; i < count; ++i) {
      for (int c = 0; c < 4; ++c) o[i * 4 + c] = mean(a[c]);
      if (const int add = i + right + 1; add < count)
        for (int c = 0; c < 4; ++c) a[c] += s[add * 4 + c];
      if (const int sub = i - left; sub >= 0)
        for (int c = 0; c < 4; ++c) a[c] -= s[sub * 4 + c];
    }
#endif
  }
}

// The same pass down the columns, a row at a time: the window's sums are
// kept for every byte of a row, so each step is one sweep along contiguous
// memory (a column-wise pass would stride through the whole image).
void boxPassDown(const std::uint8_t* __restrict src, std::uint8_t* __restrict dst, int rowBytes, int rows,
                 int stride, int left, int right) {
  const BoxMean mean(left + right + 1);
  std::vector<std::uint32_t> sums(size_t(rowBytes), 0);
  std::uint32_t* __restrict sum = sums.data();
  auto addRow = [&](int r) {
    const std::uint8_t* __restrict s = src + std::ptrdiff_t(r) * stride;
    for (int i = 0; i < rowBytes; ++i) sum[i] += s[i];
  };
  auto subRow = [&](int r) {
    const std::uint8_t* __restrict s = src + std::ptrdiff_t(r) * stride;
    for (int i = 0; i < rowBytes; ++i) sum[i] -= s[i];
  };
  for (int j = 0; j <= std::min(right, rows - 1); ++j) addRow(j);
  for (int r = 0; r < rows; ++r) {
    std::uint8_t* __restrict o = dst + std::ptrdiff_t(r) * stride;
    for (int i = 0; i < rowBytes; ++i) o[i] = mean(sum[i]);
    if (r + right + 1 < rows) addRow(r + right + 1);
    if (r - left >= 0) subRow(r - left);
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

// Three box blurs approximate a Gaussian of sigma >= 2 (the usual
// construction for SVG and CSS blurs): the box size from sigma.
int boxBlurSize(double sigma) { return int(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)); }

// The spread (standard deviation) that a shape drawn with antialiasing
// has once gaussianBlurInPlace has blurred it by `sigma`: the three box
// passes' (their widths are whole pixels, and the construction matches the
// Gaussian's peak rather than its spread, so a little narrower than sigma)
// or the exact kernel's, with the pixel's own coverage (a one pixel box).
double maskBlurSpread(double sigma) {
  double variance = sigma * sigma;
  if (sigma >= 2.0) {
    // Boxes of widths d, d, d (odd d) or d, d, d + 1 (even d); a box of w
    // whole pixels has a variance of (w^2 - 1) / 12.
    const int d = boxBlurSize(sigma);
    variance = d % 2 ? 3.0 * (d * d - 1) / 12 : (2.0 * (d * d - 1) + (d + 1) * (d + 1) - 1) / 12;
  }
  return std::sqrt(variance + 1.0 / 12);
}

// How many pixels each way along an axis a pixel's value after
// gaussianBlurInPlace draws from (the three box passes' reach added up).
int blurSupport(double sigma) {
  if (sigma < 0.2) return 0;
  if (sigma < 2.0) return int(std::ceil(3 * sigma));
  const int d = boxBlurSize(sigma);
  return d % 2 ? 3 * (d - 1) / 2 : 3 * d / 2 - 1;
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
  if (sigma < 2.0) {  // (maskBlurSpread follows this choice)
    int r = int(std::ceil(3 * sigma));
    std::vector<float> k(size_t(2 * r + 1));
    float sum = 0;
    for (int i = -r; i <= r; ++i) sum += k[size_t(i + r)] = float(std::exp(-i * i / (2 * sigma * sigma)));
    for (auto& v : k) v /= sum;
    kernelPass(data, tmp.data(), w, h, 4, stride, k);
    kernelPass(tmp.data(), data, h, w, stride, 4, k);
  } else {
    const int d = boxBlurSize(sigma);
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
    boxPassAcross(data, tmp.data(), w, h, stride, passes[0][0], passes[0][1]);
    boxPassAcross(tmp.data(), data, w, h, stride, passes[1][0], passes[1][1]);
    boxPassAcross(data, tmp.data(), w, h, stride, passes[2][0], passes[2][1]);
    // Vertical.
    boxPassDown(tmp.data(), data, w * 4, h, stride, passes[0][0], passes[0][1]);
    boxPassDown(data, tmp.data(), w * 4, h, stride, passes[1][0], passes[1][1]);
    boxPassDown(tmp.data(), data, w * 4, h, stride, passes[2][0], passes[2][1]);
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
  Image image;  // alpha only (A8): solid colours go through it on pixman's fastest path
  int ox, oy;   // device offset of the mask's top left from the user origin's device position
  KeptUse use;
};

std::size_t maskBytes(const Mask& m) {
  return std::size_t(cairo_image_surface_get_stride(m.image.surface())) * std::size_t(m.image.height());
}

// The alpha channel of a premultiplied ARGB32 image as an A8 image.
Image alphaOnly(const Image& argb) {
  const int w = argb.width(), h = argb.height();
  Image a8(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
  cairo_surface_flush(argb.surface());
  const std::uint8_t* src = cairo_image_surface_get_data(argb.surface());
  const int sstride = cairo_image_surface_get_stride(argb.surface());
  std::uint8_t* dst = cairo_image_surface_get_data(a8.surface());
  const int dstride = cairo_image_surface_get_stride(a8.surface());
  for (int y = 0; y < h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(src + std::ptrdiff_t(y) * sstride);
    std::uint8_t* out = dst + std::ptrdiff_t(y) * dstride;
    for (int x = 0; x < w; ++x) out[x] = std::uint8_t(row[x] >> 24);
  }
  cairo_surface_mark_dirty(a8.surface());
  return a8;
}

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
    it->second->second.use.touch();
    return &it->second->second;
  }
  // Masks are one byte a pixel: 3 MiB hold the shadows of a table scene
  // (a card's is some 12 KB) with room for those its animations pass through.
  static constexpr std::size_t kMaxEntries = 512;
  static constexpr std::size_t kMaxBytes = std::size_t(3) << 20;

  const Mask* put(const MaskKey& k, Mask m) {
    bytes_ += maskBytes(m);
    lru_.emplace_front(k, std::move(m));
    map_[k] = lru_.begin();
    while ((lru_.size() > kMaxEntries || bytes_ > kMaxBytes) && lru_.size() > 1) {
      auto& last = lru_.back();
      bytes_ -= maskBytes(last.second);
      map_.erase(last.first);
      lru_.pop_back();
    }
    lru_.front().second.use.touch();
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
  void dropUnused() {
    for (auto it = lru_.begin(); it != lru_.end();) {
      if (it->second.use.used()) {
        ++it;
        continue;
      }
      bytes_ -= maskBytes(it->second);
      map_.erase(it->first);
      it = lru_.erase(it);
    }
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

// A soft mask (a large blur) need not be made for every scale it is shown
// at, nor at full resolution: one made at a scale a little above on a ladder
// of eighth octaves, and reduced so that its blur still spans 8 pixels or
// more, is the same picture once resampled (a blur of 8 pixels or more has
// no detail a bilinear filter loses). So a prompt's wash that scales in is
// blurred once, not on every frame, and kept in a sixteenth of the bytes.
constexpr double kSoftMaskSigma = 8;

// Ladder step at or above `s` (s > 0): 2^(k/8).
double ladderScale(double s) { return std::exp2(std::ceil(std::log2(s) * 8 - 1e-9) / 8); }

// The linear part a mask is made at for the transform `m`, with the factor
// it is shown scaled by on each axis (1 and 1 for a sharp mask, made at the
// transform itself).
struct MaskScale {
  double xx, yx, xy, yy;
  double shownX = 1, shownY = 1;
};
MaskScale maskScaleFor(const cairo_matrix_t& m, double sigma) {
  const bool axisAligned = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
  const double sigmaDev = sigma * std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  if (!axisAligned || sigmaDev < 2 * kSoftMaskSigma) return {m.xx, m.yx, m.xy, m.yy};
  const double reduce = std::min(4.0, std::floor(sigmaDev / kSoftMaskSigma));
  const double sx = ladderScale(m.xx) / reduce, sy = ladderScale(m.yy) / reduce;
  return {sx, 0, 0, sy, m.xx / sx, m.yy / sy};
}

// The blurred mask of `path` (user coordinates relative to the origin) at the
// linear part `ms` gives for the current transform.
const Mask& blurredMask(const MaskScale& ms, const Path& path, double sigma, std::size_t shapeHash) {
  MaskKey key{shapeHash, ms.xx, ms.yx, ms.xy, ms.yy, sigma};
  auto& cache = MaskCache::get();
  if (const Mask* hit = cache.find(key)) return *hit;
  Matrix linear{ms.xx, ms.yx, ms.xy, ms.yy, 0, 0};
  double sigmaDev = sigma * std::sqrt(std::abs(ms.xx * ms.yy - ms.xy * ms.yx));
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
  return *cache.put(key, Mask{alphaOnly(img), ox, oy});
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

// A mask made at a scale `shownX` x `shownY` times smaller than the
// transform's, resampled.
void paintScaledMask(cairo_t* cr, const Mask& mask, Point userOrigin, Color color, double shownX, double shownY) {
  if (shownX == 1 && shownY == 1) {
    paintMask(cr, mask, userOrigin, color);
    return;
  }
  double dx = userOrigin.x, dy = userOrigin.y;
  cairo_user_to_device(cr, &dx, &dy);
  cairo_save(cr);
  cairo_identity_matrix(cr);
  color.apply(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, shownX, shownY);
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask.image.surface());
  cairo_matrix_t at;
  cairo_matrix_init_translate(&at, -mask.ox, -mask.oy);
  cairo_pattern_set_matrix(pattern, &at);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_mask(cr, pattern);
  cairo_pattern_destroy(pattern);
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
  cairo_matrix_t t;
  cairo_get_matrix(cr, &t);
  const MaskScale ms = maskScaleFor(t, sigma);
  const Mask& m = blurredMask(ms, local, sigma, hashPath(local));
  paintScaledMask(cr, m, b.topLeft(), color, ms.shownX, ms.shownY);
}

void paintBlurredBar(cairo_t* cr, Point origin, double width, const std::function<Path(double)>& shape,
                     double endReach, Color color, double sigma) {
  if (color.alpha() == 0 || width <= 0) return;
  // How far in from an end the blurred bar differs from its middle: the
  // end's shape and the blur's reach (see gaussianBlurInPlace), and a band
  // of columns equal to the middle's between the two ends of the bar kept.
  const double end = std::ceil(endReach + 4 * sigma) + 2;
  constexpr double kBand = 16;
  const double kept = 2 * end + kBand;
  cairo_matrix_t t;
  cairo_get_matrix(cr, &t);
  auto straight = [&] {
    const Path whole = shape(width);
    paintBlurredPath(cr, whole.shifted(origin), color, sigma);
  };
  if (sigma <= 0 || width < kept + 2 || t.xy != 0 || t.yx != 0 || t.xx <= 0 || t.yy <= 0) return straight();
  const MaskScale ms = maskScaleFor(t, sigma);
  if (ms.shownX != 1 || ms.shownY != 1) return straight();
  const Path bar = shape(kept);
  const Rect b = bar.bounds();
  const Path local = bar.shifted({-b.left, -b.top});
  const Mask& m = blurredMask(ms, local, sigma, hashPath(local));
  // The kept bar's mask at the left end, and again at the right end, in
  // device pixels (placed as paintMask places a mask).
  double lx = origin.x + b.left, ly = origin.y + b.top;
  cairo_user_to_device(cr, &lx, &ly);
  double rx = origin.x + width - kept + b.left, ry = ly;
  cairo_user_to_device(cr, &rx, &ry);
  const double leftX = std::round(lx) + m.ox, rightX = std::round(rx) + m.ox, top = std::round(ly) + m.oy;
  // Each end's part runs to the kept bar's middle, on a whole pixel.
  const double middle = std::round(t.xx * (kept / 2 - b.left)) - m.ox;
  const double seamL = leftX + middle, seamR = rightX + middle;
  const double bottom = top + m.image.height();
  cairo_save(cr);
  cairo_identity_matrix(cr);
  color.apply(cr);
  auto part = [&](double x0, double x1, cairo_pattern_t* pattern) {
    if (x1 > x0) {
      cairo_save(cr);
      cairo_rectangle(cr, x0, top, x1 - x0, bottom - top);
      cairo_clip(cr);
      cairo_mask(cr, pattern);
      cairo_restore(cr);
    }
    cairo_pattern_destroy(pattern);
  };
  auto placed = [&](double x, double y, double scaleX) {
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(m.image.surface());
    cairo_matrix_t pm;
    cairo_matrix_init(&pm, scaleX, 0, 0, 1, -x * scaleX, -y);
    cairo_pattern_set_matrix(pattern, &pm);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    return pattern;
  };
  part(leftX, seamL, placed(leftX, top, 1));
  part(seamR, rightX + m.image.width(), placed(rightX, top, 1));
  // The middle: a band of eight of the kept bar's middle columns (all
  // alike) stretched over the gap between the ends.
  const double band = 8, gap = seamR - seamL;
  if (gap > 0) part(seamL, seamR, placed(seamL - (middle - band / 2) * gap / band, top, band / gap));
  cairo_restore(cr);
}

// ---------------------------------------------------------------- disc shadows

namespace {

// exp(-x) I0(x) for x >= 0 (the polynomial forms of Abramowitz and Stegun
// 9.8.1 and 9.8.2, within 2e-7 relative): no exponential of a large
// argument, so nothing overflows however far from the centre.
double scaledBesselI0(double x) {
  if (x < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return std::exp(-x) *
           (1 + t * (3.5156229 + t * (3.0899424 + t * (1.2067492 + t * (0.2659732 + t * (0.0360768 + t * 0.0045813))))));
  }
  const double t = 3.75 / x;
  return (0.39894228 +
          t * (0.01328592 +
               t * (0.00225319 +
                    t * (-0.00157565 +
                         t * (0.00916281 + t * (-0.02057706 + t * (0.02635537 + t * (-0.01647633 + t * 0.00392377)))))))) /
         std::sqrt(x);
}

// The alpha (0 to 255) of a disc's shadow over the squared distance from
// its centre: entry k at d^2 = k / (count - 1) * reach^2, the last one 0,
// one more 0 past it. The profile is sampled evenly where it changes and
// drawn straight between samples (within a fraction of a level); a table
// in d^2 spares every pixel a square root.
std::vector<float> discShadowTable(double radius, double spread, double reach, int count) {
  constexpr int kSamples = 40;
  // More than 4 spreads inside the edge the profile is 1 to a few parts in 10^5.
  const double inner = std::max(0.0, radius - 4 * spread), step = (reach - inner) / kSamples;
  double samples[kSamples + 1];
  for (int i = 0; i < kSamples; ++i) samples[i] = discShadowAlpha(inner + i * step, radius, spread);
  samples[kSamples] = 0;
  const double centre = inner > 0 ? discShadowAlpha(0, radius, spread) : samples[0];
  std::vector<float> table(std::size_t(count) + 1, 0.0f);
  for (int k = 0; k + 1 < count; ++k) {
    const double d = reach * std::sqrt(double(k) / (count - 1));
    double alpha;
    if (d < inner) {
      alpha = centre + (samples[0] - centre) * d / inner;
    } else {
      const double u = (d - inner) / step;
      const int i = std::min(kSamples - 1, int(u));
      alpha = samples[i] + (samples[i + 1] - samples[i]) * (u - i);
    }
    table[std::size_t(k)] = float(alpha * 255);
  }
  return table;
}

// The last few tables: an orb that stands still while others move, or
// orbs of one size, use theirs again (a few KB each, against a mask's
// tens; a growing orb's never come back and soon drop out).
class DiscShadowTables {
 public:
  static DiscShadowTables& get() {
    static DiscShadowTables tables;
    return tables;
  }
  const std::vector<float>& table(double radius, double spread, double reach, int count) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->radius == radius && it->spread == spread && it->reach == reach && it->count == count) {
        entries_.splice(entries_.begin(), entries_, it);
        entries_.front().use.touch();
        return entries_.front().table;
      }
    entries_.push_front({radius, spread, reach, count, discShadowTable(radius, spread, reach, count)});
    if (entries_.size() > kEntries) entries_.pop_back();
    entries_.front().use.touch();
    return entries_.front().table;
  }
  void clear() { entries_.clear(); }
  void dropUnused() { entries_.remove_if([](const Entry& e) { return !e.use.used(); }); }

 private:
  static constexpr std::size_t kEntries = 8;
  struct Entry {
    double radius, spread, reach;
    int count;
    std::vector<float> table;
    KeptUse use;
  };
  std::list<Entry> entries_;
};

// Sets the alpha of a disc's shadow centred on (cx, cy) in `alpha`, whose
// top left pixel is (left, top) in the same pixels; the image starts clear.
void fillDiscShadow(const Image& alpha, int left, int top, double cx, double cy, double radius, double spread,
                    double reach) {
  std::uint8_t* data = cairo_image_surface_get_data(alpha.surface());
  const int stride = cairo_image_surface_get_stride(alpha.surface());
  const int right = left + alpha.width(), bottom = top + alpha.height();
  const int count = std::clamp(int(std::ceil(reach * 8)), 256, 4096);
  const std::vector<float>& table = DiscShadowTables::get().table(radius, spread, reach, count);
  const float perSquare = float((count - 1) / (reach * reach)), last = float(count - 1);
  for (int row = top; row < bottom; ++row) {
    // The image starts clear: only the row's pixels within reach are set.
    std::uint8_t* out = data + std::ptrdiff_t(row - top) * stride;
    const double dyd = row + 0.5 - cy, span = std::sqrt(std::max(0.0, reach * reach - dyd * dyd));
    const int from = std::max(left, int(std::floor(cx - span - 0.5))), to = std::min(right, int(std::ceil(cx + span + 0.5)));
    const float dy2 = float(dyd) * float(dyd);
    int col = from;
#ifdef __SSE2__
    // Four pixels at a time, each computed exactly as one alone would be.
    const __m128 dy2s = _mm_set1_ps(dy2), per = _mm_set1_ps(perSquare), lasts = _mm_set1_ps(last);
    for (; col + 4 <= to; col += 4) {
      const __m128 dx = _mm_setr_ps(float(col + 0.5 - cx), float(col + 1.5 - cx), float(col + 2.5 - cx),
                                    float(col + 3.5 - cx));
      const __m128 f = _mm_min_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(dx, dx), dy2s), per), lasts);
      const __m128i whole = _mm_cvttps_epi32(f);
      alignas(16) std::int32_t i[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(i), whole);
      const float* t = table.data();
      const __m128 lo = _mm_setr_ps(t[i[0]], t[i[1]], t[i[2]], t[i[3]]);
      const __m128 hi = _mm_setr_ps(t[i[0] + 1], t[i[1] + 1], t[i[2] + 1], t[i[3] + 1]);
      const __m128 a = _mm_add_ps(_mm_add_ps(lo, _mm_mul_ps(_mm_sub_ps(hi, lo), _mm_sub_ps(f, _mm_cvtepi32_ps(whole)))),
                                  _mm_set1_ps(0.5f));
      const __m128i bytes = _mm_cvttps_epi32(a);
      const std::int32_t packed = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(bytes, bytes), bytes));
      std::memcpy(out + (col - left), &packed, 4);
    }
#endif
    for (; col < to; ++col) {
      const float dx = float(col + 0.5 - cx);
      const float f = std::min((dx * dx + dy2) * perSquare, last);
      const int i = int(f);
      out[col - left] = std::uint8_t(table[std::size_t(i)] + (table[std::size_t(i) + 1] - table[std::size_t(i)]) * (f - float(i)) + 0.5f);
    }
  }
  cairo_surface_mark_dirty(alpha.surface());
}

// The alpha of a disc's whole shadow about a centre at (fx, fy) within a
// pixel, for a glow that steps through a few sizes again and again (a
// celebrating seat's): the last few, up to a budget of bytes.
struct DiscShadowMask {
  double radius, spread, reach, fx, fy;
  Image alpha;
  int left = 0, top = 0;  // its corner, in pixels from the centre's pixel
  KeptUse use;
};

class DiscShadowMasks {
 public:
  static DiscShadowMasks& get() {
    static DiscShadowMasks masks;
    return masks;
  }
  const DiscShadowMask& mask(double radius, double spread, double reach, double fx, double fy);
  void clear() { entries_.clear(); }
  void dropUnused() { entries_.remove_if([](const DiscShadowMask& e) { return !e.use.used(); }); }

 private:
  static constexpr std::size_t kBudget = std::size_t(2) << 20;
  std::list<DiscShadowMask> entries_;
};

const DiscShadowMask& DiscShadowMasks::mask(double radius, double spread, double reach, double fx, double fy) {
  for (auto it = entries_.begin(); it != entries_.end(); ++it)
    if (it->radius == radius && it->spread == spread && it->reach == reach && it->fx == fx && it->fy == fy) {
      entries_.splice(entries_.begin(), entries_, it);
      entries_.front().use.touch();
      return entries_.front();
    }
  DiscShadowMask m{radius, spread, reach, fx, fy, Image(), 0, 0, KeptUse()};
  m.left = int(std::floor(fx - reach));
  m.top = int(std::floor(fy - reach));
  const int right = int(std::ceil(fx + reach)), bottom = int(std::ceil(fy + reach));
  m.alpha = Image(cairo_image_surface_create(CAIRO_FORMAT_A8, right - m.left, bottom - m.top));
  fillDiscShadow(m.alpha, m.left, m.top, fx, fy, radius, spread, reach);
  entries_.push_front(std::move(m));
  // Within the budget, the newest first.
  std::size_t bytes = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    bytes += std::size_t(cairo_image_surface_get_stride(it->alpha.surface())) * std::size_t(it->alpha.height());
    if (it != entries_.begin() && bytes > kBudget) it = entries_.erase(it);
    else ++it;
  }
  entries_.front().use.touch();
  return entries_.front();
}

// Paints the blurred shadow of the disc inscribed in the square `box` (user
// space) through an alpha image of its exact profile: made for this paint
// alone, or kept for the next paints of the same shadow when `keep` says
// they come (see DiscShadowMasks).
// It lies as a cached mask would: the box's top left on the nearest whole
// device pixel, the spread its blur would have had, out to the mask's
// reach. False (nothing painted) where the transform would not keep the
// disc round or the blur is too small to make a difference; the mask path
// paints those.
bool paintDiscShadow(cairo_t* cr, const Rect& box, double sigma, Color color, bool keep) {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double scale = std::sqrt(std::abs(m.xx * m.yy - m.xy * m.yx));
  const double eps = 1e-9 * std::max(1.0, scale);
  const bool turned = std::abs(m.xx - m.yy) <= eps && std::abs(m.xy + m.yx) <= eps;
  const bool mirrored = std::abs(m.xx + m.yy) <= eps && std::abs(m.xy - m.yx) <= eps;
  const double sigmaDev = sigma * scale;
  if (!(turned || mirrored) || sigmaDev < 0.2) return false;
  double x = box.left, y = box.top, cx = box.width / 2, cy = box.height / 2;
  cairo_user_to_device(cr, &x, &y);
  cairo_user_to_device_distance(cr, &cx, &cy);
  cx += std::round(x);
  cy += std::round(y);
  const double radius = box.width / 2 * scale;
  const double reach = radius + 3 * sigmaDev;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  // Each pixel's alpha depends on nothing but its place about the centre,
  // so a partial repaint paints what a full one would.
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  if (cx + reach > x1 && cx - reach < x2 && cy + reach > y1 && cy - reach < y2) {
    const double px = std::floor(cx), py = std::floor(cy), spread = maskBlurSpread(sigmaDev);
    color.apply(cr);
    if (keep) {
      const DiscShadowMask& m = DiscShadowMasks::get().mask(radius, spread, reach, cx - px, cy - py);
      cairo_mask_surface(cr, m.alpha.surface(), px + m.left, py + m.top);
    } else {
      // Made for this paint alone: only the pixels inside the clip.
      const int left = int(std::max(std::floor(cx - reach), std::floor(x1)));
      const int top = int(std::max(std::floor(cy - reach), std::floor(y1)));
      const int right = int(std::min(std::ceil(cx + reach), std::ceil(x2)));
      const int bottom = int(std::min(std::ceil(cy + reach), std::ceil(y2)));
      Image alpha(cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top));
      fillDiscShadow(alpha, left, top, cx, cy, radius, spread, reach);
      cairo_mask_surface(cr, alpha.surface(), left, top);
    }
  }
  cairo_restore(cr);
  return true;
}

}  // namespace

double discShadowAlpha(double distance, double radius, double sigma) {
  const double d = std::abs(distance);
  if (radius <= 0) return 0;
  if (sigma <= 0) return d < radius ? 1 : d == radius ? 0.5 : 0;
  // Integrand of the share: (rho / s^2) exp(-(rho^2 + d^2) / (2 s^2)) I0(rho d / s^2),
  // written with the scaled I0. Beyond 6 sigma from rho = d it is nil.
  const double a = std::max(0.0, d - 6 * sigma), b = std::min(radius, d + 6 * sigma);
  if (b <= a) return 0;
  const double s2 = sigma * sigma;
  auto f = [&](double rho) {
    const double u = rho - d;
    return rho / s2 * std::exp(-u * u / (2 * s2)) * scaledBesselI0(rho * d / s2);
  };
  // Gauss-Legendre with eight nodes on each panel of at most three sigmas.
  static constexpr double kNodes[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                       0.9602898564975363};
  static constexpr double kWeights[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                         0.1012285362903763};
  const int panels = std::max(1, int(std::ceil((b - a) / (3 * sigma))));
  const double half = (b - a) / panels / 2;
  double sum = 0;
  for (int p = 0; p < panels; ++p) {
    const double mid = a + (2 * p + 1) * half;
    for (int i = 0; i < 4; ++i) sum += kWeights[i] * (f(mid - kNodes[i] * half) + f(mid + kNodes[i] * half));
  }
  return std::clamp(sum * half, 0.0, 1.0);
}

void paintBoxShadow(cairo_t* cr, const Rect& rect, double radius, const BoxShadow& s, bool keepDisc) {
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
  const double side = std::max(r.width, r.height);
  if (std::abs(r.width - r.height) <= 1e-9 * side && rad >= side / 2 * (1 - 1e-9) &&
      paintDiscShadow(cr, r.translate(s.offset.x, s.offset.y), sigma, s.color, keepDisc))
    return;
  Path p;
  p.addRoundedRect(Rect(0, 0, r.width, r.height), rad);
  std::size_t h = std::hash<long long>()(std::llround(r.width * 64)) * 31 ^
                  std::hash<long long>()(std::llround(r.height * 64)) * 17 ^
                  std::hash<long long>()(std::llround(rad * 64)) ^ 0x5bd1e995;
  cairo_matrix_t t;
  cairo_get_matrix(cr, &t);
  const MaskScale ms = maskScaleFor(t, sigma);
  const Mask& m = blurredMask(ms, p, sigma, h);
  paintScaledMask(cr, m, r.topLeft() + s.offset, s.color, ms.shownX, ms.shownY);
}

BlurCacheStats blurCacheStats() { return MaskCache::get().stats(); }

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

// The means of k x k blocks (k <= 8) of `src`'s pixels (sw x sh) into the
// w x h pixels of `dst`: its pixel (x, y) is the block from
// ((cx + x) k, (cy + y) k) on. Blocks past the source's edges average what
// lies inside, rounded. Sums of up to 64 bytes fit 16 bits.
void reduceBlocksOf(const std::uint8_t* src, int sstride, int sw, int sh, int k, std::uint8_t* dst, int dstride,
                    int w, int h, int cx, int cy) {
  // Sums of the block's rows for every byte of the columns under the copy.
  const int first = cx * k;
  const int columns = std::max(0, std::min(sw, (cx + w) * k) - first);
  std::vector<std::uint16_t> rowSums(size_t(columns) * 4);
  for (int y = 0; y < h; ++y) {
    std::uint8_t* out = dst + std::ptrdiff_t(y) * dstride;
    std::memset(out, 0, size_t(w) * 4);
    const int y0 = (cy + y) * k, y1 = std::min(sh, y0 + k);
    if (y1 <= y0 || columns == 0) continue;
    std::uint16_t* __restrict sums = rowSums.data();
    std::fill(rowSums.begin(), rowSums.end(), std::uint16_t(0));
    for (int yy = y0; yy < y1; ++yy) {
      const std::uint8_t* __restrict row = src + std::ptrdiff_t(yy) * sstride + std::ptrdiff_t(first) * 4;
      for (int i = 0; i < columns * 4; ++i) sums[i] = std::uint16_t(sums[i] + row[i]);
    }
    for (int x = 0; x < w; ++x) {
      const int x0 = x * k, x1 = std::min(columns, x0 + k);
      if (x1 <= x0) break;
      const float inv = 1.0f / float((x1 - x0) * (y1 - y0));
      std::uint32_t block[4] = {0, 0, 0, 0};
      for (int xx = x0; xx < x1; ++xx)
        for (int c = 0; c < 4; ++c) block[c] += sums[xx * 4 + c];
      for (int c = 0; c < 4; ++c) out[x * 4 + c] = std::uint8_t(float(block[c]) * inv + 0.5f);
    }
  }
}

// The means of k x k blocks of the area of `target`'s pixels at (ax, ay),
// aw x ah, into `copy`.
void reduceBlocks(cairo_surface_t* target, int ax, int ay, int aw, int ah, int k, const Image& copy) {
  cairo_surface_flush(target);
  const int sstride = cairo_image_surface_get_stride(target);
  const std::uint8_t* src = cairo_image_surface_get_data(target) + std::ptrdiff_t(ay) * sstride + std::ptrdiff_t(ax) * 4;
  reduceBlocksOf(src, sstride, aw, ah, k, cairo_image_surface_get_data(copy.surface()),
                 cairo_image_surface_get_stride(copy.surface()), copy.width(), copy.height(), 0, 0);
  cairo_surface_mark_dirty(copy.surface());
}

// How much of each device pixel a clip path covers, as cairo's antialiased
// fill rasterises it.
struct Coverage {
  int left = 0, top = 0;  // device position relative to the whole part of the transform's offset
  int width = 0, height = 0;
  std::vector<std::uint8_t> alpha;  // width x height
  KeptUse use;
};

struct CoverageKey {
  std::size_t shape;
  double xx, yx, xy, yy, fx, fy;  // the transform's linear part and fractional offset
  bool operator==(const CoverageKey&) const = default;
};

// Frosted panels keep their places and sizes between frames: their last
// few coverages are kept.
class CoverageCache {
 public:
  static constexpr size_t kEntries = 12;

  const Coverage& get(const CoverageKey& key, const std::function<Coverage()>& make) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->first == key) {
        entries_.splice(entries_.begin(), entries_, it);
        entries_.front().second.use.touch();
        return entries_.front().second;
      }
    entries_.emplace_front(key, make());
    if (entries_.size() > kEntries) entries_.pop_back();
    entries_.front().second.use.touch();
    return entries_.front().second;
  }
  void dropUnused() { entries_.remove_if([](const auto& e) { return !e.second.use.used(); }); }

 private:
  std::list<std::pair<CoverageKey, Coverage>> entries_;
};

CoverageCache& coverageCache() {
  static CoverageCache cache;
  return cache;
}

void dropUnusedCoverages() { coverageCache().dropUnused(); }

const Coverage& clipCoverage(const Path& clip, const Matrix& ctm, double fx, double fy) {
  const CoverageKey key{hashPath(clip), ctm.xx, ctm.yx, ctm.xy, ctm.yy, fx, fy};
  return coverageCache().get(key, [&] {
    const Matrix local{ctm.xx, ctm.yx, ctm.xy, ctm.yy, fx, fy};
    const Rect dev = local.mapRect(clip.bounds()).inflate(1);
    Coverage c;
    c.left = int(std::floor(dev.left));
    c.top = int(std::floor(dev.top));
    c.width = std::max(1, int(std::ceil(dev.right())) - c.left);
    c.height = std::max(1, int(std::ceil(dev.bottom())) - c.top);
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, c.width, c.height);
    cairo_t* mc = cairo_create(mask);
    cairo_translate(mc, -c.left, -c.top);
    local.applyTo(mc);
    clip.addTo(mc);
    cairo_fill(mc);
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    const std::uint8_t* data = cairo_image_surface_get_data(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    c.alpha.resize(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y)
      std::memcpy(c.alpha.data() + size_t(y) * size_t(c.width), data + std::ptrdiff_t(y) * stride, size_t(c.width));
    cairo_surface_destroy(mask);
    return c;
  });
}

// The current clip in device pixels as whole-pixel boxes (within `box` when
// given, in device pixels); false when it is not such a list (a path clip,
// edges between pixels, or no clip at all).
bool deviceClipBoxes(cairo_t* cr, std::vector<cairo_rectangle_int_t>& boxes,
                     const cairo_rectangle_int_t* box = nullptr) {
  cairo_save(cr);
  cairo_identity_matrix(cr);
  if (box) {
    cairo_rectangle(cr, box->x, box->y, box->width, box->height);
    cairo_clip(cr);
  }
  cairo_rectangle_list_t* list = cairo_copy_clip_rectangle_list(cr);
  cairo_restore(cr);
  bool ok = list->status == CAIRO_STATUS_SUCCESS;
  for (int i = 0; ok && i < list->num_rectangles; ++i) {
    const cairo_rectangle_t& r = list->rectangles[i];
    const cairo_rectangle_int_t b{int(r.x), int(r.y), int(r.width), int(r.height)};
    ok = b.x == r.x && b.y == r.y && b.width == r.width && b.height == r.height;
    boxes.push_back(b);
  }
  cairo_rectangle_list_destroy(list);
  return ok;
}

// A frosted panel's finished pixels over its coverage's box (device
// pixels, inside the target).
struct PanelPixels {
  int left = 0, top = 0, width = 0, height = 0;
  std::vector<std::uint8_t> bytes;  // width * 4 per row
};

// Where a panel's blurred copy lies: the copy is cw x ch pixels, each k x k
// device pixels from (ax, ay) on; `blur` holds its pixels from (cx, cy) on,
// `stride` bytes a row.
struct BlurredCopy {
  const std::uint8_t* blur;
  int stride;
  int cx, cy;
  int ax, ay, k, cw, ch;
};

// What lay under a panel: device pixel (x, y) at data + (y - uy) stride +
// (x - ux) 4.
struct Under {
  const std::uint8_t* data;
  int stride;
  int ux, uy;
};

// The panel's pixels in the device box [x0, x1) x [y0, y1) (inside the
// panel's): the copy scaled back up with bilinear filtering and its edges
// padded, over what lies under it where the clip covers them, blended with
// that at antialiased edges: what painting it with the SOURCE operator
// through the clip gives, without a clip mask and a transformed source over
// the whole area. The copy's rows are widened once; each device row is then
// a blend of two wide rows.
void composePanelBox(PanelPixels& panel, const BlurredCopy& copy, const Under& under, const Coverage& cover, int coverX,
                     int coverY, int x0, int y0, int x1, int y1) {
  if (x1 <= x0 || y1 <= y0) return;
  const int k = copy.k;
  // Device pixel d samples the copy at (d - a + 0.5) / k - 0.5: its two
  // neighbours and the weight of the second, in 256ths.
  struct Tap {
    int first, second;
    std::uint32_t weight;
  };
  auto tap = [k](int d, int count) {
    const double s = (d + 0.5) / k - 0.5;
    const int i = int(std::floor(s));
    return Tap{std::clamp(i, 0, count - 1), std::clamp(i + 1, 0, count - 1),
               std::uint32_t(std::lround((s - i) * 256))};
  };
  const int span = x1 - x0;
  std::vector<Tap> across(static_cast<size_t>(span));
  for (int x = x0; x < x1; ++x) across[size_t(x - x0)] = tap(x - copy.ax, copy.cw);
  const int firstRow = tap(y0 - copy.ay, copy.ch).first, lastRow = tap(y1 - 1 - copy.ay, copy.ch).second;
  // Rows of the copy widened to the span.
  const size_t rowBytes = size_t(span) * 4;
  std::vector<std::uint8_t> wide(size_t(lastRow - firstRow + 1) * rowBytes);
  for (int j = firstRow; j <= lastRow; ++j) {
    const std::uint8_t* row = copy.blur + std::ptrdiff_t(j - copy.cy) * copy.stride - std::ptrdiff_t(copy.cx) * 4;
    std::uint8_t* __restrict out = wide.data() + size_t(j - firstRow) * rowBytes;
    for (int x = 0; x < span; ++x) {
      const Tap t = across[size_t(x)];
      const std::uint8_t* p0 = row + t.first * 4;
      const std::uint8_t* p1 = row + t.second * 4;
      for (int c = 0; c < 4; ++c)
        out[x * 4 + c] = std::uint8_t((p0[c] * (256 - t.weight) + p1[c] * t.weight + 128) >> 8);
    }
  }
  const size_t panelRow = size_t(panel.width) * 4;
  for (int y = y0; y < y1; ++y) {
    const Tap down = tap(y - copy.ay, copy.ch);
    const std::uint8_t* __restrict w0 = wide.data() + size_t(down.first - firstRow) * rowBytes;
    const std::uint8_t* __restrict w1 = wide.data() + size_t(down.second - firstRow) * rowBytes;
    const std::uint16_t b1 = std::uint16_t(down.weight), b0 = std::uint16_t(256 - b1);
    std::uint8_t* __restrict v = panel.bytes.data() + size_t(y - panel.top) * panelRow + size_t(x0 - panel.left) * 4;
    for (size_t i = 0; i < rowBytes; ++i) v[i] = std::uint8_t(std::uint16_t(w0[i] * b0 + w1[i] * b1 + 128) >> 8);
    // Uncovered pixels keep what lies under them; antialiased ones blend.
    const std::uint8_t* alpha = cover.alpha.data() + size_t(y - coverY) * size_t(cover.width) + (x0 - coverX);
    const std::uint8_t* u = under.data + std::ptrdiff_t(y - under.uy) * under.stride + std::ptrdiff_t(x0 - under.ux) * 4;
    for (int x = 0; x < span; ++x) {
      const std::uint32_t m = alpha[x];
      if (m == 255) continue;
      for (int c = 0; c < 4; ++c) {
        const std::uint32_t mix = v[x * 4 + c] * m + u[x * 4 + c] * (255 - m) + 128;
        v[x * 4 + c] = std::uint8_t((mix + (mix >> 8)) >> 8);
      }
    }
  }
}

// The box of a panel's pixels: its coverage's box inside the target.
PanelPixels panelBox(int sw, int sh, const Coverage& cover, int coverX, int coverY) {
  PanelPixels panel;
  const int left = std::max(coverX, 0), right = std::min(coverX + cover.width, sw);
  const int top = std::max(coverY, 0), bottom = std::min(coverY + cover.height, sh);
  if (right <= left || bottom <= top) return panel;
  panel.left = left;
  panel.top = top;
  panel.width = right - left;
  panel.height = bottom - top;
  panel.bytes.resize(size_t(panel.width) * 4 * size_t(panel.height));
  return panel;
}

// The whole panel from the copy (reduced by k from (ax, ay)), over the target's pixels.
PanelPixels composePanel(cairo_surface_t* target, const Image& copy, int ax, int ay, int k, const Coverage& cover,
                         int coverX, int coverY) {
  const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  PanelPixels panel = panelBox(sw, sh, cover, coverX, coverY);
  if (panel.bytes.empty()) return panel;
  cairo_surface_flush(copy.surface());
  const BlurredCopy blurred{cairo_image_surface_get_data(copy.surface()), cairo_image_surface_get_stride(copy.surface()),
                            0, 0, ax, ay, k, copy.width(), copy.height()};
  const Under under{cairo_image_surface_get_data(target), cairo_image_surface_get_stride(target), 0, 0};
  composePanelBox(panel, blurred, under, cover, coverX, coverY, panel.left, panel.top, panel.left + panel.width,
                  panel.top + panel.height);
  return panel;
}

// Copies the panel's rows into the target inside the clip's boxes.
void writePanel(cairo_surface_t* target, const PanelPixels& panel, const std::vector<cairo_rectangle_int_t>& boxes) {
  std::uint8_t* dst = cairo_image_surface_get_data(target);
  const int dstride = cairo_image_surface_get_stride(target);
  const size_t rowBytes = size_t(panel.width) * 4;
  for (const cairo_rectangle_int_t& b : boxes) {
    const int x0 = std::max(b.x, panel.left), x1 = std::min(b.x + b.width, panel.left + panel.width);
    const int y0 = std::max(b.y, panel.top), y1 = std::min(b.y + b.height, panel.top + panel.height);
    for (int y = y0; x1 > x0 && y < y1; ++y)
      std::memcpy(dst + std::ptrdiff_t(y) * dstride + std::ptrdiff_t(x0) * 4,
                  panel.bytes.data() + size_t(y - panel.top) * rowBytes + size_t(x0 - panel.left) * 4,
                  size_t(x1 - x0) * 4);
  }
  cairo_surface_mark_dirty(target);
}

// A hash of the target's pixels in a box: what a panel blurs.
std::uint64_t hashPixels(cairo_surface_t* target, int x, int y, int width, int height) {
  const std::uint8_t* data = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ull;
  std::uint64_t lanes[4] = {0x243F6A8885A308D3ull ^ std::uint64_t(x), 0x13198A2E03707344ull ^ std::uint64_t(y),
                            0xA4093822299F31D0ull ^ std::uint64_t(width), 0x082EFA98EC4E6C89ull ^ std::uint64_t(height)};
  for (int row = y; row < y + height; ++row) {
    const std::uint8_t* p = data + std::ptrdiff_t(row) * stride + std::ptrdiff_t(x) * 4;
    const size_t bytes = size_t(width) * 4;
    size_t i = 0;
    for (; i + 32 <= bytes; i += 32)
      for (int l = 0; l < 4; ++l) {
        std::uint64_t w;
        std::memcpy(&w, p + i + size_t(l) * 8, 8);
        lanes[l] = (lanes[l] ^ w) * kMul;
      }
    for (; i + 4 <= bytes; i += 4) {
      std::uint32_t w;
      std::memcpy(&w, p + i, 4);
      lanes[0] = (lanes[0] ^ w) * kMul;
    }
    lanes[1] = (lanes[1] ^ std::uint64_t(row)) * kMul;
  }
  std::uint64_t h = 0;
  for (std::uint64_t l : lanes) h = (h ^ (l >> 29) ^ l) * kMul;
  return h;
}

// The finished pixels of the last few frosted panels, each with a hash of
// what lay under it: a panel repainted over the same pixels (a button's
// own change, a frame that repaints the whole window while the panel's
// surroundings stand still) is copied instead of blurred again.
struct PanelKey {
  std::size_t shape;
  double xx, yx, xy, yy, x0, y0, sigma;
  bool operator==(const PanelKey&) const = default;
};

class PanelCache {
 public:
  static constexpr size_t kEntries = 8;
  static constexpr size_t kBytes = 4u << 20;

  const PanelPixels* find(const PanelKey& key, std::uint64_t under) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!(it->key == key)) continue;
      if (it->under != under) return nullptr;
      entries_.splice(entries_.begin(), entries_, it);
      entries_.front().use.touch();
      return &entries_.front().pixels;
    }
    return nullptr;
  }
  void clear() { entries_.clear(); }
  void dropUnused() { entries_.remove_if([](const Entry& e) { return !e.use.used(); }); }
  void store(const PanelKey& key, std::uint64_t under, PanelPixels pixels) {
    entries_.remove_if([&](const Entry& e) { return e.key == key; });
    if (pixels.bytes.size() > kBytes / 2) return;
    entries_.push_front(Entry{key, under, std::move(pixels), {}});
    entries_.front().use.touch();
    size_t bytes = 0;
    for (const Entry& e : entries_) bytes += e.pixels.bytes.size();
    while (entries_.size() > kEntries || bytes > kBytes) {
      bytes -= entries_.back().pixels.bytes.size();
      entries_.pop_back();
    }
  }

 private:
  struct Entry {
    PanelKey key;
    std::uint64_t under;
    PanelPixels pixels;
    KeptUse use;
  };
  std::list<Entry> entries_;
};

PanelCache& panelCache() {
  static PanelCache cache;
  return cache;
}

}  // namespace

namespace {
void clearKeptPanels();
}  // namespace

void clearBlurCache() {
  MaskCache::get().clear();
  DiscShadowTables::get().clear();
  DiscShadowMasks::get().clear();
  panelCache().clear();
  clearKeptPanels();
}

namespace {
std::vector<void (*)()>& memoryReleasers() {
  static std::vector<void (*)()> releasers;
  return releasers;
}
}  // namespace

void addMemoryReleaser(void (*release)()) {
  auto& releasers = memoryReleasers();
  if (std::find(releasers.begin(), releasers.end(), release) == releasers.end()) releasers.push_back(release);
}

namespace {
KeptEntryStats keptEntries;
}  // namespace

KeptUse::KeptUse() : token_(std::make_shared<const int>(0)) {
  ++keptEntries.made;
  ++keptEntries.live;
}

KeptUse& KeptUse::operator=(KeptUse&& other) noexcept {
  if (this == &other) return *this;
  if (token_) --keptEntries.live;
  token_ = std::move(other.token_);
  return *this;
}

KeptUse::~KeptUse() {
  if (token_) --keptEntries.live;
}

void KeptUse::touch() const { holdForPaintingNode(token_); }

KeptEntryStats keptEntryStats() { return keptEntries; }

void releaseFreedMemory() {
  MaskCache::get().dropUnused();
  DiscShadowTables::get().dropUnused();
  DiscShadowMasks::get().dropUnused();
  panelCache().dropUnused();
  dropUnusedCoverages();
  // A panel's pixels wait here only between its node and the node that
  // takes its place in a rebuild: what is left has no node to go to.
  clearKeptPanels();
  for (auto release : memoryReleasers()) release();
  malloc_trim(0);
}

namespace {

// Where a backdrop blur reads and how, at the current transform.
struct BackdropPlace {
  cairo_surface_t* target = nullptr;
  Matrix ctm;
  double sigmaDev = 0;
  Rect area;  // device pixels read (inside the target when it is an image)
  int k = 1;  // reduction of the blurred copy
  int w = 0, h = 0;  // the copy's size
  // Straight on an ARGB32 image's pixels, clipped to whole-pixel boxes:
  // the blur reads and writes the pixels itself.
  bool direct = false;
  std::vector<cairo_rectangle_int_t> boxes;  // the clip (when direct)
};

BackdropPlace backdropPlace(cairo_t* cr, const Path& clip, double sigma) {
  BackdropPlace p;
  p.target = cairo_get_group_target(cr);
  p.ctm = Matrix::fromCairo(cr);
  const Matrix& ctm = p.ctm;
  double scale = std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
  p.sigmaDev = sigma * scale;
  int margin = int(std::ceil(3 * p.sigmaDev));
  Rect dev = ctm.mapRect(clip.bounds());
  p.area = Rect::fromLTRB(std::floor(dev.left) - margin, std::floor(dev.top) - margin, std::ceil(dev.right()) + margin,
                          std::ceil(dev.bottom()) + margin);
  double dox = 0, doy = 0;
  cairo_surface_get_device_offset(p.target, &dox, &doy);
  if (cairo_surface_get_type(p.target) == CAIRO_SURFACE_TYPE_IMAGE) {
    Rect extent(-dox, -doy, cairo_image_surface_get_width(p.target), cairo_image_surface_get_height(p.target));
    p.area = p.area.intersect(extent);
  }
  if (p.area.isEmpty()) return p;
  // Large blurs run on a reduced copy: the result is smooth either way.
  p.k = p.sigmaDev >= 6 ? std::clamp(int(p.sigmaDev / 3), 1, 8) : 1;
  p.w = int(std::ceil(p.area.width / p.k));
  p.h = int(std::ceil(p.area.height / p.k));
  // Inside a group (an opacity layer), what lies behind is the base surface
  // with the group's own content so far over it.
  double dsx = 1, dsy = 1;
  cairo_surface_get_device_scale(p.target, &dsx, &dsy);
  p.direct = cairo_get_target(cr) == p.target && p.k > 1 && cairo_surface_get_type(p.target) == CAIRO_SURFACE_TYPE_IMAGE &&
             cairo_image_surface_get_format(p.target) == CAIRO_FORMAT_ARGB32 && dox == 0 && doy == 0 && dsx == 1 &&
             dsy == 1 && deviceClipBoxes(cr, p.boxes);
  return p;
}

// The blur through cairo: a scaled copy of what lies behind, blurred and
// painted back through the clip.
void paintBackdropThroughCairo(cairo_t* cr, const Path& clip, const BackdropPlace& p) {
  Image copy = Image::create(p.w, p.h);
  cairo_surface_t* base = cairo_get_target(cr);
  const int k = p.k;
  cairo_t* cc = cairo_create(copy.surface());
  cairo_scale(cc, 1.0 / k, 1.0 / k);
  cairo_set_operator(cc, CAIRO_OPERATOR_SOURCE);
  if (base != p.target) {
    cairo_set_source_surface(cc, base, -p.area.left, -p.area.top);
    cairo_pattern_set_filter(cairo_get_source(cc), k > 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
    cairo_paint(cc);
    cairo_set_operator(cc, CAIRO_OPERATOR_OVER);
  }
  cairo_set_source_surface(cc, p.target, -p.area.left, -p.area.top);
  cairo_pattern_set_filter(cairo_get_source(cc), k > 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
  cairo_paint(cc);
  cairo_destroy(cc);
  gaussianBlurInPlace(copy.surface(), p.sigmaDev / k);
  paintBlurredCopy(cr, clip, copy, p.area, k);
}

// The usual case (straight on the window's image, clipped to the frame's
// damage boxes): average k x k blocks of the pixels under the area, which
// is what the smooth reduction does, and write the blurred result back
// through the clip's coverage, at a fraction of the cost of cairo's scaled,
// clipped paints. A panel repainted over the pixels it last blurred is
// copied from the panel cache.
void paintBackdropDirect(const Path& clip, const BackdropPlace& p) {
  cairo_surface_t* target = p.target;
  const Matrix& ctm = p.ctm;
  const int k = p.k, w = p.w, h = p.h;
  const int ax = int(p.area.left), ay = int(p.area.top), aw = int(p.area.width), ah = int(p.area.height);
  cairo_surface_flush(target);
  const std::uint64_t under = hashPixels(target, ax, ay, aw, ah);
  const PanelKey key{hashPath(clip), ctm.xx, ctm.yx, ctm.xy, ctm.yy, ctm.x0, ctm.y0, p.sigmaDev};
  if (const PanelPixels* cached = panelCache().find(key, under)) {
    writePanel(target, *cached, p.boxes);
    return;
  }
  Image copy = Image::create(w, h);
  reduceBlocks(target, ax, ay, aw, ah, k, copy);
  gaussianBlurInPlace(copy.surface(), p.sigmaDev / k);
  const double wx = std::floor(ctm.x0), wy = std::floor(ctm.y0);
  const Coverage& cover = clipCoverage(clip, ctm, ctm.x0 - wx, ctm.y0 - wy);
  PanelPixels panel = composePanel(target, copy, ax, ay, k, cover, int(wx) + cover.left, int(wy) + cover.top);
  writePanel(target, panel, p.boxes);
  panelCache().store(key, under, std::move(panel));
}

// Panels that read more than this many pixels are not kept (their copies
// would weigh more than blurring them again).
constexpr double kMostKeptPixels = 1 << 18;

}  // namespace

void paintBackdropBlur(cairo_t* cr, const Path& clip, double sigma) {
  if (sigma <= 0 || clip.empty()) return;
  const BackdropPlace p = backdropPlace(cr, clip, sigma);
  if (p.area.isEmpty()) return;
  if (p.direct) paintBackdropDirect(clip, p);
  else paintBackdropThroughCairo(cr, clip, p);
}

// Where a kept panel was painted: the target's size, the clip's shape, the
// transform, the blur and the device area read.
struct KeptPanelPlace {
  int targetWidth = 0, targetHeight = 0;
  std::size_t shape = 0;
  double xx = 0, yx = 0, xy = 0, yy = 0, x0 = 0, y0 = 0;
  double sigmaDev = 0;
  int ax = 0, ay = 0, aw = 0, ah = 0;
  bool operator==(const KeptPanelPlace&) const = default;
};

struct BackdropKeep::State {
  KeptPanelPlace place;
  int ax = 0, ay = 0, aw = 0, ah = 0;  // the device area read
  int k = 1, cw = 0, ch = 0;           // the blurred copy's reduction and size
  double sigmaDev = 0;
  int support = 0;                     // the copy's blur reach, in copy pixels
  Coverage cover;
  int coverX = 0, coverY = 0;
  // What lay under the area (aw x ah) and the finished panel.
  std::vector<std::uint8_t> under;
  PanelPixels panel;
  bool holds = false;

  size_t bytes() const { return under.size() + panel.bytes.size() + cover.alpha.size(); }
  int reach() const { return (support + 2) * k; }

  // Blurs the copy again where it reaches the device box [x0, x1) x
  // [y0, y1) of the panel and composes the panel's pixels there.
  std::uint64_t recompose(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, panel.left);
    y0 = std::max(y0, panel.top);
    x1 = std::min(x1, panel.left + panel.width);
    y1 = std::min(y1, panel.top + panel.height);
    if (x1 <= x0 || y1 <= y0) return 0;
    // The copy's pixels the box samples, widened by the blur's reach (the
    // copy's edges stay where they are, so the blur there matches the
    // whole copy's).
    auto first = [&](int d) { return int(std::floor((d + 0.5) / k - 0.5)); };
    const int c0 = std::max(0, first(x0 - ax) - support), c1 = std::min(cw - 1, first(x1 - 1 - ax) + 1 + support);
    const int r0 = std::max(0, first(y0 - ay) - support), r1 = std::min(ch - 1, first(y1 - 1 - ay) + 1 + support);
    if (c1 < c0 || r1 < r0) return 0;
    Image part = Image::create(c1 - c0 + 1, r1 - r0 + 1);
    reduceBlocksOf(under.data(), aw * 4, aw, ah, k, cairo_image_surface_get_data(part.surface()),
                   cairo_image_surface_get_stride(part.surface()), part.width(), part.height(), c0, r0);
    cairo_surface_mark_dirty(part.surface());
    gaussianBlurInPlace(part.surface(), sigmaDev / k);
    cairo_surface_flush(part.surface());
    const BlurredCopy blurred{cairo_image_surface_get_data(part.surface()),
                              cairo_image_surface_get_stride(part.surface()), c0, r0, ax, ay, k, cw, ch};
    composePanelBox(panel, blurred, Under{under.data(), aw * 4, ax, ay}, cover, coverX, coverY, x0, y0, x1, y1);
    return std::uint64_t(x1 - x0) * std::uint64_t(y1 - y0);
  }
};

namespace {

// The keeps of panels gone lately: a new panel painted at the same place
// (a button rebuilt with a new panel where the old one was) takes one over
// and blurs again only what changed since.
class KeepPool {
 public:
  static constexpr size_t kEntries = 8;
  static constexpr size_t kBytes = 4u << 20;

  static KeepPool& get() {
    static KeepPool* pool = new KeepPool;  // outlives the nodes of static trees
    return *pool;
  }
  void put(std::unique_ptr<BackdropKeep::State> state) {
    std::erase_if(entries_, [&](const auto& e) { return e->place == state->place; });
    if (state->bytes() > kBytes / 2) return;
    entries_.push_front(std::move(state));
    size_t bytes = 0;
    for (const auto& e : entries_) bytes += e->bytes();
    while (entries_.size() > kEntries || bytes > kBytes) {
      bytes -= entries_.back()->bytes();
      entries_.pop_back();
    }
  }
  std::unique_ptr<BackdropKeep::State> take(const KeptPanelPlace& place) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (!((*it)->place == place)) continue;
      auto state = std::move(*it);
      entries_.erase(it);
      return state;
    }
    return nullptr;
  }
  void clear() { entries_.clear(); }

 private:
  std::list<std::unique_ptr<BackdropKeep::State>> entries_;
};

void clearKeptPanels() { KeepPool::get().clear(); }

}  // namespace

BackdropKeep::BackdropKeep() = default;

BackdropKeep::~BackdropKeep() {
  if (state_ && state_->holds) KeepPool::get().put(std::move(state_));
}

bool BackdropKeep::holds() const { return state_ && state_->holds; }

double BackdropKeep::reachDevice() const { return holds() ? state_->reach() : 0; }

std::uint64_t BackdropKeep::pixelsBlurred() const { return pixelsBlurred_; }

void BackdropKeep::clear() { state_.reset(); }

namespace {

struct IntBox {
  int x0, y0, x1, y1;
};

}  // namespace

bool paintBackdropBlur(cairo_t* cr, const Path& clip, double sigma, BackdropKeep& keep, bool allFresh) {
  if (sigma <= 0 || clip.empty()) {
    keep.clear();
    return true;
  }
  const BackdropPlace p = backdropPlace(cr, clip, sigma);
  if (p.area.isEmpty()) {
    keep.clear();
    return true;
  }
  if (!p.direct || p.area.width * p.area.height > kMostKeptPixels) {
    // Read whole on every paint, as the frame's regions hold all it reads.
    keep.clear();
    if (p.direct) paintBackdropDirect(clip, p);
    else paintBackdropThroughCairo(cr, clip, p);
    return true;
  }
  if (!keep.state_) keep.state_ = std::make_unique<BackdropKeep::State>();
  cairo_surface_t* target = p.target;
  cairo_surface_flush(target);
  const int sw = cairo_image_surface_get_width(target), sh = cairo_image_surface_get_height(target);
  std::uint8_t* pixels = cairo_image_surface_get_data(target);
  const int stride = cairo_image_surface_get_stride(target);
  const int ax = int(p.area.left), ay = int(p.area.top), aw = int(p.area.width), ah = int(p.area.height);
  const KeptPanelPlace place{sw, sh, hashPath(clip), p.ctm.xx, p.ctm.yx, p.ctm.xy, p.ctm.yy, p.ctm.x0, p.ctm.y0,
                             p.sigmaDev, ax, ay, aw, ah};
  bool samePlace = keep.state_->holds && keep.state_->place == place;
  if (!samePlace && allFresh) {
    if (auto adopted = KeepPool::get().take(place)) {
      keep.state_ = std::move(adopted);
      samePlace = true;
    }
  }
  BackdropKeep::State& s = *keep.state_;
  if (!samePlace) {
    // Blurred whole from what lies under it now.
    s.place = place;
    s.sigmaDev = p.sigmaDev;
    s.ax = ax;
    s.ay = ay;
    s.aw = aw;
    s.ah = ah;
    s.k = p.k;
    s.cw = p.w;
    s.ch = p.h;
    s.support = blurSupport(p.sigmaDev / p.k);
    s.under.resize(size_t(aw) * size_t(ah) * 4);
    for (int y = 0; y < ah; ++y)
      std::memcpy(s.under.data() + size_t(y) * size_t(aw) * 4,
                  pixels + std::ptrdiff_t(ay + y) * stride + std::ptrdiff_t(ax) * 4, size_t(aw) * 4);
    const double wx = std::floor(p.ctm.x0), wy = std::floor(p.ctm.y0);
    s.cover = clipCoverage(clip, p.ctm, p.ctm.x0 - wx, p.ctm.y0 - wy);
    s.coverX = int(wx) + s.cover.left;
    s.coverY = int(wy) + s.cover.top;
    s.panel = panelBox(sw, sh, s.cover, s.coverX, s.coverY);
    keep.pixelsBlurred_ += s.recompose(s.panel.left, s.panel.top, s.panel.left + s.panel.width,
                                       s.panel.top + s.panel.height);
    writePanel(target, s.panel, p.boxes);
    // Pixels outside the clip may be left from an earlier frame: then the
    // next frame blurs it again from a whole repaint of what it reads.
    s.holds = allFresh;
    return allFresh;
  }
  // At the same place: inside the clip, what lies under the panel is fresh;
  // elsewhere it is as kept. Take what changed and blur again around it.
  std::vector<IntBox> changed;
  for (const cairo_rectangle_int_t& b : p.boxes) {
    const int x0 = std::max(b.x, ax), x1 = std::min(b.x + b.width, ax + aw);
    const int y0 = std::max(b.y, ay), y1 = std::min(b.y + b.height, ay + ah);
    if (x1 <= x0 || y1 <= y0) continue;
    IntBox c{x1, y1, x0, y0};
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* now = pixels + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x0) * 4;
      std::uint8_t* kept = s.under.data() + (size_t(y - ay) * size_t(aw) + size_t(x0 - ax)) * 4;
      const int n = x1 - x0;
      if (std::memcmp(now, kept, size_t(n) * 4) == 0) continue;
      int l = 0, r = n - 1;
      while (std::memcmp(now + l * 4, kept + l * 4, 4) == 0) ++l;
      while (std::memcmp(now + r * 4, kept + r * 4, 4) == 0) --r;
      std::memcpy(kept + l * 4, now + l * 4, size_t(r - l + 1) * 4);
      c.x0 = std::min(c.x0, x0 + l);
      c.x1 = std::max(c.x1, x0 + r + 1);
      c.y0 = std::min(c.y0, y);
      c.y1 = std::max(c.y1, y + 1);
    }
    if (c.x1 > c.x0) changed.push_back(c);
  }
  // The panel's pixels within reach of a change, boxes that overlap merged.
  const int reach = s.reach();
  std::vector<IntBox> redo;
  for (const IntBox& c : changed) {
    IntBox r{c.x0 - reach, c.y0 - reach, c.x1 + reach, c.y1 + reach};
    for (bool merged = true; merged;) {
      merged = false;
      for (auto it = redo.begin(); it != redo.end(); ++it) {
        if (it->x0 >= r.x1 || r.x0 >= it->x1 || it->y0 >= r.y1 || r.y0 >= it->y1) continue;
        r = IntBox{std::min(r.x0, it->x0), std::min(r.y0, it->y0), std::max(r.x1, it->x1), std::max(r.y1, it->y1)};
        redo.erase(it);
        merged = true;
        break;
      }
    }
    redo.push_back(r);
  }
  for (const IntBox& r : redo) keep.pixelsBlurred_ += s.recompose(r.x0, r.y0, r.x1, r.y1);
  writePanel(target, s.panel, p.boxes);
  return true;
}

// ---------------------------------------------------------------- text glow

namespace {

std::size_t mixHash(std::size_t h, long long v) { return h * 1099511628211ull ^ std::hash<long long>()(v); }

std::size_t mixBits(std::size_t h, double v) {
  long long bits;
  std::memcpy(&bits, &v, sizeof bits);
  return mixHash(h, bits);
}

std::size_t mixText(std::size_t h, const char* text) {
  return text ? h * 1099511628211ull ^ std::hash<std::string_view>()(text) : mixHash(h, -1);
}

// What `layout` draws at `origin`: its glyphs, their fonts and places, and
// the attributes drawn beside them (underlines and the like).
std::size_t hashLayoutAt(PangoLayout* layout, Point origin) {
  std::size_t h = mixBits(mixBits(0x9e3779b97f4a7c15ull, origin.x), origin.y);
  if (PangoAttrList* attrs = pango_layout_get_attributes(layout)) {
    char* text = pango_attr_list_to_string(attrs);
    h = mixText(h, text);
    g_free(text);
  }
  PangoLayoutIter* it = pango_layout_get_iter(layout);
  do {
    PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it);
    h = mixHash(h, pango_layout_iter_get_baseline(it));
    if (!run) {
      h = mixHash(h, -2);  // a line's end
      continue;
    }
    PangoRectangle logical;
    pango_layout_iter_get_run_extents(it, nullptr, &logical);
    h = mixHash(mixHash(h, logical.x), logical.y);
    PangoFontDescription* font = pango_font_describe(run->item->analysis.font);
    char* name = pango_font_description_to_string(font);
    h = mixText(h, name);
    g_free(name);
    pango_font_description_free(font);
    const PangoGlyphString* glyphs = run->glyphs;
    for (int i = 0; i < glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = glyphs->glyphs[i];
      h = mixHash(mixHash(mixHash(mixHash(h, g.glyph), g.geometry.width), g.geometry.x_offset), g.geometry.y_offset);
    }
  } while (pango_layout_iter_next_run(it));
  pango_layout_iter_free(it);
  return h;
}

}  // namespace

void paintTextGlow(cairo_t* cr, PangoLayout* layout, Point origin, Color color, double sigma) {
  if (!layout || color.alpha() == 0) return;
  // The blurred text is kept by what the layout draws, the transform's
  // scale and the blur: a text that stays (a banner, a score) is blurred
  // once, and its later frames only composite the kept mask.
  Matrix ctm = Matrix::fromCairo(cr);
  const MaskKey key{hashLayoutAt(layout, origin), ctm.xx, ctm.yx, ctm.xy, ctm.yy, sigma};
  auto& cache = MaskCache::get();
  const Mask* mask = cache.find(key);
  if (!mask) {
    PangoRectangle ink;
    pango_layout_get_pixel_extents(layout, &ink, nullptr);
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
    mask = cache.put(key, Mask{alphaOnly(img), ox, oy});
  }
  paintMask(cr, *mask, {0, 0}, color);
}

// ---------------------------------------------------------------- turned masks

namespace {

// The pixel rows of an image target, with what a paint on it may touch.
struct DirectTarget {
  int width = 0, height = 0, stride = 0;
  double offsetX = 0, offsetY = 0;           // the target's device offset
  cairo_matrix_t toPixels;                   // user space to the target's pixels
  std::vector<cairo_rectangle_int_t> clip;  // in the target's pixels
};

// The target of `cr` when it may be written directly: an ARGB32 image at a
// device scale of 1, painted over.
bool directTarget(cairo_t* cr, DirectTarget& t) {
  cairo_surface_t* target = cairo_get_group_target(cr);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(target) != CAIRO_FORMAT_ARGB32 || cairo_get_operator(cr) != CAIRO_OPERATOR_OVER)
    return false;
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(target, &sx, &sy);
  if (sx != 1 || sy != 1) return false;
  cairo_surface_get_device_offset(target, &t.offsetX, &t.offsetY);
  t.width = cairo_image_surface_get_width(target);
  t.height = cairo_image_surface_get_height(target);
  t.stride = cairo_image_surface_get_stride(target);
  cairo_get_matrix(cr, &t.toPixels);
  t.toPixels.x0 += t.offsetX;
  t.toPixels.y0 += t.offsetY;
  return true;
}

#ifdef __SSE2__
// v / 255 rounded, in each 16-bit lane (each lane a product of two bytes).
inline __m128i div255Lanes(__m128i v) {
  v = _mm_add_epi16(v, _mm_set1_epi16(128));
  return _mm_srli_epi16(_mm_add_epi16(v, _mm_srli_epi16(v, 8)), 8);
}
#endif

// Fills `n` pixels of a row with `colour` (opaque ARGB) through the mask's
// coverage, sampled bilinearly at (u, v) (16.16 texels, less half a texel)
// stepping by (du, dv) a pixel, scaled by k (0 ... 256). `texels` points at
// texel (0, 0) of a mask whose rows are `stride` bytes apart and which
// reads as zero far enough past its edges for every sample of the row.
void fillRowThroughMask(std::uint32_t* out, int n, const std::uint8_t* texels, int stride, std::int32_t u,
                        std::int32_t v, std::int32_t du, std::int32_t dv, std::uint32_t colour, int k) {
  // Each row's pair is weighed across first, to a byte; the two bytes then
  // down. The lanes below take the same steps.
  auto coverage = [&](std::int32_t su, std::int32_t sv) -> int {
    const std::uint8_t* t0 = texels + std::ptrdiff_t(sv >> 16) * stride + (su >> 16);
    const int fx = (su >> 8) & 0xFF, fy = (sv >> 8) & 0xFF;
    const int upper = (t0[0] * (256 - fx) + t0[1] * fx + 128) >> 8;
    const int lower = (t0[stride] * (256 - fx) + t0[stride + 1] * fx + 128) >> 8;
    const int c = (upper * (256 - fy) + lower * fy + 128) >> 8;  // 0 ... 255
    return (c * k + 128) >> 8;
  };
  int x = 0;
#ifdef __SSE2__
  // The colour's four bytes in 16-bit lanes, for two pixels at a time.
  const __m128i source = _mm_unpacklo_epi8(_mm_set1_epi32(int(colour)), _mm_setzero_si128());
  const __m128i all = _mm_set1_epi16(255);
  const __m128i zero = _mm_setzero_si128();
  // The texel at `at` and the one after it, as a little-endian pair.
  auto pair = [](const std::uint8_t* at) {
    std::uint16_t p;
    std::memcpy(&p, at, sizeof p);
    return p;
  };
  const __m128i whole = _mm_set1_epi32(256), half = _mm_set1_epi32(128), byte = _mm_set1_epi32(0xFF);
  const __m128i scale = _mm_set1_epi32(k);  // k in each lane's low 16 bits, 0 above
  // Blends two pixels whose coverages fill a's lanes (four of each): source
  // x a + destination x (255 - a), each over 255.
  auto blendPair = [&](__m128i d, __m128i a) {
    const __m128i keep = _mm_sub_epi16(all, a);
    return _mm_add_epi16(div255Lanes(_mm_mullo_epi16(source, a)), div255Lanes(_mm_mullo_epi16(d, keep)));
  };
  // (256 - f, f) in the 16-bit halves of each 32-bit lane.
  auto weights = [&](__m128i f) { return _mm_or_si128(_mm_slli_epi32(f, 16), _mm_sub_epi32(whole, f)); };
  // The four pixels from `at`, sampled from (su, sv) whose lanes hold
  // (us, vs); a pixel whose lane in `fill` is zero is written back as it
  // was (a coverage of nothing blends to the pixel itself).
  auto four = [&](int at, std::int32_t su, std::int32_t sv, __m128i us, __m128i vs, __m128i fill) {
    // The four pixels' texel pairs, on the upper row and the lower.
    std::uint64_t uppers = 0, lowers = 0;
    for (int i = 0; i < 4; ++i, su += du, sv += dv) {
      const std::uint8_t* t0 = texels + std::ptrdiff_t(sv >> 16) * stride + (su >> 16);
      uppers |= std::uint64_t(pair(t0)) << (16 * i);
      lowers |= std::uint64_t(pair(t0 + stride)) << (16 * i);
    }
    if ((uppers | lowers) == 0) return;
    const __m128i wx = weights(_mm_and_si128(_mm_srli_epi32(us, 8), byte));
    const __m128i wy = weights(_mm_and_si128(_mm_srli_epi32(vs, 8), byte));
    const __m128i top = _mm_unpacklo_epi8(_mm_cvtsi64_si128(std::int64_t(uppers)), zero);
    const __m128i bottom = _mm_unpacklo_epi8(_mm_cvtsi64_si128(std::int64_t(lowers)), zero);
    const __m128i upper = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(top, wx), half), 8);
    const __m128i lower = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(bottom, wx), half), 8);
    const __m128i c = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_or_si128(upper, _mm_slli_epi32(lower, 16)), wy), half), 8);
    const __m128i a = _mm_and_si128(_mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(c, scale), half), 8), fill);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(a, zero)) == 0xFFFF) return;
    // Each pixel's coverage across its four bytes' lanes.
    const __m128i a16 = _mm_packs_epi32(a, a);
    const __m128i spread = _mm_unpacklo_epi16(a16, a16);
    const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(out + at));
    const __m128i lo = blendPair(_mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi32(spread, spread));
    const __m128i hi = blendPair(_mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi32(spread, spread));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + at), _mm_packus_epi16(lo, hi));
  };
  const __m128i steps = _mm_set_epi32(3, 2, 1, 0);
  auto lanesFrom = [&](std::int32_t start, std::int32_t step) {
    return _mm_set_epi32(start + 3 * step, start + 2 * step, start + step, start);
  };
  // The four pixels' places in 16.16 texels, and what a step of four adds.
  __m128i us = lanesFrom(u, du), vs = lanesFrom(v, dv);
  const __m128i us4 = _mm_set1_epi32(4 * du), vs4 = _mm_set1_epi32(4 * dv);
  const __m128i every = _mm_set1_epi32(-1);
  for (; x + 4 <= n; x += 4, u += 4 * du, v += 4 * dv) {
    four(x, u, v, us, vs, every);
    us = _mm_add_epi32(us, us4);
    vs = _mm_add_epi32(vs, vs4);
  }
  if (x < n && n >= 4) {
    // The last few: the row's last four, the ones done already left as
    // they are now.
    const int at = n - 4;
    const std::int32_t su = u - (x - at) * du, sv = v - (x - at) * dv;
    four(at, su, sv, lanesFrom(su, du), lanesFrom(sv, dv),
         _mm_cmpgt_epi32(_mm_add_epi32(steps, _mm_set1_epi32(at)), _mm_set1_epi32(x - 1)));
    return;
  }
#endif
  // The rest (a row shorter than four) a pixel at a time, each byte as
  // the lanes above take it.
  auto div255 = [](std::uint32_t p) { return (p + 128 + ((p + 128) >> 8)) >> 8; };
  for (; x < n; ++x, u += du, v += dv) {
    const std::uint32_t a = std::uint32_t(coverage(u, v));
    if (a == 0) continue;
    std::uint32_t blended = 0;
    for (int shift = 0; shift < 32; shift += 8)
      blended |= (div255(((colour >> shift) & 0xFF) * a) + div255(((out[x] >> shift) & 0xFF) * (255 - a))) << shift;
    out[x] = blended;
  }
}

#ifdef ZEPO_AVX2_PATHS
const bool hasAvx2 = __builtin_cpu_supports("avx2");

// fillRowThroughMask eight pixels at a time, each pixel to the same bytes:
// the texel pairs gathered, the lanes weighed and blended as above. A row
// shorter than eight takes the narrower path.
__attribute__((target("avx2"))) void fillRowThroughMaskWide(std::uint32_t* out, int n, const std::uint8_t* texels,
                                                             int stride, std::int32_t u, std::int32_t v,
                                                             std::int32_t du, std::int32_t dv, std::uint32_t colour,
                                                             int k) {
  if (n < 8) return fillRowThroughMask(out, n, texels, stride, u, v, du, dv, colour, k);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i source = _mm256_unpacklo_epi8(_mm256_set1_epi32(int(colour)), zero);
  const __m256i all = _mm256_set1_epi16(255), round16 = _mm256_set1_epi16(128);
  const __m256i whole = _mm256_set1_epi32(256), half = _mm256_set1_epi32(128), byte = _mm256_set1_epi32(0xFF);
  const __m256i scale = _mm256_set1_epi32(k);
  const __m256i rows = _mm256_set1_epi32(stride);
  auto div255 = [&](__m256i t) __attribute__((target("avx2"))) {
    t = _mm256_add_epi16(t, round16);
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
  };
  auto blendPair = [&](__m256i d, __m256i a) __attribute__((target("avx2"))) {
    return _mm256_add_epi16(div255(_mm256_mullo_epi16(source, a)),
                            div255(_mm256_mullo_epi16(d, _mm256_sub_epi16(all, a))));
  };
  auto weights = [&](__m256i f) __attribute__((target("avx2"))) {
    return _mm256_or_si256(_mm256_slli_epi32(f, 16), _mm256_sub_epi32(whole, f));
  };
  // A gathered word's first two bytes (a texel and the one after it) in
  // the 16-bit halves of its lane.
  auto spreadPair = [&](__m256i g) __attribute__((target("avx2"))) {
    return _mm256_or_si256(_mm256_and_si256(g, byte), _mm256_slli_epi32(_mm256_and_si256(g, _mm256_set1_epi32(0xFF00)), 8));
  };
  const auto* base = reinterpret_cast<const int*>(texels);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  auto from = [&](std::int32_t start, std::int32_t step) __attribute__((target("avx2"))) {
    return _mm256_add_epi32(_mm256_set1_epi32(start), _mm256_mullo_epi32(_mm256_set1_epi32(step), lanes));
  };
  // The eight pixels from `at`, sampled where the lanes of (us, vs) say;
  // a pixel whose lane in `fill` is zero is written back as it was.
  auto eight = [&](int at, __m256i us, __m256i vs, __m256i fill) __attribute__((target("avx2"))) {
    const __m256i i = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srai_epi32(vs, 16), rows), _mm256_srai_epi32(us, 16));
    const __m256i top = spreadPair(_mm256_i32gather_epi32(base, i, 1));
    const __m256i bottom = spreadPair(_mm256_i32gather_epi32(base, _mm256_add_epi32(i, rows), 1));
    const __m256i any = _mm256_or_si256(top, bottom);
    if (_mm256_testz_si256(any, any)) return;
    const __m256i wx = weights(_mm256_and_si256(_mm256_srli_epi32(us, 8), byte));
    const __m256i wy = weights(_mm256_and_si256(_mm256_srli_epi32(vs, 8), byte));
    const __m256i upper = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(top, wx), half), 8);
    const __m256i lower = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(bottom, wx), half), 8);
    const __m256i c = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(_mm256_or_si256(upper, _mm256_slli_epi32(lower, 16)), wy), half), 8);
    const __m256i a = _mm256_and_si256(_mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(c, scale), half), 8), fill);
    if (_mm256_testz_si256(a, a)) return;
    // Each pixel's coverage across its four bytes' lanes (the unpacks
    // keep to 128-bit halves: pixels 0, 1 | 4, 5 low, 2, 3 | 6, 7 high).
    const __m256i a16 = _mm256_packs_epi32(a, a);
    const __m256i spread = _mm256_unpacklo_epi16(a16, a16);
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + at));
    const __m256i lo = blendPair(_mm256_unpacklo_epi8(d, zero), _mm256_unpacklo_epi32(spread, spread));
    const __m256i hi = blendPair(_mm256_unpackhi_epi8(d, zero), _mm256_unpackhi_epi32(spread, spread));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at), _mm256_packus_epi16(lo, hi));
  };
  __m256i us = from(u, du), vs = from(v, dv);
  const __m256i us8 = _mm256_set1_epi32(8 * du), vs8 = _mm256_set1_epi32(8 * dv);
  const __m256i every = _mm256_set1_epi32(-1);
  int x = 0;
  for (; x + 8 <= n; x += 8, us = _mm256_add_epi32(us, us8), vs = _mm256_add_epi32(vs, vs8)) eight(x, us, vs, every);
  if (x < n) {
    // The last few: the row's last eight, the ones done already left as
    // they are now.
    const int at = n - 8;
    eight(at, from(u + at * du, du), from(v + at * dv, dv),
          _mm256_cmpgt_epi32(_mm256_add_epi32(lanes, _mm256_set1_epi32(at)), _mm256_set1_epi32(x - 1)));
  }
  // Left dirty, the upper halves slow down every SSE instruction after them.
  _mm256_zeroupper();
}
#endif

}  // namespace

TurnedMask::TurnedMask(const Image& picture) {
  cairo_surface_t* s = picture.surface();
  if (!s || cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return;
  const cairo_format_t format = cairo_image_surface_get_format(s);
  if (format != CAIRO_FORMAT_A8 && format != CAIRO_FORMAT_ARGB32) return;
  cairo_surface_flush(s);
  const std::uint8_t* src = cairo_image_surface_get_data(s);
  const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
  const int ss = cairo_image_surface_get_stride(s);
  if (!src || w <= 0 || h <= 0) return;
  width_ = w;
  height_ = h;
  stride_ = cairo_format_stride_for_width(CAIRO_FORMAT_A8, w + 2 * kPad);
  texels_.assign(std::size_t(stride_) * std::size_t(h + 2 * kPad), 0);
  static_assert(std::endian::native == std::endian::little, "the ARGB32 alpha byte is read as the fourth");
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* in = src + std::ptrdiff_t(y) * ss;
    std::uint8_t* out = const_cast<std::uint8_t*>(texel(0, y));
    if (format == CAIRO_FORMAT_A8) std::memcpy(out, in, std::size_t(w));
    else
      for (int x = 0; x < w; ++x) out[x] = in[x * 4 + 3];  // ARGB32's alpha: the top byte of a native word
  }
  // The farthest texel with any coverage from the centre; a sample reads
  // the texels less than one texel from it each way, so up to a diagonal
  // more.
  double farthest = -1;
  for (int y = 0; y < h; ++y) {
    const std::uint8_t* row = texel(0, y);
    const double dy = y + 0.5 - h / 2.0;
    for (int x = 0; x < w; ++x)
      if (row[x]) farthest = std::max(farthest, std::hypot(x + 0.5 - w / 2.0, dy));
  }
  reach_ = farthest < 0 ? 0 : farthest + std::sqrt(2.0) + 1e-6;
  // An A8 view starting at a whole word: texel (0, 0) is kPad bytes in.
  surface_ = cairo_image_surface_create_for_data(const_cast<std::uint8_t*>(texel(0, 0)) - kPad, CAIRO_FORMAT_A8,
                                                 w + kPad, h, stride_);
}

TurnedMask::TurnedMask(TurnedMask&& o) noexcept
    : texels_(std::move(o.texels_)),
      width_(o.width_),
      height_(o.height_),
      stride_(o.stride_),
      reach_(o.reach_),
      surface_(o.surface_) {
  o.surface_ = nullptr;
  o.width_ = o.height_ = 0;
}

TurnedMask& TurnedMask::operator=(TurnedMask&& o) noexcept {
  if (this != &o) {
    if (surface_) cairo_surface_destroy(surface_);
    texels_ = std::move(o.texels_);
    width_ = o.width_;
    height_ = o.height_;
    stride_ = o.stride_;
    reach_ = o.reach_;
    surface_ = o.surface_;
    o.surface_ = nullptr;
    o.width_ = o.height_ = 0;
  }
  return *this;
}

TurnedMask::~TurnedMask() {
  if (surface_) cairo_surface_destroy(surface_);
}

namespace {
std::atomic<std::uint64_t> directFills{0};
}  // namespace

std::uint64_t directMaskFills() { return directFills.load(std::memory_order_relaxed); }

namespace {
// The clip of `cr` in the pixels of its target (device pixels moved by the
// target's offset), within `box` (target pixels) when given; false when it
// is not whole-pixel boxes there.
bool targetClipBoxes(cairo_t* cr, std::vector<cairo_rectangle_int_t>& boxes,
                     const cairo_rectangle_int_t* box = nullptr) {
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(cairo_get_group_target(cr), &ox, &oy);
  const int dx = int(ox), dy = int(oy);
  if (dx != ox || dy != oy) return false;
  cairo_rectangle_int_t device{};
  if (box) device = {box->x - dx, box->y - dy, box->width, box->height};
  if (!deviceClipBoxes(cr, boxes, box ? &device : nullptr)) return false;
  for (cairo_rectangle_int_t& r : boxes) {
    r.x += dx;
    r.y += dy;
  }
  return true;
}
}  // namespace

void clipToDeviceRegion(cairo_t* cr, const cairo_region_t* region) {
  std::vector<cairo_rectangle_int_t> boxes;
  cairo_region_t* within = nullptr;
  if (deviceClipBoxes(cr, boxes)) {
    within = cairo_region_create_rectangles(boxes.data(), int(boxes.size()));
    cairo_region_intersect(within, region);
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  cairo_identity_matrix(cr);
  if (within) cairo_reset_clip(cr);
  const cairo_region_t* clip = within ? within : region;
  const int n = cairo_region_num_rectangles(clip);
  for (int i = 0; i < n; ++i) {
    cairo_rectangle_int_t r;
    cairo_region_get_rectangle(clip, i, &r);
    cairo_rectangle(cr, r.x, r.y, r.width, r.height);
  }
  cairo_clip(cr);
  cairo_set_matrix(cr, &m);
  if (within) cairo_region_destroy(within);
}

PixelClip pixelClipOf(cairo_t* cr) {
  PixelClip clip;
  clip.listed = targetClipBoxes(cr, clip.rects);
  if (!clip.listed) {
    clip.rects.clear();
    return clip;
  }
  // Banded as a region holds them, so that a fill finds its rows' bands
  // by bisection.
  cairo_region_t* region = cairo_region_create_rectangles(clip.rects.data(), int(clip.rects.size()));
  clip.rects.resize(std::size_t(cairo_region_num_rectangles(region)));
  for (std::size_t i = 0; i < clip.rects.size(); ++i) cairo_region_get_rectangle(region, int(i), &clip.rects[i]);
  cairo_region_destroy(region);
  return clip;
}

void fillThroughMask(cairo_t* cr, const TurnedMask& mask, Color color, double opacity, const PixelClip* clip) {
  const double alpha = std::clamp(color.a() * opacity, 0.0, 1.0);
  if (alpha <= 0 || !mask) return;
  const int sw = mask.width(), sh = mask.height();
  auto throughCairo = [&] {
    // The view's first kPad columns are the padding before texel (0, 0).
    cairo_save(cr);
    color.apply(cr, opacity);
    cairo_mask_surface(cr, mask.surface(), -TurnedMask::kPad, 0);
    cairo_restore(cr);
  };
  DirectTarget t;
  if (!directTarget(cr, t)) return throughCairo();
  cairo_matrix_t inv = t.toPixels;
  if (cairo_matrix_invert(&inv) != CAIRO_STATUS_SUCCESS) return;
  // A step along a row moves the sample at most `reach` texels; the
  // rounding of a row's span then lets samples past the mask's edge by
  // less than the padding. A mask shrunk below three quarters cairo
  // filters over boxes rather than between four texels: cairo paints it.
  const double reach = std::max({std::abs(inv.xx), std::abs(inv.yx), std::abs(inv.xy), std::abs(inv.yy)});
  if (reach > 4.0 / 3.0) return throughCairo();
  static_assert(TurnedMask::kPad >= 3 + 2, "the padding takes a row's rounding at the largest step");

  // The mask's corners in the target's pixels bound what it may touch.
  double left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const auto& [cx, cy] : {std::pair{0.0, 0.0}, {double(sw), 0.0}, {0.0, double(sh)}, {double(sw), double(sh)}}) {
    double x = cx, y = cy;
    cairo_matrix_transform_point(&t.toPixels, &x, &y);
    left = std::min(left, x);
    top = std::min(top, y);
    right = std::max(right, x);
    bottom = std::max(bottom, y);
  }
  const int bx0 = std::max(0, int(std::floor(left)) - 1), by0 = std::max(0, int(std::floor(top)) - 1);
  const int bx1 = std::min(t.width, int(std::ceil(right)) + 1), by1 = std::min(t.height, int(std::ceil(bottom)) + 1);
  if (bx1 <= bx0 || by1 <= by0) return;
  if (clip && clip->listed) {
    // The first band reaching below the box's top, then on to its bottom.
    const auto& rects = clip->rects;
    auto r = std::partition_point(rects.begin(), rects.end(),
                                  [&](const cairo_rectangle_int_t& c) { return c.y + c.height <= by0; });
    for (; r != rects.end() && r->y < by1; ++r)
      if (r->x < bx1 && bx0 < r->x + r->width) t.clip.push_back(*r);
  } else {
    const cairo_rectangle_int_t box{bx0, by0, bx1 - bx0, by1 - by0};
    if (!targetClipBoxes(cr, t.clip, &box)) return throughCairo();
  }
  if (t.clip.empty()) return;
  cairo_surface_t* target = cairo_get_group_target(cr);
  cairo_surface_flush(target);
  std::uint8_t* data = cairo_image_surface_get_data(target);
  if (!data) return;
  directFills.fetch_add(1, std::memory_order_relaxed);

  // The source: the colour at the opacity (k of 256), which each pixel's
  // coverage scales.
  const int k = int(std::lround(alpha * 256));
  const std::uint32_t colour = 0xFF000000u | (color.argb & 0x00FFFFFFu);
  // Source coordinates in 16.16, less half a texel: a pixel's centre maps
  // to (u + 0.5, v + 0.5) in the mask, which bilinear sampling reads between
  // the texels about it.
  constexpr double kOne = 65536;
  // Rounded to the nearest whole number (halves up), without a call: the
  // values here lie well within a 32-bit integer.
  auto nearest = [](double v) { return std::int32_t(std::int64_t(v + 2147483648.5) - 2147483648); };
  auto down = [](double v) { return double(std::int64_t(v + 2147483648.0) - 2147483648); };
  const std::int32_t dux = nearest(inv.xx * kOne), dvx = nearest(inv.yx * kOne);
  // A row's span, where u and v lie within (-1, size) after the half texel
  // (each a line in x along the row), needs each line's slope turned over.
  const bool flatU = std::abs(inv.xx) < 1e-9, flatV = std::abs(inv.yx) < 1e-9;
  const double overU = flatU ? 0 : 1 / inv.xx, overV = flatV ? 0 : 1 / inv.yx;
  // A mask turned and scaled alike both ways keeps its coverage within a
  // circle about its centre: a row meets it over a shorter span than the
  // mask's box (a glow's corners hold nothing).
  const double texelsAPixel = std::hypot(inv.xx, inv.yx);
  const bool round = std::abs(inv.xx - inv.yy) < 1e-9 * texelsAPixel &&
                     std::abs(inv.xy + inv.yx) < 1e-9 * texelsAPixel && texelsAPixel > 0;
  double cx = sw / 2.0, cy = sh / 2.0;
  cairo_matrix_transform_point(&t.toPixels, &cx, &cy);
  const double radius = round ? mask.reach() / texelsAPixel : 0;
  for (const cairo_rectangle_int_t& c : t.clip) {
    const int x0 = std::max(bx0, c.x), x1 = std::min(bx1, c.x + c.width);
    const int y0 = std::max(by0, c.y), y1 = std::min(by1, c.y + c.height);
    for (int y = y0; y < y1; ++y) {
      const double py = y + 0.5;
      // Where along the row a sample can meet the mask.
      double from = x0, to = x1;
      auto within = [&](bool flat, double over, double b, double hi) {
        if (flat) {
          if (!(b > -1 && b < hi)) to = from;
          return;
        }
        double e0 = (-1 - b) * over - 0.5, e1 = (hi - b) * over - 0.5;
        if (e0 > e1) std::swap(e0, e1);
        // Within a pixel of the box, which leaves the span as it is.
        from = std::max(from, down(std::clamp(e0, x0 - 1.0, x1 + 1.0)));
        to = std::min(to, -down(-std::clamp(e1, x0 - 1.0, x1 + 1.0)));
      };
      within(flatU, overU, inv.xy * py + inv.x0 - 0.5, sw);
      within(flatV, overV, inv.yy * py + inv.y0 - 0.5, sh);
      if (round) {
        // The pixels whose centres lie within the circle, and one more each side.
        const double dy = py - cy;
        if (std::abs(dy) >= radius) continue;
        const double halfSpan = std::sqrt(radius * radius - dy * dy);
        from = std::max(from, std::floor(cx - halfSpan - 0.5));
        to = std::min(to, std::ceil(cx + halfSpan - 0.5) + 1);
      }
      const int xs = int(from), xe = int(to);
      if (xs >= xe) continue;
      const auto u = nearest(((xs + 0.5) * inv.xx + py * inv.xy + inv.x0 - 0.5) * kOne);
      const auto v = nearest(((xs + 0.5) * inv.yx + py * inv.yy + inv.y0 - 0.5) * kOne);
      auto* row = reinterpret_cast<std::uint32_t*>(data + std::ptrdiff_t(y) * t.stride);
#ifdef ZEPO_AVX2_PATHS
      if (hasAvx2) {
        fillRowThroughMaskWide(row + xs, xe - xs, mask.texel(0, 0), mask.stride(), u, v, dux, dvx, colour, k);
        continue;
      }
#endif
      fillRowThroughMask(row + xs, xe - xs, mask.texel(0, 0), mask.stride(), u, v, dux, dvx, colour, k);
    }
  }
  cairo_surface_mark_dirty_rectangle(target, bx0 - int(t.offsetX), by0 - int(t.offsetY), bx1 - bx0, by1 - by0);
}

// ---------------------------------------------------------------- scaled images

namespace {

std::atomic<std::uint64_t> directImages{0};

// Ceiling of a / b for b > 0.
std::int64_t ceilDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? (a + b - 1) / b : -((-a) / b); }

#ifdef ZEPO_AVX2_PATHS
// Each byte of a premultiplied pixel times m / 255, rounded as pixman
// rounds it.
inline std::uint32_t scaledPixel(std::uint32_t s, int m) {
  constexpr std::uint64_t kBytes = 0x00FF00FF00FF00FFull;
  const std::uint64_t spread = (s & 0x00FF00FFu) | (std::uint64_t(s & 0xFF00FF00u) << 24);
  std::uint64_t t = spread * std::uint64_t(m) + 0x0080008000800080ull;
  t = ((t + ((t >> 8) & kBytes)) >> 8) & kBytes;
  return std::uint32_t(t & 0x00FF00FFu) | std::uint32_t((t >> 24) & 0xFF00FF00u);
}

// scaledPixel for eight pixels at once (m < 255).
__attribute__((target("avx2"))) inline __m256i scaledEight(__m256i p, int m) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i scale = _mm256_set1_epi16(std::int16_t(m)), half = _mm256_set1_epi16(128);
  auto times = [&](__m256i c) __attribute__((target("avx2"))) {
    const __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(c, scale), half);
    return _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
  };
  return _mm256_packus_epi16(times(_mm256_unpacklo_epi8(p, zero)), times(_mm256_unpackhi_epi8(p, zero)));
}

// One row of the image as the target's pixels sample it: source pixel
// (u >> 16) for each of `n`, u stepping by `du`, times m / 255; eight at
// a time.
__attribute__((target("avx2"))) void sampleRowWide(std::uint32_t* line, int n, const std::uint32_t* src,
                                                    std::int32_t u, std::int32_t du, int m) {
  int x = 0;
  for (; x + 8 <= n; x += 8, u += 8 * du) {
    // Loaded one by one: a gather is slower on many processors.
    __m256i p = _mm256_setr_epi32(int(src[u >> 16]), int(src[(u + du) >> 16]), int(src[(u + 2 * du) >> 16]),
                                  int(src[(u + 3 * du) >> 16]), int(src[(u + 4 * du) >> 16]),
                                  int(src[(u + 5 * du) >> 16]), int(src[(u + 6 * du) >> 16]),
                                  int(src[(u + 7 * du) >> 16]));
    if (m < 255) p = scaledEight(p, m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), p);
  }
  _mm256_zeroupper();
  for (; x < n; ++x, u += du) line[x] = m < 255 ? scaledPixel(src[u >> 16], m) : src[u >> 16];
}

// `n` premultiplied pixels of `line` over `out`, eight at a time.
__attribute__((target("avx2"))) void rowOverWide(std::uint32_t* out, const std::uint32_t* line, int n) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256i all = _mm256_set1_epi16(255), half = _mm256_set1_epi16(128);
  // Every byte but each pixel's alpha set: or-ed with a pixel, all bytes
  // are set where it is opaque.
  const __m256i opaqueLanes = _mm256_set1_epi32(0x00FFFFFF), allBytes = _mm256_set1_epi32(-1);
  // Pixels in 16-bit lanes: source + destination x (255 - source alpha) / 255.
  auto over = [all, half](__m256i s, __m256i d) __attribute__((target("avx2"))) {
    __m256i a = _mm256_shufflelo_epi16(s, _MM_SHUFFLE(3, 3, 3, 3));
    a = _mm256_shufflehi_epi16(a, _MM_SHUFFLE(3, 3, 3, 3));
    __m256i t = _mm256_add_epi16(_mm256_mullo_epi16(d, _mm256_sub_epi16(all, a)), half);
    t = _mm256_srli_epi16(_mm256_add_epi16(t, _mm256_srli_epi16(t, 8)), 8);
    return _mm256_add_epi16(s, t);
  };
  auto blend = [&](__m256i s, __m256i d) __attribute__((target("avx2"))) {
    const __m256i lo = over(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i hi = over(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero));
    return _mm256_packus_epi16(lo, hi);
  };
  int x = 0;
  for (; x + 8 <= n; x += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line + x));
    if (_mm256_testz_si256(s, s)) continue;
    // Eight opaque pixels cover what lies under them.
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(s, opaqueLanes), allBytes)) == -1) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), s);
      continue;
    }
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out + x));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), blend(s, d));
  }
  if (x < n) {
    // The last few in the lanes before the row's end, the rest of the
    // lanes neither read nor written.
    const __m256i within = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i s = _mm256_maskload_epi32(reinterpret_cast<const int*>(line + x), within);
    if (!_mm256_testz_si256(s, s)) {
      const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(out + x), within);
      _mm256_maskstore_epi32(reinterpret_cast<int*>(out + x), within, blend(s, d));
    }
  }
  // The upper halves cleared before code built without AVX runs: left
  // dirty, they slow down every SSE instruction after them (pixman's too).
  _mm256_zeroupper();
}

// The bytes of the target of `cr` and of `source` (both flushed), and the
// target's clip within `box` as whole pixels; false where cairo must paint.
struct DirectPixels {
  std::uint8_t* data = nullptr;
  const std::uint8_t* texels = nullptr;
  int stride = 0, sourceStride = 0;
};
bool directPixels(cairo_t* cr, cairo_surface_t* source, const cairo_rectangle_int_t& box,
                  std::vector<cairo_rectangle_int_t>& clip, DirectPixels& p) {
  if (!targetClipBoxes(cr, clip, &box)) return false;
  cairo_surface_t* target = cairo_get_group_target(cr);
  cairo_surface_flush(target);
  cairo_surface_flush(source);
  p.data = cairo_image_surface_get_data(target);
  p.texels = cairo_image_surface_get_data(source);
  if (!p.data || !p.texels) return false;
  p.stride = cairo_image_surface_get_stride(target);
  p.sourceStride = cairo_image_surface_get_stride(source);
  directImages.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// The target of `cr` where our own loops may paint `image` onto it: the
// processor has AVX2 and both are ARGB32 images (see directTarget).
bool directImageTarget(cairo_t* cr, const Image& image, DirectTarget& t) {
  return hasAvx2 && cairo_image_surface_get_format(image.surface()) == CAIRO_FORMAT_ARGB32 && directTarget(cr, t);
}
#endif

}  // namespace

std::uint64_t directImagePaints() { return directImages.load(std::memory_order_relaxed); }

void paintImageNearest(cairo_t* cr, const Image& image, double opacity) {
  const double alpha = std::clamp(opacity, 0.0, 1.0);
  if (!image || alpha <= 0) return;
  auto throughCairo = [&] {
    cairo_set_source_surface(cr, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, alpha);
  };
#ifdef ZEPO_AVX2_PATHS
  // Without AVX2 pixman's own scaled path is as fast as this one would be.
  DirectTarget t;
  if (!directImageTarget(cr, image, t)) return throughCairo();
  cairo_surface_t* source = image.surface();
  const cairo_matrix_t& m = t.toPixels;  // image pixels to target pixels
  if (m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return throughCairo();
  const int sw = cairo_image_surface_get_width(source), sh = cairo_image_surface_get_height(source);
  const int bx0 = std::max(0, int(std::floor(m.x0))), by0 = std::max(0, int(std::floor(m.y0)));
  const int bx1 = std::min(t.width, int(std::ceil(m.x0 + sw * m.xx)));
  const int by1 = std::min(t.height, int(std::ceil(m.y0 + sh * m.yy)));
  if (bx1 <= bx0 || by1 <= by0) return;
  DirectPixels p;
  if (!directPixels(cr, source, {bx0, by0, bx1 - bx0, by1 - by0}, t.clip, p)) return throughCairo();
  // The opacity as the byte pixman's solid mask holds.
  const int mask = int(std::lround(alpha * 255));
  // A pixel's centre in 16.16 source pixels, less the smallest step (as
  // pixman takes a nearest sample): u(x) = u0 + du x, v(y) = v0 + dv y.
  constexpr double kOne = 65536;
  const std::int64_t du = std::llround(kOne / m.xx), dv = std::llround(kOne / m.yy);
  const std::int64_t u0 = std::llround((0.5 - m.x0) / m.xx * kOne) - 1;
  const std::int64_t v0 = std::llround((0.5 - m.y0) / m.yy * kOne) - 1;
  // The pixels whose samples fall within the image.
  const int xs = int(std::max<std::int64_t>(bx0, ceilDiv(-u0, du)));
  const int xe = int(std::min<std::int64_t>(bx1, ceilDiv(std::int64_t(sw) * 65536 - u0, du)));
  const int ys = int(std::max<std::int64_t>(by0, ceilDiv(-v0, dv)));
  const int ye = int(std::min<std::int64_t>(by1, ceilDiv(std::int64_t(sh) * 65536 - v0, dv)));
  // An enlarged image samples each of its rows for a few rows of the
  // target: a row's samples are taken once and laid over each of them.
  std::vector<std::uint32_t> line;
  for (const cairo_rectangle_int_t& c : t.clip) {
    const int x0 = std::max(xs, c.x), x1 = std::min(xe, c.x + c.width);
    const int y0 = std::max(ys, c.y), y1 = std::min(ye, c.y + c.height);
    if (x0 >= x1) continue;
    line.resize(std::size_t(x1 - x0));
    std::int64_t sampled = -1;
    for (int y = y0; y < y1; ++y) {
      const std::int64_t j = (v0 + dv * y) >> 16;
      if (j != sampled) {
        const auto* src = reinterpret_cast<const std::uint32_t*>(p.texels + std::ptrdiff_t(j) * p.sourceStride);
        sampleRowWide(line.data(), x1 - x0, src, std::int32_t(u0 + du * x0), std::int32_t(du), mask);
        sampled = j;
      }
      auto* row = reinterpret_cast<std::uint32_t*>(p.data + std::ptrdiff_t(y) * p.stride);
      rowOverWide(row + x0, line.data(), x1 - x0);
    }
  }
  cairo_surface_mark_dirty_rectangle(cairo_get_group_target(cr), bx0 - int(t.offsetX), by0 - int(t.offsetY), bx1 - bx0,
                                     by1 - by0);
#else
  throughCairo();
#endif
}

void paintImageOver(cairo_t* cr, const Image& image, double x, double y) {
  if (!image) return;
  auto throughCairo = [&] {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, image.surface(), x, y);
    cairo_paint(cr);
    cairo_restore(cr);
  };
#ifdef ZEPO_AVX2_PATHS
  DirectTarget t;
  if (!directImageTarget(cr, image, t)) return throughCairo();
  cairo_surface_t* source = image.surface();
  double sx = 1, sy = 1;
  cairo_surface_get_device_scale(source, &sx, &sy);
  if (sx != 1 || sy != 1) return throughCairo();
  // The image's corner in the target's pixels (under an identity matrix),
  // whole.
  const double px = x + t.offsetX, py = y + t.offsetY;
  if (px != std::floor(px) || py != std::floor(py) || std::abs(px) > 1e8 || std::abs(py) > 1e8) return throughCairo();
  const int ix = int(px), iy = int(py);
  const int bx0 = std::max(0, ix), by0 = std::max(0, iy);
  const int bx1 = std::min(t.width, ix + image.width()), by1 = std::min(t.height, iy + image.height());
  if (bx1 <= bx0 || by1 <= by0) return;
  DirectPixels p;
  if (!directPixels(cr, source, {bx0, by0, bx1 - bx0, by1 - by0}, t.clip, p)) return throughCairo();
  for (const cairo_rectangle_int_t& c : t.clip) {
    const int x0 = std::max(bx0, c.x), x1 = std::min(bx1, c.x + c.width);
    const int y0 = std::max(by0, c.y), y1 = std::min(by1, c.y + c.height);
    for (int row = y0; row < y1; ++row)
      rowOverWide(reinterpret_cast<std::uint32_t*>(p.data + std::ptrdiff_t(row) * p.stride) + x0,
                  reinterpret_cast<const std::uint32_t*>(p.texels + std::ptrdiff_t(row - iy) * p.sourceStride) +
                      (x0 - ix),
                  x1 - x0);
  }
  cairo_surface_mark_dirty_rectangle(cairo_get_group_target(cr), bx0 - int(t.offsetX), by0 - int(t.offsetY), bx1 - bx0,
                                     by1 - by0);
#else
  throughCairo();
#endif
}

// ---------------------------------------------------------------- bilinear images

namespace {
#ifdef ZEPO_AVX2_PATHS
// Two rows of a picture weighed down for one row of samples, as pixman
// weighs them with weights of seven bits: top x (128 - wy) + bottom x wy,
// each byte a 16-bit lane, for `n` pixels (a missing row is clear).
__attribute__((target("avx2"))) void weighRowsWide(std::uint16_t* out, int n, const std::uint32_t* top,
                                                    const std::uint32_t* bottom, int wy) {
  const __m256i wt = _mm256_set1_epi16(std::int16_t(128 - wy)), wb = _mm256_set1_epi16(std::int16_t(wy));
  const __m256i zero = _mm256_setzero_si256();
  int i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m256i t =
        top ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i))) : zero;
    const __m256i b =
        bottom ? _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i))) : zero;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                        _mm256_add_epi16(_mm256_mullo_epi16(t, wt), _mm256_mullo_epi16(b, wb)));
  }
  _mm256_zeroupper();
  for (; i < n; ++i)
    for (int shift = 0, lane = 0; shift < 32; shift += 8, ++lane)
      out[4 * i + lane] = std::uint16_t((top ? (top[i] >> shift) & 0xFF : 0) * (128 - wy) +
                                        (bottom ? (bottom[i] >> shift) & 0xFF : 0) * wy);
}

// One row of samples across the weighed rows: pixel x of `n` takes columns
// i = u >> 16 and i + 1 of `column` at weights 128 - wx and wx (wx the
// seven bits of u below the point), summed and cut to a byte as pixman
// cuts it, then times m / 255 as the nearest sampler scales.
__attribute__((target("avx2"))) void sampleWeighedRowWide(std::uint32_t* line, int n, const std::uint16_t* column,
                                                           std::int32_t u, std::int32_t du, int m) {
  // A column pair (four lanes of one, then four of the next) into pairs
  // of lanes, one channel each.
  const __m256i interleave = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2,
                                              3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i seven = _mm256_set1_epi32(0x7F), range = _mm256_set1_epi32(128);
  // The eight pixels' weights (128 - wx, wx as the halves of a lane) and
  // first columns (as offsets in lanes of 16 bits).
  __m256i us = _mm256_add_epi32(_mm256_set1_epi32(u), _mm256_mullo_epi32(_mm256_set1_epi32(du), lanes));
  const __m256i us8 = _mm256_set1_epi32(8 * du);
  alignas(32) std::int32_t at[8];
  // Two pixels, one in each 128-bit half: four channels as 32-bit lanes.
  auto two = [&](int a, const __m256i& weights, __m256i spread) __attribute__((target("avx2"))) {
    const __m128i pa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + at[a]));
    const __m128i pb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + at[a + 1]));
    const __m256i pairs = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(pa), pb, 1), interleave);
    return _mm256_srli_epi32(_mm256_madd_epi16(pairs, _mm256_permutevar8x32_epi32(weights, spread)), 14);
  };
  const __m256i spread01 = _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), spread23 = _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3);
  const __m256i spread45 = _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), spread67 = _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7);
  int x = 0;
  for (; x + 8 <= n; x += 8, u += 8 * du, us = _mm256_add_epi32(us, us8)) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), _mm256_slli_epi32(_mm256_srai_epi32(us, 16), 2));
    const __m256i wx = _mm256_and_si256(_mm256_srai_epi32(us, 9), seven);
    const __m256i weights = _mm256_or_si256(_mm256_slli_epi32(wx, 16), _mm256_sub_epi32(range, wx));
    // Lanes hold pixels 0, 2, 4, 6 | 1, 3, 5, 7 once packed; `order` puts
    // them back in a row.
    const __m256i p01 = two(0, weights, spread01), p23 = two(2, weights, spread23);
    const __m256i p45 = two(4, weights, spread45), p67 = two(6, weights, spread67);
    __m256i p = _mm256_packus_epi16(_mm256_packus_epi32(p01, p23), _mm256_packus_epi32(p45, p67));
    p = _mm256_permutevar8x32_epi32(p, order);
    if (m < 255) p = scaledEight(p, m);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x), p);
  }
  _mm256_zeroupper();
  for (; x < n; ++x, u += du) {
    const std::uint16_t* c = column + 4 * (u >> 16);
    const int wx = (u >> 9) & 0x7F;
    std::uint32_t p = 0;
    for (int lane = 0; lane < 4; ++lane) p |= std::uint32_t((c[lane] * (128 - wx) + c[4 + lane] * wx) >> 14) << (8 * lane);
    line[x] = m < 255 ? scaledPixel(p, m) : p;
  }
}

// A row of a picture times m / 255 (m < 255), as sampleWeighedRowWide scales
// the samples it takes on the picture's own pixels.
__attribute__((target("avx2"))) void scaledRowWide(std::uint32_t* line, const std::uint32_t* src, int n, int m) {
  int x = 0;
  for (; x + 8 <= n; x += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(line + x),
                        scaledEight(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + x)), m));
  _mm256_zeroupper();
  for (; x < n; ++x) line[x] = scaledPixel(src[x], m);
}
#endif
}  // namespace

void paintImageBilinear(cairo_t* cr, const Image& image, double x, double y, double opacity) {
  const double alpha = std::clamp(opacity, 0.0, 1.0);
  if (!image || alpha <= 0) return;
  auto throughCairo = [&] {
    cairo_set_source_surface(cr, image.surface(), x, y);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
    cairo_paint_with_alpha(cr, alpha);
  };
#ifdef ZEPO_AVX2_PATHS
  DirectTarget t;
  if (!directImageTarget(cr, image, t)) return throughCairo();
  cairo_surface_t* source = image.surface();
  // The picture's pixels to the target's: the image's corner at (x, y),
  // its pixel ratio undone.
  double ratioX = 1, ratioY = 1;
  cairo_surface_get_device_scale(source, &ratioX, &ratioY);
  cairo_matrix_t m = t.toPixels;
  cairo_matrix_translate(&m, x, y);
  cairo_matrix_scale(&m, 1 / ratioX, 1 / ratioY);
  // Only moved and scaled, by no less than three quarters (a smaller
  // picture cairo filters over boxes).
  if (m.xy != 0 || m.yx != 0 || !(m.xx >= 0.75) || !(m.yy >= 0.75) || m.xx > 1e4 || m.yy > 1e4) return throughCairo();
  const int sw = image.width(), sh = image.height();
  if (sw >= 32768 || sh >= 32768 || std::abs(m.x0) > 1e6 || std::abs(m.y0) > 1e6) return throughCairo();
  // A pixel's centre in 16.16 picture pixels, less half a pixel (as pixman
  // samples bilinearly): u(x) = u0 + du x, v(y) = v0 + dv y.
  constexpr double kOne = 65536;
  const std::int64_t du = std::llround(kOne / m.xx), dv = std::llround(kOne / m.yy);
  const std::int64_t u0 = std::llround((0.5 - m.x0) / m.xx * kOne) - 32768;
  const std::int64_t v0 = std::llround((0.5 - m.y0) / m.yy * kOne) - 32768;
  // The pixels whose samples reach into the picture: -1 < u < width.
  const int xs = int(std::max<std::int64_t>(0, ceilDiv(-65535 - u0, du)));
  const int xe = int(std::min<std::int64_t>(t.width, ceilDiv(std::int64_t(sw) * 65536 - u0, du)));
  const int ys = int(std::max<std::int64_t>(0, ceilDiv(-65535 - v0, dv)));
  const int ye = int(std::min<std::int64_t>(t.height, ceilDiv(std::int64_t(sh) * 65536 - v0, dv)));
  if (xe <= xs || ye <= ys) return;
  DirectPixels p;
  if (!directPixels(cr, source, {xs, ys, xe - xs, ye - ys}, t.clip, p)) return throughCairo();
  // The opacity as the byte of cairo's solid mask (its colour's 16 bits, cut).
  const int mask = int(std::uint16_t(alpha * 65535.0 + 0.5) >> 8);
  auto pictureRow = [&](std::int64_t j) -> const std::uint32_t* {
    if (j < 0 || j >= sh) return nullptr;
    return reinterpret_cast<const std::uint32_t*>(p.texels + std::ptrdiff_t(j) * p.sourceStride);
  };
  std::vector<std::uint16_t> column;
  std::vector<std::uint32_t> line;
  // Moved by whole pixels and not scaled, every sample is one of the
  // picture's pixels, weighed by nothing else: the rows are copied over
  // (times the opacity) without weighing, to the same bytes.
  const bool onGrid = du == 65536 && dv == 65536 && (u0 & 0xFFFF) == 0 && (v0 & 0xFFFF) == 0;
  for (const cairo_rectangle_int_t& c : t.clip) {
    const int x0 = std::max(xs, c.x), x1 = std::min(xe, c.x + c.width);
    const int y0 = std::max(ys, c.y), y1 = std::min(ye, c.y + c.height);
    if (x0 >= x1 || y0 >= y1) continue;
    if (onGrid) {
      line.resize(std::size_t(x1 - x0));
      for (int y = y0; y < y1; ++y) {
        const std::uint32_t* from = pictureRow((v0 >> 16) + y) + ((u0 >> 16) + x0);
        auto* to = reinterpret_cast<std::uint32_t*>(p.data + std::ptrdiff_t(y) * p.stride) + x0;
        if (mask < 255) {
          scaledRowWide(line.data(), from, x1 - x0, mask);
          from = line.data();
        }
        rowOverWide(to, from, x1 - x0);
      }
      continue;
    }
    // The picture's columns the row's samples read, a clear one past each
    // edge of the picture, and a spare for the last sample's right-hand
    // weight of nought.
    const std::int64_t first = (u0 + du * x0) >> 16, last = ((u0 + du * (x1 - 1)) >> 16) + 1;
    const int inFrom = int(std::max<std::int64_t>(first, 0)), inTo = int(std::min<std::int64_t>(last, sw - 1));
    const std::size_t columns = std::size_t(last - first + 2);
    column.assign(4 * columns, 0);
    line.resize(std::size_t(x1 - x0));
    const auto u = std::int32_t(u0 + du * x0 - first * 65536);
    for (int y = y0; y < y1; ++y) {
      const std::int64_t v = v0 + dv * y, j = v >> 16;
      const int wy = int((v >> 9) & 0x7F);
      const std::uint32_t* top = pictureRow(j);
      const std::uint32_t* bottom = wy ? pictureRow(j + 1) : nullptr;
      if (!top && !bottom) continue;
      if (inTo >= inFrom)
        weighRowsWide(column.data() + 4 * (inFrom - first), inTo - inFrom + 1, top ? top + inFrom : nullptr,
                      bottom ? bottom + inFrom : nullptr, wy);
      sampleWeighedRowWide(line.data(), x1 - x0, column.data(), u, std::int32_t(du), mask);
      rowOverWide(reinterpret_cast<std::uint32_t*>(p.data + std::ptrdiff_t(y) * p.stride) + x0, line.data(), x1 - x0);
    }
  }
  cairo_surface_mark_dirty_rectangle(cairo_get_group_target(cr), xs - int(t.offsetX), ys - int(t.offsetY), xe - xs,
                                     ye - ys);
#else
  throughCairo();
#endif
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
