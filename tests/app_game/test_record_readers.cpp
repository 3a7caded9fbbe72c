// Every record's reader and writer, key by key: each required key fails with
// a type error when missing, null or of another JSON type; each optional key
// reads alike missing or null and fails when of another type; and each
// writer puts back the keys in order, with an absent optional value left out
// or written as null exactly as the record's game does.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "app/game/boli_model.hpp"
#include "app/game/quelt_model.hpp"
#include "app/game/boli_text.hpp"
#include "app/game/quelt_text.hpp"

namespace zepo::game {
namespace {

// What the writer does with an optional key whose value is absent.
enum class Absent { leftOut, null, asFalse, emptyList };

// One row of the table that the first three tests walk. A key of `full` that is not named in
// `optional` counts as required, so an optional key forgotten there makes the required-key test
// demand a type error for it.
struct RecordSpec {
  const char* name;
  Json full;  // every key present, optional ones with a value
  // Each key named here must also stand in `full`; the optional-key test asserts that before it
  // takes the key away.
  std::map<std::string, Absent> optional;
  // Reads and writes back; nullopt when the record is not written.
  std::function<Json(const Json&)> roundTrip;
};

// A JSON value of another type than the given one.
Json otherType(const Json& value) {
  // Each kind is swapped for a near neighbour where there is one: a list becomes an empty object,
  // an object an empty list, and true becomes 1. A reader that took 1 for true would therefore be
  // caught. Numbers fall through to the last line and become the text "7".
  if (value.is_string()) return 7;
  if (value.is_array()) return Json::object();
  if (value.is_object()) return Json::array();
  if (value.is_boolean()) return 1;
  return "7";
}

// The text road's readers and writers: each record read from its text as
// from its tree, and written back as the tree writer writes it.
std::function<Json(const Json&)> textRoadRound() {
  // The text has a name of its own, so it lives until the reader is done with it. What the writer
  // returns is parsed again, and the tests dump that tree, so they compare keys, order and values
  // but not the spacing the text writer used.
  return [](const Json& json) {
    const std::string text = json.dump();
    TextReader r(text);
    return parseJson(quelt::roundText(quelt::readRoundText(r)));
  };
}
// Here only the reading is done on text; toJson() writes the record back, so a difference from the
// tree row for the same record comes from the text reader.
std::function<Json(const Json&)> textRoadMatchView() {
  return [](const Json& json) { return quelt::decodeMatchViewText(json.dump()).toJson(); };
}
std::function<Json(const Json&)> textRoadCard() {
  return [](const Json& json) {
    const std::string text = json.dump();
    TextReader r(text);
    return parseJson(cardText(readCardText(r)));
  };
}
// The opposite half: the tree reader builds the match and the text writer writes it. Type errors
// in this row therefore come from fromJson, while key order and absent values are the text
// writer's doing.
std::function<Json(const Json&)> textWriterMatch() {
  return [](const Json& json) { return parseJson(quelt::matchText(quelt::MatchState::fromJson(json))); };
}

// Any record read as a whole text by the pull reader and written back by the
// text writer (or, for records never sent to the engine, the tree writer).
template <auto Read, auto Write>
std::function<Json(const Json&)> textRoad() {
  // Read and Write are template arguments, so the inner lambda uses them without capturing
  // anything. Each pair of functions gives its own instance, and all of them fit the one
  // std::function type that the table holds.
  return [](const Json& json) {
    const std::string text = json.dump();
    // Write runs inside the callback, while the text and the reader over it are still alive; only
    // the finished text leaves it for parseJson.
    return parseJson(readWholeText(text, [](TextReader& r) { return Write(Read(r)); }));
  };
}
// For rows that pair a text reader with the tree writer. The record is turned into a tree inside
// the callback, and that tree is returned without being parsed again.
template <auto Read>
std::function<Json(const Json&)> textReader() {
  return [](const Json& json) {
    const std::string text = json.dump();
    return readWholeText(text, [](TextReader& r) { return Read(r).toJson(); });
  };
}

// The tree road both ways. Its rows use the same samples and optional keys as the text rows of the
// same record, which is what holds the two roads to one behaviour.
template <class Record>
std::function<Json(const Json&)> through() {
  return [](const Json& json) { return Record::fromJson(json).toJson(); };
}

// The order of the pairs matters here and in the samples below: the tests compare dumped text, so
// keys must be set in the order the writer gives them, suit before rank.
Json card(const char* suit, int rank) { return Json{{"suit", suit}, {"rank", rank}}; }
Json trick() {
  Json plays = Json::array();
  plays.push_back(Json{{"seat", 1}, {"card", card("D", 12)}});
  return Json{{"leadSeat", 1}, {"plays", plays}};
}
// The winner, seat 3, has no play in the list, which holds seat 1's card alone. The samples are
// built to fill each key, not to be a trick that could have been played.
Json completed() {
  Json t = Json::object();
  t["leadSeat"] = 1;
  t["winnerSeat"] = 3;
  t["plays"] = trick()["plays"];
  return t;
}
// Two cards, which is why the views below give 2 for each entry of handSizes.
Json cards() { return Json::array({card("S", 14), card("H", 3)}); }
// Seat 1 gets two suits and the other seats an empty list, so four seats give
// [[],["S","C"],[],[]]. Both filled and empty inner lists must come back unchanged. The element
// test below overwrites voidSuits[1][0], so seat 1's list must not become empty.
Json voids(int seats) {
  Json out = Json::array();
  for (int s = 0; s < seats; ++s) out.push_back(s == 1 ? Json::array({"S", "C"}) : Json::array());
  return out;
}
Json hands(int seats) {
  Json out = Json::array();
  for (int s = 0; s < seats; ++s) out.push_back(cards());
  return out;
}
// Seat 0 is the one player with isBot false, so both values of the flag are read and written.
Json players(int seats) {
  Json out = Json::array();
  for (int s = 0; s < seats; ++s) out.push_back(Json{{"seat", s}, {"isBot", s != 0}});
  return out;
}

// The fullest quelt record, also nested in queltMatch(). Moving an assignment changes the expected
// key order and breaks the full comparison, and a new key of the record has to be added here at
// the place where the writer puts it.
Json queltRound() {
  Json r = Json::object();
  r["roundNumber"] = 3;
  r["dealerSeat"] = 1;
  r["hakemSeat"] = 0;
  r["trumpSuit"] = "H";
  r["deferredTrumpPosition"] = 13;
  r["hands"] = hands(4);
  r["remainingDeck"] = cards();
  r["phase"] = "complete";
  r["turnSeat"] = 2;
  r["currentTrick"] = trick();
  r["trickHistory"] = Json::array({completed()});
  r["tricksWon"] = Json::array({7, 0});
  r["voidSuits"] = voids(4);
  // Team 0 is a value, not an absence. A writer that tested the number for truth would leave the
  // key out, and the full comparison would fail.
  r["winningTeam"] = 0;
  // Both flags have to be true in the sample. A false one is left out by the writer, so a false
  // here would be missing from the written record and the full comparison would fail.
  r["kot"] = true;
  r["gKot"] = true;
  return r;
}

// Carries a whole round inside, so the match readers and writers are also checked on the nested
// record. A winner of 0 tests the same point as winningTeam 0 in the round.
Json queltMatch() {
  Json m = Json::object();
  m["players"] = players(4);
  m["dealerSeat"] = 1;
  m["roundWins"] = Json::array({7, 2});
  m["roundNumber"] = 9;
  m["status"] = "complete";
  m["winner"] = 0;
  m["round"] = queltRound();
  m["log"] = Json::array({"one", "two"});
  return m;
}

// One seat's view: a single ownHand in place of the round's list of hands. trumpSuit and
// deferredTrumpPosition are its two optional keys, and they differ in how an absent value is
// written.
Json queltPlayerView() {
  Json v = Json::object();
  v["seat"] = 2;
  v["dealerSeat"] = 1;
  v["hakemSeat"] = 0;
  v["trumpSuit"] = "S";
  v["deferredTrumpPosition"] = 11;
  v["ownHand"] = cards();
  v["phase"] = "playing";
  v["turnSeat"] = 2;
  v["currentTrick"] = trick();
  v["tricksWon"] = Json::array({1, 2});
  v["roundWins"] = Json::array({3, 4});
  v["roundNumber"] = 5;
  return v;
}

// Has the keys of the player view and also teammateSeat, handSizes, trickHistory and voidSuits,
// placed among them rather than at the end. The element test takes this sample as the base for its
// text-road cases on seat, tricksWon and ownHand.
Json queltMatchView() {
  Json v = Json::object();
  v["seat"] = 2;
  v["teammateSeat"] = 0;
  v["dealerSeat"] = 1;
  v["hakemSeat"] = 0;
  v["trumpSuit"] = "C";
  v["deferredTrumpPosition"] = 11;
  v["ownHand"] = cards();
  v["handSizes"] = Json::array({2, 2, 2, 2});
  v["phase"] = "playing";
  v["turnSeat"] = 2;
  v["currentTrick"] = trick();
  v["trickHistory"] = Json::array({completed()});
  v["tricksWon"] = Json::array({1, 0});
  v["roundWins"] = Json::array({0, 0});
  v["roundNumber"] = 1;
  v["voidSuits"] = voids(4);
  return v;
}

// Serves both as a row of its own and as the nested highestBid of the round and the views, so a
// change to its keys reaches all of these samples.
Json boliBid() { return Json{{"seat", 4}, {"amount", 7}}; }
Json boliOutcome() {
  Json o = Json::object();
  o["awardedTeam"] = 0;
  o["points"] = 7;
  // An absent value here is written as null, so the writer has to keep three states apart: true,
  // false and not known. The flags of the quelt round have just two, since an absent one reads as
  // false.
  o["bidderSucceeded"] = true;
  return o;
}

// The boli round has six hands and six lists of void suits where quelt has four of each, so the
// readers cannot share one fixed seat count.
Json boliRound() {
  Json r = Json::object();
  r["handNumber"] = 2;
  r["dealerSeat"] = 3;
  r["phase"] = "complete";
  r["biddingRound"] = 2;
  r["bidMinimum"] = 7;
  r["highestBid"] = boliBid();
  // Five entries for six seats: the dealer, seat 3, is not in the list. It must come back as it
  // is, without being filled up to one entry per seat.
  r["bidOrder"] = Json::array({4, 5, 0, 1, 2});
  r["bidStep"] = 4;
  r["bidTurnSeat"] = 4;
  r["bidderSeat"] = 4;
  r["queltSuit"] = "D";
  r["pendingQueltSeat"] = 1;
  r["hands"] = hands(6);
  r["remainingDeck"] = cards();
  r["turnSeat"] = 4;
  r["currentTrick"] = trick();
  r["trickHistory"] = Json::array({completed()});
  r["tricksWon"] = Json::array({7, 1});
  r["voidSuits"] = voids(6);
  r["outcome"] = boliOutcome();
  return r;
}

// The score is one number, lead, together with the team that holds it, unlike the pair of
// roundWins in quelt. The log needs at least one entry, because the element test replaces log[0].
Json boliMatch() {
  Json m = Json::object();
  m["players"] = players(6);
  m["dealerSeat"] = 3;
  m["leadingTeam"] = 1;
  m["lead"] = 52;
  m["handNumber"] = 12;
  m["status"] = "complete";
  m["winner"] = 1;
  m["round"] = boliRound();
  m["log"] = Json::array({"x"});
  return m;
}

// No outcome key here, so the four optional keys of this view are all written as null when absent;
// the boli round has one more that is left out instead.
Json boliPlayerView() {
  Json v = Json::object();
  v["seat"] = 4;
  v["dealerSeat"] = 3;
  v["phase"] = "playing";
  v["biddingRound"] = 1;
  v["bidMinimum"] = 6;
  v["highestBid"] = boliBid();
  v["bidTurnSeat"] = 4;
  v["bidderSeat"] = 4;
  v["queltSuit"] = "H";
  v["pendingQueltSeat"] = 5;
  v["ownHand"] = cards();
  v["turnSeat"] = 4;
  v["currentTrick"] = trick();
  v["tricksWon"] = Json::array({2, 1});
  v["leadingTeam"] = 0;
  v["lead"] = 12;
  v["handNumber"] = 3;
  return v;
}

// Three players form a side, so the partners are a list: seat 4 has seats 0 and 2. The quelt view
// has a single number, teammateSeat, at this place.
Json boliMatchView() {
  Json v = Json::object();
  v["seat"] = 4;
  v["teammateSeats"] = Json::array({0, 2});
  v["dealerSeat"] = 3;
  v["phase"] = "playing";
  v["biddingRound"] = 1;
  v["bidMinimum"] = 6;
  v["highestBid"] = boliBid();
  v["bidTurnSeat"] = 4;
  v["bidderSeat"] = 4;
  v["queltSuit"] = "H";
  v["pendingQueltSeat"] = 5;
  v["ownHand"] = cards();
  v["handSizes"] = Json::array({2, 2, 2, 2, 2, 2});
  v["turnSeat"] = 4;
  v["currentTrick"] = trick();
  v["trickHistory"] = Json::array({completed()});
  v["tricksWon"] = Json::array({2, 1});
  v["voidSuits"] = voids(6);
  v["leadingTeam"] = 0;
  v["lead"] = 12;
  v["handNumber"] = 3;
  return v;
}

// Built afresh for each test that calls it, so no test can disturb another's samples. Most records
// have a tree row and one or more text rows with the same sample and optional keys; when a record
// changes, its rows have to be changed together.
std::vector<RecordSpec> specs() {
  // Both rules occur within one record: an absent trumpSuit is written as null, while an absent
  // deferredTrumpPosition disappears from the text.
  const Absent L = Absent::leftOut;
  const Absent N = Absent::null;
  // The text readers are templates over the reader type. They are named with <TextReader> because
  // a template argument must be one concrete function, not a whole family of them.
  return {
      {"Card", card("S", 14), {}, through<Card>()},
      {"TrickPlay", trick()["plays"][0], {}, through<TrickPlay>()},
      {"CurrentTrick", trick(), {}, through<CurrentTrick>()},
      {"CompletedTrick", completed(), {}, through<CompletedTrick>()},
      {"quelt RoundState",
       queltRound(),
       {{"trumpSuit", N}, {"deferredTrumpPosition", L}, {"winningTeam", L}, {"kot", Absent::asFalse},
        {"gKot", Absent::asFalse}},
       through<quelt::RoundState>()},
      {"quelt MatchState", queltMatch(), {{"winner", L}, {"log", Absent::emptyList}},
       through<quelt::MatchState>()},
      {"quelt PlayerView", queltPlayerView(), {{"trumpSuit", N}, {"deferredTrumpPosition", L}},
       through<quelt::PlayerView>()},
      {"quelt MatchView", queltMatchView(), {{"trumpSuit", N}, {"deferredTrumpPosition", L}},
       through<quelt::MatchView>()},
      {"Card on the text road", card("S", 14), {}, textRoadCard()},
      {"quelt RoundState on the text road",
       queltRound(),
       {{"trumpSuit", N}, {"deferredTrumpPosition", L}, {"winningTeam", L}, {"kot", Absent::asFalse},
        {"gKot", Absent::asFalse}},
       textRoadRound()},
      {"quelt MatchState written as text", queltMatch(), {{"winner", L}, {"log", Absent::emptyList}},
       textWriterMatch()},
      {"quelt MatchView on the text road", queltMatchView(), {{"trumpSuit", N}, {"deferredTrumpPosition", L}},
       textRoadMatchView()},
      {"quelt MatchState on the text road", queltMatch(), {{"winner", L}, {"log", Absent::emptyList}},
       textRoad<quelt::readMatchText<TextReader>, quelt::matchText>()},
      {"quelt MatchView written as text", queltMatchView(), {{"trumpSuit", N}, {"deferredTrumpPosition", L}},
       textRoad<quelt::readMatchViewText<TextReader>, quelt::matchViewText>()},
      {"quelt PlayerView read as text", queltPlayerView(), {{"trumpSuit", N}, {"deferredTrumpPosition", L}},
       textReader<quelt::readPlayerViewText<TextReader>>()},
      {"boli Bid", boliBid(), {}, through<boli::Bid>()},
      {"boli HandOutcome", boliOutcome(), {{"bidderSucceeded", N}}, through<boli::HandOutcome>()},
      {"boli RoundState",
       boliRound(),
       {{"highestBid", N}, {"bidderSeat", N}, {"queltSuit", N}, {"pendingQueltSeat", N}, {"outcome", L}},
       through<boli::RoundState>()},
      {"boli MatchState", boliMatch(), {{"winner", L}, {"log", Absent::emptyList}},
       through<boli::MatchState>()},
      {"boli PlayerView",
       boliPlayerView(),
       {{"highestBid", N}, {"bidderSeat", N}, {"queltSuit", N}, {"pendingQueltSeat", N}},
       through<boli::PlayerView>()},
      {"boli MatchView",
       boliMatchView(),
       {{"highestBid", N}, {"bidderSeat", N}, {"queltSuit", N}, {"pendingQueltSeat", N}},
       through<boli::MatchView>()},
      {"boli RoundState on the text road",
       boliRound(),
       {{"highestBid", N}, {"bidderSeat", N}, {"queltSuit", N}, {"pendingQueltSeat", N}, {"outcome", L}},
       textRoad<boli::readRoundText<TextReader>, boli::roundText>()},
      {"boli MatchState on the text road", boliMatch(), {{"winner", L}, {"log", Absent::emptyList}},
       textRoad<boli::readMatchText<TextReader>, boli::matchText>()},
      {"boli PlayerView read as text",
       boliPlayerView(),
       {{"highestBid", N}, {"bidderSeat", N}, {"queltSuit", N}, {"pendingQueltSeat", N}},
       textReader<boli::readPlayerViewText<TextReader>>()},
      {"boli MatchView on the text road",
       boliMatchView(),
       {{"highestBid", N}, {"bidderSeat", N}, {"queltSuit", N}, {"pendingQueltSeat", N}},
       textRoad<boli::readMatchViewText<TextReader>, boli::matchViewText>()},
  };
}

// Answers true for a TypeError and for nothing else. A normal return and a different exception
// both give false, so a reader that fails with the wrong kind of error does not pass.
template <class F>
bool throwsTypeError(F&& f) {
  try {
    f();
  } catch (const TypeError&) {
    return true;
  } catch (...) {
    // Catching the rest here keeps a foreign exception from ending the test. The caller's
    // expectation then fails with the record and key in its message, and the remaining cases still
    // run.
    return false;
  }
  return false;
}

TEST(RecordReaders, FullRecordsWriteBackKeyForKeyInOrder) {
  for (const RecordSpec& spec : specs()) {
    // Ordered comparison: the writer keeps the key order of the record.
    SCOPED_TRACE(spec.name);
    // Dumped text is compared rather than trees, so a key written at the wrong place shows up as a
    // difference.
    EXPECT_EQ(spec.roundTrip(spec.full).dump(), spec.full.dump()) << spec.name;
    Json extra = spec.full;
    // The unknown value is a list holding a number and a text, so a text reader has to skip a
    // nested value to its end, not just a single token. The expected result is the record without
    // it.
    extra["someUnknownKey"] = Json::array({1, "x"});
    EXPECT_EQ(spec.roundTrip(extra).dump(), spec.full.dump()) << spec.name << ": unknown keys are ignored";
  }
}

TEST(RecordReaders, RequiredKeysMissingNullOrOfAnotherTypeFail) {
  for (const RecordSpec& spec : specs()) {
    // Walks the outer keys of the sample. Keys inside nested cards, tricks and bids are covered by
    // the rows of those records and by the element test further down.
    for (auto it = spec.full.begin(); it != spec.full.end(); ++it) {
      const std::string key = it.key();
      Json wrong = spec.full;
      // The wrong type is tried on optional keys as well, hence ahead of the skip below. With kot,
      // for example, true becomes 1 and must fail rather than be read as a set flag.
      wrong[key] = otherType(*it);
      EXPECT_TRUE(throwsTypeError([&] { spec.roundTrip(wrong); })) << spec.name << ": " << key << " of another type";
      if (spec.optional.count(key) != 0) continue;
      // Each change is made on a fresh copy of the full record, so the error can only come from
      // this one key.
      Json missing = spec.full;
      missing.erase(key);
      EXPECT_TRUE(throwsTypeError([&] { spec.roundTrip(missing); })) << spec.name << ": missing " << key;
      Json nulled = spec.full;
      nulled[key] = nullptr;
      EXPECT_TRUE(throwsTypeError([&] { spec.roundTrip(nulled); })) << spec.name << ": null " << key;
    }
  }
}

TEST(RecordReaders, OptionalKeysReadAlikeMissingOrNullAndAreWrittenAsTheGameDoes) {
  for (const RecordSpec& spec : specs()) {
    SCOPED_TRACE(spec.name);
    for (const auto& [key, absent] : spec.optional) {
      // Guards the table itself. With a misspelled key the erase would do nothing and the null
      // would be an ignored unknown key, so both results would equal the full record and the test
      // would pass without checking anything.
      ASSERT_TRUE(spec.full.contains(key)) << spec.name << ": " << key;
      Json missing = spec.full;
      missing.erase(key);
      Json nulled = spec.full;
      nulled[key] = nullptr;
      Json fromMissing = spec.roundTrip(missing);
      // Compares the two inputs with each other first; the check at the end of the loop then
      // compares the result with the rule in the table.
      EXPECT_EQ(fromMissing.dump(), spec.roundTrip(nulled).dump()) << spec.name << ": " << key;

      // The same keys in the same order as the full record, except the one.
      Json expected = Json::object();
      // Rebuilding key by key puts the null or the empty list where the full record has the key.
      // An absent trumpSuit in a quelt round must still be the fourth key, not the last.
      for (auto it = spec.full.begin(); it != spec.full.end(); ++it) {
        if (it.key() != key) {
          expected[it.key()] = *it;
          continue;
        }
        switch (absent) {
          case Absent::leftOut: break;
          case Absent::asFalse: break;  // false flags are left out
          case Absent::null: expected[key] = nullptr; break;
          case Absent::emptyList: expected[key] = Json::array(); break;
        }
      }
      EXPECT_EQ(fromMissing.dump(), expected.dump()) << spec.name << ": absent " << key;
    }
  }
}

TEST(RecordReaders, ListElementsOfAnotherTypeFail) {
  struct Case {
    const char* name;
    std::function<void()> read;
  };
  // Takes the tree by value, so `change` alters a private copy and the altered tree is returned. A
  // case can then change a single element deep inside a sample in one expression.
  auto with = [](Json json, const std::function<void(Json&)>& change) {
    change(json);
    return json;
  };
  // Accepts any of the text readers and returns the record it read. Most cases drop the result,
  // since the reading alone has to fail.
  auto read = [](auto reader, const Json& json) {
    const std::string text = json.dump();
    return readWholeText(text, [&](TextReader& r) { return reader(r); });
  };
  // The cases are only stored here and run in the loop below, so building the table throws
  // nothing. For the seats, 4294967298 - 4294967296 = 2 and -4294967294 + 4294967296 = 2: cut to
  // 32 bits, both would look like an ordinary seat. The suffix u does not cut the literal, which
  // takes an unsigned type wide enough for it.
  const Case cases[] = {
      {"hand element not a card",
       [&] { quelt::RoundState::fromJson(with(queltRound(), [](Json& j) { j["hands"][0][0] = "S14"; })); }},
      {"void suit letter not text",
       [&] { quelt::RoundState::fromJson(with(queltRound(), [](Json& j) { j["voidSuits"][1][0] = 3; })); }},
      {"tricksWon element fractional on the text road",
       [&] { quelt::decodeMatchViewText(with(queltMatchView(), [](Json& j) { j["tricksWon"][0] = 1.5; }).dump()); }},
      {"seat beyond the integer range on the text road (no wrap-around)",
       [&] { quelt::decodeMatchViewText(with(queltMatchView(), [](Json& j) { j["seat"] = 4294967298u; }).dump()); }},
      {"hand element not a card on the text road",
       [&] { quelt::decodeMatchViewText(with(queltMatchView(), [](Json& j) { j["ownHand"][0] = "S14"; }).dump()); }},
      {"tricksWon element fractional",
       [&] { quelt::RoundState::fromJson(with(queltRound(), [](Json& j) { j["tricksWon"][0] = 1.5; })); }},
      {"players element not an object",
       [&] { quelt::MatchState::fromJson(with(queltMatch(), [](Json& j) { j["players"][2] = 2; })); }},
      {"log element not text",
       [&] { boli::MatchState::fromJson(with(boliMatch(), [](Json& j) { j["log"][0] = nullptr; })); }},
      {"bidOrder element text",
       [&] { boli::RoundState::fromJson(with(boliRound(), [](Json& j) { j["bidOrder"][1] = "5"; })); }},
      {"teammateSeats element null",
       [&] { boli::MatchView::fromJson(with(boliMatchView(), [](Json& j) { j["teammateSeats"][0] = nullptr; })); }},
      {"trick play without card",
       [&] { boli::PlayerView::fromJson(with(boliPlayerView(), [](Json& j) { j["currentTrick"]["plays"][0].erase("card"); })); }},
      {"record itself a list", [&] { boli::Bid::fromJson(Json::array({4, 7})); }},
      {"bidOrder element text on the text road",
       [&] { boli::roundText(read(boli::readRoundText<TextReader>, with(boliRound(), [](Json& j) { j["bidOrder"][1] = "5"; }))); }},
      {"highest bid without amount on the text road",
       [&] { read(boli::readRoundText<TextReader>, with(boliRound(), [](Json& j) { j["highestBid"].erase("amount"); })); }},
      {"highest bid a list on the text road",
       [&] { read(boli::readRoundText<TextReader>, with(boliRound(), [](Json& j) { j["highestBid"] = Json::array({4, 7}); })); }},
      {"outcome without points on the text road",
       [&] { read(boli::readRoundText<TextReader>, with(boliRound(), [](Json& j) { j["outcome"].erase("points"); })); }},
      {"outcome bidderSucceeded as text on the text road",
       [&] { read(boli::readRoundText<TextReader>, with(boliRound(), [](Json& j) { j["outcome"]["bidderSucceeded"] = "yes"; })); }},
      {"teammateSeats element null on the text road",
       [&] { read(boli::readMatchViewText<TextReader>, with(boliMatchView(), [](Json& j) { j["teammateSeats"][0] = nullptr; })); }},
      {"trick play without card on the text road",
       [&] { read(boli::readPlayerViewText<TextReader>, with(boliPlayerView(), [](Json& j) { j["currentTrick"]["plays"][0].erase("card"); })); }},
      {"log element not text on the text road",
       [&] { read(boli::readMatchText<TextReader>, with(boliMatch(), [](Json& j) { j["log"][0] = nullptr; })); }},
      {"players element without isBot on the text road",
       [&] { read(quelt::readMatchText<TextReader>, with(queltMatch(), [](Json& j) { j["players"][1].erase("isBot"); })); }},
      {"bid seat 2^32 + 2 on the text road",
       [&] { read(boli::readRoundText<TextReader>, with(boliRound(), [](Json& j) { j["highestBid"]["seat"] = 4294967298u; })); }},
      // Integers beyond 32 bits are refused, not read modulo (as seat 2).
      {"seat 2^32 + 2", [&] { boli::Bid::fromJson(Json::parse(R"({"seat":4294967298,"amount":7})")); }},
      {"seat -2^32 + 2", [&] { boli::Bid::fromJson(Json::parse(R"({"seat":-4294967294,"amount":7})")); }},
      {"trick play seat 2^32 + 2",
       [&] { TrickPlay::fromJson(Json::parse(R"({"seat":4294967298,"card":{"suit":"S","rank":2}})")); }},
  };
  // An expectation that fails does not stop the loop, so one run names all the cases that were
  // wrongly accepted.
  for (const Case& k : cases) EXPECT_TRUE(throwsTypeError(k.read)) << k.name;
}

}  // namespace
}  // namespace zepo::game

namespace zepo::game {
namespace {

// Values the records keep as trees (events) are built as the tree parser
// builds them: the same kinds of numbers, key order and duplicate keys.
TEST(RecordReaders, TreeValuesReadAsTheParserReadsThem) {
  // The list of numbers sits on the edges of 64 bits: 18446744073709551615 is the largest unsigned
  // value and the next entry is one more, while -9223372036854775809 is one below the smallest
  // signed value. Raw strings keep the backslashes, so the escapes and the surrogate pair reach
  // the readers undecoded.
  const char* texts[] = {
      R"({"type":"card_played","seat":3,"card":{"suit":"H","rank":12}})",
      R"([0,-0,-7,18446744073709551615,18446744073709551616,-9223372036854775809,1.5,-2e3,1E2])",
      R"({"b":1,"a":2,"b":3})",
      R"({"t":true,"f":false,"n":null,"s":"a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00","e":{},"l":[]})",
  };
  for (const char* text : texts) {
    // The expected tree comes from the parser and is not written out by hand, so whichever value
    // the parser keeps for the repeated key "b", readJsonValue has to keep the same.
    const Json expected = parseJson(text);
    TextReader r(text);
    const Json ours = readJsonValue(r);
    r.finish();
    EXPECT_EQ(ours.dump(), expected.dump()) << text;
    ASSERT_EQ(ours.is_array(), expected.is_array());
    if (ours.is_array()) {
      for (size_t i = 0; i < ours.size(); ++i) {
        // Equal text is not enough for numbers: a signed and an unsigned 7 both print as 7, and
        // only the type tells them apart. Elements are compared one by one, because the list's own
        // type says nothing about them.
        EXPECT_EQ(ours[i].type(), expected[i].type()) << text << " element " << i;
      }
    }
  }
}

}  // namespace
}  // namespace zepo::game

namespace zepo::game {
namespace {

// The text road takes the engine's own compact cards and plays in one step;
// every other spelling is read key by key, with the same result from the
// text and from its tree.
TEST(RecordReaders, CardsAndPlaysInOtherSpellingsReadKeyByKey) {
  struct Case {
    const char* text;
    const char* expected;  // the record written back, or the failure
  };
  // A suit of the right type but with an unknown letter gives StateError, while a wrong number
  // form gives TypeError: 1e1 equals ten but is not written as an integer, and 014 is not valid
  // JSON. Of two ranks the later one counts, so 3 then 4 gives 4. A rank of -3 passes, as reading
  // does not check the range.
  const Case cards[] = {
      {R"({"suit":"S","rank":14})", R"({"suit":"S","rank":14})"},
      {R"({ "suit" : "H" , "rank" : 2 })", R"({"suit":"H","rank":2})"},
      {R"({"rank":9,"suit":"D"})", R"({"suit":"D","rank":9})"},
      {R"({"suit":"C","rank":3,"rank":4})", R"({"suit":"C","rank":4})"},
      {R"({"suit":"C","rank":5,"x":[1]})", R"({"suit":"C","rank":5})"},
      {R"({"suit":"s","rank":5})", "StateError"},
      {R"({"suit":"SS","rank":5})", "StateError"},
      {R"({"suit":"S","rank":1e1})", "TypeError"},
      {R"({"suit":"S","rank":014})", "TypeError"},
      {R"({"suit":"S","rank":-3})", R"({"suit":"S","rank":-3})"},
      {R"({"suit":"S"})", "TypeError"},
      {R"({"suit":"\u0053","rank":7})", R"({"suit":"S","rank":7})"},
      // Keys taken in place only when spelled exactly; escaped or longer
      // keys are read and compared.
      {R"({"\u0073uit":"H","rank":7})", R"({"suit":"H","rank":7})"},
      {R"({"suits":"H","suit":"D","rank":7})", R"({"suit":"D","rank":7})"},
      {R"({"suit":"H","ran":1,"rank":7})", R"({"suit":"H","rank":7})"},
      {R"({"suit":"H","rank" :7 , "x":1})", R"({"suit":"H","rank":7})"},
  };
  // The same rules one level up: a space after the number, swapped keys or a minus sign change
  // nothing in the result, and a second seat after the card replaces the first. 1.0 is refused
  // although its value is whole.
  const Case plays[] = {
      {R"({"seat":1,"card":{"suit":"S","rank":14}})", R"({"seat":1,"card":{"suit":"S","rank":14}})"},
      {R"({"card":{"suit":"S","rank":14},"seat":1})", R"({"seat":1,"card":{"suit":"S","rank":14}})"},
      {R"({"seat":1 ,"card":{"suit":"S","rank":14}})", R"({"seat":1,"card":{"suit":"S","rank":14}})"},
      {R"({"seat":-1,"card":{"suit":"S","rank":14}})", R"({"seat":-1,"card":{"suit":"S","rank":14}})"},
      {R"({"seat":1,"card":{"suit":"S","rank":14},"seat":2})", R"({"seat":2,"card":{"suit":"S","rank":14}})"},
      {R"({"seat":1.0,"card":{"suit":"S","rank":14}})", "TypeError"},
  };
  // Turns success and both expected failures into one string that can be compared with the table.
  // Any other exception passes through and fails the test. The return type is spelled out because
  // the branches return a std::string and string literals.
  auto outcome = [](auto read) -> std::string {
    try {
      return read().toJson().dump();
    } catch (const TypeError&) {
      return "TypeError";
    } catch (const StateError&) {
      return "StateError";
    }
  };
  auto textRead = [](const char* text, auto reader) {
    return readWholeText(text, [&](TextReader& r) { return reader(r); });
  };
  for (const Case& k : cards) {
    // Both roads are held to the same expected string. If one of the two lines fails alone, the
    // text reader and the tree reader disagree on that spelling.
    EXPECT_EQ(outcome([&] { return textRead(k.text, readCardText<TextReader>); }), k.expected) << k.text;
    EXPECT_EQ(outcome([&] { return Card::fromJson(parseJson(k.text)); }), k.expected) << k.text;
  }
  for (const Case& k : plays) {
    EXPECT_EQ(outcome([&] { return textRead(k.text, readTrickPlayText<TextReader>); }), k.expected) << k.text;
    EXPECT_EQ(outcome([&] { return TrickPlay::fromJson(parseJson(k.text)); }), k.expected) << k.text;
  }
}

}  // namespace
}  // namespace zepo::game
