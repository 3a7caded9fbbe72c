/*
 * Pins the avatar choice for computer players to fixed values, from the string hash up to the
 * finished seat-to-id map. A match key and a pool token are hashed into a seed, the seed orders
 * that pool, and the bots then draw from the pools by seat. A name found in the face table skips
 * the pools. The later tests tie the name tables to the engine's bot names and the ids to image
 * files on disk, so a table, an image or the engine's name pool cannot change alone without a
 * failure.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "app/session/bot_avatars.hpp"
#include "session_support.hpp"

using namespace zepo::session;

namespace {

// The empty text gives 2166136261, the FNV-1a starting value, which is above 2^31 - 1, so the
// 31-bit cut does not touch a text without code units. For "a" the full 32-bit hash is 3826002220,
// and dropping the top bit (2147483648) leaves 1678518572.
TEST(BotAvatars, SeedIsFnv1aOverUtf16CodeUnitsKeptTo31Bits) {
  struct Case {
    const char* text;
    std::uint32_t seed;
  };
  // Reference values computed independently over UTF-16 code units.
  for (const Case& c : {Case{"", 2166136261u}, Case{"a", 1678518572u}, Case{"offline|Aria|Milo|Nora", 2045378794u},
                        Case{"\xC3\xA9", 1812687940u},           // U+00E9: one code unit
                        Case{"\xF0\x9F\x98\x80", 1261552824u},   // U+1F600: a surrogate pair
                        Case{"ABC123|_neutral_", 1754562716u}}) {
    EXPECT_EQ(avatarSeedOf(c.text), c.seed) << c.text;
  }
}

// The pool is reordered in place. The seed text is the match key, a bar and the pool token, so one
// key orders the three pools independently.
TEST(BotAvatars, ShuffleFollowsTheLinearCongruentialFisherYates) {
  std::vector<std::string> pool = {"neutral_1", "neutral_2", "neutral_3", "neutral_4"};
  shuffleWithSeed(pool, avatarSeedOf("ABC123|_neutral_"));
  EXPECT_EQ(pool, (std::vector<std::string>{"neutral_1", "neutral_3", "neutral_2", "neutral_4"}));
}

TEST(BotAvatars, AssignmentForAKnownKey) {
  // With male_2 moved last the male pool reads 4,5,1,3,2, so Farid on seat 3 gets male_4. Wren and
  // Quinn share the neutral pool: seat 2 draws neutral_1, then seat 4 draws neutral_3. Aria has a
  // face of her own and uses up no pool entry.
  std::vector<BotSeat> bots = {{"Aria", 5}, {"Farid", 3}, {"Esme", 1}, {"Wren", 2}, {"Quinn", 4}};
  auto map = assignBotAvatarsForMatch(bots, {"male_2"}, "ABC123");
  // Pools for "ABC123": male [2,4,5,1,3] with the taken male_2 moved last,
  // female [5,2,3,4,1], neutral [1,3,2,4]; bots served by ascending seat.
  EXPECT_EQ(map, (std::map<int, std::string>{
                     {1, "female_5"}, {2, "neutral_1"}, {3, "male_4"}, {4, "neutral_3"}, {5, "aria-ace"}}));
  // Identical on every run and for every caller.
  EXPECT_EQ(assignBotAvatarsForMatch(bots, {"male_2"}, "ABC123"), map);
  // Reversing the list must change nothing, because the seat number decides who draws first.
  std::vector<BotSeat> reordered(bots.rbegin(), bots.rend());
  EXPECT_EQ(assignBotAvatarsForMatch(reordered, {"male_2"}, "ABC123"), map);
}

TEST(BotAvatars, PoolsRepeatOnlyWhenUsedUpAndTakenIdsComeLast) {
  std::vector<BotSeat> neutral;
  // These names are in neither table, so all five bots draw from the neutral pool, which has four
  // ids.
  for (int seat = 1; seat <= 5; ++seat) neutral.push_back({"Nobody " + std::to_string(seat), seat});
  auto map = assignBotAvatarsForMatch(neutral, {}, "offline|x");
  std::set<std::string> firstFour;
  for (int seat = 1; seat <= 4; ++seat) firstFour.insert(map[seat]);
  EXPECT_EQ(firstFour.size(), 4u);
  EXPECT_EQ(map[5], map[1]) << "the fifth neutral bot gets the first one's id";

  for (const std::string key : {"k1", "k2", "k3", "k4"}) {
    // The taken female_1 has no effect on this pool, while neutral_2 drops to the fourth place
    // under whichever key.
    auto withTaken = assignBotAvatarsForMatch(neutral, {"neutral_2", "female_1"}, key);
    EXPECT_NE(withTaken[1], "neutral_2");
    EXPECT_NE(withTaken[2], "neutral_2");
    EXPECT_NE(withTaken[3], "neutral_2");
    EXPECT_EQ(withTaken[4], "neutral_2") << "the human's id comes last";
  }
  // A face of its own wins whatever the key.
  for (const std::string key : {"a", "b", "c"}) {
    EXPECT_EQ(assignBotAvatarsForMatch({{"Milo", 1}}, {}, key).at(1), "milo-maverick");
  }
}

TEST(BotAvatars, TokensKindsAndFacePaths) {
  EXPECT_EQ(botAvatarToken("Aria"), "aria-ace") << "the face table wins over the kind table";
  EXPECT_EQ(botAvatarToken("Farid"), "_male_");
  EXPECT_EQ(botAvatarToken("Esme"), "_female_");
  EXPECT_EQ(botAvatarToken("Someone Else"), "_neutral_");
  EXPECT_EQ(avatarKindForBotName("Someone Else"), BotAvatarKind::neutral);
  EXPECT_EQ(botFaceAssetPath("Farid"), "assets/avatars/defaults/male_1.png");
  EXPECT_EQ(botFaceAssetPath("Esme"), "assets/avatars/defaults/female_1.png");
  EXPECT_EQ(botFaceAssetPath("Aria"), "assets/avatars/defaults/aria-ace.png");
}

TEST(BotAvatars, TablesHaveTheirSizesAndNameBotsOfTheEnginePool) {
  auto kinds = botKindTableNames();
  auto faces = botFaceTableNames();
  EXPECT_EQ(kinds.size(), 66u);
  EXPECT_EQ(faces.size(), 22u);
  EXPECT_EQ(std::set<std::string>(kinds.begin(), kinds.end()).size(), 66u);
  int male = 0, female = 0, neutral = 0;
  for (const auto& n : kinds) {
    switch (avatarKindForBotName(n)) {
      case BotAvatarKind::male: ++male; break;
      case BotAvatarKind::female: ++female; break;
      case BotAvatarKind::neutral: ++neutral; break;
    }
  }
  EXPECT_EQ(male, 22);
  EXPECT_EQ(female, 23);
  EXPECT_EQ(neutral, 21);
  int both = 0;
  // The comparison binds tighter than +=, so a shared name adds one.
  for (const auto& f : faces) both += std::count(kinds.begin(), kinds.end(), f) > 0;
  EXPECT_EQ(both, 11);
  for (const auto& token : botFaceTokens()) {
    // Tokens become file names, so they are held to lower-case ASCII letters and hyphens.
    EXPECT_TRUE(std::all_of(token.begin(), token.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; }))
        << token;
  }
  // Every name is one the engine hands out (the whole pool comes back for 193).
  auto pool = zepo::test::realBridge().getRandomBots(193);
  std::set<std::string> poolSet(pool.begin(), pool.end());
  for (const auto& n : kinds) EXPECT_TRUE(poolSet.count(n)) << n;
  for (const auto& n : faces) EXPECT_TRUE(poolSet.count(n)) << n;
}

// Every id the assignment can hand out, and every face path, names an image.
TEST(BotAvatars, EveryAssignableIdAndFacePathNamesAnImage) {
  namespace fs = std::filesystem;
  const fs::path root = ZEPO_SOURCE_DIR;
  // Both calls must yield iterators into the same container, so this relies on botFaceTokens
  // returning a reference.
  std::set<std::string> ids(botFaceTokens().begin(), botFaceTokens().end());
  for (const char* kind : {"male_", "female_"}) {
    for (int i = 1; i <= 5; ++i) ids.insert(kind + std::to_string(i));
  }
  for (int i = 1; i <= 4; ++i) ids.insert("neutral_" + std::to_string(i));
  for (const auto& id : ids) EXPECT_TRUE(fs::exists(root / "assets/avatars/defaults" / (id + ".png"))) << id;
  auto names = botKindTableNames();
  for (const auto& n : botFaceTableNames()) names.push_back(n);
  names.push_back("Not A Bot Name");
  for (const auto& n : names) EXPECT_TRUE(fs::exists(root / botFaceAssetPath(n))) << n;
  // Every assigned id is one of them.
  std::vector<BotSeat> bots;
  // Seats are the list indexes, so names present in both tables still get separate map entries,
  // and the pools are run through several times.
  for (std::size_t i = 0; i < names.size(); ++i) bots.push_back({names[i], static_cast<int>(i)});
  for (const auto& [seat, id] : assignBotAvatarsForMatch(bots, {"male_1"}, "K")) EXPECT_TRUE(ids.count(id)) << id;
}

}  // namespace
