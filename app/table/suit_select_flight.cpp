#include "app/table/suit_select_flight.hpp"

#include <algorithm>

#include "app/paint/suit_paths.hpp"
#include "app/table/card_faces.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

PromptFlightFrame PromptFlightFrame::at(double t, ui::Point from, ui::Point to, double badgeSize, bool amount) {
  t = std::clamp(t, 0.0, 1.0);
  double e = ui::curves::easeInOutCubic(t);
  double start = std::max(1.4 * badgeSize, 56.0);
  double end = amount ? 28.0 : badgeSize;
  return {ui::lerp(from, to, e), ui::lerp(start, end, e)};
}

NodePtr promptFlightFace(const PromptFlightCargo& cargo, double side) {
  if (cargo.amount && !cargo.suit && !cargo.label) {
    ui::TextStyle style;
    style.size = std::clamp(0.72 * side, 14.0, 42.0);
    style.weight = 900;
    style.color = Color(0xFFFFFFFF);
    style.height = 1.0;
    style.glowColor = Color(0x8CFFFFFF);
    style.glowSigma = 6;
    return make<ui::SizedBox>(side, side, make<ui::Center>(make<ui::Text>(std::to_string(*cargo.amount), style,
                                                                          ui::TextAlign::center)));
  }
  if (cargo.suit) {
    game::Suit s = *cargo.suit;
    bool red = s == game::Suit::h || s == game::Suit::d;
    double glyph = side * 0.62;
    double shift = s == game::Suit::h ? 0.15 * side : s == game::Suit::c ? 0.05 * side : 0.0;
    auto g = suitGlyph(s, glyph, red ? Color(0xFFFF3B5C) : Color(0xFFFFFFFF));
    return make<ui::SizedBox>(side, side, make<ui::Center>(ui::Transform::translate({0, shift * 0.5}, g)));
  }
  std::string text = cargo.label ? *cargo.label : cargo.amount ? std::to_string(*cargo.amount) : "?";
  double size = text == "?" ? std::clamp(0.55 * side, 14.0, 22.0)
                : text.size() < 6 ? std::clamp(0.45 * side, 11.0, 20.0)
                                  : std::clamp(0.32 * side, 9.0, 14.0);
  ui::Decoration ring;
  ring.circle = true;
  ring.borderColor = Color(0xD9FFFFFF);
  ring.borderWidth = 1.5;
  ui::TextStyle style;
  style.size = size;
  style.weight = 800;
  style.color = Color(0xFFFFFFFF);
  return make<ui::SizedBox>(
      side, side,
      make<ui::Stack>(std::vector<NodePtr>{make<ui::Center>(make<ui::SizedBox>(0.9 * side, 0.9 * side, make<ui::Box>(ring))),
                                           make<ui::Center>(make<ui::Text>(text, style, ui::TextAlign::center))},
                      ui::Alignment::center(), ui::StackFit::expand));
}

NodePtr defaultPromptFlight(double t, ui::Point from, ui::Point to, const PromptFlightCargo& cargo,
                            double badgeSize) {
  bool amount = cargo.amount && !cargo.suit && !cargo.label;
  auto f = PromptFlightFrame::at(t, from, to, badgeSize, amount);
  auto square = ui::Positioned::at(f.center, {f.side, f.side}, promptFlightFace(cargo, f.side));
  return make<ui::IgnorePointer>(
      make<ui::Stack>(std::vector<NodePtr>{square}, ui::Alignment::topLeft(), ui::StackFit::expand));
}

}  // namespace zepo::table
