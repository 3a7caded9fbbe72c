// The bridge's string contract and the decoding of engine replies, with a
// scripted engine behind the interface.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "app/game/boli_rules.hpp"
#include "app/game/engine_bridge.hpp"
#include "app/game/quelt_bots.hpp"
#include "app/game/quelt_rules.hpp"
#include "app/game/result_decoding.hpp"
#include "fake_engine.hpp"

namespace zepo::game {
namespace {

using testing::FakeEngine;
using testing::HeapCounter;

// A minimal round that still holds every key its reader is given in these tests. It is kept as
// text so that it can be spliced into larger replies.
const char* kQueltRound = R"({"roundNumber":1,"dealerSeat":0,"hakemSeat":3,"trumpSuit":null,
  "hands":[[],[],[],[]],"remainingDeck":[{"suit":"S","rank":2}],"phase":"awaiting_cut","turnSeat":3,
  "currentTrick":{"leadSeat":3,"plays":[]},"trickHistory":[],"tricksWon":[0,0],"voidSuits":[[],[],[],[]]})";

// Builds the match as the engine sends it, with seat and bot flag but no names or avatars. The
// status can be chosen so that a test can answer with a completed match.
std::string queltMatch(const char* status = "in_progress") {
  return std::string(R"({"dealerSeat":0,"players":[{"isBot":false,"seat":0},{"isBot":true,"seat":1},)") +
         R"({"isBot":true,"seat":2},{"isBot":true,"seat":3}],"roundNumber":1,"roundWins":[0,0],"round":)" +
         kQueltRound + R"(,"status":")" + status + "\"}";
}

const char* kBoliRound = R"({"handNumber":1,"dealerSeat":0,"phase":"awaiting_cut","biddingRound":1,
  "bidMinimum":6,"highestBid":null,"bidOrder":[1,2,3,4,5],"bidStep":0,"bidTurnSeat":1,"bidderSeat":null,
  "queltSuit":null,"pendingQueltSeat":null,"hands":[[],[],[],[],[],[]],"remainingDeck":[],"turnSeat":1,
  "currentTrick":{"leadSeat":1,"plays":[]},"trickHistory":[],"tricksWon":[0,0],"voidSuits":[[],[],[],[],[],[]]})";

// The result is text again, ready to be spliced into a reply or parsed into a match state.
std::string boliMatch() {
  Json players = Json::array();
  for (int s = 0; s < 6; ++s) players.push_back(Json{{"seat", s}, {"isBot", s != 0}});
  Json match = Json::parse(R"({"dealerSeat":0,"leadingTeam":0,"lead":0,"handNumber":1,"status":"in_progress"})");
  match["players"] = players;
  match["round"] = Json::parse(kBoliRound);
  return match.dump();
}

quelt::RoundState queltRound() { return quelt::RoundState::fromJson(Json::parse(kQueltRound)); }
boli::RoundState boliRound() { return boli::RoundState::fromJson(Json::parse(kBoliRound)); }

// Carries the names and avatars that the engine's replies lack, so the tests can see whether they
// survive a call.
std::vector<PlayerInfo> queltRoster() {
  return {{0, "Me", false, "male_1"}, {1, "Ana", true, "bot_1"}, {2, "Bo", true, "bot_2"},
          {3, "Cy", true, "bot_3"}};
}

// Puts a real bridge between the scripted engine and counted argument buffers, so both directions
// of string ownership can be checked after each test.
class BridgeContract : public ::testing::Test {
 protected:
  // The counters are static and would otherwise still hold the totals of the previous test.
  void SetUp() override { HeapCounter::reset(); }
  // All totals are cumulative, so this may be called several times in one test. Equal totals alone
  // could hide a wrong pointer, which is why live strings and bad frees are checked too.
  void expectBalanced() {
    EXPECT_EQ(fake.resultsFreed, fake.resultsGiven);
    EXPECT_EQ(fake.outstanding(), 0);
    EXPECT_EQ(fake.badFrees, 0);
    EXPECT_EQ(HeapCounter::released, HeapCounter::allocated);
  }

  // Must be declared before the bridge: members are built in order and destroyed in reverse, so
  // the engine is there for the bridge's whole life.
  FakeEngine fake;
  EngineBridge bridge{fake, ArgumentHeap{HeapCounter::allocate, HeapCounter::release}};
};

TEST_F(BridgeContract, EveryWrapperFreesItsResultOnceAndReleasesItsArguments) {
  // One reply serves all the wrappers, as this level is expected to pass text through without
  // decoding it.
  fake.defaultReply = "[]";
  bridge.nativeLegalMovesJson("[]", "null");
  bridge.nativeCurrentTrickLeaderJson("{}", "\"H\"");
  bridge.nativeCreateMatchJson("[]");
  bridge.nativeApplyRoundResultJson("{}");
  bridge.nativeGetMatchViewJson("{}", 1);
  bridge.nativeGetPlayerViewJson("{}", 1);
  bridge.nativePlayCardJson("{}", 1, "{}");
  bridge.nativeCutDeckJson("{}", 1, 2);
  bridge.nativeDeclareTrumpJson("{}", 1, "\"S\"");
  bridge.nativeDeferTrumpJson("{}", 1, 11);
  bridge.nativeRevealDeferredTrumpJson("{}");
  bridge.nativeChooseTrumpDecisionJson("[]");
  bridge.nativeChooseCardLevel1Json("{}");
  bridge.nativeChooseCardLevel2Json("{}");
  bridge.nativeChooseCardLevel3Json("{}");
  bridge.nativeGetRandomBotsJson(2);
  bridge.nativeBoliLegalMovesJson("[]", "null");
  bridge.nativeBoliCurrentTrickLeaderJson("{}", "null");
  bridge.nativeBoliCreateMatchJson("[]");
  bridge.nativeBoliApplyHandResultJson("{}");
  bridge.nativeBoliGetMatchViewJson("{}", 5);
  bridge.nativeBoliGetPlayerViewJson("{}", 5);
  bridge.nativeBoliPlayCardJson("{}", 5, "{}");
  bridge.nativeBoliCutDeckJson("{}", 5, 48);
  bridge.nativeBoliDeclareQueltJson("{}", 5, "\"C\"");
  bridge.nativeBoliPlaceBidJson("{}", 5, 7);
  bridge.nativeBoliPassBidJson("{}", 5);
  bridge.nativeBoliChooseQueltJson("[]");
  bridge.nativeBoliChooseCardLevel1Json("{}");
  bridge.nativeBoliChooseCardLevel2Json("{}");
  bridge.nativeBoliChooseCardLevel3Json("{}");
  bridge.nativeBoliChooseBidJson("{}");
  // There are 16 text calls for each game.
  EXPECT_EQ(fake.resultsGiven, 32);
  // Quelt's calls pass 19 texts and Boli's 20; the bot name call passes none, since its argument
  // is a number.
  EXPECT_EQ(HeapCounter::allocated, 39);  // one buffer per text argument
  expectBalanced();

  // The cut choosers move no text.
  EXPECT_EQ(bridge.nativeChooseCutPoint(52), 7);
  // Both answers are the fake's cutReply, and the two totals below must not have moved.
  EXPECT_EQ(bridge.nativeBoliChooseCut(48), 7);
  EXPECT_EQ(fake.resultsGiven, 32);
  EXPECT_EQ(HeapCounter::allocated, 39);
}

TEST_F(BridgeContract, ArgumentsArriveIntactAndIntegersKeepTheirLowBits) {
  // The seat is cut to one byte: 259 is 256 + 3, so 3 arrives. The accented letter takes more than
  // one byte in UTF-8 and shows that the text is passed on unchanged.
  bridge.nativePlayCardJson(R"({"a":"é"})", 256 + 3, R"({"suit":"S","rank":14})");
  EXPECT_EQ(fake.last().texts, (std::vector<std::string>{R"({"a":"é"})", R"({"suit":"S","rank":14})"}));
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{3}));
  // A seat of -1 becomes 255 as a byte, and the cut index loses everything above 32 bits, which
  // leaves 9.
  bridge.nativeCutDeckJson("{}", -1, (std::int64_t{1} << 32) + 9);
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{255, 9}));
  bridge.nativeDeferTrumpJson("{}", 2, 13);
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{2, 13}));
  expectBalanced();
}

// Failures are forced at two points: after a result was handed out, where decoding throws, and
// inside the export, where there is no result to free but the arguments already exist.
TEST_F(BridgeContract, FreedAndReleasedAlsoWhenDecodingOrTheCallFails) {
  // Text that does not parse surfaces as TypeError, the same type as JSON of the wrong shape, so
  // callers need no separate handler for parser errors.
  fake.defaultReply = "not json";
  EXPECT_THROW(quelt::cutDeck(queltRound(), 3, 10, bridge), TypeError);
  EXPECT_THROW(quelt::getMatchView(quelt::MatchState::fromJson(Json::parse(queltMatch())), 0, bridge),
               TypeError);
  fake.defaultReply = R"({"ok":true})";  // accepted but no round
  EXPECT_THROW(quelt::playCard(queltRound(), 3, Card{Suit::s, 2}, bridge), TypeError);
  // A valid list whose entry is not a card, so the failure comes while the entries are being read.
  fake.defaultReply = "[1]";
  EXPECT_THROW(boli::legalMoves({}, std::nullopt, bridge), TypeError);
  // One result for each of the four failed decodings.
  EXPECT_EQ(fake.resultsGiven, 4);
  expectBalanced();

  // An export that fails outright still releases the arguments already made.
  fake.failing.insert("play_card_json");
  EXPECT_THROW(bridge.nativePlayCardJson("{}", 1, "{}"), std::runtime_error);
  // In call order: cutDeck and getMatchView send one text each, then playCard, legalMoves and the
  // failing call send two each, which gives 8.
  EXPECT_EQ(HeapCounter::allocated, 1 + 1 + 2 + 2 + 2);
  expectBalanced();
}

// What a decoder made of a reply, or the kind of failure.
template <class F>
std::string decoded(F&& decode) {
  // Turns each outcome into text so that a mismatch prints what really happened. An exception of
  // another type is not caught and fails the test.
  try {
    const auto result = decode();
    // The error is dereferenced unchecked, which relies on a refused result carrying one.
    if (!result.accepted()) return "refused: " + *result.error();
    std::string events;
    for (const Json& e : result.events()) events += e.dump();
    // The events are joined without a separator, so the expected text must be built the same way;
    // with no events the string ends in a space.
    return "accepted: " + result.round()->toJson().dump() + " " + events;
  } catch (const TypeError&) {
    return "TypeError";
  } catch (const StateError&) {
    return "StateError";
  }
}

// Both games read an action reply alike, except for its events: an accepted
// reply's round as the round's own JSON reads, its events as they came.
template <class Result>
void expectActionDecoding(const std::string& round, Result (*decode)(std::string_view), const char* game) {
  // Describes one reply and the expected reading: error is left empty for an accepted reply, and
  // events is the number that must come back.
  struct Case {
    const char* name;
    std::string reply;
    bool accepted;
    std::string error;
    std::size_t events;
  };
  // A reply is accepted when ok is the JSON value true; a missing ok, the text "true" and the
  // number 1 all mean refusal. A refusal without error text gets "illegal", and its round is not
  // read, so a broken one does no harm.
  const Case cases[] = {
      {"ok false without error", R"({"ok":false})", false, "illegal", 0},
      {"ok false with null error", R"({"ok":false,"error":null})", false, "illegal", 0},
      {"engine text passes through", R"({"ok":false,"error":"It is not your turn."})", false,
       "It is not your turn.", 0},
      {"ok missing", R"({"round":)" + round + "}", false, "illegal", 0},
      {"ok as text", R"({"ok":"true","round":)" + round + "}", false, "illegal", 0},
      {"ok as number", R"({"ok":1,"round":)" + round + "}", false, "illegal", 0},
      {"accepted without events", R"({"ok":true,"round":)" + round + "}", true, "", 0},
      {"accepted with null events", R"({"ok":true,"round":)" + round + R"(,"events":null})", true, "", 0},
      {"accepted with events", R"({"ok":true,"round":)" + round +
                                   R"(,"events":[{"type":"deck_cut","seat":3,"cutIndex":10},{"type":"hands_dealt"}]})",
       true, "", 2},
      {"round before ok", R"({"round":)" + round + R"(,"ok":true})", true, "", 0},
      {"refused with a broken round", R"({"error":"x","ok":false,"round":{}})", false, "x", 0},
  };
  using Round = std::remove_reference_t<decltype(*std::declval<Result>().round())>;
  // The round is read and written once before comparing, because the raw literal contains line
  // breaks that the written form lacks.
  const std::string roundRead = Round::fromJson(Json::parse(round)).toJson().dump();
  // The same two events as in the table, in the joined form that decoded() produces.
  const std::string events = R"({"type":"deck_cut","seat":3,"cutIndex":10}{"type":"hands_dealt"})";
  for (const Case& k : cases) {
    const std::string expected = k.accepted ? "accepted: " + roundRead + " " + (k.events ? events : "")
                                            : "refused: " + k.error;
    // The reply is decoded twice: once for the readable summary, then again so that each accessor
    // can be checked by itself.
    EXPECT_EQ(decoded([&] { return decode(k.reply); }), expected) << game << ": " << k.name;
    Result result = decode(k.reply);
    EXPECT_EQ(result.accepted(), k.accepted) << game << ": " << k.name;
    // A round must be present exactly when the reply was accepted, so a refusal cannot leak one.
    EXPECT_EQ(result.round().has_value(), k.accepted) << game << ": " << k.name;
    EXPECT_EQ(result.error().value_or(""), k.error) << game << ": " << k.name;
    EXPECT_EQ(result.events().size(), k.events) << game << ": " << k.name;
  }
  // These are malformed and not refused: a reply that is no object, an accepted one without a
  // usable round, an error that is not text, or broken JSON. The last entry shows that a refusal
  // must still parse as a whole, even though its round would be ignored.
  const std::string typeErrors[] = {
      "[]", "null", "", R"({"ok":true})", R"({"ok":true,"round":null})", R"({"ok":false,"error":3})",
      R"({"ok":true,"round":{}})", R"({"ok":true,"round":[]})", R"({"ok":true,"round":)" + round + R"(,"events":{}})",
      R"({"ok":false,"error":"x"} trailing)", R"({"ok":false,"round":{"a":}})",
  };
  for (const std::string& reply : typeErrors) EXPECT_THROW(decode(reply), TypeError) << game << ": " << reply;
}

TEST_F(BridgeContract, ActionDecodingCases) {
  // Running one table over both decoders keeps the two games from drifting apart in how they read
  // a reply.
  expectActionDecoding<quelt::RoundActionResult>(kQueltRound, quelt::decodeAction, "quelt");
  expectActionDecoding<boli::RoundActionResult>(kBoliRound, boli::decodeAction, "boli");
  // Quelt copies events as objects; Boli keeps them as they came.
  std::string round = kQueltRound;
  // The same event list, [1], is an error for Quelt and a single kept event for Boli.
  EXPECT_THROW(quelt::decodeAction(R"({"ok":true,"round":)" + round + R"(,"events":[1]})"), TypeError);
  std::string boliReply = R"({"ok":true,"round":)" + std::string(kBoliRound) + R"(,"events":[1]})";
  EXPECT_EQ(boli::decodeAction(boliReply).events().size(), 1u);
  EXPECT_EQ(boli::decodeAction(R"({"ok":false})").error(), "illegal");
}

// Match replies are stricter than action replies: a refusal is thrown as StateError with the
// engine's text, so a refusal without text has nothing to throw and becomes TypeError.
TEST_F(BridgeContract, MatchReplyDecodingCases) {
  const std::string match = boliMatch();
  auto decode = [](const std::string& reply) { return boli::decodeHandResultOrThrow(reply); };
  // The keys come in an unusual order and one event is a bare number; neither may matter to the
  // reader.
  EXPECT_EQ(decode(R"({"events":[{"type":"hand_won"},2],"match":)" + match + R"(,"ok":true})").events.size(), 2u);
  EXPECT_EQ(decode(R"({"ok":true,"match":)" + match + "}").match.handNumber, 1);
  EXPECT_THROW(decode(R"({"error":"Not yet.","ok":false})"), StateError);
  // Anything but true counts as refusal here too, and the empty match is not read, or this would
  // be a TypeError.
  EXPECT_THROW(decode(R"({"error":"Not yet.","match":{},"ok":"yes"})"), StateError);
  // The list mixes refusals without usable text, accepted replies without a usable match, and
  // broken shapes. The seventh reply stops before its closing brace, so it is cut short.
  const std::string typeErrors[] = {
      R"({"ok":false})", R"({"error":null,"ok":false})", R"({"error":7,"ok":false})", R"({"ok":true})",
      R"({"match":null,"ok":true})", R"({"match":{},"ok":true})", R"({"events":[],"match":)" + match + R"(,"ok":true)",
      R"({"events":3,"match":)" + match + R"(,"ok":true})", "[]",
  };
  for (const std::string& reply : typeErrors) EXPECT_THROW(decode(reply), TypeError) << reply;
  // A new match must carry its match; its events are not read.
  fake.reply("boli_create_match_json", R"({"events":"none","match":)" + match + "}");
  EXPECT_EQ(boli::createMatch({}, bridge).handNumber, 1);
  for (const char* reply : {R"({"events":[]})", R"({"match":null})", R"({"match":[]})", R"({"match":{}} x)"}) {
    // Queues one reply for each round of the loop, and the call below uses it up, so no reply is
    // left for the next.
    fake.reply("boli_create_match_json", reply);
    EXPECT_THROW(boli::createMatch({}, bridge), TypeError) << reply;
  }
  expectBalanced();
}

TEST_F(BridgeContract, MatchResultRefusalThrowsTheEngineText) {
  fake.reply("apply_round_result_json",
             R"({"error":"applyRoundResult called before the round finished.","ok":false})");
  auto match = quelt::MatchState::fromJson(Json::parse(queltMatch()));
  try {
    quelt::applyRoundResult(match, bridge);
    ADD_FAILURE();
  } catch (const StateError& error) {
    // The engine's sentence must arrive word for word, with no prefix added.
    EXPECT_STREQ(error.what(), "applyRoundResult called before the round finished.");
  }
  // The same refusal without text: there is no message to pass on, so the type of the exception
  // changes.
  fake.reply("apply_round_result_json", R"({"ok":false})");
  EXPECT_THROW(quelt::applyRoundResult(match, bridge), TypeError);
  fake.reply("boli_apply_hand_result_json",
             R"({"error":"applyHandResult called before the hand finished.","ok":false})");
  auto boliState = boli::MatchState::fromJson(Json::parse(boliMatch()));
  EXPECT_THROW(boli::applyHandResult(boliState, bridge), StateError);
  expectBalanced();
}

// The engine's matches contain no names or avatars, so they have to be put back from the roster or
// match that the caller passed in.
TEST_F(BridgeContract, MatchReturningCallsKeepNamesAndAvatars) {
  fake.reply("create_match_json", R"({"match":)" + queltMatch() + R"(,"events":[{"type":"round_started"}]})");
  auto created = quelt::createMatch(queltRoster(), bridge);
  // Full equality covers name and avatar as well as seat and bot flag.
  EXPECT_EQ(created.match.players, queltRoster());
  EXPECT_EQ(created.events.size(), 1u);
  // Only seat and bot flag were sent.
  EXPECT_EQ(fake.last().texts[0],
            R"([{"seat":0,"isBot":false},{"seat":1,"isBot":true},{"seat":2,"isBot":true},{"seat":3,"isBot":true}])");

  // Answers with a different status, which shows that the new state comes from the reply while the
  // players' details come from the old match.
  fake.reply("apply_round_result_json", R"({"events":[],"match":)" + queltMatch("complete") + R"(,"ok":true})");
  auto scored = quelt::applyRoundResult(created.match, bridge);
  EXPECT_EQ(scored.match.players, queltRoster());
  EXPECT_EQ(scored.match.status, MatchStatus::complete);
  // Names must stay out of the text sent when scoring, not just when creating a match.
  EXPECT_EQ(fake.last().texts[0].find("Ana"), std::string::npos);

  std::vector<PlayerInfo> boliRoster;
  // The roster runs from seat 5 down to 0 while the reply lists seats 0 to 5. Matching by position
  // would give seat 0 the name P5, so this shows that players are matched by seat.
  for (int s = 5; s >= 0; --s) boliRoster.push_back({s, "P" + std::to_string(s), s != 0, "a" + std::to_string(s)});
  fake.reply("boli_create_match_json", R"({"match":)" + boliMatch() + R"(,"events":[]})");
  boli::MatchState boliState = boli::createMatch(boliRoster, bridge);
  // Stops the test if the size is wrong, as the loop below indexes the players directly.
  ASSERT_EQ(boliState.players.size(), 6u);
  for (int s = 0; s < 6; ++s) {
    EXPECT_EQ(boliState.players[s].seat, s);
    EXPECT_EQ(boliState.players[s].name, "P" + std::to_string(s));
    EXPECT_EQ(boliState.players[s].avatarId, "a" + std::to_string(s));
  }
  fake.reply("boli_apply_hand_result_json", R"({"events":[{"type":"hand_won"}],"match":)" + boliMatch() + R"(,"ok":true})");
  auto boliScored = boli::applyHandResult(boliState, bridge);
  EXPECT_EQ(boliScored.match.players, boliState.players);
  EXPECT_EQ(boliScored.events.size(), 1u);
  expectBalanced();
}

TEST_F(BridgeContract, DeferCheckLegalMovesNullAndTrickLeader) {
  // Position 12 is refused before the engine is reached, which the empty call list confirms; 11
  // and 13 are passed on.
  auto rejected = quelt::deferTrump(queltRound(), 3, 12, bridge);
  EXPECT_EQ(rejected.error(), "Deferred trump position must be the 11th or 13th card.");
  EXPECT_TRUE(fake.calls.empty());
  fake.defaultReply = R"({"ok":false,"error":"Trump cannot be declared right now."})";
  quelt::deferTrump(queltRound(), 3, 11, bridge);
  quelt::deferTrump(queltRound(), 3, 13, bridge);
  EXPECT_EQ(fake.callsOf("defer_trump_json"), 2);

  fake.reply("legal_moves_json", R"([{"suit":"H","rank":9}])");
  // No led suit is sent as the JSON word null, while a suit is sent as a quoted letter, as the
  // call with hearts shows.
  auto moves = quelt::legalMoves({{Suit::h, 9}, {Suit::s, 2}}, std::nullopt, bridge);
  EXPECT_EQ(fake.last().texts[1], "null");
  EXPECT_EQ(moves, (std::vector<Card>{{Suit::h, 9}}));
  fake.reply("legal_moves_json", "[]");
  quelt::legalMoves({}, Suit::h, bridge);
  EXPECT_EQ(fake.last().texts[1], "\"H\"");

  // A trick without plays has no leader, and the engine's null becomes an empty optional and not
  // an error.
  fake.reply("current_trick_leader_json", "null");
  EXPECT_FALSE(quelt::currentTrickLeader(CurrentTrick{0, {}}, Suit::s, bridge));
  fake.reply("boli_current_trick_leader_json", R"({"seat":4,"card":{"suit":"D","rank":10}})");
  auto leader = boli::currentTrickLeader(CurrentTrick{4, {{4, {Suit::d, 10}}}}, std::nullopt, bridge);
  // Stops here if there is no leader, because the next line dereferences it.
  ASSERT_TRUE(leader);
  EXPECT_EQ(leader->seat, 4);
  EXPECT_EQ(fake.last().texts[1], "null");

  fake.reply("declare_trump_json", R"({"ok":false,"error":"x"})");
  quelt::declareTrump(queltRound(), 3, Suit::c, bridge);
  EXPECT_EQ(fake.last().texts.at(1), "\"C\"");
  expectBalanced();
}

TEST_F(BridgeContract, BotNamesAndComputerPlayers) {
  try {
    // The count is checked before the engine is called, so neither 0 nor -3 leaves a recorded
    // call.
    bridge.getRandomBots(0);
    ADD_FAILURE();
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.name(), "n");
    EXPECT_EQ(error.message(), "must be >= 1");
  }
  EXPECT_THROW(bridge.getRandomBots(-3), ArgumentError);
  EXPECT_TRUE(fake.calls.empty());
  fake.reply("get_random_bots_json", R"(["Ana","Bo","Cy"])");
  EXPECT_EQ(bridge.getRandomBots(3), (std::vector<std::string>{"Ana", "Bo", "Cy"}));
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{3}));
  // One entry of the wrong type spoils the whole list; the valid name before it is not returned
  // alone.
  fake.reply("get_random_bots_json", R"(["Ana",4])");
  EXPECT_THROW(bridge.getRandomBots(2), TypeError);

  fake.reply("choose_trump_decision_json", R"({"kind":"defer","position":13})");
  EXPECT_EQ(quelt::chooseTrumpDecision({{Suit::s, 2}}, bridge), TrumpDecision(TrumpDefer{13}));
  // The 7 is the fake's cutReply, so the call proves the routing and that the deck size 40 was
  // passed on, not how a cut is chosen.
  EXPECT_EQ(quelt::chooseCutPoint(40, bridge), 7);
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{40}));

  // Compares function pointers, so no call is made. Levels 1 and 2 have their own choosers; the
  // other levels tried, including 0 and negative ones, fall through to level 3.
  EXPECT_EQ(quelt::cardChooserForLevel(1), &quelt::chooseCardLevel1);
  EXPECT_EQ(quelt::cardChooserForLevel(2), &quelt::chooseCardLevel2);
  for (int level : {0, 3, 4, -1}) EXPECT_EQ(quelt::cardChooserForLevel(level), &quelt::chooseCardLevel3);
  for (int level : {0, 3, 4}) EXPECT_EQ(boli::cardChooserForLevel(level), &boli::chooseCardLevel3);
  fake.defaultReply = R"({"suit":"C","rank":12})";
  // A default view is enough, since the fake answers without reading it.
  quelt::MatchView view;
  EXPECT_EQ(quelt::chooseCardForLevel(4, view, bridge), (Card{Suit::c, 12}));
  EXPECT_EQ(fake.last().symbol, "choose_card_level3_json");
  quelt::chooseCardForLevel(1, view, bridge);
  EXPECT_EQ(fake.last().symbol, "choose_card_level1_json");
  boli::MatchView boliView;
  boli::chooseCardForLevel(2, boliView, bridge);
  EXPECT_EQ(fake.last().symbol, "boli_choose_card_level2_json");
  // The view must be sent in exactly the form that its own JSON writer gives.
  EXPECT_EQ(fake.last().texts[0], dumpJson(boliView.toJson()));

  // Null means no bid and a number is the bid; a number in quotes is not converted and raises
  // TypeError.
  fake.reply("boli_choose_bid_json", "null");
  EXPECT_FALSE(boli::chooseBid(boliView, bridge));
  fake.reply("boli_choose_bid_json", "7");
  EXPECT_EQ(boli::chooseBid(boliView, bridge), 7);
  fake.reply("boli_choose_bid_json", "\"7\"");
  EXPECT_THROW(boli::chooseBid(boliView, bridge), TypeError);
  fake.reply("boli_choose_quelt_json", "\"D\"");
  EXPECT_EQ(boli::chooseQuelt({{Suit::d, 3}}, bridge), Suit::d);
  // A lower-case letter is text of the right type but no known suit, so it raises StateError where
  // a wrong JSON type would raise TypeError.
  fake.reply("boli_choose_quelt_json", "\"d\"");
  EXPECT_THROW(boli::chooseQuelt({{Suit::d, 3}}, bridge), StateError);
  EXPECT_EQ(boli::chooseCut(48, bridge), 7);
  // Both games' cut choosers return the same number in the fake, so the symbol is what tells them
  // apart.
  EXPECT_EQ(fake.last().symbol, "boli_choose_cut_ffi");
  expectBalanced();
}

TEST_F(BridgeContract, BoliRuleCallsSendTheirArguments) {
  // A refusal decodes without a round, so this one default serves all the calls below and leaves
  // the test to look at the arguments.
  fake.defaultReply = R"({"ok":false,"error":"It is not your turn to bid."})";
  auto round = boliRound();
  EXPECT_EQ(boli::placeBid(round, 2, 7, bridge).error(), "It is not your turn to bid.");
  EXPECT_EQ(fake.last().symbol, "boli_place_bid_json");
  // The numbers follow the export's parameter order, seat before amount.
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{2, 7}));
  EXPECT_EQ(fake.last().texts[0], dumpJson(round.toJson()));
  boli::passBid(round, 1, bridge);
  EXPECT_EQ(fake.last().symbol, "boli_pass_bid_json");
  boli::declareQuelt(round, 1, Suit::s, bridge);
  EXPECT_EQ(fake.last().texts[1], "\"S\"");
  boli::playCard(round, 1, {Suit::h, 14}, bridge);
  EXPECT_EQ(fake.last().texts[1], R"({"suit":"H","rank":14})");
  boli::cutDeck(round, 1, 20, bridge);
  EXPECT_EQ(fake.last().numbers, (std::vector<std::uint32_t>{1, 20}));
  expectBalanced();
}

// Covers the free functions called without a bridge, which fall back to the shared one.
TEST(SharedBridge, OverrideRoutesDefaultCallsToTheInjectedEngine) {
  FakeEngine fake;
  fake.reply("get_random_bots_json", R"(["X"])");
  {
    // The override lasts as long as this object, and the inner block ends it while the fake is
    // still alive.
    ScopedEngineOverride scope(fake);
    EXPECT_EQ(getRandomBots(1), (std::vector<std::string>{"X"}));
    // The queued name list was used up by the first call, so the next one gets this default.
    fake.defaultReply = R"({"ok":false})";
    EXPECT_EQ(quelt::revealDeferredTrump(queltRound()).error(), "illegal");
    EXPECT_EQ(&EngineBridge::shared().api(), &fake);
  }
  // Leaving the block must detach the fake, or later tests would reach a destroyed engine.
  EXPECT_NE(&EngineBridge::shared().api(), &fake);
  // One result for the bot names and one for the refused reveal, both released through the fake.
  EXPECT_EQ(fake.resultsFreed, 2);
}

}  // namespace
}  // namespace zepo::game
