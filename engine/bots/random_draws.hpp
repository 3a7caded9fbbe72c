// The computer players' random decisions, written over a source of raw
// generator outputs so that the arithmetic can be checked with any source.
//
// In the library the source is the calling thread's engine random source; only
// the level-1 card pick, the cut point and the defer position draw.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zepo::bots::draws {

// How often a level-1 player plays a random legal card instead of its rules.
inline constexpr double kRandomPickChance = 0.15;
// The two positions at which a deferred trump is revealed.
inline constexpr uint8_t kDeferRevealEarly = 11;
inline constexpr uint8_t kDeferRevealLate = 13;

// The level-1 random pick over n >= 1 legal cards: one 64-bit value decides
// whether to pick at all (probability 0.15); if so, an index in 0..n-1 drawn
// by widening multiplication with rejection.
template <class Next64>
std::optional<std::size_t> random_pick(std::size_t n, Next64&& next_u64) {
  const uint64_t v = next_u64();
  const double u = static_cast<double>(v >> 11) * 0x1p-53;
  if (!(u < kRandomPickChance)) return std::nullopt;
  const uint64_t range = n;
  const int z = __builtin_clzll(range);
  const uint64_t zone = (range << z) - 1;
  for (;;) {
    const uint64_t w = next_u64();
    const unsigned __int128 product = static_cast<unsigned __int128>(w) * range;
    if (static_cast<uint64_t>(product) <= zone) return static_cast<std::size_t>(product >> 64);
  }
}

// A uniform cut index in 0..=n, by the 32-bit uniform range rule.
template <class Next32>
uint32_t cut_point(uint32_t n, Next32&& next_u32) {
  const uint32_t range = n + 1u;
  if (range == 0) return next_u32();
  const uint32_t zone = (range << __builtin_clz(range)) - 1u;
  for (;;) {
    const uint32_t v = next_u32();
    const uint64_t product = static_cast<uint64_t>(v) * range;
    if (static_cast<uint32_t>(product) <= zone) return static_cast<uint32_t>(product >> 32);
  }
}

// The defer position: 11 when one 64-bit value has its top bit clear, else 13.
template <class Next64>
uint8_t defer_position(Next64&& next_u64) {
  return next_u64() < (uint64_t{1} << 63) ? kDeferRevealEarly : kDeferRevealLate;
}

}  // namespace zepo::bots::draws
