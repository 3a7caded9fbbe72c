// The engine's random source.
//
// Every random choice of the engine goes through the calling thread's
// generator: the seeded one when seed_engine_rng installed it on this thread,
// else the thread's own generator seeded from the operating system. Both are
// ChaCha12 stream generators. Draw only through with_rng() or the helpers
// below, never from inside another draw.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zepo::rng {

// The ChaCha block function: rounds is 20, 12 or 8 (a multiple of 2). Takes
// the 16-word input state and writes the 16-word output block.
void chacha_block(const uint32_t input[16], uint32_t output[16], int rounds) noexcept;

// A ChaCha12 generator: a 256-bit key, a 64-bit block counter and a 64-bit
// stream number, its output taken word by word from consecutive blocks.
class ChaCha12 {
 public:
  explicit ChaCha12(const std::array<uint32_t, 8>& key, uint64_t stream = 0) noexcept;
  // Expands a 64-bit seed into the key with a PCG32 sequence.
  static ChaCha12 from_seed(uint64_t seed) noexcept;
  // A generator keyed from the operating system's entropy source.
  static ChaCha12 from_os() noexcept;

  uint32_t next_u32() noexcept {
    if (index_ == 16) refill();
    return block_[index_++];
  }
  uint64_t next_u64() noexcept {
    const uint64_t lo = next_u32();
    const uint64_t hi = next_u32();
    return lo | (hi << 32);
  }

 private:
  void refill() noexcept;

  uint32_t state_[16];
  uint32_t block_[16];
  unsigned index_ = 16;
};

using Generator = ChaCha12;

// The calling thread's current generator (seeded slot, else the OS-seeded one,
// created on first use).
Generator& current() noexcept;

// Runs one draw (or one batch of draws) on the calling thread's generator.
template <class F>
decltype(auto) with_rng(F&& draw) {
  return std::forward<F>(draw)(current());
}

// Installs a generator built from seed in this thread's slot.
void seed_thread(uint64_t seed) noexcept;
// Empties this thread's slot.
void clear_thread_seed() noexcept;

// ---- kinds of draw ----

// Uniform in 0..n-1 from 32-bit outputs (multiply and reject). n >= 1.
uint32_t uniform_below(Generator& g, uint32_t n) noexcept;
// Uniform in 0..n inclusive; 0..2^32-1 takes one output unchanged.
uint32_t uniform_to(Generator& g, uint32_t n) noexcept;
// Uniform list index in 0..n-1 from 64-bit outputs. n >= 1.
uint64_t uniform_index(Generator& g, uint64_t n) noexcept;
// Uniform real in [0, 1): the top 53 bits of one 64-bit output times 2^-53.
double uniform_real(Generator& g) noexcept;
// A fair coin: one 64-bit output below 2^63.
bool fair_bool(Generator& g) noexcept;

// Fisher-Yates from the last position down: j uniform in 0..i inclusive, swap.
// A list of 0 or 1 elements draws nothing.
template <class T>
void shuffle(Generator& g, std::vector<T>& list) noexcept {
  for (size_t i = list.size(); i-- > 1;) {
    const size_t j = i <= UINT32_MAX - 1 ? uniform_to(g, static_cast<uint32_t>(i))
                                          : static_cast<size_t>(uniform_index(g, i + 1));
    using std::swap;
    swap(list[i], list[j]);
  }
}

// Convenience: the same draws on the calling thread's generator.
inline uint32_t draw_below(uint32_t n) { return uniform_below(current(), n); }
inline uint32_t draw_to(uint32_t n) { return uniform_to(current(), n); }
inline uint64_t draw_index(uint64_t n) { return uniform_index(current(), n); }
inline double draw_real() { return uniform_real(current()); }
inline bool draw_bool() { return fair_bool(current()); }
template <class T>
void draw_shuffle(std::vector<T>& list) {
  shuffle(current(), list);
}

}  // namespace zepo::rng
