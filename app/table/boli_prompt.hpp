// Boli's trump prompt: shown to the bidder once another player could not
// follow suit and asked for trump; it grows out of that player's chip.
#pragma once

#include <memory>

#include "app/table/suit_select.hpp"

namespace zepo::table {

// A suit chooser titled "You're asked for trump" / "Choose the trump suit",
// with the four suits only.
std::shared_ptr<SuitSelectPrompt> BoliQueltPrompt(std::function<void(game::Suit)> onSuit,
                                                  std::optional<std::string> badgeKey,
                                                  std::optional<std::string> askerKey);

}  // namespace zepo::table
