// The engine library opened with dlopen, as the application opens it, for the
// engine's tests, benchmarks and tools: opening it, binding an export to a
// function pointer, and calling exports by name with their result strings
// copied out and released.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace engine_lib {

// Opens the library at path (the built one when null). Throws when it cannot.
inline void* open(const char* path = nullptr) {
  void* lib = dlopen(path != nullptr ? path : ZEPO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) throw std::runtime_error(dlerror());
  return lib;
}

// Binds one export to a function pointer. Throws when the library lacks it.
template <class Fn>
void bind(void* lib, Fn& fn, const char* name) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  if (fn == nullptr) throw std::runtime_error(std::string("missing export ") + name);
}

// Exports called by name, the library opened once per process. Json is the
// type results parse into: ordered where the printed key order matters to a
// test, plain where results compare without regard to it.
template <class Json>
class Exports {
 public:
  static Exports& get() {
    static Exports exports;
    return exports;
  }

  void* sym(const char* name) {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = cache_.find(name);
    if (it != cache_.end()) return it->second;
    void* f = nullptr;
    bind(lib_, f, name);
    cache_.emplace(name, f);
    return f;
  }

  // Calls an export that returns a result string; copies it out and frees it.
  template <class... A>
  std::string text(const char* name, A... args) {
    auto fn = reinterpret_cast<char* (*)(A...)>(sym(name));
    char* result = fn(args...);
    std::string out(result);
    free_(result);
    return out;
  }

  template <class... A>
  Json json(const char* name, A... args) {
    return Json::parse(text(name, args...));
  }

  template <class R, class... A>
  R value(const char* name, A... args) {
    auto fn = reinterpret_cast<R (*)(A...)>(sym(name));
    return fn(args...);
  }

  void seed(uint64_t s) { value<void>("seed_engine_rng", s); }
  void clear_seed() { value<void>("clear_engine_rng_seed"); }

  // One raw 32-bit output of the calling thread's generator (a cut over the
  // whole 32-bit range takes one output unchanged).
  uint32_t raw_u32() { return value<uint32_t>("choose_cut_point_ffi", uint32_t{0xFFFFFFFFu}); }
  uint64_t raw_u64() {
    const uint64_t lo = raw_u32();
    const uint64_t hi = raw_u32();
    return lo | (hi << 32);
  }

 private:
  Exports() : lib_(open()) { bind(lib_, free_, "free_string"); }

  void* lib_ = nullptr;
  void (*free_)(char*) = nullptr;
  std::mutex mu_;
  std::map<std::string, void*> cache_;
};

}  // namespace engine_lib
