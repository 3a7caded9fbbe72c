// Texts both table screens show about their seats: a seat's name and the
// toast for another seat's removal (shown with TopToastSlot, top_toast.hpp).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/game/cards.hpp"
#include "app/ui/node.hpp"

namespace zepo::table {

// "?" for no seat; the roster name of the seat; else "Seat " and its number.
std::string tableSeatName(const std::vector<game::PlayerInfo>& roster, std::optional<int> seat);

// "<name> got kicked", with " (inactivity)" for that reason; "A player" for a
// seat that is not in the roster.
std::string tableKickedToastText(const std::vector<game::PlayerInfo>& roster, int seat, const std::string& reason);

inline constexpr const char* kKickToastKey = "table-kick-toast";

}  // namespace zepo::table
