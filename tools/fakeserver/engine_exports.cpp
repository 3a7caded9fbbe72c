#include "tools/fakeserver/engine_exports.hpp"

#include <dlfcn.h>

#include <stdexcept>

namespace zepo::fakeserver {

EngineExports::EngineExports(const std::string& path) {
  lib_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib_ == nullptr) throw std::runtime_error(std::string("cannot open the engine library: ") + dlerror());
  free_ = reinterpret_cast<void (*)(char*)>(sym("free_string"));
}

// The library stays loaded: its match registries live for the whole process,
// and unloading it would drop them unreleased.
EngineExports::~EngineExports() = default;

void* EngineExports::sym(const char* name) {
  auto it = cache_.find(name);
  if (it != cache_.end()) return it->second;
  void* f = dlsym(lib_, name);
  if (f == nullptr) throw std::runtime_error(std::string("the engine library lacks ") + name);
  cache_.emplace(name, f);
  return f;
}

}  // namespace zepo::fakeserver
