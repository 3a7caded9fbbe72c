// Frame time of painting a full-window scene through the UI runtime:
// 52 cached card-sized images with drop shadows under one frosted panel
// (backdrop blur), over a radial-gradient felt kept in a repaint boundary,
// 1280 x 720 logical pixels at a pixel ratio of 1. Every card is painted
// each frame (slightly rotated, from its cached face image, with its cached
// shadow mask). The panel is blurred again whenever what lies under it
// changed; the "UnderAMovingCard" case turns a card under it every frame,
// so it is blurred every frame.
#include <benchmark/benchmark.h>

#include <cairo.h>

#include <cmath>

#include "app/paint/suit_paths.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "window_frames.hpp"

namespace {

using namespace zepo::ui;

constexpr double kCardW = 66, kCardH = 92.4;

Image cardFace(int index) {
  auto suit = zepo::paint::Suit(index % 4);
  bool red = suit == zepo::paint::Suit::h || suit == zepo::paint::Suit::d;
  return renderPainter(Size(kCardW, kCardH), [&](cairo_t* cr) {
    Path body;
    body.addRoundedRect(Rect(0.5, 0.5, kCardW - 1, kCardH - 1), 6);
    body.addTo(cr);
    Color(0xFFF7F3EA).apply(cr);
    cairo_fill_preserve(cr);
    Color(0x33000000).apply(cr);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    cairo_translate(cr, kCardW / 2 - 18, kCardH / 2 - 18);
    cairo_scale(cr, 0.36, 0.36);
    zepo::paint::suitPath(suit).addTo(cr);
    Color(red ? 0xFFE2574C : 0xFF1C1E22).apply(cr);
    cairo_fill(cr);
  });
}

struct Scene {
  NodePtr root;
  std::shared_ptr<Transform> underPanel;  // a card under the frosted panel
};

Scene scene(bool backdrop) {
  Scene out;
  std::vector<NodePtr> layers;
  Decoration felt;
  felt.gradient = Gradient::radial(Alignment::center(), 0.9, {Color(0xFF0F5132), Color(0xFF071A14)});
  // The felt is still: painted once into its boundary's image.
  layers.push_back(Positioned::fill(make<RepaintBoundary>(make<Box>(felt))));
  for (int i = 0; i < 52; ++i) {
    Decoration d;
    d.radius = 6;
    d.shadows = {BoxShadow{Color(0x66000000), {0, 2}, 6, 0}};
    auto card = make<Box>(d, make<ImageNode>(cardFace(i), Size(kCardW, kCardH)));
    // Four fanned rows of thirteen.
    int row = i / 13, col = i % 13;
    double x = 120 + col * 80, y = 80 + row * 150;
    auto turned = make<Transform>(Matrix::rotation((col - 6) * 0.03), card);
    if (row == 1 && col == 5) out.underPanel = turned;
    layers.push_back(make<Positioned>(Positioned::Edges{x, y, {}, {}, kCardW, kCardH}, turned));
  }
  if (backdrop) {
    Decoration glass;
    glass.color = Color(0x14FFFFFF);
    glass.radius = 24;
    glass.borderColor = Color(0x14FFFFFF);
    glass.borderWidth = 1;
    layers.push_back(make<Positioned>(Positioned::Edges{390, 240, {}, {}, 500, 240},
                                      make<BackdropBlur>(16, make<Box>(glass), 24)));
  }
  out.root = make<Stack>(layers);
  return out;
}

void paintScene(benchmark::State& state, bool backdrop, bool moving = false) {
  Tree tree;
  tree.setSize({1280, 720});
  Scene s = scene(backdrop);
  tree.setRoot(s.root);
  Image target = Image::create(1280, 720);
  cairo_t* cr = cairo_create(target.surface());
  tree.paint(cr);  // warm the caches (shadow masks)
  int frame = 0;
  for (auto _ : state) {
    if (moving) s.underPanel->setMatrix(Matrix::rotation(++frame % 2 ? 0.05 : -0.05));
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    tree.paint(cr);
    cairo_surface_flush(target.surface());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface()));
  }
  cairo_destroy(cr);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PaintCardSceneWithBackdropBlur(benchmark::State& state) { paintScene(state, true); }
void BM_PaintCardSceneWithBackdropBlurUnderAMovingCard(benchmark::State& state) { paintScene(state, true, true); }
void BM_PaintCardSceneWithoutBackdrop(benchmark::State& state) { paintScene(state, false); }

// The yardstick of a frame: one plain 1280 x 720 image painted over the
// whole window.
void BM_PlainFullWindowBlit(benchmark::State& state) { zepo::bench::plainFullWindowBlit(state); }

void BM_GaussianBlur500x240(benchmark::State& state) {
  Image img = renderPainter(Size(500, 240), [](cairo_t* cr) {
    for (int x = 0; x < 500; x += 10) cairo_rectangle(cr, x, 0, 5, 240);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
  });
  for (auto _ : state) gaussianBlurInPlace(img.surface(), double(state.range(0)));
}

// Forty turned masks (a 56 px blurred symbol), each filled in a colour
// over a full-window image, as a burst's glows are: through our own
// sampler (arg 0) or cairo_mask_surface (arg 1).
void BM_TurnedMaskFills(benchmark::State& state) {
  const bool throughCairo = state.range(0) != 0;
  Image target = Image::create(1280, 720);
  Image mask = Image::create(56, 56);
  {
    cairo_t* cr = cairo_create(mask.surface());
    cairo_translate(cr, 17, 17);
    cairo_scale(cr, 0.22, 0.22);
    paintBlurredPath(cr, zepo::paint::suitPath(zepo::paint::Suit::s), Color(0xFFFFFFFF), 23);
    cairo_destroy(cr);
  }
  const TurnedMask turned(mask);
  cairo_t* cr = cairo_create(target.surface());
  double turn = 0;
  for (auto _ : state) {
    for (int i = 0; i < 40; ++i) {
      turn += 0.37;
      cairo_save(cr);
      cairo_translate(cr, 80 + (i % 10) * 120, 100 + (i / 10) * 150);
      cairo_rotate(cr, turn);
      cairo_translate(cr, -28, -28);
      if (throughCairo) {
        Color(0xFFE2574C).apply(cr, 0.5);
        cairo_mask_surface(cr, mask.surface(), 0, 0);
      } else {
        fillThroughMask(cr, turned, Color(0xFFE2574C), 0.5);
      }
      cairo_restore(cr);
    }
  }
  cairo_destroy(cr);
  state.SetLabel(throughCairo ? "cairo_mask_surface" : "fillThroughMask");
}

// A soft picture kept at half scale (a dark wash with a coloured glow,
// 330 x 320 pixels) painted at 1.8 times over a full-window image at 60 %,
// nearest sampled, as a banner's soft rest is while it enters: through our
// own sampler (arg 0) or cairo (arg 1).
void BM_NearestScaledImage(benchmark::State& state) {
  const bool throughCairo = state.range(0) != 0;
  Image target = Image::create(1280, 720);
  {
    cairo_t* cr = cairo_create(target.surface());
    cairo_set_source_rgb(cr, 0.1, 0.4, 0.2);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  Image soft = renderPainter(Size(330, 320), [](cairo_t* cr) {
    cairo_pattern_t* wash = cairo_pattern_create_radial(165, 160, 0, 165, 160, 160);
    cairo_pattern_add_color_stop_rgba(wash, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(wash, 1, 0, 0, 0, 0);
    cairo_set_source(cr, wash);
    cairo_paint(cr);
    cairo_pattern_destroy(wash);
    cairo_rectangle(cr, 115, 130, 100, 30);
    cairo_set_source_rgba(cr, 0.3, 0.8, 0.75, 0.4);
    cairo_fill(cr);
  });
  cairo_t* cr = cairo_create(target.surface());
  for (auto _ : state) {
    cairo_save(cr);
    cairo_translate(cr, 343, 72);
    cairo_scale(cr, 1.8, 1.8);
    if (throughCairo) {
      cairo_set_source_surface(cr, soft.surface(), 0, 0);
      cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      cairo_paint_with_alpha(cr, 0.6);
    } else {
      paintImageNearest(cr, soft, 0.6);
    }
    cairo_restore(cr);
    cairo_surface_flush(target.surface());
  }
  cairo_destroy(cr);
  state.SetLabel(throughCairo ? "cairo" : "paintImageNearest");
}

BENCHMARK(BM_PaintCardSceneWithBackdropBlur)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCardSceneWithBackdropBlurUnderAMovingCard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintCardSceneWithoutBackdrop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFullWindowBlit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TurnedMaskFills)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NearestScaledImage)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GaussianBlur500x240)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
