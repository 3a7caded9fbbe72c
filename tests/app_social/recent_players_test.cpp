/*
 * Checks the list of recently met players from the pure merge up to a store backed by a real file.
 * A recording passes through the merge into memory, then listeners are notified when the scheduler
 * runs, and the whole list is written as JSON text under one preference key. Tests either settle
 * the returned future to see the end state, or hold it to look at memory and the notification
 * count in between. Load goes the other way and takes a stored list as it stands, without the
 * limit of twenty or the removal of repeats that a recording applies.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/platform/file_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/social/recent_players.hpp"
#include "social_test_support.hpp"

using namespace zepo;
using namespace std::chrono_literals;
using social::Json;
using social::RecentPlayer;
using social::RecentPlayersStore;

namespace {

// The same id and time give an equal entry each time, which lets tests compare whole entries and
// not just ids.
RecentPlayer player(const std::string& id, std::int64_t at = 0) {
  RecentPlayer p;
  p.userId = id;
  p.username = "u_" + id;
  p.displayName = "Name " + id;
  p.avatarUrl = "female_2";
  p.lastPlayedAt = at;
  return p;
}

std::vector<RecentPlayer> players(const std::vector<std::string>& ids) {
  std::vector<RecentPlayer> list;
  for (const auto& id : ids) list.push_back(player(id));
  return list;
}

std::vector<std::string> idsOf(const std::vector<RecentPlayer>& list) {
  std::vector<std::string> ids;
  for (const auto& p : list) ids.push_back(p.userId);
  return ids;
}

// Both ends are included: ("p", 1, 20) gives twenty ids, exactly a full list.
std::vector<std::string> numbered(const std::string& prefix, int from, int to) {
  std::vector<std::string> ids;
  for (int i = from; i <= to; ++i) ids.push_back(prefix + std::to_string(i));
  return ids;
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class RecentPlayersTest : public test::SocialStoreTest {
 protected:
  // Declared before the counter that is built on it, so members are created in this order and the
  // counter is destroyed first.
  RecentPlayersStore store{scheduler, prefs};
  test::NotifyCounter notified{store};

  // Runs the recording to its end, write included. Tests that look at the state in between call
  // recordMatch themselves and keep the future.
  void record(const std::vector<std::string>& ids) { settle(store.recordMatch(players(ids))); }
};

TEST_F(RecentPlayersTest, Merging) {
  struct Case {
    const char* name;
    std::vector<std::string> current;
    std::vector<std::string> met;
    std::vector<std::string> expected;
  };
  // The met players come first in their own order, then the current ones whose ids were not met,
  // cut at twenty. Three new ids before p1 to p20 leave room for seventeen, so p18 to p20 go. With
  // p20 and p5 met, 2 + 4 + 14 entries make twenty again and nobody is dropped.
  const std::vector<Case> cases = {
      {"into an empty list", {}, {"a", "b"}, {"a", "b"}},
      {"[A, B] into [C, A]", {"c", "a"}, {"a", "b"}, {"a", "b", "c"}},
      {"[B] into [A, B, C]", {"a", "b", "c"}, {"b"}, {"b", "a", "c"}},
      {"a repeated id in the recording keeps its first place", {"x"}, {"a", "b", "a"}, {"a", "b", "x"}},
      {"three new into a full list drop its last three", numbered("p", 1, 20), {"n1", "n2", "n3"},
       concat({"n1", "n2", "n3"}, numbered("p", 1, 17))},
      {"all already in a full list keep twenty", numbered("p", 1, 20), {"p20", "p5"},
       concat({"p20", "p5"}, concat(numbered("p", 1, 4), numbered("p", 6, 19)))},
      {"a recording longer than twenty", {"old"}, numbered("n", 1, 22), numbered("n", 1, 20)},
      {"repeated ids of a stored list: only the recorded ones are merged", {"a", "b", "a", "c", "c"}, {"a"},
       {"a", "b", "c", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(idsOf(social::mergeRecentPlayers(players(c.current), players(c.met))), c.expected);
  }
  // The recorded entry replaces the older one with its new values.
  RecentPlayer renamed = player("a", 99);
  renamed.displayName = "New";
  // Whole entries are compared here: the ids alone would also match if the merge had moved the old
  // "a" to the front with its old name and time.
  auto merged = social::mergeRecentPlayers({player("b"), player("a", 1)}, {renamed});
  EXPECT_EQ(merged, (std::vector<RecentPlayer>{renamed, player("b")}));
}

TEST_F(RecentPlayersTest, RecordingChangesAtOnceNotifiesAfterTheCallThenWritesTheWholeList) {
  record({"c", "a"});
  // Clears the notification from the setup recording, so the counts below belong to the next call
  // alone.
  notified.take();
  // The future is not settled yet: the list must already be new while the notification still waits
  // for the scheduler.
  auto f = store.recordMatch(players({"a", "b"}));
  EXPECT_EQ(idsOf(store.players()), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(notified.count(), 0);
  settle(f);
  EXPECT_EQ(notified.take(), 1);
  EXPECT_EQ(stored(RecentPlayersStore::kKey), social::encodeRecentPlayers(store.players()));
  // An entry without username and avatar shows that absent values are written as null and not left
  // out. The dumped text is compared, so the order of the keys counts too.
  RecentPlayer bare;
  bare.userId = "z";
  bare.displayName = "Zed";
  bare.lastPlayedAt = 1767225600000;
  settle(store.recordMatch({bare}));
  EXPECT_EQ(Json::parse(*stored(RecentPlayersStore::kKey))[0].dump(),
            R"({"userId":"z","username":null,"displayName":"Zed","avatarUrl":null,"lastPlayedAt":1767225600000})");
  // The former first entry has moved to second place with its values untouched.
  EXPECT_EQ(Json::parse(*stored(RecentPlayersStore::kKey))[1].dump(),
            R"({"userId":"a","username":"u_a","displayName":"Name a","avatarUrl":"female_2","lastPlayedAt":0})");
}

TEST_F(RecentPlayersTest, AnEmptyRecordingNeitherNotifiesNorWrites) {
  settle(store.recordMatch({}));
  EXPECT_EQ(notified.count(), 0);
  EXPECT_TRUE(prefs.writeLog().empty());
}

TEST_F(RecentPlayersTest, ReadingOneEntry) {
  struct Case {
    const char* json;
    std::optional<RecentPlayer> expected;
  };
  RecentPlayer defaults;
  defaults.userId = "u";
  RecentPlayer full{"u", "name", "Shown", "male_3", 42};
  // A missing key and a null mean the same, except for userId, which must be text. An empty
  // displayName is a value of its own and stays. A value of the wrong type fails the whole entry,
  // even 4.5 where an integer is expected.
  const std::vector<Case> cases = {
      {R"({"userId":"u","username":"name","displayName":"Shown","avatarUrl":"male_3","lastPlayedAt":42})", full},
      {R"({"userId":"u"})", defaults},
      {R"({"userId":"u","username":null,"displayName":null,"avatarUrl":null,"lastPlayedAt":null})", defaults},
      {R"({"userId":"u","displayName":""})", RecentPlayer{"u", std::nullopt, "", std::nullopt, 0}},
      {R"({"username":"name"})", std::nullopt},
      {R"({"userId":null})", std::nullopt},
      {R"({"userId":5})", std::nullopt},
      {R"({"userId":"u","username":5})", std::nullopt},
      {R"({"userId":"u","displayName":false})", std::nullopt},
      {R"({"userId":"u","avatarUrl":{}})", std::nullopt},
      {R"({"userId":"u","lastPlayedAt":"42"})", std::nullopt},
      {R"({"userId":"u","lastPlayedAt":4.5})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.expected) {
      EXPECT_EQ(RecentPlayer::fromJson(Json::parse(c.json)), *c.expected);
      // Defaults are written as nulls, so this also proves that the written form of absent values
      // reads back the same.
      EXPECT_EQ(RecentPlayer::fromJson(c.expected->toJson()), *c.expected);
    } else {
      EXPECT_THROW(RecentPlayer::fromJson(Json::parse(c.json)), game::TypeError);
    }
  }
}

TEST_F(RecentPlayersTest, Loading) {
  const std::string good = social::encodeRecentPlayers(players({"a", "b"}));
  std::vector<std::string> many = numbered("p", 1, 25);
  many.push_back("p1");
  const std::string longList = social::encodeRecentPlayers(players(many));
  struct Case {
    const char* name;
    // Held as Json and not as a string, so that a case can store a value that is not text.
    std::optional<Json> stored;
    std::optional<std::vector<std::string>> ids;  // none: nothing changes, nobody notified
  };
  // No key leaves the list alone silently, a readable array replaces it, and anything else leaves
  // it alone and is logged. An empty array is readable, so it replaces the earlier entry with
  // nothing; an empty text is not.
  const std::vector<Case> cases = {
      {"no key", std::nullopt, std::nullopt},
      {"a list", Json(good), std::vector<std::string>{"a", "b"}},
      {"as stored: 26 entries with a repeated id", Json(longList), many},
      {"an empty array", Json("[]"), std::vector<std::string>{}},
      {"invalid JSON", Json("[{"), std::nullopt},
      {"an empty text", Json(""), std::nullopt},
      {"not an array", Json(R"({"userId":"a"})"), std::nullopt},
      {"an element that is not an object", Json(R"([{"userId":"a"},3])"), std::nullopt},
      {"an entry without userId", Json(R"([{"userId":"a"},{"displayName":"x"}])"), std::nullopt},
      {"a value that is not text", Json::array(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryPreferenceStore p(scheduler);
    RecentPlayersStore s(scheduler, p);
    // A list recorded in memory only shows whether load kept it.
    p.setUnavailable(true);
    auto earlier = s.recordMatch(players({"earlier"}));
    scheduler.runUntilIdle();
    ASSERT_TRUE(earlier.succeeded());
    // Must come before the load, which ignores an unavailable store and would leave the list
    // unchanged in each case.
    p.setUnavailable(false);
    if (c.stored) p.put(RecentPlayersStore::kKey, *c.stored);
    // Created after the earlier recording so that it counts the load alone.
    test::NotifyCounter n(s);
    rt::LogCapture log;
    auto f = s.load();
    EXPECT_EQ(n.count(), 0);
    scheduler.runUntilIdle();
    EXPECT_TRUE(f.succeeded()) << "load never fails";
    // A missing key is not a failure: the log line is expected just where something was stored but
    // could not be used.
    EXPECT_EQ(log.contains("RecentPlayersStore.load failed: "), c.stored && !c.ids);
    if (c.ids) {
      EXPECT_EQ(n.count(), 1);
      EXPECT_EQ(idsOf(s.players()), *c.ids);
    } else {
      EXPECT_EQ(n.count(), 0);
      EXPECT_EQ(idsOf(s.players()), std::vector<std::string>{"earlier"});
      if (c.stored) { EXPECT_EQ(p.data().at(RecentPlayersStore::kKey), *c.stored) << "a damaged value stays"; }
    }
  }
}

TEST_F(RecentPlayersTest, AStoredLongListIsCutAndDeDuplicatedOnlyByTheNextRecording) {
  std::vector<std::string> many = numbered("p", 1, 25);
  // Gives p1, p2, p3, p2, p4 and so on: 26 entries, with p2 twice.
  many.insert(many.begin() + 3, "p2");
  prefs.put(RecentPlayersStore::kKey, social::encodeRecentPlayers(players(many)));
  settle(store.load());
  EXPECT_EQ(store.players().size(), 26u);
  record({"p2", "new"});
  // Both copies of p2 give way to the recorded one. Then p2, new, p1 and the seventeen from p3 to
  // p19 make twenty, and p20 to p25 fall off.
  EXPECT_EQ(idsOf(store.players()), concat({"p2", "new", "p1"}, numbered("p", 3, 19)));
  EXPECT_EQ(social::decodeRecentPlayers(*stored(RecentPlayersStore::kKey)), store.players());
}

// The blocks share one store and build on each other: the list grows from a to b, a and then c, b,
// a.
TEST_F(RecentPlayersTest, AFailingStore) {
  {
    SCOPED_TRACE("load: an unavailable or failing store changes nothing and tells nobody");
    record({"a"});
    notified.take();
    rt::LogCapture log;
    prefs.setUnavailable(true);
    settle(store.load());
    EXPECT_TRUE(log.lines().empty()) << "an unavailable store is not logged";
    prefs.setUnavailable(false);
    prefs.failNext(platform::MemoryPreferenceStore::Op::get, test::storeFailure());
    settle(store.load());
    // Covers both loads, the unavailable one and the failing one.
    EXPECT_EQ(notified.count(), 0);
    EXPECT_EQ(idsOf(store.players()), std::vector<std::string>{"a"});
  }
  {
    SCOPED_TRACE("record: unavailable is ignored, memory updated");
    prefs.setUnavailable(true);
    record({"b"});
    EXPECT_EQ(notified.take(), 1);
    EXPECT_EQ(idsOf(store.players()), (std::vector<std::string>{"b", "a"}));
    prefs.setUnavailable(false);
  }
  {
    SCOPED_TRACE("record: another failure fails the call, memory stays updated");
    prefs.failNext(platform::MemoryPreferenceStore::Op::set, test::storeFailure("read-only"));
    // The list changes before the write is tried and is not rolled back, so the caller gets the
    // error while listeners and memory already have the new entry.
    auto e = settleFailure(store.recordMatch(players({"c"})));
    ASSERT_TRUE(e);
    EXPECT_EQ(rt::describeError(e), "read-only");
    EXPECT_EQ(notified.take(), 1);
    EXPECT_EQ(idsOf(store.players()), (std::vector<std::string>{"c", "b", "a"}));
  }
}

TEST_F(RecentPlayersTest, QuickRecordingsLeaveTheNewestListStored) {
  prefs.setLatency(20ms);
  auto f1 = store.recordMatch(players({"a"}));
  auto f2 = store.recordMatch(players({"b", "c"}));
  // Long enough for two writes of 20 ms one after the other.
  scheduler.advance(50ms);
  EXPECT_TRUE(f1.succeeded());
  EXPECT_TRUE(f2.succeeded());
  EXPECT_EQ(notified.count(), 2);
  EXPECT_EQ(idsOf(social::decodeRecentPlayers(*stored(RecentPlayersStore::kKey))),
            (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(RecentPlayersTest, AFileStoreKeepsTheListAcrossRestarts) {
  test::TempDir dir;
  auto file = dir.path() / "preferences.json";
  {
    platform::FilePreferenceStore files(scheduler, file);
    RecentPlayersStore s(scheduler, files);
    settle(s.load());
    settle(s.recordMatch(players({"a", "b"})));
    settle(s.recordMatch(players({"c"})));
  }
  std::ifstream in(file);
  Json onDisk = Json::parse(in);
  // The file holds the list as a JSON string inside the JSON object, not as a nested array, hence
  // the get as a string.
  EXPECT_EQ(onDisk[RecentPlayersStore::kKey].get<std::string>(), social::encodeRecentPlayers(players({"c", "a", "b"})));
  // A new pair of stores on the same file acts as the next start: what it knows can come only from
  // the disk.
  platform::FilePreferenceStore files(scheduler, file);
  RecentPlayersStore s(scheduler, files);
  test::NotifyCounter n(s);
  settle(s.load());
  EXPECT_EQ(n.count(), 1);
  EXPECT_EQ(s.players(), players({"c", "a", "b"}));
}

}  // namespace
