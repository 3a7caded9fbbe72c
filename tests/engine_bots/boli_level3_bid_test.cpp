// The six-seat level-3 bid and quelt choice. They have no export (the handle
// registry calls them), so this test builds them in.
#include <gtest/gtest.h>

#include "engine/boli/bots/level3.hpp"
#include "engine/boli/json_codec.hpp"
#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

using boli::bots::level3::choose_bid;
using boli::bots::level3::choose_quelt;
using boli::bots::level3::current_trick_swing;
using boli::bots::level3::estimate_suit_tricks;
using Suit = boli::types::Suit;

// Tests the level-3 bid and quelt functions by direct calls instead of through an export. Views
// and hands are still written in the short text form and pass through JSON into the engine's own
// types, so the codec has to work before a bidding check means anything. The checks build on each
// other: suit estimates first, then the bids made from them, then the quelt choice and the gain
// from the trick in progress.
boli::view::MatchView decode_view(const BView& v) {
  return zepo::json::decode_text<boli::view::MatchView>(v.text());
}

std::vector<boli::types::Card> hand_of(const char* text) {
  return zepo::json::decode_text<std::vector<boli::types::Card>>(cards(text).dump());
}

TEST(BoliLevel3Estimate, WorkedExample) {
  const auto hand = hand_of("SA SK SQ S4 H9");
  EXPECT_DOUBLE_EQ(estimate_suit_tricks(hand, Suit::S), 7.85);
  EXPECT_DOUBLE_EQ(estimate_suit_tricks(hand, Suit::H), 3.45);
  EXPECT_DOUBLE_EQ(estimate_suit_tricks(hand_of("S4 S5 H6 D7 C8"), Suit::S), 2.0);
}

struct BidCase {
  const char* what;
  BView view;
  // An empty optional is a pass, which keeps it apart from a bid of zero.
  std::optional<uint32_t> expected;
};

class BoliLevel3Bid : public ::testing::TestWithParam<BidCase> {};

TEST_P(BoliLevel3Bid, Bids) {
  const BidCase& c = GetParam();
  EXPECT_EQ(choose_bid(decode_view(c.view)), c.expected) << c.what;
}

// The cases fit one rule: bid when the estimate E minus 1 reaches the need, and then bid E
// rounded, at most 7. E 7.0 gives 6.0 and meets a need of 6; 6.96 gives 5.96, which fails 6 but
// meets 5 and rounds to 7. 7.85 gives 6.85, short of the 7 needed over an opponent's 6.
INSTANTIATE_TEST_SUITE_P(
    Cases, BoliLevel3Bid,
    ::testing::Values(
        BidCase{"spades 7.85: rounds to 8, capped at 7", {.hand = "SA SK SQ S4 H9", .phase = "bidding"}, 7u},
        BidCase{"every suit 2.0: pass", {.hand = "S4 S5 H6 D7 C8", .phase = "bidding"}, std::nullopt},
        BidCase{"an opponent's 7: need 8, pass",
                {.hand = "SA SK SQ SJ S10 S9 HA DA", .phase = "bidding", .highest_bid = std::pair{3, 7}}, std::nullopt},
        BidCase{"a teammate's bid: pass",
                {.hand = "SA SK SQ SJ S10 S9 HA DA", .phase = "bidding", .highest_bid = std::pair{4, 5}}, std::nullopt},
        BidCase{"E exactly 7.0 with need 6 bids 7", {.hand = "DK S10 CA HJ CJ D10 DA C7", .phase = "bidding"}, 7u},
        BidCase{"E 6.96 with need 6 passes", {.hand = "D3 DJ SK DK S5 DQ S8 H7", .phase = "bidding"}, std::nullopt},
        BidCase{"E 6.96 with need 5 bids 7", {.hand = "D3 DJ SK DK S5 DQ S8 H7", .phase = "bidding", .bid_minimum = 5},
                7u},
        BidCase{"E 6.5 rounds half away from zero: 7",
                {.hand = "HQ DK DQ DJ CK SK C9 C7", .phase = "bidding", .bid_minimum = 5}, 7u},
        BidCase{"an opponent's 6: need 7 is above 6.85, pass",
                {.hand = "SA SK SQ S4 H9", .phase = "bidding", .highest_bid = std::pair{1, 6}}, std::nullopt},
        BidCase{"empty hand: pass", {.phase = "bidding"}, std::nullopt}));

TEST(BoliLevel3Quelt, NamesOnlyAHeldSuit) {
  // Diamonds would score better if held; the hand holds none.
  BView v{.hand = "S3 H4 C5"};
  const auto suit = choose_quelt(decode_view(v));
  // Rules out only the suit that is not held; which of the three single-card suits wins is left
  // open.
  EXPECT_NE(suit, Suit::D);
  EXPECT_EQ(choose_quelt(decode_view(BView{})), Suit::S);
  EXPECT_EQ(choose_quelt(decode_view(BView{.hand = "H3 HA S4 S5 S6"})), Suit::S);  // length beats one ace
}

TEST(BoliLevel3Quelt, LiveEstimateCountsSureWinnersAsWholeTricks) {
  // HK counts 0.45 while HA is out, a whole trick once HA is played.
  const BView before{.hand = "SA SK SQ S4 HK"};
  const BView after{.hand = "SA SK SQ S4 HK", .played = "HA H3 H4 H5"};
  const double b = boli::bots::level3::live_estimate_suit_tricks(decode_view(before), Suit::S);
  const double a = boli::bots::level3::live_estimate_suit_tricks(decode_view(after), Suit::S);
  // Subtracting cancels the spade part, which is the same in both views, and leaves 1 - 0.45 for
  // the king. The tolerance absorbs the rounding of the two sums.
  EXPECT_NEAR(a - b, 0.55, 1e-12);
}

TEST(BoliLevel3Quelt, SwingWhenTheBidderAskedItself) {
  // Seat 0 is the bidder and cannot follow clubs: every held suit gains the
  // same, 5.0 with an opponent winning, 2.0 with a teammate winning.
  const BView opp{.hand = "S3 H4 D5", .trick = "5:C9", .pending = 0};
  const BView mate{.hand = "S3 H4 D5", .trick = "4:C9 5:C2", .pending = 0};
  for (Suit s : {Suit::S, Suit::H, Suit::D}) {
    EXPECT_DOUBLE_EQ(current_trick_swing(decode_view(opp), s), 5.0);
    EXPECT_DOUBLE_EQ(current_trick_swing(decode_view(mate), s), 2.0);
  }
  // No club is held, so clubs gain nothing. In the next check no seat is pending, so even a held
  // suit gains nothing.
  EXPECT_DOUBLE_EQ(current_trick_swing(decode_view(opp), Suit::C), 0.0);
  EXPECT_DOUBLE_EQ(current_trick_swing(decode_view(BView{.hand = "S3", .trick = "5:C9"}), Suit::S), 0.0);
}

TEST(BoliLevel3Quelt, SwingForAnotherAsker) {
  // Seat 0 bids; teammate 2 asked while opponent 1 wins; opponent 3 asked
  // while teammate 2 wins.
  const std::vector<std::pair<const char*, double>> mate_asks = {
      {"S3", 1.8}, {"S3 S4", 1.2}, {"S3 S4 S5", 0.6}, {"S3 S4 S5 S6", 0.0}, {"S3 S4 S5 S6 S7", 0.0}};
  // The gain is 0.6 for each card short of four in the suit: one card gives 3 * 0.6 = 1.8, and
  // from four cards on it stays at 0 instead of going negative.
  for (const auto& [hand, gain] : mate_asks) {
    const BView v{.hand = hand, .trick = "1:C9", .pending = 2};
    EXPECT_NEAR(current_trick_swing(decode_view(v), Suit::S), gain, 1e-12) << hand;
  }
  // With an opponent asking, the scale turns round: 0.6 for each held card, so 2.4 at four, and a
  // fifth card adds nothing.
  const std::vector<std::pair<const char*, double>> opp_asks = {
      {"S3", 0.6}, {"S3 S4", 1.2}, {"S3 S4 S5", 1.8}, {"S3 S4 S5 S6", 2.4}, {"S3 S4 S5 S6 S7", 2.4}};
  for (const auto& [hand, gain] : opp_asks) {
    const BView v{.hand = hand, .trick = "2:C9", .pending = 3};
    EXPECT_NEAR(current_trick_swing(decode_view(v), Suit::S), gain, 1e-12) << hand;
  }
}

}  // namespace
}  // namespace bots_test
