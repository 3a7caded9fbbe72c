/*
 * Derives table sizes and positions from plain numbers and keeps no state. The window's size alone
 * decides the metrics, which can also be taken from a node's tree. The trick functions give paint
 * order, card offsets and easing.
 */
#include "app/table/game_layout.hpp"

#include <algorithm>
#include <cmath>

namespace zepo::table {

GameLayout GameLayout::forWindow(Size window) {
  double s = std::min(window.width, window.height);
  double l = std::max(window.width, window.height);
  double f = std::min(s / 390.0, l / 700.0);
  GameLayout g;
  g.scale = std::clamp(f, 0.72, 1.0);
  g.avatarScale = std::clamp(f, 1.0, 1.25);
  bool roomy = s >= 360;
  g.badgeSize = roomy ? 36 : 42;
  g.badgeGap = roomy ? 14 : 10;
  double room = std::max(0.0, std::max(0.0, window.width - 92) - g.badgeSize - 2 * g.badgeGap);
  // At a width of 390, room is 234 and 117 / 170 is 0.69, so the lower bound holds d at 0.96875
  // and a dot is 15.5.
  double d = std::clamp(std::min(1.0, room / 2 / 170), 0.96875, 1.0);
  g.dotSize = 16 * d;
  g.dotGap = 6 * d;
  return g;
}

GameLayout GameLayout::of(const ui::Node& node) {
  if (node.tree()) {
    Size s = node.tree()->size();
    if (s.width > 0 && s.height > 0) return forWindow(s);
  }
  return forWindow({390, 844});
}

std::vector<int> trickCardPaintOrder(const std::vector<int>& playSeats, const std::vector<int>& seats) {
  auto playIndex = [&](int seat) -> int {
    auto it = std::find(playSeats.begin(), playSeats.end(), seat);
    return it == playSeats.end() ? -1 : int(it - playSeats.begin());
  };
  std::vector<int> out = seats;
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
    int ia = playIndex(a), ib = playIndex(b);
    // Two unplayed seats compare equal, so the stable sort keeps their order: plays {2, 0} over
    // seats {0, 1, 2, 3} give {1, 3, 2, 0}.
    if (ia < 0 || ib < 0) return ia < 0 && ib >= 0;
    return ia < ib;
  });
  return out;
}

Point trickSlotOffset(const CardSize& card, Alignment alignment, Size area) {
  double d = std::hypot(alignment.x, alignment.y);
  if (d < 0.000001) return {0, 0};
  // The step doubles as the shorter side grows from 360 to 520: for a 60 x 84 card and alignment
  // {0, 1}, y goes from 94 to 188.
  double t = std::clamp((std::min(area.width, area.height) - 360) / 160, 0.0, 1.0);
  double reachX = std::max(0.0, (area.width - card.width) / 2 + 0.4 * card.width);
  double reachY = std::max(0.0, (area.height - card.height) / 2 + 0.4 * card.height);
  double gx = std::min((card.width + 10) * (t + 1), reachX);
  double gy = std::min((card.height + 10) * (t + 1), reachY);
  return {alignment.x / d * gx, alignment.y / d * gy};
}

double TrickFlyCurve::operator()(double t) const {
  double u = 1 - t;
  return t * t * t * (1 - t * t) + t * t * (1 - u * u * u);
}

}  // namespace zepo::table
