// The slowly drifting dark background of the menu pages: a radial wash with
// two large blurred ghost suits, optionally under the faint brand-spade
// watermark. The table's black background is the same painter held at the
// middle of the drift.
#pragma once

#include <memory>

#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/stepped_loop.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::paint {

// Paints the backdrop at drift value t (0 ... 1). The drift moves one
// picture of the wash and the ghost suits by whole device pixels: the
// picture is painted once per size and device scale (larger than the
// window by the drift's reach) and each step only copies it.
struct MenuBackdropPainter {
  double t = 0.5;
  void paint(cairo_t* cr, ui::Size size) const;
  // The same pixels with the picture painted anew (and kept for the next).
  void paintUncached(cairo_t* cr, ui::Size size) const;
  bool shouldRepaint(const MenuBackdropPainter& old) const { return t != old.t; }
};

// Fills its parent with the drifting backdrop and takes no input. The drift
// runs 24 s from 0 to 1 and back for as long as it is mounted (in a tree
// with a scheduler); while animations are disabled it stands still at 0.5.
class MenuBackdrop : public ui::Component {
 public:
  static constexpr rt::Millis kDrift{24000};
  // Where the watermark lies, and its size and opacity.
  static constexpr ui::Alignment kWatermarkAlignment{0.85, -0.55};

  explicit MenuBackdrop(bool watermark = true);
  ~MenuBackdrop() override;
  bool watermark() const { return watermark_; }
  // Turns the watermark on or off; the drift goes on where it is.
  void setWatermark(bool watermark);
  // The drift value the painting uses now.
  double paintedDrift() const;
  std::string typeName() const override { return "MenuBackdrop"; }

 protected:
  ui::NodePtr build() override;
  void didMount() override;
  void didUnmount() override;
  void tickerModeChanged(bool enabled) override;

 private:
  // The drift painted for the drift value `drift`.
  static double paintedStep(double drift);
  void updatePainter();
  void showDrift(double drift);
  void syncDrift();
  bool watermark_;
  std::unique_ptr<ui::SteppedLoop> drift_;
  std::shared_ptr<ui::CustomPaint> paint_;
  double painted_ = 0.5;
  int disabledListener_ = 0;
};

}  // namespace zepo::paint
