/*
 * Turns application calls into engine calls through wrappers stamped out by macros, one macro per
 * C signature that takes text. Text arguments go in as Argument locals, numbers through low8 and
 * low32, and text results come back through take. The engine is reached by the api_ pointer, which
 * ScopedEngineOverride swaps on the shared bridge. Because take reads that pointer again after the
 * export returns, a swap during a call would hand the text to an engine that did not make it.
 */
#include "app/game/engine_bridge.hpp"

#include <cstring>
#include <new>

#include "app/game/engine_library.hpp"
#include "app/game/errors.hpp"
#include "app/game/json_io.hpp"

namespace zepo::game {

// One text argument: a NUL-terminated copy on the argument heap, released
// when the call is over, however it ends.
class EngineBridge::Argument {
 public:
  // Takes one byte more than the text, so "abc" needs 4 bytes and an empty text still gets 1 for
  // its terminator. If allocation fails the constructor throws, the destructor does not run and
  // release is not called. heap_ refers to the bridge's own member, so an Argument must not
  // outlive the bridge.
  Argument(const ArgumentHeap& heap, std::string_view text) : heap_(heap) {
    data_ = static_cast<char*>(heap_.allocate(text.size() + 1));
    if (data_ == nullptr) throw std::bad_alloc();
    std::memcpy(data_, text.data(), text.size());
    data_[text.size()] = '\0';
  }
  ~Argument() { heap_.release(data_); }
  Argument(const Argument&) = delete;
  Argument& operator=(const Argument&) = delete;

  const char* get() const { return data_; }

 private:
  const ArgumentHeap& heap_;
  char* data_ = nullptr;
};

EngineBridge::EngineBridge(EngineApi& api, ArgumentHeap heap) : api_(&api), heap_(heap) {}

// Creating the pair does not load the library; DynamicEngine waits for a call that needs it, so an
// override can be installed without the library being present.
EngineBridge& EngineBridge::shared() {
  // Both live for the whole process: the library is never unloaded.
  static auto* engine = new DynamicEngine();
  static auto* bridge = new EngineBridge(*engine);
  return *bridge;
}

// A null result becomes a TypeError; the handler then passes that null to free_string, which by
// the interface's rule ignores it.
std::string EngineBridge::take(char* result) {
  std::string copy;
  try {
    if (result == nullptr) throw TypeError("engine returned no text");
    copy.assign(result);
  } catch (...) {
    api_->free_string(result);
    throw;
  }
  // Stays outside the try block: a throw from free_string here must not reach the handler, which
  // would release the same text again.
  api_->free_string(result);
  return copy;
}

namespace {

// Reduces modulo 256: 3 stays 3, 258 becomes 2 and -1 becomes 255.
std::uint8_t low8(std::int64_t value) { return static_cast<std::uint8_t>(value); }
std::uint32_t low32(std::int64_t value) { return static_cast<std::uint32_t>(value); }

}  // namespace

#define ZEPO_BRIDGE_T(wrapper, symbol)                   \
  std::string EngineBridge::wrapper(std::string_view a) { \
    Argument arg(heap_, a);                               \
    return take(api_->symbol(arg.get()));                 \
  }
// If the second copy cannot be allocated, the first is still released and the export is not
// called.
#define ZEPO_BRIDGE_TT(wrapper, symbol)                                      \
  std::string EngineBridge::wrapper(std::string_view a, std::string_view b) { \
    Argument first(heap_, a);                                                \
    Argument second(heap_, b);                                               \
    return take(api_->symbol(first.get(), second.get()));                    \
  }
#define ZEPO_BRIDGE_TS(wrapper, symbol)                                     \
  std::string EngineBridge::wrapper(std::string_view a, std::int64_t seat) { \
    Argument arg(heap_, a);                                                 \
    return take(api_->symbol(arg.get(), low8(seat)));                       \
  }
#define ZEPO_BRIDGE_TST(wrapper, symbol)                                                      \
  std::string EngineBridge::wrapper(std::string_view a, std::int64_t seat, std::string_view b) { \
    Argument first(heap_, a);                                                                 \
    Argument second(heap_, b);                                                                \
    return take(api_->symbol(first.get(), low8(seat), second.get()));                         \
  }
#define ZEPO_BRIDGE_TSS(wrapper, symbol)                                                     \
  std::string EngineBridge::wrapper(std::string_view a, std::int64_t seat, std::int64_t p) { \
    Argument arg(heap_, a);                                                                  \
    return take(api_->symbol(arg.get(), low8(seat), low8(p)));                               \
  }
// Wrappers of this kind have the same parameters as TSS ones, so the compiler accepts either
// macro. The choice must follow the kind in the symbol list: under TSS a cut index of 300 would
// arrive as 44.
#define ZEPO_BRIDGE_TSN(wrapper, symbol)                                                     \
  std::string EngineBridge::wrapper(std::string_view a, std::int64_t seat, std::int64_t n) { \
    Argument arg(heap_, a);                                                                  \
    return take(api_->symbol(arg.get(), low8(seat), low32(n)));                              \
  }

ZEPO_BRIDGE_TT(nativeLegalMovesJson, legal_moves_json)
ZEPO_BRIDGE_TT(nativeCurrentTrickLeaderJson, current_trick_leader_json)
ZEPO_BRIDGE_T(nativeCreateMatchJson, create_match_json)
ZEPO_BRIDGE_T(nativeApplyRoundResultJson, apply_round_result_json)
ZEPO_BRIDGE_TS(nativeGetMatchViewJson, get_match_view_json)
ZEPO_BRIDGE_TS(nativeGetPlayerViewJson, get_player_view_json)
ZEPO_BRIDGE_TST(nativePlayCardJson, play_card_json)
ZEPO_BRIDGE_TSN(nativeCutDeckJson, cut_deck_json)
ZEPO_BRIDGE_TST(nativeDeclareTrumpJson, declare_trump_json)
ZEPO_BRIDGE_TSS(nativeDeferTrumpJson, defer_trump_json)
ZEPO_BRIDGE_T(nativeRevealDeferredTrumpJson, reveal_deferred_trump_json)
ZEPO_BRIDGE_T(nativeChooseTrumpDecisionJson, choose_trump_decision_json)
ZEPO_BRIDGE_T(nativeChooseCardLevel1Json, choose_card_level1_json)
ZEPO_BRIDGE_T(nativeChooseCardLevel2Json, choose_card_level2_json)
ZEPO_BRIDGE_T(nativeChooseCardLevel3Json, choose_card_level3_json)

ZEPO_BRIDGE_TT(nativeBoliLegalMovesJson, boli_legal_moves_json)
ZEPO_BRIDGE_TT(nativeBoliCurrentTrickLeaderJson, boli_current_trick_leader_json)
ZEPO_BRIDGE_T(nativeBoliCreateMatchJson, boli_create_match_json)
ZEPO_BRIDGE_T(nativeBoliApplyHandResultJson, boli_apply_hand_result_json)
ZEPO_BRIDGE_TS(nativeBoliGetMatchViewJson, boli_get_match_view_json)
ZEPO_BRIDGE_TS(nativeBoliGetPlayerViewJson, boli_get_player_view_json)
ZEPO_BRIDGE_TST(nativeBoliPlayCardJson, boli_play_card_json)
ZEPO_BRIDGE_TSN(nativeBoliCutDeckJson, boli_cut_deck_json)
ZEPO_BRIDGE_TST(nativeBoliDeclareQueltJson, boli_declare_quelt_json)
ZEPO_BRIDGE_TSN(nativeBoliPlaceBidJson, boli_place_bid_json)
ZEPO_BRIDGE_TS(nativeBoliPassBidJson, boli_pass_bid_json)
ZEPO_BRIDGE_T(nativeBoliChooseQueltJson, boli_choose_quelt_json)
ZEPO_BRIDGE_T(nativeBoliChooseCardLevel1Json, boli_choose_card_level1_json)
ZEPO_BRIDGE_T(nativeBoliChooseCardLevel2Json, boli_choose_card_level2_json)
ZEPO_BRIDGE_T(nativeBoliChooseCardLevel3Json, boli_choose_card_level3_json)
ZEPO_BRIDGE_T(nativeBoliChooseBidJson, boli_choose_bid_json)

std::string EngineBridge::nativeGetRandomBotsJson(std::int64_t n) {
  return take(api_->get_random_bots_json(low32(n)));
}

std::int64_t EngineBridge::nativeChooseCutPoint(std::int64_t deckLength) {
  // No text comes back, so take is not involved; widening the unsigned 32-bit result keeps it
  // non-negative.
  return api_->choose_cut_point_ffi(low32(deckLength));
}

std::int64_t EngineBridge::nativeBoliChooseCut(std::int64_t deckLength) {
  return api_->boli_choose_cut_ffi(low32(deckLength));
}

std::vector<std::string> EngineBridge::getRandomBots(std::int64_t n) {
  if (n < 1) throw ArgumentError("n", "must be >= 1", n);
  // Names keep the reply's order and number, duplicates included. A reply of another shape ends in
  // a TypeError, and one element that is not text discards the names already read.
  Json reply = parseJson(nativeGetRandomBotsJson(n));
  expectList(reply, "bot names");
  std::vector<std::string> names;
  names.reserve(reply.size());
  for (const Json& name : reply) names.push_back(expectString(name, "bot name"));
  return names;
}

// The old pointer must be read before the body replaces it. Nested overrides have to end in
// reverse order, so that each puts back the one it found, and api must outlive the override.
ScopedEngineOverride::ScopedEngineOverride(EngineApi& api)
    : previous_(EngineBridge::shared().api_) {
  EngineBridge::shared().api_ = &api;
}

ScopedEngineOverride::~ScopedEngineOverride() { EngineBridge::shared().api_ = previous_; }

}  // namespace zepo::game
