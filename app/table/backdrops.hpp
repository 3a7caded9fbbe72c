// The table's static surfaces: the backdrop for each table background
// style (with its small preview and the picker's swatch) and the soft dark
// wash that sits behind every prompt and banner on the felt.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/preferences.hpp"
#include "app/table/game_layout.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using shell::TableBackgroundStyle;

// Felt colours: centre, middle, edge.
struct FeltColors {
  Color center, middle, edge;
};
FeltColors feltColors(TableBackgroundStyle felt);
// The felt's engraving colour: the middle colour with its HSL lightness x 0.72.
Color engravingColor(Color middle);
// Number of fibre strokes on a W x H felt: round(W H / 2800) within 80 ... 220.
int fibreCount(Size size);

// Paints a table background style over the whole canvas.
struct TableBackdropPainter {
  TableBackgroundStyle style = TableBackgroundStyle::black;
  void paint(cairo_t* cr, Size size) const;
  bool shouldRepaint(const TableBackdropPainter& old) const { return style != old.style; }
};

// The recorded engraved suit fields, least recently used first (at most 8).
namespace engraved_field_cache {
inline constexpr std::size_t kCapacity = 8;
// "v4:" variant ":" W "x" H, the sizes rounded.
std::string keyFor(const std::string& variant, Size size);
std::vector<std::string> keys();
// Number of fields recorded so far in this process.
int recordings();
void clear();
}  // namespace engraved_field_cache

// Fills its parent stack, takes no pointer input and paints on a layer of
// its own.
class TableBackdrop : public ui::Positioned {
 public:
  explicit TableBackdrop(TableBackgroundStyle style);
  TableBackgroundStyle style() const { return style_; }
  std::string typeName() const override { return "TableBackdrop"; }

 private:
  TableBackgroundStyle style_;
};

// The backdrop in `slot` while it has `style` (with the picture it keeps),
// else a new one put there: a screen rebuilt on every beat paints its felt once.
std::shared_ptr<TableBackdrop> keptTableBackdrop(std::shared_ptr<TableBackdrop>& slot, TableBackgroundStyle style);

// The style in a 56 x 56 square with corners of radius 12.
ui::NodePtr tableBackgroundPreview(TableBackgroundStyle style);

// One cell of the background picker: the style's painting in a square with
// corners of 12 and a border that animates over 160 ms; the selected one
// shows a check mark in the bottom right corner.
class TableBackgroundSwatch : public ui::Component {
 public:
  static constexpr rt::Millis kBorderAnimation{160};
  static constexpr Color kBorderColor = 0xFF2A2F38;
  static constexpr Color kSelectedColor = 0xFFFF3B7A;
  static constexpr rt::Millis kRipple{300};

  TableBackgroundSwatch(TableBackgroundStyle style, bool selected, std::function<void()> onTap);
  ~TableBackgroundSwatch() override;
  void setSelected(bool selected);
  bool selected() const { return selected_; }
  Color borderColor() const { return borderColor_.value(); }
  double borderWidth() const { return borderWidth_.value(); }
  std::string typeName() const override { return "TableBackgroundSwatch"; }

 protected:
  ui::NodePtr build() override;
  void didUnmount() override { ripple_.reset(); }

 private:
  TableBackgroundStyle style_;
  bool selected_;
  std::function<void()> onTap_;
  ui::AnimatedValue<Color> borderColor_;
  ui::AnimatedValue<double> borderWidth_;
  // The ink ripple of a press: spreads from the press point and fades.
  std::unique_ptr<ui::AnimationController> ripple_;
  Point rippleAt_;
  std::shared_ptr<ui::GestureDetector> tap_;
};

// The wash behind a prompt: the box of the padded child extended by 96 on
// every side, with an ellipse of these radii centred in it.
struct FeltWash {
  static constexpr Color kColor = 0xFF0B0D10;
  static constexpr double kBleed = 96;
  static constexpr double kOpacity = 0.82;
  static constexpr double kSigma = 67.2;
  Size area;      // the extended box
  double rx, ry;  // ellipse radii
  static FeltWash around(Size paddedChild);
  void paint(cairo_t* cr) const;
  // Where paint() leaves any alpha, in the extended box's units.
  ui::Rect visibleBounds() const;
};

// The child padded 24 left and right and 16 top and bottom, centred over
// the wash; nothing is clipped.
ui::NodePtr feltPromptBackdrop(ui::NodePtr child);

}  // namespace zepo::table
