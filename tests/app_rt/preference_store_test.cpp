/*
 * Drives a file-backed and an in-memory preference store on a virtual scheduler, so nothing here
 * waits on the real clock. Store calls return futures that complete from the scheduler's loop, and
 * a test passes each future through settle before looking at its result. The file tests work in a
 * private temporary directory and compare two views of the same change: what the store answers and
 * what the file holds when parsed as JSON. The failure tests also check that a change that could
 * not be saved is gone from memory. One test changes process environment variables and puts them
 * back at its end.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "app/platform/file_preference_store.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"

using namespace zepo;
using platform::PreferenceStore;
namespace fs = std::filesystem;

namespace {

// A fresh directory under the test's temporary directory.
class TempDir {
 public:
  // mkdtemp replaces the six X characters in place and returns a pointer into the same buffer. The
  // pattern must therefore be a writable string, and path_ copies the result before the string
  // goes out of scope.
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zepo-prefs-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  // Removes whatever a test left behind, including .corrupt copies and links; remove_all deletes a
  // symbolic link itself, not its target. Tests declare the directory before the store, so the
  // store is destroyed first.
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A file that cannot be opened reads as an empty string, which the JSON parser then rejects with
// an exception, so a missing file still fails the test.
std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for `f` in virtual time and returns it.
template <class T>
rt::Future<T> settle(rt::VirtualScheduler& s, rt::Future<T> f) {
  // Runs what is due now without moving the virtual clock. An operation that needs time to pass
  // stays pending here and must be driven with advance. The readiness check is not fatal, so the
  // future is returned even when it fails.
  s.runUntilIdle();
  EXPECT_TRUE(f.ready());
  return f;
}

TEST(FilePreferenceStore, RoundTripsTypedValuesThroughTheFile) {
  TempDir dir;
  rt::VirtualScheduler s;
  // The "zepo" directory does not exist yet, so the first write has to create it.
  fs::path file = dir.path() / "zepo" / "preferences.json";
  {
    platform::FilePreferenceStore store(s, file);
    // With neither the file nor the key present, a read succeeds with an empty optional; absence
    // is not an error.
    EXPECT_FALSE(settle(s, store.getString("quelt:userAvatar")).value().has_value());
    settle(s, store.setString("quelt:userAvatar", "female_2")).get();
    settle(s, store.setInt("quelt:offlineAiLevel", 2)).get();
    settle(s, store.setBool("quelt:soundMuted", true)).get();
    settle(s, store.setStringList("quelt:list", {"a", "b"})).get();
    settle(s, store.setString("other", "x")).get();
  }
  // Masking with perms::all leaves the nine permission bits and the set-id and sticky bits; the
  // result must be exactly read and write for the owner, with nothing for group or others.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left";
  // A second store object shares no memory with the first, so the values it returns can come only
  // from the file.
  platform::FilePreferenceStore again(s, file);
  EXPECT_EQ(*settle(s, again.getString("quelt:userAvatar")).value(), "female_2");
  EXPECT_EQ(*settle(s, again.getInt("quelt:offlineAiLevel")).value(), 2);
  EXPECT_EQ(*settle(s, again.getBool("quelt:soundMuted")).value(), true);
  EXPECT_EQ(*settle(s, again.getStringList("quelt:list")).value(), (std::vector<std::string>{"a", "b"}));
  // Four of the five keys start with the prefix, so "other" is what remains, both in the store's
  // key list and in the file.
  settle(s, again.removeWithPrefix("quelt:")).get();
  EXPECT_EQ(settle(s, again.keys()).value(), (std::vector<std::string>{"other"}));
  EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"other", "x"}}));
}

TEST(FilePreferenceStore, TypedReadOfAnotherTypeFailsWithATypeError) {
  TempDir dir;
  rt::VirtualScheduler s;
  platform::FilePreferenceStore store(s, dir.path() / "p.json");
  settle(s, store.setString("k", "3")).get();
  auto f = settle(s, store.getInt("k"));
  // The string "3" is not converted to a number: the future holds the type error and value()
  // rethrows it. The next check keeps this apart from a store that cannot be reached.
  EXPECT_THROW(f.value(), platform::PreferenceTypeError);
  EXPECT_FALSE(platform::isStoreUnavailable(f.error()));
}

// {"a": [[[ ... ]]]} with the object and `arrays` arrays: `arrays` + 1 levels.
std::string nested(std::size_t arrays) {
  // nested(2) gives {"a":[[]]}, which is three levels: the object and two arrays.
  return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

// Each round plants a bad file at the same path, opens a new store on it and expects an empty
// store, one log line and the old text under the .corrupt name. From the second round on, a
// .corrupt file already exists, so moving aside has to replace it.
TEST(FilePreferenceStore, CorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
  using Store = platform::FilePreferenceStore;
  struct Case {
    const char* name;
    std::string text;
    const char* logged;
  };
  // The limit is 64 levels, and nested(64) makes 65. The unclosed case also reaches 65, the outer
  // object plus 64 braces, and is reported for its depth although it is not valid JSON either. The
  // large case has 4194304 characters of text plus 8 of JSON around them.
  const Case cases[] = {
      {"not JSON", "{not json", "is not a JSON object"},
      {"an array", "[1,2]", "is not a JSON object"},
      {"a string", "\"text\"", "is not a JSON object"},
      // Parses, but copying it would recurse 100,000 levels deep.
      {"deeply nested", nested(100000), "nests deeper than 64 levels"},
      {"one level too deep", nested(Store::kMaxNesting), "nests deeper than 64 levels"},
      // Brackets inside strings are text, escaped quotes do not end them.
      {"deep and unclosed", "{\"a\":\"[[\\\"[[\"," + std::string(Store::kMaxNesting, '{'), "nests deeper than"},
      {"too large", "{\"a\":\"" + std::string(Store::kMaxFileBytes, 'x') + "\"}", "is larger than 4194304 bytes"},
  };
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "p.json";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store can read it.
    std::ofstream(file) << c.text;
    // A new capture in each round makes the count of one line below apply to this case alone. It
    // starts before the store exists, so a message from the constructor would be caught too.
    rt::LogCapture log;
    Store store(s, file);
    EXPECT_FALSE(settle(s, store.get("a")).value().has_value());
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find(c.logged), std::string::npos) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find("moved to " + file.string() + ".corrupt"), std::string::npos) << log.lines()[0];
    // Comparing inside EXPECT_TRUE keeps a failure from printing both texts, which run to
    // megabytes in the large case.
    EXPECT_TRUE(readFile(file.string() + ".corrupt") == c.text);
    // The store stays usable after the move: the next write creates a new file that holds the new
    // key and nothing of the old text.
    settle(s, store.setInt("a", 1)).get();
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"a", 1}}));
  }
}

// nested(63) is exactly 64 levels. The inserted member "b" holds four opening brackets in its
// string; a scan that counted them would arrive at 68 and refuse the file.
TEST(FilePreferenceStore, FileAtTheLimitsLoads) {
  using Store = platform::FilePreferenceStore;
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "p.json";
  // Brackets and an escaped quote inside a string do not count.
  std::ofstream(file) << nested(Store::kMaxNesting - 1).insert(1, "\"b\":\"{{[\\\"[\",");
  rt::LogCapture log;
  Store store(s, file);
  ASSERT_TRUE(settle(s, store.get("a")).value().has_value());
  EXPECT_EQ(*settle(s, store.getString("b")).value(), "{{[\"[");
  EXPECT_TRUE(log.lines().empty());
}

// The store never writes a file it would refuse to read: such a change fails
// and is undone.
TEST(FilePreferenceStore, ChangeBeyondTheLimitsFailsAndIsUndone) {
  using Store = platform::FilePreferenceStore;
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "p.json";
  Store store(s, file);
  settle(s, store.setString("k", "kept")).get();
  const std::string deep = nested(Store::kMaxNesting);
  // Taking "a" out leaves 64 nested arrays. Stored under a key of the top object they become 65
  // levels, one too many. The large string fills the size limit by itself, so its key and quotes
  // push the file over.
  const nlohmann::json tooDeep = nlohmann::json::parse(deep)["a"];
  const std::string large(Store::kMaxFileBytes, 'x');
  for (const Store::Value& value : {tooDeep, Store::Value(large)}) {
    auto f = settle(s, store.set("v", value));
    EXPECT_TRUE(f.failed());
    EXPECT_FALSE(platform::isStoreUnavailable(f.error()));
    EXPECT_FALSE(settle(s, store.get("v")).value().has_value());
  }
  EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"k", "kept"}}));
}

// The write goes to a new file renamed over the old one: a reader holding the
// old file (here a second link to it) keeps the old text whole.
TEST(FilePreferenceStore, WriteReplacesTheFileInsteadOfRewritingIt) {
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "p.json";
  platform::FilePreferenceStore store(s, file);
  settle(s, store.setString("k", "old")).get();
  fs::create_hard_link(file, dir.path() / "reader");
  settle(s, store.setString("k", "new")).get();
  EXPECT_EQ(nlohmann::json::parse(readFile(dir.path() / "reader")), nlohmann::json({{"k", "old"}}));
  EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"k", "new"}}));
}

// Links planted where a temporary file might go are never written through,
// and no temporary file is left behind.
TEST(FilePreferenceStore, PlantedLinksAreNeverFollowed) {
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "p.json";
  fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  for (const char* suffix : {".tmp", ".new", "~"}) fs::create_symlink(victim, file.string() + suffix);
  platform::FilePreferenceStore store(s, file);
  // Several writes in a row give each one the chance to leave a temporary file, which the count
  // below would show. The last value written is 2.
  for (int i = 0; i < 3; ++i) settle(s, store.setInt("k", i)).get();
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"k", 2}}));
  // The iterator skips "." and ".." and counts a symbolic link as one entry, so the sum is 1 + 1 +
  // 3.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 5u) << "the file, the victim and the three links";
}

TEST(FilePreferenceStore, FailedWriteIsUndoneInMemoryAndIsNotUnavailable) {
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path blocker = dir.path() / "blocker";
  std::ofstream(blocker) << "x";
  // A parent that is a regular file cannot be created (this holds for root too).
  platform::FilePreferenceStore store(s, blocker / "p.json");
  auto f = settle(s, store.setString("k", "v"));
  ASSERT_TRUE(f.failed());
  EXPECT_FALSE(platform::isStoreUnavailable(f.error()));
  // The key had no value before the failed write, so undoing the change means it is absent again
  // and memory does not run ahead of the disk.
  EXPECT_FALSE(settle(s, store.get("k")).value().has_value());
}

// The variables belong to the whole process. Their values are copied before the first setenv,
// because that call can invalidate the pointers from getenv; afterwards the pointers serve just to
// tell whether a variable was set. Checks are non-fatal so that the restoring lines at the end are
// reached. A variable that was unset at the start stays unset.
TEST(FilePreferenceStore, DefaultPathFollowsXdgThenHomeElseUnavailable) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(platform::FilePreferenceStore::defaultPath(), fs::path("/x/data/zepo/preferences.json"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  // A relative XDG_DATA_HOME is ignored, and the path falls back to .local/share under HOME.
  EXPECT_EQ(platform::FilePreferenceStore::defaultPath(), fs::path("/home/u/.local/share/zepo/preferences.json"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(platform::FilePreferenceStore::defaultPath().has_value());
  rt::VirtualScheduler s;
  // Built without a path while both variables are unset, so there is no default to use; operations
  // then fail as unavailable instead of the constructor throwing.
  platform::FilePreferenceStore store(s);
  auto f = settle(s, store.get("k"));
  EXPECT_TRUE(platform::isStoreUnavailable(f.error()));
  if (oldXdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

// Walks one store through its test controls in sequence. Each step relies on the value the
// previous one left: 1 after the first write, still 1 after the injected failure, then 3.
TEST(MemoryPreferenceStore, CompletesLaterAndInjectsFaults) {
  rt::VirtualScheduler s;
  platform::MemoryPreferenceStore store(s);
  auto w = store.setInt("a", 1);
  EXPECT_FALSE(w.ready()) << "completion waits for the loop";
  EXPECT_EQ(store.data().at("a"), 1) << "the change applies in call order";
  s.runUntilIdle();
  EXPECT_TRUE(w.succeeded());

  store.setUnavailable(true);
  auto u = settle(s, store.get("a"));
  EXPECT_TRUE(platform::isStoreUnavailable(u.error()));
  store.setUnavailable(false);

  // The injected error hits a single set: writing 2 fails and changes nothing, and the following
  // write of 3 goes through without any reset.
  store.failNext(platform::MemoryPreferenceStore::Op::set, std::make_exception_ptr(std::runtime_error("disk full")));
  auto failed = settle(s, store.setInt("a", 2));
  EXPECT_TRUE(failed.failed());
  EXPECT_FALSE(platform::isStoreUnavailable(failed.error()));
  EXPECT_EQ(store.data().at("a"), 1);
  settle(s, store.setInt("a", 3)).get();
  EXPECT_EQ(store.data().at("a"), 3);

  // With a latency of 100 ms the read is still pending at 99 ms and completes when the clock
  // reaches 100.
  store.setLatency(std::chrono::milliseconds(100));
  auto slow = store.get("a");
  s.advance(std::chrono::milliseconds(99));
  EXPECT_FALSE(slow.ready());
  s.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(*slow.value(), 3);
}

}  // namespace
