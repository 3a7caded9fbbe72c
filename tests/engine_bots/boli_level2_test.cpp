// Level-2 card play of the six-seat game, through boli_choose_card_level2_json.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

using Case = CardCase<BView>;

// Runs one view per case through the level-2 export and compares the chosen card by name. The
// cases fall into two groups, cards thrown or played to a running trick and cards led to an empty
// one, where known voids, earlier tricks and the quelt change the suit that is led.
class BoliLevel2 : public ::testing::TestWithParam<Case> {};

TEST_P(BoliLevel2, Chooses) {
  const Case& c = GetParam();
  // No seed is set, so an expected card has to hold for whatever the random stream contains. For
  // example, S9 cannot beat SK, which leaves D7, D8 and C2, and the singleton C2 goes.
  EXPECT_EQ(chosen_card("boli_choose_card_level2_json", c.view), c.expected) << c.what;
}

// Seat 0 plays after seat 5; teammates 2 and 4; opponents 1, 3 and 5.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoliLevel2,
    ::testing::Values(
        Case{"no quelt, void: discard_from of all, first singleton", {.hand = "S5 D3 D9 H8", .trick = "5:C9"}, "S5"},
        Case{"no quelt, void, teammate winning: the same", {.hand = "S5 D3 D9 H8", .trick = "4:C9 5:C2"}, "S5"},
        Case{"teammate winning a quelt lead, short jack-high: unblock",
             {.quelt = "S", .hand = "S9 SJ", .trick = "4:S4 5:S2"}, "SJ"},
        Case{"opponent's quelt K, no higher: discard_from of the side cards",
             {.quelt = "S", .hand = "S9 D7 D8 C2", .trick = "4:H5 5:SK"}, "C2"},
        Case{"lead: a suit seat 5 is void in sorts later", {.hand = "H2 H3 H4 D5", .voids = "5:H"}, "D5"},
        Case{"lead: a suit teammate 4 won leads first",
             {.hand = "H2 H3 H4 D5", .tricks = {"3:D2 4:DA* 5:D3 0:D4 1:D6 2:D7"}}, "D5"},
        Case{"lead: quelt draw with two sure quelt cards and a four-card side suit",
             {.quelt = "S", .hand = "SA SK S3 H3 H5 H7 H9 D4"}, "SA"},
        Case{"lead before the quelt: no draw, lead_smart", {.hand = "SA SK S3 H3 H5 H7 H9 D4"}, "H9"}));

}  // namespace
}  // namespace bots_test
