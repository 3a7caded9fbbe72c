// Seat arithmetic of the six-seat table. Play, the deal, the bidding and the
// dealer all move upwards: the next seat after s is (s + 1) mod 6.
#pragma once

#include <array>
#include <cstdint>

namespace boli::seats {

inline constexpr uint8_t kSeats = 6;

inline constexpr uint8_t team_of(uint8_t seat) { return seat & 1u; }

// The seat n steps on from seat. Inside the engine every seat is already in
// 0 to 5, so the sum is taken without wrapping.
inline constexpr uint8_t seat_after(uint8_t seat, unsigned n) {
  return static_cast<uint8_t>((static_cast<unsigned>(seat) + n) % kSeats);
}

inline constexpr uint8_t next_seat(uint8_t seat) { return seat_after(seat, 1); }

// The two other seats of the seat's team, ascending.
std::array<uint8_t, 2> teammates_of(uint8_t seat);

// The exported forms compute on 8-bit values: the sum wraps at 256 before the
// remainder by 6 is taken (256 is not a multiple of 6).
inline constexpr uint8_t right_of_u8(uint8_t seat) {
  return static_cast<uint8_t>(static_cast<uint8_t>(seat + 1u) % kSeats);
}
inline constexpr uint8_t seat_after_u8(uint8_t seat, uint8_t n) {
  return static_cast<uint8_t>(static_cast<uint8_t>(seat + n) % kSeats);
}

}  // namespace boli::seats
