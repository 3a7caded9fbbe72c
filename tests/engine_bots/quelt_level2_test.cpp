// Level-2 card play of the four-seat game, through choose_card_level2_json.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

using Case = CardCase<QView>;

// Each row is a complete view and the one card expected for it. Seat 0 plays, seat 2 is its
// partner, and spades are trumps unless the row changes that.
class QueltLevel2 : public ::testing::TestWithParam<Case> {};

// No seed is set, so a row must give the same card whatever state earlier tests left the generator
// in.
TEST_P(QueltLevel2, Chooses) {
  const Case& c = GetParam();
  EXPECT_EQ(chosen_card("choose_card_level2_json", c.view), c.expected) << c.what;
}

// Neighbouring rows change one thing to show where a rule stops: S9 SJ under the partner's winning
// S4 gives up the jack, while S9 S10 keeps to the lowest. Discards prefer a singleton to a lower
// card of a longer suit, so D7 goes before C4 from C4 C9, and the lone SQ stays because it is a
// trump.
INSTANTIATE_TEST_SUITE_P(
    Following, QueltLevel2,
    ::testing::Values(
        Case{"partner winning a trump lead, short jack-high: unblock", {.hand = "S9 SJ", .trick = "2:S4 1:S2"}, "SJ"},
        Case{"partner winning a trump lead, ten-high: lowest", {.hand = "S9 S10", .trick = "2:S4 1:S2"}, "S9"},
        Case{"partner winning a trump lead, three trumps: lowest", {.hand = "S5 S9 SK", .trick = "2:S4 1:S2"}, "S5"},
        Case{"partner winning a heart lead: lowest", {.hand = "H3 HA", .trick = "2:H10 1:H2"}, "H3"},
        Case{"opponent winning with H10: lowest higher", {.hand = "H4 HQ", .trick = "1:H10"}, "HQ"},
        Case{"opponent winning with HA: lowest", {.hand = "H4 HQ", .trick = "1:HA"}, "H4"},
        Case{"void, partner winning: lowest singleton non-trump", {.hand = "SQ D7 C4 C9", .trick = "2:HA"}, "D7"},
        Case{"void, opponent's trump SK unbeatable: discard_from of the rest",
             {.hand = "S9 S10 D7 D8 C2", .trick = "2:H5 1:SK"}, "C2"},
        Case{"void, opponent's SK, only trumps: discard_from of both", {.hand = "S9 S10", .trick = "2:H5 1:SK"}, "S9"},
        Case{"void, opponent winning H10: lowest trump", {.hand = "S3 SJ D2", .trick = "1:H10"}, "S3"},
        Case{"one legal card", {.hand = "H5 S2 S3", .trick = "1:H9"}, "H5"}));

// Cards in .played form a filler trick won by seat 1, an opponent, so they count as seen without
// marking a suit as won by the partner. That is how HA in .played frees the king: the same hand
// leads H3 while the ace is unseen and HK once it has gone.
INSTANTIATE_TEST_SUITE_P(
    Leading, QueltLevel2,
    ::testing::Values(
        Case{"two sure trumps and a four-card side suit: draw trumps", {.hand = "SA SK S3 H2 H5 H7 H9 D4"}, "SA"},
        Case{"three hearts only: lead_smart, longest suit's top", {.hand = "SA SK S3 H2 H5 H7 D4"}, "H7"},
        Case{"SA unseen: no sure trump, lead_smart", {.hand = "SK SQ H2 H5 H7 H9"}, "H9"},
        Case{"king trap: HK tops hearts with HA unseen", {.hand = "D2 D9 H3 HK HQ C5"}, "H3"},
        Case{"HA played: the king leads", {.hand = "D2 D9 H3 HK HQ C5", .played = "HA H2 H4 H5"}, "HK"},
        Case{"lone CK with CA unseen sorts after a penalty-free suit", {.hand = "CK D5"}, "D5"},
        Case{"lone CK with CA played has no penalty", {.hand = "CK D5", .played = "CA C2 C3 C4"}, "CK"},
        Case{"a suit an opponent is void in sorts later", {.hand = "H2 H3 H4 D5", .voids = "1:H"}, "D5"},
        Case{"partner-won suit first, even risky and short",
             {.hand = "H2 H3 H4 D5", .tricks = {"2:DA* 1:D4 0:D2 3:D3"}, .voids = "1:D"}, "D5"},
        Case{"equal keys: the suit seen first", {.hand = "D5 D6 H5 H6"}, "D6"},
        Case{"trumps only: lowest trump", {.hand = "S3 S9"}, "S3"},
        Case{"one card", {.hand = "HK"}, "HK"},
        Case{"no trump known: every suit ranks", {.trump = "", .hand = "S2 S3 S4 H9"}, "S4"}));

}  // namespace
}  // namespace bots_test
