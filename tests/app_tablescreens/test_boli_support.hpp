// The engine library the Boli screen tests run the rules with.
#pragma once

#include <dlfcn.h>

#include <cstdint>

#include "app/game/engine_bridge.hpp"
#include "app/game/engine_library.hpp"

namespace zepo::tablescreens::testing {

inline game::EngineApi& boliTestEngine() {
  static game::DynamicEngine engine([] {
    game::DynamicEngine::Options options;
    options.libraryPath = ZEPO_ENGINE_PATH;
    return options;
  }());
  return engine;
}

// Seeds the engine's random source of this thread (false without the export).
inline bool seedBoliTestEngine(std::uint64_t seed) {
  static auto* fn = [] {
    void* handle = ::dlopen(ZEPO_ENGINE_PATH, RTLD_NOW);
    return reinterpret_cast<void (*)(std::uint64_t)>(handle ? ::dlsym(handle, "seed_engine_rng") : nullptr);
  }();
  if (fn == nullptr) return false;
  fn(seed);
  return true;
}

}  // namespace zepo::tablescreens::testing
