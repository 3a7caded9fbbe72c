// The one road from the application into the engine library: one wrapper per
// bound export, under a single string contract.
//
// One call: each text argument is copied into a fresh NUL-terminated buffer on
// the C heap, the export is called, its text result is copied into a
// std::string and handed to free_string exactly once, and the argument
// buffers are released, also when any of these steps throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "app/game/engine_api.hpp"

namespace zepo::game {

// Where argument buffers come from; the C heap by default.
struct ArgumentHeap {
  void* (*allocate)(std::size_t) = std::malloc;
  void (*release)(void*) = std::free;
};

class EngineBridge {
 public:
  explicit EngineBridge(EngineApi& api, ArgumentHeap heap = {});

  // The process-wide bridge over the engine library found by the standard
  // search. Rule operations use it unless they are given another bridge.
  static EngineBridge& shared();

  EngineApi& api() const { return *api_; }

  // Seats and the deferral position travel as their low 8 bits; cut indexes,
  // bid amounts, deck lengths and counts as their low 32 bits.
  std::string nativeLegalMovesJson(std::string_view hand, std::string_view leadSuit);
  std::string nativeCurrentTrickLeaderJson(std::string_view trick, std::string_view trump);
  std::string nativeCreateMatchJson(std::string_view players);
  std::string nativeApplyRoundResultJson(std::string_view match);
  std::string nativeGetMatchViewJson(std::string_view match, std::int64_t seat);
  std::string nativeGetPlayerViewJson(std::string_view match, std::int64_t seat);
  std::string nativePlayCardJson(std::string_view round, std::int64_t seat, std::string_view card);
  std::string nativeCutDeckJson(std::string_view round, std::int64_t seat, std::int64_t cutIndex);
  std::string nativeDeclareTrumpJson(std::string_view round, std::int64_t seat, std::string_view suit);
  std::string nativeDeferTrumpJson(std::string_view round, std::int64_t seat, std::int64_t position);
  std::string nativeRevealDeferredTrumpJson(std::string_view round);
  std::string nativeChooseTrumpDecisionJson(std::string_view hand);
  std::string nativeChooseCardLevel1Json(std::string_view view);
  std::string nativeChooseCardLevel2Json(std::string_view view);
  std::string nativeChooseCardLevel3Json(std::string_view view);
  std::string nativeGetRandomBotsJson(std::int64_t n);
  std::int64_t nativeChooseCutPoint(std::int64_t deckLength);

  std::string nativeBoliLegalMovesJson(std::string_view hand, std::string_view leadSuit);
  std::string nativeBoliCurrentTrickLeaderJson(std::string_view trick, std::string_view trump);
  std::string nativeBoliCreateMatchJson(std::string_view players);
  std::string nativeBoliApplyHandResultJson(std::string_view match);
  std::string nativeBoliGetMatchViewJson(std::string_view match, std::int64_t seat);
  std::string nativeBoliGetPlayerViewJson(std::string_view match, std::int64_t seat);
  std::string nativeBoliPlayCardJson(std::string_view round, std::int64_t seat, std::string_view card);
  std::string nativeBoliCutDeckJson(std::string_view round, std::int64_t seat, std::int64_t cutIndex);
  std::string nativeBoliDeclareQueltJson(std::string_view round, std::int64_t seat, std::string_view suit);
  std::string nativeBoliPlaceBidJson(std::string_view round, std::int64_t seat, std::int64_t amount);
  std::string nativeBoliPassBidJson(std::string_view round, std::int64_t seat);
  std::string nativeBoliChooseQueltJson(std::string_view hand);
  std::string nativeBoliChooseCardLevel1Json(std::string_view view);
  std::string nativeBoliChooseCardLevel2Json(std::string_view view);
  std::string nativeBoliChooseCardLevel3Json(std::string_view view);
  std::string nativeBoliChooseBidJson(std::string_view view);
  std::int64_t nativeBoliChooseCut(std::int64_t deckLength);

  // n bot display names from the engine's name table. n < 1 fails with
  // ArgumentError("n", "must be >= 1", n) before any engine call.
  std::vector<std::string> getRandomBots(std::int64_t n);

 private:
  friend class ScopedEngineOverride;

  class Argument;
  std::string take(char* result);

  EngineApi* api_;
  ArgumentHeap heap_;
};

// getRandomBots through the given (by default the process-wide) bridge.
inline std::vector<std::string> getRandomBots(std::int64_t n, EngineBridge& bridge = EngineBridge::shared()) {
  return bridge.getRandomBots(n);
}

// Puts another EngineApi behind EngineBridge::shared() for its own lifetime
// (tests inject fakes and faults this way). Not reentrant across threads.
class ScopedEngineOverride {
 public:
  explicit ScopedEngineOverride(EngineApi& api);
  ~ScopedEngineOverride();
  ScopedEngineOverride(const ScopedEngineOverride&) = delete;
  ScopedEngineOverride& operator=(const ScopedEngineOverride&) = delete;

 private:
  EngineApi* previous_;
};

}  // namespace zepo::game
