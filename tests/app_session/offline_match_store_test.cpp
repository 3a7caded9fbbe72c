/*
 * Checks how an offline match draft is written to JSON, read back, held in a preference store and
 * flushed on exit. The fixture joins one virtual scheduler, an in-memory preference store and a
 * match store built on both; a test starts a call, runs the scheduler by hand and then looks at
 * the future, the draft in memory and the stored text. Text put directly under the store's key
 * stands for what an earlier run left behind, and a further match store over the same preferences
 * plays the next start of the process.
 */
#include <gtest/gtest.h>

#include "app/game/quelt_rules.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/session/offline_quelt_session.hpp"
#include "session_support.hpp"

using namespace zepo;
using namespace std::chrono_literals;
using session::Json;
using session::OfflineMatchDraft;
using session::OfflineMatchStore;

namespace {

// A real, valid Quelt draft of a fresh match.
OfflineMatchDraft freshQueltDraft(rt::Scheduler& scheduler) {
  // The seed goes in before the session is built, because the constructor already creates the
  // match whose JSON is copied below.
  test::seedEngine(77);
  session::OfflineQueltSession s(scheduler, 2, std::string("male_1"), std::string("Ann"), test::realBridge());
  OfflineMatchDraft d;
  d.gameType = session::GameType::quelt;
  d.aiLevel = 2;
  d.mySeat = 0;
  // No stream handler is attached, so no move has been made. The slots follow the roster order,
  // seats 0 to 3, and the corrupt cases below rely on that when they pick a slot by index.
  for (const auto& p : s.players()) d.players.push_back(session::OfflinePlayerSlot::fromPlayer(p));
  d.savedAt = 1234;
  d.match = s.match().toJson();
  return d;
}

class OfflineMatchStoreTest : public ::testing::Test {
 protected:
  // Members are built in this order and destroyed in reverse, so the scheduler must stay ahead of
  // the two stores that are constructed with it.
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore prefs{scheduler};
  OfflineMatchStore store{scheduler, prefs};

  // Runs the loop until the call has finished, then collects the result. get() throws when the
  // future failed, so a call that is expected to fail must not go through here. A failed ASSERT
  // leaves only this helper, not the calling test.
  void settle(rt::Future<void> f) {
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.ready());
    f.get();
  }
};

TEST_F(OfflineMatchStoreTest, StoredFormHasTheKeysInOrderAndReadsBack) {
  OfflineMatchDraft d;
  d.gameType = session::GameType::boli;
  d.aiLevel = 1;
  d.mySeat = 2;
  // One slot has an avatar and the other has none, so both stored forms of a slot are covered.
  d.players = {{0, "A", false, std::string("male_2")}, {1, "B", true, std::nullopt}};
  // This value is larger than 2147483647, so a 32-bit field anywhere on the way would break the
  // comparison after reading back.
  d.savedAt = 1700000000123;
  d.match = Json{{"x", 1}};
  Json j = d.toJson();
  std::vector<std::string> keys;
  // The keys are gathered by iteration, so the check holds only while Json keeps insertion order;
  // a sorting object type would put aiLevel first.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"schemaVersion", "gameType", "aiLevel", "mySeat", "players", "savedAt",
                                            "match"}));
  EXPECT_EQ(j["players"][1].dump(), R"({"seat":1,"name":"B","isBot":true})") << "no avatarId key when absent";
  EXPECT_EQ(OfflineMatchDraft::fromJson(j), d);
}

TEST_F(OfflineMatchStoreTest, ReadingDefaultsAndGameTypes) {
  rt::LogCapture log;
  // Only the seat of the slot is given: its name, bot flag and avatar take defaults, as do the
  // draft's game type, AI level, own seat and save time.
  auto d = OfflineMatchDraft::fromJson(Json::parse(R"({"schemaVersion":1,"players":[{"seat":0}],"match":{}})"));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->aiLevel, 3);
  EXPECT_EQ(d->mySeat, 0);
  EXPECT_EQ(d->savedAt, 0);
  EXPECT_EQ(d->gameType, session::GameType::quelt);
  EXPECT_EQ(d->players[0], (session::OfflinePlayerSlot{0, "", false, std::nullopt}));
  auto boli = OfflineMatchDraft::fromJson(Json::parse(R"({"schemaVersion":1,"gameType":"boli","players":[],"match":{}})"));
  EXPECT_EQ(boli->gameType, session::GameType::boli);
  // An unknown game type does not reject the draft; it reads as quelt, just as a missing one does.
  auto xyz = OfflineMatchDraft::fromJson(Json::parse(R"({"schemaVersion":1,"gameType":"xyz","players":[],"match":{}})"));
  EXPECT_EQ(xyz->gameType, session::GameType::quelt);
  EXPECT_FALSE(OfflineMatchDraft::fromJson(Json::parse(R"({"schemaVersion":2,"players":[],"match":{}})")));
  EXPECT_TRUE(log.lines().empty()) << "another schema logs nothing";
  EXPECT_FALSE(OfflineMatchDraft::fromJson(Json::parse(R"({"schemaVersion":1,"match":{}})")));
  EXPECT_FALSE(OfflineMatchDraft::fromJson(Json::parse(R"({"schemaVersion":1,"players":[],"match":[]})")));
  // The two failures are the missing player list and the match given as a list. The schema 2 draft
  // is rejected too but adds no line.
  EXPECT_EQ(log.count("OfflineMatchDraft.fromJson failed: "), 2u);
}

// Every corrupt draft: no process stop and no draft, at this start and the
// next; its text stays stored (a read never deletes the user's match) until a
// save replaces it.
TEST_F(OfflineMatchStoreTest, CorruptDraftsNeverStopTheProcessAndStayStoredUntilTheNextSave) {
  OfflineMatchDraft good = freshQueltDraft(scheduler);
  // Every call starts from a new JSON copy of the good draft, so a case carries its own damage and
  // nothing from the cases before it.
  auto with = [&](auto change) {
    Json j = good.toJson();
    change(j);
    return j.dump();
  };
  struct Case {
    const char* name;
    std::string text;
    bool logged;  // another schema version is no draft, silently
  };
  // The first rows break the JSON or the types of its fields, the next ones the roster, and the
  // last ones the match itself. For example, giving slot 2 seat 1 yields the seats 0, 1, 1, 3:
  // each is in range, yet two collide.
  std::vector<Case> cases = {
      {"not JSON", "{not json", true},
      {"not an object", "[1,2,3]", true},
      {"schema 2", with([](Json& j) { j["schemaVersion"] = 2; }), false},
      {"missing players", with([](Json& j) { j.erase("players"); }), true},
      {"players not a list", with([](Json& j) { j["players"] = "x"; }), true},
      {"aiLevel a string", with([](Json& j) { j["aiLevel"] = "3"; }), true},
      {"slot seat missing", with([](Json& j) { j["players"][0].erase("seat"); }), true},
      {"slot name a number", with([](Json& j) { j["players"][1]["name"] = 5; }), true},
      {"match not an object", with([](Json& j) { j["match"] = 1; }), true},
      {"three players", with([](Json& j) { j["players"].erase(3); }), true},
      {"boli with four players", with([](Json& j) { j["gameType"] = "boli"; }), true},
      {"own seat out of range", with([](Json& j) { j["mySeat"] = 4; }), true},
      {"negative own seat", with([](Json& j) { j["mySeat"] = -1; }), true},
      {"slot seat out of range", with([](Json& j) { j["players"][2]["seat"] = 9; }), true},
      {"two slots on one seat", with([](Json& j) { j["players"][2]["seat"] = 1; }), true},
      {"two match players on one seat", with([](Json& j) { j["match"]["players"][3]["seat"] = 0; }), true},
      {"match turn seat out of range", with([](Json& j) { j["match"]["round"]["turnSeat"] = 7; }), true},
      {"match with three hands", with([](Json& j) { j["match"]["round"]["hands"].erase(0); }), true},
      {"match card rank 1", with([](Json& j) { j["match"]["round"]["remainingDeck"][0]["rank"] = 1; }), true},
      {"match card twice",
       with([](Json& j) { j["match"]["round"]["remainingDeck"][1] = j["match"]["round"]["remainingDeck"][0]; }), true},
      {"match missing its round", with([](Json& j) { j["match"].erase("round"); }), true},
      {"match phase unknown", with([](Json& j) { j["match"]["round"]["phase"] = "dancing"; }), true},
      {"match deferral position 12", with([](Json& j) { j["match"]["round"]["deferredTrumpPosition"] = 12; }), true},
      {"match with five players",
       with([](Json& j) { j["match"]["players"].push_back(Json{{"seat", 4}, {"isBot", true}}); }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prefs.put(OfflineMatchStore::kKey, c.text);
    // A capture for each case keeps lines logged by earlier cases out of the check.
    rt::LogCapture log;
    // A new store has no draft in memory, so an empty draft() after the load cannot hide one kept
    // from an earlier case.
    OfflineMatchStore fresh(scheduler, prefs);
    settle(fresh.load());
    EXPECT_FALSE(fresh.draft().has_value());
    if (c.logged) {
      EXPECT_FALSE(log.lines().empty()) << "logged";
    } else {
      EXPECT_TRUE(log.lines().empty());
    }
    EXPECT_EQ(prefs.data().at(OfflineMatchStore::kKey), c.text) << "kept";
    // The next start finds no draft either; a save replaces the text.
    OfflineMatchStore next(scheduler, prefs);
    settle(next.load());
    EXPECT_FALSE(next.draft().has_value());
    // The failed load must not block writing: the same store still accepts a save, which
    // overwrites the corrupt text.
    settle(next.save(good));
    EXPECT_EQ(prefs.data().at(OfflineMatchStore::kKey), good.toJson().dump());
  }
  // The untouched draft is fine.
  prefs.put(OfflineMatchStore::kKey, good.toJson().dump());
  settle(store.load());
  ASSERT_TRUE(store.draft().has_value());
  EXPECT_EQ(*store.draft(), good);
}

TEST_F(OfflineMatchStoreTest, NotificationsArriveAfterTheCallReturns) {
  int notified = 0;
  store.addListener([&] { ++notified; });
  OfflineMatchDraft d = freshQueltDraft(scheduler);

  // The future is kept and the loop is not run yet, which separates what save does during the call
  // from what it does later.
  auto saved = store.save(d);
  EXPECT_EQ(notified, 0) << "not inside save";
  EXPECT_EQ(store.draft(), d) << "memory changes at once";
  scheduler.runUntilIdle();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(prefs.data().at(OfflineMatchStore::kKey), d.toJson().dump());

  // The stored draft equals the one in memory, and the load notifies all the same.
  auto loaded = store.load();
  EXPECT_EQ(notified, 1);
  scheduler.runUntilIdle();
  EXPECT_EQ(notified, 2);

  auto cleared = store.clear();
  EXPECT_FALSE(store.draft().has_value());
  EXPECT_EQ(notified, 2);
  scheduler.runUntilIdle();
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(prefs.data().count(OfflineMatchStore::kKey), 0u);

  // Clear without a draft leaves any stored text and notifies nobody.
  prefs.put(OfflineMatchStore::kKey, "kept");
  // The earlier clear already emptied the memory, so this one has no draft to clear and the text
  // put in behind the store's back survives.
  settle(store.clear());
  EXPECT_EQ(notified, 3);
  EXPECT_EQ(prefs.data().at(OfflineMatchStore::kKey), "kept");
}

TEST_F(OfflineMatchStoreTest, UnavailableStoreIsIgnoredAndOtherFailuresReachTheCaller) {
  int notified = 0;
  store.addListener([&] { ++notified; });
  OfflineMatchDraft d = freshQueltDraft(scheduler);
  prefs.setUnavailable(true);
  // settle would throw on a failed future, so this also shows that save succeeds while the
  // preferences are unavailable.
  settle(store.save(d));
  EXPECT_EQ(store.draft(), d);
  settle(store.load());
  EXPECT_EQ(store.draft(), d) << "an unavailable store changes nothing on load";
  // The one notification comes from the save; the load that changed nothing added none.
  EXPECT_EQ(notified, 1);
  settle(store.clear());
  EXPECT_FALSE(store.draft().has_value());
  prefs.setUnavailable(false);

  prefs.failNext(platform::MemoryPreferenceStore::Op::set,
                 std::make_exception_ptr(platform::PreferenceStoreError("disk full")));
  // Not passed to settle, because this future is meant to fail and is examined by hand.
  auto failed = store.save(d);
  scheduler.runUntilIdle();
  ASSERT_TRUE(failed.failed());
  EXPECT_THROW(failed.get(), platform::PreferenceStoreError);
  EXPECT_EQ(store.draft(), d) << "memory is replaced either way";

  rt::LogCapture log;
  prefs.failNext(platform::MemoryPreferenceStore::Op::get,
                 std::make_exception_ptr(platform::PreferenceStoreError("unreadable")));
  // The load itself succeeds although the read failed. Unlike the unavailable case, it drops the
  // draft that was in memory.
  settle(store.load());
  EXPECT_FALSE(store.draft().has_value());
  EXPECT_EQ(log.count("OfflineMatchStore.load failed: unreadable"), 1u);
}

// Only unusable stored data is removed: a store that could not be read this
// time may still hold a good draft for the next start.
TEST_F(OfflineMatchStoreTest, ReadFailureKeepsTheStoredTextAndAValueOfAnotherTypeIsRemoved) {
  OfflineMatchDraft good = freshQueltDraft(scheduler);
  int notified = 0;
  store.addListener([&] { ++notified; });

  prefs.put(OfflineMatchStore::kKey, good.toJson().dump());
  {
    rt::LogCapture log;
    prefs.failNext(platform::MemoryPreferenceStore::Op::get,
                   std::make_exception_ptr(platform::PreferenceStoreError("unreadable")));
    settle(store.load());
    EXPECT_FALSE(store.draft().has_value());
    // Listeners hear of a load even when it ends without a draft.
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(log.count("OfflineMatchStore.load failed: unreadable"), 1u);
    EXPECT_EQ(prefs.data().count(OfflineMatchStore::kKey), 1u) << "the stored draft is kept";
  }
  // The injected failure applied to one read only, so this load reaches the stored text.
  settle(store.load());
  ASSERT_TRUE(store.draft().has_value()) << "the next load finds it again";
  EXPECT_EQ(*store.draft(), good);

  prefs.put(OfflineMatchStore::kKey, 42);
  rt::LogCapture log;
  settle(store.load());
  EXPECT_FALSE(store.draft().has_value());
  EXPECT_EQ(log.count("OfflineMatchStore.load failed: "), 1u);
  EXPECT_EQ(prefs.data().count(OfflineMatchStore::kKey), 0u) << "a stored value that is not text is removed";
}

// A host's save may take its own registration away while it runs.
TEST_F(OfflineMatchStoreTest, ExitFlushCallbackMayClearItsOwnSlot) {
  // Static because a local struct cannot use the automatic variables of the function around it.
  static bool probeAlive = false;
  struct Probe {
    Probe() { probeAlive = true; }
    ~Probe() { probeAlive = false; }
  };
  auto probe = std::make_shared<Probe>();
  bool aliveAfterUnregister = false;
  OfflineMatchStore::FlushId id = 0;
  // The id is captured by reference: it is assigned only after setExitFlush returns, and a copy
  // would still hold 0.
  id = store.setExitFlush([this, probe, &id, &aliveAfterUnregister] {
    store.unregisterFlush(id);
    aliveAfterUnregister = probeAlive;
    return rt::makeReadyFuture(scheduler);
  });
  // From here the callback owns the only Probe, so probeAlive tells whether the callback object
  // still exists.
  probe.reset();
  rt::LogCapture log;
  settle(store.flushForExit());
  EXPECT_TRUE(aliveAfterUnregister) << "the running callback is not destroyed under itself";
  EXPECT_FALSE(store.hasExitFlush());
  EXPECT_FALSE(probeAlive);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(OfflineMatchStoreTest, ExitFlushFinishesAtTwoSecondsWithOneLogLine) {
  rt::LogCapture log;
  settle(store.flushForExit());  // nothing registered: at once

  rt::Promise<void> slow(scheduler);
  bool ran = false;
  auto id = store.setExitFlush([&] {
    ran = true;
    // The save would finish at 5 s, well beyond the limit of 2 s that is measured below.
    scheduler.schedule(5s, [slow]() mutable { slow.setValue(); });
    return slow.future();
  });
  auto flushed = store.flushForExit();
  EXPECT_TRUE(ran);
  scheduler.advance(1999ms);
  EXPECT_FALSE(flushed.ready());
  scheduler.advance(1ms);
  ASSERT_TRUE(flushed.ready());
  // Running out of time counts as success for the caller, so an exit is not held up by a slow
  // save; only the log tells of it.
  EXPECT_TRUE(flushed.succeeded());
  EXPECT_EQ(log.count("OfflineMatchStore.flushForExit failed: "), 1u);
  // This passes the 5 s mark, so the late completion happens as well and must not log again or
  // complete the flush twice.
  scheduler.advance(10s);
  EXPECT_EQ(log.lines().size(), 1u) << "one line only";

  // A failing callback is logged and the flush still completes.
  store.setExitFlush([]() -> rt::Future<void> { throw std::runtime_error("save failed"); });
  settle(store.flushForExit());
  EXPECT_EQ(log.count("OfflineMatchStore.flushForExit failed: save failed"), 1u);

  // unregisterFlush with another host's registration leaves the slot alone.
  auto mine = store.setExitFlush([&] { return rt::makeReadyFuture(scheduler); });
  // This id belongs to the first registration, which later ones have replaced, so it no longer
  // matches the slot.
  store.unregisterFlush(id);
  EXPECT_TRUE(store.hasExitFlush());
  store.unregisterFlush(mine);
  EXPECT_FALSE(store.hasExitFlush());
}

}  // namespace
