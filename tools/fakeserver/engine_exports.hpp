// The engine library opened with dlopen, and the handle-registry exports the
// fake server drives matches with. One instance per server; result strings
// are copied out, parsed and released.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

namespace zepo::fakeserver {

using Json = nlohmann::json;

class EngineExports {
 public:
  // Opens the library at `path`; throws std::runtime_error when it cannot or
  // when an export is missing.
  explicit EngineExports(const std::string& path);
  ~EngineExports();
  EngineExports(const EngineExports&) = delete;
  EngineExports& operator=(const EngineExports&) = delete;

  // Calls an export that returns a JSON result string.
  template <class... A>
  Json json(const char* name, A... args) {
    auto fn = reinterpret_cast<char* (*)(A...)>(sym(name));
    char* result = fn(args...);
    std::string text(result);
    free_(result);
    return Json::parse(text);
  }

  // Calls an export that returns nothing.
  template <class... A>
  void call(const char* name, A... args) {
    auto fn = reinterpret_cast<void (*)(A...)>(sym(name));
    fn(args...);
  }

 private:
  void* sym(const char* name);

  void* lib_ = nullptr;
  void (*free_)(char*) = nullptr;
  std::map<std::string, void*> cache_;
};

}  // namespace zepo::fakeserver
