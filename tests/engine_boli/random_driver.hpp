// A lean random player of whole six-seat matches through the exports: random
// cuts, bids and passes, quelt suits and legal cards. Used by the benchmarks.
#pragma once

#include <random>
#include <string>

#include "engine_boli/boli_engine.hpp"

namespace boli_test {

// Keeps one match as parsed JSON and moves it on by one engine call per step, choosing that call
// from the round's phase. Each step sends the current state as text and stores the returned round
// or match in its place. The same seed feeds two separate generators: the engine's for dealer and
// shuffles, and the driver's own for choices. Other engine draws on the same thread between steps
// would change the match.
class RandomDriver {
 public:
  explicit RandomDriver(uint64_t seed) : rnd_(seed) {
    Engine& e = Engine::get();
    e.seed_engine_rng(seed);
    match_ = nlohmann::json::parse(e.take(e.create_match(players().dump().c_str())))["match"];
  }

  const nlohmann::json& match() const { return match_; }
  // A step does not test this itself, so the caller has to stop once it is true.
  bool finished() const { return match_["status"] == "complete"; }

  // One engine step: a hand action, or the scoring of a finished hand.
  void step() {
    Engine& e = Engine::get();
    // A reference into the match, so storing a new round through it updates the match.
    nlohmann::json& r = match_["round"];
    const std::string phase = r["phase"];
    if (phase == "complete" || phase == "no_bid") {
      nlohmann::json res = nlohmann::json::parse(e.take(e.apply_hand_result(match_.dump().c_str())));
      match_ = std::move(res["match"]);
      return;
    }
    const std::string round_text = r.dump();
    std::string text;
    if (phase == "awaiting_cut") {
      // The count plus one lets the cut fall at both ends: 0 to 48 for a full deck.
      text = e.take(e.cut_deck(round_text.c_str(), r["bidOrder"][0], pick(r["remainingDeck"].size() + 1)));
    } else if (phase == "bidding") {
      const int seat = r["bidTurnSeat"];
      const int minimum =
          r["highestBid"].is_null() ? r["bidMinimum"].get<int>() : r["highestBid"]["amount"].get<int>() + 1;
      // After a bid of 8 the minimum is 9 and only a pass is left, which also keeps pick from
      // dividing by zero. With a minimum of 6, pick(3) gives bids 6 to 8. Otherwise two draws in
      // three pass.
      text = minimum > 8 || pick(3) != 0
                 ? e.take(e.pass_bid(round_text.c_str(), seat))
                 : e.take(e.place_bid(round_text.c_str(), seat, minimum + static_cast<int>(pick(9 - minimum))));
    } else if (!r["pendingQueltSeat"].is_null()) {
      static const char* suits[] = {"\"S\"", "\"H\"", "\"D\"", "\"C\""};
      text = e.take(e.declare_quelt(round_text.c_str(), r["bidderSeat"], suits[pick(4)]));
    } else {
      const int seat = r["turnSeat"];
      const std::string card = random_legal_card(r).dump();
      text = e.take(e.play_card(round_text.c_str(), seat, card.c_str()));
    }
    nlohmann::json res = nlohmann::json::parse(text);
    r = std::move(res["round"]);
  }

  nlohmann::json random_legal_card(const nlohmann::json& r) {
    Engine& e = Engine::get();
    const int seat = r["turnSeat"];
    const auto& plays = r["currentTrick"]["plays"];
    const nlohmann::json lead = plays.empty() ? nlohmann::json(nullptr) : plays[0]["card"]["suit"];
    const nlohmann::json legal =
        nlohmann::json::parse(e.take(e.legal_moves(r["hands"][seat].dump().c_str(), lead.dump().c_str())));
    return legal[pick(legal.size())];
  }

 private:
  // The range is 0 to n - 1, and n must not be zero.
  uint32_t pick(uint64_t n) { return static_cast<uint32_t>(rnd_() % n); }

  std::mt19937_64 rnd_;
  nlohmann::json match_;
};

}  // namespace boli_test
