// Which random draws each export makes, in which order and how many: with a
// seed installed, the exports must consume exactly the draws that a local
// generator built from the same seed reproduces. The next draw after each call
// (a shuffle of the name pool) shows that nothing more was consumed.
#include <gtest/gtest.h>

#include "engine/bot_names.hpp"
#include "engine/deck.hpp"
#include "engine/rng.hpp"
#include "engine/types.hpp"
#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::EngineApi;
using zepo_test::Json;
namespace rng = zepo::rng;
namespace types = zepo::types;

const EngineApi& E() { return EngineApi::get(); }

constexpr uint64_t kSeed = 0xC0FFEE;

// Uses the writer linked into the test, which puts suit before rank just as create_match_json and
// shuffled_json do, so their decks can be compared as text.
std::string text_of(const std::vector<types::Card>& cards) { return zepo::json::to_text(cards); }

// The names that get_random_bots(n) gives when the pool is shuffled with g.
std::string names_from(rng::Generator& g, uint32_t n) {
  // Advances the caller's generator, so successive calls predict successive exports. The whole
  // pool is shuffled whatever n is, which makes the draws consumed independent of n. Not usable
  // for n = 0: this would still shuffle, while the export then draws nothing.
  const auto& pool = zepo::bot_names::pool();
  std::vector<std::string> names(pool.begin(), pool.end());
  rng::shuffle(g, names);
  // Capped at the pool size because a larger resize would add empty strings and the numbered "Bot"
  // names below would never be appended.
  names.resize(std::min<size_t>(n, names.size()));
  while (names.size() < n) names.push_back("Bot " + std::to_string(names.size() + 1));
  return zepo::json::to_text(names);
}

TEST(Draws, CreateMatchDrawsTheDealerThenShufflesTheFreshDeck) {
  E().seed_engine_rng(kSeed);
  const Json created = E().json(E().create_match_json(zepo_test::four_players().c_str()));
  const std::string next = E().text(E().get_random_bots_json(4));

  // The local draws must follow the export's order: taking the shuffle first would change both the
  // dealer and the deck.
  auto g = rng::Generator::from_seed(kSeed);
  const uint32_t dealer = rng::uniform_below(g, 4);
  auto deck = zepo::deck::fresh_deck();
  rng::shuffle(g, deck);
  EXPECT_EQ(created["match"]["dealerSeat"], dealer);
  EXPECT_EQ(created["match"]["round"]["remainingDeck"].dump(), text_of(deck));
  // g now stands just past the deck shuffle, so one draw more or less in the export would give
  // other names here.
  EXPECT_EQ(next, names_from(g, 4));
}

TEST(Draws, CallsThatDrawNothing) {
  const std::string deck = E().text(E().fresh_deck_json());
  const std::function<void()> calls[] = {
      [&] { E().free_string(E().create_match_with_deck_json(zepo_test::four_players().c_str(), 1, deck.c_str())); },
      [] { E().free_string(E().get_random_bots_json(0)); },
      [] { E().free_string(E().shuffled_json("[]")); },
      [] { E().free_string(E().shuffled_json(R"([{"suit":"D","rank":9}])")); },
      [&] { E().free_string(E().cut_deck_json(zepo_test::match_with_fresh_deck(0)["round"].dump().c_str(), 3, 5)); },
  };
  for (size_t i = 0; i < std::size(calls); ++i) {
    // Reseeding for each call keeps an unexpected draw in one entry from shifting the entries
    // after it. The last entry also builds its round after this point, so that setup must draw
    // nothing either.
    E().seed_engine_rng(kSeed);
    calls[i]();
    auto g = rng::Generator::from_seed(kSeed);
    EXPECT_EQ(E().text(E().get_random_bots_json(3)), names_from(g, 3)) << "call " << i;
  }
}

TEST(Draws, BotNamesAreOneShuffleOfThePool) {
  for (uint32_t n : {1u, 3u, 193u, 195u}) {
    E().seed_engine_rng(kSeed + n);
    const std::string got = E().text(E().get_random_bots_json(n));
    const std::string next = E().text(E().get_random_bots_json(2));
    auto g = rng::Generator::from_seed(kSeed + n);
    EXPECT_EQ(got, names_from(g, n)) << n;
    EXPECT_EQ(next, names_from(g, 2)) << n;
  }
}

TEST(Draws, ShuffledIsOneShuffleDraw) {
  const std::string deck = E().text(E().fresh_deck_json());
  E().seed_engine_rng(kSeed);
  const std::string got = E().text(E().shuffled_json(deck.c_str()));
  auto g = rng::Generator::from_seed(kSeed);
  auto cards = zepo::deck::fresh_deck();
  rng::shuffle(g, cards);
  EXPECT_EQ(got, text_of(cards));
  EXPECT_EQ(E().text(E().get_random_bots_json(2)), names_from(g, 2));
}

// A match whose round 1 (dealer 1, hakem 0) has just ended: team `team` took
// seven tricks, the other `other`; the hands still hold every card.
Json ended_match(int team, int other) {
  Json m = zepo_test::match_with_fresh_deck(1);
  Json& r = m["round"];
  // Copied before the next line empties the deck that r refers to inside m.
  const Json deck = r["remainingDeck"];
  r["remainingDeck"] = Json::array();
  // Deals 13 consecutive cards to each seat: card 12 goes to seat 0, card 13 to seat 1.
  for (int i = 0; i < 52; ++i) r["hands"][i / 13].push_back(deck[i]);
  r["phase"] = "complete";
  r["trumpSuit"] = "H";
  r["winningTeam"] = team;
  // Indexed by team: team 1 with other = 2 gives [2,7].
  r["tricksWon"] = team == 0 ? Json::array({7, other}) : Json::array({other, 7});
  if (other == 0) r[team == 0 ? "kot" : "gKot"] = true;
  return m;
}

TEST(Draws, ScoringShufflesTheGatheredDeckOnlyAfterASweep) {
  struct Case {
    int team, other;
    bool shuffles;
  } cases[] = {{0, 0, true}, {1, 0, true}, {0, 3, false}, {1, 2, false}};
  for (const auto& c : cases) {
    const Json m = ended_match(c.team, c.other);
    // Gathered before seeding, so this call cannot disturb the stream being measured.
    const Json gathered = E().json(E().collect_cards_for_next_deck_json(m["round"].dump().c_str()));
    E().seed_engine_rng(kSeed);
    const Json res = E().json(E().apply_round_result_json(m.dump().c_str()));
    const std::string next = E().text(E().get_random_bots_json(2));

    auto g = rng::Generator::from_seed(kSeed);
    auto expected = zepo::json::decode_text<std::vector<types::Card>>(gathered.dump());
    if (c.shuffles) rng::shuffle(g, expected);
    ASSERT_TRUE(res["ok"].get<bool>());
    // The scoring export sorts object keys and text_of does not, so key order is ignored; card
    // order still counts.
    EXPECT_EQ(zepo_test::plain(res["match"]["round"]["remainingDeck"]),
              zepo_test::plain(Json::parse(text_of(expected))))
        << c.team << "/" << c.other;
    // Without a sweep g is still untouched, so this proves that scoring drew nothing.
    EXPECT_EQ(next, names_from(g, 2)) << c.team << "/" << c.other;
  }
}

}  // namespace
