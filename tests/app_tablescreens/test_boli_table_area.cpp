// The middle of the Boli table: what each seat is given and which trick
// cards show.
#include <gtest/gtest.h>

#include "app/tablescreens/boli_table_area.hpp"
#include "test_boli_support.hpp"

namespace zepo::tablescreens {
namespace {

using game::Suit;
using game::boli::Bid;
using game::boli::RoundPhase;
using player::BoliPlay;
using player::BoliPlayKind;

BoliTableAreaConfig config() {
  BoliTableAreaConfig c;
  c.view.phase = RoundPhase::bidding;
  for (int s = 0; s < 5; ++s) c.players.push_back({s, "P" + std::to_string(s), s != 0, {}});
  for (int s = 0; s < 6; ++s) {
    c.seatKeys[s] = "seat-" + std::to_string(s);
    c.roleKeys[s] = "role-" + std::to_string(s);
    c.slotKeys[s] = "slot-" + std::to_string(s);
  }
  return c;
}

TEST(BoliTableAreaTest, MissingRosterSeatIsABotNamedBySeat) {
  auto c = config();
  auto s = boliSeatConfig(c, 5, BoliPos::bottomRight, 1);
  EXPECT_EQ(s.name, "Seat 5");
  EXPECT_TRUE(s.isBot);
  EXPECT_EQ(s.avatarKey, "seat-5");
  EXPECT_EQ(s.markKey, "role-5");
  EXPECT_EQ(s.reactionDirection, (ui::Point{-1, -1}));
}

TEST(BoliTableAreaTest, BidMarkWaitsForAFlyingChipButMyOwnShowsAtOnce) {
  auto c = config();
  c.highestBid = Bid{3, 7};
  c.flyingBidSeat = 3;
  EXPECT_FALSE(boliSeatConfig(c, 3, BoliPos::top, 1).showRole);
  c.flyingBidSeat.reset();
  auto s = boliSeatConfig(c, 3, BoliPos::top, 1);
  EXPECT_TRUE(s.showRole);
  EXPECT_EQ(s.roleAmount, 7);
  EXPECT_FALSE(boliSeatConfig(c, 2, BoliPos::topLeft, 1).showRole);
  // Once a bidder is fixed the mark is the bidder's.
  c.view.bidderSeat = 2;
  EXPECT_TRUE(boliSeatConfig(c, 2, BoliPos::topLeft, 1).showRole);
  EXPECT_FALSE(boliSeatConfig(c, 3, BoliPos::top, 1).showRole);
}

TEST(BoliTableAreaTest, VoiceAndClock) {
  auto c = config();
  c.seatUserIds = {{1, "u1"}, {2, "u2"}};
  c.seatMuted = {{2, false}};
  EXPECT_TRUE(boliSeatConfig(c, 1, BoliPos::bottomRight, 1).isMuted);  // no entry: muted
  EXPECT_FALSE(boliSeatConfig(c, 2, BoliPos::topRight, 1).isMuted);
  EXPECT_FALSE(boliSeatConfig(c, 3, BoliPos::top, 1).isMuted);  // a bot
  c.view.bidTurnSeat = 1;
  session::TurnInfo t;
  t.seat = 1;
  t.expiresAt = 1000;
  t.durationMs = 15000;
  c.turn = t;
  auto s = boliSeatConfig(c, 1, BoliPos::bottomRight, 1);
  EXPECT_TRUE(s.isTurn);
  EXPECT_EQ(s.expiresAt, 1000);
  EXPECT_EQ(s.durationMs, 15000);
  EXPECT_EQ(boliSeatConfig(c, 2, BoliPos::topRight, 1).expiresAt, std::nullopt);
  for (auto [expires, duration] : {std::pair<std::int64_t, std::int64_t>{0, 15000}, {1000, 0}}) {
    c.turn->expiresAt = expires;
    c.turn->durationMs = duration;
    EXPECT_EQ(boliSeatConfig(c, 1, BoliPos::bottomRight, 1).expiresAt, std::nullopt);
  }
}

TEST(BoliTableAreaTest, TrickSlotsAndTheWinningCard) {
  game::ScopedEngineOverride engine{testing::boliTestEngine()};
  auto c = config();
  c.view.phase = RoundPhase::playing;
  c.view.currentTrick.plays = {{1, {Suit::h, 10}}, {2, {Suit::h, 12}}};
  EXPECT_EQ(boliWinningSeat(c), 2);
  EXPECT_TRUE(boliSlotShowsCard(c, 1));
  EXPECT_FALSE(boliSlotShowsCard(c, 3));
  // A card in flight that takes the lead: its slot is empty and no slot
  // card is highlighted.
  auto flying = std::make_shared<BoliPlay>();
  flying->kind = BoliPlayKind::cardPlayed;
  flying->seat = 3;
  c.beat = flying;
  c.tweenActive = true;
  c.targetTrick = c.view.currentTrick;
  c.targetTrick->plays.push_back({3, {Suit::h, 14}});
  EXPECT_EQ(boliWinningSeat(c), 3);
  EXPECT_FALSE(boliSlotShowsCard(c, 3));
  // A card that does not take the lead keeps the leader highlighted.
  c.targetTrick->plays.back() = {3, {Suit::h, 4}};
  EXPECT_EQ(boliWinningSeat(c), 2);
  // The sweep: every slot empty, nothing highlighted.
  c.trickWonBeat = true;
  EXPECT_EQ(boliWinningSeat(c), std::nullopt);
  for (int s = 0; s < 6; ++s) EXPECT_FALSE(boliSlotShowsCard(c, s));
}

}  // namespace
}  // namespace zepo::tablescreens
