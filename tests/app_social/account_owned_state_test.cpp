// What one account made stays with it when another account signs in on the
// same device: the players it met, and the avatar written to its profile.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/shell/preferences.hpp"
#include "app/social/profile.hpp"
#include "app/social/recent_players.hpp"

namespace zepo::social {
namespace {

// A null avatar means the account has chosen none. The id doubles as username and display name.
Json profileRow(const std::string& id, Json avatar) {
  return Json{{"id", id}, {"username", id}, {"display_name", id}, {"avatar_url", avatar}, {"onboarded", true}};
}

RecentPlayer met(const std::string& id) {
  RecentPlayer p;
  p.userId = id;
  p.displayName = "Name " + id;
  return p;
}

std::vector<std::string> idsOf(const std::vector<RecentPlayer>& list) {
  std::vector<std::string> ids;
  for (const auto& p : list) ids.push_back(p.userId);
  return ids;
}

class AccountOwnedStateTest : public test::AccountsFixture {
 protected:
  // The base fixture is built first, so its scheduler and auth exist when these members bind to
  // them. Passing auth to `recent` lets it tell whose list it holds.
  platform::MemoryPreferenceStore prefs{scheduler};
  RecentPlayersStore recent{scheduler, prefs, &auth};
  shell::UserAvatarPreference avatar{scheduler, prefs};
  ProfileController profiles{scheduler, auth};

  void SetUp() override {
    client->tables["profiles"] = {profileRow("u1", nullptr), profileRow("u2", "female_4"), profileRow("u3", nullptr)};
    // Linked before auth starts, so that the very first sign-in already reaches the avatar.
    profiles.followAvatar(avatar);
    startAuth();
    profiles.start().ignore();
    scheduler.runUntilIdle();
  }
  void record(const std::vector<std::string>& ids) {
    std::vector<RecentPlayer> players;
    for (const auto& id : ids) players.push_back(met(id));
    auto done = recent.recordMatch(players);
    scheduler.runUntilIdle();
    // A failed assertion here leaves only this helper; the calling test carries on.
    ASSERT_TRUE(done.succeeded());
  }
  std::optional<std::string> stored(const std::string& key) const {
    auto it = prefs.data().find(key);
    // A value that is not a string is reported like a missing key.
    if (it == prefs.data().end() || !it->second.is_string()) return std::nullopt;
    return it->second.get<std::string>();
  }
  void storeAvatar() {
    profiles.storeAvatar(avatar.avatarId()).ignore();
    scheduler.runUntilIdle();
  }
};

TEST_F(AccountOwnedStateTest, RecentPlayersBelongToTheAccountThatMetThem) {
  signIn("u1");
  record({"p1", "p2"});
  EXPECT_EQ(idsOf(recent.players()), (std::vector<std::string>{"p1", "p2"}));
  EXPECT_EQ(stored(RecentPlayersStore::kAccountKey), "u1");

  signOut();
  EXPECT_TRUE(recent.players().empty()) << "nobody signed in";
  signIn("u2");
  EXPECT_TRUE(recent.players().empty()) << "u2 does not see u1's players";
  {
    SCOPED_TRACE("a restart while u2 is signed in");
    // A new store over the same preferences knows only what was saved, so u1's list has to be
    // recognised as foreign without help from memory.
    RecentPlayersStore again(scheduler, prefs, &auth);
    again.load().ignore();
    scheduler.runUntilIdle();
    EXPECT_TRUE(again.players().empty());
  }
  record({"p3"});
  EXPECT_EQ(idsOf(recent.players()), std::vector<std::string>{"p3"}) << "u2's own list, without u1's players";
  EXPECT_EQ(stored(RecentPlayersStore::kAccountKey), "u2");

  // Switches accounts without a sign-out in between. u1's own p1 and p2 do not return either:
  // recording p3 for u2 replaced them. u1 only looks and records nothing, so u2 finds p3 again
  // afterwards.
  signIn("u1");
  EXPECT_TRUE(recent.players().empty()) << "u1 does not see u2's players";
  signIn("u2");
  EXPECT_EQ(idsOf(recent.players()), std::vector<std::string>{"p3"});
}

TEST_F(AccountOwnedStateTest, AListKeptBeforeAccountsWereRecordedGoesToTheFirstAccountThatSeesIt) {
  // Only the list is put, without the account key, so it has no owner until u1 signs in and claims
  // it.
  prefs.put(RecentPlayersStore::kKey, encodeRecentPlayers({met("p1")}));
  recent.load().ignore();
  scheduler.runUntilIdle();
  signIn("u1");
  EXPECT_EQ(idsOf(recent.players()), std::vector<std::string>{"p1"});
  record({"p2"});
  EXPECT_EQ(stored(RecentPlayersStore::kAccountKey), "u1");
  signIn("u2");
  EXPECT_TRUE(recent.players().empty());
}

TEST_F(AccountOwnedStateTest, TheAvatarWrittenToAProfileIsTheOneItsAccountChose) {
  // Picked before anyone signed in: the first account to sign in takes it.
  avatar.setAvatarKey("neutral_2").ignore();
  scheduler.runUntilIdle();
  signIn("u1");
  EXPECT_EQ(avatar.account(), "u1");
  EXPECT_EQ(stored(shell::UserAvatarPreference::kAccountKey), "u1");
  storeAvatar();
  EXPECT_EQ(avatarWrites(), std::vector<std::string>{"u1:neutral_2"});

  // Another account wears its own avatar, and u1's is not written to it.
  signOut();
  // u2's row carries female_4, which must replace the neutral_2 still worn from u1.
  signIn("u2");
  EXPECT_EQ(avatar.avatarId(), "female_4");
  EXPECT_EQ(avatar.account(), "u2");
  profiles.storeAvatar("neutral_2").ignore();  // a caller still holding u1's
  storeAvatar();
  signIn("u3");  // no avatar on its row: the default
  EXPECT_EQ(avatar.avatarId(), shell::UserAvatarPreference::kDefaultAvatar);
  profiles.storeAvatar("neutral_2").ignore();
  scheduler.runUntilIdle();
  // Writes to u1's row may hold neutral_2; for other accounts it would mean that a choice leaked.
  // rfind from position 0 tests for the prefix alone.
  for (const std::string& write : avatarWrites()) {
    if (write.rfind("u1:", 0) != 0) {
      EXPECT_EQ(write.find("neutral_2"), std::string::npos) << write;
    }
  }

  // u3 picks one: it is u3's, and written to u3's row.
  avatar.setAvatarKey("female_1").ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(avatar.account(), "u3");
  storeAvatar();
  EXPECT_EQ(avatarWrites().back(), "u3:female_1");
  EXPECT_EQ(stored(shell::UserAvatarPreference::kKey), "female_1");
  EXPECT_EQ(stored(shell::UserAvatarPreference::kAccountKey), "u3") << "kept for the next start";

  // u1 back: its own avatar again.
  signIn("u1");
  // The preference key now holds u3's female_1, so restoring from that key alone would give u1 the
  // wrong avatar.
  EXPECT_EQ(avatar.avatarId(), "neutral_2");
  EXPECT_EQ(avatar.account(), "u1");
}

}  // namespace
}  // namespace zepo::social
