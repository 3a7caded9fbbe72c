/*
 * Draws suit outlines given in a 100-unit box, either in the glossy brand look or in one flat
 * colour, along with the engraved wordmark, and builds the animated nodes that show them. For the
 * morphs, each suit is sampled once into equally many points; a progress value picks two
 * neighbouring keyframes, and a painter blends their points, turn, colour and brand strength into
 * one picture. The loader runs through the keyframes on a repeating controller, while the tap
 * spade makes one step for a tap and later returns by itself. Controllers, loops and timers are
 * made on mounting and dropped on unmounting, so the nodes must also paint sensibly without them,
 * which they do by showing the resting shape. The logo puts the wordmark beside a spade that
 * breathes only at full opacity.
 */
#include "app/paint/brand_logo.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::paint {

using ui::Color;
using ui::Matrix4;
using ui::Path;
using ui::Point;
using ui::Rect;
using ui::Size;

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;
// Margin of path units around the 100-unit box that holds the glow (3 units
// down, blurred with sigma 8).
constexpr double kGlowMargin = 30;

// A blurred fill that is not kept in the shared blur cache: for outlines
// that change on every frame (the morphing loader), which would only crowd
// the cache's useful masks out.
void paintBlurredOnce(cairo_t* cr, const Path& path, Color color, double sigma) {
  if (color.alpha() == 0 || path.empty()) return;
  ui::Matrix ctm = ui::Matrix::fromCairo(cr);
  // The blur works on device pixels, so sigma is scaled by the transform's mean scale, the root of
  // its determinant. At scale 0.5 a sigma of 8 becomes 4, and the next line then adds 3 * 4 + 2 =
  // 14 px on each side, past which a Gaussian has all but faded.
  const double sigmaDevice = sigma * std::sqrt(std::abs(ctm.xx * ctm.yy - ctm.xy * ctm.yx));
  Rect dev = ctm.mapRect(path.bounds()).inflate(std::ceil(3 * sigmaDevice) + 2);
  // Rounding outwards to whole pixels gives a mask that covers the entire blur and can be laid
  // down without resampling.
  int ox = int(std::floor(dev.left)), oy = int(std::floor(dev.top));
  int w = int(std::ceil(dev.right())) - ox, h = int(std::ceil(dev.bottom())) - oy;
  if (w <= 0 || h <= 0) return;
  ui::Image mask = ui::Image::create(w, h);
  cairo_t* mc = cairo_create(mask.surface());
  // The shift comes before the drawing transform, so the path lands at its device position less
  // the mask's origin.
  cairo_translate(mc, -ox, -oy);
  ctm.applyTo(mc);
  path.addTo(mc);
  cairo_set_source_rgba(mc, 0, 0, 0, 1);
  cairo_fill(mc);
  cairo_destroy(mc);
  ui::gaussianBlurInPlace(mask.surface(), sigmaDevice);
  cairo_save(cr);
  // The mask is already in device pixels; under the old transform it would be scaled a second
  // time.
  cairo_identity_matrix(cr);
  color.apply(cr);
  cairo_mask_surface(cr, mask.surface(), ox, oy);
  cairo_restore(cr);
}

// The brand look in the unflipped 100-unit box (the canvas is already scaled).
void paintBrandLookInBox(cairo_t* cr, const Path& path, double opacity, bool drawGlow, bool drawRim,
                         bool cacheGlow) {
  // The gradients are placed by this box. Its centre, (50, 50.5), is also the point
  // loaderSamplesForPath() scales around.
  const Rect box(0, 0, 100, 101);
  if (drawGlow) {
    Color glow = kBrandGlowColor.scaleAlpha(0.38 * opacity);
    if (cacheGlow) ui::paintBlurredPath(cr, path.shifted({0, 3}), glow, 8);
    else paintBlurredOnce(cr, path.shifted({0, 3}), glow, 8);
  }

  // Cairo's current path isn't part of what cairo_save() keeps, so points left by earlier drawing
  // would be filled too unless cleared here.
  cairo_new_path(cr);
  path.addTo(cr);
  ui::Gradient::radial({-0.35, -0.55}, 1.15, {0xFFFF9AC8, 0xFFFF5A9E, 0xFFFF3B7A, 0xFFD81B7A}, {0, 0.38, 0.72, 1.0})
      .apply(cr, box, opacity);
  cairo_fill(cr);

  // Gloss on the upper left, only over the body.
  cairo_save(cr);
  // ATOP leaves the alpha underneath as it is, so the gloss tints the body without making its soft
  // edge or a half-transparent glyph more solid.
  cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
  cairo_new_path(cr);
  path.addTo(cr);
  ui::Gradient::linear({-0.8, -1.0}, {0.2, 0.35}, {Color(0xFFFFFFFF).withOpacity(opacity / 3), Color(0x00FFFFFF)})
      .apply(cr, box);
  cairo_fill(cr);
  cairo_restore(cr);

  // The stroke is centred on the outline, so 0.6 units of it lie outside the body. It scales with
  // the glyph: at size 50 the rim is 0.6 px wide.
  if (drawRim) {
    cairo_new_path(cr);
    path.addTo(cr);
    kBrandRimColor.apply(cr, 0.35 * opacity);
    cairo_set_line_width(cr, 1.2);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    cairo_stroke(cr);
  }
  cairo_new_path(cr);
}

}  // namespace

// Tells how far painting may reach beyond the glyph's own square, which a CustomPaint has to know
// through setPaintOverflow().
double brandGlyphOverflow(double size, bool turns) {
  // The glow reaches kGlowMargin units past the 100-unit box. Turned about
  // the vertical axis, the near edge of the glyph's image (half a side from
  // the centre) comes closest to the eye at 1 / (1 - 0.0025 * half).
  const double k = size / 100;
  const double half = (50 + kGlowMargin) * k;
  if (!turns) return kGlowMargin * k;
  const double nearest = 1 - 0.0025 * half;
  // From size 450 on, half is 360 or more and the divisor drops to 0.1 or below, where the
  // projected reach grows without useful limit. A fixed generous margin is used instead.
  if (nearest <= 0.1) return ui::CustomPaint::kDefaultOverflow + size;
  // For size 100, half is 80 and nearest is 0.8, so the edge appears at 100 from the centre; less
  // the 50 inside the box and with 1 to spare, that gives 51. Without a turn it is 30.
  return half / nearest - 50 * k + 1;
}

// The steps act on a point in reverse order: scale the 100-unit box to size, move its middle to
// the origin, turn it there with perspective, then carry it to center. Turning before the middle
// is at the origin would swing the glyph around its corner.
Matrix4 brandGlyphTransform(Point center, double size, double flipY) {
  Matrix4 m = Matrix4::translation(center.x, center.y);
  if (flipY != 0) {
    Matrix4 flip;
    flip.setEntry(3, 2, 0.0025);
    flip.rotateY(flipY);
    m.multiply(flip);
  }
  m.translate(-size / 2, -size / 2);
  m.scale(size / 100, size / 100);
  return m;
}

namespace {

void paintBrandLook(cairo_t* cr, Point center, const Path& path, double opacity, double size, bool drawGlow,
                    bool drawRim, double flipY, bool cacheGlow) {
  // Nothing is drawn for an invisible or empty glyph, which also keeps a zero scale away from
  // cairo. Opacity above 1 counts as 1.
  if (opacity <= 0 || size <= 0) return;
  opacity = std::min(opacity, 1.0);
  cairo_save(cr);
  // Exactly 0 means no turn and paints directly. A full turn of 2 pi looks the same but still goes
  // through the projected image.
  if (flipY == 0) {
    cairo_translate(cr, center.x - size / 2, center.y - size / 2);
    cairo_scale(cr, size / 100, size / 100);
    paintBrandLookInBox(cr, path, opacity, drawGlow, drawRim, cacheGlow);
  } else {
    // Paint the glyph flat into an image with room for the glow, then project it.
    const double k = size / 100;
    // For size 100 the image is 160 wide, with the glyph 30 in from each edge.
    const double side = (100 + 2 * kGlowMargin) * k;
    Matrix4 m = Matrix4::translation(center.x, center.y);
    Matrix4 flip;
    flip.setEntry(3, 2, 0.0025);
    flip.rotateY(flipY);
    m.multiply(flip);
    // Half of the enlarged side is used here, not half the glyph's size, so that the glyph's own
    // centre lies on the turning axis.
    m.translate(-side / 2, -side / 2);
    ui::paintProjected(cr, Size(side, side), m, [&](cairo_t* pc) {
      cairo_scale(pc, k, k);
      cairo_translate(pc, kGlowMargin, kGlowMargin);
      paintBrandLookInBox(pc, path, opacity, drawGlow, drawRim, cacheGlow);
    });
  }
  cairo_restore(cr);
}

}  // namespace

// Keeps the glow in the shared blur cache, so it suits outlines that stay the same from one frame
// to the next.
void paintBrandSuitPath(cairo_t* cr, Point center, const Path& path, double opacity, double size, bool drawGlow,
                        bool drawRim, double flipY) {
  paintBrandLook(cr, center, path, opacity, size, drawGlow, drawRim, flipY, true);
}

void paintBrandSpade(cairo_t* cr, Point center, double size, double opacity, bool drawRim, bool drawGlow) {
  paintBrandSuitPath(cr, center, brandSpadePath(), opacity, size, drawGlow, drawRim);
}

void paintFlatSuitPath(cairo_t* cr, Point center, const Path& path, Color color, double opacity, double size,
                       double flipY) {
  if (opacity <= 0 || size <= 0) return;
  cairo_save(cr);
  cairo_new_path(cr);
  // One colour needs no picture to be projected: when turned, the outline's own points are
  // projected and then filled, which keeps the edge sharp.
  if (flipY == 0) {
    cairo_translate(cr, center.x - size / 2, center.y - size / 2);
    cairo_scale(cr, size / 100, size / 100);
    path.addTo(cr);
  } else {
    path.projected(brandGlyphTransform(center, size, flipY), 0.05).addTo(cr);
  }
  color.apply(cr, std::min(opacity, 1.0));
  cairo_fill(cr);
  cairo_restore(cr);
}

void BrandSpadePainter::paint(cairo_t* cr, Size size) const {
  // The shortest side sets the glyph's size, so it fits a box that isn't square and sits in its
  // middle.
  paintBrandSpade(cr, size.center(), size.shortestSide(), opacity, drawRim, drawGlow);
}

// ---------------------------------------------------------------- engraved wordmark

double engravedWordmarkUnit(double height) {
  // The unit aims at 1.5 px on screen, expressed in path units: height 100 gives 1.5. Height 50
  // would give 3 and is held at 2.8, and height 200 would give 0.75 and is raised to 1.2, so the
  // engraving stays in proportion to the letters.
  double k = height / 100;
  return std::clamp(1.5 / k, 1.2, 2.8);
}

void paintEngravedZepoWordmark(cairo_t* cr, Point origin, double height) {
  const double k = height / 100;
  // Written this way round so that a NaN height is turned away as well as zero and negative ones.
  if (!(k > 0)) return;
  const Path& path = brandZepoPath();
  cairo_save(cr);
  cairo_translate(cr, origin.x, origin.y);
  cairo_scale(cr, k, k);

  auto fill = [&](const Path& p, Color c) {
    cairo_new_path(cr);
    p.addTo(cr);
    c.apply(cr);
    cairo_fill(cr);
  };
  fill(path, kEngravedFillColor);

  const double u = engravedWordmarkUnit(height);
  // Leaves room for the shifted and blurred shadow, which reaches about u + 3 * 0.5u = 2.5u beyond
  // the letters.
  const Rect bounds = path.bounds().inflate(3 * u + 2);
  // Each layer is painted into a group of its own, so that the operators used in it erase parts of
  // that layer and not of the page beneath. The clip keeps the group small. Every layer() needs
  // its mergeLayer(), which also undoes the save.
  auto layer = [&] {
    cairo_save(cr);
    cairo_rectangle(cr, bounds.left, bounds.top, bounds.width, bounds.height);
    cairo_clip(cr);
    cairo_push_group(cr);
  };
  auto mergeLayer = [&] {
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    cairo_restore(cr);
  };

  // Inner shadow: a blurred copy shifted up-left, kept only inside the letters.
  layer();
  ui::paintBlurredPath(cr, path.shifted({-u, -u}), Color(0xB3000000), 0.5 * u);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
  fill(path, Color(0xFF000000));
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  mergeLayer();

  // Cover it again except for a band along the upper-left inner edges.
  cairo_save(cr);
  cairo_new_path(cr);
  path.addTo(cr);
  cairo_clip(cr);
  // The cover is moved down and to the right by 0.95u, so the shadow stays visible only in the
  // strip it misses. The clip to the letters keeps the moved copy from spilling out of them.
  fill(path.shifted({0.95 * u, 0.95 * u}), kEngravedFillColor);
  cairo_restore(cr);

  // Faint light band along the lower-right inner edges.
  layer();
  // The letters are filled with faint white, then a copy moved up and to the left by 0.55u is cut
  // out, which leaves a thin strip at the lower right.
  fill(path, Color(0x24FFFFFF));
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_OUT);
  fill(path.shifted({-0.55 * u, -0.55 * u}), Color(0xFF000000));
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  mergeLayer();

  cairo_new_path(cr);
  cairo_restore(cr);
}

// ---------------------------------------------------------------- contour samples

namespace {

// Walks all contours as one long line and puts the samples at equal distances along it, so that
// two shapes of different build can be blended point by point. The last sample lies one step short
// of the end, because on a closed outline the end is the start again.
ContourSamples sampleContour(const Path& path) {
  auto contours = path.flatten(0.01);
  std::vector<double> lengths;
  double total = 0;
  for (const auto& c : contours) {
    double len = 0;
    for (size_t i = 1; i < c.size(); ++i) len += (c[i] - c[i - 1]).distance();
    lengths.push_back(len);
    total += len;
  }
  ContourSamples out(kLoaderSampleCount, Point(0, 0));
  // An empty or zero-length path still gives the full number of samples, all at the origin, so
  // sizes keep matching.
  if (contours.empty() || !(total > 0)) return out;
  size_t ci = 0;
  double before = 0;  // length of the contours before ci
  for (int j = 0; j < kLoaderSampleCount; ++j) {
    double d = j * total / kLoaderSampleCount;
    while (ci + 1 < contours.size() && d >= before + lengths[ci]) before += lengths[ci++];
    const auto& c = contours[ci];
    // Keeps rounding in the running sums from giving a distance outside this contour.
    double local = std::clamp(d - before, 0.0, lengths[ci]);
    Point p = c.front();
    for (size_t i = 1; i < c.size(); ++i) {
      double seg = (c[i] - c[i - 1]).distance();
      // With segments of 3 and 4 and a distance of 5, the first leaves 2 and the second is entered
      // halfway, f = 0.5. The last segment takes any rounding remainder, capped at its end point,
      // and a segment of length zero uses f = 0 instead of dividing.
      if (local <= seg || i + 1 == c.size()) {
        double f = seg > 0 ? std::min(1.0, local / seg) : 0;
        p = ui::lerp(c[i - 1], c[i], f);
        break;
      }
      local -= seg;
    }
    out[j] = p;
  }
  return out;
}

// Makes the topmost sample the first, the leftmost of equals, without changing the order around
// the outline. Shapes then blend top to top; with unrelated starting points the morph would twist
// through itself.
void alignContourSamples(ContourSamples& s) {
  if (s.empty()) return;
  size_t best = 0;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i].y < s[best].y || (s[i].y == s[best].y && s[i].x < s[best].x)) best = i;
  std::rotate(s.begin(), s.begin() + std::ptrdiff_t(best), s.end());
}

// Makes all shapes run the same way round. The sum is twice the signed area: points going top
// left, top right, bottom right, bottom left give a positive one, since y grows downwards. The
// opposite direction would turn the shape inside out during a morph.
void normalizeWinding(ContourSamples& s) {
  if (s.size() <= 5) return;
  double sum = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    const Point& a = s[i];
    const Point& b = s[(i + 1) % s.size()];
    sum += a.x * b.y - b.x * a.y;
  }
  // The first sample stays in place, so the start chosen by alignContourSamples() survives the
  // reversal.
  if (sum < 0) std::reverse(s.begin() + 1, s.end());
}

}  // namespace

ContourSamples loaderSamplesForPath(const Path& path, double scale, double dy) {
  ContourSamples s = sampleContour(path);
  alignContourSamples(s);
  normalizeWinding(s);
  if (scale != 1) {
    const Point c(50, 50.5);
    // With scale 0.88 and dy 5, a point at y = 0 goes to 50.5 - 44.44 = 6.06 and then to 11.06.
    for (auto& p : s) p = (p - c) * scale + c;
  }
  if (dy != 0)
    for (auto& p : s) p.y += dy;
  return s;
}

ContourSamples loaderSamplesFor(Suit suit, double scale, double dy) {
  return loaderSamplesForPath(suitPath(suit), scale, dy);
}

Path morphedSuitPath(const ContourSamples& from, const ContourSamples& to, double t) {
  Path p;
  size_t n = from.size();
  if (n < 2) return p;
  std::vector<Point> pts(n);
  // Sample i of one shape travels straight to sample i of the other. Where the target has fewer
  // samples, the point stays where it is.
  for (size_t i = 0; i < n; ++i) pts[i] = ui::lerp(from[i], i < to.size() ? to[i] : from[i], t);
  p.addPolygon(pts, true);
  return p;
}

const std::vector<LoaderKeyframe>& loaderKeyframes() {
  // Built on first use and never changed after, because painters keep pointers to the samples
  // inside. The number of entries must agree with kLoaderKeyframeCount, by which they are indexed,
  // and entry 0 is the resting brand spade that the tap cycle returns to.
  static const std::vector<LoaderKeyframe> frames = {
      {loaderSamplesForPath(brandSpadePath()), 1, Color(0xFFF2F0EB)},
      {loaderSamplesFor(kDiamondSuit), 0, Color(0xFFE2574C)},
      {loaderSamplesFor(kSpadeSuit), 0, Color(0xFFF2F0EB)},
      {loaderSamplesFor(kHeartSuit, 0.88, 5), 0, Color(0xFFE2574C)},
      {loaderSamplesFor(kClubSuit), 0, Color(0xFFF2F0EB)},
  };
  return frames;
}

double loaderMorphEasing(double t) {
  static const ui::Cubic curve{0.94, 0, 0.06, 1};
  return curve(t);
}

// A segment holds its first shape up to 0.28, morphs, and holds the next from 0.72. The middle,
// 0.5, eases to 0.5 because the curve is symmetric.
double loaderSegmentProgress(double f) {
  if (f <= 0.28) return 0;
  if (f >= 0.72) return 1;
  return loaderMorphEasing((f - 0.28) / (0.72 - 0.28));
}

LoaderFrame loaderFrameBetween(int from, int to, double p) {
  const auto& k = loaderKeyframes();
  LoaderFrame f;
  f.from = from;
  f.to = to;
  f.t = p;
  // One whole turn for each morph, so the shape faces forward again when it arrives.
  f.flipY = kTwoPi * p;
  f.brand = ui::lerp(k[size_t(from)].brand, k[size_t(to)].brand, p);
  f.flatColor = ui::lerp(k[size_t(from)].color, k[size_t(to)].color, p);
  return f;
}

LoaderFrame loaderFrameAt(double v) {
  // With five keyframes, v = 0.3 gives b = 1.5: from shape 1 to shape 2, half of the segment gone.
  // At v = 1 the remainder wraps to shape 0 with nothing gone, the same frame as v = 0, so the
  // loop closes without a jump.
  double b = kLoaderKeyframeCount * std::clamp(v, 0.0, 1.0);
  double k = std::floor(b);
  int from = int(k) % kLoaderKeyframeCount;
  return loaderFrameBetween(from, (from + 1) % kLoaderKeyframeCount, loaderSegmentProgress(b - k));
}

void BrandSpadeLoaderPainter::paint(cairo_t* cr, Size size) const {
  if (!from || !to) return;
  // The box is base times as wide as the glyph, so dividing gives the glyph's size.
  const double g = size.shortestSide() / base;
  const Point c = size.center();
  Path outline = morphedSuitPath(*from, *to, t);
  // The two looks are crossfaded with the flat one underneath: at brand 0.25 it has opacity 0.75
  // and the brand look 0.25 on top. A look that would hardly be seen is skipped to save the work.
  if (brand < 0.999) paintFlatSuitPath(cr, c, outline, flatColor, 1 - brand, g, flipY);
  // A shape at rest keeps its glow in the blur cache; a moving one does not.
  if (brand > 0.001) paintBrandLook(cr, c, outline, brand, g, true, true, flipY, t == 0 || t == 1);
}

// Leaves base out of the comparison, so anyone comparing painters of different bases must check it
// as well, as paintShape() does. The outlines are compared by address, which is enough for the
// shared keyframes.
bool BrandSpadeLoaderPainter::shouldRepaint(const BrandSpadeLoaderPainter& old) const {
  return t != old.t || flipY != old.flipY || brand != old.brand || flatColor != old.flatColor || from != old.from ||
         to != old.to;
}

// The frame's indices become pointers into the static keyframes, so the painter is cheap to copy
// into paint closures and stays valid there.
BrandSpadeLoaderPainter BrandSpadeLoaderPainter::forFrame(const LoaderFrame& f, double base) {
  const auto& k = loaderKeyframes();
  BrandSpadeLoaderPainter p;
  p.from = &k[size_t(f.from)].samples;
  p.to = &k[size_t(f.to)].samples;
  p.t = f.t;
  p.flipY = f.flipY;
  p.brand = f.brand;
  p.flatColor = f.flatColor;
  p.base = base;
  return p;
}

// ---------------------------------------------------------------- breathing

BreathingScale::BreathingScale(ui::NodePtr child) : child_(std::move(child)) {}

BreathingScale::~BreathingScale() = default;

double BreathingScale::scaleAt(double breath) { return 1.0 + (kFullScale - 1) * ui::curves::easeInOut(breath); }

double BreathingScale::scale() const { return ctrl_ ? scaleAt(ctrl_->value()) : 1.0; }

// The breath moves the glyph's edge by two thirds of a pixel at most: it is
// shown in steps of a quarter pixel of that move from scale 1, the full
// breath last, so the loop sleeps between a few steps a second instead of
// running on every frame, and the glyph is only ever shown at the same few
// scales (each kept as a picture by the glyph).
double BreathingScale::shownFor(double s) const {
  // Before the first layout there is no size to go by, so 100 by 100 stands in.
  const Size box = transform_ && transform_->hasSize() ? transform_->size() : Size(100, 100);
  // Scaling from the centre moves each edge by half the change in width, so 0.5 px of width is a
  // quarter pixel at the edge. A 50 px box gets steps of 0.01.
  const double step = 0.5 / std::max({box.width, box.height, 1.0});
  return std::clamp(1 + std::round((s - 1) / step) * step, 1.0, kFullScale);
}

// Only the transform's matrix changes, so a breath step needs no rebuild.
void BreathingScale::show(double s) {
  shown_ = s;
  if (transform_) transform_->setMatrix(ui::Matrix::scaling(s));
}

void BreathingScale::didMount() {
  rt::Scheduler* scheduler = tree() ? tree()->scheduler() : nullptr;
  // Without a scheduler there is no loop, and the glyph stays at scale 1.
  if (!scheduler) return;
  // The first function tells the loop whether a breath value would look different from what is
  // shown, the second shows it. Both must round through shownFor(), or the loop would wake for
  // steps that can't be seen.
  ctrl_ = std::make_unique<ui::SteppedLoop>(
      *scheduler, rt::Millis(4000),
      [this](double breath) { return transform_ && shownFor(scaleAt(breath)) != shown_; },
      [this](double breath) { show(shownFor(scaleAt(breath))); });
  ctrl_->setMuted(!tickersEnabled());
  ctrl_->start();
}

void BreathingScale::didUnmount() { ctrl_.reset(); }

// Covered, the breath holds where it is and goes on from there when shown.
void BreathingScale::tickerModeChanged(bool enabled) {
  if (ctrl_) ctrl_->setMuted(!enabled);
}

ui::NodePtr BreathingScale::build() {
  // Set together with the new transform, since the loop compares against shown_ to find its next
  // step.
  shown_ = shownFor(scale());
  transform_ = ui::Transform::scale(shown_, child_);
  return transform_;
}

// ---------------------------------------------------------------- tap cycle

struct TapCycleBrandSpade::RestingPicture {
  // The look, the size and the numbers below are together what a stored picture is matched by; the
  // image holds the pixels.
  BrandSpadeLoaderPainter look;
  Size size;
  // The device transform's scale, and where the painted area's top left
  // falls in its first device pixel.
  double xx, yy, fx, fy;
  ui::Image image;
};

namespace {
// Pictures kept of the resting shape: the breath's scales, each at the
// places a layer may paint it.
constexpr size_t kRestingPictures = 8;
}  // namespace

TapCycleBrandSpade::TapCycleBrandSpade(double size) : size_(size) {}

// Ends the tokens handed out by animateTo(), so a completion that arrives late does nothing.
TapCycleBrandSpade::~TapCycleBrandSpade() { lifetime_.end(); }

bool TapCycleBrandSpade::morphing() const { return ctrl_ && ctrl_->isAnimating(); }

BrandSpadeLoaderPainter TapCycleBrandSpade::painter() const {
  // Progress 0 shows current_ at rest, whatever target_ holds, so everything that settles the
  // shape puts the controller back to 0.
  double p = ctrl_ ? loaderMorphEasing(ctrl_->value()) : 0;
  return BrandSpadeLoaderPainter::forFrame(loaderFrameBetween(current_, target_, p), 1);
}

void TapCycleBrandSpade::didMount() {
  ctrl_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(), kMorph);
  ctrl_->addListener([this] { refreshPaint(); });
  // Without a scheduler there is no timer, and a tapped shape stays until the next tap.
  if (auto* s = tree() ? tree()->scheduler() : nullptr) returnTimer_ = std::make_unique<rt::Timer>(*s);
}

void TapCycleBrandSpade::didUnmount() {
  returnTimer_.reset();
  ctrl_.reset();
}

void TapCycleBrandSpade::refreshPaint() {
  if (!paint_) return;
  auto p = painter();
  // Replaces the painter only if the look has changed since the last one set, so repeated calls
  // cost nothing.
  if (!p.shouldRepaint(shown_)) return;
  shown_ = p;
  paint_->setPainter([this, p](cairo_t* cr, Size s) { paintShape(cr, s, p); });
}

void TapCycleBrandSpade::paintShape(cairo_t* cr, Size size, const BrandSpadeLoaderPainter& p) {
  // A shape at rest stands still but for the breath, which shows it at a
  // few scales: each is painted once into a picture laid on the device
  // pixels as the shape would be, then copied. Morph frames paint straight.
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  // Only a resting, unturned shape under a plain positive scale can be copied pixel for pixel;
  // anything else is painted directly.
  if (p.t != 0 || p.flipY != 0 || m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) return p.paint(cr, size);
  const double overflow = brandGlyphOverflow(size_, true);
  const Rect area = Rect({0, 0}, size).inflate(overflow);
  const double ax = m.x0 + area.left * m.xx, ay = m.y0 + area.top * m.yy;
  // The position is split into whole pixels and a rest: 12.3 becomes 12 and 0.3. The rest is drawn
  // into the picture, which is then placed at the whole pixel, so copying doesn't blur it.
  const double ox = std::floor(ax), oy = std::floor(ay);
  const double fx = ax - ox, fy = ay - oy;
  // Covers everything that affects the pixels. Exact comparison of the numbers works because the
  // breath comes back to the same few scales.
  auto same = [&](const RestingPicture& r) {
    return !p.shouldRepaint(r.look) && p.base == r.look.base && r.size == size && r.xx == m.xx && r.yy == m.yy &&
           r.fx == fx && r.fy == fy;
  };
  auto it = std::find_if(pictures_.begin(), pictures_.end(), same);
  if (it == pictures_.end()) {
    const int w = int(std::ceil(area.width * m.xx + fx)), h = int(std::ceil(area.height * m.yy + fy));
    // An empty area has no picture to make, and a very large one would cost too much memory to
    // keep.
    if (w <= 0 || h <= 0 || w > 1024 || h > 1024) return p.paint(cr, size);
    ui::Image image = ui::Image::create(w, h);
    cairo_t* pc = cairo_create(image.surface());
    // In effect the area's corner is moved to the origin, scaled to device pixels and offset by
    // the fraction of a pixel, matching the place the shape would have on the device.
    cairo_translate(pc, fx, fy);
    cairo_scale(pc, m.xx, m.yy);
    cairo_translate(pc, -area.left, -area.top);
    p.paint(pc, size);
    cairo_destroy(pc);
    pictures_.push_front(RestingPicture{p, size, m.xx, m.yy, fx, fy, std::move(image)});
    ++picturesPainted_;
    // New and reused pictures go to the front, so the last one is the one unused for longest.
    if (pictures_.size() > kRestingPictures) pictures_.pop_back();
  } else if (it != pictures_.begin()) {
    // Moves the match to the front without copying its image; the drawing below takes the front
    // picture.
    pictures_.splice(pictures_.begin(), pictures_, it);
  }
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_set_source_surface(cr, pictures_.front().image.surface(), ox, oy);
  cairo_paint(cr);
  cairo_restore(cr);
}

ui::NodePtr TapCycleBrandSpade::build() {
  auto p = painter();
  shown_ = p;
  paint_ = ui::make<ui::CustomPaint>([this, p](cairo_t* cr, Size s) { paintShape(cr, s, p); }, Size(size_, size_));
  // The shape turns during a morph, so the larger overflow is declared from the start.
  paint_->setPaintOverflow(brandGlyphOverflow(size_, true));
  auto box = ui::make<ui::SizedBox>(size_, size_, paint_);
  auto tap = ui::make<ui::GestureDetector>(box, ui::HitBehavior::opaque);
  tap->onTap = [this] { onTap(); };
  return tap;
}

void TapCycleBrandSpade::onTap() {
  // Taps during a morph or the automatic return are ignored. Otherwise a pending return is
  // cancelled first, so it can't start in the middle of the new morph.
  if (morphing() || returning_) return;
  if (returnTimer_) returnTimer_->cancel();
  animateTo((current_ + 1) % kLoaderKeyframeCount, [this] { scheduleAutoReturn(); });
}

void TapCycleBrandSpade::animateTo(int index, std::function<void()> done) {
  target_ = index;
  // With animations off, or before mounting, the shape jumps to its new form and done runs before
  // this function returns.
  if (ui::animationsDisabled() || !ctrl_) {
    current_ = index;
    if (ctrl_) ctrl_->setValue(0);
    refreshPaint();
    if (done) done();
    return;
  }
  auto token = lifetime_.token();
  ctrl_->forward(0.0, [this, token, index, done] {
    // The token is tested first, since the node may be gone and isMounted() would then read freed
    // memory.
    if (!token.alive() || !isMounted()) return;
    // The index is stored before the controller goes back to 0. At 0 the painter shows current_,
    // so a repaint in between would flash the old shape.
    current_ = index;
    ctrl_->setValue(0);
    refreshPaint();
    if (done) done();
  });
}

void TapCycleBrandSpade::scheduleAutoReturn() {
  if (!returnTimer_) return;
  returnTimer_->cancel();
  // Shape 0 is the resting one, so after the last tap of a round there is nothing to return to.
  if (!isMounted() || current_ == 0) return;
  returnTimer_->start(kAutoReturn, [this] {
    if (!isMounted()) return;
    // Blocks taps until the way back is finished; the completion below clears it.
    returning_ = true;
    animateTo(0, [this] { returning_ = false; });
  });
}

// ---------------------------------------------------------------- brand spade

BrandSpade::BrandSpade(Options options) : options_(options) {
  // Made once, so the shape reached by tapping outlives rebuilds. The opacity, rim and glow
  // options apply only to the still spade.
  if (options_.tapCycle) tapCycle_ = ui::make<TapCycleBrandSpade>(options_.size);
}

BrandSpade::~BrandSpade() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
}

void BrandSpade::setBreathing(bool breathing) {
  if (breathing == options_.breathing) return;
  options_.breathing = breathing;
  markNeedsBuild();
}

void BrandSpade::didMount() {
  disabledListener_ = ui::addAnimationsDisabledListener([this] { markNeedsBuild(); });
}

void BrandSpade::didUnmount() {
  if (disabledListener_) ui::removeAnimationsDisabledListener(disabledListener_);
  // Cleared so that the destructor doesn't remove the same listener a second time.
  disabledListener_ = 0;
}

ui::NodePtr BrandSpade::build() {
  // The body is made once and then reused, either bare or inside the breathing node, so switching
  // the breath doesn't reset a tapped shape.
  if (!body_) {
    ui::NodePtr inner;
    if (tapCycle_) {
      inner = tapCycle_;
    } else {
      BrandSpadePainter p{options_.opacity, options_.drawRim, options_.drawGlow};
      auto paint = ui::make<ui::CustomPaint>([p](cairo_t* cr, Size s) { p.paint(cr, s); },
                                             Size(options_.size, options_.size));
      paint->setPaintOverflow(brandGlyphOverflow(options_.size, false));
      inner = paint;
    }
    body_ = ui::make<ui::SizedBox>(options_.size, options_.size, inner);
  }
  if (options_.breathing && !ui::animationsDisabled()) {
    if (!breathing_) breathing_ = ui::make<BreathingScale>(body_);
    return breathing_;
  }
  // Dropping the node ends its loop; a later breath begins anew from scale 1.
  breathing_.reset();
  return body_;
}

ui::NodePtr brandSpadeWatermark() {
  BrandSpade::Options o;
  o.size = kWatermarkSize;
  o.opacity = kWatermarkOpacity;
  // The watermark is only decoration, so pointer events go past it to what lies beneath.
  return ui::make<ui::IgnorePointer>(ui::make<BrandSpade>(o));
}

// ---------------------------------------------------------------- loader

BrandSpadeLoader::BrandSpadeLoader(double size) : size_(size) {}

BrandSpadeLoader::~BrandSpadeLoader() = default;

double BrandSpadeLoader::cycleValue() const { return cycle_ ? cycle_->value() : 0; }

BrandSpadeLoaderPainter BrandSpadeLoader::painter() const {
  // The same factor enlarges the box in build(), so the glyph itself comes out at size_ and the
  // rest is room for its glow and turn.
  return BrandSpadeLoaderPainter::forFrame(loaderFrameAt(cycleValue()), kBoxFactor);
}

void BrandSpadeLoader::didMount() {
  cycle_ = std::make_unique<ui::AnimationController>(tree() ? tree()->ticker() : ui::ticker(), kCycle);
  cycle_->addListener([this] {
    if (!paint_) return;
    auto p = painter();
    // While a segment holds its shape, consecutive frames are equal, so for about 56 percent of
    // the cycle nothing is repainted.
    if (!p.shouldRepaint(shown_)) return;
    shown_ = p;
    paint_->setPainter([p](cairo_t* cr, Size s) { p.paint(cr, s); });
  });
  cycle_->repeat(false);
}

void BrandSpadeLoader::didUnmount() { cycle_.reset(); }

ui::NodePtr BrandSpadeLoader::build() {
  const double side = kBoxFactor * size_;
  auto p = painter();
  shown_ = p;
  paint_ = ui::make<ui::CustomPaint>([p](cairo_t* cr, Size s) { p.paint(cr, s); }, Size(side, side));
  return ui::make<ui::SizedBox>(side, side, paint_);
}

// ---------------------------------------------------------------- wordmark and logo

ui::NodePtr engravedZepoWordmark(double width, double height) {
  // The letters are scaled by the height alone; the width only sets the box and must suit it.
  auto paint = ui::make<ui::CustomPaint>(
      [](cairo_t* cr, Size s) { paintEngravedZepoWordmark(cr, Point(0, 0), s.height); }, Size(width, height));
  // Its engraving is costly and never changes: kept as an image, so that the
  // breathing spade beside it (and anything moving under it) only copies it.
  return ui::make<ui::SizedBox>(width, height, ui::make<ui::RepaintBoundary>(paint));
}

ZepoBrandLogo::ZepoBrandLogo(Options options) : options_(std::move(options)) {
  BrandSpade::Options o;
  o.size = kSpadeSize;
  o.tapCycle = true;
  // A spade that is fading in or out holds still and starts to breathe once it is fully opaque.
  o.breathing = options_.spadeOpacity >= 1;
  spade_ = ui::make<BrandSpade>(o);
}

void ZepoBrandLogo::setSpadeOpacity(double o) {
  if (o == options_.spadeOpacity) return;
  options_.spadeOpacity = o;
  spade_->setBreathing(o >= 1);
  markNeedsBuild();
}

void ZepoBrandLogo::setWordmarkOpacity(double o) {
  if (o == options_.wordmarkOpacity) return;
  options_.wordmarkOpacity = o;
  markNeedsBuild();
}

ui::NodePtr ZepoBrandLogo::build() {
  auto wordmark = ui::make<ui::Opacity>(std::clamp(options_.wordmarkOpacity, 0.0, 1.0),
                                        engravedZepoWordmark(kWordmarkWidth, kWordmarkHeight));
  // The logo's tap covers the wordmark only. The spade has a detector of its own, which cycles the
  // suits.
  auto wordTap = ui::make<ui::GestureDetector>(
      wordmark, options_.onTap ? ui::HitBehavior::opaque : ui::HitBehavior::deferToChild);
  if (options_.onTap) wordTap->onTap = options_.onTap;

  spade_->setBreathing(options_.spadeOpacity >= 1);
  auto spadeBox = ui::make<ui::SizedBox>(kSpadeSize, kSpadeSize, spade_);
  // The key is on the box around the spade, so the spade's place in the logo can be looked up by
  // it.
  if (!options_.spadeAnchor.empty()) spadeBox->setKey(options_.spadeAnchor);
  auto spade = ui::make<ui::Opacity>(std::clamp(options_.spadeOpacity, 0.0, 1.0), spadeBox);

  // The row is laid out at its natural size and the fitted box then scales it as a whole, so
  // letters, gap and spade keep their proportions at any width.
  auto row = ui::make<ui::SizedBox>(
      std::nullopt, kRowHeight,
      ui::make<ui::Row>(std::vector<ui::NodePtr>{wordTap, ui::make<ui::SizedBox>(kGap, 0.0), spade},
                        ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center,
                                        ui::MainAxisSize::min}));
  return ui::make<ui::SizedBox>(options_.width, kBoxHeight, ui::make<ui::FittedBox>(ui::BoxFit::contain, row));
}

}  // namespace zepo::paint
