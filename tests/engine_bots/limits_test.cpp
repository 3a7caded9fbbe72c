// What the bot exports do outside their contract: undecodable views stop the
// process with the interface's texts, and a seat asked to play without a card
// stops it with a message instead of reading past its hand.
#include <gtest/gtest.h>

#include "engine_bots/bot_test_support.hpp"

namespace bots_test {
namespace {

using ::testing::ExitedWithCode;

void call(const char* export_name, const std::string& arg) { (void)Engine::get().text(export_name, arg.c_str()); }

TEST(BotLimitsDeathTest, UndecodableViewsStopTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Json no_sizes = QView{.hand = "H2"}.json();
  no_sizes.erase("handSizes");
  EXPECT_DEATH(call("choose_card_level3_json", no_sizes.dump()), "FFI input must decode to the expected shape");
  Json five_sizes = BView{.hand = "H2"}.json();
  five_sizes["handSizes"] = {1, 1, 1, 1, 1};
  EXPECT_DEATH(call("boli_choose_card_level3_json", five_sizes.dump()), "FFI input must decode to the expected shape");
  EXPECT_DEATH(call("choose_trump_suit_json", "[{\"suit\":\"h\",\"rank\":2}]"),
               "FFI input must decode to the expected shape");
  EXPECT_DEATH(call("boli_choose_bid_json", "\xff"), "FFI input must be valid UTF-8");
}

TEST(BotLimitsDeathTest, NoCardToPlayStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::string quelt = QView{.hand = ""}.text();
  const std::string boli = BView{.hand = ""}.text();
  for (const char* name : {"choose_card_level1_json", "choose_card_level2_json", "choose_card_level3_json",
                           "choose_card_level4_json"}) {
    EXPECT_DEATH(call(name, quelt), "at least one card") << name;
  }
  for (const char* name : {"boli_choose_card_level1_json", "boli_choose_card_level2_json",
                           "boli_choose_card_level3_json"}) {
    EXPECT_DEATH(call(name, boli), "at least one card") << name;
  }
  EXPECT_DEATH((void)Engine::get().text("follow_or_ruff_json", quelt.c_str(), "[]", "\"H\""), "at least one card");
}

TEST(BotLimits, ViewsWithKeysInAnyOrderAndMissingOptionalsDecode) {
  // No trumpSuit key at all means no trump: level 3's lead_smart then ranks
  // every suit of the hand and leads the top of the longest.
  Json v = QView{.hand = "S2 S3 S4 H9"}.json();
  v.erase("trumpSuit");
  EXPECT_EQ(name(Engine::get().text("choose_card_level3_json", v.dump().c_str())), "S4");
  Json b = BView{.hand = "S2 S3 S4 H9"}.json();
  b.erase("queltSuit");
  b.erase("highestBid");
  b.erase("bidderSeat");
  b.erase("pendingQueltSeat");
  EXPECT_EQ(name(Engine::get().text("boli_choose_card_level3_json", b.dump().c_str())), "S4");
  EXPECT_EQ(Engine::get().text("boli_choose_bid_json", b.dump().c_str()), "null");
}

}  // namespace
}  // namespace bots_test
