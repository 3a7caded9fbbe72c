// Display names for computer players.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zepo::bot_names {

inline constexpr size_t kPoolSize = 193;

// The fixed table of distinct names (3 to 12 ASCII characters each).
const std::array<std::string_view, kPoolSize>& pool() noexcept;

// n names: the shuffled pool first, then "Bot 194", "Bot 195", ... numbered by
// position. n == 0 draws nothing.
std::vector<std::string> get_random_bots(uint32_t n);

}  // namespace zepo::bot_names
