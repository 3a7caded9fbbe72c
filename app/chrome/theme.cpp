/*
 * Maps teams, seats and suits to colours, and builds the decorations and small parts that the
 * chrome draws with. The functions keep no state: a button passes its hovered and pressed flags in
 * and gets a fresh decoration back. The button looks share one frame, to which a fill and
 * sometimes a shadow are added. lerpDecoration takes two such results and gives the look between
 * them while a button animates.
 */
#include "app/chrome/theme.hpp"

#include "app/ui/gestures.hpp"

namespace zepo::chrome {

Color teamColor(int team) { return (team & 1) == 0 ? kTeam0Color : kTeam1Color; }

Color seatColor(int seat) { return teamColor(seat & 1); }

// The exclusive or gives 0 when both seats have the same parity. For a viewer in seat 1, seat 3
// gives 1 ^ 1 = 0, team 0's colour, and seat 2 gives 0 ^ 1 = 1, team 1's.
Color viewerRelativeSeatColor(int seat, int viewerSeat) { return teamColor((seat & 1) ^ (viewerSeat & 1)); }

Color suitColor(game::Suit suit) {
  return suit == game::Suit::h || suit == game::Suit::d ? kRedSuitColor : kBlackSuitColor;
}

ui::Decoration accentDotDecoration() {
  ui::Decoration d;
  d.color = kAccentColor;
  d.circle = true;
  d.shadows = {ui::BoxShadow{Color(0x33FF3B7A), {0, 0}, 4, 1}};
  return d;
}

ui::NodePtr accentDot(double diameter) {
  return ui::make<ui::SizedBox>(diameter, diameter, ui::make<ui::Box>(accentDotDecoration()));
}

BareTextButtonStyle AppChrome::bareTextButtonStyle(std::optional<Color> foregroundColor) {
  BareTextButtonStyle s;
  if (foregroundColor) s.foregroundColor = *foregroundColor;
  return s;
}

ui::NodePtr bareTextButton(const std::string& text, std::function<void()> onTap, const BareTextButtonStyle& style,
                           ui::TextStyle textStyle) {
  // The style's colour replaces whatever colour `textStyle` came with.
  textStyle.color = style.foregroundColor;
  ui::NodePtr content = ui::make<ui::Padding>(style.padding, ui::make<ui::Text>(text, textStyle));
  if (style.minimumSize.width > 0 || style.minimumSize.height > 0)
    content = ui::make<ui::ConstrainedBox>(
        ui::BoxConstraints{style.minimumSize.width, INFINITY, style.minimumSize.height, INFINITY}, content);
  // Must be read before onTap is moved from, as the cursor below still depends on it.
  const bool enabled = static_cast<bool>(onTap);
  auto tap = ui::make<ui::GestureDetector>(content, ui::HitBehavior::opaque);
  if (enabled) tap->onTap = std::move(onTap);
  return ui::make<ui::MouseRegion>(tap, enabled ? "pointer" : "default", ui::HitBehavior::deferToChild);
}

// ---------------------------------------------------------------- tokens

namespace {

ui::Decoration framed(double radius, Color border) {
  ui::Decoration d;
  d.radius = radius;
  d.borderColor = border;
  d.borderWidth = 1;
  return d;
}

ui::BoxShadow liftShadow() { return ui::BoxShadow{Color(0xFF000000).withOpacity(0.45), {0, 2}, 4, 0}; }

// Sets the gradient alone; the flat colour in `d` is left as it was.
void fillTopToBottom(ui::Decoration& d, Color top, Color bottom) {
  d.gradient = ui::Gradient::linear(ui::Alignment::topCenter(), ui::Alignment::bottomCenter(), {top, bottom});
}

}  // namespace

ui::Decoration ChromeButtonTokens::decoration(double radius, bool hovered, bool pressed, bool inverted) {
  if (inverted) return invertedDecoration(radius, hovered, pressed);
  ui::Decoration d = framed(radius, hovered ? Color(0xFFFFFFFF).withOpacity(0.10) : Color(0x0DFFFFFF));
  // A press swaps the gradient for a flat fill and drops the lift shadow, so the button looks
  // pushed in. The inverted look follows the same rule.
  if (pressed) d.color = Color(0xFF101010);
  else fillTopToBottom(d, 0xFF141414, 0xFF101010);
  if (!pressed) d.shadows = {liftShadow()};
  return d;
}

ui::Decoration ChromeButtonTokens::invertedDecoration(double radius, bool hovered, bool pressed) {
  // Hovering darkens the border alone, from alpha 0x14 (about 8 %) to 0x26 (about 15 %).
  ui::Decoration d = framed(radius, hovered ? Color(0x26000000) : Color(0x14000000));
  if (pressed) d.color = Color(0xFFE8E4DB);
  else fillTopToBottom(d, 0xFFFAF7F0, 0xFFF7F3EA);
  if (!pressed) d.shadows = {liftShadow()};
  return d;
}

ui::Decoration ChromeButtonTokens::glassDecoration(double radius) {
  ui::Decoration d = framed(radius, Color(0x14FFFFFF));
  d.color = Color(0x12FFFFFF);
  return d;
}

ui::BoxShadow ChromeButtonTokens::glassShadow(bool pressed) {
  return ui::BoxShadow{kAccentGlassColor.withOpacity(pressed ? 0.28 : 0.18), {0, 10}, 30, 0};
}

ui::Decoration ChromeButtonTokens::glassSecondaryDecoration(double radius, bool pressed, bool tinted) {
  ui::Decoration d = framed(radius, Color(0x14FFFFFF));
  // A press shows as a denser fill: tinted alpha goes from 15 to 31 of 255, untinted from 8 to 20.
  if (tinted) d.color = pressed ? Color(0x1FFF66A3) : Color(0x0FFF66A3);
  else d.color = pressed ? Color(0x14FFFFFF) : Color(0x08FFFFFF);
  return d;
}

// ---------------------------------------------------------------- blending

namespace {

std::pair<Color, Color> fillColors(const ui::Decoration& d) {
  // Only the two end colours are used, so inner stops of a longer gradient do not take part in a
  // blend. Any other kind of fill counts as flat.
  if (d.gradient.kind == ui::Gradient::Kind::linear && d.gradient.colors.size() >= 2)
    return {d.gradient.colors.front(), d.gradient.colors.back()};
  return {d.color, d.color};
}

ui::BoxShadow transparentLike(const ui::BoxShadow& s) {
  // Offset, blur and spread are kept, so a shadow fades in or out in place instead of also moving
  // or growing.
  ui::BoxShadow t = s;
  t.color = s.color.withOpacity(0);
  return t;
}

}  // namespace

ui::Decoration lerpDecoration(const ui::Decoration& a, const ui::Decoration& b, double t) {
  // The ends are returned unchanged, so a finished change has the target's own flat fill again,
  // and a t outside 0 to 1 does not overshoot.
  if (t <= 0) return a;
  if (t >= 1) return b;
  // Starting from `b` means that fields not blended below take the target's value at once.
  ui::Decoration d = b;
  auto [at, ab] = fillColors(a);
  auto [bt, bb] = fillColors(b);
  Color top = ui::lerp(at, bt, t), bottom = ui::lerp(ab, bb, t);
  // Clears the flat colour copied from `b`, as the gradient carries the blended fill.
  d.color = Color(0);
  fillTopToBottom(d, top, bottom);
  d.radius = ui::lerp(a.radius, b.radius, t);
  d.borderColor = ui::lerp(a.borderColor, b.borderColor, t);
  d.borderWidth = ui::lerp(a.borderWidth, b.borderWidth, t);
  d.shadows.clear();
  size_t n = std::max(a.shadows.size(), b.shadows.size());
  for (size_t i = 0; i < n; ++i) {
    // Since i is below the longer length, a side without shadow i can borrow the other's. For
    // example, pressing an inverted button goes from one shadow of opacity 0.45 to none: the
    // missing one counts as the same shadow at opacity 0, so halfway the opacity is about 0.225.
    ui::BoxShadow sa = i < a.shadows.size() ? a.shadows[i] : transparentLike(b.shadows[i]);
    ui::BoxShadow sb = i < b.shadows.size() ? b.shadows[i] : transparentLike(a.shadows[i]);
    d.shadows.push_back(ui::BoxShadow{ui::lerp(sa.color, sb.color, t), ui::lerp(sa.offset, sb.offset, t),
                                      ui::lerp(sa.blurRadius, sb.blurRadius, t), ui::lerp(sa.spread, sb.spread, t)});
  }
  return d;
}

}  // namespace zepo::chrome
