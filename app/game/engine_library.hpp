// Finding, opening and binding the engine library.
//
// The library is opened once, at the first call that needs it: from the
// working directory and up to five of its ancestors (nearest first), the
// release and then the debug development build output is tried; when none
// exists, the plain library name goes to the dynamic loader. Each symbol is
// looked up by name at its first call and kept; a missing symbol fails only
// its own export. Failures are not remembered: a later call tries the open or
// the lookup again.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/game/engine_api.hpp"

namespace zepo::game {

inline constexpr const char* kEngineLibraryName = "libzepo_engine.so";
// The development build output below each searched directory, release first.
inline constexpr const char* kEngineReleaseFolder = "build/release/engine";
inline constexpr const char* kEngineDebugFolder = "build/debug/engine";
inline constexpr int kEngineSearchDepth = 6;

struct EngineLibrarySearch {
  // The first existing candidate, if any.
  std::optional<std::filesystem::path> found;
  // The directories looked at, nearest first.
  std::vector<std::filesystem::path> searched;
};

// Searches from start upward. Only a file counts as a candidate (a directory
// of the library's name is passed over). A file-system failure while testing a
// candidate ends the search with std::filesystem::filesystem_error.
EngineLibrarySearch searchEngineLibrary(const std::filesystem::path& start);

class DynamicEngine : public EngineApi {
 public:
  struct Options {
    // Where the search starts; the process's working directory by default.
    std::function<std::filesystem::path()> workingDirectory;
    // Opens a path or a plain name; dlopen by default. Throws
    // EngineLoadError (or returns null) on failure.
    std::function<void*(const std::string&)> open;
    // Skips the search and opens exactly this file.
    std::optional<std::filesystem::path> libraryPath;
  };

  DynamicEngine();
  explicit DynamicEngine(Options options);
  DynamicEngine(const DynamicEngine&) = delete;
  DynamicEngine& operator=(const DynamicEngine&) = delete;
  // The library is never closed: bindings stay valid for the process's life.
  ~DynamicEngine() override = default;

  bool isOpen() const { return handle_ != nullptr; }
  // The path (or plain name) the library was opened from.
  const std::string& openedFrom() const { return openedFrom_; }

#define ZEPO_ENGINE_DECLARE_T(name) char* name(const char*) override;
#define ZEPO_ENGINE_DECLARE_TT(name) char* name(const char*, const char*) override;
#define ZEPO_ENGINE_DECLARE_TS(name) char* name(const char*, std::uint8_t) override;
#define ZEPO_ENGINE_DECLARE_TST(name) char* name(const char*, std::uint8_t, const char*) override;
#define ZEPO_ENGINE_DECLARE_TSS(name) char* name(const char*, std::uint8_t, std::uint8_t) override;
#define ZEPO_ENGINE_DECLARE_TSN(name) char* name(const char*, std::uint8_t, std::uint32_t) override;
#define ZEPO_ENGINE_DECLARE_N(name) char* name(std::uint32_t) override;
#define ZEPO_ENGINE_DECLARE_NN(name) std::uint32_t name(std::uint32_t) override;
#define ZEPO_ENGINE_DECLARE_FREE(name) void name(char*) override;
#define ZEPO_ENGINE_DECLARE(name, kind) ZEPO_ENGINE_DECLARE_##kind(name)
  ZEPO_ENGINE_SYMBOLS(ZEPO_ENGINE_DECLARE)
#undef ZEPO_ENGINE_DECLARE

 private:
  void* handle();
  void* symbol(EngineSymbol which);

  Options options_;
  void* handle_ = nullptr;
  std::string openedFrom_;
  std::array<void*, kEngineSymbolCount> symbols_{};
};

}  // namespace zepo::game
