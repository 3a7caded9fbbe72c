// How the six-seat exports read their JSON and what they write back.
#include <gtest/gtest.h>

#include "engine_boli/boli_engine.hpp"

using namespace boli_test;

namespace {

Engine& E() { return Engine::get(); }

// Seat 3 follows dealer 2 and so makes the cut. The "round" member is copied out before the
// temporary result is destroyed.
Json bidding_round() {
  Json r = fresh_round(2, E().deck());
  return E().cut(r, 3, 0)["round"];
}

// Matched against the dying process's error output, where it may appear anywhere in the text.
const char* kShape = "FFI input must decode to the expected shape";

}  // namespace

TEST(BoliDecode, OptionalKeysMissingAreWrittenBackAsNullAndOutcomeLeftOut) {
  Json r = bidding_round();
  for (const char* k : {"highestBid", "bidderSeat", "queltSuit", "pendingQueltSeat"}) r.erase(k);
  // An unknown key is accepted on input and dropped from the output.
  r["log"] = Json::array({1, 2});
  // A suit listed twice comes back once, as checked below.
  r["voidSuits"][0] = Json::array({"S", "S"});
  // Uses the text form because key order, spacing and null versus absent keys are what is being
  // checked.
  const std::string text = E().pass_text(r.dump(), 3);
  EXPECT_NE(text.find(R"("highestBid":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("bidderSeat":null,"queltSuit":null,"pendingQueltSeat":null,)"), std::string::npos);
  EXPECT_NE(text.find(R"("voidSuits":[["S"],[],[],[],[],[]]})"), std::string::npos) << text;
  EXPECT_EQ(text.find("outcome"), std::string::npos);
  EXPECT_EQ(text.find("log"), std::string::npos);
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  // The typed record keeps its declared key order.
  EXPECT_EQ(text.rfind(R"({"ok":true,"round":{"handNumber":1,"dealerSeat":2,"phase":"bidding","biddingRound":1,)", 0),
            0u);
}

TEST(BoliDecode, OutOfGameRangeValuesPassThrough) {
  Json r = bidding_round();
  // Seat 9 is not at the table but fits the field, and decoding checks widths, not game rules.
  // 4294967295 is the largest unsigned 32-bit value.
  r["highestBid"] = Json{{"seat", 9}, {"amount", 40}};
  r["handNumber"] = 4294967295u;
  const Json res = E().pass(r, 3);
  ASSERT_TRUE(res["ok"].get<bool>());
  EXPECT_EQ(res["round"]["highestBid"], (Json{{"seat", 9}, {"amount", 40}}));
  EXPECT_EQ(res["round"]["handNumber"], 4294967295u);
}

using BoliDecodeDeathTest = ::testing::Test;

TEST_F(BoliDecodeDeathTest, MalformedStatesStopTheProcess) {
  // In this style googletest starts the test binary again for each death check, so the child does
  // not inherit a forked copy of a process with threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Each case below changes one thing in a copy of this valid round, so a stop can be traced to
  // that change.
  const Json good = bidding_round();
  struct Case {
    const char* name;
    std::string text;
  };
  std::vector<Case> cases;
  {
    Json r = good;
    r.erase("bidStep");
    cases.push_back({"missing bidStep", r.dump()});
  }
  {
    Json r = good;
    r["hands"].erase(5);
    cases.push_back({"five hands", r.dump()});
  }
  {
    Json r = good;
    r["tricksWon"] = Json::array({0, 0, 0});
    cases.push_back({"three team counts", r.dump()});
  }
  {
    Json r = good;
    r["phase"] = "Bidding";
    cases.push_back({"phase in the wrong case", r.dump()});
  }
  {
    Json r = good;
    r["dealerSeat"] = 300;
    cases.push_back({"seat wider than 8 bits", r.dump()});
  }
  {
    Json r = good;
    r["bidStep"] = -1;
    cases.push_back({"negative number", r.dump()});
  }
  {
    std::string t = good.dump();
    // Inserted as text, right after the opening brace, because a Json object cannot hold the same
    // key twice.
    t.insert(1, R"("phase":"bidding",)");
    cases.push_back({"repeated key", t});
  }
  cases.push_back({"trailing text", good.dump() + " x"});
  for (const auto& k : cases) {
    EXPECT_DEATH(E().pass_bid(k.text.c_str(), 3), kShape) << k.name;
  }
  // The byte 0xff never occurs in UTF-8. The separate message shows that encoding is checked
  // before shape.
  EXPECT_DEATH(E().pass_bid("{\"phase\":\"\xff\"}", 3), "FFI input must be valid UTF-8");
  // The state is read before the card, so its failure is the one reported.
  EXPECT_DEATH(E().play_card("{}", 0, "\xff"), kShape);
  EXPECT_DEATH(E().same_card("{\"suit\":\"h\",\"rank\":12}", "{\"suit\":\"H\",\"rank\":12}"), kShape);
  EXPECT_DEATH(E().same_card("{\"suit\":\"H\",\"rank\":300}", "{\"suit\":\"H\",\"rank\":12}"), kShape);
}

TEST_F(BoliDecodeDeathTest, MatchesPlayersAndViews) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Json five = players();
  five.erase(5);
  EXPECT_DEATH(E().create_match(five.dump().c_str()), kShape);
  Json seven = players();
  seven.push_back(Json{{"seat", 6}, {"isBot", true}});
  EXPECT_DEATH(E().create_match(seven.dump().c_str()), kShape);
  E().seed_engine_rng(3);
  Json m = E().create(players())["match"];
  E().clear_engine_rng_seed();
  m["winner"] = nullptr;  // null means no winner
  // Proves that this match is accepted as it stands, so the deaths below come from the missing
  // status or the bad seat.
  EXPECT_EQ(E().mview(m, 0)["seat"], 0);
  Json no_status = m;
  no_status.erase("status");
  EXPECT_DEATH(E().match_view(no_status.dump().c_str(), 0), kShape);
  EXPECT_DEATH(E().match_view(m.dump().c_str(), 6), kShape);
  EXPECT_DEATH(E().player_view(m.dump().c_str(), 255), kShape);
  // A hand whose seat on turn names no hand.
  Json r = m["round"];
  r["phase"] = "playing";
  // The playing seat is 7 as well, so it agrees with the turn and the stop comes from there being
  // only six hands.
  r["turnSeat"] = 7;
  EXPECT_DEATH(E().play_card(r.dump().c_str(), 7, R"({"suit":"S","rank":3})"), kShape);
}
