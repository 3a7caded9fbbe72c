// Level-3 card play of the six-seat game, through boli_choose_card_level3_json.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

using Case = CardCase<BView>;

// Sends each view to the level-3 export and compares the card that comes back, first for a seat
// playing to a running trick, then for a seat on lead. Many cases come in pairs: one view makes a
// rule fire, and a near copy changes a void, a played card or the quelt so that the rule must stay
// off. When a rule changes, both halves of its pair have to be read together.
class BoliLevel3 : public ::testing::TestWithParam<Case> {};

TEST_P(BoliLevel3, Chooses) {
  const Case& c = GetParam();
  // In the pair on throwing away, SQ goes from seven cards but D3 goes from six, although only H7
  // was removed. In the last-seat case nobody plays afterwards, so H10 is enough over H9 and HK is
  // saved.
  EXPECT_EQ(chosen_card("boli_choose_card_level3_json", c.view), c.expected) << c.what;
}

// Seat 0 plays after seat 5; teammates 2 and 4; opponents 1, 3 and 5.
INSTANTIATE_TEST_SUITE_P(
    Following, BoliLevel3,
    ::testing::Values(
        Case{"one legal card", {.hand = "H5 S2 S3", .trick = "5:H9"}, "H5"},
        Case{"no quelt, void, opponent winning: lose_cheap of all", {.hand = "SQ D3 H5", .trick = "5:C9"}, "D3"},
        Case{"no quelt, void, teammate winning: the same", {.hand = "SQ D3 H5", .trick = "4:C9 5:C2"}, "D3"},
        Case{"7 cards: lose_cheap looks at every card, the lone queen goes",
             {.hand = "SQ D3 D4 H5 H6 H7 HA", .trick = "4:C9 5:C2"}, "SQ"},
        Case{"6 cards: the window keeps the queen out",
             {.hand = "SQ D3 D4 H5 H6 HA", .trick = "4:C9 5:C2"}, "D3"},
        Case{"V1: second, void, quelt Q and K only, teammates behind: the side card",
             {.quelt = "S", .hand = "SQ SK D4", .trick = "5:H9"}, "D4"},
        Case{"V1 off with quelt J and K: lowest quelt card", {.quelt = "S", .hand = "SJ SK D4", .trick = "5:H9"}, "SJ"},
        Case{"V1 off: both teammates void in the led suit and the quelt",
             {.quelt = "S", .hand = "SQ SK D4", .trick = "5:H9", .voids = "2:HS 4:HS"}, "SQ"},
        Case{"F2: a teammate led the quelt 9: play the queen", {.quelt = "S", .hand = "SQ S4 H2", .trick = "4:S9 5:S3"},
             "SQ"},
        Case{"F2 off: an opponent's quelt K already down", {.quelt = "S", .hand = "SQ S4 H2", .trick = "4:S9 5:SK"},
             "S4"},
        Case{"F4: third, teammate's H10, J and A out: overtake with the king",
             {.hand = "HK HQ D5", .trick = "4:H10 5:H3"}, "HK"},
        Case{"F4 off: both opponents behind void in hearts: throw away",
             {.hand = "HK HQ D5", .trick = "4:H10 5:H3", .voids = "1:H 3:H"}, "HQ"},
        Case{"F3: the top card wins, second of six", {.hand = "HJ H10 H3 D5", .trick = "5:H8", .played = "HA HK HQ"},
             "HJ"},
        Case{"F3 off: an opponent behind is void: lowest winner",
             {.hand = "HJ H10 H3 D5", .trick = "5:H8", .played = "HA HK HQ", .voids = "3:H"}, "H10"},
        Case{"F6: last of six, opponent's 9 winning", {.hand = "H7 H10 HK D4", .trick = "1:H9 2:H5 3:H2 4:H3 5:H4"},
             "H10"}));

// On lead the count of rounds needed to draw the quelt decides. With SA SK SJ S9 S7 the ace and
// king are sure: 2 rounds fit within them, so the ace is led, while 3 do not and S7 is led to fish
// for the queen. At 7 rounds neither applies and the lead is H3. In the case with every heart
// accounted for, nine played and three held make twelve, 3 up to the ace, with no H2 among them.
// HK leads once HA has fallen, unless an opponent is known to be void in hearts.
INSTANTIATE_TEST_SUITE_P(
    Leading, BoliLevel3,
    ::testing::Values(
        Case{"one card", {.hand = "DK"}, "DK"},
        Case{"only kings with aces out: the whole hand is the pool", {.hand = "HK DK"}, "HK"},
        Case{"draw: 4 hearts out of play, A K Q held, one opponent void: 2 rounds",
             {.quelt = "H", .hand = "HA HK HQ S5 D6 C7", .played = "H3 H4 H5 H6", .voids = "1:H"}, "HA"},
        Case{"draw with short opponents: 1 round",
             {.quelt = "H", .hand = "HA HK HQ S5 D6 C7", .played = "H3 H4 H5 H6", .voids = "1:H",
              .sizes = {6, 6, 6, 1, 6, 1}},
             "HA"},
        Case{"every heart played or held: no draw",
             {.quelt = "H", .hand = "HA HK HQ S5 D6 C7", .played = "H3 H4 H5 H6 H7 H8 H9 H10 HJ"}, "S5"},
        Case{"quelt draw: 2 rounds over 5 holders, the ace", {.quelt = "S", .hand = "SA SK SJ S9 S7 H3 D4 C5"}, "SA"},
        Case{"quelt fish: 3 rounds over 2 holders exceed 2 sure, hole at the queen: the 7",
             {.quelt = "S", .hand = "SA SK SJ S9 S7 H3 D4 C5", .voids = "1:S 3:S 2:S"}, "S7"},
        Case{"both teammates void in the quelt too: 7 rounds, no draw, no fish",
             {.quelt = "S", .hand = "SA SK SJ S9 S7 H3 D4 C5", .voids = "1:S 3:S 2:S 4:S"}, "H3"},
        Case{"no quelt yet: no fish, no draw", {.hand = "SA SK SJ S9 S7 H3 D4 C5"}, "SA"},
        Case{"L2: a king whose ace fell", {.hand = "HK D5 D6 D7", .played = "HA H3 H4 H5 H6 H7"}, "HK"},
        Case{"L2 off: an opponent void in hearts", {.hand = "HK D5 D6 D7", .played = "HA H3 H4 H5 H6 H7", .voids = "5:H"},
             "D7"},
        Case{"L8: feed teammate 4's ruff in clubs", {.quelt = "S", .hand = "H2 H3 H4 C5", .voids = "4:C"}, "C5"},
        Case{"L8 off before the quelt", {.hand = "H2 H3 H4 C5", .voids = "4:C"}, "H4"},
        Case{"L7: back to the suit the seat's own lead won",
             {.hand = "H3 H4 D3 D4 D5", .tricks = {"0:HQ* 1:H5 2:H6 3:H7 4:H8 5:H9"}}, "H3"},
        Case{"lead_smart: equal groups keep their order", {.hand = "D5 D6 H5 H6"}, "D6"}));

}  // namespace
}  // namespace bots_test
