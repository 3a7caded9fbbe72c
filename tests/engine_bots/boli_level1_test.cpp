// Level-1 card play, bid, quelt choice and cut of the six-seat game, through
// the exports.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

// Seat 0 plays after seat 5; its teammates are 2 and 4.

using FollowCase = FollowOrRuffCase<BView>;

// Each test here builds a small seat view, sends it as JSON to an engine export and compares the
// answer with a worked expectation. Tests that depend on the engine's random stream seed it first:
// the rule cases use a seed whose first draw avoids the random pick, while the pick and cut tests
// compare draws one for one.
class BoliFollowOrRuff : public ::testing::TestWithParam<FollowCase> {};

TEST_P(BoliFollowOrRuff, Chooses) {
  const FollowCase& c = GetParam();
  EXPECT_EQ(follow_or_ruff("boli_follow_or_ruff_json", c), c.expected) << c.what;
}

// Against C9 any spade wins once S is the quelt, so S5 is enough; S9 beats S5, which leaves SQ as
// the only winner. Following hearts, HQ is the cheaper of the two cards above H9.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoliFollowOrRuff,
    ::testing::Values(
        FollowCase{"no quelt yet, void, opponent winning: lowest card", {.trick = "5:C9"}, "SQ D3 H5", "C", "D3"},
        FollowCase{"no quelt yet, void, teammate winning", {.trick = "4:C9 5:C2"}, "SQ D3 H5", "C", "D3"},
        FollowCase{"quelt S, void, opponent winning: lowest quelt card", {.quelt = "S", .trick = "5:C9"}, "SQ D3 S5",
                   "C", "S5"},
        FollowCase{"quelt S, void, opponent's quelt 9: lowest higher", {.quelt = "S", .trick = "4:C9 5:S9"},
                   "SQ D3 S5", "C", "SQ"},
        FollowCase{"following: opponent winning, lowest above", {.trick = "5:H9"}, "H4 HQ HK", "H", "HQ"}));

uint64_t seed_without_pick() {
  Engine& e = Engine::get();
  for (uint64_t s = 1;; ++s) {
    e.seed(s);
    // The shift keeps 53 bits, which a double holds exactly, and the scale maps them to [0, 1).
    // This spends the seed's first draw, so a caller has to seed again with the returned value.
    if (static_cast<double>(e.raw_u64() >> 11) * 0x1p-53 >= 0.15) return s;
  }
}

using Case = CardCase<BView>;

class BoliLevel1 : public ::testing::TestWithParam<Case> {};

TEST_P(BoliLevel1, ChoosesByTheRules) {
  const Case& c = GetParam();
  Engine& e = Engine::get();
  // The search has already used this seed's first draw; seeding again lets the bot meet that same
  // draw, at 0.15 or above.
  e.seed(seed_without_pick());
  EXPECT_EQ(name(e.text("boli_choose_card_level1_json", c.view.text().c_str())), c.expected) << c.what;
  e.clear_seed();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoliLevel1,
    ::testing::Values(Case{"lead before the quelt: longest suit of the whole hand", {.hand = "S3 H5 H9 SQ S4"}, "SQ"},
                      Case{"lead with quelt S: longest side suit", {.quelt = "S", .hand = "S3 H5 H9 SQ S4"}, "H9"},
                      Case{"void before the quelt, never a ruff", {.hand = "SQ D3 H5", .trick = "5:C9"}, "D3"},
                      Case{"one legal card", {.hand = "H5 S2 S3", .trick = "5:H9"}, "H5"}));

// The pick is the four-seat one: one 64-bit value for the 15% test, then
// 64-bit values for the index over the legal cards, multiply and reject.
TEST(BoliLevel1Random, PickDrawsAsTheFourSeatPick) {
  Engine& e = Engine::get();
  // Void in clubs before the quelt: all four cards are legal; the rules would
  // throw D3.
  const BView v{.hand = "SQ D3 H5 HK", .trick = "5:C9"};
  const std::vector<std::string> legal = {"SQ", "D3", "H5", "HK"};
  int picked = 0;
  for (uint64_t seed = 1; seed <= 120; ++seed) {
    e.seed(seed);
    const double u = static_cast<double>(e.raw_u64() >> 11) * 0x1p-53;
    std::optional<std::size_t> index;
    if (u < 0.15) {
      const uint64_t n = legal.size();
      // For n = 4 there are 61 leading zeros, so 4 << 61 is 2^63 and zone is 2^63 - 1. A draw is
      // kept only if the product's low half is at most zone, and the high half is then the index,
      // 0 to 3.
      const uint64_t zone = (n << __builtin_clzll(n)) - 1;
      for (;;) {
        const unsigned __int128 p = static_cast<unsigned __int128>(e.raw_u64()) * n;
        if (static_cast<uint64_t>(p) <= zone) {
          index = static_cast<std::size_t>(p >> 64);
          break;
        }
      }
    }
    // The value due next if the export uses exactly the draws replayed above; one more or one
    // fewer would shift the stream.
    const uint64_t next = e.raw_u64();
    e.seed(seed);
    EXPECT_EQ(name(e.text("boli_choose_card_level1_json", v.text().c_str())), index ? legal[*index] : "D3") << seed;
    EXPECT_EQ(e.raw_u64(), next) << "draws consumed, seed " << seed;
    picked += index ? 1 : 0;
  }
  // About 18 of the 120 seeds should pick; with none, the loop would have compared only the rule's
  // D3.
  EXPECT_GT(picked, 0);
  e.clear_seed();
}

// ---- bid ----

struct BidCase {
  const char* what;
  BView view;
  const char* expected;  // the JSON text
};

class BoliBid : public ::testing::TestWithParam<BidCase> {};

TEST_P(BoliBid, Level1Bid) {
  const BidCase& c = GetParam();
  EXPECT_EQ(Engine::get().text("boli_choose_bid_json", c.view.text().c_str()), c.expected) << c.what;
}

// highest_bid pairs a seat with its bid. Over an opponent's 6 the seat needs 7, which the second
// hand reaches; over a 7 it needs 8, which level 1 does not bid, so even six spades with three
// aces pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoliBid,
    ::testing::Values(
        BidCase{"S 18 with 9 honours, side 1: x 6.17 -> 6.08 -> 6", {.hand = "SA SK SQ HJ H9", .phase = "bidding"}, "6"},
        BidCase{"S 21, side 0: x 7.0 -> 6.5 -> 7", {.hand = "SK SQ SJ S9 S8 H3 D4 C5", .phase = "bidding"}, "7"},
        BidCase{"an opponent's 6: need 7, bids 7",
                {.hand = "SK SQ SJ S9 S8 H3 D4 C5", .phase = "bidding", .highest_bid = std::pair{3, 6}}, "7"},
        BidCase{"an opponent's 7: need 8, pass",
                {.hand = "SA SK SQ SJ S9 S8 HA DA", .phase = "bidding", .highest_bid = std::pair{1, 7}}, "null"},
        BidCase{"a teammate's bid: pass",
                {.hand = "SA SK SQ SJ S9 S8 HA DA", .phase = "bidding", .highest_bid = std::pair{2, 6}}, "null"},
        BidCase{"the seat's own bid: pass",
                {.hand = "SA SK SQ SJ S9 S8 HA DA", .phase = "bidding", .highest_bid = std::pair{0, 6}}, "null"},
        BidCase{"no honours, four-card suit: estimate 4, pass", {.hand = "S3 S4 S5 S6 H3 H4 D3 C3", .phase = "bidding"},
                "null"},
        BidCase{"the estimate 4 is below even the third round's 5",
                {.hand = "S3 S4 S5 S6 H3 H4 D3 C3", .phase = "bidding", .bid_minimum = 5}, "null"},
        BidCase{"empty hand: pass", {.phase = "bidding"}, "null"},
        BidCase{"level 1 never bids 8", {.hand = "SA SK SQ SJ S10 S9 S8 S7", .phase = "bidding"}, "7"}));

TEST(BoliQuelt, Level1QueltChoiceScoresSuits) {
  Engine& e = Engine::get();
  // Two cards outscore a lone jack but not a lone ace, an ace outscores a king, and ties go to
  // spades first and to hearts before clubs. The empty hand is also a tie, hence S.
  const std::vector<std::pair<const char*, const char*>> table = {
      {"", "\"S\""}, {"H3 C3", "\"H\""}, {"S3 CA DK", "\"C\""}, {"D3 D4 HJ", "\"D\""}, {"D3 D4 HA", "\"H\""}, {"S3 H3 D3 C3", "\"S\""}};
  for (const auto& [hand, suit] : table) {
    EXPECT_EQ(e.text("boli_choose_quelt_json", cards(hand).dump().c_str()), suit) << hand;
  }
}

TEST(BoliCut, SameDrawsAsTheFourSeatCut) {
  Engine& e = Engine::get();
  // With n = 0 the only allowed cut is 0. For 0xFFFFFFFF the seed n + 11 wraps to 10 in 32 bits,
  // equally for both calls.
  for (uint32_t n : {0u, 47u, 48u, 0xFFFFFFFFu}) {
    e.seed(n + 11);
    const uint32_t a = e.value<uint32_t>("choose_cut_point_ffi", n);
    e.seed(n + 11);
    const uint32_t b = e.value<uint32_t>("boli_choose_cut_ffi", n);
    EXPECT_EQ(a, b);
    EXPECT_LE(b, n);
  }
  e.clear_seed();
}

}  // namespace
}  // namespace bots_test
