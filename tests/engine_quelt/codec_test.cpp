// The JSON forms through the exports: what decoding accepts, how results are
// written, and golden bytes of a round state and a match state in both
// encoders.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::card;
using zepo_test::EngineApi;
using zepo_test::Json;

const EngineApi& E() { return EngineApi::get(); }

Json first_round() { return zepo_test::match_with_fresh_deck(0)["round"]; }

TEST(Codec, OptionalKeysExtraKeysAndSets) {
  Json r = first_round();
  const std::string plain = E().text(E().cut_deck_json(r.dump().c_str(), 3, 7));

  Json with_log = r;
  with_log["log"] = Json::array({1, 2});
  EXPECT_EQ(E().text(E().cut_deck_json(with_log.dump().c_str(), 3, 7)), plain);

  Json no_trump = r;
  no_trump.erase("trumpSuit");
  EXPECT_EQ(E().text(E().cut_deck_json(no_trump.dump().c_str(), 3, 7)), plain);
  EXPECT_NE(plain.find(R"("trumpSuit":null)"), std::string::npos);

  Json nulls = r;
  nulls["deferredTrumpPosition"] = nullptr;
  nulls["winningTeam"] = nullptr;
  nulls["kot"] = nullptr;
  nulls["gKot"] = nullptr;
  EXPECT_EQ(E().text(E().cut_deck_json(nulls.dump().c_str(), 3, 7)), plain);

  Json voids = r;
  voids["voidSuits"] = Json::parse(R"([["S","S"],[],["C","H","C"],[]])");
  const Json out = E().json(E().cut_deck_json(voids.dump().c_str(), 3, 7));
  EXPECT_EQ(out["round"]["voidSuits"].dump(), R"([["S"],[],["H","C"],[]])");

  // Widths are checked, not game ranges: a turn seat of 9 decodes and is
  // carried through unchanged.
  Json wide = r;
  wide["turnSeat"] = 9;
  const Json carried = E().json(E().cut_deck_json(wide.dump().c_str(), 3, 7));
  EXPECT_EQ(carried["round"]["turnSeat"], 9);

  // A player object with extra keys prints back with its two keys only.
  const std::string players =
      R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"name":"Ann","seat":2,"isBot":false,"avatarId":"male_1"},{"seat":3,"isBot":true}])";
  const Json m = E().json(E().create_match_json(players.c_str()));
  EXPECT_EQ(m["match"]["players"][2].dump(), R"({"seat":2,"isBot":false})");
}

// Cards and plays in the compact spelling both sides write are read at
// once; every other spelling of the same values reads key by key to the
// same card.
TEST(Codec, CardsAndPlaysReadAlikeInEverySpelling) {
  struct Case {
    const char* text;
    const char* same_as;
  } cards[] = {
      {R"({"suit":"H","rank":12})", R"({"rank":12,"suit":"H"})"},
      {R"({"suit":"H","rank":12})", R"( { "suit" : "H" , "rank" : 12 } )"},
      {R"({"suit":"\u0048","rank":12})", R"({"suit":"H","rank":12})"},
      {R"({"suit":"H","rank":12,"extra":[1]})", R"({"suit":"H","rank":12})"},
      {R"({"suit":"C","rank":0})", R"({"rank":0,"suit":"C"})"},
      {R"({"suit":"D","rank":255})", R"({"rank":255,"suit":"D"})"},
  };
  for (const auto& c : cards) {
    EXPECT_TRUE(E().same_card_ffi(c.text, c.same_as)) << c.text;
    EXPECT_TRUE(E().same_card_ffi(c.same_as, c.text)) << c.text;
  }
  EXPECT_FALSE(E().same_card_ffi(R"({"suit":"H","rank":12})", R"({"suit":"H","rank":13})"));
  EXPECT_FALSE(E().same_card_ffi(R"({"suit":"H","rank":12})", R"({"suit":"S","rank":12})"));

  // The winning play of a trick, its plays spelled compactly or otherwise.
  const std::string compact = E().text(E().current_trick_leader_json(
      R"({"leadSeat":1,"plays":[{"seat":1,"card":{"suit":"D","rank":5}},{"seat":2,"card":{"suit":"D","rank":9}}]})",
      "null"));
  EXPECT_EQ(compact, R"({"seat":2,"card":{"suit":"D","rank":9}})");
  const char* others[] = {
      R"({"leadSeat":1,"plays":[{"card":{"suit":"D","rank":5},"seat":1},{"card":{"rank":9,"suit":"D"},"seat":2}]})",
      R"({"leadSeat":1,"plays":[{"seat":1,"card":{"suit":"D","rank":5}}, {"seat":2,"card":{"suit":"D","rank":9},"x":0}]})",
      R"({"leadSeat":1,"plays":[{"seat":1,"card":{"suit":"D","rank":5}},{"seat":2,"card":{"suit":"D","rank":9} }]})",
  };
  for (const char* trick : others) EXPECT_EQ(E().text(E().current_trick_leader_json(trick, "null")), compact) << trick;

  // A round's finished tricks, compact or not, come back the same.
  auto history_after_cut = [](const std::string& history) {
    std::string round = first_round().dump();
    const std::string key = R"("trickHistory":[])";
    round.replace(round.find(key), key.size(), R"("trickHistory":)" + history);
    return E().json(E().cut_deck_json(round.c_str(), 3, 7))["round"]["trickHistory"].dump();
  };
  const std::string plays = R"([{"seat":2,"card":{"suit":"C","rank":9}},{"seat":1,"card":{"suit":"S","rank":2}}])";
  const std::string expected = history_after_cut(R"([{"leadSeat":2,"winnerSeat":1,"plays":)" + plays + "}]");
  EXPECT_NE(expected.find(R"("winnerSeat":1)"), std::string::npos);
  const std::string histories[] = {
      R"([{"winnerSeat":1,"leadSeat":2,"plays":)" + plays + "}]",
      R"([{"leadSeat":2,"winnerSeat":1,"plays":)" + plays + R"(,"x":0}])",
      R"([{"leadSeat":2, "winnerSeat":1,"plays":)" + plays + "}]",
  };
  for (const auto& h : histories) EXPECT_EQ(history_after_cut(h), expected) << h;
  EXPECT_EQ(history_after_cut(R"([{"leadSeat":2,"winnerSeat":1,"plays":[]}])"),
            R"([{"leadSeat":2,"winnerSeat":1,"plays":[]}])");
}

TEST(Codec, ResultsAreCompactWithoutNulBytesOrLineBreaks) {
  const std::string results[] = {
      E().text(E().create_match_json(zepo_test::four_players().c_str())),
      E().text(E().cut_deck_json(first_round().dump().c_str(), 3, 0)),
      E().text(E().apply_round_result_json(zepo_test::match_with_fresh_deck(0).dump().c_str())),
  };
  for (const auto& s : results) {
    EXPECT_EQ(s.find('\n'), std::string::npos);
    EXPECT_EQ(Json::parse(s).dump(), s);  // nlohmann's compact form, key order kept
  }
  EXPECT_EQ(E().text(E().cut_deck_json(first_round().dump().c_str(), 3, 0)).rfind(R"({"ok":true,"round":{"roundNumber":1,)", 0), 0u);
}

// The golden texts live in tests/engine_quelt/golden/; with ZEPO_UPDATE_GOLDEN
// set in the environment the tests write them instead of comparing.
std::string golden_path(const std::string& name) {
  return std::string(ZEPO_SOURCE_DIR) + "/tests/engine_quelt/golden/" + name;
}

std::string read_file(const std::string& name) {
  std::ifstream in(golden_path(name));
  std::stringstream ss;
  ss << in.rdbuf();
  std::string s = ss.str();
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// A round about to end: team 0 has six tricks, hakem 2 (team 0), seat 0 closes
// the trick with the trump ace: a kot.
Json closing_round() {
  return Json::parse(R"({"roundNumber":3,"dealerSeat":3,"hakemSeat":2,"trumpSuit":"S",
    "hands":[[{"suit":"S","rank":14},{"suit":"H","rank":2}],[{"suit":"D","rank":2}],[{"suit":"D","rank":3}],[{"suit":"D","rank":4}]],
    "remainingDeck":[],"phase":"playing","turnSeat":0,
    "currentTrick":{"leadSeat":1,"plays":[{"seat":1,"card":{"suit":"D","rank":5}},{"seat":2,"card":{"suit":"D","rank":6}},{"seat":3,"card":{"suit":"D","rank":7}}]},
    "trickHistory":[{"leadSeat":2,"winnerSeat":2,"plays":[{"seat":2,"card":{"suit":"C","rank":9}},{"seat":1,"card":{"suit":"S","rank":2}},{"seat":0,"card":{"suit":"C","rank":3}},{"seat":3,"card":{"suit":"C","rank":4}}]}],
    "tricksWon":[6,0],"voidSuits":[[],["C"],[],[]]})");
}

void expect_golden(const std::string& text, const std::string& name) {
  if (std::getenv("ZEPO_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden_path(name)) << text << "\n";
    return;
  }
  EXPECT_EQ(text, read_file(name)) << name;
}

TEST(Golden, RoundStateInBothEncoders) {
  const std::string typed =
      E().text(E().play_card_json(closing_round().dump().c_str(), 0, card("S", 14).dump().c_str()));
  expect_golden(typed, "round_typed.json");
  // The same finished round inside a match that it ends, written generically.
  Json m = {{"players", Json::parse(zepo_test::four_players())}, {"dealerSeat", 3},
            {"roundWins", {5, 2}}, {"roundNumber", 3}, {"status", "in_progress"},
            {"round", Json::parse(typed)["round"]}, {"log", {"ignored"}}};
  const std::string generic = E().text(E().apply_round_result_json(m.dump().c_str()));
  expect_golden(generic, "round_generic.json");
  // The generic text is the typed one with every object's keys sorted.
  EXPECT_EQ(nlohmann::json::parse(typed)["round"].dump(),
            nlohmann::json::parse(generic)["match"]["round"].dump());
}

TEST(Golden, MatchStateInBothEncoders) {
  E().seed_engine_rng(20240601);
  const std::string typed = E().text(E().create_match_json(zepo_test::four_players().c_str()));
  expect_golden(typed, "match_typed.json");
  const Json m = Json::parse(typed)["match"];
  const std::string generic = E().text(E().create_match_with_deck_json(
      m["players"].dump().c_str(), m["dealerSeat"].get<uint8_t>(),
      m["round"]["remainingDeck"].dump().c_str()));
  expect_golden(generic, "match_generic.json");
  EXPECT_EQ(nlohmann::json::parse(typed)["match"].dump(),
            nlohmann::json::parse(generic)["match"].dump());
}

}  // namespace
