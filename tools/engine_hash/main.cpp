// One hash over everything the engine says in seeded all-bot matches.
//
// Every result string of every export called is fed, byte for byte, into one
// FNV-1a hash. Three families are played for each seed:
//   - the stateless road (create_match_json, the per-seat views, the card,
//     trump, bid, quelt and cut choices, the rules exports that apply them),
//     once per card level: Quelt 1 to 4, Boli 1 to 3;
//   - the side exports on every card turn of that road (follow_or_ruff_json,
//     choose_trump_suit_json, should_defer_trump_json and their Boli kin);
//   - the handle registry (quelt_/boli_ create, resolve_next_bot_step,
//     take_default_action, player view, and the finished match hydrated
//     again), seats at mixed levels;
//   - the decks and names (fresh deck, shuffles, the light shuffle, the bot
//     names) once per seed.
// The engine is seeded before each match, so the same library gives the same
// hash on every run; a change to the engine's output changes it.
//
//   zepo_engine_hash [seeds per family, default 20] [--verbose]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>

#include "support/engine_lib.hpp"

namespace {

using Json = nlohmann::ordered_json;
using Engine = engine_lib::Exports<Json>;

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ull;
constexpr uint64_t kFnvPrime = 0x100000001b3ull;
constexpr int kMaxSteps = 200000;

struct Hasher {
  uint64_t h = kFnvOffset;
  uint64_t bytes = 0;
  uint64_t calls = 0;

  void add(const std::string& s) {
    for (unsigned char c : s) {
      h ^= c;
      h *= kFnvPrime;
    }
    h ^= 0xFF;  // a separator no result contains, so "ab"+"c" differs from "a"+"bc"
    h *= kFnvPrime;
    bytes += s.size();
    ++calls;
  }
};

Hasher g_hash;

// Calls a text export and hashes its result.
template <class... A>
std::string call(const char* name, A... args) {
  std::string out = Engine::get().text(name, args...);
  g_hash.add(out);
  return out;
}

template <class... A>
Json call_json(const char* name, A... args) {
  return Json::parse(call(name, args...));
}

template <class... A>
uint32_t call_u32(const char* name, A... args) {
  const uint32_t v = Engine::get().value<uint32_t>(name, args...);
  g_hash.add(std::to_string(v));
  return v;
}

Json bot_players(int seats) {
  Json players = Json::array();
  for (int s = 0; s < seats; ++s) players.push_back({{"seat", s}, {"isBot", true}});
  return players;
}

const char* quelt_card_export(int level) {
  static const char* const names[] = {"choose_card_level1_json", "choose_card_level2_json", "choose_card_level3_json",
                                      "choose_card_level4_json"};
  return names[level - 1];
}

const char* boli_card_export(int level) {
  static const char* const names[] = {"boli_choose_card_level1_json", "boli_choose_card_level2_json",
                                      "boli_choose_card_level3_json"};
  return names[level - 1];
}

// Takes an accepted result's match (or round) into the match; false when refused.
bool take(Json& match, const Json& result) {
  if (!result.at("ok").get<bool>()) return false;
  if (result.contains("match")) {
    match = result.at("match");
  } else {
    match["round"] = result.at("round");
  }
  return true;
}

// Side exports on a card turn: follow-or-ruff over the own hand and the led
// suit, the trump suit and defer test over the hand.
void quelt_side_exports(const Json& view) {
  const std::string hand = view.at("ownHand").dump();
  const Json& trick = view.at("currentTrick").at("plays");
  const std::string lead = trick.empty() ? "\"H\"" : trick.at(0).at("card").at("suit").dump();
  call("legal_moves_json", hand.c_str(), trick.empty() ? "null" : lead.c_str());
  call("current_trick_leader_json", view.at("currentTrick").dump().c_str(), view.at("trumpSuit").dump().c_str());
  call("follow_or_ruff_json", view.dump().c_str(), hand.c_str(), lead.c_str());
  call("choose_trump_suit_json", hand.c_str());
  call("should_defer_trump_json", hand.c_str());
}

void boli_side_exports(const Json& view) {
  const std::string hand = view.at("ownHand").dump();
  const Json& trick = view.at("currentTrick").at("plays");
  const std::string lead = trick.empty() ? "\"H\"" : trick.at(0).at("card").at("suit").dump();
  call("boli_legal_moves_json", hand.c_str(), trick.empty() ? "null" : lead.c_str());
  call("boli_current_trick_leader_json", view.at("currentTrick").dump().c_str(), view.at("queltSuit").dump().c_str());
  call("boli_follow_or_ruff_json", view.dump().c_str(), hand.c_str(), lead.c_str());
  call("boli_choose_quelt_json", hand.c_str());
}

// The four-seat stateless road at one card level; returns false on a refusal.
bool quelt_road(uint64_t seed, int level) {
  Engine::get().seed(seed);
  Json match = call_json("create_match_json", bot_players(4).dump().c_str()).at("match");
  for (int i = 0; i < kMaxSteps && match.at("status") != "complete"; ++i) {
    const Json round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string round_text = round.dump();
    const std::string match_text = match.dump();
    Json result;
    if (phase == "awaiting_cut") {
      const uint32_t cut = call_u32("choose_cut_point_ffi", static_cast<uint32_t>(round.at("remainingDeck").size()));
      result = call_json("cut_deck_json", round_text.c_str(), round.at("hakemSeat").get<uint8_t>(), cut);
    } else if (phase == "awaiting_trump") {
      const auto hakem = round.at("hakemSeat").get<uint8_t>();
      const Json view = call_json("get_match_view_json", match_text.c_str(), hakem);
      const Json d = call_json("choose_trump_decision_json", view.at("ownHand").dump().c_str());
      result = d.at("kind") == "declare"
                   ? call_json("declare_trump_json", round_text.c_str(), hakem, d.at("suit").dump().c_str())
                   : call_json("defer_trump_json", round_text.c_str(), hakem, d.at("position").get<uint8_t>());
    } else if (phase == "awaiting_deferred_reveal") {
      result = call_json("reveal_deferred_trump_json", round_text.c_str());
    } else if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = call("get_match_view_json", match_text.c_str(), seat);
      call("get_player_view_json", match_text.c_str(), seat);
      quelt_side_exports(Json::parse(view));
      const std::string card = call(quelt_card_export(level), view.c_str());
      result = call_json("play_card_json", round_text.c_str(), seat, card.c_str());
    } else {
      result = call_json("apply_round_result_json", match_text.c_str());
    }
    if (!take(match, result)) return false;
  }
  return match.at("status") == "complete";
}

bool boli_road(uint64_t seed, int level) {
  Engine::get().seed(seed);
  Json match = call_json("boli_create_match_json", bot_players(6).dump().c_str()).at("match");
  for (int i = 0; i < kMaxSteps && match.at("status") != "complete"; ++i) {
    const Json round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string round_text = round.dump();
    const std::string match_text = match.dump();
    Json result;
    if (phase == "awaiting_cut") {
      const uint32_t cut = call_u32("boli_choose_cut_ffi", static_cast<uint32_t>(round.at("remainingDeck").size()));
      result = call_json("boli_cut_deck_json", round_text.c_str(), round.at("bidOrder").at(0).get<uint8_t>(), cut);
    } else if (phase == "bidding") {
      const auto seat = round.at("bidTurnSeat").get<uint8_t>();
      const std::string view = call("boli_get_match_view_json", match_text.c_str(), seat);
      const Json bid = call_json("boli_choose_bid_json", view.c_str());
      result = bid.is_null() ? call_json("boli_pass_bid_json", round_text.c_str(), seat)
                             : call_json("boli_place_bid_json", round_text.c_str(), seat, bid.get<uint32_t>());
    } else if (phase == "playing" && !round.at("pendingQueltSeat").is_null()) {
      const auto bidder = round.at("bidderSeat").get<uint8_t>();
      const Json view = call_json("boli_get_match_view_json", match_text.c_str(), bidder);
      const std::string suit = call("boli_choose_quelt_json", view.at("ownHand").dump().c_str());
      result = call_json("boli_declare_quelt_json", round_text.c_str(), bidder, suit.c_str());
    } else if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = call("boli_get_match_view_json", match_text.c_str(), seat);
      call("boli_get_player_view_json", match_text.c_str(), seat);
      boli_side_exports(Json::parse(view));
      const std::string card = call(boli_card_export(level), view.c_str());
      result = call_json("boli_play_card_json", round_text.c_str(), seat, card.c_str());
    } else {
      result = call_json("boli_apply_hand_result_json", match_text.c_str());
    }
    if (!take(match, result)) return false;
  }
  return match.at("status") == "complete";
}

// The handle registry: a bot steps until the match is over; every few steps a
// seat's default action and view are asked for as well.
struct RegistryExports {
  const char* create;
  const char* step;
  const char* default_action;
  const char* view;
  const char* hydrate;
  const char* destroy;
};

bool registry_road(uint64_t seed, const RegistryExports& ex, const std::string& levels, int seats) {
  Engine& e = Engine::get();
  e.seed(seed);
  const Json created = call_json(ex.create, bot_players(seats).dump().c_str());
  const auto handle = created.at("handle").get<uint64_t>();
  bool complete = false;
  for (int i = 0; i < kMaxSteps; ++i) {
    if (i % 7 == 3) {
      const auto seat = static_cast<uint8_t>(i % seats);
      call(ex.view, handle, seat);
      call(ex.default_action, handle, seat, levels.c_str());
    }
    const Json r = call_json(ex.step, handle, levels.c_str());
    if (!r.at("stepped").get<bool>()) {
      complete = r.contains("match") && r.at("match").at("status") == "complete";
      if (complete) {
        const uint64_t again = e.value<uint64_t>(ex.hydrate, r.at("match").dump().c_str());
        call(ex.view, again, uint8_t{0});
        e.value<void>(ex.destroy, again);
      }
      break;
    }
  }
  e.value<void>(ex.destroy, handle);
  return complete;
}

// The decks and the bot names.
bool decks_and_names(uint64_t seed) {
  Engine::get().seed(seed);
  const std::string quelt_deck = call("fresh_deck_json");
  call("shuffled_json", quelt_deck.c_str());
  const std::string boli_deck = call("boli_fresh_deck_json");
  call("boli_shuffled_json", boli_deck.c_str());
  call("boli_light_shuffle_json", boli_deck.c_str());
  call("get_random_bots_json", uint32_t{5});
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int seeds = argc > 1 ? std::atoi(argv[1]) : 20;
  const bool verbose = argc > 2 && std::strcmp(argv[2], "--verbose") == 0;
  int failures = 0;
  auto family = [&](const char* name, auto&& run) {
    for (int i = 0; i < seeds; ++i) {
      if (!run(0xC0DE0000ull + static_cast<uint64_t>(i))) {
        ++failures;
        std::fprintf(stderr, "%s: seed %d did not finish\n", name, i);
      }
    }
    if (verbose) std::printf("%-28s %016llx\n", name, static_cast<unsigned long long>(g_hash.h));
  };
  for (int level = 1; level <= 4; ++level) {
    family(("quelt road level " + std::to_string(level)).c_str(), [&](uint64_t s) { return quelt_road(s, level); });
  }
  for (int level = 1; level <= 3; ++level) {
    family(("boli road level " + std::to_string(level)).c_str(), [&](uint64_t s) { return boli_road(s, level); });
  }
  family("quelt registry", [](uint64_t s) {
    return registry_road(s,
                         {"quelt_create_match_json", "quelt_resolve_next_bot_step_json",
                          "quelt_take_default_action_json", "quelt_get_player_view_json", "quelt_hydrate_match_json",
                          "quelt_destroy_match"},
                         "[1,3,2,4]", 4);
  });
  family("boli registry", [](uint64_t s) {
    return registry_road(s,
                         {"boli_create_match_instance_json", "boli_resolve_next_bot_step_json",
                          "boli_take_default_action_json", "boli_get_player_view_instance_json",
                          "boli_hydrate_match_json", "boli_destroy_match"},
                         "[1,3,2,3,1,2]", 6);
  });
  family("decks and names", decks_and_names);
  std::printf("engine output hash %016llx (%llu results, %llu bytes, %d seeds per family)\n",
              static_cast<unsigned long long>(g_hash.h), static_cast<unsigned long long>(g_hash.calls),
              static_cast<unsigned long long>(g_hash.bytes), seeds);
  return failures == 0 ? 0 : 1;
}
