// Saved online matches belong to the account that sat at them: two people
// signing in and out in one home each see only their own, and the list kept
// by older builds without an account goes to the account restored at
// start-up, the one that made it.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/social/saved_matches.hpp"

using namespace zepo;
using session::GameType;
using social::LastOnlineMatch;
using social::SavedMatch;

namespace {

std::vector<std::string> idsOf(const std::vector<SavedMatch>& list) {
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.matchId);
  return ids;
}

using Ids = std::vector<std::string>;

class SavedMatchAccountsTest : public test::AccountsFixture {
 protected:
  platform::MemoryPreferenceStore prefs{scheduler};

  // The application starting with `restored` signed in (none: nobody), and
  // its store of saved matches following the account.
  std::unique_ptr<LastOnlineMatch> start(std::optional<std::string> restored) {
    if (restored) client->storedSession = test::sessionFor(*restored);
    client->initialize({}).ignore();
    startAuth();
    auto store = std::make_unique<LastOnlineMatch>(scheduler, prefs);
    store->load().ignore();
    scheduler.runUntilIdle();
    store->followAccount(auth).ignore();
    scheduler.runUntilIdle();
    return store;
  }
  void remember(LastOnlineMatch& store, const std::string& id) {
    store.remember(GameType::quelt, "CODE", id, 1).ignore();
    scheduler.runUntilIdle();
  }
  std::optional<std::string> stored(const std::string& key) const {
    auto it = prefs.data().find(key);
    if (it == prefs.data().end()) return std::nullopt;
    return it->second.get<std::string>();
  }
  Ids storedIds(const std::string& key) const {
    auto text = stored(key);
    return text ? idsOf(social::decodeSavedMatches(*text)) : Ids{};
  }
  static std::string unowned(const Ids& ids) {
    std::vector<SavedMatch> list;
    std::int64_t at = 1000;
    for (const auto& id : ids) list.push_back(SavedMatch{id, "OLD", GameType::quelt, std::nullopt, at--});
    return social::encodeSavedMatches(list);
  }
};

TEST_F(SavedMatchAccountsTest, TwoAccountsInOneHomeSeeOnlyTheirOwnMatches) {
  prefs.put(LastOnlineMatch::kKey, unowned({"a-old"}));
  auto store = start("user-a");
  EXPECT_EQ(idsOf(store->matches()), Ids{"a-old"}) << "the restored account made the older list";
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-a")), Ids{"a-old"});
  EXPECT_FALSE(stored(LastOnlineMatch::kKey)) << "moved, not copied";
  remember(*store, "a-2");

  signOut();
  EXPECT_TRUE(store->matches().empty());
  EXPECT_FALSE(store->latest());
  signIn("user-b");
  EXPECT_TRUE(store->matches().empty()) << "the other account's matches are not offered";
  remember(*store, "b-1");
  EXPECT_EQ(idsOf(store->matches()), Ids{"b-1"});
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-b")), Ids{"b-1"});
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-a")), (Ids{"a-2", "a-old"}));

  signOut();
  signIn("user-a");
  EXPECT_EQ(idsOf(store->matches()), (Ids{"a-2", "a-old"}));
  store->forget("a-old").ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-a")), Ids{"a-2"});
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-b")), Ids{"b-1"});
}

TEST_F(SavedMatchAccountsTest, TheNextStartShowsTheRestoredAccountsOwnList) {
  prefs.put(LastOnlineMatch::accountKey("user-a"), unowned({"a-1"}));
  prefs.put(LastOnlineMatch::accountKey("user-b"), unowned({"b-1"}));
  auto store = start("user-b");
  EXPECT_EQ(idsOf(store->matches()), Ids{"b-1"});
}

// Who made the older entries cannot be told when nobody was signed in at
// start-up: they are shown to no one, and kept.
TEST_F(SavedMatchAccountsTest, WithNobodyRestoredTheOlderListIsShownToNoOne) {
  prefs.put(LastOnlineMatch::kKey, unowned({"x-1"}));
  prefs.put(LastOnlineMatch::kLegacyKey, R"({"matchId":"x-0","inviteCode":"OLD"})");
  auto store = start(std::nullopt);
  EXPECT_TRUE(store->matches().empty());
  signIn("user-b");
  EXPECT_TRUE(store->matches().empty());
  remember(*store, "b-1");
  EXPECT_EQ(idsOf(store->matches()), Ids{"b-1"});
  EXPECT_EQ(storedIds(LastOnlineMatch::kKey), Ids{"x-1"});
  EXPECT_TRUE(stored(LastOnlineMatch::kLegacyKey)) << "the older single entry stays too";
}

TEST_F(SavedMatchAccountsTest, TheOlderSingleEntryGoesToTheRestoredAccount) {
  prefs.put(LastOnlineMatch::kLegacyKey, R"({"matchId":"x-0","inviteCode":"old"})");
  auto store = start("user-a");
  EXPECT_EQ(idsOf(store->matches()), Ids{"x-0"});
  EXPECT_EQ(store->matches().at(0).inviteCode, "OLD");
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-a")), Ids{"x-0"});
  EXPECT_FALSE(stored(LastOnlineMatch::kLegacyKey));
  EXPECT_FALSE(stored(LastOnlineMatch::kKey));
}

// A change made just before the account changes is written for the account
// it was made for, and the next account's stored list is not overwritten.
TEST_F(SavedMatchAccountsTest, AChangeRightBeforeASignOutStaysWithItsAccount) {
  prefs.put(LastOnlineMatch::accountKey("user-b"), unowned({"b-1"}));
  auto store = start("user-a");
  store->remember(GameType::boli, "CODE", "a-1", 0).ignore();
  client->emit(social::AuthChangeEvent::signedIn, test::sessionFor("user-b"));
  scheduler.runUntilIdle();
  EXPECT_EQ(idsOf(store->matches()), Ids{"b-1"});
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-a")), Ids{"a-1"});
  EXPECT_EQ(storedIds(LastOnlineMatch::accountKey("user-b")), Ids{"b-1"});
}

TEST_F(SavedMatchAccountsTest, SignedOutChangesStayInMemory) {
  auto store = start(std::nullopt);
  remember(*store, "n-1");
  EXPECT_EQ(idsOf(store->matches()), Ids{"n-1"});
  for (const auto& [key, value] : prefs.data()) EXPECT_EQ(key.rfind(LastOnlineMatch::kKey, 0), std::string::npos) << key;
}

}  // namespace
