// Bot-versus-bot matches through the exports, along the application's road:
// the acting seat's bot view, the bot's choice, the rules export that applies
// it. No bot move may be refused and no bid may be illegal. Levels 2 and up
// must give the same card for a view whose keys and void sets are written
// differently. ZEPO_LONG_SOAK plays many more matches.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

constexpr int kMatches = ZEPO_LONG_SOAK ? 200 : 2;

// The same view with every object's keys in byte order, each void set
// reversed with its first suit repeated, and a key the view does not list.
std::string reencoded(const std::string& view_text) {
  nlohmann::json v = nlohmann::json::parse(view_text);
  for (auto& set : v["voidSuits"]) {
    std::reverse(set.begin(), set.end());
    if (!set.empty()) set.push_back(set.front());
  }
  v["zzUnlisted"] = {{"log", {1, 2}}};
  return v.dump();
}

const char* quelt_card_export(int level) {
  switch (level) {
    case 1: return "choose_card_level1_json";
    case 2: return "choose_card_level2_json";
    case 3: return "choose_card_level3_json";
    default: return "choose_card_level4_json";
  }
}

const char* boli_card_export(int level) {
  switch (level) {
    case 1: return "boli_choose_card_level1_json";
    case 2: return "boli_choose_card_level2_json";
    default: return "boli_choose_card_level3_json";
  }
}

struct Totals {
  int matches = 0;
  int cards = 0;
  int invariance_checks = 0;
};

// Plays one whole Quelt match; returns the winning team.
int play_quelt_match(const std::array<int, 4>& levels, uint64_t seed, Totals& totals) {
  Engine& e = Engine::get();
  e.seed(seed);
  Json players = Json::array();
  for (int s = 0; s < 4; ++s) players.push_back({{"seat", s}, {"isBot", true}});
  Json match = e.json("create_match_json", players.dump().c_str()).at("match");
  for (int step = 0; step < 20000; ++step) {
    if (match.at("status") == "complete") {
      ++totals.matches;
      return match.at("winner").get<int>();
    }
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string round_text = round.dump();
    Json result;
    if (phase == "awaiting_cut") {
      const auto n = static_cast<uint32_t>(round.at("remainingDeck").size());
      const uint32_t cut = e.value<uint32_t>("choose_cut_point_ffi", n);
      EXPECT_LE(cut, n);
      result = e.json("cut_deck_json", round_text.c_str(), round.at("hakemSeat").get<uint8_t>(), cut);
    } else if (phase == "awaiting_trump") {
      const auto hakem = round.at("hakemSeat").get<uint8_t>();
      const Json view = e.json("get_match_view_json", match.dump().c_str(), hakem);
      const Json decision = e.json("choose_trump_decision_json", view.at("ownHand").dump().c_str());
      if (decision.at("kind") == "declare") {
        result = e.json("declare_trump_json", round_text.c_str(), hakem, decision.at("suit").dump().c_str());
      } else {
        result = e.json("defer_trump_json", round_text.c_str(), hakem, decision.at("position").get<uint8_t>());
      }
    } else if (phase == "awaiting_deferred_reveal") {
      result = e.json("reveal_deferred_trump_json", round_text.c_str());
    } else if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = e.text("get_match_view_json", match.dump().c_str(), seat);
      const int level = levels[seat];
      const std::string card = e.text(quelt_card_export(level), view.c_str());
      if (level >= 2) {
        EXPECT_EQ(e.text(quelt_card_export(level), reencoded(view).c_str()), card) << view;
        ++totals.invariance_checks;
      }
      result = e.json("play_card_json", round_text.c_str(), seat, card.c_str());
      ++totals.cards;
    } else {
      const Json applied = e.json("apply_round_result_json", match.dump().c_str());
      if (!applied.at("ok").get<bool>()) {
        ADD_FAILURE() << applied.dump();
        return -1;
      }
      match = applied.at("match");
      continue;
    }
    if (!result.at("ok").get<bool>()) {
      ADD_FAILURE() << "refused in " << phase << ": " << result.dump();
      return -1;
    }
    match["round"] = result.at("round");
  }
  ADD_FAILURE() << "the match did not end";
  return -1;
}

int play_boli_match(const std::array<int, 6>& levels, uint64_t seed, Totals& totals) {
  Engine& e = Engine::get();
  e.seed(seed);
  Json players = Json::array();
  for (int s = 0; s < 6; ++s) players.push_back({{"seat", s}, {"isBot", true}});
  Json match = e.json("boli_create_match_json", players.dump().c_str()).at("match");
  for (int step = 0; step < 100000; ++step) {
    if (match.at("status") == "complete") {
      ++totals.matches;
      return match.at("winner").get<int>();
    }
    const Json& round = match.at("round");
    const std::string phase = round.at("phase");
    const std::string round_text = round.dump();
    Json result;
    if (phase == "awaiting_cut") {
      const auto n = static_cast<uint32_t>(round.at("remainingDeck").size());
      const uint32_t cut = e.value<uint32_t>("boli_choose_cut_ffi", n);
      EXPECT_LE(cut, n);
      result = e.json("boli_cut_deck_json", round_text.c_str(), round.at("bidOrder").at(0).get<uint8_t>(), cut);
    } else if (phase == "bidding") {
      const auto seat = round.at("bidTurnSeat").get<uint8_t>();
      const Json bid = e.json("boli_choose_bid_json", e.text("boli_get_match_view_json", match.dump().c_str(), seat).c_str());
      if (bid.is_null()) {
        result = e.json("boli_pass_bid_json", round_text.c_str(), seat);
      } else {
        result = e.json("boli_place_bid_json", round_text.c_str(), seat, bid.get<uint32_t>());
      }
    } else if (phase == "playing" && !round.at("pendingQueltSeat").is_null()) {
      const auto bidder = round.at("bidderSeat").get<uint8_t>();
      const Json view = e.json("boli_get_match_view_json", match.dump().c_str(), bidder);
      const std::string suit = e.text("boli_choose_quelt_json", view.at("ownHand").dump().c_str());
      result = e.json("boli_declare_quelt_json", round_text.c_str(), bidder, suit.c_str());
    } else if (phase == "playing") {
      const auto seat = round.at("turnSeat").get<uint8_t>();
      const std::string view = e.text("boli_get_match_view_json", match.dump().c_str(), seat);
      const int level = levels[seat];
      const std::string card = e.text(boli_card_export(level), view.c_str());
      if (level >= 2) {
        EXPECT_EQ(e.text(boli_card_export(level), reencoded(view).c_str()), card) << view;
        ++totals.invariance_checks;
      }
      result = e.json("boli_play_card_json", round_text.c_str(), seat, card.c_str());
      ++totals.cards;
    } else {
      const Json applied = e.json("boli_apply_hand_result_json", match.dump().c_str());
      if (!applied.at("ok").get<bool>()) {
        ADD_FAILURE() << applied.dump();
        return -1;
      }
      match = applied.at("match");
      continue;
    }
    if (!result.at("ok").get<bool>()) {
      ADD_FAILURE() << "refused in " << phase << ": " << result.dump();
      return -1;
    }
    match["round"] = result.at("round");
  }
  ADD_FAILURE() << "the match did not end";
  return -1;
}

class QueltSoak : public ::testing::TestWithParam<std::array<int, 4>> {};

TEST_P(QueltSoak, BotsPlayWholeMatches) {
  Totals totals;
  for (int i = 0; i < kMatches; ++i) {
    const int winner = play_quelt_match(GetParam(), 1000 + static_cast<uint64_t>(i), totals);
    ASSERT_TRUE(winner == 0 || winner == 1);
  }
  EXPECT_EQ(totals.matches, kMatches);
  EXPECT_GT(totals.cards, 0);
  Engine::get().clear_seed();
}

INSTANTIATE_TEST_SUITE_P(Levels, QueltSoak,
                         ::testing::Values(std::array<int, 4>{1, 1, 1, 1}, std::array<int, 4>{2, 2, 2, 2},
                                           std::array<int, 4>{3, 3, 3, 3}, std::array<int, 4>{4, 4, 4, 4},
                                           std::array<int, 4>{1, 2, 3, 4}, std::array<int, 4>{3, 1, 2, 3}));

class BoliSoak : public ::testing::TestWithParam<std::array<int, 6>> {};

TEST_P(BoliSoak, BotsPlayWholeMatches) {
  Totals totals;
  for (int i = 0; i < kMatches; ++i) {
    const int winner = play_boli_match(GetParam(), 2000 + static_cast<uint64_t>(i), totals);
    ASSERT_TRUE(winner == 0 || winner == 1);
  }
  EXPECT_EQ(totals.matches, kMatches);
  EXPECT_GT(totals.cards, 0);
  Engine::get().clear_seed();
}

INSTANTIATE_TEST_SUITE_P(Levels, BoliSoak,
                         ::testing::Values(std::array<int, 6>{1, 1, 1, 1, 1, 1}, std::array<int, 6>{2, 2, 2, 2, 2, 2},
                                           std::array<int, 6>{3, 3, 3, 3, 3, 3}, std::array<int, 6>{1, 2, 3, 1, 2, 3},
                                           std::array<int, 6>{3, 3, 1, 1, 2, 2}));

// The same seed replays the same match, level 1's random picks included.
TEST(SoakReplay, SeededMatchesRepeat) {
  Totals a;
  Totals b;
  const int first = play_quelt_match({1, 2, 1, 3}, 42, a);
  const int second = play_quelt_match({1, 2, 1, 3}, 42, b);
  EXPECT_EQ(first, second);
  EXPECT_EQ(a.cards, b.cards);
  Totals c;
  Totals d;
  EXPECT_EQ(play_boli_match({1, 3, 1, 3, 2, 2}, 43, c), play_boli_match({1, 3, 1, 3, 2, 2}, 43, d));
  EXPECT_EQ(c.cards, d.cards);
  Engine::get().clear_seed();
}

}  // namespace
}  // namespace bots_test
