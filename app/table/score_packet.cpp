#include "app/table/score_packet.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/ui/animation.hpp"
#include "app/ui/effects.hpp"

namespace zepo::table {

using ui::make;
using ui::Rect;

namespace {
// Shadow blur radii: the soft orb's one, the bright orb's wider one.
constexpr double kSoftShadowBlur = 8;
constexpr double kBrightShadowBlur = 26;
constexpr double kBrightInnerShadowBlur = 14;
}  // namespace

namespace {

// The lit disc of an orb: its radial gradient within its circle.
void paintOrbDisc(cairo_t* cr, Point center, double r, Color color, bool soft, double opacity) {
  cairo_pattern_t* g = cairo_pattern_create_radial(center.x, center.y, 0, center.x, center.y, r);
  auto stop = [&](double at, Color c, double alpha) {
    cairo_pattern_add_color_stop_rgba(g, at, c.r(), c.g(), c.b(), std::clamp(alpha * opacity, 0.0, 1.0));
  };
  if (soft) {
    stop(0, color, 0.55);
    stop(1, color, 0);
  } else {
    stop(0, Color(0xFFFFFFFF), 0.95);
    stop(0.45, color, color.a());
    stop(1, color, 0.15);
  }
  cairo_save(cr);
  cairo_new_path(cr);
  cairo_arc(cr, center.x, center.y, r, 0, 2 * M_PI);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_restore(cr);
  cairo_pattern_destroy(g);
}

// An orb's disc is the same picture in every frame of its flight but for
// its place and opacity (each stop's alpha scales with the opacity, and so
// does every pixel of the disc): it is kept at full opacity per colour, look
// and diameter in whole device pixels, and shown moved, scaled to the
// diameter asked for and faded, instead of filling the gradient again.
struct KeptDisc {
  Color color;
  bool soft = false;
  int side = 0;         // the kept diameter, device pixels
  ui::Image picture;    // side + 2 square: the disc centred, a clear pixel about it
  ui::KeptUse use;      // held by the orbs painted from it
};
std::vector<KeptDisc>& keptDiscs() {
  static std::vector<KeptDisc> discs;
  return discs;
}
void releaseKeptDiscs() {
  std::erase_if(keptDiscs(), [](const KeptDisc& d) { return !d.use.used(); });
}

void paintKeptOrbDisc(cairo_t* cr, Point center, double r, Color color, bool soft, double opacity) {
  static const bool registered = (ui::addMemoryReleaser(&releaseKeptDiscs), true);
  (void)registered;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double diameter = 2 * r * m.xx;
  // Turned, stretched or too small to scale down to from a whole pixel
  // more (the kept disc is shrunk by three quarters at most): painted straight.
  if (m.xy != 0 || m.yx != 0 || m.xx != m.yy || m.xx <= 0 || diameter < 4) {
    paintOrbDisc(cr, center, r, color, soft, opacity);
    return;
  }
  const int side = int(std::ceil(diameter));
  auto& discs = keptDiscs();
  auto it = std::find_if(discs.begin(), discs.end(), [&](const KeptDisc& d) {
    return d.color == color && d.soft == soft && d.side == side;
  });
  if (it == discs.end()) {
    ui::Image picture = ui::Image::create(side + 2, side + 2);
    cairo_t* pc = cairo_create(picture.surface());
    paintOrbDisc(pc, {side / 2.0 + 1, side / 2.0 + 1}, side / 2.0, color, soft, 1.0);
    cairo_destroy(pc);
    cairo_surface_flush(picture.surface());
    // A packet's head grows and shrinks through a dozen diameters; two
    // teams' colours, both looks.
    constexpr std::size_t kKept = 32;
    if (discs.size() >= kKept) discs.pop_back();
    discs.insert(discs.begin(), {color, soft, side, std::move(picture), {}});
    it = discs.begin();
  }
  it->use.touch();
  double x = center.x, y = center.y;
  cairo_user_to_device(cr, &x, &y);
  const double k = diameter / side;
  cairo_save(cr);
  cairo_identity_matrix(cr);
  cairo_translate(cr, x - k * (side / 2.0 + 1), y - k * (side / 2.0 + 1));
  cairo_scale(cr, k, k);
  ui::paintImageBilinear(cr, it->picture, 0, 0, opacity);
  cairo_restore(cr);
}

}  // namespace

void paintEnergyOrb(cairo_t* cr, Point center, double size, Color color, bool soft, double opacity) {
  if (size <= 0 || opacity <= 0) return;
  const double r = size / 2;
  const Rect box(center.x - r, center.y - r, size, size);
  auto shadow = [&](double alpha, double blur) {
    ui::paintBoxShadow(cr, box, r, {color.withOpacity(alpha * opacity), {0, 0}, blur, 0});
  };
  if (soft) {
    shadow(0.25, kSoftShadowBlur);
  } else {
    shadow(0.35, kBrightShadowBlur);
    shadow(0.70, kBrightInnerShadowBlur);
  }
  paintKeptOrbDisc(cr, center, r, color, soft, std::min(opacity, 1.0));
}

double energyOrbReach(double size, bool soft) {
  // A blurred shadow fades out 3 sigma beyond the orb; its mask lies on
  // whole device pixels, which may add one more.
  const double sigma = ui::sigmaForRadius(soft ? kSoftShadowBlur : kBrightShadowBlur);
  return std::max(size, 0.0) / 2 + 3 * sigma + 2;
}

ui::NodePtr positionedEnergyOrb(Point center, double size, Color color, bool soft, double opacity) {
  return ui::paintedAround(center, energyOrbReach(size, soft), [size, color, soft, opacity](cairo_t* cr, Point at) {
    paintEnergyOrb(cr, at, size, color, soft, opacity);
  });
}

ui::NodePtr EnergyOrb::build() const {
  auto orb = *this;
  auto paint = make<ui::CustomPaint>(
      [orb](cairo_t* cr, Size s) { paintEnergyOrb(cr, s.center(), orb.size, orb.color, orb.soft); },
      Size(size, size));
  paint->setPaintOverflow(energyOrbReach(size, soft) - size / 2);
  return paint;
}

ScorePacketFrame ScorePacketFrame::at(Point from, Point travel, double progress) {
  const double v = std::clamp(progress, 0.0, 1.0);
  const double t = ui::curves::easeInOutCubic(v);
  ScorePacketFrame f;
  f.fade = v < 0.12 ? v / 0.12 : (v > 0.82 ? std::clamp(1 - (v - 0.82) / 0.18, 0.0, 1.0) : 1.0);
  const double g = ui::curves::easeOut(std::clamp(v / 0.55, 0.0, 1.0));
  const double s = std::clamp((v - 0.55) / 0.45, 0.0, 1.0);
  f.head.topLeft = from + travel * t - Point{11, 11};
  f.head.size = 22;
  f.head.opacity = f.fade;
  f.head.scale = 0.7 + 0.45 * g * (1 - 0.35 * s);
  if (v > 0.05 && v < 0.95) {
    for (double lag : {0.18, 0.32, 0.46}) {
      if (t <= lag) continue;
      Orb o;
      o.soft = true;
      o.size = (0.55 + 0.3 * lag) * 22;
      o.topLeft = from + travel * (t - lag) - Point{11, 11};
      o.opacity = std::clamp(0.35 - 0.4 * lag, 0.0, 0.35) * f.fade;
      f.trail.push_back(o);
    }
  }
  return f;
}

ui::NodePtr TrickScorePacketOverlay::build() const {
  const auto f = ScorePacketFrame::at(from, travel, progress);
  std::vector<ui::NodePtr> orbs;
  for (const auto& o : f.trail)
    orbs.push_back(positionedEnergyOrb(o.topLeft + Point{o.size / 2, o.size / 2}, o.size, color, true, o.opacity));
  const auto& h = f.head;
  orbs.push_back(positionedEnergyOrb(h.topLeft + Point{h.size / 2, h.size / 2}, h.size * h.scale, color, false, h.opacity));
  return make<ui::IgnorePointer>(make<ui::Stack>(std::move(orbs), ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::table
