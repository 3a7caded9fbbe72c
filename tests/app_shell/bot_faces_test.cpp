// The avatar catalogue's character ids are the faces the computer players
// wear: every id the bot avatar assignment can hand out has its image.
#include <gtest/gtest.h>

#include <string>

#include <glib.h>

#include "app/session/bot_avatars.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/avatar_catalog.hpp"

namespace zepo::shell {
namespace {

TEST(BotFaces, CharacterIdsAreTheBotFaceTokens) {
  const auto& tokens = session::botFaceTokens();
  ASSERT_EQ(tokens.size(), kCharacterAvatarIds.size());
  for (std::size_t i = 0; i < tokens.size(); ++i) EXPECT_EQ(tokens[i], kCharacterAvatarIds[i]) << i;
}

TEST(BotFaces, EveryAssignedIdIsInTheCatalogueWithItsImage) {
  std::vector<session::BotSeat> bots;
  int seat = 0;
  for (const std::string& name : session::botKindTableNames()) bots.push_back({name, seat++});
  for (const std::string& name : session::botFaceTableNames()) bots.push_back({name, seat++});
  bots.push_back({"Nobody Known", seat++});
  for (const char* key : {"offline|A|B|C", "QX7K2P", "lobby"}) {
    for (const auto& [s, id] : session::assignBotAvatarsForMatch(bots, {"male_1"}, key)) {
      EXPECT_TRUE(isAvatarCatalogId(id)) << id;
    }
  }
  for (const session::BotSeat& bot : bots) {
    std::string path = session::botFaceAssetPath(bot.name);
    EXPECT_TRUE(g_file_test(assetFile(path).c_str(), G_FILE_TEST_IS_REGULAR)) << bot.name << ": " << path;
  }
}

}  // namespace
}  // namespace zepo::shell
