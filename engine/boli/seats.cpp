/*
 * Picks a seat's two partners by matching the lowest bit: seat 3 gives 1 and 5.
 */
#include "engine/boli/seats.hpp"

namespace boli::seats {

std::array<uint8_t, 2> teammates_of(uint8_t seat) {
  std::array<uint8_t, 2> out{};
  std::size_t n = 0;
  for (uint8_t s = 0; s < kSeats && n < out.size(); ++s) {
    if (s != seat && (s & 1u) == (seat & 1u)) out[n++] = s;
  }
  return out;
}

}  // namespace boli::seats
