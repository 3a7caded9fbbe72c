// Level-1 card play, trump decision and cut point of the four-seat game,
// through the exports.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

// A seed whose first 64-bit output does (picks) or does not make the 15% pick.
uint64_t seed_where(bool picks) {
  Engine& e = Engine::get();
  // Each candidate is seeded afresh, so the draw tested is that seed's first output. The search
  // leaves the generator one output further on, so callers must seed again before the call they
  // test.
  for (uint64_t s = 1;; ++s) {
    e.seed(s);
    // Dropping 11 bits leaves 53, as many as a double holds exactly, and the scaling puts u in [0,
    // 1).
    const double u = static_cast<double>(e.raw_u64() >> 11) * 0x1p-53;
    if ((u < 0.15) == picks) return s;
  }
}

// Forces the first output to map to 0.15 or more, so the random pick stays off and the rules alone
// choose. The seed is cleared before returning so that it does not carry into later tests.
std::string level1_by_rules(const QView& v) {
  Engine& e = Engine::get();
  e.seed(seed_where(false));
  const std::string out = name(e.text("choose_card_level1_json", v.text().c_str()));
  e.clear_seed();
  return out;
}

using Case = CardCase<QView>;

class QueltLevel1 : public ::testing::TestWithParam<Case> {};

TEST_P(QueltLevel1, ChoosesByTheRules) {
  const Case& c = GetParam();
  EXPECT_EQ(level1_by_rules(c.view), c.expected) << c.what;
}

// Seat 0 plays with seat 2 as partner, and spades are trumps unless a row says otherwise. The view
// gives the current trick no winner, so the bot must work out from the plays who is ahead. Against
// SJ the hand S9 SQ D2 gives SQ, its lowest trump above the jack; against SK no held trump is
// higher, so D2 goes.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueltLevel1,
    ::testing::Values(
        Case{"lead: longest non-trump suit, its highest card", {.trump = "S", .hand = "H5 S9 H2 SK D3"}, "H5"},
        Case{"lead: equal lengths go to the suit seen first", {.trump = "C", .hand = "D4 H9 DK HQ"}, "DK"},
        Case{"lead: trumps only leads the lowest", {.trump = "S", .hand = "S7 SA S3"}, "S3"},
        Case{"lead: no trump known, spades is the longest group", {.trump = "", .hand = "S7 SA S3"}, "SA"},
        Case{"follow: partner winning", {.hand = "H4 HQ", .trick = "2:H10 1:H3"}, "H4"},
        Case{"follow: opponent winning with H10", {.hand = "H4 HQ", .trick = "1:H10"}, "HQ"},
        Case{"follow: opponent winning with HA", {.hand = "H4 HQ", .trick = "1:HA"}, "H4"},
        Case{"follow: opponent ruffed", {.trump = "S", .hand = "H4 HQ", .trick = "2:H10 1:S3"}, "H4"},
        Case{"void: opponent's side card, lowest trump", {.hand = "S9 SQ D2", .trick = "1:H10"}, "S9"},
        Case{"void: opponent's SJ, lowest higher trump", {.hand = "S9 SQ D2", .trick = "2:H10 1:SJ"}, "SQ"},
        Case{"void: opponent's SK, lowest non-trump", {.hand = "S9 SQ D2", .trick = "2:H10 1:SK"}, "D2"},
        Case{"void: only lower trumps against SK", {.hand = "S9 S10", .trick = "2:H10 1:SK"}, "S9"},
        Case{"void: partner winning, lowest non-trump, first of a tie", {.hand = "SQ D7 C7", .trick = "2:HA"},
             "D7"},
        Case{"one legal card", {.hand = "H5 S2 S3", .trick = "1:H9"}, "H5"}));

TEST(QueltLevel1Random, SingleLegalCardDrawsNothing) {
  Engine& e = Engine::get();
  e.seed(77);
  const uint64_t first = e.raw_u64();
  e.seed(77);
  const QView v{.hand = "H5 S2 S3", .trick = "1:H9"};
  EXPECT_EQ(name(e.text("choose_card_level1_json", v.text().c_str())), "H5");
  // Had the forced card cost a draw, this would be the second output of seed 77.
  EXPECT_EQ(e.raw_u64(), first);
  e.clear_seed();
}

TEST(QueltLevel1Random, PickBelowThresholdPlaysTheDrawnIndex) {
  Engine& e = Engine::get();
  // Legal cards H2 H9 HK: by the rules the bot (opponent winning with H10)
  // would play HK; the pick overrides it with the drawn index.
  const QView v{.hand = "H2 H9 HK", .trick = "1:H10"};
  const std::vector<std::string> legal = {"H2", "H9", "HK"};
  int picked = 0;
  for (int round = 0; round < 20; ++round) {
    // Round 0 uses a picking seed unchanged, which guarantees at least one pick; later rounds may
    // go either way.
    const uint64_t seed = seed_where(true) + static_cast<uint64_t>(round) * 1000003u;
    e.seed(seed);
    const double u = static_cast<double>(e.raw_u64() >> 11) * 0x1p-53;
    std::optional<std::size_t> index;
    if (u < 0.15) {
      const uint64_t n = 3;
      // Replays the index draw by multiply and reject. For n = 3 there are 62 leading zeros, so
      // zone is 3 * 2^62 - 1. A product whose low 64 bits exceed it is dropped and another output
      // drawn, which keeps the indices equally likely; the high 64 bits of an accepted product are
      // the index, 0 to 2.
      const uint64_t zone = (n << __builtin_clzll(n)) - 1;
      for (;;) {
        const unsigned __int128 p = static_cast<unsigned __int128>(e.raw_u64()) * n;
        if (static_cast<uint64_t>(p) <= zone) {
          index = static_cast<std::size_t>(p >> 64);
          break;
        }
      }
    }
    e.seed(seed);
    const std::string got = name(e.text("choose_card_level1_json", v.text().c_str()));
    if (index) {
      ++picked;
      EXPECT_EQ(got, legal[*index]);
    } else {
      EXPECT_EQ(got, "HK");
    }
  }
  EXPECT_GT(picked, 0);
  e.clear_seed();
}

TEST(QueltLevel1Random, PicksAtRandomAboutOneTimeInSevenWithoutASeed) {
  Engine& e = Engine::get();
  // Seeded once, outside the loop: seeding before each call would repeat one choice 4000 times.
  // The tolerance below admits about 300 to 500 off-rule cards around the expected 400.
  e.seed(2024);
  const QView v{.hand = "H2 H9 HK", .trick = "1:H10"};
  int off_rules = 0;
  const int n = 4000;
  for (int i = 0; i < n; ++i) {
    if (name(e.text("choose_card_level1_json", v.text().c_str())) != "HK") ++off_rules;
  }
  // Two thirds of the 15% picks land on a card other than HK: about 10%.
  EXPECT_NEAR(static_cast<double>(off_rules) / n, 0.10, 0.025);
  e.clear_seed();
}

using FollowCase = FollowOrRuffCase<QView>;

class QueltFollowOrRuff : public ::testing::TestWithParam<FollowCase> {};

TEST_P(QueltFollowOrRuff, Chooses) {
  const FollowCase& c = GetParam();
  EXPECT_EQ(follow_or_ruff("follow_or_ruff_json", c), c.expected) << c.what;
}

// On an empty trick there is nothing to beat, so the lead argument decides: lowest card of that
// suit, else lowest trump, else lowest card. D2 S9 S5 with hearts led gives S5, although D2 is
// lower.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueltFollowOrRuff,
    ::testing::Values(
        FollowCase{"opponent winning H10", {.trick = "1:H10"}, "H4 HQ", "H", "HQ"},
        FollowCase{"list need not match the hand", {.hand = "C2", .trick = "1:H10"}, "S9 SQ D2", "H", "S9"},
        FollowCase{"empty trick: lowest of the suit", {}, "H9 H4 S2", "H", "H4"},
        FollowCase{"empty trick, void: lowest trump", {.trump = "S"}, "D2 S9 S5", "H", "S5"},
        FollowCase{"empty trick, void, no trump: lowest card", {.trump = ""}, "D9 S9 C5", "H", "C5"}));

// ---- trump decision, trump suit, defer test, cut point ----

struct TrumpCase {
  const char* hand;
  // Expected from choose_trump_suit_json on deferring hands too.
  const char* suit;
  bool defer;
};

class QueltTrump : public ::testing::TestWithParam<TrumpCase> {};

TEST_P(QueltTrump, DecisionSuitAndDeferTest) {
  const TrumpCase& c = GetParam();
  Engine& e = Engine::get();
  const std::string hand = cards(c.hand).dump();
  EXPECT_EQ(e.text("choose_trump_suit_json", hand.c_str()), "\"" + std::string(c.suit) + "\"") << c.hand;
  EXPECT_EQ(e.text("should_defer_trump_json", hand.c_str()), c.defer ? "true" : "false") << c.hand;
  const Json d = e.json("choose_trump_decision_json", hand.c_str());
  if (c.defer) {
    EXPECT_EQ(d.at("kind"), "defer");
    EXPECT_TRUE(d.at("position") == 11 || d.at("position") == 13);
    // Json keeps keys in text order, so this pins "kind" as the first key.
    EXPECT_EQ(d.begin().key(), "kind");
  } else {
    EXPECT_EQ(e.text("choose_trump_decision_json", hand.c_str()),
              std::string("{\"kind\":\"declare\",\"suit\":\"") + c.suit + "\"}");
  }
}

// The scores noted fit 3 points a card, plus 4 for an ace and 3 for a king: CA is 7, DK is 6, S2
// is 3. The hands that defer are not empty, hold at most two cards in a suit and nothing above a
// 5.
INSTANTIATE_TEST_SUITE_P(Cases, QueltTrump,
                         ::testing::Values(TrumpCase{"", "S", false},               // empty hand
                                           TrumpCase{"S2 S3 H4 D5 C2", "S", true},  // all low, two a suit
                                           TrumpCase{"S2 S3 S4 H5 D2", "S", false},  // S 9, H 3, D 3, C 0
                                           TrumpCase{"S2 S3 H4 D5 C6", "S", false},  // a 6 is declared
                                           TrumpCase{"H2 C3 S4 D5 HA", "H", false},  // H 3+3+4
                                           TrumpCase{"H2 C2", "H", true},            // H and C tie: H
                                           TrumpCase{"C2 H2 D2", "H", true},         // H ties C and D
                                           TrumpCase{"S2 CA DK", "C", false},        // C 7, D 6, S 3
                                           TrumpCase{"S3 C3", "S", true}));          // S ties: S

TEST(QueltTrumpDecision, DeferPositionIsAFairCoinOnTheTopBit) {
  Engine& e = Engine::get();
  const std::string hand = cards("S2 S3 H4 D5 C2").dump();
  int eleven = 0;
  for (uint64_t s = 1; s <= 200; ++s) {
    e.seed(s);
    // Reads the output the decision will use; the seed is then set again so that the export draws
    // the same one.
    const uint64_t v = e.raw_u64();
    e.seed(s);
    const Json d = e.json("choose_trump_decision_json", hand.c_str());
    EXPECT_EQ(d.at("position"), v < (uint64_t{1} << 63) ? 11 : 13);
    eleven += d.at("position") == 11 ? 1 : 0;
  }
  EXPECT_GT(eleven, 60);
  EXPECT_LT(eleven, 140);
  // A declaration draws nothing, nor does the defer test on a deferring hand.
  e.seed(5);
  const uint64_t first = e.raw_u64();
  e.seed(5);
  (void)e.text("choose_trump_decision_json", cards("SA SK").dump().c_str());
  EXPECT_EQ(e.raw_u64(), first);
  e.seed(5);
  EXPECT_EQ(e.text("should_defer_trump_json", hand.c_str()), "true");
  EXPECT_EQ(e.raw_u64(), first);
  e.clear_seed();
}

TEST(QueltCutPoint, UniformUpToNInclusive) {
  Engine& e = Engine::get();
  EXPECT_EQ(e.value<uint32_t>("choose_cut_point_ffi", uint32_t{0}), 0u);
  // Both ends count, so 0 to 52 needs 53 counters. About 100 draws fall in each, and the floor of
  // 40 leaves wide room for chance.
  std::vector<int> seen(53, 0);
  for (int i = 0; i < 5300; ++i) {
    const uint32_t c = e.value<uint32_t>("choose_cut_point_ffi", uint32_t{52});
    ASSERT_LE(c, 52u);
    ++seen[c];
  }
  for (int count : seen) EXPECT_GT(count, 40);
  // The full 32-bit range takes one raw output; the same seed repeats it.
  e.seed(9);
  const uint32_t a = e.value<uint32_t>("choose_cut_point_ffi", uint32_t{0xFFFFFFFFu});
  const uint32_t b = e.value<uint32_t>("choose_cut_point_ffi", uint32_t{52});
  e.seed(9);
  EXPECT_EQ(e.raw_u32(), a);
  // The raw draw above stands in for the full-range call, so getting b again shows that call used
  // exactly one output.
  EXPECT_EQ(e.value<uint32_t>("choose_cut_point_ffi", uint32_t{52}), b);
  e.clear_seed();
}

TEST(QueltCutPoint, MultiplyAndRejectOnThirtyTwoBitOutputs) {
  Engine& e = Engine::get();
  // 0xFFFFFFFF is left out because n + 1 would wrap to 0, for which __builtin_clz is undefined.
  for (uint32_t n : {0u, 1u, 47u, 52u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFEu}) {
    e.seed(n + 3);
    const uint32_t range = n + 1;
    // For n = 52 the range is 53 with 26 leading zeros, so zone is 53 * 2^26 - 1 = 3556769791.
    const uint32_t zone = (range << __builtin_clz(range)) - 1;
    uint32_t expected = 0;
    for (;;) {
      const uint64_t m = static_cast<uint64_t>(e.raw_u32()) * range;
      if (static_cast<uint32_t>(m) <= zone) {
        expected = static_cast<uint32_t>(m >> 32);
        break;
      }
    }
    e.seed(n + 3);
    EXPECT_EQ(e.value<uint32_t>("choose_cut_point_ffi", n), expected) << n;
  }
  e.clear_seed();
}

}  // namespace
}  // namespace bots_test
