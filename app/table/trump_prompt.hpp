// The trump game's trump chooser, shown to the hakem after the cut: the four
// suits and the choice to defer the trump to the 11th or 13th card, without
// an asker. The screen turns a suit into a declaration and a position into a
// deferral.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/table/suit_select.hpp"

namespace zepo::table {

inline constexpr const char* kTrumpPromptTitle = "Choose the trump";
inline constexpr const char* kTrumpPromptSubtitle = "This suit beats every other suit this round";

std::shared_ptr<SuitSelectPrompt> TrumpPrompt(std::function<void(game::Suit)> onSuit,
                                              std::function<void(int position)> onDefer,
                                              std::optional<std::string> badgeKey);

}  // namespace zepo::table
