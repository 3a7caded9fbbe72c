// Frames painted the way the root view paints them: the whole window for
// the first frame or after a layout change, else only the damaged regions
// (the tree clipped to them, laying the window's background where it
// paints afresh). Also the yardstick of a
// frame, one plain window-sized image painted over the whole window, so
// each table benchmark states its ratio against a blit of the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "app/ui/image.hpp"
#include "app/ui/node.hpp"

namespace zepo::bench {

class WindowFrames {
 public:
  WindowFrames(ui::Tree& tree, int width, int height)
      : tree_(tree), size_{double(width), double(height)}, target_(ui::Image::create(width, height)),
        cr_(cairo_create(target_.surface())) {
    tree_.setGround(ui::Color(0xff000000));
  }
  ~WindowFrames() { cairo_destroy(cr_); }
  WindowFrames(const WindowFrames&) = delete;
  WindowFrames& operator=(const WindowFrames&) = delete;

  double windowArea() const { return size_.width * size_.height; }
  // One frame; returns the area painted (logical pixels).
  double frame() {
    tree_.flushLayout();
    std::vector<ui::Rect> regions;
    const bool partial = tree_.takeDamage(regions);
    cairo_save(cr_);
    double area = size_.width * size_.height;
    if (partial) {
      regions = ui::Tree::pixelAligned(regions, 1, size_);
      area = 0;
      for (const ui::Rect& r : regions) {
        cairo_rectangle(cr_, r.left, r.top, r.width, r.height);
        area += r.width * r.height;
      }
      cairo_clip(cr_);
    }
    if (!partial || !regions.empty()) tree_.paint(cr_, partial ? &regions : nullptr);
    cairo_restore(cr_);
    cairo_surface_flush(target_.surface());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target_.surface()));
    return area;
  }

 private:
  ui::Tree& tree_;
  ui::Size size_;
  ui::Image target_;
  cairo_t* cr_;
};

// One plain 1280 x 720 image painted over the whole window.
inline void plainFullWindowBlit(benchmark::State& state) {
  ui::Image source = ui::Image::create(1280, 720);
  {
    cairo_t* c = cairo_create(source.surface());
    cairo_set_source_rgb(c, 0.1, 0.4, 0.2);
    cairo_paint(c);
    cairo_destroy(c);
  }
  ui::Image target = ui::Image::create(1280, 720);
  cairo_t* cr = cairo_create(target.surface());
  for (auto _ : state) {
    cairo_set_source_surface(cr, source.surface(), 0, 0);
    cairo_paint(cr);
    cairo_surface_flush(target.surface());
    benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface()));
  }
  cairo_destroy(cr);
}

// The time of one plain full-window blit on this machine (the median of a
// few batches), so that a frame benchmark can give its own time as so many
// blits ("x_blit": seconds per frame over seconds per blit, the run's load
// weighing on both alike).
inline double blitSeconds() {
  static const double seconds = [] {
    ui::Image source = ui::Image::create(1280, 720), target = ui::Image::create(1280, 720);
    {
      cairo_t* c = cairo_create(source.surface());
      cairo_set_source_rgb(c, 0.1, 0.4, 0.2);
      cairo_paint(c);
      cairo_destroy(c);
    }
    cairo_t* cr = cairo_create(target.surface());
    std::vector<double> batches;
    for (int b = 0; b < 9; ++b) {
      const auto t0 = std::chrono::steady_clock::now();
      for (int i = 0; i < 50; ++i) {
        cairo_set_source_surface(cr, source.surface(), 0, 0);
        cairo_paint(cr);
        cairo_surface_flush(target.surface());
        benchmark::DoNotOptimize(cairo_image_surface_get_data(target.surface()));
      }
      batches.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / 50);
    }
    cairo_destroy(cr);
    std::nth_element(batches.begin(), batches.begin() + 4, batches.end());
    return batches[4];
  }();
  return seconds;
}

// "x_blit": `secondsPerFrame` in blits.
inline void reportInBlits(benchmark::State& state, double secondsPerFrame) {
  state.counters["x_blit"] = secondsPerFrame / blitSeconds();
}

struct TimedFrame {
  double seconds, area;  // area: share of the window painted
};

// Each iteration runs `next` untimed (the clock up to the frame asked for)
// and times the frame `frames` paints then; reports the mean frame in blits
// and the mean share of the window painted ("area").
template <class Next>
std::vector<TimedFrame> timedFrames(benchmark::State& state, WindowFrames& frames, Next next) {
  std::vector<TimedFrame> timed;
  double area = 0, seconds = 0;
  const double window = frames.windowArea();
  for (auto _ : state) {
    state.PauseTiming();
    next();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    const double a = frames.frame() / window;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    timed.push_back({s, a});
    area += a;
    seconds += s;
  }
  const double n = double(std::max<std::int64_t>(1, state.iterations()));
  reportInBlits(state, seconds / n);
  state.counters["area"] = area / n;
  return timed;
}

}  // namespace zepo::bench
