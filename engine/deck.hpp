// Quelt's 52-card deck.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/types.hpp"

namespace zepo::deck {

inline constexpr uint8_t kLowestRank = 2;
inline constexpr std::size_t kCardsPerSuit = types::kAce - kLowestRank + 1;  // 13
inline constexpr std::size_t kDeckLength = kCardsPerSuit * types::kSuits.size();  // 52

// The 52 cards, suits in the order S, H, D, C, ranks 2 to 14 within each.
std::vector<types::Card> fresh_deck();

// A shuffled copy (one shuffle draw; 0 or 1 cards draw nothing).
std::vector<types::Card> shuffled(const std::vector<types::Card>& cards);

}  // namespace zepo::deck
