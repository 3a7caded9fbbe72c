/*
 * Builds the avatar and table-background grids and the dialogs that let the player choose from
 * them. A tap on a tile or swatch reaches the dialog's select(), which stores the value and hands
 * it back to the grid through setSelected(), and that call moves the highlight. The confirm button
 * passes the stored value to the preference's setter, and the dialog is popped once that write has
 * succeeded. PickerDialog serves both kinds of grid, because its callers supply the functions that
 * make, update and wrap the grid. The preferences are captured by reference and must outlive an
 * open dialog.
 */
#include "app/screens/pickers.hpp"

#include <cmath>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/rt/error_sink.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/table/backdrops.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::screens {

using shell::TableBackgroundStyle;
using ui::Color;
using ui::make;
using ui::NodePtr;

namespace {
constexpr Color kPanelColor = 0xFF15181D;
constexpr Color kBorderGrey = 0xFF2A2F38;
// A fixed ratio handed to the avatar image lookup; the actual screen is not consulted.
constexpr double kDevicePixelRatio = 2;

// Lays out `cells` in rows of `columns`, each cell `cellWidth` x `cellHeight`.
NodePtr grid(std::vector<NodePtr> cells, int columns, double cellWidth, double cellHeight, double spacing) {
  // `columns` must be at least 1, since the outer loop advances by it and would never end with 0.
  // No cells give an empty column.
  std::vector<NodePtr> rows;
  for (size_t i = 0; i < cells.size(); i += columns) {
    std::vector<NodePtr> row;
    // The inner loop runs to a full row even past the last cell, so a short row keeps its width.
    // With 10 cells in 4 columns the last row starts at 8, holds cells 8 and 9, and gets empty
    // boxes for 10 and 11.
    for (size_t j = i; j < i + columns; ++j) {
      // Gaps go between cells, not around them: 4 columns have 3 gaps, which is what the callers
      // subtract when they work out the cell width.
      if (j > i) row.push_back(make<ui::SizedBox>(spacing, 0.0));
      row.push_back(make<ui::SizedBox>(cellWidth, cellHeight, j < cells.size() ? cells[j] : nullptr));
    }
    if (!rows.empty()) rows.push_back(make<ui::SizedBox>(std::nullopt, spacing));
    rows.push_back(make<ui::Row>(std::move(row), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                 ui::CrossAxisAlignment::start, ui::MainAxisSize::min}));
  }
  return make<ui::Column>(std::move(rows), ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::start,
                                                           ui::MainAxisSize::min});
}
}  // namespace

NodePtr avatarCircle(const std::string& avatarId, double diameter) {
  ui::Image img = shell::avatarAssetImage(shell::avatarCatalogAssetPath(avatarId), diameter, kDevicePixelRatio);
  // The filled circle lies behind the image, so a missing image still leaves a round disc of the
  // same diameter.
  ui::Decoration d;
  d.circle = true;
  d.color = Color(0xFF1C2027);
  return make<ui::SizedBox>(diameter, diameter,
                            make<ui::Box>(d, make<ui::ClipPath>(
                                                 [](ui::Size s) {
                                                   // The oval fills the clip's own size; the box around
                                                   // it is square, so the result is a circle.
                                                   ui::Path p;
                                                   p.addOval(ui::Rect({0, 0}, s));
                                                   return p;
                                                 },
                                                 make<ui::ImageNode>(img, ui::Size(diameter, diameter),
                                                                     ui::BoxFit::cover))));
}

// ---------------------------------------------------------------- avatar grid

AvatarPickerGrid::AvatarPickerGrid(std::string selected, std::function<void(const std::string&)> onSelect)
    : selected_(std::move(selected)), onSelect_(std::move(onSelect)) {}

// Moves the highlight without calling onSelect_, so a dialog can answer a tap with this call and
// not be called back. An unchanged id causes no rebuild.
void AvatarPickerGrid::setSelected(std::string id) {
  if (id == selected_) return;
  selected_ = std::move(id);
  markNeedsBuild();
}

NodePtr AvatarPickerGrid::build() {
  return make<ui::LayoutBuilder>([this](const ui::BoxConstraints& c) -> NodePtr {
    // The tile size follows the offered width, with 320 standing in when the width is unbounded.
    // At 320 a cell is (320 - 3 * 8) / 4 = 74.
    double width = c.hasBoundedWidth() ? c.maxWidth : 320;
    // Below 24 the gaps alone exceed the width; the clamp then gives empty cells instead of
    // negative sizes.
    double cell = std::max(0.0, (width - 3 * kSpacing) / 4);
    std::vector<NodePtr> cells;
    for (auto idView : shell::avatarCatalogIds()) {
      std::string id(idView);
      bool selected = id == selected_;
      ui::Decoration ring;
      ring.circle = true;
      ring.borderColor = selected ? Color(0xFFFF3B7A) : kBorderGrey;
      ring.borderWidth = selected ? 3 : 1.5;
      // The image stops growing at kImageSize but shrinks with the cell: a 74 cell shows it at 71,
      // while a width of 200 gives a cell and an image of 44.
      double image = std::min(kImageSize, cell);
      auto tile = make<ui::Stack>(
          std::vector<NodePtr>{make<ui::Center>(avatarCircle(id, image)),
                               ui::Positioned::fill(make<ui::Box>(ring))},
          ui::Alignment::center(), ui::StackFit::expand);
      // Taps anywhere on the tile, its round shape bounding the feedback.
      auto tap = make<ui::GestureDetector>(tile, ui::HitBehavior::opaque);
      // The id is captured by value because the loop's string is gone by the time of a tap. An
      // empty callback makes the tap do nothing.
      tap->onTap = [this, id] {
        if (onSelect_) onSelect_(id);
      };
      tap->setKey("avatar-option-" + id);
      cells.push_back(tap);
    }
    return grid(std::move(cells), 4, cell, cell, kSpacing);
  });
}

// ---------------------------------------------------------------- background grid

BackgroundPickerGrid::BackgroundPickerGrid(TableBackgroundStyle selected,
                                           std::function<void(TableBackgroundStyle)> onSelect)
    : selected_(selected), onSelect_(std::move(onSelect)) {
  // The swatches are made once here and reused by every build(), unlike the avatar tiles, which
  // are made anew each time.
  for (TableBackgroundStyle style : shell::kTableBackgroundStyles) {
    auto swatch = make<table::TableBackgroundSwatch>(style, style == selected_, [this, style] {
      if (onSelect_) onSelect_(style);
    });
    swatch->setKey("background-option-" + std::string(shell::tableBackgroundName(style)));
    // Swatches are appended in the order of kTableBackgroundStyles, so a swatch's index is also
    // its style's index; setSelected() relies on this.
    swatches_.push_back(swatch);
  }
}

void BackgroundPickerGrid::setSelected(TableBackgroundStyle style) {
  if (style == selected_) return;
  selected_ = style;
  // Every swatch is told whether it is the chosen one, which clears the old highlight and sets the
  // new one. The grid itself needs no rebuild, as its layout stays the same.
  for (size_t i = 0; i < swatches_.size(); ++i)
    static_cast<table::TableBackgroundSwatch&>(*swatches_[i]).setSelected(shell::kTableBackgroundStyles[i] == style);
}

NodePtr BackgroundPickerGrid::build() {
  return make<ui::LayoutBuilder>([this](const ui::BoxConstraints& c) -> NodePtr {
    double width = c.hasBoundedWidth() ? c.maxWidth : 320;
    // The height follows from the width: at 320 a cell is (320 - 12) / 2 = 154 wide and 154 /
    // 1.35, about 114, high. The swatch takes the height for both of its sides.
    double cellW = std::max(0.0, (width - kSpacing) / 2), cellH = cellW / kAspect;
    // Each swatch is a square: it sits in the middle of its wider cell.
    std::vector<NodePtr> cells;
    for (const auto& swatch : swatches_)
      cells.push_back(make<ui::Center>(make<ui::SizedBox>(cellH, cellH, swatch)));
    return grid(std::move(cells), 2, cellW, cellH, kSpacing);
  });
}

// ---------------------------------------------------------------- dialogs

NodePtr pickerDialogFrame(const std::string& title, const std::string& subtitle, NodePtr gridNode, NodePtr button) {
  std::vector<NodePtr> column{make<ui::Text>(title, ui::TextStyle{}.with(20, 700, chrome::kTextBright))};
  // Without a subtitle its gap is left out too, so the title is followed directly by the 20 gap
  // above the grid.
  if (!subtitle.empty()) {
    column.push_back(make<ui::SizedBox>(std::nullopt, 6.0));
    column.push_back(make<ui::Text>(subtitle, ui::TextStyle{}.with(13, 400, chrome::kTextGrey)));
  }
  column.push_back(make<ui::SizedBox>(std::nullopt, 20.0));
  column.push_back(gridNode);
  column.push_back(make<ui::SizedBox>(std::nullopt, 20.0));
  column.push_back(button);
  ui::Decoration panel;
  panel.color = kPanelColor;
  panel.radius = 20;
  panel.borderColor = kBorderGrey;
  panel.borderWidth = 1;
  auto body = make<ui::Column>(std::move(column), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                  ui::CrossAxisAlignment::stretch,
                                                                  ui::MainAxisSize::min});
  // Taps on the panel stay on the panel (only the barrier outside dismisses).
  auto absorb = make<ui::GestureDetector>(make<ui::Box>(panel, body, ui::EdgeInsets::all(24)), ui::HitBehavior::opaque);
  absorb->onTap = [] {};
  // The width limit is 320 of content plus the panel's padding of 24 on each side; the height has
  // no limit of its own.
  return make<ui::Align>(ui::Alignment::center(),
                         make<ui::ConstrainedBox>(ui::BoxConstraints{0, 320 + 48, 0, INFINITY}, absorb), 1.0, 1.0);
}

namespace {

// One dialog: its tentative selection, its grid and its button.
template <class Value>
class PickerDialog : public ui::Component {
 public:
  using Setter = std::function<rt::Future<void>(const Value&)>;
  using GridFactory = std::function<NodePtr(const Value&, std::function<void(const Value&)>)>;
  // makeGrid and wrapGrid are used during construction and not kept; setter and updateGrid are
  // stored because later taps call them.
  PickerDialog(std::string title, std::string subtitle, std::string buttonLabel, Value initial, Setter setter,
               std::function<void(ui::Component&, const Value&)> updateGrid, GridFactory makeGrid,
               std::function<NodePtr(NodePtr)> wrapGrid)
      : title_(std::move(title)), subtitle_(std::move(subtitle)), selection_(std::move(initial)),
        setter_(std::move(setter)), updateGrid_(std::move(updateGrid)) {
    // selection_ is already initialised here, so the grid starts with the same value the dialog
    // would save. Its callback holds a plain pointer to this dialog.
    grid_ = makeGrid(selection_, [this](const Value& v) { select(v); });
    wrapped_ = wrapGrid(grid_);
    button_ = chrome::ChromeSecondaryButton([this] { confirm(); }, chrome::buttonLabel(buttonLabel),
                                            chrome::ChromeSecondaryOptions{.height = 48.0, .radius = 12, .expand = true});
    button_->setKey("picker-confirm");
  }
  // Ending the lifetime makes the tokens held by pending writes report dead, so their callbacks
  // leave the destroyed dialog alone.
  ~PickerDialog() override { lifetime_.end(); }
  const Value& selection() const { return selection_; }

 protected:
  NodePtr build() override { return pickerDialogFrame(title_, subtitle_, wrapped_, button_); }

 private:
  // The selection is stored before the grid is updated, so the highlight and the value confirm()
  // writes stay the same. Tapping the current choice again does nothing.
  void select(const Value& v) {
    if (v == selection_) return;
    selection_ = v;
    // updateGrid_ casts the component down to a concrete grid class, so it must be paired with a
    // makeGrid that returns that very class.
    updateGrid_(*static_cast<ui::Component*>(grid_.get()), v);
  }
  void confirm() {
    auto token = lifetime_.token();
    setter_(selection_).listen([this, token](const rt::Future<void>& f) {
      // The failure branch uses no member and comes before the lifetime checks, so a failed write
      // is reported even if the dialog has gone meanwhile.
      if (f.failed()) {
        // A failed write leaves the dialog open; the failure goes to the error sink.
        rt::errorSink().report("Saving a picker's choice", f.error());
        return;
      }
      // The token must be tested before isMounted(), which already reads this object.
      if (!token.alive()) return;
      // pop() names no route, so a dialog that was dismissed during the write must not go on to
      // call it.
      if (!isMounted()) return;
      if (auto* nav = ui::Navigator::of(this)) nav->pop();
    });
  }

  std::string title_, subtitle_;
  Value selection_;
  Setter setter_;
  std::function<void(ui::Component&, const Value&)> updateGrid_;
  // grid_ is the bare grid that updateGrid_ needs; wrapped_ is the same grid inside its sizing or
  // scrolling box, as shown in the frame.
  NodePtr grid_, wrapped_;
  std::shared_ptr<chrome::PhysicalButton> button_;
  rt::Lifetime lifetime_;
};

rt::Future<void> showDialog(ui::Navigator& nav, std::function<NodePtr()> builder, bool dismissible,
                            const std::string& name) {
  // The barrier is black at alpha 0x8A, 138 of 255 or about 54 percent. The route's result is
  // dropped, so callers learn that the dialog closed but not what was chosen.
  return nav.push(make<ui::DialogRoute>(std::move(builder), Color(0x8A000000), dismissible, name))
      .then([](const std::any&) {});
}

rt::Future<void> avatarDialog(ui::Navigator& nav, shell::UserAvatarPreference& pref, bool firstRun) {
  return showDialog(
      nav,
      [&pref, firstRun]() -> NodePtr {
        // The preference is read when the route runs this builder, so the tentative selection
        // starts from the value at that moment.
        return make<PickerDialog<std::string>>(
            firstRun ? "Pick your avatar" : "Change avatar",
            firstRun ? "You can change this later in Account settings" : "", firstRun ? "Continue" : "Save",
            pref.avatarId(), [&pref](const std::string& id) { return pref.setAvatarKey(id); },
            [](ui::Component& g, const std::string& id) { static_cast<AvatarPickerGrid&>(g).setSelected(id); },
            [](const std::string& id, std::function<void(const std::string&)> onSelect) -> NodePtr {
              return make<AvatarPickerGrid>(id, std::move(onSelect));
            },
            [](NodePtr g) -> NodePtr {
              // The viewport has a fixed height of 320, so a longer catalogue scrolls while the
              // title and the button stay in place.
              auto scroll = make<ui::ScrollView>(g);
              scroll->setKey("avatar-grid-scroll");
              return make<ui::SizedBox>(320.0, 320.0, scroll);
            });
      },
      !firstRun, firstRun ? "avatar-picker" : "change-avatar");
}

}  // namespace

rt::Future<void> showAvatarPickerDialog(ui::Navigator& nav, shell::UserAvatarPreference& pref) {
  // The first-run form has no dismissible barrier.
  return avatarDialog(nav, pref, true);
}

rt::Future<void> showChangeAvatarDialog(ui::Navigator& nav, shell::UserAvatarPreference& pref) {
  return avatarDialog(nav, pref, false);
}

rt::Future<void> showChangeBackgroundDialog(ui::Navigator& nav, shell::TableBackgroundPreference& pref) {
  return showDialog(
      nav,
      [&pref]() -> NodePtr {
        return make<PickerDialog<TableBackgroundStyle>>(
            "Change table background", "In-game and lobby only", "Save", pref.style(),
            [&pref](const TableBackgroundStyle& s) { return pref.setStyle(s); },
            [](ui::Component& g, const TableBackgroundStyle& s) { static_cast<BackgroundPickerGrid&>(g).setSelected(s); },
            [](const TableBackgroundStyle& s, std::function<void(const TableBackgroundStyle&)> onSelect) -> NodePtr {
              // The grid reports a style by value while the dialog expects a const reference, so a
              // small lambda joins the two signatures.
              return make<BackgroundPickerGrid>(
                  s, [onSelect](TableBackgroundStyle v) { onSelect(v); });
            },
            [](NodePtr g) -> NodePtr { return make<ui::SizedBox>(320.0, std::nullopt, g); });
      },
      true, "change-background");
}

}  // namespace zepo::screens
