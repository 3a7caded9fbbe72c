/*
 * Builds the node trees the friends screens are composed of from plain values and callbacks, and
 * keeps no state between calls. Text goes through label and stacked items through column; the
 * rows, buttons and empty states combine these with the theme's colours. Icons are vector
 * drawings: iconNode wraps drawIcon in a custom paint node, which scales the icon grid to the
 * node's width at the time it is painted.
 */
#include "app/screens/friends_parts.hpp"

#include <cairo.h>

#include <cmath>
#include <initializer_list>
#include <utility>

#include "app/chrome/chrome_buttons.hpp"
#include "app/chrome/theme.hpp"
#include "app/screens/layout_parts.hpp"
#include "app/screens/social_parts.hpp"

namespace zepo::screens::friends_ui {

using ui::Color;
using ui::make;
using ui::NodePtr;
using ui::Size;

namespace {

constexpr double kRowAvatar = 44;
constexpr double kTrailingHeight = 36;
constexpr double kEmptyIcon = 40;
constexpr Color kRowFill = 0xFF14171C;

// Sets the pen for a whole icon: lines two grid steps wide with round ends and corners, so a 24 px
// icon gets 2 px strokes and a 48 px one 4 px. The colour set here also serves the fills in
// drawIcon.
void strokeStyle(cairo_t* cr, double u, Color color) {
  cairo_set_line_width(cr, 2 * u);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  color.apply(cr);
}

// An arc of the icon grid (`u` units per grid step), a full circle unless
// the angles say otherwise.
void arc(cairo_t* cr, double u, double x, double y, double r, double from = 0, double to = 2 * M_PI) {
  // cairo_arc first draws a straight line from the current point, if there is one, to the start of
  // the arc. A caller that adds an arc after another shape must therefore stroke, fill or open a
  // new sub-path before it. Angles grow clockwise on screen, since y points down.
  cairo_arc(cr, x * u, y * u, r * u, from, to);
}

// An open line through the grid points, from a new start.
void polyline(cairo_t* cr, double u, std::initializer_list<std::pair<double, double>> points) {
  // The first point moves the pen without drawing, which keeps this line apart from the path
  // before it, such as the ring of the search icon.
  bool first = true;
  for (const auto& [x, y] : points) {
    (first ? cairo_move_to : cairo_line_to)(cr, x * u, y * u);
    first = false;
  }
}

// Lays down the icon's path and strokes what is left of it after the switch. The cases that end in
// a filled shape return early, as they have nothing left to stroke. Coordinates are grid steps, so
// a larger `u` scales shape and line width together.
void drawIcon(cairo_t* cr, Icon icon, double u, Color color) {
  strokeStyle(cr, u, color);
  switch (icon) {
    case Icon::search:
      arc(cr, u, 10.5, 10.5, 6);
      polyline(cr, u, {{15, 15}, {20, 20}});
      break;
    case Icon::back:
      polyline(cr, u, {{19, 12}, {5, 12}});
      polyline(cr, u, {{11, 6}, {5, 12}, {11, 18}});
      break;
    case Icon::close:
      polyline(cr, u, {{6, 6}, {18, 18}});
      polyline(cr, u, {{18, 6}, {6, 18}});
      break;
    case Icon::more:
      for (double y : {6.0, 12.0, 18.0}) {
        // Starts each dot as a sub-path of its own, so that cairo does not join it to the end of
        // the dot before.
        cairo_new_sub_path(cr);
        arc(cr, u, 12, y, 1.8);
      }
      cairo_fill(cr);
      return;
    case Icon::people:
      arc(cr, u, 9, 8, 3.5);
      // Stroking also clears the path, so the arc for the shoulders starts without a line leading
      // to it from the head.
      cairo_stroke(cr);
      // With y pointing down, the half circle from pi to 2 pi runs over the top: around (9, 20)
      // with radius 6.5 it spans x from 2.5 to 15.5 and peaks at y 13.5.
      arc(cr, u, 9, 20, 6.5, M_PI, 2 * M_PI);
      cairo_stroke(cr);
      arc(cr, u, 17, 9, 2.8);
      cairo_stroke(cr);
      // Starting at 1.25 pi leaves out the left end of the second figure's shoulders: the arc
      // begins near (14.8, 16.3), just right of the first figure's outline.
      arc(cr, u, 18, 19.5, 4.5, 1.25 * M_PI, 2 * M_PI);
      break;
    case Icon::mail:
      cairo_rectangle(cr, 3 * u, 6 * u, 18 * u, 13 * u);
      polyline(cr, u, {{3, 7}, {12, 13.5}, {21, 7}});
      break;
    case Icon::history:
      arc(cr, u, 12, 12, 8.5);
      polyline(cr, u, {{12, 7}, {12, 12}, {15.5, 14}});
      break;
    case Icon::personSearch:
      arc(cr, u, 9, 8, 3.5);
      cairo_stroke(cr);
      // Ends at 1.7 pi, near (12.8, 14.7), short of the lens, whose left edge is at x 13.5.
      arc(cr, u, 9, 20, 6.5, M_PI, 1.7 * M_PI);
      cairo_stroke(cr);
      arc(cr, u, 16.5, 15.5, 3);
      polyline(cr, u, {{18.8, 17.8}, {21.5, 20.5}});
      break;
    case Icon::error:
      arc(cr, u, 12, 12, 9);
      polyline(cr, u, {{12, 7.5}, {12, 13}});
      // The ring and the bar must be stroked before the dot is added; otherwise the fill below
      // would take in the whole ring.
      cairo_stroke(cr);
      arc(cr, u, 12, 16.5, 1.2);
      cairo_fill(cr);
      return;
  }
  cairo_stroke(cr);
}

}  // namespace

NodePtr hgap(double width) { return make<ui::SizedBox>(width, 0.0); }

NodePtr label(const std::string& text, double size, int weight, Color color, int maxLines, ui::TextAlign align) {
  return make<ui::Text>(text, ui::TextStyle{}.with(size, weight, color), align, maxLines);
}

NodePtr column(std::vector<NodePtr> items, ui::CrossAxisAlignment cross) {
  return make<ui::Column>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start, cross, ui::MainAxisSize::min});
}

NodePtr iconNode(Icon icon, double size, Color color) {
  // Captures by value, because painting happens after this function has returned. At 22 px a grid
  // step is 22 / 24, about 0.92 px, and the strokes come out about 1.8 px wide.
  return make<ui::CustomPaint>([icon, color](cairo_t* cr, Size s) { drawIcon(cr, icon, s.width / 24, color); },
                               Size(size, size));
}

NodePtr iconButton(Icon icon, std::function<void()> onTap, const std::string& key) {
  // The opaque hit behaviour lets the blank space around the 22 px glyph take the tap as well.
  auto button = make<ui::GestureDetector>(make<ui::SizedBox>(40.0, 40.0, make<ui::Center>(iconNode(icon, 22, chrome::kTextBright))),
                                          ui::HitBehavior::opaque);
  button->onTap = std::move(onTap);
  button->setKey(key);
  return make<ui::MouseRegion>(button, "pointer");
}

NodePtr trailingButton(const std::string& text, std::function<void()> onTap, bool inverted, const std::string& key) {
  chrome::ChromeSecondaryOptions o{.height = kTrailingHeight, .radius = 999,
                                   .padding = ui::EdgeInsets::symmetric(14, 0), .inverted = inverted};
  auto b = chrome::ChromeSecondaryButton(std::move(onTap),
                                         chrome::buttonLabel(text, ui::TextStyle{}.with(13, 700, Color(0xFFFFFFFF))), o);
  b->setKey(key);
  return b;
}

NodePtr statusWord(const std::string& text, const std::string& key) {
  return keyed(label(text, 13, 600, chrome::kTextGrey), key);
}

NodePtr trailingRow(std::vector<NodePtr> items) {
  return make<ui::Row>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::end, ui::CrossAxisAlignment::center,
                                                         ui::MainAxisSize::min, kRowGap});
}

NodePtr personRow(const std::optional<std::string>& avatarId, const std::string& name,
                  const std::optional<std::string>& username, NodePtr trailing, const std::string& key) {
  std::vector<NodePtr> texts{label(name, 15, 700, chrome::kTextBright, 1)};
  // A missing and an empty username are treated alike: the name then stands alone, without the gap
  // or a bare "@".
  if (username && !username->empty()) {
    texts.push_back(gap(2));
    texts.push_back(label("@" + *username, 13, 400, chrome::kTextGrey, 1));
  }
  // The texts take the width that is left over, which keeps the trailing control at the right edge
  // and makes a long name give way to it.
  auto row = make<ui::Row>(
      std::vector<NodePtr>{personAvatar(avatarId, name, kRowAvatar, 18), hgap(12),
                           make<ui::Expanded>(column(std::move(texts), ui::CrossAxisAlignment::start)), hgap(8),
                           trailing},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::center});
  ui::Decoration d;
  d.color = kRowFill;
  d.radius = 16;
  d.borderColor = kSocialOutline;
  d.borderWidth = 1;
  // The gap below the card belongs to the row, so callers can stack rows without spacers. The key
  // sits on the card, inside that gap.
  return make<ui::Padding>(ui::EdgeInsets::only(0, 0, 0, kRowGap),
                           keyed(make<ui::Box>(d, row, ui::EdgeInsets::all(12)), key));
}

NodePtr caption(const std::string& text, const std::string& key) {
  ui::TextStyle st = ui::TextStyle{}.with(11, 700, chrome::kTextDim);
  st.letterSpacing = 1.6;
  return make<ui::Padding>(ui::EdgeInsets::only(4, 0, 0, 8), keyed(make<ui::Text>(text, st), key));
}

NodePtr emptyState(Icon icon, const std::string& title, const std::string& explanation) {
  auto content = column({make<ui::Center>(iconNode(icon, kEmptyIcon, chrome::kTextGrey)), gap(12),
                         keyed(label(title, 17, 800, chrome::kTextBright, 0, ui::TextAlign::center), "friends-empty-title"),
                         gap(6),
                         keyed(label(explanation, 14, 400, chrome::kTextGrey, 0, ui::TextAlign::center),
                               "friends-empty-text")},
                        ui::CrossAxisAlignment::center);
  return keyed(make<ui::Center>(make<ui::Padding>(ui::EdgeInsets::symmetric(16, 0), content)), "friends-empty");
}

NodePtr centredSpinner() { return keyed(make<ui::Center>(socialSpinner(28)), "friends-spinner"); }

}  // namespace zepo::screens::friends_ui
