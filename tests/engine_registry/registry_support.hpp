// Support for the handle-registry tests: the engine library opened with dlopen,
// calls by export name, all-bot matches driven by the next bot step, and the
// same matches replayed through the stateless exports with the registry's
// level tables.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/boli/bots/level3.hpp"
#include "engine/boli/json_codec.hpp"
#include "engine/json.hpp"
#include "support/engine_lib.hpp"

namespace registry_test {

// Parsed results compare without regard to key order; the raw text is kept
// where the order itself is checked.
using Json = nlohmann::json;

using Engine = engine_lib::Exports<Json>;

inline std::string players_json(int seats, bool bots = true) {
  Json players = Json::array();
  for (int s = 0; s < seats; ++s) players.push_back({{"seat", s}, {"isBot", bots}});
  return players.dump();
}

template <size_t N>
std::string levels_json(const std::array<int, N>& levels) {
  return Json(levels).dump();
}

// The names of a game's handle exports.
struct GameExports {
  int seats;
  const char* create;
  const char* hydrate;
  const char* set;
  const char* destroy;
  const char* view;
  const char* advance;
  const char* take_default;
  const char* step;
};

// Test names show the game, not the bytes of the record.
inline void PrintTo(const GameExports& g, std::ostream* os) { *os << (g.seats == 4 ? "Quelt" : "Boli"); }

inline const GameExports kQuelt{4,
                                "quelt_create_match_json",
                                "quelt_hydrate_match_json",
                                "quelt_set_match_state_json",
                                "quelt_destroy_match",
                                "quelt_get_player_view_json",
                                "quelt_advance_round_json",
                                "quelt_take_default_action_json",
                                "quelt_resolve_next_bot_step_json"};

inline const GameExports kBoli{6,
                               "boli_create_match_instance_json",
                               "boli_hydrate_match_json",
                               "boli_set_match_state_json",
                               "boli_destroy_match",
                               "boli_get_player_view_instance_json",
                               "boli_advance_hand_json",
                               "boli_take_default_action_json",
                               "boli_resolve_next_bot_step_json"};

// A stored match: its handle and the match of its creation envelope.
struct Stored {
  uint64_t handle;
  Json match;
};

inline Stored create_stored(const GameExports& g, bool bots) {
  const Json c = Engine::get().json(g.create, players_json(g.seats, bots).c_str());
  return {c.at("handle").get<uint64_t>(), c.at("match")};
}

// The outcome of one all-bot match driven only by the next bot step.
struct StepRun {
  Json final_match;
  std::vector<Json> matches;  // the match after every step, when kept
  int steps = 0;
  std::string error;          // empty when the match ran to its end
};

// Seeds the calling thread, creates an all-bot match and steps it until the
// step answers not stepped; checks that the match is then complete and that a
// further step still answers not stepped with no events. Destroys the match.
inline StepRun run_by_steps(const GameExports& g, const std::string& levels, uint64_t seed, bool keep = false,
                            int max_steps = 100000) {
  Engine& e = Engine::get();
  e.seed(seed);
  StepRun run;
  const Json created = e.json(g.create, players_json(g.seats).c_str());
  const uint64_t handle = created.at("handle").get<uint64_t>();
  if (keep) run.matches.push_back(created.at("match"));
  Json last = created.at("match");
  for (;;) {
    Json step = e.json(g.step, handle, levels.c_str());
    if (!step.at("stepped").get<bool>()) {
      if (!step.at("events").empty()) run.error = "not stepped with events";
      last = step.at("match");
      break;
    }
    if (++run.steps > max_steps) {
      run.error = "the match did not end";
      break;
    }
    if (step.at("events").empty()) run.error = "stepped without events";
    last = std::move(step.at("match"));
    if (keep) run.matches.push_back(last);
  }
  if (run.error.empty() && last.at("status") != "complete") run.error = "stopped before the match was complete";
  if (run.error.empty()) {
    const Json again = e.json(g.step, handle, levels.c_str());
    if (again.at("stepped").get<bool>() || !again.at("events").empty() || again.at("match") != last)
      run.error = "a complete match stepped again";
  }
  e.value<void>(g.destroy, handle);
  run.final_match = std::move(last);
  return run;
}

// ---- the same matches through the stateless exports ----

inline const char* quelt_card_export(int level) {
  switch (level) {
    case 1: return "choose_card_level1_json";
    case 2: return "choose_card_level2_json";
    case 4: return "choose_card_level4_json";
    default: return "choose_card_level3_json";
  }
}

inline const char* boli_card_export(int level) {
  switch (level) {
    case 1: return "boli_choose_card_level1_json";
    case 2: return "boli_choose_card_level2_json";
    default: return "boli_choose_card_level3_json";
  }
}

// Applies an action result of a stateless export to the match.
inline void apply_stateless(Json& match, const Json& result) {
  if (!result.at("ok").get<bool>()) throw std::runtime_error("refused: " + result.dump());
  if (result.contains("match"))
    match = result.at("match");
  else
    match["round"] = result.at("round");
}

// Seeds the calling thread and plays an all-bot Quelt match through the
// stateless exports with the registry's choices for each seat; returns the
// match after creation and after every step.
inline std::vector<Json> quelt_stateless_run(const std::array<int, 4>& levels, uint64_t seed) {
  Engine& e = Engine::get();
  e.seed(seed);
  std::vector<Json> out;
  Json match = e.json("create_match_json", players_json(4).c_str()).at("match");
  out.push_back(match);
  while (match.at("status") != "complete") {
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string rt = round.dump();
    if (phase == "awaiting_cut") {
      const auto hakem = round.at("hakemSeat").get<uint8_t>();
      const auto cut = e.value<uint32_t>("choose_cut_point_ffi", static_cast<uint32_t>(round.at("remainingDeck").size()));
      apply_stateless(match, e.json("cut_deck_json", rt.c_str(), hakem, cut));
    } else if (phase == "awaiting_trump") {
      const auto hakem = round.at("hakemSeat").get<uint8_t>();
      const Json d = e.json("choose_trump_decision_json", round.at("hands").at(hakem).dump().c_str());
      if (d.at("kind") == "declare")
        apply_stateless(match, e.json("declare_trump_json", rt.c_str(), hakem, d.at("suit").dump().c_str()));
      else
        apply_stateless(match, e.json("defer_trump_json", rt.c_str(), hakem, d.at("position").get<uint8_t>()));
    } else if (phase == "awaiting_deferred_reveal") {
      apply_stateless(match, e.json("reveal_deferred_trump_json", rt.c_str()));
    } else if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = e.text("get_match_view_json", match.dump().c_str(), seat);
      const std::string card = e.text(quelt_card_export(levels[seat]), view.c_str());
      apply_stateless(match, e.json("play_card_json", rt.c_str(), seat, card.c_str()));
    } else {
      apply_stateless(match, e.json("apply_round_result_json", match.dump().c_str()));
    }
    out.push_back(match);
  }
  return out;
}

inline boli::view::MatchView decode_boli_view(const std::string& text) {
  return zepo::json::decode_text<boli::view::MatchView>(text);
}

// The Boli twin: level 3 bids and names the quelt with the level-3 choosers
// (built into this test), every other level with the level-1 exports.
inline std::vector<Json> boli_stateless_run(const std::array<int, 6>& levels, uint64_t seed) {
  Engine& e = Engine::get();
  e.seed(seed);
  std::vector<Json> out;
  Json match = e.json("boli_create_match_json", players_json(6).c_str()).at("match");
  out.push_back(match);
  while (match.at("status") != "complete") {
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string rt = round.dump();
    if (phase == "awaiting_cut") {
      const auto cutter = round.at("bidOrder").at(0).get<uint8_t>();
      const auto cut = e.value<uint32_t>("boli_choose_cut_ffi", static_cast<uint32_t>(round.at("remainingDeck").size()));
      apply_stateless(match, e.json("boli_cut_deck_json", rt.c_str(), cutter, cut));
    } else if (phase == "bidding") {
      const auto seat = round.at("bidTurnSeat").get<uint8_t>();
      const std::string view = e.text("boli_get_match_view_json", match.dump().c_str(), seat);
      Json bid;
      if (levels[seat] == 3) {
        const auto amount = boli::bots::level3::choose_bid(decode_boli_view(view));
        if (amount) bid = *amount;
      } else {
        bid = e.json("boli_choose_bid_json", view.c_str());
      }
      if (bid.is_null())
        apply_stateless(match, e.json("boli_pass_bid_json", rt.c_str(), seat));
      else
        apply_stateless(match, e.json("boli_place_bid_json", rt.c_str(), seat, bid.get<uint32_t>()));
    } else if (phase == "playing" && !round.at("pendingQueltSeat").is_null()) {
      const auto bidder = round.at("bidderSeat").get<uint8_t>();
      std::string suit;
      if (levels[bidder] == 3) {
        const std::string view = e.text("boli_get_match_view_json", match.dump().c_str(), bidder);
        suit = zepo::json::to_text(boli::bots::level3::choose_quelt(decode_boli_view(view)));
      } else {
        suit = e.text("boli_choose_quelt_json", round.at("hands").at(bidder).dump().c_str());
      }
      apply_stateless(match, e.json("boli_declare_quelt_json", rt.c_str(), bidder, suit.c_str()));
    } else if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = e.text("boli_get_match_view_json", match.dump().c_str(), seat);
      const std::string card = e.text(boli_card_export(levels[seat]), view.c_str());
      apply_stateless(match, e.json("boli_play_card_json", rt.c_str(), seat, card.c_str()));
    } else {
      apply_stateless(match, e.json("boli_apply_hand_result_json", match.dump().c_str()));
    }
    out.push_back(match);
  }
  return out;
}

}  // namespace registry_test
