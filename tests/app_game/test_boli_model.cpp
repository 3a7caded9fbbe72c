/*
 * Checks how the Boli state types read and write the engine's JSON, along with the seat
 * arithmetic. Two builders supply a valid round and a valid match, and the tests change a fresh
 * copy of one before parsing it. Most checks are round trips: JSON is read into a type, written
 * back and compared, so that a lost or added key is noticed. The rest fix which keys may be
 * absent, which are left out on writing, and which kind of error bad input raises.
 */
#include <gtest/gtest.h>

#include "app/game/boli_model.hpp"

namespace zepo::game::boli {
namespace {

// A mid-bidding round with its four optional fields null and no outcome. The bidding fields agree
// with each other: dealer 2 puts seat 3 first in bidOrder, and bidStep 1 points at seat 4, which
// is also bidTurnSeat.
Json sampleRound() {
  return Json::parse(R"({"handNumber":3,"dealerSeat":2,"phase":"bidding","biddingRound":2,
    "bidMinimum":7,"highestBid":null,"bidOrder":[3,4,5,0,1],"bidStep":1,"bidTurnSeat":4,
    "bidderSeat":null,"queltSuit":null,"pendingQueltSeat":null,
    "hands":[[{"suit":"S","rank":3}],[],[],[],[],[{"suit":"H","rank":14}]],
    "remainingDeck":[{"suit":"C","rank":10}],"turnSeat":3,
    "currentTrick":{"leadSeat":3,"plays":[]},"trickHistory":[],"tricksWon":[0,0],
    "voidSuits":[[],[],[],[],[],[]]})");
}

// Leaves out log and winner on purpose, since the match tests check what their absence turns into.
Json sampleMatch() {
  Json m = Json::object();
  Json players = Json::array();
  for (int s = 0; s < 6; ++s) players.push_back(Json{{"seat", s}, {"isBot", s != 0}});
  m["players"] = players;
  m["dealerSeat"] = 2;
  m["leadingTeam"] = 1;
  m["lead"] = 14;
  m["handNumber"] = 3;
  m["status"] = "in_progress";
  m["round"] = sampleRound();
  return m;
}

TEST(BoliSeats, RightOfAndDealOrder) {
  // Seats run from 0 to 5 and wrap, so the right of seat 5 is seat 0.
  EXPECT_EQ(rightOf(5), 0);
  EXPECT_EQ(rightOf(0), 1);
  // The order starts to the right of the dealer and ends with the dealer, so each list holds all
  // six seats.
  EXPECT_EQ(dealOrderFor(2), (std::vector<int>{3, 4, 5, 0, 1, 2}));
  EXPECT_EQ(dealOrderFor(5), (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST(BoliRoundState, EngineFormRoundTripsWithNullsAndNoOutcome) {
  RoundState round = RoundState::fromJson(sampleRound());
  EXPECT_FALSE(round.highestBid);
  EXPECT_FALSE(round.outcome);
  Json written = round.toJson();
  EXPECT_EQ(written, sampleRound());
  EXPECT_TRUE(written["highestBid"].is_null());
  EXPECT_FALSE(written.contains("outcome"));

  // A missing optional key reads the same as an explicit null, and writing puts the null back.
  // That is why the output equals the full sample and not the shortened input.
  Json missing = sampleRound();
  for (const char* key : {"highestBid", "bidderSeat", "queltSuit", "pendingQueltSeat"}) missing.erase(key);
  EXPECT_EQ(RoundState::fromJson(missing), round);
  EXPECT_EQ(RoundState::fromJson(missing).toJson(), sampleRound());
}

TEST(BoliRoundState, FilledOptionalsAndOutcome) {
  Json json = sampleRound();
  json["phase"] = "complete";
  json["highestBid"] = Json::parse(R"({"seat":4,"amount":7})");
  json["bidderSeat"] = 4;
  json["queltSuit"] = "D";
  json["pendingQueltSeat"] = 1;
  // Void suits are read into a set, so the repeated "S" collapses and is written back once.
  json["voidSuits"][0] = Json::parse(R"(["S","S"])");
  json["outcome"] = Json::parse(R"({"awardedTeam":0,"points":7,"bidderSucceeded":true})");
  RoundState round = RoundState::fromJson(json);
  EXPECT_EQ(round.highestBid, (Bid{4, 7}));
  EXPECT_EQ(round.queltSuit, Suit::d);
  EXPECT_EQ(round.voidSuits[0], SuitSet{Suit::s});
  ASSERT_TRUE(round.outcome);
  // The field is an optional bool; comparing it with true tells a real true apart from an unset
  // value.
  EXPECT_EQ(round.outcome->bidderSucceeded, true);
  EXPECT_EQ(RoundState::fromJson(round.toJson()), round);
  EXPECT_EQ(round.toJson()["voidSuits"][0].dump(), R"(["S"])");
}

// bidderSucceeded has three states. Null and missing both read as unset, and unset is written as
// null, whereas points has no default and its absence is an error.
TEST(BoliHandOutcome, WritesAllThreeKeys) {
  HandOutcome o = HandOutcome::fromJson(Json::parse(R"({"awardedTeam":0,"points":1,"bidderSucceeded":null})"));
  EXPECT_FALSE(o.bidderSucceeded);
  EXPECT_EQ(o.toJson().dump(), R"({"awardedTeam":0,"points":1,"bidderSucceeded":null})");
  EXPECT_FALSE(HandOutcome::fromJson(Json::parse(R"({"awardedTeam":1,"points":1})")).bidderSucceeded);
  EXPECT_THROW(HandOutcome::fromJson(Json::parse(R"({"awardedTeam":1})")), TypeError);
  EXPECT_THROW(HandOutcome::fromJson(Json::parse(R"({"awardedTeam":1,"points":2,"bidderSucceeded":"yes"})")),
               TypeError);
}

TEST(BoliRoundState, ReaderFailures) {
  const char* required[] = {"handNumber", "dealerSeat", "phase", "biddingRound", "bidMinimum",
                            "bidOrder", "bidStep", "bidTurnSeat", "hands", "remainingDeck",
                            "turnSeat", "currentTrick", "trickHistory", "tricksWon", "voidSuits"};
  // Each required key is tried both missing and null, because a reader that treats null as absent
  // could pass one check and fail the other.
  for (const char* key : required) {
    Json missing = sampleRound();
    missing.erase(key);
    EXPECT_THROW(RoundState::fromJson(missing), TypeError) << "missing " << key;
    Json nulled = sampleRound();
    nulled[key] = nullptr;
    EXPECT_THROW(RoundState::fromJson(nulled), TypeError) << "null " << key;
  }
  // The mutators capture nothing, so the lambdas convert to plain function pointers.
  struct Case {
    const char* name;
    void (*mutate)(Json&);
  };
  const Case cases[] = {
      {"bid without amount", [](Json& j) { j["highestBid"] = Json::parse(R"({"seat":1})"); }},
      {"bid as number", [](Json& j) { j["highestBid"] = 7; }},
      {"bidderSeat text", [](Json& j) { j["bidderSeat"] = "4"; }},
      {"bidOrder with null", [](Json& j) { j["bidOrder"][0] = nullptr; }},
      {"outcome as list", [](Json& j) { j["outcome"] = Json::array(); }},
  };
  // Being optional does not excuse a wrong type: a present value that is neither null nor well
  // formed must fail and not be read as unset.
  for (const Case& k : cases) {
    Json json = sampleRound();
    k.mutate(json);
    EXPECT_THROW(RoundState::fromJson(json), TypeError) << k.name;
  }
  // These values have the right JSON type but name no known phase, so they raise ArgumentError and
  // not TypeError. Matching is case-sensitive, as "Bidding" shows.
  for (const char* phase : {"Bidding", "awaiting_trump", "nobid"}) {
    Json json = sampleRound();
    json["phase"] = phase;
    try {
      RoundState::fromJson(json);
      // Reached when no exception was thrown; an exception of another type leaves the handler and
      // fails the test as well.
      ADD_FAILURE() << phase;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), std::string("unknown Boli RoundPhase: ") + phase);
    }
  }
}

// The two absent fields are treated differently: an empty log is written as a list, while an unset
// winner is left out.
TEST(BoliMatchState, LogWinnerAndOrder) {
  MatchState match = MatchState::fromJson(sampleMatch());
  EXPECT_TRUE(match.log.empty());
  Json written = match.toJson();
  EXPECT_EQ(written["log"], Json::array());
  EXPECT_FALSE(written.contains("winner"));
  // The keys are collected by iteration because their order in the output is part of what is
  // checked.
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"players", "dealerSeat", "leadingTeam", "lead",
                                            "handNumber", "status", "round", "log"}));
  // With a winner set the key has to be written, or the parsed copy would not compare equal.
  match.winner = 1;
  match.status = MatchStatus::complete;
  EXPECT_EQ(MatchState::fromJson(match.toJson()), match);
  for (const char* key : {"players", "dealerSeat", "leadingTeam", "lead", "handNumber", "status", "round"}) {
    Json json = sampleMatch();
    json.erase(key);
    EXPECT_THROW(MatchState::fromJson(json), TypeError) << key;
  }
}

// Unlike an unset round outcome or match winner, the unset fields of both views are written as
// null.
TEST(BoliViews, AllKeysWrittenWithNulls) {
  Json player = Json::parse(R"({"seat":4,"dealerSeat":2,"phase":"playing","biddingRound":1,
    "bidMinimum":6,"highestBid":{"seat":3,"amount":6},"bidTurnSeat":3,"bidderSeat":3,
    "queltSuit":null,"pendingQueltSeat":null,"ownHand":[{"suit":"S","rank":3}],"turnSeat":4,
    "currentTrick":{"leadSeat":3,"plays":[]},"tricksWon":[0,0],"leadingTeam":0,"lead":0,"handNumber":1})");
  PlayerView pv = PlayerView::fromJson(player);
  EXPECT_EQ(pv.toJson(), player);
  Json missing = player;
  missing.erase("queltSuit");
  missing.erase("pendingQueltSeat");
  EXPECT_EQ(PlayerView::fromJson(missing), pv);
  // The copy already parsed without the two optional keys, so removing lead is the one change that
  // can cause this failure.
  missing.erase("lead");
  EXPECT_THROW(PlayerView::fromJson(missing), TypeError);

  Json view = Json::parse(R"({"seat":4,"teammateSeats":[0,2],"dealerSeat":2,"phase":"bidding",
    "biddingRound":1,"bidMinimum":6,"highestBid":null,"bidTurnSeat":4,"bidderSeat":null,"queltSuit":null,
    "pendingQueltSeat":null,"ownHand":[],"handSizes":[5,5,5,5,5,5],"turnSeat":3,
    "currentTrick":{"leadSeat":3,"plays":[]},"trickHistory":[],"tricksWon":[0,0],
    "voidSuits":[[],[],[],[],[],[]],"leadingTeam":0,"lead":0,"handNumber":1})");
  MatchView mv = MatchView::fromJson(view);
  EXPECT_EQ(mv.toJson(), view);
  // The match view has the player view's 17 keys plus teammateSeats, handSizes, trickHistory and
  // voidSuits, which makes 21.
  EXPECT_EQ(mv.toJson().size(), 21u);
  EXPECT_EQ(pv.toJson().size(), 17u);
  view.erase("teammateSeats");
  EXPECT_THROW(MatchView::fromJson(view), TypeError);
}

}  // namespace
}  // namespace zepo::game::boli
