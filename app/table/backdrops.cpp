#include "app/table/backdrops.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <list>
#include <random>
#include <utility>

#include "app/paint/menu_backdrop.hpp"
#include "app/paint/suit_paths.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;
using ui::Rect;

FeltColors feltColors(TableBackgroundStyle felt) {
  if (felt == TableBackgroundStyle::redFelt) return {0xFF6B2430, 0xFF3D1520, 0xFF14080A};
  return {0xFF1F5C45, 0xFF123D2E, 0xFF071A14};
}

Color engravingColor(Color c) {
  double r = c.r(), g = c.g(), b = c.b();
  double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  double l = (mx + mn) / 2, h = 0, s = 0;
  double d = mx - mn;
  if (d > 0) {
    s = l > 0.5 ? d / (2 - mx - mn) : d / (mx + mn);
    if (mx == r) h = (g - b) / d + (g < b ? 6 : 0);
    else if (mx == g) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    h /= 6;
  }
  l = std::clamp(l * 0.72, 0.0, 1.0);
  auto hue = [](double p, double q, double t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0 / 6) return p + (q - p) * 6 * t;
    if (t < 0.5) return q;
    if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
    return p;
  };
  double rr = l, gg = l, bb = l;
  if (s > 0) {
    double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    double p = 2 * l - q;
    rr = hue(p, q, h + 1.0 / 3);
    gg = hue(p, q, h);
    bb = hue(p, q, h - 1.0 / 3);
  }
  auto to = [](double v) { return int(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
  return Color::fromARGB(c.alpha(), to(rr), to(gg), to(bb));
}

int fibreCount(Size size) {
  return std::clamp(int(std::lround(size.width * size.height / 2800)), 80, 220);
}

// ---------------------------------------------------------------- engraved field

namespace {

struct FieldCache {
  // Least recently used first.
  std::list<std::pair<std::string, cairo_surface_t*>> entries;
  int recordings = 0;
  ~FieldCache() { clear(); }
  void clear() {
    for (auto& e : entries) cairo_surface_destroy(e.second);
    entries.clear();
  }
};

FieldCache& fieldCache() {
  static FieldCache cache;
  return cache;
}

cairo_surface_t* recordField(Size size, Color color) {
  cairo_rectangle_t extents{0, 0, size.width, size.height};
  cairo_surface_t* rec = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  cairo_t* cr = cairo_create(rec);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  color.apply(cr);
  constexpr double cell = 68;
  const game::Suit order[] = {game::Suit::s, game::Suit::h, game::Suit::d, game::Suit::c};
  int rows = int(std::ceil(size.height / cell));
  int cols = int(std::ceil(size.width / cell)) + 1;
  for (int r = -1; r <= rows; ++r) {
    for (int c = -1; c <= cols; ++c) {
      int idx = ((c - r) % 4 + 4) % 4;
      cairo_save(cr);
      cairo_translate(cr, cell * c + 34, cell * r + 34);
      cairo_scale(cr, 0.36, 0.36);
      cairo_translate(cr, -50, -50);
      cairo_new_path(cr);
      paint::suitPath(order[idx]).addTo(cr);
      cairo_fill(cr);
      cairo_restore(cr);
    }
  }
  cairo_destroy(cr);
  return rec;
}

void drawEngravedField(cairo_t* cr, const std::string& variant, Color color, Size size) {
  auto& cache = fieldCache();
  std::string key = engraved_field_cache::keyFor(variant, size);
  cairo_surface_t* picture = nullptr;
  for (auto it = cache.entries.begin(); it != cache.entries.end(); ++it) {
    if (it->first == key) {
      cache.entries.splice(cache.entries.end(), cache.entries, it);
      picture = cache.entries.back().second;
      break;
    }
  }
  if (!picture) {
    picture = recordField(size, color);
    ++cache.recordings;
    if (cache.entries.size() >= engraved_field_cache::kCapacity) {
      cairo_surface_destroy(cache.entries.front().second);
      cache.entries.pop_front();
    }
    cache.entries.emplace_back(key, picture);
  }
  cairo_save(cr);
  cairo_set_source_surface(cr, picture, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
}

void addStops(cairo_pattern_t* p, std::initializer_list<std::pair<double, Color>> stops) {
  for (auto& [offset, c] : stops) cairo_pattern_add_color_stop_rgba(p, offset, c.r(), c.g(), c.b(), c.a());
}

void paintFelt(cairo_t* cr, Size size, const FeltColors& colors) {
  const double W = size.width, H = size.height, L = std::max(W, H);
  // Base.
  double cx = W / 2, cy = H / 2 - 0.0576 * L, radius = 1.512 * L;
  cairo_pattern_t* base = cairo_pattern_create_radial(cx, cy, 0, cx, cy, radius);
  addStops(base, {{0.0, colors.center}, {0.48, colors.middle}, {1.0, colors.edge}});
  cairo_pattern_set_extend(base, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, base);
  cairo_paint(cr);
  cairo_pattern_destroy(base);
  // Vignette.
  double vr = std::min(W, H) / 2;
  cairo_pattern_t* vignette = cairo_pattern_create_radial(W / 2, H / 2, 0, W / 2, H / 2, vr);
  addStops(vignette, {{0.55, Color(0x00000000)}, {1.0, Color(0xFF000000).withOpacity(0.28)}});
  cairo_pattern_set_extend(vignette, CAIRO_EXTEND_PAD);
  cairo_set_source(cr, vignette);
  cairo_paint(cr);
  cairo_pattern_destroy(vignette);
  // Fibres.
  std::mt19937 rng(65047);
  auto uniform = [&rng] { return double(rng()) / 4294967296.0; };
  int count = fibreCount(size);
  cairo_save(cr);
  cairo_set_line_width(cr, 1);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  Color(0xFFFFFFFF).withOpacity(0.018).apply(cr);
  for (int i = 0; i < count; ++i) {
    double u1 = uniform(), u2 = uniform(), u3 = uniform(), u4 = uniform();
    double x = u1 * W, y = u2 * H, len = 4 + 7 * u3, angle = -0.55 + 0.25 * u4;
    cairo_move_to(cr, x, y);
    cairo_line_to(cr, x + std::cos(angle) * len, y + std::sin(angle) * len);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
  // Engraving.
  drawEngravedField(cr, "felt:" + std::to_string(colors.middle.argb), engravingColor(colors.middle), size);
}

}  // namespace

namespace engraved_field_cache {
std::string keyFor(const std::string& variant, Size size) {
  return "v4:" + variant + ":" + std::to_string(std::lround(size.width)) + "x" +
         std::to_string(std::lround(size.height));
}
std::vector<std::string> keys() {
  std::vector<std::string> out;
  for (auto& e : fieldCache().entries) out.push_back(e.first);
  return out;
}
int recordings() { return fieldCache().recordings; }
void clear() { fieldCache().clear(); }
}  // namespace engraved_field_cache

void TableBackdropPainter::paint(cairo_t* cr, Size size) const {
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, size.width, size.height);
  cairo_clip(cr);
  switch (style) {
    case TableBackgroundStyle::black:
      paint::MenuBackdropPainter{0.5}.paint(cr, size);
      break;
    case TableBackgroundStyle::greenFelt:
    case TableBackgroundStyle::redFelt:
      paintFelt(cr, size, feltColors(style));
      break;
    case TableBackgroundStyle::engravedSuits:
      Color(0xFF0E0F12).apply(cr);
      cairo_paint(cr);
      drawEngravedField(cr, "plain", Color(0xFF000000), size);
      break;
  }
  cairo_restore(cr);
}

namespace {
NodePtr backdropPaint(TableBackgroundStyle style) {
  TableBackdropPainter painter{style};
  return make<ui::CustomPaint>([painter](cairo_t* cr, Size s) { painter.paint(cr, s); });
}

// The black backdrop is a copy of the menu's picture, which is kept already
// (see MenuBackdropPainter): a layer of its own would only hold a second
// window-sized copy of the same pixels. The felts and the engraved field cost
// more to paint and keep theirs.
NodePtr backdropLayer(TableBackgroundStyle style) {
  NodePtr filled = make<ui::SizedBox>(INFINITY, INFINITY, backdropPaint(style));
  if (style == TableBackgroundStyle::black) return filled;
  return make<ui::RepaintBoundary>(filled);
}
}  // namespace

TableBackdrop::TableBackdrop(TableBackgroundStyle style)
    : ui::Positioned(Edges{0, 0, 0, 0, {}, {}}, make<ui::IgnorePointer>(backdropLayer(style))), style_(style) {}

std::shared_ptr<TableBackdrop> keptTableBackdrop(std::shared_ptr<TableBackdrop>& slot, TableBackgroundStyle style) {
  if (!slot || slot->style() != style) slot = make<TableBackdrop>(style);
  return slot;
}

NodePtr tableBackgroundPreview(TableBackgroundStyle style) {
  return make<ui::SizedBox>(56.0, 56.0, make<ui::ClipRRect>(12, backdropPaint(style)));
}

// ---------------------------------------------------------------- swatch

TableBackgroundSwatch::TableBackgroundSwatch(TableBackgroundStyle style, bool selected, std::function<void()> onTap)
    : style_(style),
      selected_(selected),
      onTap_(std::move(onTap)),
      borderColor_(selected ? kSelectedColor : kBorderColor, kBorderAnimation),
      borderWidth_(selected ? 2.0 : 1.5, kBorderAnimation) {
  borderColor_.setOnChange([this] { markNeedsBuild(); });
  borderWidth_.setOnChange([this] { markNeedsBuild(); });
}

TableBackgroundSwatch::~TableBackgroundSwatch() = default;

void TableBackgroundSwatch::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  borderColor_.animateTo(selected ? kSelectedColor : kBorderColor);
  borderWidth_.animateTo(selected ? 2.0 : 1.5);
  markNeedsBuild();
}

namespace {
void paintCheckCircle(cairo_t* cr, Size s, Color color) {
  double r = std::min(s.width, s.height) / 2;
  cairo_push_group(cr);
  cairo_arc(cr, s.width / 2, s.height / 2, r * 0.84, 0, 2 * M_PI);
  color.apply(cr);
  cairo_fill(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_set_line_width(cr, r * 0.22);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_move_to(cr, s.width * 0.3, s.height * 0.52);
  cairo_line_to(cr, s.width * 0.44, s.height * 0.66);
  cairo_line_to(cr, s.width * 0.71, s.height * 0.38);
  cairo_stroke(cr);
  cairo_pop_group_to_source(cr);
  cairo_paint(cr);
}
}  // namespace

NodePtr TableBackgroundSwatch::build() {
  ui::Decoration border;
  border.radius = 12;
  border.borderColor = borderColor_.value();
  border.borderWidth = borderWidth_.value();
  auto painting = std::static_pointer_cast<ui::CustomPaint>(backdropPaint(style_));
  painting->setHitTestable(true);  // the whole square takes the tap, clipped to its corners
  std::vector<NodePtr> layers{make<ui::ClipRRect>(12, painting), make<ui::IgnorePointer>(make<ui::Box>(border))};
  if (selected_) {
    auto check = make<ui::CustomPaint>([](cairo_t* cr, Size s) { paintCheckCircle(cr, s, kSelectedColor); },
                                       Size(16, 16));
    layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{{}, {}, 8, 8, 16, 16}, check));
  }
  if (ripple_ && ripple_->isAnimating()) {
    const double v = ripple_->value();
    const Point at = rippleAt_;
    layers.push_back(make<ui::IgnorePointer>(make<ui::ClipRRect>(
        12, make<ui::CustomPaint>([v, at](cairo_t* cr, Size s) {
          double reach = std::hypot(std::max(at.x, s.width - at.x), std::max(at.y, s.height - at.y));
          cairo_arc(cr, at.x, at.y, reach * ui::curves::easeOut(v), 0, 2 * M_PI);
          Color(0xFFFFFFFF).withOpacity(0.16 * (1 - v)).apply(cr);
          cairo_fill(cr);
        }))));
  }
  auto stack = make<ui::Stack>(layers, ui::Alignment::topLeft(), ui::StackFit::expand);
  // The detector is the same node for the swatch's life and never leaves
  // the tree on a rebuild, so a press that starts a ripple still ends as a tap.
  if (!tap_) {
    tap_ = make<ui::GestureDetector>(nullptr, ui::HitBehavior::deferToChild);
    tap_->onTapDown = [this](Point local) {
      if (ui::animationsDisabled()) return;
      if (!ripple_) {
        ripple_ = std::make_unique<ui::AnimationController>(kRipple);
        ripple_->addListener([this] {
          if (isMounted()) markNeedsBuild();
        });
      }
      rippleAt_ = local;
      ripple_->forward(0.0);
    };
    tap_->onTap = [this] {
      if (onTap_) onTap_();
    };
  }
  // A square: as wide as allowed, as high as wide.
  tap_->setChildren({make<ui::LayoutBuilder>([stack](const ui::BoxConstraints& c) -> NodePtr {
    double side = std::isfinite(c.maxWidth) ? c.maxWidth : c.maxHeight;
    if (!std::isfinite(side)) side = 56;
    if (std::isfinite(c.maxHeight)) side = std::min(side, c.maxHeight);
    return make<ui::Align>(ui::Alignment::topLeft(), make<ui::SizedBox>(side, side, stack));
  })});
  return tap_;
}

// ---------------------------------------------------------------- wash

FeltWash FeltWash::around(Size child) {
  FeltWash w;
  w.area = {child.width + 2 * kBleed, child.height + 2 * kBleed};
  w.rx = std::max(1.0, std::clamp(w.area.width / 2 - kBleed, 1.0, w.area.width) * 1.45);
  w.ry = std::max(1.0, std::clamp(w.area.height / 2 - kBleed, 1.0, w.area.height) * 1.45);
  return w;
}

namespace {

// The wash's soft mask is made at a fraction of the device scale (its blur
// still spans 8 pixels or more there), on a ladder of eighth octaves, like
// every large blur; here it is kept tinted, so that showing it is one
// resampled copy of colour rather than a colour through a resampled mask
// (a fifth of the time over a banner's area).
constexpr double kSoftMaskSigma = 8;

double ladderScale(double s) { return std::exp2(std::ceil(std::log2(s) * 8 - 1e-9) / 8); }

struct TintedWash {
  // Key: the extended box and the scale the mask is made at.
  Size area;
  double sx = 0, sy = 0;
  ui::Image image;  // premultiplied colour, mask pixels
  int ox = 0, oy = 0;  // the image's origin, in mask pixels from the ellipse's corner
  // Where a copy of the image has any alpha, in the box's units.
  Rect visible;
  ui::KeptUse use;  // held by the nodes painted from it
  // The image resampled once to whole device pixels at device scale
  // (fx, fy), as an alpha mask for the wash's colour: a wash painted again
  // and again (a prompt repainted under a pulse or a burst, a panel that
  // shakes) is then a plain copy of colour through it. Made on the second
  // paint at that scale; a single paint resamples the image straight.
  ui::Image full;
  double fx = 0, fy = 0;
  int fullX = 0, fullY = 0;  // the mask's corner, in device pixels from the ellipse's corner
  int paintsAtScale = 0;
};

// The last few tinted washes (a prompt's box rarely changes size while shown;
// under 2 MB at a pixel ratio of 1).
std::list<TintedWash>& keptWashes() {
  static std::list<TintedWash> kept;
  return kept;
}

// Keeps the washes a node on screen still paints from.
void releaseKeptWashes() {
  keptWashes().remove_if([](const TintedWash& t) { return !t.use.used(); });
}

const TintedWash& tintedWash(const FeltWash& w, double sx, double sy) {
  static const bool registered = (ui::addMemoryReleaser(&releaseKeptWashes), true);
  (void)registered;
  auto& kept = keptWashes();
  for (auto it = kept.begin(); it != kept.end(); ++it) {
    if (it->area == w.area && it->sx == sx && it->sy == sy) {
      kept.splice(kept.begin(), kept, it);
      kept.front().use.touch();
      return kept.front();
    }
  }
  TintedWash t;
  t.area = w.area;
  t.sx = sx;
  t.sy = sy;
  const double sigma = FeltWash::kSigma * std::sqrt(sx * sy);
  const Rect dev = Rect(0, 0, 2 * w.rx * sx, 2 * w.ry * sy).inflate(std::ceil(3 * sigma) + 2);
  t.ox = int(std::floor(dev.left));
  t.oy = int(std::floor(dev.top));
  const int width = int(std::ceil(dev.right())) - t.ox, height = int(std::ceil(dev.bottom())) - t.oy;
  ui::Image mask = ui::Image::create(width, height);
  cairo_t* mc = cairo_create(mask.surface());
  cairo_translate(mc, -t.ox, -t.oy);
  cairo_scale(mc, sx, sy);
  ui::Path oval;
  oval.addOval(Rect(0, 0, 2 * w.rx, 2 * w.ry));
  oval.addTo(mc);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  cairo_fill(mc);
  cairo_destroy(mc);
  ui::gaussianBlurInPlace(mask.surface(), sigma);
  t.image = ui::Image::create(width, height);
  cairo_t* tc = cairo_create(t.image.surface());
  FeltWash::kColor.withOpacity(FeltWash::kOpacity).apply(tc);
  cairo_mask_surface(tc, mask.surface(), 0, 0);
  cairo_destroy(tc);
  // A copy resampled with a bilinear filter reaches one mask pixel past the
  // last one with alpha.
  cairo_surface_flush(t.image.surface());
  const unsigned char* data = cairo_image_surface_get_data(t.image.surface());
  const int stride = cairo_image_surface_get_stride(t.image.surface());
  int x0 = width, x1 = -1, y0 = height, y1 = -1;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
    for (int x = 0; x < width; ++x) {
      if (!(row[x] >> 24)) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y);
    }
  }
  const Point corner = w.area.center() - Point{w.rx, w.ry};
  if (x1 >= 0)
    t.visible = Rect::fromLTRB(corner.x + (t.ox + x0 - 1) / sx, corner.y + (t.oy + y0 - 1) / sy,
                               corner.x + (t.ox + x1 + 2) / sx, corner.y + (t.oy + y1 + 2) / sy);
  kept.push_front(std::move(t));
  if (kept.size() > 8) kept.pop_back();
  kept.front().use.touch();
  return kept.front();
}

// Paints the kept tint resampled with a bilinear filter, the ellipse's
// corner at the origin, a mask pixel a unit.
void paintTint(cairo_t* cr, const TintedWash& t) {
  cairo_pattern_t* pattern = cairo_pattern_create_for_surface(t.image.surface());
  cairo_matrix_t at;
  cairo_matrix_init_translate(&at, -t.ox, -t.oy);
  cairo_pattern_set_matrix(pattern, &at);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
  cairo_set_source(cr, pattern);
  cairo_paint(cr);
  cairo_pattern_destroy(pattern);
}

// The wash's alpha at full device scale (xx, yy), once the same wash is
// painted at that scale a second time; none before.
const ui::Image* fullWash(const TintedWash& kept, double xx, double yy) {
  auto& t = const_cast<TintedWash&>(kept);
  if (t.full && t.fx == xx && t.fy == yy) return &t.full;
  if (t.fx != xx || t.fy != yy) {
    t.full = ui::Image();
    t.fx = xx;
    t.fy = yy;
    t.paintsAtScale = 0;
  }
  if (++t.paintsAtScale < 2) return nullptr;
  // Device pixel (X, Y) from the ellipse's corner reads the kept image at
  // (X / kx - ox, Y / ky - oy), as the resampled paint reads it.
  const double kx = xx / t.sx, ky = yy / t.sy;
  const int w = t.image.width(), h = t.image.height();
  t.fullX = int(std::floor(t.ox * kx));
  t.fullY = int(std::floor(t.oy * ky));
  const int fw = int(std::ceil((t.ox + w) * kx)) - t.fullX, fh = int(std::ceil((t.oy + h) * ky)) - t.fullY;
  ui::Image full(cairo_image_surface_create(CAIRO_FORMAT_A8, fw, fh));
  cairo_t* c = cairo_create(full.surface());
  cairo_translate(c, -t.fullX, -t.fullY);
  cairo_scale(c, kx, ky);
  paintTint(c, t);
  cairo_destroy(c);
  t.full = std::move(full);
  // Two such masks at most (a prompt and the one taking its place).
  int fulls = 0;
  for (TintedWash& other : keptWashes())
    if (other.full && &other != &t && ++fulls >= 2) other.full = ui::Image();
  return &t.full;
}

// The scale the mask is made at for a device scale (xx, yy); none for a
// wash too small on the device to be resampled (painted as a blurred path).
std::optional<std::pair<double, double>> washMaskScale(double xx, double yy) {
  const double sigmaDev = FeltWash::kSigma * std::sqrt(xx * yy);
  if (sigmaDev < 2 * kSoftMaskSigma) return std::nullopt;
  const double reduce = std::min(4.0, std::floor(sigmaDev / kSoftMaskSigma));
  return std::pair{ladderScale(xx) / reduce, ladderScale(yy) / reduce};
}

}  // namespace

void FeltWash::paint(cairo_t* cr) const {
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const auto scale = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0 ? washMaskScale(m.xx, m.yy) : std::nullopt;
  if (!scale) {
    ui::Path oval;
    oval.addOval(Rect::fromCenter(area.center(), 2 * rx, 2 * ry));
    ui::paintBlurredPath(cr, oval, kColor.withOpacity(kOpacity), kSigma);
    return;
  }
  const TintedWash& t = tintedWash(*this, scale->first, scale->second);
  double dx = area.width / 2 - rx, dy = area.height / 2 - ry;
  cairo_user_to_device(cr, &dx, &dy);
  if (const ui::Image* full = fullWash(t, m.xx, m.yy)) {
    // On whole device pixels: a shift of under half a pixel moves a blur
    // of this width by less than a level of alpha.
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_rgb(cr, kColor.red() / 255.0, kColor.green() / 255.0, kColor.blue() / 255.0);
    cairo_mask_surface(cr, full->surface(), std::round(dx) + t.fullX, std::round(dy) + t.fullY);
    cairo_restore(cr);
    return;
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, dx, dy);
  cairo_scale(cr, m.xx / t.sx, m.yy / t.sy);
  paintTint(cr, t);
  cairo_restore(cr);
}

Rect FeltWash::visibleBounds() const {
  // Where a kept wash of this size has alpha, made at the mask scale of
  // device scale 1 unless one of another scale is kept (they blur the same
  // shape by the same amount, within a pixel or two of it).
  for (const TintedWash& t : keptWashes())
    if (t.area == area) return t.visible.inflate(4);
  const auto scale = washMaskScale(1, 1);
  return tintedWash(*this, scale->first, scale->second).visible.inflate(4);
}

namespace {

// The wash of a prompt: drawn from its size alone, and repainted only where
// it has any alpha (a blur fades out well inside three sigmas past the
// ellipse once its colour is rounded).
class FeltWashPaint : public ui::Node {
 public:
  std::string typeName() const override { return "FeltWashPaint"; }
  bool paintsLike(const Node&) const override { return true; }
  Rect paintBounds() const override {
    return size().width <= 0 || size().height <= 0 ? Rect() : wash().visibleBounds();
  }
  void paint(ui::PaintContext& ctx) override { wash().paint(ctx.cr); }

 private:
  FeltWash wash() const {
    return FeltWash::around({size().width - 2 * FeltWash::kBleed, size().height - 2 * FeltWash::kBleed});
  }
};

}  // namespace

NodePtr feltPromptBackdrop(NodePtr child) {
  const double b = FeltWash::kBleed;
  return make<ui::Stack>(
      std::vector<NodePtr>{
          make<ui::Positioned>(ui::Positioned::Edges{-b, -b, -b, -b, {}, {}}, make<ui::IgnorePointer>(make<FeltWashPaint>())),
          make<ui::Padding>(ui::EdgeInsets::symmetric(24, 16), std::move(child))},
      ui::Alignment::center());
}

}  // namespace zepo::table
