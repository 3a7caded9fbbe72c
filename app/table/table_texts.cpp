#include "app/table/table_texts.hpp"

#include "app/online/match_notices.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

namespace {
constexpr ui::Color kToastColor = ui::Color(0xE6161A20);
constexpr ui::Color kToastText = ui::Color(0xFFF2F0EB);
constexpr double kToastTop = 12;
constexpr double kToastRadius = 12;
}  // namespace

std::string tableSeatName(const std::vector<game::PlayerInfo>& roster, std::optional<int> seat) {
  if (!seat) return "?";
  for (const auto& p : roster)
    if (p.seat == *seat) return p.name;
  return "Seat " + std::to_string(*seat);
}

std::string tableKickedToastText(const std::vector<game::PlayerInfo>& roster, int seat, const std::string& reason) {
  std::string name;
  for (const auto& p : roster)
    if (p.seat == seat) name = p.name;
  return online::seatKickedToastText(name, reason);
}

ui::NodePtr tableKickToast(const std::string& text) {
  ui::Decoration d;
  d.color = kToastColor;
  d.radius = kToastRadius;
  auto box = ui::make<ui::Box>(
      d, ui::make<ui::Text>(text, ui::TextStyle{}.with(14, 600, kToastText), ui::TextAlign::center),
      ui::EdgeInsets::symmetric(16, 10));
  box->setKey(kKickToastKey);
  return ui::make<ui::Positioned>(
      ui::Positioned::Edges{0.0, kToastTop, 0.0, {}, {}, {}},
      ui::make<ui::IgnorePointer>(ui::make<ui::Align>(ui::Alignment::topCenter(), box, std::nullopt, 1.0)));
}

}  // namespace zepo::table
