/*
 * Checks that the round, match and view records survive the trip from JSON to record and back, and
 * that malformed input raises the right kind of error. Two builders supply a well-formed round and
 * a match around it; the failure cases each take a fresh copy, spoil one key and read it with
 * fromJson. Writing is checked by comparing toJson with the expected JSON, and a second read shows
 * that the record came back equal. A wrong shape gives TypeError, an unknown suit letter
 * StateError and an unknown phase ArgumentError.
 */
#include <gtest/gtest.h>

#include "app/game/quelt_model.hpp"

namespace zepo::game::quelt {
namespace {

// A round in play, as the engine writes it (trumpSuit present, optional keys
// left out).
Json sampleRound() {
  return Json::parse(R"({
    "roundNumber":2,"dealerSeat":1,"hakemSeat":0,"trumpSuit":"H",
    "hands":[[{"suit":"S","rank":14}],[{"suit":"H","rank":3}],[],[{"suit":"C","rank":9}]],
    "remainingDeck":[],
    "phase":"playing","turnSeat":3,
    "currentTrick":{"leadSeat":0,"plays":[{"seat":0,"card":{"suit":"D","rank":12}}]},
    "trickHistory":[{"leadSeat":1,"winnerSeat":0,"plays":[
      {"seat":1,"card":{"suit":"C","rank":2}},{"seat":0,"card":{"suit":"C","rank":13}},
      {"seat":3,"card":{"suit":"C","rank":5}},{"seat":2,"card":{"suit":"H","rank":4}}]}],
    "tricksWon":[1,0],
    "voidSuits":[[],[],["C"],[]]})");
}

// Carries neither log nor winner, so reading it unchanged covers the absence of both. The round
// comes from sampleRound, so a change there reaches the match tests as well.
Json sampleMatch() {
  Json m = Json::object();
  m["players"] = Json::parse(
      R"([{"seat":0,"isBot":false},{"seat":1,"isBot":true},{"seat":2,"isBot":true},{"seat":3,"isBot":true}])");
  m["dealerSeat"] = 1;
  m["roundWins"] = Json::parse("[3,2]");
  m["roundNumber"] = 2;
  m["status"] = "in_progress";
  m["round"] = sampleRound();
  return m;
}

TEST(QueltRoundState, ReadsEngineJsonAndRoundTrips) {
  RoundState round = RoundState::fromJson(sampleRound());
  EXPECT_EQ(round.trumpSuit, Suit::h);
  EXPECT_FALSE(round.deferredTrumpPosition);
  EXPECT_EQ(round.phase, RoundPhase::playing);
  EXPECT_EQ(round.voidSuits[2], SuitSet{Suit::c});
  // Plays are kept in the order they were made, not by seat: index 3 is the fourth play, the four
  // of hearts from seat 2, although seat 3 also played in this trick.
  EXPECT_EQ(round.trickHistory[0].plays[3].card, (Card{Suit::h, 4}));
  EXPECT_FALSE(round.kot);
  // The engine's own form comes back key for key.
  EXPECT_EQ(round.toJson(), sampleRound());
  EXPECT_EQ(RoundState::fromJson(round.toJson()), round);
}

// The optional keys follow two rules: an unset trumpSuit is still written, as null, while an unset
// deferredTrumpPosition and a false gKot are left out altogether.
TEST(QueltRoundState, OptionalKeysOnWriting) {
  RoundState round = RoundState::fromJson(sampleRound());
  round.trumpSuit.reset();
  round.phase = RoundPhase::awaitingTrump;
  Json written = round.toJson();
  ASSERT_TRUE(written.contains("trumpSuit"));
  EXPECT_TRUE(written["trumpSuit"].is_null());
  EXPECT_FALSE(written.contains("deferredTrumpPosition"));

  round.deferredTrumpPosition = 11;
  written = round.toJson();
  EXPECT_TRUE(written["trumpSuit"].is_null());
  EXPECT_EQ(written["deferredTrumpPosition"], 11);
  // Key order follows the record.
  auto it = written.begin();
  EXPECT_EQ(it.key(), "roundNumber");
  // Four steps on from roundNumber pass dealerSeat, hakemSeat and trumpSuit, so the optional key
  // has to appear right after trumpSuit and not at the end.
  std::advance(it, 4);
  EXPECT_EQ(it.key(), "deferredTrumpPosition");

  round.kot = true;
  round.winningTeam = 0;
  written = round.toJson();
  EXPECT_EQ(written["kot"], true);
  // With only kot set, the missing gKot has to read back as false for the final comparison of
  // whole records to hold.
  EXPECT_FALSE(written.contains("gKot"));
  RoundState back = RoundState::fromJson(written);
  EXPECT_TRUE(back.kot);
  EXPECT_FALSE(back.gKot);
  EXPECT_EQ(back.winningTeam, 0);
  EXPECT_EQ(back, round);
}

TEST(QueltRoundState, NullsReadAsAbsentAndSetsCollapse) {
  Json json = sampleRound();
  json["trumpSuit"] = nullptr;
  json["deferredTrumpPosition"] = nullptr;
  json["winningTeam"] = nullptr;
  json["kot"] = nullptr;
  // A repeated suit is accepted and stored once, so ["H","H"] becomes the set {H} and is written
  // back as ["H"].
  json["voidSuits"] = Json::parse(R"([["H","H"],[],[],["S"]])");
  RoundState round = RoundState::fromJson(json);
  EXPECT_FALSE(round.trumpSuit);
  EXPECT_FALSE(round.deferredTrumpPosition);
  EXPECT_FALSE(round.winningTeam);
  EXPECT_FALSE(round.kot);
  EXPECT_EQ(round.voidSuits[0], SuitSet{Suit::h});
  EXPECT_EQ(round.voidSuits[3], SuitSet{Suit::s});
  EXPECT_EQ(round.toJson()["voidSuits"].dump(), R"([["H"],[],[],["S"]])");
  // A key that is gone altogether must read the same as one that is null.
  json.erase("trumpSuit");
  EXPECT_FALSE(RoundState::fromJson(json).trumpSuit);
}

TEST(QueltRoundState, ReaderFailures) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*mutate)(Json&);
  };
  const Case typeErrors[] = {
      {"missing roundNumber", [](Json& j) { j.erase("roundNumber"); }},
      {"null dealerSeat", [](Json& j) { j["dealerSeat"] = nullptr; }},
      {"text hakemSeat", [](Json& j) { j["hakemSeat"] = "0"; }},
      {"fraction turnSeat", [](Json& j) { j["turnSeat"] = 1.5; }},
      {"missing hands", [](Json& j) { j.erase("hands"); }},
      {"hand not a list", [](Json& j) { j["hands"][0] = 3; }},
      {"card without rank", [](Json& j) { j["remainingDeck"] = Json::parse(R"([{"suit":"S"}])"); }},
      {"missing phase", [](Json& j) { j.erase("phase"); }},
      {"numeric phase", [](Json& j) { j["phase"] = 3; }},
      {"currentTrick a list", [](Json& j) { j["currentTrick"] = Json::array(); }},
      {"missing trickHistory", [](Json& j) { j.erase("trickHistory"); }},
      {"tricksWon with text", [](Json& j) { j["tricksWon"] = Json::parse(R"([1,"0"])"); }},
      {"voidSuits null", [](Json& j) { j["voidSuits"] = nullptr; }},
      {"voidSuits inner null", [](Json& j) { j["voidSuits"][1] = nullptr; }},
      {"deferredTrumpPosition text", [](Json& j) { j["deferredTrumpPosition"] = "11"; }},
      {"kot as number", [](Json& j) { j["kot"] = 1; }},
      {"trumpSuit number", [](Json& j) { j["trumpSuit"] = 1; }},
  };
  for (const Case& k : typeErrors) {
    // Each case starts from a new sample, so one mutation cannot hide or cause the failure of
    // another.
    Json json = sampleRound();
    k.mutate(json);
    EXPECT_THROW(RoundState::fromJson(json), TypeError) << k.name;
  }
  // The value is text, as it should be, but no known suit: letters are case-sensitive, and the
  // failure is a StateError instead of the TypeError for wrong shapes.
  Json badLetter = sampleRound();
  badLetter["trumpSuit"] = "h";
  EXPECT_THROW(RoundState::fromJson(badLetter), StateError);

  for (const char* phase : {"Playing", "awaiting-cut", "no_bid", ""}) {
    Json json = sampleRound();
    json["phase"] = phase;
    // Caught by hand because EXPECT_THROW does not show the message, which must quote the rejected
    // text exactly, even when that text is empty.
    try {
      RoundState::fromJson(json);
      ADD_FAILURE() << phase;
    } catch (const ArgumentError& error) {
      EXPECT_EQ(error.message(), std::string("unknown RoundPhase: ") + phase);
      EXPECT_STREQ(error.what(), (std::string("unknown RoundPhase: ") + phase).c_str());
    }
  }
}

TEST(QueltMatchState, StatusLogWinnerAndPlayers) {
  MatchState match = MatchState::fromJson(sampleMatch());
  EXPECT_TRUE(match.log.empty());
  EXPECT_EQ(match.status, MatchStatus::inProgress);
  EXPECT_FALSE(match.winner);
  Json written = match.toJson();
  EXPECT_EQ(written["log"], Json::array());
  EXPECT_FALSE(written.contains("winner"));
  // The keys are gathered in written order. The log comes last and is present although the input
  // had none, whereas an unset winner adds no key.
  std::vector<std::string> keys;
  for (auto it = written.begin(); it != written.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"players", "dealerSeat", "roundWins", "roundNumber",
                                            "status", "round", "log"}));

  Json finished = sampleMatch();
  // Two spellings are read for a finished match but only one is written: "finished" becomes the
  // complete status and goes out as "complete", so the text changes while the record stays equal.
  finished["status"] = "finished";
  finished["winner"] = 1;
  finished["log"] = Json::parse(R"(["a","b"])");
  MatchState done = MatchState::fromJson(finished);
  EXPECT_EQ(done.status, MatchStatus::complete);
  EXPECT_EQ(done.winner, 1);
  EXPECT_EQ(done.log, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(done.toJson()["status"], "complete");
  EXPECT_EQ(MatchState::fromJson(done.toJson()), done);

  Json badLog = sampleMatch();
  badLog["log"] = Json::parse(R"(["a",1])");
  EXPECT_THROW(MatchState::fromJson(badLog), TypeError);
  // A null log counts as empty, but that leniency does not extend to status or round, which are
  // required.
  Json nullLog = sampleMatch();
  nullLog["log"] = nullptr;
  EXPECT_TRUE(MatchState::fromJson(nullLog).log.empty());
  Json noRound = sampleMatch();
  noRound.erase("round");
  EXPECT_THROW(MatchState::fromJson(noRound), TypeError);
  Json noStatus = sampleMatch();
  noStatus["status"] = nullptr;
  EXPECT_THROW(MatchState::fromJson(noStatus), TypeError);

  // Names and avatars never leave the application.
  match.players[0].name = "Me";
  match.players[0].avatarId = "male_1";
  EXPECT_EQ(match.toJson()["players"][0].dump(), R"({"seat":0,"isBot":false})");
}

TEST(QueltViews, PlayerViewAndMatchViewRoundTrip) {
  Json player = Json::parse(R"({"seat":0,"dealerSeat":1,"hakemSeat":0,"trumpSuit":null,
    "deferredTrumpPosition":13,"ownHand":[{"suit":"S","rank":14}],"phase":"awaiting_deferred_reveal",
    "turnSeat":0,"currentTrick":{"leadSeat":0,"plays":[]},"tricksWon":[0,0],"roundWins":[1,2],
    "roundNumber":4})");
  PlayerView pv = PlayerView::fromJson(player);
  EXPECT_EQ(pv.deferredTrumpPosition, 13);
  // The null trumpSuit must be written back as null here, or the comparison with the input would
  // fail.
  EXPECT_EQ(pv.toJson(), player);
  EXPECT_EQ(PlayerView::fromJson(pv.toJson()), pv);
  player.erase("roundWins");
  EXPECT_THROW(PlayerView::fromJson(player), TypeError);

  Json view = Json::parse(R"({"seat":1,"teammateSeat":3,"dealerSeat":1,"hakemSeat":0,"trumpSuit":"D",
    "ownHand":[{"suit":"S","rank":14}],"handSizes":[12,12,12,12],"phase":"playing","turnSeat":1,
    "currentTrick":{"leadSeat":0,"plays":[]},"trickHistory":[],"tricksWon":[1,0],"roundWins":[0,0],
    "roundNumber":1,"voidSuits":[["H","H"],[],[],[]]})");
  MatchView mv = MatchView::fromJson(view);
  EXPECT_EQ(mv.voidSuits[0], SuitSet{Suit::h});
  EXPECT_EQ(MatchView::fromJson(mv.toJson()), mv);
  // The input listed hearts twice for seat 0 and the record keeps one, so the expected JSON is
  // reduced to ["H"] before the two are compared.
  view["voidSuits"][0] = Json::parse(R"(["H"])");
  EXPECT_EQ(mv.toJson(), view);
  view.erase("handSizes");
  EXPECT_THROW(MatchView::fromJson(view), TypeError);
}

}  // namespace
}  // namespace zepo::game::quelt
