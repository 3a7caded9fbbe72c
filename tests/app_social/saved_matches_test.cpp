/*
 * Checks the list of saved online matches, newest first and at most five, together with the text
 * that tells how long ago one was saved. Remember and forget change memory inside the call, notify
 * when the scheduler runs, and then write the list as JSON text; forgetting the last entry removes
 * the key instead. Load reads that text, or moves the single entry of an older key into the list
 * when there is no list text. Tests settle the returned future to see the outcome, or hold it to
 * look between these steps. The virtual clock supplies the save times, so they can be compared
 * exactly.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/platform/file_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/social/saved_matches.hpp"
#include "social_test_support.hpp"

using namespace zepo;
using namespace std::chrono_literals;
using session::GameType;
using social::Json;
using social::LastOnlineMatch;
using social::SavedMatch;

namespace {

constexpr std::int64_t kStart = 1767225600000;  // the virtual loop's wall time at its start

std::vector<std::string> idsOf(const std::vector<SavedMatch>& list) {
  std::vector<std::string> ids;
  for (const auto& m : list) ids.push_back(m.matchId);
  return ids;
}

class LastOnlineMatchTest : public test::SocialStoreTest {
 protected:
  LastOnlineMatch store{scheduler, prefs};
  test::NotifyCounter notified{store};

  // The defaults serve tests that care just about ids and order. Seat 0 is a real seat; a match
  // without one needs std::nullopt.
  void rememberNow(const std::string& id, const std::string& code = "CODE", std::optional<int> seat = 0,
                   GameType type = GameType::quelt) {
    settle(store.remember(type, code, id, seat));
  }
};

TEST_F(LastOnlineMatchTest, RememberChangesAtOnceNotifiesLaterThenWritesTheListAndDropsTheLegacyKey) {
  // A value placed with put does not show up in the write log, which is why the log can be
  // expected empty further down.
  prefs.put(LastOnlineMatch::kLegacyKey, "{\"matchId\":\"old\",\"inviteCode\":\"X\"}");
  auto f = store.remember(GameType::boli, "  ab12cd\t", "m1", 2);
  ASSERT_TRUE(store.latest());
  EXPECT_EQ(store.latest()->inviteCode, "AB12CD");
  EXPECT_EQ(notified.count(), 0) << "listeners hear of it after the call returns";
  EXPECT_TRUE(prefs.writeLog().empty()) << "the store is touched after the notification";
  settle(f);
  EXPECT_EQ(notified.take(), 1);
  // The clock has not been advanced, so savedAt is exactly the start time.
  EXPECT_EQ(stored(LastOnlineMatch::kKey),
            R"([{"matchId":"m1","inviteCode":"AB12CD","gameType":"boli","seat":2,"savedAt":1767225600000}])");
  EXPECT_FALSE(stored(LastOnlineMatch::kLegacyKey));
  // The order matters: the list is written before the legacy key is removed, so a failed write
  // cannot lose the older entry.
  EXPECT_EQ(prefs.writeLog(), (std::vector<std::string>{LastOnlineMatch::kKey, LastOnlineMatch::kLegacyKey}));
}

TEST_F(LastOnlineMatchTest, RememberSequences) {
  struct Op {
    std::string id;
    std::string code;
    std::optional<int> seat;
  };
  struct Case {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::string> ids;  // newest first
  };
  // Remembering a known id moves it and never costs another entry its place. In the last case e,
  // d, c, b, a becomes b, e, d, c, a, and then g pushes out a, which is now the oldest.
  const std::vector<Case> cases = {
      {"one", {{"a", "A", 0}}, {"a"}},
      {"newest first", {{"a", "A", 0}, {"b", "B", 1}, {"c", "C", 2}}, {"c", "b", "a"}},
      {"again moves to the front", {{"a", "A", 0}, {"b", "B", 1}, {"a", "Z", 3}}, {"a", "b"}},
      {"sixth drops the oldest",
       {{"a", "A", 0}, {"b", "B", 0}, {"c", "C", 0}, {"d", "D", 0}, {"e", "E", 0}, {"f", "F", 0}},
       {"f", "e", "d", "c", "b"}},
      {"again in a full list keeps five",
       {{"a", "A", 0}, {"b", "B", 0}, {"c", "C", 0}, {"d", "D", 0}, {"e", "E", 0}, {"a", "A2", 1}},
       {"a", "e", "d", "c", "b"}},
      {"the oldest again in a full list",
       {{"a", "A", 0}, {"b", "B", 0}, {"c", "C", 0}, {"d", "D", 0}, {"e", "E", 0}, {"b", "B", 0}, {"g", "G", 0}},
       {"g", "b", "e", "d", "c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::MemoryPreferenceStore p(scheduler);
    LastOnlineMatch s(scheduler, p);
    for (const auto& op : c.ops) {
      // Gives each remember a savedAt of its own, one second apart.
      scheduler.advance(1s);
      auto f = s.remember(GameType::quelt, op.code, op.id, op.seat);
      scheduler.runUntilIdle();
      f.get();
    }
    EXPECT_EQ(idsOf(s.matches()), c.ids);
    // The stored array is the same list, and reads back as it is.
    auto text = p.data().at(LastOnlineMatch::kKey).get<std::string>();
    EXPECT_EQ(social::decodeSavedMatches(text), s.matches());
    // Each id holds the values of its last remember.
    const Op& last = c.ops.back();
    // The codes in the cases are upper case without spaces, so they can be compared as they were
    // passed in.
    EXPECT_EQ(s.latest()->inviteCode, last.code);
    EXPECT_EQ(s.latest()->seat, last.seat);
    // The clock has not been advanced since the last remember, so its time is still the current
    // one.
    EXPECT_EQ(s.latest()->savedAt, scheduler.nowEpochMs());
  }
}

TEST_F(LastOnlineMatchTest, InviteCodesAreTrimmedAndUpperCasedWhenRememberedButOnlyUpperCasedWhenRead) {
  // The no-break space is trimmed like a plain one, and the accented letter is upper-cased too:
  // neither step stops at ASCII.
  rememberNow("m", " \u00a0ab-cd\u00e9 \n");
  EXPECT_EQ(store.latest()->inviteCode, "AB-CD\u00c9");
  // Reading keeps the spaces, so a code stored with them does not come out equal to the same code
  // remembered now.
  SavedMatch read = SavedMatch::fromJson(Json::parse(R"({"matchId":"m","inviteCode":"  ab  "})"));
  EXPECT_EQ(read.inviteCode, "  AB  ");
}

TEST_F(LastOnlineMatchTest, AnEntryWithoutSeatHasNoSeatKeyAndReadsBackWithoutSeat) {
  rememberNow("m", "C", std::nullopt);
  // An unknown seat is left out of the text, not written as null, though reading accepts both.
  EXPECT_EQ(stored(LastOnlineMatch::kKey), R"([{"matchId":"m","inviteCode":"C","gameType":"quelt","savedAt":1767225600000}])");
  // A second object on the same preferences plays the next start and has nothing in memory to fall
  // back on.
  LastOnlineMatch again(scheduler, prefs);
  settle(again.load());
  ASSERT_EQ(again.matches().size(), 1u);
  EXPECT_EQ(again.latest()->seat, std::nullopt);
  EXPECT_EQ(again.matches(), store.matches());
}

TEST_F(LastOnlineMatchTest, SavedMatchReading) {
  struct Case {
    const char* json;
    std::optional<SavedMatch> expected;  // none: fails
  };
  // Both matchId and inviteCode must be text. The other three fall back to quelt, no seat and 0
  // when missing or null, and a game type text that is not known, such as "BOLI" in capitals, also
  // reads as quelt. Numbers must be integers that fit 64 signed bits: -12 is accepted, while 5.0
  // and 18446744073709551615, which is 2^64 - 1, fail. Unknown keys are ignored.
  const std::vector<Case> cases = {
      {R"({"matchId":"m","inviteCode":"ab","gameType":"boli","seat":3,"savedAt":5})",
       SavedMatch{"m", "AB", GameType::boli, 3, 5}},
      {R"({"matchId":"m","inviteCode":"AB"})", SavedMatch{"m", "AB", GameType::quelt, std::nullopt, 0}},
      {R"({"matchId":"m","inviteCode":"AB","gameType":null,"seat":null,"savedAt":null})",
       SavedMatch{"m", "AB", GameType::quelt, std::nullopt, 0}},
      {R"({"matchId":"m","inviteCode":"AB","gameType":"BOLI"})", SavedMatch{"m", "AB", GameType::quelt, {}, 0}},
      {R"({"matchId":"m","inviteCode":"AB","savedAt":-12})", SavedMatch{"m", "AB", GameType::quelt, {}, -12}},
      {R"({"matchId":"m","inviteCode":"AB","extra":[1]})", SavedMatch{"m", "AB", GameType::quelt, {}, 0}},
      {R"({"inviteCode":"AB"})", std::nullopt},
      {R"({"matchId":null,"inviteCode":"AB"})", std::nullopt},
      {R"({"matchId":7,"inviteCode":"AB"})", std::nullopt},
      {R"({"matchId":"m"})", std::nullopt},
      {R"({"matchId":"m","inviteCode":["AB"]})", std::nullopt},
      {R"({"matchId":"m","inviteCode":"AB","gameType":1})", std::nullopt},
      {R"({"matchId":"m","inviteCode":"AB","seat":1.5})", std::nullopt},
      {R"({"matchId":"m","inviteCode":"AB","seat":"1"})", std::nullopt},
      {R"({"matchId":"m","inviteCode":"AB","savedAt":"5"})", std::nullopt},
      {R"({"matchId":"m","inviteCode":"AB","savedAt":5.0})", std::nullopt},
      {R"({"matchId":"m","inviteCode":"AB","savedAt":18446744073709551615})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    if (c.expected) {
      EXPECT_EQ(SavedMatch::fromJson(Json::parse(c.json)), *c.expected);
    } else {
      EXPECT_THROW(SavedMatch::fromJson(Json::parse(c.json)), game::TypeError);
    }
  }
  // Written keys, in order; the seat only when known.
  EXPECT_EQ(SavedMatch({"m", "AB", GameType::boli, 0, 9}).toJson().dump(),
            R"({"matchId":"m","inviteCode":"AB","gameType":"boli","seat":0,"savedAt":9})");
}

// Joins the text by hand without escaping, so ids must be free of quotes and backslashes. Game
// type and seat are left out and read as their defaults.
std::string entry(const std::string& id, std::int64_t savedAt) {
  return R"({"matchId":")" + id + R"(","inviteCode":"C","savedAt":)" + std::to_string(savedAt) + "}";
}

TEST_F(LastOnlineMatchTest, Loading) {
  const std::string legacy = R"({"matchId":"legacy","inviteCode":"lg","gameType":"boli","seat":1,"savedAt":44})";
  // The migrated form is the entry read and encoded again inside an array, which is why the code
  // is now upper case.
  const std::string migratedText = R"([{"matchId":"legacy","inviteCode":"LG","gameType":"boli","seat":1,"savedAt":44}])";
  struct Case {
    const char* name;
    std::optional<std::string> list;    // under "quelt:savedMatches"
    std::optional<std::string> old;     // under "quelt:lastOnlineMatch"
    std::vector<std::string> ids;       // after load
    bool logged;                        // "LastOnlineMatch.load failed: "
    std::optional<std::string> listAfter;
    std::optional<std::string> oldAfter;
  };
  // By time the order is b 7, d 6, f 5, g 4, c 3, e 2, a 1, so e and a are cut. The cut is made in
  // memory; the stored text keeps seven entries.
  const std::string seven = "[" + entry("a", 1) + "," + entry("b", 7) + "," + entry("c", 3) + "," + entry("d", 6) +
                            "," + entry("e", 2) + "," + entry("f", 5) + "," + entry("g", 4) + "]";
  // The sort by time must be stable: y stands before w at 5, and x before z at 2, as they were
  // stored.
  const std::string ties = "[" + entry("x", 2) + "," + entry("y", 5) + "," + entry("z", 2) + "," + entry("w", 5) + "]";
  // An entry inside a nested list is skipped with that list, not unpacked.
  const std::string mixed = "[1,\"s\",null,[" + entry("in-list", 9) + "]," + entry("kept", 3) + "]";
  // An object without its code is treated more strictly than an element that is no object: it
  // fails the whole list, and the good entry "a" goes with it.
  const std::string oneBad = "[" + entry("a", 1) + R"(,{"matchId":"b"}])";
  // The legacy key is looked at just when the list key is absent or holds an empty text. Any other
  // list text, even an empty array or a broken one, leaves the legacy entry where it is and out of
  // the list. Apart from a migration, load changes neither key.
  const std::vector<Case> cases = {
      {"nothing stored", std::nullopt, std::nullopt, {}, false, std::nullopt, std::nullopt},
      {"seven entries: the five newest", seven, std::nullopt, {"b", "d", "f", "g", "c"}, false, seven, std::nullopt},
      {"equal times keep their stored order", ties, std::nullopt, {"y", "w", "x", "z"}, false, ties, std::nullopt},
      {"elements that are not objects are skipped", mixed, std::nullopt, {"kept"}, false, mixed, std::nullopt},
      {"an object is not a list", "{}", legacy, {}, false, "{}", legacy},
      {"a number is not a list", "3", legacy, {}, false, "3", legacy},
      {"an empty array wins over the legacy key", "[]", legacy, {}, false, "[]", legacy},
      {"an empty text counts as absent", "", legacy, {"legacy"}, false, migratedText, std::nullopt},
      {"migration", std::nullopt, legacy, {"legacy"}, false, migratedText, std::nullopt},
      {"an empty legacy text", std::nullopt, "", {}, false, std::nullopt, ""},
      {"invalid list text", "[{", legacy, {}, true, "[{", legacy},
      {"one malformed entry empties the list", oneBad, std::nullopt, {}, true, oneBad, std::nullopt},
      {"a legacy value that is not an object", std::nullopt, "[" + legacy + "]", {}, true, std::nullopt,
       "[" + legacy + "]"},
      {"a legacy value that is not JSON", std::nullopt, "nope", {}, true, std::nullopt, "nope"},
      {"a legacy entry without a code", std::nullopt, R"({"matchId":"m"})", {}, true, std::nullopt,
       R"({"matchId":"m"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::LogCapture log;
    platform::MemoryPreferenceStore p(scheduler);
    if (c.list) p.put(LastOnlineMatch::kKey, *c.list);
    if (c.old) p.put(LastOnlineMatch::kLegacyKey, *c.old);
    LastOnlineMatch s(scheduler, p);
    test::NotifyCounter n(s);
    auto f = s.load();
    EXPECT_EQ(n.count(), 0);
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.succeeded());
    EXPECT_EQ(n.count(), 1) << "every path notifies once";
    EXPECT_EQ(idsOf(s.matches()), c.ids);
    EXPECT_EQ(log.contains("LastOnlineMatch.load failed: "), c.logged);
    // Returns none for a missing key, so a removed key and an empty text count as different
    // results.
    auto text = [&](const char* key) -> std::optional<std::string> {
      auto it = p.data().find(key);
      if (it == p.data().end()) return std::nullopt;
      return it->second.get<std::string>();
    };
    EXPECT_EQ(text(LastOnlineMatch::kKey), c.listAfter);
    EXPECT_EQ(text(LastOnlineMatch::kLegacyKey), c.oldAfter);
  }
}

TEST_F(LastOnlineMatchTest, ALoadedLowerCaseCodeIsUpperCasedWithItsSpaces) {
  prefs.put(LastOnlineMatch::kKey, R"([{"matchId":"m","inviteCode":" ab ","savedAt":3}])");
  // Load reads codes as fromJson does, so the spaces stay around the upper-cased letters.
  settle(store.load());
  EXPECT_EQ(store.latest()->inviteCode, " AB ");
}

TEST_F(LastOnlineMatchTest, LoadFailuresOfTheStore) {
  rememberNow("kept");
  notified.take();
  {
    SCOPED_TRACE("unavailable: silent, no notification, list as it was");
    rt::LogCapture log;
    prefs.setUnavailable(true);
    settle(store.load());
    EXPECT_EQ(notified.take(), 0);
    EXPECT_EQ(idsOf(store.matches()), std::vector<std::string>{"kept"});
    EXPECT_TRUE(log.lines().empty());
    prefs.setUnavailable(false);
  }
  {
    SCOPED_TRACE("unavailable during the migration: the same");
    platform::MemoryPreferenceStore p(scheduler);
    p.put(LastOnlineMatch::kLegacyKey, entry("legacy", 1));
    // Reads still work and each set reports an unavailable store, so the failure comes after the
    // legacy entry has been read. Returning nullptr lets the operation go through.
    p.setFaultHook([](platform::MemoryPreferenceStore::Op op, const std::string&) {
      return op == platform::MemoryPreferenceStore::Op::set ? test::storeUnavailable() : nullptr;
    });
    LastOnlineMatch s(scheduler, p);
    test::NotifyCounter n(s);
    settle(s.load());
    EXPECT_EQ(n.count(), 0);
    // The entry that was read is not shown, because its move into the list did not succeed.
    EXPECT_TRUE(s.matches().empty());
  }
  {
    SCOPED_TRACE("another read failure: logged, emptied, notified");
    rt::LogCapture log;
    // Unlike an unavailable store, this error costs the list in memory its entries, and listeners
    // are told.
    prefs.failNext(platform::MemoryPreferenceStore::Op::get, test::storeFailure("unreadable"));
    settle(store.load());
    EXPECT_EQ(notified.take(), 1);
    EXPECT_TRUE(store.matches().empty());
    EXPECT_EQ(log.lines(), std::vector<std::string>{"LastOnlineMatch.load failed: unreadable"});
    EXPECT_TRUE(stored(LastOnlineMatch::kKey)) << "the stored text stays";
  }
  {
    SCOPED_TRACE("a stored value that is not text");
    rt::LogCapture log;
    prefs.put(LastOnlineMatch::kKey, nlohmann::json::array({1}));
    settle(store.load());
    EXPECT_EQ(notified.take(), 1);
    EXPECT_TRUE(store.matches().empty());
    EXPECT_TRUE(log.contains("LastOnlineMatch.load failed: "));
  }
  {
    SCOPED_TRACE("the migration write fails: logged, emptied, the legacy key stays for the next start");
    rt::LogCapture log;
    platform::MemoryPreferenceStore p(scheduler);
    p.put(LastOnlineMatch::kLegacyKey, entry("legacy", 1));
    // The failure made without a text describes itself as "disk full", which the log check below
    // relies on.
    p.failNext(platform::MemoryPreferenceStore::Op::set, test::storeFailure());
    LastOnlineMatch s(scheduler, p);
    test::NotifyCounter n(s);
    settle(s.load());
    EXPECT_EQ(n.count(), 1);
    EXPECT_TRUE(s.matches().empty());
    EXPECT_TRUE(log.contains("LastOnlineMatch.load failed: disk full"));
    // The legacy key is removed only once the list is written, so the next load can try the move
    // again.
    EXPECT_TRUE(p.data().count(LastOnlineMatch::kLegacyKey));
  }
}

TEST_F(LastOnlineMatchTest, Forget) {
  rememberNow("a");
  rememberNow("b");
  rememberNow("c");
  notified.take();
  // The size of the log after the three remembers, against which the forget of an unknown id is
  // measured.
  auto log = prefs.writeLog().size();

  settle(store.forget("nope"));
  EXPECT_EQ(notified.take(), 0);
  EXPECT_EQ(prefs.writeLog().size(), log) << "nothing written";

  auto f = store.forget("b");
  // As with remember, memory is already changed when the call returns, and the notification still
  // waits.
  EXPECT_EQ(idsOf(store.matches()), (std::vector<std::string>{"c", "a"}));
  EXPECT_EQ(notified.count(), 0);
  settle(f);
  EXPECT_EQ(notified.take(), 1);
  EXPECT_EQ(idsOf(social::decodeSavedMatches(*stored(LastOnlineMatch::kKey))), (std::vector<std::string>{"c", "a"}));

  settle(store.forget("c"));
  settle(store.forget("a"));
  // One notification for each call, also for the one that empties the list.
  EXPECT_EQ(notified.take(), 2);
  EXPECT_FALSE(stored(LastOnlineMatch::kKey)) << "an empty list removes the key";
  // A removal is recorded in the write log like a set, so the last entry names the list key.
  EXPECT_EQ(prefs.writeLog().back(), LastOnlineMatch::kKey);
  EXPECT_FALSE(store.latest());
}

TEST_F(LastOnlineMatchTest, WriteFailures) {
  {
    SCOPED_TRACE("unavailable: memory changes, listeners hear, the call succeeds");
    prefs.setUnavailable(true);
    rememberNow("a");
    rememberNow("b");
    settle(store.forget("a"));
    // Two remembers and one forget, none of which reached the preferences.
    EXPECT_EQ(notified.take(), 3);
    EXPECT_EQ(idsOf(store.matches()), std::vector<std::string>{"b"});
    prefs.setUnavailable(false);
  }
  {
    SCOPED_TRACE("another failure reaches the caller; memory keeps the change");
    prefs.failNext(platform::MemoryPreferenceStore::Op::set, test::storeFailure());
    auto e = settleFailure(store.remember(GameType::quelt, "c", "c"));
    ASSERT_TRUE(e);
    EXPECT_EQ(rt::describeError(e), "disk full");
    EXPECT_EQ(idsOf(store.matches()), (std::vector<std::string>{"c", "b"}));
    EXPECT_EQ(notified.take(), 1);

    // Remember tries to remove the legacy key even when none is stored, and after the list has
    // been written. The call therefore fails although the new list is already in place.
    prefs.failNext(platform::MemoryPreferenceStore::Op::remove, test::storeFailure("legacy stuck"));
    e = settleFailure(store.remember(GameType::quelt, "d", "d"));
    ASSERT_TRUE(e);
    EXPECT_EQ(rt::describeError(e), "legacy stuck");
    // Each write holds the whole list, so this one also brings in b and c, whose own writes never
    // arrived.
    EXPECT_EQ(idsOf(social::decodeSavedMatches(*stored(LastOnlineMatch::kKey))),
              (std::vector<std::string>{"d", "c", "b"}));

    // Entries remain after this forget, so it writes the shorter list with set; a failing remove
    // would not be met here.
    prefs.failNext(platform::MemoryPreferenceStore::Op::set, test::storeFailure());
    e = settleFailure(store.forget("c"));
    ASSERT_TRUE(e);
    EXPECT_EQ(idsOf(store.matches()), (std::vector<std::string>{"d", "b"}));
  }
}

TEST_F(LastOnlineMatchTest, QuickChangesBuildOnEachOtherAndTheNewestListStaysStored) {
  prefs.setLatency(30ms);
  auto f1 = store.remember(GameType::quelt, "a", "a");
  auto f2 = store.remember(GameType::boli, "b", "b", 4);
  auto f3 = store.forget("a");
  auto f4 = store.remember(GameType::quelt, "c", "c");
  // No time has passed yet: each call starts from the list the one before left in memory, going a,
  // then b a, then b, then c b.
  EXPECT_EQ(idsOf(store.matches()), (std::vector<std::string>{"c", "b"}));
  // The four calls have to finish within 100 ms, which is less than four writes of 30 ms in a row.
  scheduler.advance(100ms);
  for (auto* f : {&f1, &f2, &f3, &f4}) EXPECT_TRUE(f->succeeded());
  EXPECT_EQ(notified.count(), 4);
  EXPECT_EQ(idsOf(social::decodeSavedMatches(*stored(LastOnlineMatch::kKey))), (std::vector<std::string>{"c", "b"}));
}

TEST_F(LastOnlineMatchTest, MatchesIsACopy) {
  rememberNow("a");
  // Taken before the later changes, so it must still hold "a" after the store has dropped it.
  auto copy = store.matches();
  rememberNow("b");
  settle(store.forget("a"));
  EXPECT_EQ(idsOf(copy), std::vector<std::string>{"a"});
}

TEST_F(LastOnlineMatchTest, NoNotificationAfterTheStoreIsGone) {
  auto s = std::make_unique<LastOnlineMatch>(scheduler, prefs);
  int heard = 0;
  auto sub = s->listen([&] { ++heard; });
  auto f = s->remember(GameType::quelt, "a", "a");
  // Destroys the store while its notification is still waiting in the scheduler. The listener must
  // not be called any more, yet the future still has to complete.
  s.reset();
  scheduler.runUntilIdle();
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(f.succeeded());
}

TEST_F(LastOnlineMatchTest, AFileStoreKeepsTheListAcrossRestarts) {
  test::TempDir dir;
  auto file = dir.path() / "preferences.json";
  {
    platform::FilePreferenceStore files(scheduler, file);
    LastOnlineMatch s(scheduler, files);
    settle(s.load());
    settle(s.remember(GameType::boli, "b1", "m1", 5));
    // Two minutes are 120000 ms, the difference between the two save times expected in the file.
    scheduler.advance(2min);
    settle(s.remember(GameType::quelt, "q2", "m2"));
  }
  std::ifstream in(file);
  Json onDisk = Json::parse(in);
  ASSERT_TRUE(onDisk.contains(LastOnlineMatch::kKey));
  const SavedMatch m2{"m2", "Q2", GameType::quelt, std::nullopt, kStart + 120000};
  const SavedMatch m1{"m1", "B1", GameType::boli, 5, kStart};
  // The file holds the list as one JSON string inside the object, with the later match first.
  EXPECT_EQ(onDisk[LastOnlineMatch::kKey].get<std::string>(),
            "[" + m2.toJson().dump() + "," + m1.toJson().dump() + "]");

  platform::FilePreferenceStore files(scheduler, file);
  LastOnlineMatch s(scheduler, files);
  settle(s.load());
  EXPECT_EQ(idsOf(s.matches()), (std::vector<std::string>{"m2", "m1"}));
  settle(s.forget("m2"));
  settle(s.forget("m1"));
  // Opens the file afresh, as the first stream has already been read and the file has changed
  // since.
  std::ifstream again(file);
  EXPECT_FALSE(Json::parse(again).contains(LastOnlineMatch::kKey));
}

TEST(FormatSavedAtRelative, Texts) {
  const std::int64_t now = kStart;
  const std::int64_t s = 1000, m = 60 * s, h = 60 * m, d = 24 * h;
  struct Case {
    std::int64_t ago;
    const char* text;
  };
  // Units are rounded down and change exactly at the boundary: 59,999 ms is still "just now", 119
  // s is one minute, and one millisecond short of 48 hours is one day. A time in the future, here
  // five minutes ahead, also gives "just now".
  const std::vector<Case> cases = {
      {0, "just now"},          {59 * s + 999, "just now"}, {60 * s, "1 min ago"},     {119 * s, "1 min ago"},
      {120 * s, "2 min ago"},   {59 * m, "59 min ago"},     {60 * m - 1, "59 min ago"}, {60 * m, "1 hr ago"},
      {2 * h - 1, "1 hr ago"},  {2 * h, "2 hr ago"},        {23 * h + 59 * m, "23 hr ago"}, {24 * h, "1 day ago"},
      {48 * h - 1, "1 day ago"}, {49 * h, "2 days ago"},   {-5 * m, "just now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ago);
    EXPECT_EQ(social::formatSavedAtRelative(now - c.ago, now), c.text);
  }
  EXPECT_EQ(social::formatSavedAtRelative(0, now), std::to_string(now / d) + " days ago");
  // The distance between the two extremes is 2^64 - 1 ms. It does not fit a signed 64-bit integer,
  // so the expected number of days is worked out unsigned.
  EXPECT_EQ(social::formatSavedAtRelative(INT64_MIN, INT64_MAX), std::to_string(UINT64_MAX / 1000 / 86400) + " days ago");
  EXPECT_EQ(social::formatSavedAtRelative(INT64_MAX, INT64_MIN), "just now");
  // The overload that takes a scheduler uses its current time as now. A new loop starts at kStart,
  // so three hours later the text is "3 hr ago".
  rt::VirtualScheduler loop;
  loop.advance(std::chrono::hours(3));
  EXPECT_EQ(social::formatSavedAtRelative(kStart, loop), "3 hr ago");
}

}  // namespace
