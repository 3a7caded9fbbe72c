// Forwards every call to another EngineApi and keeps a copy of the last text
// result, so a test can compare what the application read with what the
// engine wrote.
#pragma once

#include <string>

#include "app/game/engine_api.hpp"

namespace zepo::game::testing {

// Holds the inner engine by reference, so that engine must outlive this object. Overrides are
// generated from the symbol list by kind, as in the fake engine.
class RecordingEngine : public EngineApi {
 public:
  explicit RecordingEngine(EngineApi& inner) : inner_(inner) {}

  // This is a separate copy, so it stays readable after the result is freed. The next text call
  // overwrites it, and a null result is stored as an empty string.
  std::string lastResult;
  // Counts text results; the numeric exports and free_string are forwarded without touching it.
  int calls = 0;

#define REC_T(name) \
  char* name(const char* a) override { return keep(inner_.name(a)); }
#define REC_TT(name) \
  char* name(const char* a, const char* b) override { return keep(inner_.name(a, b)); }
#define REC_TS(name) \
  char* name(const char* a, std::uint8_t s) override { return keep(inner_.name(a, s)); }
#define REC_TST(name)                                              \
  char* name(const char* a, std::uint8_t s, const char* b) override { \
    return keep(inner_.name(a, s, b));                             \
  }
#define REC_TSS(name)                                                  \
  char* name(const char* a, std::uint8_t s, std::uint8_t p) override { \
    return keep(inner_.name(a, s, p));                                 \
  }
#define REC_TSN(name)                                                   \
  char* name(const char* a, std::uint8_t s, std::uint32_t n) override { \
    return keep(inner_.name(a, s, n));                                  \
  }
#define REC_N(name) \
  char* name(std::uint32_t n) override { return keep(inner_.name(n)); }
#define REC_NN(name) \
  std::uint32_t name(std::uint32_t n) override { return inner_.name(n); }
#define REC_FREE(name) \
  void name(char* text) override { inner_.name(text); }
#define REC_SYMBOL(name, kind) REC_##kind(name)
  ZEPO_ENGINE_SYMBOLS(REC_SYMBOL)
#undef REC_SYMBOL

 private:
  // The copy is made before the caller gets the pointer and can free it. The same pointer is
  // passed on, so the inner engine still recognises it when free_string comes back.
  char* keep(char* result) {
    ++calls;
    lastResult = result != nullptr ? result : "";
    return result;
  }

  EngineApi& inner_;
};

}  // namespace zepo::game::testing
