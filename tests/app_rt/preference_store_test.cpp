#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "zepo-prefs-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits for `f` in virtual time and returns it.
template <class T>
rt::Future<T> settle(rt::VirtualScheduler& s, rt::Future<T> f) {
  s.runUntilIdle();
  EXPECT_TRUE(f.ready());
  return f;
}

TEST(FilePreferenceStore, RoundTripsTypedValuesThroughTheFile) {
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "zepo" / "preferences.json";
  {
    platform::FilePreferenceStore store(s, file);
    EXPECT_FALSE(settle(s, store.getString("quelt:userAvatar")).value().has_value());
    settle(s, store.setString("quelt:userAvatar", "female_2")).get();
    settle(s, store.setInt("quelt:offlineAiLevel", 2)).get();
    settle(s, store.setBool("quelt:soundMuted", true)).get();
    settle(s, store.setStringList("quelt:list", {"a", "b"})).get();
    settle(s, store.setString("other", "x")).get();
  }
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
  platform::FilePreferenceStore again(s, file);
  EXPECT_EQ(*settle(s, again.getString("quelt:userAvatar")).value(), "female_2");
  EXPECT_EQ(*settle(s, again.getInt("quelt:offlineAiLevel")).value(), 2);
  EXPECT_EQ(*settle(s, again.getBool("quelt:soundMuted")).value(), true);
  EXPECT_EQ(*settle(s, again.getStringList("quelt:list")).value(), (std::vector<std::string>{"a", "b"}));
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
  EXPECT_THROW(f.value(), platform::PreferenceTypeError);
  EXPECT_FALSE(platform::isStoreUnavailable(f.error()));
}

TEST(FilePreferenceStore, CorruptFileIsMovedAsideAndTheStoreStartsEmpty) {
  TempDir dir;
  rt::VirtualScheduler s;
  fs::path file = dir.path() / "p.json";
  for (const char* text : {"{not json", "[1,2]", "\"text\""}) {
    std::ofstream(file) << text;
    rt::LogCapture log;
    platform::FilePreferenceStore store(s, file);
    EXPECT_FALSE(settle(s, store.get("a")).value().has_value()) << text;
    EXPECT_EQ(log.count("is not a JSON object"), 1u);
    EXPECT_EQ(readFile(file.string() + ".corrupt"), text);
    settle(s, store.setInt("a", 1)).get();
    EXPECT_EQ(nlohmann::json::parse(readFile(file)), nlohmann::json({{"a", 1}}));
  }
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
  EXPECT_FALSE(settle(s, store.get("k")).value().has_value());
}

TEST(FilePreferenceStore, DefaultPathFollowsXdgThenHomeElseUnavailable) {
  const char* oldXdg = std::getenv("XDG_DATA_HOME");
  const char* oldHome = std::getenv("HOME");
  std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
  ::setenv("XDG_DATA_HOME", "/x/data", 1);
  ::setenv("HOME", "/home/u", 1);
  EXPECT_EQ(platform::FilePreferenceStore::defaultPath(), fs::path("/x/data/zepo/preferences.json"));
  ::setenv("XDG_DATA_HOME", "relative", 1);
  EXPECT_EQ(platform::FilePreferenceStore::defaultPath(), fs::path("/home/u/.local/share/zepo/preferences.json"));
  ::unsetenv("XDG_DATA_HOME");
  ::unsetenv("HOME");
  EXPECT_FALSE(platform::FilePreferenceStore::defaultPath().has_value());
  rt::VirtualScheduler s;
  platform::FilePreferenceStore store(s);
  auto f = settle(s, store.get("k"));
  EXPECT_TRUE(platform::isStoreUnavailable(f.error()));
  if (oldXdg) ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
}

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

  store.failNext(platform::MemoryPreferenceStore::Op::set, std::make_exception_ptr(std::runtime_error("disk full")));
  auto failed = settle(s, store.setInt("a", 2));
  EXPECT_TRUE(failed.failed());
  EXPECT_FALSE(platform::isStoreUnavailable(failed.error()));
  EXPECT_EQ(store.data().at("a"), 1);
  settle(s, store.setInt("a", 3)).get();
  EXPECT_EQ(store.data().at("a"), 3);

  store.setLatency(std::chrono::milliseconds(100));
  auto slow = store.get("a");
  s.advance(std::chrono::milliseconds(99));
  EXPECT_FALSE(slow.ready());
  s.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(*slow.value(), 3);
}

}  // namespace
