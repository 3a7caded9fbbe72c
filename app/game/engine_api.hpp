// The 35 symbols of the engine library that the application binds, as one
// abstract interface. DynamicEngine binds them from the shared library; tests
// put fakes behind the same interface to count strings or inject faults.
//
// Text results are owned by the engine until given to free_string; text
// arguments stay the caller's.
#pragma once

#include <cstdint>

namespace zepo::game {

// X(name, kind) for every bound symbol. Kinds by C signature:
//   T    char*(const char*)
//   TT   char*(const char*, const char*)
//   TS   char*(const char*, uint8_t)
//   TST  char*(const char*, uint8_t, const char*)
//   TSS  char*(const char*, uint8_t, uint8_t)
//   TSN  char*(const char*, uint8_t, uint32_t)
//   N    char*(uint32_t)
//   NN   uint32_t(uint32_t)
//   FREE void(char*)
#define ZEPO_ENGINE_SYMBOLS(X)                 \
  X(create_match_json, T)                      \
  X(boli_create_match_json, T)                 \
  X(apply_round_result_json, T)                \
  X(boli_apply_hand_result_json, T)            \
  X(reveal_deferred_trump_json, T)             \
  X(choose_trump_decision_json, T)             \
  X(choose_card_level1_json, T)                \
  X(choose_card_level2_json, T)                \
  X(choose_card_level3_json, T)                \
  X(boli_choose_card_level1_json, T)           \
  X(boli_choose_card_level2_json, T)           \
  X(boli_choose_card_level3_json, T)           \
  X(boli_choose_quelt_json, T)                 \
  X(boli_choose_bid_json, T)                   \
  X(legal_moves_json, TT)                      \
  X(boli_legal_moves_json, TT)                 \
  X(current_trick_leader_json, TT)             \
  X(boli_current_trick_leader_json, TT)        \
  X(get_match_view_json, TS)                   \
  X(boli_get_match_view_json, TS)              \
  X(get_player_view_json, TS)                  \
  X(boli_get_player_view_json, TS)             \
  X(boli_pass_bid_json, TS)                    \
  X(play_card_json, TST)                       \
  X(boli_play_card_json, TST)                  \
  X(declare_trump_json, TST)                   \
  X(boli_declare_quelt_json, TST)              \
  X(defer_trump_json, TSS)                     \
  X(cut_deck_json, TSN)                        \
  X(boli_cut_deck_json, TSN)                   \
  X(boli_place_bid_json, TSN)                  \
  X(get_random_bots_json, N)                   \
  X(choose_cut_point_ffi, NN)                  \
  X(boli_choose_cut_ffi, NN)                   \
  X(free_string, FREE)

namespace engine_sig {
using T = char* (*)(const char*);
using TT = char* (*)(const char*, const char*);
using TS = char* (*)(const char*, std::uint8_t);
using TST = char* (*)(const char*, std::uint8_t, const char*);
using TSS = char* (*)(const char*, std::uint8_t, std::uint8_t);
using TSN = char* (*)(const char*, std::uint8_t, std::uint32_t);
using N = char* (*)(std::uint32_t);
using NN = std::uint32_t (*)(std::uint32_t);
using FREE = void (*)(char*);
}  // namespace engine_sig

enum class EngineSymbol {
#define ZEPO_ENGINE_ENUM(name, kind) name,
  ZEPO_ENGINE_SYMBOLS(ZEPO_ENGINE_ENUM)
#undef ZEPO_ENGINE_ENUM
};

inline constexpr int kEngineSymbolCount = 0
#define ZEPO_ENGINE_COUNT(name, kind) +1
    ZEPO_ENGINE_SYMBOLS(ZEPO_ENGINE_COUNT)
#undef ZEPO_ENGINE_COUNT
    ;

// The symbol name of a bound export.
const char* engineSymbolName(EngineSymbol symbol);

class EngineApi {
 public:
  virtual ~EngineApi() = default;

  virtual char* create_match_json(const char* players) = 0;
  virtual char* boli_create_match_json(const char* players) = 0;
  virtual char* apply_round_result_json(const char* match) = 0;
  virtual char* boli_apply_hand_result_json(const char* match) = 0;
  virtual char* reveal_deferred_trump_json(const char* round) = 0;
  virtual char* choose_trump_decision_json(const char* hand) = 0;
  virtual char* choose_card_level1_json(const char* view) = 0;
  virtual char* choose_card_level2_json(const char* view) = 0;
  virtual char* choose_card_level3_json(const char* view) = 0;
  virtual char* boli_choose_card_level1_json(const char* view) = 0;
  virtual char* boli_choose_card_level2_json(const char* view) = 0;
  virtual char* boli_choose_card_level3_json(const char* view) = 0;
  virtual char* boli_choose_quelt_json(const char* hand) = 0;
  virtual char* boli_choose_bid_json(const char* view) = 0;

  virtual char* legal_moves_json(const char* hand, const char* leadSuit) = 0;
  virtual char* boli_legal_moves_json(const char* hand, const char* leadSuit) = 0;
  virtual char* current_trick_leader_json(const char* trick, const char* trump) = 0;
  virtual char* boli_current_trick_leader_json(const char* trick, const char* trump) = 0;

  virtual char* get_match_view_json(const char* match, std::uint8_t seat) = 0;
  virtual char* boli_get_match_view_json(const char* match, std::uint8_t seat) = 0;
  virtual char* get_player_view_json(const char* match, std::uint8_t seat) = 0;
  virtual char* boli_get_player_view_json(const char* match, std::uint8_t seat) = 0;
  virtual char* boli_pass_bid_json(const char* round, std::uint8_t seat) = 0;

  virtual char* play_card_json(const char* round, std::uint8_t seat, const char* card) = 0;
  virtual char* boli_play_card_json(const char* round, std::uint8_t seat, const char* card) = 0;
  virtual char* declare_trump_json(const char* round, std::uint8_t seat, const char* suit) = 0;
  virtual char* boli_declare_quelt_json(const char* round, std::uint8_t seat, const char* suit) = 0;

  virtual char* defer_trump_json(const char* round, std::uint8_t seat, std::uint8_t position) = 0;

  virtual char* cut_deck_json(const char* round, std::uint8_t seat, std::uint32_t cutIndex) = 0;
  virtual char* boli_cut_deck_json(const char* round, std::uint8_t seat, std::uint32_t cutIndex) = 0;
  virtual char* boli_place_bid_json(const char* round, std::uint8_t seat, std::uint32_t amount) = 0;

  virtual char* get_random_bots_json(std::uint32_t n) = 0;

  virtual std::uint32_t choose_cut_point_ffi(std::uint32_t deckLength) = 0;
  virtual std::uint32_t boli_choose_cut_ffi(std::uint32_t deckLength) = 0;

  // Releases a text result of any export; null does nothing.
  virtual void free_string(char* text) = 0;
};

}  // namespace zepo::game
