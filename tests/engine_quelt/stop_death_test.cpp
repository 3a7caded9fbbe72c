// Malformed input and broken guards end the process with the exact texts.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>

#include "engine_quelt/engine_api.hpp"

namespace {

using zepo_test::card;
using zepo_test::EngineApi;
using zepo_test::Json;

const EngineApi& E() { return EngineApi::get(); }

constexpr const char* kUtf8 = "FFI input must be valid UTF-8";
constexpr const char* kShape = "FFI input must decode to the expected shape";

std::string round_text() { return zepo_test::match_with_fresh_deck(0)["round"].dump(); }

// Replaces the first occurrence of `from` in the text.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

class StopDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    E();  // open the library before forking
  }
};

TEST_F(StopDeathTest, MalformedRoundStates) {
  const std::string r = round_text();
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  } cases[] = {
      {"byte 0xFF", replaced(r, "\"phase\"", "\"ph\xFF\"") , kUtf8},
      {"overlong encoding", replaced(r, "\"awaiting_cut\"", "\"\xC0\xAF\""), kUtf8},
      {"phase given twice", replaced(r, "\"phase\":", "\"phase\":\"playing\",\"phase\":"), kShape},
      {"phase missing", replaced(r, "\"phase\":\"awaiting_cut\",", ""), kShape},
      {"phase in other case", replaced(r, "\"awaiting_cut\"", "\"Awaiting_cut\""), kShape},
      {"phase with a hyphen", replaced(r, "\"awaiting_cut\"", "\"awaiting-cut\""), kShape},
      {"seat wider than 8 bits", replaced(r, "\"turnSeat\":3", "\"turnSeat\":300"), kShape},
      {"negative number", replaced(r, "\"roundNumber\":1", "\"roundNumber\":-1"), kShape},
      {"minus zero", replaced(r, "\"roundNumber\":1", "\"roundNumber\":-0"), kShape},
      {"fraction", replaced(r, "\"roundNumber\":1", "\"roundNumber\":1.0"), kShape},
      {"exponent", replaced(r, "\"roundNumber\":1", "\"roundNumber\":1e0"), kShape},
      {"three tricksWon", replaced(r, "\"tricksWon\":[0,0]", "\"tricksWon\":[0,0,0]"), kShape},
      {"one tricksWon", replaced(r, "\"tricksWon\":[0,0]", "\"tricksWon\":[0]"), kShape},
      {"three hands", replaced(r, "\"hands\":[[],[],[],[]]", "\"hands\":[[],[],[]]"), kShape},
      {"five void sets", replaced(r, "\"voidSuits\":[[],[],[],[]]", "\"voidSuits\":[[],[],[],[],[]]"), kShape},
      {"trailing text", r + " x", kShape},
      {"two values", r + r, kShape},
      {"empty text", "", kShape},
      {"not an object", "[1,2]", kShape},
  };
  for (const auto& c : cases) {
    EXPECT_DEATH(E().free_string(E().cut_deck_json(c.text.c_str(), 3, 0)), c.message) << c.name;
  }
}

TEST_F(StopDeathTest, MalformedSmallArguments) {
  const std::string r = round_text();
  EXPECT_DEATH(E().same_card_ffi(R"({"suit":"S","rank":14} x)", R"({"suit":"S","rank":14})"), kShape);
  EXPECT_DEATH(E().same_card_ffi(R"({"suit":"h","rank":12})", R"({"suit":"H","rank":12})"), kShape);
  EXPECT_DEATH(E().same_card_ffi(R"({"suit":"H","rank":300})", R"({"suit":"H","rank":12})"), kShape);
  EXPECT_DEATH(E().same_card_ffi(R"({"leadSeat":1})", R"({"suit":"H","rank":12})"), kShape);
  // The first argument is decoded in full before the second is read.
  EXPECT_DEATH(E().same_card_ffi("{\"suit\":\"\xFF\"}", "{\"suit\":1}"), kUtf8);
  EXPECT_DEATH(E().same_card_ffi("{\"suit\":1}", "{\"suit\":\"\xFF\"}"), kShape);
  EXPECT_DEATH(E().free_string(E().declare_trump_json(r.c_str(), 3, "\"h\"")), kShape);
  EXPECT_DEATH(E().free_string(E().declare_trump_json(r.c_str(), 3, "null")), kShape);
  EXPECT_DEATH(E().free_string(E().legal_moves_json("[]", "\"X\"")), kShape);
  EXPECT_DEATH(E().free_string(E().current_trick_leader_json(R"({"leadSeat":1,"plays":[],"leadSeat":1})", "null")), kShape);
  EXPECT_DEATH(E().free_string(E().create_match_json(R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"seat":2,"isBot":true}])")), kShape);
  EXPECT_DEATH(E().free_string(E().create_match_json(R"([{"seat":0,"isBot":true},{"seat":1,"isBot":true},{"seat":2,"isBot":true},{"seat":3,"isBot":true},{"seat":4,"isBot":true}])")), kShape);
  EXPECT_DEATH(E().free_string(E().current_trick_leader_json(R"({"leadSeat":1})", "null")), kShape);
  EXPECT_DEATH(E().free_string(E().create_match_json(R"([{"seat":0,"isBot":1},{"seat":1,"isBot":true},{"seat":2,"isBot":true},{"seat":3,"isBot":true}])")), kShape);
  EXPECT_DEATH(E().free_string(E().shuffled_json(nullptr)), kShape);
}

// Near misses of the compact card and play spellings are refused like any
// other malformed value, not taken by the quick reading.
TEST_F(StopDeathTest, NearlyCompactCardsAndPlays) {
  const char* ok = R"({"suit":"H","rank":12})";
  const char* cards[] = {
      R"({"suit":"H","rank":256})", R"({"suit":"H","rank":012})", R"({"suit":"H","rank":1.0})",
      R"({"suit":"H","rank":1e1})", R"({"suit":"H","rank":-1})",  R"({"suit":"H","rank":12,"suit":"H"})",
      R"({"suit":"X","rank":12})",  R"({"suit":"H","rank":12)",   R"({"suit":"H","rank":})",
      R"({"suit":"HH","rank":12})", R"({"suit":"H","rank":9999})",
  };
  for (const char* c : cards) EXPECT_DEATH(E().same_card_ffi(c, ok), kShape) << c;
  const char* plays[] = {
      R"({"seat":256,"card":{"suit":"H","rank":12}})",
      R"({"seat":01,"card":{"suit":"H","rank":12}})",
      R"({"seat":1,"card":{"suit":"H","rank":12},"seat":2})",
      R"({"seat":1,"card":{"suit":"H","rank":12,"rank":3}})",
      R"({"seat":1,"card":{"suit":"H","rank":12})",
  };
  for (const char* p : plays) {
    const std::string trick = std::string(R"({"leadSeat":1,"plays":[)") + p + "]}";
    EXPECT_DEATH(E().free_string(E().current_trick_leader_json(trick.c_str(), "null")), kShape) << p;
  }
  const std::string r = round_text();
  const char* tricks[] = {
      R"({"leadSeat":1,"winnerSeat":2,"plays":[],"plays":[]})",
      R"({"leadSeat":1,"winnerSeat":256,"plays":[]})",
      R"({"leadSeat":1,"winnerSeat":2,"plays":[{"seat":1,"card":{"suit":"H","rank":12}},]})",
      R"({"leadSeat":1,"winnerSeat":2,"plays":[{"seat":1,"card":{"suit":"H","rank":12}}})",
      R"({"leadSeat":1,"winnerSeat":2})",
  };
  for (const char* t : tricks) {
    const std::string round = replaced(r, R"("trickHistory":[])", std::string(R"("trickHistory":[)") + t + "]");
    EXPECT_DEATH(E().free_string(E().cut_deck_json(round.c_str(), 3, 0)), kShape) << t;
  }
}

TEST_F(StopDeathTest, OutOfRangeValuesNeverReadOutOfBounds) {
  Json m = zepo_test::match_with_fresh_deck(0);
  EXPECT_DEATH(E().free_string(E().get_match_view_json(m.dump().c_str(), 4)), kShape);
  EXPECT_DEATH(E().free_string(E().get_player_view_json(m.dump().c_str(), 200)), kShape);

  // A playing state whose turn seat is 5: the seat passes the turn check.
  Json r = m["round"];
  r["phase"] = "playing";
  r["turnSeat"] = 5;
  EXPECT_DEATH(E().free_string(E().play_card_json(r.dump().c_str(), 5, card("S", 2).dump().c_str())), kShape);

  // A deferred position beyond the hakem's hand, and a hakem seat above 3.
  Json d = m["round"];
  d["phase"] = "awaiting_deferred_reveal";
  d["deferredTrumpPosition"] = 13;
  d["hands"][3] = Json::array({card("S", 2)});
  EXPECT_DEATH(E().free_string(E().reveal_deferred_trump_json(d.dump().c_str())), kShape);
  d["hakemSeat"] = 7;
  EXPECT_DEATH(E().free_string(E().reveal_deferred_trump_json(d.dump().c_str())), kShape);

  // A winning team above 1.
  Json w = m;
  w["round"]["phase"] = "complete";
  w["round"]["winningTeam"] = 2;
  EXPECT_DEATH(E().free_string(E().apply_round_result_json(w.dump().c_str())), kShape);
}

TEST_F(StopDeathTest, RevealWithoutAPositionIsABrokenGuard) {
  Json r = zepo_test::match_with_fresh_deck(0)["round"];
  r["phase"] = "awaiting_deferred_reveal";
  EXPECT_DEATH(E().free_string(E().reveal_deferred_trump_json(r.dump().c_str())),
               "AwaitingDeferredReveal always carries a position");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// A sanitizer's operator new never throws: an allocation that fails ends the
// process at once with the sanitizer's own report, before the engine could
// catch it. What still holds is that the process stops.
constexpr const char* kTooLargeStops =
    "(out of memory|failed to allocate|allocation-size-too-big|exceeds maximum supported size)";
#else
constexpr const char* kTooLargeStops = "^engine could not allocate memory: the list of names\n";
#endif

// Any count is accepted; a list too long to hold stops with the engine's own
// text instead of an uncaught exception. The address space of the dying
// process is capped first, so the allocation fails whatever the machine has.
TEST_F(StopDeathTest, AResultTooLargeToAllocateStopsWithTheFixedText) {
  auto capAddressSpace = [] {
    long pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
      std::fclose(f);
    }
    const rlim_t cap = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 30);
    struct rlimit limit {cap, cap};
    setrlimit(RLIMIT_AS, &limit);
  };
  for (uint32_t n : {4294967295u, 2000000000u}) {
    EXPECT_DEATH(
        {
          capAddressSpace();
          E().free_string(E().get_random_bots_json(n));
        },
        kTooLargeStops)
        << n;
  }
  // A count that fits still gives every name.
  char* names = E().get_random_bots_json(200);
  EXPECT_EQ(Json::parse(names).size(), 200u);
  E().free_string(names);
}

}  // namespace
