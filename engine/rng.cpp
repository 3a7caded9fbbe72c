/*
 * Keeps random generators per thread and turns their 32-bit words into bounded integers, reals and
 * coin flips. A generator makes 16 words at a time from its key and counter, and refills when they
 * are used up. Draws take differing numbers of words, so a seeded run repeats only when the same
 * draws come in the same order.
 */
#include "engine/rng.hpp"

#include <sys/random.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "engine/export.hpp"

namespace zepo::rng {

namespace {

// n must be 1 to 31; 0 would shift by 32, which is undefined.
inline uint32_t rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

inline void quarter(uint32_t* x, int a, int b, int c, int d) {
  x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
  x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
  x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
  x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
}

constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

// The slots are independent: seeding leaves the os generator where it stopped, and it resumes from
// there once the seed is cleared.
struct ThreadSlots {
  std::optional<Generator> seeded;
  std::optional<Generator> os;
};

thread_local ThreadSlots t_slots;

}  // namespace

void chacha_block(const uint32_t input[16], uint32_t output[16], int rounds) noexcept {
  uint32_t x[16];
  std::memcpy(x, input, sizeof x);
  // Each pass does two rounds, first the columns and then the diagonals, so 12 rounds take six
  // passes.
  for (int i = 0; i < rounds; i += 2) {
    quarter(x, 0, 4, 8, 12);
    quarter(x, 1, 5, 9, 13);
    quarter(x, 2, 6, 10, 14);
    quarter(x, 3, 7, 11, 15);
    quarter(x, 0, 5, 10, 15);
    quarter(x, 1, 6, 11, 12);
    quarter(x, 2, 7, 8, 13);
    quarter(x, 3, 4, 9, 14);
  }
  // Adding the input back keeps the block from being run backwards to the state.
  for (int i = 0; i < 16; ++i) output[i] = x[i] + input[i];
}

ChaCha12::ChaCha12(const std::array<uint32_t, 8>& key, uint64_t stream) noexcept {
  for (int i = 0; i < 4; ++i) state_[i] = kSigma[i];
  for (int i = 0; i < 8; ++i) state_[4 + i] = key[i];
  state_[12] = 0;  // block counter, low word
  state_[13] = 0;  // block counter, high word
  state_[14] = static_cast<uint32_t>(stream);
  state_[15] = static_cast<uint32_t>(stream >> 32);
  // These zeros are never handed out: index_ starts at 16, so the first draw refills.
  std::memset(block_, 0, sizeof block_);
}

ChaCha12 ChaCha12::from_seed(uint64_t seed) noexcept {
  // PCG32 (XSH RR) steps, one 32-bit key word each.
  constexpr uint64_t kMul = 6364136223846793005ull;
  constexpr uint64_t kInc = 11634580027462260723ull;
  std::array<uint32_t, 8> key{};
  uint64_t state = seed;
  for (auto& word : key) {
    state = state * kMul + kInc;
    const uint32_t xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    const unsigned rot = static_cast<unsigned>(state >> 59);
    // The mask keeps the left shift in range when rot is 0; both shifts are then 0 and the word is
    // xorshifted unchanged.
    word = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
  }
  return ChaCha12(key);
}

ChaCha12 ChaCha12::from_os() noexcept {
  std::array<uint32_t, 8> key{};
  auto* bytes = reinterpret_cast<unsigned char*>(key.data());
  size_t got = 0;
  // getrandom may deliver fewer bytes than asked for, so each call continues after the bytes
  // already received.
  while (got < sizeof key) {
    const ssize_t n = getrandom(bytes + got, sizeof key - got, 0);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  if (got < sizeof key) {
    // No entropy source answered: fall back to the clock and the thread's
    // identity, which still differ from run to run.
    const uint64_t t = static_cast<uint64_t>(
        std::chrono::high_resolution_clock::now().time_since_epoch().count());
    const uint64_t id = std::hash<std::thread::id>{}(std::this_thread::get_id());
    ChaCha12 fallback = from_seed(t ^ (id * 0x9E3779B97F4A7C15ull));
    return fallback;
  }
  return ChaCha12(key);
}

void ChaCha12::refill() noexcept {
  chacha_block(state_, block_, 12);
  // Advanced after the block is made, so the first block uses counter 0. The carry makes words 12
  // and 13 one 64-bit counter.
  if (++state_[12] == 0) ++state_[13];
  index_ = 0;
}

// The reference points into the thread's slot, so do not hold a seeded one across seed_thread or
// clear_thread_seed.
Generator& current() noexcept {
  ThreadSlots& slots = t_slots;
  if (slots.seeded) return *slots.seeded;
  if (!slots.os) slots.os.emplace(Generator::from_os());
  return *slots.os;
}

void seed_thread(uint64_t seed) noexcept { t_slots.seeded.emplace(Generator::from_seed(seed)); }

void clear_thread_seed() noexcept { t_slots.seeded.reset(); }

uint32_t uniform_below(Generator& g, uint32_t n) noexcept {
  // Lemire's multiply-and-reject: exact, usually one output.
  uint64_t m = static_cast<uint64_t>(g.next_u32()) * n;
  uint32_t low = static_cast<uint32_t>(m);
  if (low < n) {
    // This is 2^32 mod n, the count of low values to reject so that results are equally likely.
    // For n = 6 it is 4, so a low of 0 to 3 draws again; for n = 4 it is 0. Being below n, it need
    // not be computed when low >= n.
    const uint32_t threshold = static_cast<uint32_t>(-n) % n;
    while (low < threshold) {
      m = static_cast<uint64_t>(g.next_u32()) * n;
      low = static_cast<uint32_t>(m);
    }
  }
  return static_cast<uint32_t>(m >> 32);
}

uint32_t uniform_to(Generator& g, uint32_t n) noexcept {
  // Here n + 1 would wrap to 0, and uniform_below would then return 0 every time.
  if (n == UINT32_MAX) return g.next_u32();
  return uniform_below(g, n + 1);
}

uint64_t uniform_index(Generator& g, uint64_t n) noexcept {
  unsigned __int128 m = static_cast<unsigned __int128>(g.next_u64()) * n;
  uint64_t low = static_cast<uint64_t>(m);
  if (low < n) {
    // The unsigned wrap gives 2^64 mod n, the 64-bit counterpart of the threshold in
    // uniform_below.
    const uint64_t threshold = (0 - n) % n;
    while (low < threshold) {
      m = static_cast<unsigned __int128>(g.next_u64()) * n;
      low = static_cast<uint64_t>(m);
    }
  }
  return static_cast<uint64_t>(m >> 64);
}

double uniform_real(Generator& g) noexcept {
  // The largest result is 1 - 2^-53, so 1.0 is never reached; 53 bits fit a double without
  // rounding.
  return static_cast<double>(g.next_u64() >> 11) * 0x1.0p-53;
}

bool fair_bool(Generator& g) noexcept { return g.next_u64() < (uint64_t{1} << 63); }

}  // namespace zepo::rng

// Affects the calling thread only; seeding again with the same value restarts the sequence.
ZEPO_EXPORT void seed_engine_rng(uint64_t seed) noexcept { zepo::rng::seed_thread(seed); }

ZEPO_EXPORT void clear_engine_rng_seed() noexcept { zepo::rng::clear_thread_seed(); }
