// A fixed engine seed for the length of a scope. The engine's random source
// is per thread and keeps a seed until it is cleared: a test that seeds it
// and then stops at a failed assertion would leave its seed to every test run
// after it in the same process. The guard clears it however the scope ends.
#pragma once

#include <dlfcn.h>

#include <cstdint>

namespace engine_seed {

// The calling thread's seed is cleared when the guard goes, however the
// scope is left (a failed ASSERT returns early).
class ClearedOnExit {
 public:
  ClearedOnExit() = default;
  ~ClearedOnExit() {
    if (auto clear = reinterpret_cast<void (*)()>(symbol("clear_engine_rng_seed"))) clear();
  }
  ClearedOnExit(const ClearedOnExit&) = delete;
  ClearedOnExit& operator=(const ClearedOnExit&) = delete;

  // Seeds the calling thread (the seed stays until the guard goes or the
  // next seed); false when the library has no such export.
  static bool seed(std::uint64_t value) {
    auto fn = reinterpret_cast<void (*)(std::uint64_t)>(symbol("seed_engine_rng"));
    if (fn == nullptr) return false;
    fn(value);
    return true;
  }

 private:
  // The engine library is opened once per process; opening the same file
  // again hands back the library the tests already use.
  static void* symbol(const char* name) {
    static void* lib = dlopen(ZEPO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
    return lib != nullptr ? dlsym(lib, name) : nullptr;
  }
};

}  // namespace engine_seed
