/*
 * Turns seat numbers into display text by a linear scan of the roster that compares only the seat
 * field.
 */
#include "app/table/table_texts.hpp"

#include "app/online/match_banners.hpp"
#include "app/online/match_notices.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

std::string tableSeatName(const std::vector<game::PlayerInfo>& roster, std::optional<int> seat) {
  if (!seat) return "?";
  for (const auto& p : roster)
    if (p.seat == *seat) return p.name;
  return "Seat " + std::to_string(*seat);
}

std::string tableKickedToastText(const std::vector<game::PlayerInfo>& roster, int seat, const std::string& reason) {
  std::string name;
  // The last match wins, and a seat missing from the roster passes on an empty name.
  for (const auto& p : roster)
    if (p.seat == seat) name = p.name;
  return online::seatKickedToastText(name, reason);
}

}  // namespace zepo::table
