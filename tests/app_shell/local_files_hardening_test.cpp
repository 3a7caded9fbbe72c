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

TEST(CrashReportFolder, ALinkInItsPlaceOrInThatOfItsParentIsRefusedWithALogLine) {
  struct Case {
    const char* name;
    const char* link;  // the folder a link stands in place of
  };
  const Case cases[] = {
      {"the crash-reports folder", "zepo/crash-reports"},
      {"the zepo folder", "zepo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir state;
    testing::TempDir elsewhere;  // stands for a folder others can write
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0777), 0);
    if (std::string(c.link) != "zepo") {
      ASSERT_EQ(::mkdir((state / "zepo").c_str(), 0700), 0);
    }
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (state / c.link).c_str()), 0);
    const std::string dir = state / "zepo/crash-reports";
    rt::VirtualScheduler scheduler;
    rt::LogCapture log;
    CrashReporter reporter(scheduler, CrashReportSettings{dir, ""});
    EXPECT_FALSE(reporter.keep(sampleReport(scheduler, reporter)));
    EXPECT_TRUE(namesIn(elsewhere.path()).empty()) << "nothing made or written through the link";
    EXPECT_EQ(modeOf(elsewhere.path()), 0777u) << "the link's target is left alone";
    EXPECT_TRUE(log.contains("is a symbolic link")) << ::testing::PrintToString(log.lines());
    EXPECT_TRUE(reporter.writtenFiles().empty());
  }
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
      // A query percent-encoded inside another address, and a fragment's.
      {"open https://app.example/next?to=https%3A%2F%2Fauth.example%2Fcb%3Fcode%3D9f8e7d6c%26state%3Dxyz",
       "open https://app.example/next?to=https%3A%2F%2Fauth.example%2Fcb%3Fcode%3D[redacted]%26state%3Dxyz"},
      {"back=%2Fcb%23access_token%3Dtok-9a8b%26expires_in%3D3600",
       "back=%2Fcb%23access_token%3D[redacted]%26expires_in%3D3600"},
      {"r=%2Fcb%3Fx%3D1%26code%3Dq-9", "r=%2Fcb%3Fx%3D1%26code%3D[redacted]"},
      {"mirvanta://login-callback#code=9f8e7d6c&state=1", "mirvanta://login-callback#code=[redacted]&state=1"},
      // Cookies: every value of a request's, the cookie of a response's.
      {"Cookie: session_id=s3ss10n; theme=dark", "Cookie: session_id=[redacted]; theme=[redacted]"},
      {"cookie:sid=a1;lang=en\nnext line", "cookie:sid=[redacted];lang=[redacted]\nnext line"},
      {R"({"Cookie": "sid=a1; lang=en", "n": 1})", R"({"Cookie": "sid=[redacted]; lang=[redacted]", "n": 1})"},
      {"cookie=s3ss10n", "cookie=[redacted]"},
      {"Set-Cookie: sb-refresh=r-81f2; Path=/; HttpOnly", "Set-Cookie: sb-refresh=[redacted]; Path=/; HttpOnly"},
      {"set-cookie: sb-access=\"a b\"; Secure", "set-cookie: sb-access=\"[redacted]\"; Secure"},
      // Any authorization scheme keeps its name and loses its credentials.
      {"Authorization: Token X", "Authorization: Token [redacted]"},
      {"Authorization: Token abc123\nHost: api.example", "Authorization: Token [redacted]\nHost: api.example"},
      {R"(Authorization: Digest username="ann", realm="api", nonce="n1", response="6629fae4")",
       "Authorization: Digest [redacted]"},
      {R"({"authorization": "Negotiate YIIB9wYGKwYB", "n": 1})",
       R"({"authorization": "Negotiate [redacted]", "n": 1})"},
      {"Proxy-Authorization: AWS4-HMAC-SHA256 Credential=AK/2024, Signature=fe5f",
       "Proxy-Authorization: AWS4-HMAC-SHA256 [redacted]"},
      {R"({"msg":"Authorization: Token abc","n":1})", R"({"msg":"Authorization: Token [redacted]","n":1})"},
      {R"({"msg":"Authorization: Digest username=\"ann\", response=\"abc\"","n":1})",
       R"({"msg":"Authorization: Digest [redacted]","n":1})"},
      {"Authorization: Negotiate [redacted]", "Authorization: Negotiate [redacted]"},
      // A name spelled with escapes.
      {R"({"accessTok\u0065n":"tok-1"})", R"({"accessTok\u0065n":"[redacted]"})"},
      {R"({"\u0074oken": "t-1"})", R"({"\u0074oken": "[redacted]"})"},
      {R"({\"refresh\\u005Ftoken\":\"r-1\"})", R"({\"refresh\\u005Ftoken\":\"[redacted]\"})"},
      // Values holding escaped quotes go whole.
      {R"({"password":"say \"hi\" now","n":1})", R"({"password":"[redacted]","n":1})"},
      {R"({\"token\":\"a\\\"b c\",\"n\":1})", R"({\"token\":\"[redacted]\",\"n\":1})"},
      {R"({\"token\":\"ab\\\\\",\"n\":1})", R"({\"token\":\"[redacted]\",\"n\":1})"},
      {R"({'secret': 'it\'s mine', 'n': 1})", R"({'secret': '[redacted]', 'n': 1})"},
      {R"(password="p\"w d" user=bob)", R"(password="[redacted]" user=bob)"},
      // Prose stays as it is.
      {"error code: 23505 (duplicate key)", "error code: 23505 (duplicate key)"},
      {"Cookie consent: accepted", "Cookie consent: accepted"},
      {"The authorization server said: try again", "The authorization server said: try again"},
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

TEST(PreferenceStoreTempFiles, OnlyThoseTheStoreMadeAreRemovedAtTheNextStart) {
  testing::TempDir dir;
  const std::string file = dir / "preferences.json";
  testing::writeFile(file, R"({"quelt:sound": "1"})");
  const std::string dead = std::to_string(deadProcessId());
  const std::string self = std::to_string(::getpid());
  const std::string living = std::to_string(::getppid());
  const std::string ours = ".preferences.json.zepo-tmp-";
  struct Case {
    std::string name;
    bool removed;
    mode_t mode = 0600;
  };
  const Case cases[] = {
      // Left by writers killed between creating and renaming their copy
      // (this process's id: one that ended before it and had the same id).
      {ours + dead + "-Ab3dEf", true},
      {ours + self + "-Qw12Er", true},
      {ours + dead + "-abcdef", true},
      {ours + dead + "-ABCDEF", true},
      {ours + dead + "-123456", true},
      // A writer still running.
      {ours + living + "-Zx98yU", false},
      // The user's own files beside the store's.
      {"preferences.json.Backup", false},
      {"preferences.json.202412", false},
      {"preferences.json.BAK001", false},
      {"preferences.json.backup", false},
      {"preferences.json.corrupt", false},
      {"preferences.json.old", false},
      // Names older builds gave their temporary files: nothing tells them
      // from a copy the user made.
      {"preferences.json.Xy12ab", false},
      {"preferences.json." + dead + "-Ab3dEf", false},
      // Near the store's names: other separators, suffix lengths, cases.
      {ours + dead + "-Ab3dE", false},
      {ours + dead + "-Ab3dEf7", false},
      {ours + dead + "-", false},
      {ours + dead + "_Ab3dEf", false},
      {ours + dead + ".Ab3dEf", false},
      {".preferences.json.zepo-tmp." + dead + ".Ab3dEf", false},
      {".preferences.json.zepo_tmp_" + dead + "_Ab3dEf", false},
      {".preferences.json.ZEPO-TMP-" + dead + "-Ab3dEf", false},
      {".Preferences.json.zepo-tmp-" + dead + "-Ab3dEf", false},
      {"preferences.json.zepo-tmp-" + dead + "-Ab3dEf", false},
      {"..preferences.json.zepo-tmp-" + dead + "-Ab3dEf", false},
      {ours + "-Ab3dEf", false},
      {ours + "0" + dead + "-Ab3dEf", false},
      {ours + "x" + dead + "-Ab3dEf", false},
      {ours + dead + "-Ab3d.f", false},
      {ours + dead + "-Ab3dEf.json", false},
      {ours + dead + "-Ab3dEf~", false},
      {ours + "99999999999999999999-Ab3dEf", false},
      {".other.json.zepo-tmp-" + dead + "-Ab3dEf", false},
      // The store's name, but a mode the store never gives its files.
      {ours + dead + "-Md0644", false, 0644},
  };
  for (const Case& c : cases) testing::writeFile(dir / c.name, R"({"quelt:draft": "old"})", c.mode);
  // A link of the pattern is not a file of ours: it stays, and so does what it names.
  testing::TempDir outside;
  testing::writeFile(outside / "target", "keep me");
  const std::string link = ours + dead + "-Lk12ab";
  ASSERT_EQ(::symlink((outside / "target").c_str(), (dir / link).c_str()), 0);

  rt::VirtualScheduler scheduler;
  platform::FilePreferenceStore store(scheduler, file);
  auto value = store.get("quelt:sound");
  scheduler.runUntilIdle();
  ASSERT_TRUE(value.succeeded());

  std::set<std::string> left;
  for (const std::string& name : namesIn(dir.path())) left.insert(name);
  for (const Case& c : cases) EXPECT_EQ(left.count(c.name), c.removed ? 0u : 1u) << c.name;
  EXPECT_EQ(left.count("preferences.json"), 1u);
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
