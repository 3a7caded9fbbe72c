// Local files against hostile or damaged surroundings: the crash-report
// folder (created private, tightened, a link in its place refused, no
// half-written report ever inside it), the redaction of the forms that used
// to slip through, and the preference store's temporary files left by a
// writer killed mid-write.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/platform/file_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/crash_reports.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

namespace fs = std::filesystem;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  return names;
}

nlohmann::json sampleReport(rt::Scheduler&, CrashReporter& reporter) {
  return reporter.errorReport("test", std::make_exception_ptr(std::runtime_error("boom")));
}

TEST(CrashReportFolder, IsCreatedPrivateAndAnExistingOneIsTightened) {
  testing::TempDir state;
  rt::VirtualScheduler scheduler;
  const std::string dir = state / "zepo/crash-reports";
  {
    CrashReporter reporter(scheduler, CrashReportSettings{dir, ""});
    ASSERT_TRUE(reporter.keep(sampleReport(scheduler, reporter)));
    EXPECT_EQ(modeOf(dir), 0700u);
  }
  ASSERT_EQ(::chmod(dir.c_str(), 0777), 0);
  CrashReporter reporter(scheduler, CrashReportSettings{dir, ""});
  auto file = reporter.keep(sampleReport(scheduler, reporter));
  ASSERT_TRUE(file);
  EXPECT_EQ(modeOf(dir), 0700u);
  EXPECT_EQ(modeOf(*file), 0600u);
  EXPECT_EQ(namesIn(dir).size(), 2u);
}

TEST(CrashReportFolder, ALinkInItsPlaceIsRefusedWithALogLine) {
  testing::TempDir state;
  testing::TempDir elsewhere;  // stands for a folder others can write
  ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
  ASSERT_EQ(::mkdir((state / "zepo").c_str(), 0700), 0);
  const std::string dir = state / "zepo/crash-reports";
  ASSERT_EQ(::symlink(elsewhere.path().c_str(), dir.c_str()), 0);
  rt::VirtualScheduler scheduler;
  rt::LogCapture log;
  CrashReporter reporter(scheduler, CrashReportSettings{dir, ""});
  EXPECT_FALSE(reporter.keep(sampleReport(scheduler, reporter)));
  EXPECT_TRUE(namesIn(elsewhere.path()).empty()) << "nothing written through the link";
  EXPECT_EQ(modeOf(elsewhere.path()), 0777u) << "the link's target is left alone";
  EXPECT_TRUE(log.contains("is a symbolic link")) << ::testing::PrintToString(log.lines());
  EXPECT_TRUE(reporter.writtenFiles().empty());
}

TEST(CrashReportFolder, OnlyCompleteReportsEverAppearInIt) {
  testing::TempDir state;
  rt::VirtualScheduler scheduler;
  const std::string dir = state / "zepo/crash-reports";
  CrashReporter reporter(scheduler, CrashReportSettings{dir, ""});
  ASSERT_TRUE(reporter.keep(sampleReport(scheduler, reporter)));  // the folder exists now

  // Every name that comes into the folder, as a listing could see it.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(::inotify_add_watch(watch, dir.c_str(), IN_CREATE | IN_MOVED_TO), 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(reporter.keep(sampleReport(scheduler, reporter)));
  std::vector<std::string> arrived;
  alignas(inotify_event) char buffer[16384];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* p = buffer; p < buffer + n;) {
      auto* event = reinterpret_cast<inotify_event*>(p);
      if (event->len > 0) arrived.emplace_back(event->name);
      p += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  ASSERT_EQ(arrived.size(), 3u) << ::testing::PrintToString(arrived);
  for (const std::string& name : arrived) {
    EXPECT_TRUE(name.ends_with(".json")) << name;
    EXPECT_TRUE(testing::readFile(dir + "/" + name)->ends_with("}\n")) << name;
  }
  // Nothing is left beside the folder either.
  EXPECT_EQ(namesIn(state / "zepo"), std::vector<std::string>{"crash-reports"});
}

TEST(CrashReports, RedactionOfFormsThatUsedToSlipThrough) {
  const std::string jwt = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1c2VyLTEifQ.c2lnbmF0dXJlLXBhcnQ";
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      // The browser's return link and the code exchange.
      {"link mirvanta://login-callback?code=9f8e7d6c&state=1", "link mirvanta://login-callback?code=[redacted]&state=1"},
      {"GET /cb?x=1&code=q-9", "GET /cb?x=1&code=[redacted]"},
      {R"({"auth_code":"c-1","code_verifier":"v-2"})", R"({"auth_code":"[redacted]","code_verifier":"[redacted]"})"},
      {"nonce=n0nce-1 raw_nonce: abc", "nonce=[redacted] raw_nonce: [redacted]"},
      // A line break between the name and its value.
      {"{\n  \"refresh_token\":\n    \"r-1\"\n}", "{\n  \"refresh_token\":\n    \"[redacted]\"\n}"},
      {"access_token\n=\nabc123", "access_token\n=\n[redacted]"},
      {"Authorization: Bearer\nabc.def", "Authorization: Bearer\n[redacted]"},
      // A quoted value with blanks in it goes whole.
      {R"({"password": "correct horse battery"})", R"({"password": "[redacted]"})"},
      {R"({\"token\":\"a b c\"})", R"({\"token\":\"[redacted]\"})"},
      // A JWT without a name before it, also right after an escape.
      {"sent " + jwt + " along", "sent [redacted] along"},
      {"q=%22" + jwt + "%22", "q=%22[redacted]%22"},
      {"line\\n" + jwt, "line\\n[redacted]"},
      // Prose stays as it is.
      {"error code: 23505 (duplicate key)", "error code: 23505 (duplicate key)"},
      {"The code review found a nonce bug", "The code review found a nonce bug"},
      {"Authentication was refused; try again", "Authentication was refused; try again"},
      {"see heyJude.mp3 for the tune", "see heyJude.mp3 for the tune"},
  };
  for (const Case& c : cases) EXPECT_EQ(redactSecrets(c.text), c.expected) << c.text;
}

// ---------------------------------------------------------------- preferences

// The id of a process that has ended: a child killed at once.
pid_t deadProcessId() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(PreferenceStoreTempFiles, ThoseOfAKilledWriterAreRemovedAtTheNextStart) {
  testing::TempDir dir;
  const std::string file = dir / "preferences.json";
  testing::writeFile(file, R"({"quelt:sound": "1"})");
  const std::string dead = std::to_string(deadProcessId());
  const std::string living = std::to_string(::getppid());
  // Left by writers killed between creating and renaming their copy.
  const std::vector<std::string> stale = {"preferences.json." + dead + "-Ab3dEf",
                                          "preferences.json." + std::to_string(::getpid()) + "-Qw12Er",
                                          "preferences.json.Xy12ab"};
  // Not ours, or not ours to remove.
  const std::vector<std::string> kept = {"preferences.json.corrupt", "preferences.json.backup",
                                         "other.json." + dead + "-Ab3dEf", "preferences.json." + living + "-Zx98yU",
                                         "preferences.json." + dead + "-toolong7", "preferences.json"};
  for (const std::string& name : stale) testing::writeFile(dir / name, R"({"quelt:draft": "old"})", 0600);
  for (const std::string& name : kept) {
    if (name != "preferences.json") testing::writeFile(dir / name, "x", 0600);
  }
  // A link of the pattern is not a file of ours: it stays, and so does what it names.
  testing::TempDir outside;
  testing::writeFile(outside / "target", "keep me");
  const std::string link = "preferences.json." + dead + "-Lk12ab";
  ASSERT_EQ(::symlink((outside / "target").c_str(), (dir / link).c_str()), 0);

  rt::VirtualScheduler scheduler;
  platform::FilePreferenceStore store(scheduler, file);
  auto value = store.get("quelt:sound");
  scheduler.runUntilIdle();
  ASSERT_TRUE(value.succeeded());

  std::set<std::string> left;
  for (const std::string& name : namesIn(dir.path())) left.insert(name);
  for (const std::string& name : stale) EXPECT_EQ(left.count(name), 0u) << name;
  for (const std::string& name : kept) EXPECT_EQ(left.count(name), 1u) << name;
  EXPECT_EQ(left.count(link), 1u);
  EXPECT_EQ(*testing::readFile(outside / "target"), "keep me");
}

TEST(PreferenceStoreTempFiles, AWriteKilledMidWayLeavesNothingAfterTheNextStart) {
  testing::TempDir dir;
  const std::string file = dir / "preferences.json";
  // Writers killed at random points of their writes, many times over.
  for (int round = 0; round < 20; ++round) {
    const pid_t child = ::fork();
    if (child == 0) {
      rt::VirtualScheduler scheduler;
      platform::FilePreferenceStore store(scheduler, file);
      const std::string big(200000, 'x');
      for (int i = 0;; ++i) {
        store.set("quelt:draft", platform::PreferenceStore::Value(big + std::to_string(i))).ignore();
        scheduler.runUntilIdle();
        if (i == 0) testing::writeFile(dir / ("started-" + std::to_string(::getpid())), "");
      }
    }
    // Killed once it has written at least once (or, should the child hang,
    // after a generous bound: what is checked below holds either way).
    const std::string started = dir / ("started-" + std::to_string(child));
    for (int waited = 0; !fs::exists(started) && waited < 20000; ++waited) ::usleep(1000);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    fs::remove(started);
  }
  rt::VirtualScheduler scheduler;
  platform::FilePreferenceStore store(scheduler, file);
  auto value = store.get("quelt:draft");
  scheduler.runUntilIdle();
  ASSERT_TRUE(value.succeeded());
  ASSERT_TRUE(value.value()) << "nothing lost";
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"preferences.json"});
}

}  // namespace
}  // namespace zepo::shell
