#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "app/shell/avatar_catalog.hpp"
#include "app/shell/haptics.hpp"
#include "app/shell/reactions.hpp"

namespace zepo::shell {
namespace {

TEST(AvatarCatalog, FortyFiveIdsInGroupOrder) {
  const auto& ids = avatarCatalogIds();
  std::set<std::string_view> unique(ids.begin(), ids.end());
  EXPECT_EQ(unique.size(), 45u);
  EXPECT_EQ(ids.front(), "male_1");
  EXPECT_EQ(ids[13], "neutral_4");
  const std::regex character("[a-z]+(-[a-z]+)*");
  for (std::size_t i = 14; i < 36; ++i) {
    EXPECT_TRUE(std::regex_match(std::string(ids[i]), character)) << ids[i];
  }
  for (std::size_t i = 36; i < 45; ++i) EXPECT_EQ(ids[i].substr(0, 8), "special_") << ids[i];
}

TEST(AvatarCatalog, PathsAndCacheSizes) {
  EXPECT_EQ(avatarCatalogAssetPath("anything"), "assets/avatars/defaults/anything.png");
  EXPECT_EQ(resolvedAvatarAssetPath(std::string("female_3")), "assets/avatars/defaults/female_3.png");
  EXPECT_EQ(resolvedAvatarAssetPath(std::string("female_9")), std::nullopt);
  EXPECT_EQ(resolvedAvatarAssetPath(std::nullopt), std::nullopt);

  struct Case {
    double size, ratio;
    int avatar, sticker;
  };
  const Case cases[] = {
      {44, 2, 88, 88},   {0, 2, 1, 1},        {154, 2, 256, 308}, {129, 2, 256, 258},
      {500, 2, 256, 640}, {10.2, 1.5, 16, 16}, {71, 1, 71, 71},    {-5, 2, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.ratio));
    EXPECT_EQ(avatarCachePx(c.size, c.ratio), c.avatar);
    EXPECT_EQ(stickerCachePx(c.size, c.ratio), c.sticker);
  }
}

TEST(Reactions, CodeTests) {
  for (const char* code : {"nice", "oh_no", "laugh", "wow", "hurry_up", "gg"}) EXPECT_TRUE(isEmoteCode(code)) << code;
  for (const char* code : {"sticker:kot", "sticker:g_kot", "sticker:haath_bandh", "sticker:cutcutcut"}) {
    EXPECT_TRUE(isStickerCode(code)) << code;
    EXPECT_FALSE(isEmoteCode(code)) << code;
  }
  for (const char* code : {"", "Nice", "nice ", "ohno", "kot", "sticker:", "sticker:KOT", "g_kot", "emote:gg"}) {
    EXPECT_FALSE(isEmoteCode(code)) << code;
    EXPECT_FALSE(isStickerCode(code)) << code;
  }
  ASSERT_NE(stickerDefFor("sticker:haath_bandh"), nullptr);
  EXPECT_EQ(stickerDefFor("sticker:haath_bandh")->caption, "Haath bandh!");
  EXPECT_EQ(stickerDefFor("nice"), nullptr);
  EXPECT_EQ(stickerImageByCode("sticker:g_kot"), "assets/images/stickers/g-kot.png");
  EXPECT_EQ(emoteSymbolByCode("gg"), "\xF0\x9F\xA4\x9D");
  EXPECT_EQ(emoteSymbolByCode("hurry_up"), "\xE2\x8F\xB0");
}

TEST(TurnHaptic, PlaysOncePerTurnStart) {
  CountingHaptics counting;
  Haptics* previous = setHaptics(&counting);
  TurnPlayHaptic haptic;
  for (bool mine : {false, true, true, false, true, true}) haptic.update(mine);
  EXPECT_EQ(counting.lightImpacts, 2);
  EXPECT_EQ(counting.selectionClicks + counting.mediumImpacts + counting.heavyImpacts, 0);
  setHaptics(previous);
  haptics().heavyImpact();  // the desktop layer does nothing
}

}  // namespace
}  // namespace zepo::shell
