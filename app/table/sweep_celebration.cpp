#include "app/table/sweep_celebration.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "app/paint/suit_paths.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/backdrops.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using game::Suit;
using ui::make;
using ui::NodePtr;

// ---------------------------------------------------------------- burst

std::string BurstParticle::symbolText() const {
  switch (symbol) {
    case Suit::s: return "\u2660";
    case Suit::h: return "\u2665";
    case Suit::c: return "\u2663";
    case Suit::d: return "\u2666";
  }
  return "";
}

std::vector<BurstParticle> makeBurst(const std::function<double()>& uniform) {
  static constexpr Suit kSymbols[] = {Suit::s, Suit::h, Suit::c, Suit::d};
  std::vector<BurstParticle> out;
  out.reserve(kBurstCount);
  for (int i = 0; i < kBurstCount; ++i) {
    BurstParticle p;
    p.glyph = i % 2 == 0;
    p.symbol = kSymbols[std::min(3, int(uniform() * 4))];
    if (p.glyph) {
      p.color = p.symbol == Suit::h || p.symbol == Suit::d ? kBurstRed : kBurstLight;
    } else {
      p.color = ui::lerp(kSweepMint, kSweepDeep, uniform());
    }
    p.angle = uniform() * 0.84 * M_PI - 2.8902652413026098;
    p.distance = 340 + 460 * uniform();
    p.gravity = 880 + 320 * uniform();
    p.spin = (uniform() - 0.5) * 12;
    p.size = p.glyph ? 16 + 10 * uniform() : 5 + 7 * uniform();
    p.delay = 0.06 * uniform();
    out.push_back(p);
  }
  return out;
}

BurstParticleFrame BurstParticleFrame::at(const BurstParticle& p, double t) {
  BurstParticleFrame f;
  double e = std::clamp((t - p.delay) / (1 - p.delay), 0.0, 1.0);
  if (e <= 0) return f;
  f.visible = true;
  f.opacity = std::clamp(1.2 * (1 - e), 0.0, 1.0);
  f.offset = {std::cos(p.angle) * p.distance * e, std::sin(p.angle) * p.distance * e + p.gravity * 0.5 * e * e};
  f.rotation = p.spin * e * M_PI;
  return f;
}

namespace {
// The symbols' glow and the chips' shape.
constexpr double kGlyphGlowBlur = 8;
constexpr double kChipHeight = 0.55;
constexpr double kChipCorner = 1.5;
// How far past the symbol's square its glow is shown, in sigmas: beyond two
// the blur of the symbol is under 2.3 % (the glow at its brightest, half
// opaque, lifts a pixel by 3 levels of 255 there and by less further out),
// and the burst paints and repaints a third less of the window for it.
constexpr double kGlowSigmas = 2;

double glowSigma() { return ui::sigmaForRadius(kGlyphGlowBlur); }

// Half the diagonal of a symbol's square, the glow's reach past it and a
// pixel where the glow's mask meets whole device pixels.
double burstReachOfGlyph(double size) { return size * M_SQRT1_2 + kGlowSigmas * glowSigma() + 2; }
}  // namespace

double BurstPictures::margin() { return kGlowSigmas * glowSigma() + 2; }

const ui::TurnedMask& BurstPictures::glow(game::Suit symbol, double size, double deviceScale) {
  for (const auto& e : glows_)
    if (e->symbol == symbol && e->size == size && e->deviceScale == deviceScale) return e->mask;
  const double m = margin(), k = size / 100;
  const int side = int(std::ceil((size + 2 * m) * deviceScale));
  ui::Image image = ui::Image::create(side, side);
  cairo_t* cr = cairo_create(image.surface());
  cairo_scale(cr, deviceScale, deviceScale);
  cairo_translate(cr, m, m);
  cairo_scale(cr, k, k);
  ui::paintBlurredPath(cr, paint::suitPath(symbol), Color(0xFFFFFFFF), glowSigma() / k);
  cairo_destroy(cr);
  // Nothing past the particle's reach, turned any way: a pixel there is
  // not repainted when the particle moves on. The samples about a pixel
  // come from texels within one of it.
  const double centre = (m + size / 2) * deviceScale, inside = (burstReachOfGlyph(size) - 1) * deviceScale;
  cairo_surface_flush(image.surface());
  unsigned char* rows = cairo_image_surface_get_data(image.surface());
  const int stride = cairo_image_surface_get_stride(image.surface());
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x)
      if (std::hypot(x + 0.5 - centre, y + 0.5 - centre) > inside)
        std::memset(rows + std::ptrdiff_t(y) * stride + std::ptrdiff_t(x) * 4, 0, 4);
  cairo_surface_mark_dirty(image.surface());
  glows_.push_back(std::make_unique<Entry>(Entry{true, symbol, size, deviceScale, ui::TurnedMask(image)}));
  return glows_.back()->mask;
}

namespace {
// A particle's shape at its place: a symbol's square from (0, 0) to
// (size, size), a chip centred on (0, 0).
void addShape(cairo_t* cr, const BurstParticle& p) {
  if (p.glyph) {
    cairo_save(cr);
    cairo_scale(cr, p.size / 100, p.size / 100);
    paint::suitPath(p.symbol).addTo(cr);
    cairo_restore(cr);
  } else {
    const double w = p.size, h = kChipHeight * p.size;
    ui::Path chip;
    chip.addRoundedRect({-w / 2, -h / 2, w, h}, kChipCorner);
    chip.addTo(cr);
  }
}

// Where a particle's shape picture starts, from the particle's place.
Point shapeCorner(const BurstParticle& p) {
  const double m = BurstPictures::shapeMargin();
  if (p.glyph) return {-m, -m};
  return {-p.size / 2 - m, -kChipHeight * p.size / 2 - m};
}
}  // namespace

const ui::TurnedMask& BurstPictures::shape(const BurstParticle& p, double deviceScale) {
  for (const auto& e : shapes_)
    if (e->glyph == p.glyph && (!p.glyph || e->symbol == p.symbol) && e->size == p.size && e->deviceScale == deviceScale)
      return e->mask;
  const double m = shapeMargin();
  const Size box{p.size + 2 * m, (p.glyph ? p.size : kChipHeight * p.size) + 2 * m};
  ui::Image image = ui::Image::create(int(std::ceil(box.width * deviceScale)), int(std::ceil(box.height * deviceScale)));
  cairo_t* cr = cairo_create(image.surface());
  cairo_scale(cr, deviceScale, deviceScale);
  const Point corner = shapeCorner(p);
  cairo_translate(cr, -corner.x, -corner.y);
  addShape(cr, p);
  cairo_set_source_rgba(cr, 1, 1, 1, 1);
  cairo_fill(cr);
  cairo_destroy(cr);
  shapes_.push_back(std::make_unique<Entry>(Entry{p.glyph, p.symbol, p.size, deviceScale, ui::TurnedMask(image)}));
  return shapes_.back()->mask;
}

void paintBurstParticle(cairo_t* cr, Point at, const BurstParticle& p, const BurstParticleFrame& f,
                        BurstPictures* pictures, const ui::PixelClip* clip) {
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  cairo_rotate(cr, f.rotation);
  if (p.glyph) cairo_translate(cr, -p.size / 2, -p.size / 2);
  // The device scale whatever the turn, in eighths (a picture resampled
  // that little looks the same).
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double deviceScale = std::max(1.0, std::round(std::hypot(m.xx, m.yx) * 8) / 8);
  // A picture of the particle upright, in the particle's colour.
  auto show = [&](const ui::TurnedMask& picture, Point corner, double opacity) {
    cairo_save(cr);
    cairo_translate(cr, corner.x, corner.y);
    cairo_scale(cr, 1 / deviceScale, 1 / deviceScale);
    ui::fillThroughMask(cr, picture, p.color, opacity, clip);
    cairo_restore(cr);
  };
  if (p.glyph) {
    // The suit symbol at the font size, with a glow of its colour.
    if (pictures) {
      show(pictures->glow(p.symbol, p.size, deviceScale), {-BurstPictures::margin(), -BurstPictures::margin()},
           f.opacity * 0.5);
    } else {
      const double k = p.size / 100;
      cairo_save(cr);
      cairo_scale(cr, k, k);
      // Within the reach, as the kept glow.
      cairo_new_path(cr);
      cairo_arc(cr, 50, 50, (burstReachOfGlyph(p.size) - 1) / k, 0, 2 * M_PI);
      cairo_clip(cr);
      ui::paintBlurredPath(cr, paint::suitPath(p.symbol), p.color.scaleAlpha(f.opacity * 0.5), glowSigma() / k);
      cairo_restore(cr);
    }
  }
  if (pictures) {
    show(pictures->shape(p, deviceScale), shapeCorner(p), f.opacity);
  } else {
    addShape(cr, p);
    p.color.apply(cr, f.opacity);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

double burstParticleReach(const BurstParticle& p) {
  if (p.glyph) return burstReachOfGlyph(p.size);
  // Half the chip's diagonal and a pixel where its mask meets whole device
  // pixels.
  return 0.5 * std::hypot(p.size, kChipHeight * p.size) + 1;
}

// ---------------------------------------------------------------- slam

SweepSlamFrame SweepSlamFrame::at(double s) {
  s = std::clamp(s, 0.0, 1.0);
  SweepSlamFrame f;
  f.emblemScale = s < 0.62 ? 3.4 - 2.5 * ui::curves::easeInCubic(s / 0.62)
                           : 0.9 + 0.1 * ui::curves::easeOutBack((s - 0.62) / 0.38);
  if (s > 0.58 && s < 0.92) {
    double b = (s - 0.58) / 0.34;
    f.shake = {11 * std::sin(10 * M_PI * b) * (1 - b), 7 * std::cos(7 * M_PI * b) * (1 - b)};
  }
  f.contentOpacity = ui::curves::easeOut(std::clamp((s - 0.7) / 0.3, 0.0, 1.0));
  return f;
}

// ---------------------------------------------------------------- emblem

namespace {

PangoLayout* titleLayout(cairo_t* cr, const std::string& text, double size, double spacing) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* fd = pango_font_description_new();
  pango_font_description_set_family(fd, "DejaVu Sans");
  pango_font_description_set_absolute_size(fd, size * PANGO_SCALE);
  pango_font_description_set_weight(fd, PangoWeight(900));
  pango_font_description_set_style(fd, PANGO_STYLE_ITALIC);
  pango_layout_set_font_description(layout, fd);
  pango_font_description_free(fd);
  PangoAttrList* attrs = pango_attr_list_new();
  pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(spacing * PANGO_SCALE)));
  pango_attr_list_insert(attrs, pango_attr_line_height_new_absolute(int(0.95 * size * PANGO_SCALE)));
  pango_layout_set_attributes(layout, attrs);
  pango_attr_list_unref(attrs);
  pango_layout_set_text(layout, text.c_str(), -1);
  return layout;
}

// The title: glow, a deep shadow 2 below, then the metal gradient as the
// text's fill, leaning forward about its centre.
NodePtr metallicTitle(const std::string& text, double size, double spacing, bool strong) {
  ui::TextStyle measureStyle;
  measureStyle.size = size;
  measureStyle.weight = 900;
  measureStyle.italic = true;
  measureStyle.letterSpacing = spacing;
  measureStyle.height = 0.95;
  Size box = ui::Text::measure(text, measureStyle);
  auto painter = make<ui::CustomPaint>(
      [=](cairo_t* cr, Size s) {
        PangoLayout* layout = titleLayout(cr, text, size, spacing);
        PangoRectangle logical;
        pango_layout_get_extents(layout, nullptr, &logical);
        Point origin{(s.width - logical.width / double(PANGO_SCALE)) / 2 - logical.x / double(PANGO_SCALE),
                     (s.height - logical.height / double(PANGO_SCALE)) / 2 - logical.y / double(PANGO_SCALE)};
        ui::paintTextGlow(cr, layout, origin, kSweepTeal.withOpacity(0.9), ui::sigmaForRadius(strong ? 22 : 16));
        cairo_save(cr);
        cairo_move_to(cr, origin.x, origin.y + 2);
        kSweepDeep.apply(cr, 0.85);
        pango_cairo_show_layout(cr, layout);
        cairo_restore(cr);
        cairo_save(cr);
        cairo_move_to(cr, origin.x, origin.y);
        pango_cairo_layout_path(cr, layout);
        ui::Gradient::linear(ui::Alignment::topCenter(), ui::Alignment::bottomCenter(),
                             {kSweepMint, kSweepTeal, kSweepDeep, kSweepTeal}, {0, 0.35, 0.72, 1})
            .apply(cr, ui::Rect({0, 0}, s));
        cairo_fill(cr);
        cairo_restore(cr);
        g_object_unref(layout);
      },
      Size{std::ceil(box.width), std::ceil(box.height)});
  ui::Matrix shear;
  shear.xy = std::tan(-0.18);
  return make<ui::Transform>(shear, painter);
}

}  // namespace

MetallicSweepEmblem::MetallicSweepEmblem(Config config) : config_(std::move(config)) {}
MetallicSweepEmblem::~MetallicSweepEmblem() = default;

double MetallicSweepEmblem::pulse() const { return ui::curves::easeInOut(shownPulse_); }

namespace {

// The plate's corner radius, which its glows, light and sheen follow.
constexpr double kPlateRadius = 16;

// The glows' strength g for a pulse q.
double emblemGlow(bool strong, double q) { return (strong ? 0.4 : 0.28) + 0.55 * q; }

// How far the sheen's border colour moves over the pulse, in levels of its
// most changing channel.
constexpr int channelSpan(int a, int b) { return a > b ? a - b : b - a; }
constexpr double kSheenBorderLevels =
    0.45 * std::max({channelSpan(kSweepMint.red(), kSweepDeep.red()), channelSpan(kSweepMint.green(), kSweepDeep.green()),
                     channelSpan(kSweepMint.blue(), kSweepDeep.blue())});

ui::Decoration emblemSheen(bool strong, double q) {
  ui::Decoration sheen;
  sheen.radius = kPlateRadius;
  sheen.borderColor = ui::lerp(kSweepDeep, kSweepMint, 0.35 + 0.45 * q);
  sheen.borderWidth = strong ? 2.2 : 1.8;
  sheen.gradient = ui::Gradient::linear(ui::Alignment::topLeft(), ui::Alignment::bottomRight(),
                                        {kSweepMint.withOpacity(std::clamp(0.22 + 0.12 * q, 0.0, 1.0)),
                                         Color(0x00A8F0E6), kSweepDeep.withOpacity(0.35)},
                                        {0, 0.45, 1});
  return sheen;
}

// A plate-shaped box casting one shadow of `color` at full strength; the
// pulse fades its picture.
NodePtr plateShadow(ui::BoxShadow shadow) {
  ui::Decoration d;
  d.radius = kPlateRadius;
  d.shadows = {shadow};
  return make<ui::Box>(d);
}

}  // namespace

void MetallicSweepEmblem::didMount() {
  showPulse();  // from rest, when mounted again
  // A decorative loop: still while animations are disabled.
  rt::Scheduler* scheduler = tree() ? tree()->scheduler() : nullptr;
  if (!scheduler || ui::animationsDisabled()) return;
  pulse_ = std::make_unique<ui::SteppedLoop>(
      *scheduler, rt::Micros(kPulse), [this](double value) { return pulseChanged(value); },
      [this](double value) {
        shownPulse_ = value;
        if (isMounted()) showPulse();
      });
  pulse_->setMuted(!tickersEnabled());
  pulse_->start();
}

bool MetallicSweepEmblem::pulseChanged(double value) const {
  const double dq = std::abs(ui::curves::easeInOut(value) - pulse());
  // While the burst flies over it, every frame paints the particles as well:
  // the pulse steps half as often then, its changes lost in the burst's.
  const double coarse = backdropHeld_ ? 2 : 1;
  // The glow's strongest pixel changes by 0.85 x 0.55 of the change in q.
  if (dq * 0.85 * 0.55 * 255 >= coarse * kPulseLevels) return true;
  // The breath (4 % at most) moves the farthest edge half the emblem's size.
  const double edge = 0.5 * std::max(size().width, size().height);
  return dq * 0.04 * edge >= coarse * 0.25;
}

void MetallicSweepEmblem::tickerModeChanged(bool enabled) {
  if (pulse_) pulse_->setMuted(!enabled);
}

void MetallicSweepEmblem::didUnmount() {
  pulse_.reset();
  shownPulse_ = 0;
}

void MetallicSweepEmblem::setLanding(bool landing) {
  if (landing == landing_) return;
  landing_ = landing;
  keepLayers();
}

void MetallicSweepEmblem::keepLayers() {
  using Keeping = ui::KeptPicture::Keeping;
  // One image a frame while it lands; at rest the whole picture paints
  // straight, its layers from their own images.
  if (whole_) whole_->setKeeping(landing_ ? Keeping::stepped : Keeping::whileChanging);
  for (const auto& layer : {glow_, innerLight_, body_, sheen_})
    if (layer) layer->setKeeping(landing_ ? Keeping::never : Keeping::always);
}

ui::Rect MetallicSweepEmblem::plateInside(const ui::Node* in) const {
  if (landing_ || !body_ || !body_->hasSize() || !in) return {};
  // The plate's box at rest: the breath only grows it about its centre.
  // Inside the corners' arcs, where each meets the diagonal, and the pixel
  // a resampled or antialiased edge blends.
  const double inset = kPlateRadius * (1 - M_SQRT1_2) + 2;
  const ui::Rect inside = ui::Rect({0, 0}, body_->size()).inflate(-inset);
  const auto toEmblem = body_->restingTransformTo(this), inToEmblem = in->restingTransformTo(this);
  const auto fromEmblem = inToEmblem ? inToEmblem->inverse() : std::nullopt;
  if (inside.isEmpty() || !toEmblem || !fromEmblem) return {};
  const ui::Matrix m = *fromEmblem * *toEmblem;
  if (m.xy != 0 || m.yx != 0) return {};  // turned: not a box there
  return m.mapRect(inside);
}

ui::Rect MetallicSweepEmblem::opaqueArea() const { return plateInside(this); }

void MetallicSweepEmblem::paint(ui::PaintContext& ctx) {
  // The glows under the plate are hidden by it at every breath (each layer
  // breathes about the same centre): their images are not composited there.
  for (const auto& layer : {glow_, innerLight_})
    if (layer) layer->setCovered(plateInside(layer.get()));
  if (ctx.tree) {
    if (landing_ || backdropHeld_ || !pulse_ || !pulse_->running() || pulse_->muted()) {
      ctx.tree->releaseBackdrop(this);
    } else {
      // All the layers may cover at the breath's widest, about the centre.
      const ui::Rect all = ui::Rect({0, 0}, size()).expandToInclude(subtreeBounds());
      const Point o = ui::Alignment::center().within(size());
      const double widest = 1.04 / std::max(1e-6, 1 + 0.04 * pulse());
      const ui::Rect reach =
          ui::Rect::fromLTRB(o.x + (all.left - o.x) * widest, o.y + (all.top - o.y) * widest,
                             o.x + (all.right() - o.x) * widest, o.y + (all.bottom() - o.y) * widest);
      ctx.tree->keepBackdropUnder(this, ctx.toRoot.mapRect(reach), ctx.cr);
    }
  }
  Component::paint(ctx);
}

void MetallicSweepEmblem::showPulse() {
  if (!body_) return;
  const bool strong = config_.strong;
  const double q = pulse(), g = emblemGlow(strong, q), breath = 1 + 0.04 * q;
  glow_->setLook(std::clamp(0.85 * g, 0.0, 1.0), breath);
  innerLight_->setLook(std::clamp(0.35 * g, 0.0, 1.0), breath);
  body_->setLook(1, breath);
  // The sheen is made again only once its border (which moves more than its
  // gradient) changes by kPulseLevels, like the glows (twice that while the
  // burst flies); between, its picture scales with the breath.
  const double levels = backdropHeld_ ? 2 * kPulseLevels : kPulseLevels;
  if (std::abs(q - sheenPulse_) * kSheenBorderLevels >= levels || (q != sheenPulse_ && (q == 0 || q == 1))) {
    sheenBox_->setDecoration(emblemSheen(strong, q));
    sheenPulse_ = q;
  }
  sheen_->setLook(1, breath);
}

NodePtr MetallicSweepEmblem::build() {
  const bool strong = config_.strong;

  ui::TextStyle sub;
  sub.size = strong ? 11 : 10;
  sub.weight = 700;
  sub.color = kSweepMint.withOpacity(0.85);
  sub.letterSpacing = strong ? 4.2 : 3.4;
  sub.height = 1.1;
  auto column = make<ui::Column>(
      std::vector<NodePtr>{metallicTitle(config_.title, config_.titleSize, config_.titleSpacing, strong),
                           make<ui::SizedBox>(std::nullopt, 8.0),
                           make<ui::Text>(config_.subtitle, sub)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});

  // The plate casts, in this order, a teal glow and an inner light (both
  // pulsing with g), then a drop shadow, under its gradient.
  ui::Decoration plate;
  plate.radius = kPlateRadius;
  plate.gradient = ui::Gradient::linear({-0.9, -1}, {0.85, 1.1},
                                        {Color(0xFF0C2422), Color(0xFF0A1615), Color(0xFF060C0B), Color(0xFF0C1917)},
                                        {0, 0.35, 0.7, 1});
  plate.shadows = {ui::BoxShadow{Color(0x99000000), {0, 10}, 18, 0}};
  auto padded = make<ui::Padding>(ui::EdgeInsets::only(strong ? 32 : 24, 16, strong ? 32 : 24, strong ? 16 : 8),
                                  column);
  glow_ = make<ui::KeptPicture>(1.0, 1.0, plateShadow({kSweepTeal, {0, 0}, strong ? 28.0 : 22.0, strong ? 2.0 : 1.0}));
  innerLight_ = make<ui::KeptPicture>(1.0, 1.0, plateShadow({kSweepMint, {0, 0}, 8, -1}));
  body_ = make<ui::KeptPicture>(1.0, 1.0, make<ui::Box>(plate, padded));
  sheenBox_ = make<ui::Box>(emblemSheen(strong, 0));
  sheenPulse_ = 0;
  sheen_ = make<ui::KeptPicture>(1.0, 1.0, make<ui::IgnorePointer>(sheenBox_));
  // The plate's box (the body) sizes the stack; the rest lie over it.
  whole_ = make<ui::KeptPicture>(
      1.0, 1.0,
      make<ui::Stack>(std::vector<NodePtr>{ui::Positioned::fill(glow_), ui::Positioned::fill(innerLight_), body_,
                                           ui::Positioned::fill(sheen_)},
                      ui::Alignment::center()));
  // It falls from 3.4 times its size in a few frames: made at twice its size
  // at most, it is shown enlarged at most 1.7 times while it is that large,
  // and not made again at four and 2.8 times (the costliest, their glows
  // blurred that much wider).
  whole_->setLargestStep(2);
  keepLayers();
  showPulse();
  return whole_;
}

std::shared_ptr<MetallicSweepEmblem> KotSweepBadge() {
  return make<MetallicSweepEmblem>(MetallicSweepEmblem::Config{"KOT", "CLEAN SWEEP", 42, 6, false});
}

std::shared_ptr<MetallicSweepEmblem> GKotSweepBadge() {
  return make<MetallicSweepEmblem>(MetallicSweepEmblem::Config{"G-KOT", "HAKEM KOTI", 48, 3, true});
}

// ---------------------------------------------------------------- celebration

SweepBurstLayer::SweepBurstLayer(std::vector<BurstParticle> particles, std::shared_ptr<BurstPictures> pictures)
    : particles_(std::move(particles)), pictures_(std::move(pictures)) {}

Size SweepBurstLayer::performLayout(const ui::BoxConstraints& c) {
  const Size size{std::isfinite(c.maxWidth) ? c.maxWidth : 0, std::isfinite(c.maxHeight) ? c.maxHeight : 0};
  if (hasSize() && size != this->size()) markNeedsPaint();  // the burst's centre moved
  return size;
}

std::vector<ui::Rect> SweepBurstLayer::areas() const {
  const Point centre{size().width / 2, size().height / 2};
  std::vector<ui::Rect> out;
  out.reserve(particles_.size());
  for (const auto& p : particles_) {
    const auto f = BurstParticleFrame::at(p, t_);
    if (!f.visible || f.opacity <= 0) {
      out.push_back(ui::Rect());
      continue;
    }
    // Whole pixels about the centre's reach.
    const Point at = centre + f.offset;
    const double r = burstParticleReach(p);
    out.push_back(ui::Rect::fromLTRB(std::floor(at.x - r), std::floor(at.y - r), std::ceil(at.x + r), std::ceil(at.y + r)));
  }
  return out;
}

void SweepBurstLayer::setProgress(double t) {
  if (t == t_) return;
  t_ = t;
  markNeedsPaint();
}

bool SweepBurstLayer::changedAreas(std::vector<ui::Rect>& out) const {
  // Where each particle was and is, as one box: a frame moves it a few
  // pixels, so the box is barely larger than the two, and half as many
  // boxes make fewer bands of the frame's region to clip and copy.
  // Nothing was painted before the first paint.
  const auto now = areas();
  for (std::size_t i = 0; i < now.size(); ++i) {
    ui::Rect box = ui::join(i < painted_.size() ? painted_[i] : ui::Rect(), now[i]);
    if (box.isEmpty()) continue;
    // The frame widens every region by its margin for antialiasing, which
    // a particle's reach holds already.
    if (const ui::Rect inner = box.inflate(-ui::Tree::kRegionMargin); !inner.isEmpty()) box = inner;
    // Less what stays covered: the bands above and below the cover, and
    // the parts beside it.
    const ui::Rect hidden = box.intersect(covered_);
    if (hidden.isEmpty()) {
      out.push_back(box);
      continue;
    }
    auto add = [&](double l, double t, double r, double b) {
      if (r > l && b > t) out.push_back(ui::Rect::fromLTRB(l, t, r, b));
    };
    add(box.left, box.top, box.right(), hidden.top);
    add(box.left, hidden.bottom(), box.right(), box.bottom());
    add(box.left, hidden.top, hidden.left, hidden.bottom());
    add(hidden.right(), hidden.top, box.right(), hidden.bottom());
  }
  return true;
}

void SweepBurstLayer::paint(ui::PaintContext& ctx) {
  painted_ = areas();
  const Point centre{size().width / 2, size().height / 2};
  // Every particle is painted under the frame's clip: listed once.
  const ui::PixelClip clip = ctx.damage ? ui::pixelClipOf(ctx.cr) : ui::PixelClip{};
  for (std::size_t i = 0; i < particles_.size(); ++i) {
    // Not shown, or where no region of the frame reaches: left out.
    if (painted_[i].isEmpty() || (ctx.damage && !ui::overlapsAny(ctx.toRoot.mapRect(painted_[i]), *ctx.damage)))
      continue;
    const auto f = BurstParticleFrame::at(particles_[i], t_);
    paintBurstParticle(ctx.cr, centre + f.offset, particles_[i], f, pictures_.get(), &clip);
  }
  Node::paint(ctx);
}

SweepCelebration::SweepCelebration(bool gKot, NodePtr content, std::function<double()> random)
    : gKot_(gKot), content_(std::move(content)), random_(std::move(random)) {
  emblem_ = gKot_ ? GKotSweepBadge() : KotSweepBadge();
  contentSlot_ = make<ui::Builder>([this] { return content_ ? content_ : make<ui::SizedBox>(0.0, 0.0); });
}

SweepCelebration::~SweepCelebration() = default;

void SweepCelebration::setContent(NodePtr content) {
  content_ = std::move(content);
  // The content alone is built again: the burst and the panel around it
  // stay as they are (laid out again, the burst would repaint its whole
  // box, and the landed panel its whole kept image).
  contentSlot_->markNeedsBuild();
}

void SweepCelebration::setRoom(ui::EdgeInsets room) {
  if (room == room_) return;
  room_ = room;
  markNeedsBuild();
}

void SweepCelebration::didMount() {
  if (random_) {
    burst_ = makeBurst(random_);
  } else {
    std::mt19937 gen{std::random_device{}()};
    std::uniform_real_distribution<double> u(0.0, 1.0);
    burst_ = makeBurst([&] { return u(gen); });
  }
  auto& t = tree()->ticker();
  // With animations disabled the emblem lands at once and the burst is over.
  const bool still = ui::animationsDisabled();
  slam_ = std::make_unique<ui::AnimationController>(t, still ? ui::Micros(0) : ui::Micros(kSlam));
  particles_ = std::make_unique<ui::AnimationController>(t, still ? ui::Micros(0) : ui::Micros(kParticles));
  slam_->addListener([this] {
    if (!isMounted()) return;
    if (!fired_ && slam_->value() >= kImpact) {
      fired_ = true;
      shell::haptics().heavyImpact();
      if (gKot_) shell::playGKotSound();
      else shell::playKotSound();
    }
    markNeedsBuild();
  });
  burstLayer_ = make<SweepBurstLayer>(burst_, pictures_);
  particles_->addListener([this] {
    if (!isMounted()) return;
    burstLayer_->setProgress(particleValue());
    // The burst's end hands the table under it to the emblem.
    if (!bursting()) markNeedsBuild();
  });
  slam_->forward(0.0);
  particles_->forward(0.0);
}

void SweepCelebration::didUnmount() {
  slam_.reset();
  particles_.reset();
  burstLayer_.reset();
}

bool SweepCelebration::bursting() const { return particles_ && particles_->isAnimating() && particleValue() < 1; }

void SweepCelebration::paint(ui::PaintContext& ctx) {
  if (ctx.tree) {
    if (bursting() && tree()) {
      // All the window: the particles fly past the celebration's box.
      ctx.tree->keepBackdropUnder(this, ui::Rect({0, 0}, tree()->size()), ctx.cr);
    } else {
      ctx.tree->releaseBackdrop(this);
    }
  }
  if (burstLayer_) burstLayer_->setCovered(coveredByPlate(ctx));
  Component::paint(ctx);
}

ui::Rect SweepCelebration::coveredByPlate(const ui::PaintContext& ctx) const {
  // Only where the plate's opaque pixels reach the window as they are: the
  // celebration painted straight onto the frame's canvas (not into a group
  // that fades it), its panel still and whole.
  if (!ctx.tree || !ctx.tree->paintsOntoFrame(ctx.cr) || !bursting() || !panelAtRest_) return {};
  const auto emblemToRoot = emblem_->transformToRoot();
  const auto layerToRoot = burstLayer_->transformToRoot();
  const auto rootToLayer = layerToRoot ? layerToRoot->inverse() : std::nullopt;
  if (!emblemToRoot || !rootToLayer) return {};
  const ui::Matrix m = *rootToLayer * *emblemToRoot;
  if (m.xy != 0 || m.yx != 0) return {};
  return m.mapRect(emblem_->opaqueArea());
}

NodePtr SweepCelebration::build() {
  auto f = SweepSlamFrame::at(slamValue());
  emblem_->setLanding(f.emblemScale != 1);
  emblem_->setBackdropHeld(bursting());
  NodePtr burst = burstLayer_ ? NodePtr(burstLayer_) : make<ui::SizedBox>(0.0, 0.0);
  if (burstLayer_) burstLayer_->setProgress(particleValue());
  auto column = make<ui::Column>(
      std::vector<NodePtr>{ui::Transform::scale(f.emblemScale, emblem_), make<ui::SizedBox>(std::nullopt, 16.0),
                           make<ui::Opacity>(f.contentOpacity, contentSlot_)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
  NodePtr panel = ui::Transform::translate(f.shake, feltPromptBackdrop(column));
  // Once it has landed the panel stands still over the flying burst, but
  // for the emblem's pulse: it is kept as one image (its wash, emblem and
  // content) that a frame shows where the particles passed, its frosted
  // buttons blurring the burst live over it.
  panelAtRest_ = f.emblemScale == 1 && f.shake == Point{} && f.contentOpacity >= 1 && bursting();
  if (panelAtRest_) panel = make<ui::KeptLayer>(panel);
  return make<ui::Stack>(
      std::vector<NodePtr>{ui::Positioned::fill(burst),
                           ui::Positioned::fill(make<ui::Padding>(room_, make<ui::Center>(make<ui::ShrinkToFit>(panel))))},
      ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::table
