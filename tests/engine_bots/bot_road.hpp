// Whole matches played by computer players through the engine's exports, the
// way the application drives them: for each step, the acting seat's bot view,
// the bot's decision, and the rules export that applies it. Shared by the
// soak test, the benchmarks and the strength tool.
#pragma once

#include <algorithm>
#include <array>
#include <string>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {

// Drives a complete match by repeating one cycle: read the phase from the match JSON, ask the
// computer player of the acting seat for a decision, pass that decision to the rules export, and
// store the state it returns. start has to run before step, since it seeds the engine and fills
// the match; play does both and loops to the end. The four-seat and six-seat games share this
// cycle and differ in their phases and exports.
inline const char* quelt_card_export(int level) {
  switch (level) {
    case 1: return "choose_card_level1_json";
    case 2: return "choose_card_level2_json";
    case 3: return "choose_card_level3_json";
    default: return "choose_card_level4_json";
  }
}

// Any level other than 1 or 2 plays as level 3 here, so a 4 in the level table does not fail.
inline const char* boli_card_export(int level) {
  switch (level) {
    case 1: return "boli_choose_card_level1_json";
    case 2: return "boli_choose_card_level2_json";
    default: return "boli_choose_card_level3_json";
  }
}

// The same view with every object's keys in byte order, each void set
// reversed with its first suit repeated, and a key the view does not list.
inline std::string reencoded(const std::string& view_text) {
  nlohmann::json v = nlohmann::json::parse(view_text);
  for (auto& set : v["voidSuits"]) {
    std::reverse(set.begin(), set.end());
    // A set H, S becomes S, H, S, so a reader must depend on neither order nor uniqueness. An
    // empty set is left alone because front() needs an element.
    if (!set.empty()) set.push_back(set.front());
  }
  v["zzUnlisted"] = {{"log", {1, 2}}};
  return v.dump();
}

enum class StepResult { Progress, MatchOver, Failed };

// One game's road. Seats map to card levels; levels 2 and up can be checked
// against a re-encoded view on every card.
template <int Seats>
class Road {
 public:
  std::array<int, Seats> levels{};
  bool check_reencoding = false;
  Json match;
  // Also written when a re-encoded view gives another card, although the match goes on; a text
  // here does not by itself mean that a step failed.
  std::string error;
  int cards = 0;
  int steps = 0;
  int reencoding_checks = 0;
  int reencoding_mismatches = 0;

  explicit Road(std::array<int, Seats> lv, bool check = false) : levels(lv), check_reencoding(check) {}

  // Replaces the match but keeps the counters and error, so several games played on one object add
  // up.
  void start(uint64_t seed) {
    Engine& e = Engine::get();
    e.seed(seed);
    Json players = Json::array();
    for (int s = 0; s < Seats; ++s) players.push_back({{"seat", s}, {"isBot", true}});
    match = e.json(Seats == 4 ? "create_match_json" : "boli_create_match_json", players.dump().c_str()).at("match");
  }

  bool over() const { return match.at("status") == "complete"; }
  int winner() const { return match.at("winner").get<int>(); }

  StepResult step() {
    if (over()) return StepResult::MatchOver;
    ++steps;
    // Any seat count other than 4 takes the six-seat path, and both functions have to compile for
    // either count.
    return Seats == 4 ? quelt_step() : boli_step();
  }

  // Plays to the end; returns the winning team, or -1 with error set.
  int play(uint64_t seed, int max_steps = 200000) {
    start(seed);
    for (int i = 0; i < max_steps; ++i) {
      const StepResult r = step();
      if (r == StepResult::MatchOver) return winner();
      if (r == StepResult::Failed) return -1;
    }
    error = "the match did not end";
    return -1;
  }

 private:
  std::string card_for(const char* export_name, int level, const std::string& view) {
    Engine& e = Engine::get();
    const std::string card = e.text(export_name, view.c_str());
    // Level 1 is left out because it draws random values: a second call could pick another card
    // and would shift the stream for the rest of the match.
    if (check_reencoding && level >= 2) {
      ++reencoding_checks;
      if (e.text(export_name, reencoded(view).c_str()) != card) {
        ++reencoding_mismatches;
        error = "re-encoded view gave another card: " + view;
      }
    }
    ++cards;
    return card;
  }

  StepResult apply(const Json& result, const std::string& what) {
    if (!result.at("ok").get<bool>()) {
      error = "refused " + what + ": " + result.dump();
      return StepResult::Failed;
    }
    // A reply carries either the whole match or just the round. In the second case only that key
    // is replaced, so the rest of the match stays as it was.
    if (result.contains("match")) {
      match = result.at("match");
    } else {
      match["round"] = result.at("round");
    }
    return StepResult::Progress;
  }

  StepResult quelt_step() {
    Engine& e = Engine::get();
    // This refers into match, which apply overwrites, so it must not be used after apply. The
    // phase and the round text are copies for that reason.
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string round_text = round.dump();
    if (phase == "awaiting_cut") {
      const auto n = static_cast<uint32_t>(round.at("remainingDeck").size());
      const uint32_t cut = e.value<uint32_t>("choose_cut_point_ffi", n);
      // A cut equal to n is allowed; only a larger one stops the match before the rules export
      // sees it.
      if (cut > n) {
        error = "cut point beyond the deck";
        return StepResult::Failed;
      }
      return apply(e.json("cut_deck_json", round_text.c_str(), round.at("hakemSeat").get<uint8_t>(), cut), phase);
    }
    if (phase == "awaiting_trump") {
      const auto hakem = round.at("hakemSeat").get<uint8_t>();
      const Json view = e.json("get_match_view_json", match.dump().c_str(), hakem);
      const Json d = e.json("choose_trump_decision_json", view.at("ownHand").dump().c_str());
      // The decision has two shapes: declare carries a suit, the other carries a position to defer
      // to.
      if (d.at("kind") == "declare") {
        return apply(e.json("declare_trump_json", round_text.c_str(), hakem, d.at("suit").dump().c_str()), phase);
      }
      return apply(e.json("defer_trump_json", round_text.c_str(), hakem, d.at("position").get<uint8_t>()), phase);
    }
    if (phase == "awaiting_deferred_reveal") {
      return apply(e.json("reveal_deferred_trump_json", round_text.c_str()), phase);
    }
    if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = e.text("get_match_view_json", match.dump().c_str(), seat);
      const int level = levels[seat];
      const std::string card = card_for(quelt_card_export(level), level, view);
      return apply(e.json("play_card_json", round_text.c_str(), seat, card.c_str()), "card " + card);
    }
    // Reached by every phase not handled above. It takes the match, not just the round.
    return apply(e.json("apply_round_result_json", match.dump().c_str()), "round result");
  }

  StepResult boli_step() {
    Engine& e = Engine::get();
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string round_text = round.dump();
    if (phase == "awaiting_cut") {
      const auto n = static_cast<uint32_t>(round.at("remainingDeck").size());
      const uint32_t cut = e.value<uint32_t>("boli_choose_cut_ffi", n);
      if (cut > n) {
        error = "cut point beyond the deck";
        return StepResult::Failed;
      }
      // The first seat in the bidding order makes the cut.
      const auto cutter = round.at("bidOrder").at(0).get<uint8_t>();
      return apply(e.json("boli_cut_deck_json", round_text.c_str(), cutter, cut), phase);
    }
    if (phase == "bidding") {
      const auto seat = round.at("bidTurnSeat").get<uint8_t>();
      const std::string view = e.text("boli_get_match_view_json", match.dump().c_str(), seat);
      const Json bid = e.json("boli_choose_bid_json", view.c_str());
      // A JSON null is a pass and has its own export; reading it as a number would throw.
      if (bid.is_null()) return apply(e.json("boli_pass_bid_json", round_text.c_str(), seat), "pass");
      return apply(e.json("boli_place_bid_json", round_text.c_str(), seat, bid.get<uint32_t>()), "bid " + bid.dump());
    }
    // Must come before the plain playing branch, which has the same phase. While a seat is
    // pending, the bidder names the quelt, whichever seat is waiting, and no card is played in
    // that step.
    if (phase == "playing" && !round.at("pendingQueltSeat").is_null()) {
      const auto bidder = round.at("bidderSeat").get<uint8_t>();
      const Json view = e.json("boli_get_match_view_json", match.dump().c_str(), bidder);
      // The answer is JSON text with its quotes, so it goes to the declare export unchanged.
      const std::string suit = e.text("boli_choose_quelt_json", view.at("ownHand").dump().c_str());
      return apply(e.json("boli_declare_quelt_json", round_text.c_str(), bidder, suit.c_str()), "quelt " + suit);
    }
    if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = e.text("boli_get_match_view_json", match.dump().c_str(), seat);
      const int level = levels[seat];
      const std::string card = card_for(boli_card_export(level), level, view);
      return apply(e.json("boli_play_card_json", round_text.c_str(), seat, card.c_str()), "card " + card);
    }
    return apply(e.json("boli_apply_hand_result_json", match.dump().c_str()), "hand result");
  }
};

using QueltRoad = Road<4>;
using BoliRoad = Road<6>;

}  // namespace bots_test
