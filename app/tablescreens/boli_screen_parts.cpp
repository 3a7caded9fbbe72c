/*
 * Draws a still three-quarter ring and blends one child into the next. BoliCrossFade keeps the
 * outgoing and the incoming child while one controller runs from 0 to 1; each tick requests a
 * rebuild, and build turns the controller's value into two opacities. The controller is created by
 * the first show, so build treats a missing one as a finished fade.
 */
#include "app/tablescreens/boli_screen_parts.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

#include "app/chrome/theme.hpp"
#include "app/table/card_faces.hpp"
#include "app/table/ledger_panel.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::tablescreens {

using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Point;

NodePtr boliSpinner() {
  auto paint = make<ui::CustomPaint>([](cairo_t* cr, ui::Size size) {
    // The radius leaves 2 px for the 3 px stroke: 36 / 2 - 2 = 16, so the outer edge at 17.5 stays
    // inside the box.
    double r = std::min(size.width, size.height) / 2 - 2;
    cairo_set_line_width(cr, 3);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_source_rgba(cr, 1.0, 0xCF / 255.0, 0x40 / 255.0, 1.0);
    cairo_arc(cr, size.width / 2, size.height / 2, r, -M_PI / 2, M_PI);
    cairo_stroke(cr);
  });
  auto box = make<ui::SizedBox>(36.0, 36.0, paint);
  box->setKey("boli-spinner");
  return box;
}

// ---------------------------------------------------------------- cross-fade

BoliCrossFade::BoliCrossFade() = default;
BoliCrossFade::~BoliCrossFade() = default;

void BoliCrossFade::show(const std::string& identity, NodePtr child) {
  // The same identity swaps the child without touching a running fade. An empty identity never
  // counts as unchanged.
  if (identity == identity_ && !identity_.empty()) {
    current_ = std::move(child);
    markNeedsBuild();
    return;
  }
  const bool first = identity_.empty() && !current_;
  identity_ = identity;
  previous_ = first ? nullptr : current_;
  current_ = std::move(child);
  if (!fade_) {
    fade_ = std::make_unique<ui::AnimationController>(std::chrono::duration_cast<rt::Micros>(kDuration));
    fade_->addListener([this] { markNeedsBuild(); });
  }
  // A first child, or one shown with animations disabled, jumps to value 1 with no outgoing layer.
  if (!first && !ui::animationsDisabled()) {
    fade_->forward(0.0, [this] {
      previous_.reset();
      markNeedsBuild();
    });
  } else {
    previous_.reset();
    fade_->setValue(1);
  }
  markNeedsBuild();
}

void BoliCrossFade::didUnmount() {
  if (fade_) fade_->stop();
}

NodePtr BoliCrossFade::build() {
  const double v = fade_ ? fade_->value() : 1;
  std::vector<NodePtr> layers;
  // The outgoing child ignores the pointer, so it takes no taps while both overlap.
  if (previous_) {
    layers.push_back(ui::Positioned::fill(
        make<ui::IgnorePointer>(make<ui::Opacity>(1 - ui::curves::easeOut(v), previous_))));
  }
  if (current_) {
    NodePtr shown = v < 1 ? make<ui::Opacity>(ui::curves::easeOut(v), current_) : current_;
    layers.push_back(ui::Positioned::fill(shown));
  }
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::tablescreens
