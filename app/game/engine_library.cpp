/*
 * Implements the engine interface on top of a shared library that is loaded lazily. A call to an
 * export asks symbol for its address, symbol asks handle for the library on a first lookup, and
 * handle runs the directory search unless a path was given. Results are stored in handle_ and
 * symbols_ after success, so later calls skip the work and a failed step leaves nothing behind.
 */
#include "app/game/engine_library.hpp"

#include <dlfcn.h>

#include <system_error>

#include "app/game/errors.hpp"

namespace zepo::game {

// The names come from the same macro list as the enumerators, so position and enumerator value
// agree however the list is edited.
const char* engineSymbolName(EngineSymbol symbol) {
  static constexpr const char* kNames[] = {
#define ZEPO_ENGINE_NAME(name, kind) #name,
      ZEPO_ENGINE_SYMBOLS(ZEPO_ENGINE_NAME)
#undef ZEPO_ENGINE_NAME
  };
  return kNames[static_cast<int>(symbol)];
}

EngineLibrarySearch searchEngineLibrary(const std::filesystem::path& start) {
  namespace fs = std::filesystem;
  EngineLibrarySearch search;
  fs::path dir = start.lexically_normal();
  // A trailing slash leaves an empty last component, and the parent of "/a/b/" is "/a/b". Without
  // this step the same directory would be searched twice and use up one level.
  if (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();
  for (int level = 0; level < kEngineSearchDepth; ++level) {
    search.searched.push_back(dir);
    for (const char* folder : {kEngineReleaseFolder, kEngineDebugFolder}) {
      fs::path candidate = dir / folder / kEngineLibraryName;
      std::error_code error;
      fs::file_status status = fs::status(candidate, error);
      // A missing entry (or a missing folder on the way) is simply not there;
      // any other failure ends the search.
      if (error && status.type() != fs::file_type::not_found) {
        throw fs::filesystem_error("engine library search", candidate, error);
      }
      // Only a file counts: a directory of that name is passed over.
      if (fs::exists(status) && !fs::is_directory(status)) {
        search.found = candidate;
        return search;
      }
    }
    // The root is its own parent, which ends the climb early: from "/a/b" the loop visits "/a/b",
    // "/a" and "/", then stops after three of its six levels.
    fs::path parent = dir.parent_path();
    if (parent == dir) break;
    dir = parent;
  }
  return search;
}

namespace {

void* openWithLoader(const std::string& nameOrPath) {
  // RTLD_NOW makes unresolved functions fail here, where they can be reported, and not in the
  // middle of a later call. RTLD_LOCAL keeps the library's symbols from resolving references in
  // libraries loaded afterwards.
  void* handle = dlopen(nameOrPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* error = dlerror();
    throw EngineLoadError(error != nullptr ? error : "cannot open " + nameOrPath);
  }
  return handle;
}

}  // namespace

DynamicEngine::DynamicEngine() : DynamicEngine(Options{}) {}

// Fills in both callbacks when they are empty, so handle can call them without checking.
DynamicEngine::DynamicEngine(Options options) : options_(std::move(options)) {
  if (!options_.workingDirectory) {
    options_.workingDirectory = [] { return std::filesystem::current_path(); };
  }
  if (!options_.open) options_.open = openWithLoader;
}

void* DynamicEngine::handle() {
  if (handle_ != nullptr) return handle_;
  std::string target;
  if (options_.libraryPath) {
    target = options_.libraryPath->string();
  } else {
    EngineLibrarySearch search = searchEngineLibrary(options_.workingDirectory());
    target = search.found ? search.found->string() : std::string(kEngineLibraryName);
  }
  void* opened = options_.open(target);
  if (opened == nullptr) throw EngineLoadError("cannot open " + target);
  // Set after the open has succeeded, so a throw or a null above leaves isOpen false and the next
  // call starts with a fresh search.
  handle_ = opened;
  openedFrom_ = target;
  return handle_;
}

void* DynamicEngine::symbol(EngineSymbol which) {
  void*& slot = symbols_[static_cast<int>(which)];
  if (slot != nullptr) return slot;
  void* lib = handle();
  // Clears any earlier loader error, so that the text read after a failed lookup belongs to this
  // lookup.
  dlerror();
  void* found = dlsym(lib, engineSymbolName(which));
  if (found == nullptr) {
    const char* error = dlerror();
    throw EngineLoadError(std::string("engine symbol ") + engineSymbolName(which) +
                          " not found" + (error != nullptr ? std::string(": ") + error : ""));
  }
  slot = found;
  return slot;
}

// dlsym returns an untyped address, so nothing checks the cast: the kind in the symbol list must
// match the export's real C signature.
#define ZEPO_ENGINE_FN(name, kind) \
  reinterpret_cast<engine_sig::kind>(symbol(EngineSymbol::name))
#define ZEPO_ENGINE_DEFINE_T(name) \
  char* DynamicEngine::name(const char* a) { return ZEPO_ENGINE_FN(name, T)(a); }
#define ZEPO_ENGINE_DEFINE_TT(name) \
  char* DynamicEngine::name(const char* a, const char* b) { return ZEPO_ENGINE_FN(name, TT)(a, b); }
#define ZEPO_ENGINE_DEFINE_TS(name) \
  char* DynamicEngine::name(const char* a, std::uint8_t s) { return ZEPO_ENGINE_FN(name, TS)(a, s); }
#define ZEPO_ENGINE_DEFINE_TST(name)                                  \
  char* DynamicEngine::name(const char* a, std::uint8_t s, const char* b) { \
    return ZEPO_ENGINE_FN(name, TST)(a, s, b);                        \
  }
#define ZEPO_ENGINE_DEFINE_TSS(name)                                        \
  char* DynamicEngine::name(const char* a, std::uint8_t s, std::uint8_t p) { \
    return ZEPO_ENGINE_FN(name, TSS)(a, s, p);                              \
  }
#define ZEPO_ENGINE_DEFINE_TSN(name)                                         \
  char* DynamicEngine::name(const char* a, std::uint8_t s, std::uint32_t n) { \
    return ZEPO_ENGINE_FN(name, TSN)(a, s, n);                               \
  }
#define ZEPO_ENGINE_DEFINE_N(name) \
  char* DynamicEngine::name(std::uint32_t n) { return ZEPO_ENGINE_FN(name, N)(n); }
#define ZEPO_ENGINE_DEFINE_NN(name) \
  std::uint32_t DynamicEngine::name(std::uint32_t n) { return ZEPO_ENGINE_FN(name, NN)(n); }
// free_string of null does nothing, so it must not open the library either.
#define ZEPO_ENGINE_DEFINE_FREE(name)        \
  void DynamicEngine::name(char* text) {     \
    if (text == nullptr) return;             \
    ZEPO_ENGINE_FN(name, FREE)(text);        \
  }
// Pastes the kind onto the macro name, so X(cut_deck_json, TSN) expands to
// ZEPO_ENGINE_DEFINE_TSN(cut_deck_json). A new kind needs such a macro here, one for the
// declaration and an alias in engine_sig.
#define ZEPO_ENGINE_DEFINE(name, kind) ZEPO_ENGINE_DEFINE_##kind(name)
ZEPO_ENGINE_SYMBOLS(ZEPO_ENGINE_DEFINE)
#undef ZEPO_ENGINE_DEFINE

}  // namespace zepo::game
