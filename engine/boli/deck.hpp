// The 48-card deck (no twos) and the two ways it is mixed: the full shuffle,
// used once when a match is created, and the light shuffle (two riffles),
// used after a hand that nobody bid.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/boli/types.hpp"

namespace boli::deck {

using types::Card;

inline constexpr uint8_t kLowestRank = 3;
inline constexpr std::size_t kCardsPerSuit = zepo::types::kAce - kLowestRank + 1;  // 12
inline constexpr std::size_t kDeckLength = kCardsPerSuit * types::kSuits.size();  // 48

// S, H, D, C, and within each suit the ranks 3 to 14.
std::vector<Card> fresh_deck();

// A shuffled copy of the cards, with the same draws as the four-seat deck's
// shuffle.
std::vector<Card> shuffled(const std::vector<Card>& cards);

// One riffle of the cards, drawing from the calling thread's random source.
std::vector<Card> riffle(const std::vector<Card>& cards);

// Two riffles in a row.
std::vector<Card> light_shuffle(const std::vector<Card>& cards);

// The top 53 bits of a 64-bit draw as a fraction in [0, 1).
inline double unit_from_bits(uint64_t x) {
  return static_cast<double>(x >> 11) * 0x1.0p-53;
}

// One riffle over any source of 64-bit draws (a callable returning uint64_t).
// One draw places the cut: n / 2 moved by an offset of -3 to 2 and kept in
// 0..n. Then one draw for every card placed while both packets still hold
// cards; each packet gives its cards in their order.
template <class Draw64>
std::vector<Card> riffle_with(const std::vector<Card>& cards, Draw64&& draw) {
  const int64_t n = static_cast<int64_t>(cards.size());
  const double u = unit_from_bits(draw());
  const int64_t offset = static_cast<int64_t>(std::floor((u - 0.5) * 6.0));
  const int64_t cut = std::clamp<int64_t>(n / 2 + offset, 0, n);

  std::vector<Card> out;
  out.reserve(cards.size());
  std::size_t left = 0;
  const std::size_t left_end = static_cast<std::size_t>(cut);
  std::size_t right = left_end;
  const std::size_t right_end = cards.size();
  while (left < left_end || right < right_end) {
    if (left < left_end && right < right_end) {
      if (unit_from_bits(draw()) < 0.5) {
        out.push_back(cards[left++]);
      } else {
        out.push_back(cards[right++]);
      }
    } else if (left < left_end) {
      out.push_back(cards[left++]);
    } else {
      out.push_back(cards[right++]);
    }
  }
  return out;
}

}  // namespace boli::deck
