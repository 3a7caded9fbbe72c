// The engine library opened with dlopen, as the application opens it, and a
// driver that plays whole random-legal Quelt matches through the exports.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>
#include <stdexcept>
#include <string>

#include "support/engine_lib.hpp"

namespace zepo_test {

using Json = nlohmann::ordered_json;

struct EngineApi {
  void* lib = nullptr;
  void (*free_string)(char*) = nullptr;
  uint8_t (*team_of_ffi)(uint8_t) = nullptr;
  uint8_t (*boli_team_of_ffi)(uint8_t) = nullptr;
  uint8_t (*partner_of_ffi)(uint8_t) = nullptr;
  uint8_t (*left_of_ffi)(uint8_t) = nullptr;
  uint8_t (*counter_clockwise_of_ffi)(uint8_t) = nullptr;
  uint8_t (*seat_after_ffi)(uint8_t, uint8_t) = nullptr;
  bool (*same_card_ffi)(const char*, const char*) = nullptr;
  char* (*cut_deck_json)(const char*, uint8_t, uint32_t) = nullptr;
  char* (*declare_trump_json)(const char*, uint8_t, const char*) = nullptr;
  char* (*defer_trump_json)(const char*, uint8_t, uint8_t) = nullptr;
  char* (*reveal_deferred_trump_json)(const char*) = nullptr;
  char* (*play_card_json)(const char*, uint8_t, const char*) = nullptr;
  char* (*legal_moves_json)(const char*, const char*) = nullptr;
  char* (*current_trick_leader_json)(const char*, const char*) = nullptr;
  void (*seed_engine_rng)(uint64_t) = nullptr;
  void (*clear_engine_rng_seed)() = nullptr;
  char* (*fresh_deck_json)() = nullptr;
  char* (*shuffled_json)(const char*) = nullptr;
  char* (*get_random_bots_json)(uint32_t) = nullptr;
  char* (*create_match_json)(const char*) = nullptr;
  char* (*create_match_with_deck_json)(const char*, uint8_t, const char*) = nullptr;
  char* (*apply_round_result_json)(const char*) = nullptr;
  char* (*collect_cards_for_next_deck_json)(const char*) = nullptr;
  char* (*get_match_view_json)(const char*, uint8_t) = nullptr;
  char* (*get_player_view_json)(const char*, uint8_t) = nullptr;

  // The library, opened once per process.
  static const EngineApi& get() {
    static const EngineApi api = open();
    return api;
  }

  // Copies a result string out and releases it.
  std::string text(char* result) const {
    std::string out(result);
    free_string(result);
    return out;
  }
  Json json(char* result) const { return Json::parse(text(result)); }

 private:
  static EngineApi open() {
    EngineApi a;
    a.lib = engine_lib::open();
#define ZEPO_BIND(name) engine_lib::bind(a.lib, a.name, #name)
    ZEPO_BIND(free_string);
    ZEPO_BIND(team_of_ffi);
    ZEPO_BIND(boli_team_of_ffi);
    ZEPO_BIND(partner_of_ffi);
    ZEPO_BIND(left_of_ffi);
    ZEPO_BIND(counter_clockwise_of_ffi);
    ZEPO_BIND(seat_after_ffi);
    ZEPO_BIND(same_card_ffi);
    ZEPO_BIND(cut_deck_json);
    ZEPO_BIND(declare_trump_json);
    ZEPO_BIND(defer_trump_json);
    ZEPO_BIND(reveal_deferred_trump_json);
    ZEPO_BIND(play_card_json);
    ZEPO_BIND(legal_moves_json);
    ZEPO_BIND(current_trick_leader_json);
    ZEPO_BIND(seed_engine_rng);
    ZEPO_BIND(clear_engine_rng_seed);
    ZEPO_BIND(fresh_deck_json);
    ZEPO_BIND(shuffled_json);
    ZEPO_BIND(get_random_bots_json);
    ZEPO_BIND(create_match_json);
    ZEPO_BIND(create_match_with_deck_json);
    ZEPO_BIND(apply_round_result_json);
    ZEPO_BIND(collect_cards_for_next_deck_json);
    ZEPO_BIND(get_match_view_json);
    ZEPO_BIND(get_player_view_json);
#undef ZEPO_BIND
    return a;
  }
};

// The same value with its objects' key order ignored, for comparing results of
// the two encoders.
inline nlohmann::json plain(const Json& j) { return nlohmann::json::parse(j.dump()); }

inline Json card(const char* suit, int rank) { return Json{{"suit", suit}, {"rank", rank}}; }

inline std::string four_players(bool bots = true) {
  Json players = Json::array();
  for (int seat = 0; seat < 4; ++seat) players.push_back({{"seat", seat}, {"isBot", bots}});
  return players.dump();
}

// A match opened with the fresh (unshuffled) deck and the given dealer.
inline Json match_with_fresh_deck(uint8_t dealer) {
  const auto& e = EngineApi::get();
  const std::string deck = e.text(e.fresh_deck_json());
  Json env = e.json(e.create_match_with_deck_json(four_players().c_str(), dealer, deck.c_str()));
  return env["match"];
}

// The random choices of one step of a random-legal match.
struct RandomChooser {
  explicit RandomChooser(uint64_t seed) : gen(seed) {}
  uint32_t pick(uint64_t n) { return static_cast<uint32_t>(gen() % n); }
  std::mt19937_64 gen;
};

// Observes each step of a driven match: the kind of step ("cut", "declare",
// "defer", "reveal", "play", "score"), the match before it and the result text
// the export returned.
using StepObserver = std::function<void(const std::string& kind, const Json& before,
                                        const std::string& result)>;

// Plays one whole match of random legal moves through the exports on the
// calling thread: seeds the engine, creates the match and plays until it is
// complete. Returns the transcript: every result text, one a line.
inline std::string play_random_match(uint64_t seed, const StepObserver& observe = {}) {
  const auto& e = EngineApi::get();
  e.seed_engine_rng(seed);
  RandomChooser choose(seed ^ 0x5DEECE66Dull);
  std::string transcript;
  const std::string created = e.text(e.create_match_json(four_players().c_str()));
  transcript += created;
  transcript += '\n';
  Json match = Json::parse(created)["match"];
  static const char* kSuits[] = {"\"S\"", "\"H\"", "\"D\"", "\"C\""};
  while (match["status"] == "in_progress") {
    Json& round = match["round"];
    const std::string phase = round["phase"];
    const std::string state = round.dump();
    const auto hakem = round["hakemSeat"].get<uint8_t>();
    std::string kind;
    std::string result;
    if (phase == "awaiting_cut") {
      kind = "cut";
      result = e.text(e.cut_deck_json(state.c_str(), hakem, choose.pick(53)));
    } else if (phase == "awaiting_trump") {
      if (choose.pick(2) == 0) {
        kind = "declare";
        result = e.text(e.declare_trump_json(state.c_str(), hakem, kSuits[choose.pick(4)]));
      } else {
        kind = "defer";
        result = e.text(e.defer_trump_json(state.c_str(), hakem, choose.pick(2) ? 11 : 13));
      }
    } else if (phase == "awaiting_deferred_reveal") {
      kind = "reveal";
      result = e.text(e.reveal_deferred_trump_json(state.c_str()));
    } else if (phase == "playing") {
      kind = "play";
      const auto seat = round["turnSeat"].get<uint8_t>();
      const Json& plays = round["currentTrick"]["plays"];
      const std::string lead = plays.empty() ? "null" : plays[0]["card"]["suit"].dump();
      const Json legal =
          e.json(e.legal_moves_json(round["hands"][seat].dump().c_str(), lead.c_str()));
      const std::string chosen = legal[choose.pick(legal.size())].dump();
      result = e.text(e.play_card_json(state.c_str(), seat, chosen.c_str()));
    } else {
      kind = "score";
      result = e.text(e.apply_round_result_json(match.dump().c_str()));
    }
    if (observe) observe(kind, match, result);
    transcript += result;
    transcript += '\n';
    Json parsed = Json::parse(result);
    if (!parsed["ok"].get<bool>()) throw std::runtime_error("a legal move was refused: " + result);
    if (kind == "score") {
      match = parsed["match"];
    } else {
      round = parsed["round"];
    }
  }
  return transcript;
}

}  // namespace zepo_test
