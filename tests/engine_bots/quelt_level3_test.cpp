// Level-3 card play of the four-seat game (and level 4, the same player),
// through choose_card_level3_json and choose_card_level4_json.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

using Case = CardCase<QView>;

// In the row names, V marks a hand void in the led suit, F one that follows suit and L a lead. An
// "off" row alters the view until the named rule no longer applies, and its expected card shows
// which choice takes over. F4 and F5 are such a pair: over the partner's H10 the hand HK H4 plays
// the king while higher hearts are unseen, but with HJ, HQ and HA played and the king in hand no
// other heart can beat the ten, so H4 goes.
class QueltLevel3 : public ::testing::TestWithParam<Case> {};

// Sends one view through both exports, so a row that fits only one of the two levels fails. No
// seed is set, so the expected card must not depend on a random draw. Void marks carry much of the
// meaning in these rows: an opponent void in a suit but not in trumps may ruff it, while one void
// in both cannot. This is why D2 is kept as a sure winner under "1:DC 3:DC" and thrown under "1:DC
// 3:D", where seat 3 may still hold a club.
TEST_P(QueltLevel3, ChoosesAndLevel4Agrees) {
  const Case& c = GetParam();
  EXPECT_EQ(chosen_card("choose_card_level3_json", c.view), c.expected) << c.what;
  // Uses the same expected card, so a change meant for level 3 alone fails here.
  EXPECT_EQ(chosen_card("choose_card_level4_json", c.view), c.expected) << c.what;
}

// Seat 0 plays after seat 1 and before seat 3; the partner is seat 2.
INSTANTIATE_TEST_SUITE_P(
    Following, QueltLevel3,
    ::testing::Values(
        Case{"one legal card", {.hand = "H5 S2 S3", .trick = "1:H9"}, "H5"},
        Case{"V1: second, void, only high trumps, led 9 below the top: discard",
             {.hand = "SQ SA D5 D9 C3", .trick = "1:H9"}, "C3"},
        Case{"V3: the ace led is the top: ruff with the lowest trump", {.hand = "SQ SA D5 D9 C3", .trick = "1:HA"},
             "SQ"},
        Case{"V1 off: partner known void in the led suit and the trump",
             {.hand = "SQ SA D5 D9 C3", .trick = "1:H9", .voids = "2:HS"}, "SQ"},
        Case{"V2: partner winning, discard a non-trump", {.hand = "S5 D5 D9 C3", .trick = "2:HK 1:H3"}, "C3"},
        Case{"V4: over-ruff the opponent's trump 9 with the 10", {.hand = "S7 S10 D4 C3", .trick = "2:H5 1:S9"}, "S10"},
        Case{"V4: no higher trump, lose_cheap of the side cards",
             {.hand = "S5 S7 D4 D9 C3", .trick = "2:H5 1:S9"}, "C3"},
        Case{"V4: trumps only, lose_cheap of them", {.hand = "S5 S7", .trick = "2:H5 1:S9"}, "S5"},
        Case{"F1: K, 10, 4 with J, Q, A out: only the 4", {.hand = "HK H10 H4 D2", .trick = "1:H3"}, "H4"},
        Case{"F1+F3: ace played, the king is the top and wins",
             {.hand = "HK H10 H4 D2", .trick = "1:H3", .played = "HA C2 C3 C4"}, "HK"},
        Case{"F2: answer the partner's low trump lead with the king", {.hand = "SK S8 H2", .trick = "2:S9 1:S10"},
             "SK"},
        Case{"F2 off: trump 8 and 6 only, throw away the lowest", {.hand = "S8 S6 H2", .trick = "2:S9 1:S10"}, "S6"},
        Case{"F3: the jack is the highest remaining and beats the 8",
             {.hand = "HJ H10 H3 D5", .trick = "1:H8", .played = "HA HK HQ C2"}, "HJ"},
        Case{"F3 off: next seat void in the suit, not in the trump: F6 lowest winner",
             {.hand = "HJ H10 H3 D5", .trick = "1:H8", .played = "HA HK HQ C2", .voids = "3:H"}, "H10"},
        Case{"F4: third, partner's 10, queen out: overtake with the king", {.hand = "HK H4 D2", .trick = "2:H10 1:H5"},
             "HK"},
        Case{"F5: every higher heart accounted: throw away",
             {.hand = "HK H4 D2", .trick = "2:H10 1:H5", .played = "HJ HQ HA C2"}, "H4"},
        Case{"F6: last, opponent's 9 winning: lowest card above it", {.hand = "H7 H10 HK D4", .trick = "3:H9 2:H5 1:H2"},
             "H10"},
        Case{"lose_cheap in the window: cheap cards only", {.trump = "C", .hand = "SQ D9 D8 C2 C3", .trick = "2:H10"},
             "D8"},
        Case{"lose_cheap outside the window: a singleton first",
             {.trump = "C", .hand = "SQ D9 D8 C2 C3 C4 C5 C6", .trick = "2:H10"}, "SQ"},
        Case{"discard_from: the lone H10", {.trump = "C", .hand = "S3 S4 H10 C2 C3 C4 C5 C6", .trick = "2:D5"},
             "H10"},
        Case{"discard_from: H10 a sure winner is kept",
             {.trump = "C", .hand = "S3 S4 H10 C2 C3 C4 C5 C6", .trick = "2:D5", .played = "HJ HQ HK HA"}, "S3"},
        Case{"held D2, both opponents void in D and the trump: a sure winner",
             {.trump = "C", .hand = "D2 S5 S6", .trick = "2:H5", .voids = "1:DC 3:DC"}, "S5"},
        Case{"held D2, one opponent may hold trumps: not sure",
             {.trump = "C", .hand = "D2 S5 S6", .trick = "2:H5", .voids = "1:DC 3:D"}, "D2"},
        Case{"no trump: both opponents void in D makes D2 sure",
             {.trump = "", .hand = "D2 S5 S6", .trick = "2:H5", .voids = "1:D 3:D"}, "S5"}));

// The L4 rows count trumps: 13 spades less six played and three held leaves four, at most two
// rounds for two opponents. One card in each opponent's hand cuts that to one round and empty
// hands to none, which turns the lead from SA to H5. In .tricks the star matters, since the view
// passes on each completed trick's winner: diamonds gain strength when the partner wins with DA,
// but not when it wins with the trump S2. The window rows turn on hand size: HQ is held back from
// four cards and led from seven.
INSTANTIATE_TEST_SUITE_P(
    Leading, QueltLevel3,
    ::testing::Values(
        Case{"one card, even a king with its ace out", {.hand = "HK"}, "HK"},
        Case{"only kings with aces out: the pool is the whole hand", {.hand = "HK DK"}, "HK"},
        Case{"L2: HK with HA played is cashed", {.hand = "HK D5 D6 D7", .played = "HA H2 H3 H4"}, "HK"},
        Case{"L2 off: an opponent void in hearts, not in the trump",
             {.hand = "HK D5 D6 D7", .played = "HA H2 H3 H4", .voids = "1:H"}, "D7"},
        Case{"L4: 6 trumps out, A K Q held, 2 rounds: draw with the ace",
             {.hand = "SA SK SQ H5 D7 C9", .played = "S2 S3 S4 S5 S6 S7"}, "SA"},
        Case{"L4: shorter opponent hands, 1 round, still drawn",
             {.hand = "SA SK SQ H5 D7 C9", .played = "S2 S3 S4 S5 S6 S7", .sizes = {6, 1, 6, 1}}, "SA"},
        Case{"L4 off: opponents hold no cards, 0 rounds",
             {.hand = "SA SK SQ H5 D7 C9", .played = "S2 S3 S4 S5 S6 S7", .sizes = {6, 0, 6, 0}}, "H5"},
        Case{"L4 off: every trump played or held",
             {.hand = "SA SK SQ H5 D7 C9", .played = "S2 S3 S4 S5 S6 S7 S8 S9 S10 SJ"}, "H5"},
        Case{"L5: hole at the queen, fish with the 7", {.hand = "SA SK SJ S9 S7 H2 D3 C4"}, "S7"},
        Case{"L5 off: the walk stops at J with 2 held", {.hand = "SA SK S10 S6 H2 D3 C4"}, "H2"},
        Case{"L4, L5 off: both opponents void in the trump", {.hand = "SA SK SJ S9 S7 H2 D3 C4", .voids = "1:S 3:S"},
             "H2"},
        Case{"no trump: cash the top spades", {.trump = "", .hand = "SA SK SJ S9 S7 H2"}, "SA"},
        Case{"pool of trumps only: the lowest", {.hand = "S9 S5"}, "S5"},
        Case{"L6: the heart ace is risky (opponent void, not in the trump): spade ace",
             {.trump = "D", .hand = "HA SA S5 H4", .voids = "1:H"}, "SA"},
        Case{"L6: opponent void in hearts and the trump: not risky, first ace",
             {.trump = "D", .hand = "HA SA S5 H4", .voids = "1:HD"}, "HA"},
        Case{"L6: no trump, an opponent void in hearts makes them risky",
             {.trump = "", .hand = "HA SA S5 H4", .voids = "1:H"}, "SA"},
        Case{"L9 sort: partner-strength diamonds, then hearts, then risky spades",
             {.trump = "C", .hand = "S2 S3 S4 H5 H6 D7 D8", .tricks = {"2:DA* 1:D2 0:D3 3:D4"}, .voids = "1:S"},
             "D8"},
        Case{"L9 sort without partner strength: hearts first",
             {.trump = "C", .hand = "S2 S3 S4 H5 H6 D7 D8", .voids = "1:S"}, "H6"},
        Case{"L9: a trick the partner won by ruffing adds no strength",
             {.hand = "H2 H3 H4 D5 D6", .tricks = {"1:D9 0:D2 3:D3 2:S2*"}, .voids = "2:DS"}, "H4"},
        Case{"L9: the partner won a diamond lead with a diamond",
             {.hand = "H2 H3 H4 D5 D6", .tricks = {"1:D9 0:D2 3:D3 2:DA*"}}, "D6"},
        Case{"pool drops HK with HA out: the nine leads", {.hand = "HK H9 H4"}, "H9"},
        Case{"window: a side queen that is not sure gives way to a low side card", {.hand = "HQ H5 H6 D3"}, "D3"},
        Case{"outside the window the queen leads", {.hand = "HQ H5 H6 D3 D4 C5 C6"}, "HQ"},
        Case{"L7: back to the suit the bot's own lead won with the top card out",
             {.hand = "H3 H4 D2 D3 D4", .tricks = {"0:HQ* 3:H2 2:H5 1:H6"}}, "H3"},
        Case{"L8: feed the partner's ruff in clubs",
             {.hand = "H2 H3 H4 C5", .voids = "2:C"}, "C5"}));

}  // namespace
}  // namespace bots_test
