/*
 * Checks the registration of the mirvanta link scheme with a Linux desktop: the text of the
 * desktop entry, the folder it goes to, and when the two system tools have to run. The
 * registration tests put fake tools on PATH or inject a command runner, register, run the main
 * loop until the completion callback fires, and then look at the entry, the log or the recorded
 * calls. With the fake tools, the handler that one registration sets is what the next one finds,
 * so the order of registrations inside a test matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <glib.h>

#include "app/rt/log.hpp"
#include "app/shell/desktop_entry.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

using testing::readFile;
using testing::runLoopUntil;
using testing::ScopedEnvVar;
using testing::TempDir;

// Two fake commands first on PATH; each appends its argv, one argument per
// line and a "--" line after the last, to a log file. The fake xdg-mime
// keeps the handler "default" sets and answers "query" with it (a query is
// not logged).
class FakeDesktopCommands {
 public:
  FakeDesktopCommands() : path_("PATH", bin_.path() + ":" + (g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin")) {
    for (const char* name : {"update-desktop-database", "xdg-mime"}) {
      // Mode 0755 lets the script be run as a command. Before any handler is set, a query finds no
      // file, prints nothing and still exits with 0, so it reads as "no handler" and not as a
      // failed tool.
      testing::writeFile(bin_ / name,
                         "#!/bin/sh\n"
                         "if [ \"$1\" = query ]; then cat \"" + handlerFile() + "\" 2>/dev/null; exit 0; fi\n"
                         "{ echo \"$0\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; echo --; } >> \"" + log() +
                             "\"\n"
                             "if [ \"$1\" = default ]; then printf '%s\\n' \"$2\" > \"" + handlerFile() + "\"; fi\n",
                         0755);
    }
  }
  std::string log() const { return bin_ / "argv.log"; }
  // The desktop file the fake desktop opens the scheme with.
  std::string handlerFile() const { return bin_ / "handler"; }
  // Splits the log back into one argument list per call, in the order the commands ran. The lines
  // "/tmp/x/xdg-mime", "default", "a.desktop", "--" become {"xdg-mime", "default", "a.desktop"}.
  // This needs arguments that hold no newline and are not "--" themselves. With no log file yet,
  // the result is empty.
  std::vector<std::vector<std::string>> calls() const {
    std::vector<std::vector<std::string>> out;
    std::string text = readFile(log()).value_or("");
    std::vector<std::string> current;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end - start);
      start = end + 1;
      if (line == "--") {
        // The script logs $0, which is its full path in the temporary folder and differs from run
        // to run.
        gchar* base = g_path_get_basename(current[0].c_str());  // program name only
        current[0] = base;
        g_free(base);
        out.push_back(current);
        current.clear();
      } else {
        current.push_back(line);
      }
    }
    return out;
  }

 private:
  // Has to stay above path_: members are built in this order, and the PATH value is made from this
  // folder's path. Destruction runs the other way, so path_ goes first.
  TempDir bin_;
  ScopedEnvVar path_;
};

// GIO of the fake desktop: it opens the scheme with what xdg-mime "default"
// set last, as the real desktop does once the folder's cache is written.
std::string fakeGio(const FakeDesktopCommands& commands) {
  std::string handler = readFile(commands.handlerFile()).value_or("");
  // Drops the newline the script writes after the name. With no handler, find returns npos and
  // substr gives back the empty string.
  return handler.substr(0, handler.find('\n'));
}

// Runs one whole registration. The null runner and the empty query leave both to the commands
// found on PATH, which are the fakes; only the GIO answer is injected. True means that the
// completion callback came, not that the registration worked: it comes after a failure too.
bool registerAndWait(const std::string& exe, const FakeDesktopCommands& commands) {
  bool done = false;
  registerDesktopUrlSchemeIfNeeded({exe, "app.zepo.Test", nullptr, {}, [&commands] { return fakeGio(commands); }},
                                   [&] { done = true; });
  return runLoopUntil([&] { return done; });
}

TEST(DesktopEntry, ContentByteForByte) {
  EXPECT_EQ(desktopEntryContent("/opt/zepo/bin/zepo"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Zepo\n"
            "Exec=\"/opt/zepo/bin/zepo\" %u\n"
            "NoDisplay=true\n"
            "MimeType=x-scheme-handler/mirvanta;\n");
}

TEST(DesktopEntry, ExecQuotingCases) {
  struct Case {
    const char* path;
    const char* quoted;
  };
  // Two layers of escaping add up. Exec quoting puts a backslash before a quote, backtick, dollar
  // sign or backslash, and the string format of the file then doubles each backslash. So $ becomes
  // \$ and then \\$, while one backslash becomes two and then four. The C++ literals double them
  // once more. A percent sign is doubled because a single one starts a field code.
  const Case cases[] = {
      {"/a b/zepo", "\"/a b/zepo\""},
      {"/a\"b/zepo", "\"/a\\\\\"b/zepo\""},
      {"/a$HOME/zepo", "\"/a\\\\$HOME/zepo\""},
      {"/a`id`/zepo", "\"/a\\\\`id\\\\`/zepo\""},
      {"/a\\b/zepo", "\"/a\\\\\\\\b/zepo\""},
      {"/100%/zepo", "\"/100%%/zepo\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(quoteExecArgument(c.path), c.quoted);
  }
}

// Reads the Exec line back the way desktops do (string unescape, field codes,
// then the quoting rules) and checks that the path is one argument.
TEST(DesktopEntry, ExecLineParsesBackToThePath) {
  for (std::string path : {"/opt/my apps/zepo", "/opt/it's \"quoted\"/zepo", "/opt/$USER/`x`/zepo",
                           "/opt/back\\slash/zepo", "/opt/50%/zepo"}) {
    SCOPED_TRACE(path);
    GKeyFile* file = g_key_file_new();
    std::string content = desktopEntryContent(path);
    ASSERT_TRUE(g_key_file_load_from_data(file, content.c_str(), content.size(), G_KEY_FILE_NONE, nullptr));
    // Reading the value as a string undoes the outer layer of escapes, so the line below holds
    // only the Exec quoting and the field codes.
    gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
    ASSERT_NE(exec, nullptr);
    std::string line = exec;
    g_free(exec);
    g_key_file_unref(file);
    ASSERT_EQ(line.substr(line.size() - 3), " %u");
    // The field code must go before parsing, or it would count as a second argument and argc would
    // be 2.
    line.erase(line.size() - 3);
    std::string expanded;  // "%%" is a literal percent sign
    for (std::size_t i = 0; i < line.size(); ++i) {
      expanded += line[i];
      // Skips the second sign of a pair, so 50%% comes out as 50%.
      if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') ++i;
    }
    gint argc = 0;
    gchar** argv = nullptr;
    // Removes quotes and backslashes as a shell would but expands nothing, so $USER and the
    // backticks have to come through as plain text.
    ASSERT_TRUE(g_shell_parse_argv(expanded.c_str(), &argc, &argv, nullptr));
    ASSERT_EQ(argc, 1);
    EXPECT_EQ(std::string(argv[0]), path);
    g_strfreev(argv);
  }
}

TEST(DesktopEntry, WrittenOnFirstStartOnlyAndCommandsRunOnce) {
  FakeDesktopCommands commands;
  TempDir data;
  // The test never creates this folder, so the registration has to make it along with the
  // applications folder inside.
  const std::string dataHome = data / "da ta \"q\" $HOME";  // one argument, whatever it holds
  ScopedEnvVar xdg("XDG_DATA_HOME", dataHome);
  const std::string exe = "/opt/zepo build/bin/zepo";
  const std::string file = dataHome + "/applications/app.zepo.Test.desktop";

  ASSERT_TRUE(registerAndWait(exe, commands));
  EXPECT_EQ(readFile(file), desktopEntryContent(exe));
  auto calls = commands.calls();
  ASSERT_EQ(calls.size(), 2u);
  // The database is updated before the default handler is set, and the folder arrives as a single
  // argument despite its space, quotes and dollar sign.
  EXPECT_EQ(calls[0], (std::vector<std::string>{"update-desktop-database", dataHome + "/applications"}));
  EXPECT_EQ(calls[1], (std::vector<std::string>{"xdg-mime", "default", "app.zepo.Test.desktop",
                                                "x-scheme-handler/mirvanta"}));

  // Second start from the same place: nothing written, nothing run.
  gint64 before = 0;
  GStatBuf info{};
  ASSERT_EQ(g_stat(file.c_str(), &info), 0);
  before = info.st_ino;
  ASSERT_TRUE(registerAndWait(exe, commands));
  EXPECT_EQ(commands.calls().size(), 2u);
  ASSERT_EQ(g_stat(file.c_str(), &info), 0);
  // A new file moved over the old one would have another inode number, so this catches a rewrite
  // even when the content is the same.
  EXPECT_EQ(static_cast<gint64>(info.st_ino), before);

  // Moved elsewhere, or the file edited: rewritten and both commands again.
  ASSERT_TRUE(registerAndWait("/usr/local/bin/zepo", commands));
  EXPECT_EQ(readFile(file), desktopEntryContent("/usr/local/bin/zepo"));
  // The handler still names this entry, so the changed path in Exec is enough to trigger a new
  // registration. Each one adds two calls: 2, then 4 here, then 6 after the edit.
  EXPECT_EQ(commands.calls().size(), 4u);
  testing::writeFile(file, "edited\n");
  ASSERT_TRUE(registerAndWait("/usr/local/bin/zepo", commands));
  EXPECT_EQ(readFile(file), desktopEntryContent("/usr/local/bin/zepo"));
  EXPECT_EQ(commands.calls().size(), 6u);
}

TEST(DesktopEntry, LocationCases) {
  TempDir home;
  struct Case {
    const char* name;
    std::optional<std::string> xdg;
    std::optional<std::string> home;
    std::optional<std::string> dir;
  };
  // Here nullopt stands for a variable that is not set and "" for one that is set but empty. Both
  // fall back to HOME, and so does a relative path; without HOME as well there is no folder to
  // write to.
  const Case cases[] = {
      {"XDG_DATA_HOME set", "/x/data", home.path(), "/x/data/applications"},
      {"XDG_DATA_HOME unset", std::nullopt, home.path(), home.path() + "/.local/share/applications"},
      {"XDG_DATA_HOME empty", "", home.path(), home.path() + "/.local/share/applications"},
      {"XDG_DATA_HOME relative", "rel/data", home.path(), home.path() + "/.local/share/applications"},
      {"neither", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvVar xdg("XDG_DATA_HOME", c.xdg);
    ScopedEnvVar homeVar("HOME", c.home);
    EXPECT_EQ(userApplicationsDir(), c.dir);
  }
}

TEST(DesktopEntry, GoesUnderHomeWhenXdgUnset) {
  FakeDesktopCommands commands;
  TempDir home;
  ScopedEnvVar xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnvVar homeVar("HOME", home.path());
  ASSERT_TRUE(registerAndWait("/opt/zepo/zepo", commands));
  EXPECT_EQ(readFile(home / ".local/share/applications/app.zepo.Test.desktop"), desktopEntryContent("/opt/zepo/zepo"));
}

TEST(DesktopEntry, MissingCommandsAndUnwritableFolderDoNotFail) {
  FakeDesktopCommands commands;  // its GIO only: the commands are taken off PATH below
  TempDir data;
  {
    // Neither command exists: the entry is still written.
    ScopedEnvVar path("PATH", data / "nothing-here");
    ScopedEnvVar xdg("XDG_DATA_HOME", data.path());
    ASSERT_TRUE(registerAndWait("/opt/zepo/zepo", commands));
    EXPECT_TRUE(readFile(data / "applications/app.zepo.Test.desktop").has_value());
  }
  {
    // The data home is a file: the registration ends with a log line.
    testing::writeFile(data / "plain-file", "x");
    ScopedEnvVar xdg("XDG_DATA_HOME", data / "plain-file");
    rt::LogCapture log;
    ASSERT_TRUE(registerAndWait("/opt/zepo/zepo", commands));
    EXPECT_TRUE(log.contains("registerDesktopUrlSchemeIfNeeded failed: "));
  }
}

TEST(DesktopEntry, RegistersAgainWhileTheSchemeHasNoHandler) {
  // A desktop where the first registration could not make the default
  // handler (the tools came later), or another program took the scheme.
  FakeDesktopCommands commands;
  TempDir data;
  ScopedEnvVar xdg("XDG_DATA_HOME", data.path());
  ASSERT_TRUE(registerAndWait("/opt/zepo/zepo", commands));
  ASSERT_EQ(commands.calls().size(), 2u);
  for (const char* handler : {"", "other-browser.desktop\n"}) {
    SCOPED_TRACE(handler);
    // Only the handler changes; the entry on disk stays correct. An empty file means no handler,
    // the other content a foreign one. The registration that follows sets the handler back, which
    // is why the last one in each round runs nothing.
    testing::writeFile(commands.handlerFile(), handler);
    const std::size_t before = commands.calls().size();
    rt::LogCapture log;
    ASSERT_TRUE(registerAndWait("/opt/zepo/zepo", commands));
    auto calls = commands.calls();
    ASSERT_EQ(calls.size(), before + 2) << "the file is right, the handler is not";
    EXPECT_EQ(calls.back(), (std::vector<std::string>{"xdg-mime", "default", "app.zepo.Test.desktop",
                                                      "x-scheme-handler/mirvanta"}));
    EXPECT_TRUE(log.contains("handler is"));
    ASSERT_TRUE(registerAndWait("/opt/zepo/zepo", commands));
    EXPECT_EQ(commands.calls().size(), before + 2) << "registered now: nothing more";
  }
}

TEST(DesktopEntry, AnInjectedQueryDecidesAndMissingToolsAreNamed) {
  TempDir data;
  ScopedEnvVar xdg("XDG_DATA_HOME", data.path());
  ScopedEnvVar path("PATH", data / "nothing-here");
  // Records program names and reports failure at once, inside the call, so the registration has to
  // cope with a callback that does not wait for the main loop.
  struct Runner : CommandRunner {
    void run(std::vector<std::string> argv, std::function<void(bool)> done) override {
      ran.push_back(argv[0]);
      done(false);  // not installed
    }
    std::vector<std::string> ran;
  } runner;
  SchemeHandlerAnswer answer{true, ""};
  auto registerOnce = [&] {
    bool done = false;
    // The query captures the answer by reference, so assigning to it below changes what the next
    // registration is told.
    registerDesktopUrlSchemeIfNeeded({"/opt/zepo/zepo", "app.zepo.Test", &runner,
                                      [&answer](std::function<void(SchemeHandlerAnswer)> reply) { reply(answer); }},
                                     [&] { done = true; });
    return runLoopUntil([&] { return done; });
  };
  rt::LogCapture log;
  ASSERT_TRUE(registerOnce());
  // The failure of the first command does not keep the second from running.
  EXPECT_EQ(runner.ran, (std::vector<std::string>{"update-desktop-database", "xdg-mime"}));
  EXPECT_TRUE(log.contains("package desktop-file-utils"));
  EXPECT_TRUE(log.contains("package xdg-utils"));
  // The first registration wrote the entry although both tools failed. With the file right and the
  // handler now ours, nothing is left to run.
  answer = {true, "app.zepo.Test.desktop"};
  ASSERT_TRUE(registerOnce());
  EXPECT_EQ(runner.ran.size(), 2u);
  answer = {false, ""};  // cannot be asked: the unchanged file decides
  ASSERT_TRUE(registerOnce());
  EXPECT_EQ(runner.ran.size(), 2u);
}

// GIO hands the return link over: a registration that xdg-mime reports as
// made while GIO has no handler (the entry written on a first run without
// desktop-file-utils) is made again.
TEST(DesktopEntry, GiosAnswerDecidesToo) {
  TempDir data;
  ScopedEnvVar xdg("XDG_DATA_HOME", data.path());
  struct Runner : CommandRunner {
    void run(std::vector<std::string> argv, std::function<void(bool)> done) override {
      ran.push_back(argv[0]);
      done(true);
    }
    std::vector<std::string> ran;
  } runner;
  const std::string ours = "app.zepo.Test.desktop";
  struct Case {
    const char* name;
    SchemeHandlerAnswer answer;
    bool registers;
  };
  // The third field is GIO's answer: "" means it was asked and has no handler, nullopt that it was
  // not asked and has no say. A known answer that differs from our entry is enough to register
  // again, whichever of the two gives it.
  const std::vector<Case> cases = {
      {"first run: no file", {true, ours, ""}, true},
      {"xdg-mime names it, GIO has none", {true, ours, ""}, true},
      {"xdg-mime names it, GIO another", {true, ours, "other.desktop"}, true},
      {"xdg-mime missing, GIO has none", {false, "", ""}, true},
      {"both name it", {true, ours, ours}, false},
      {"xdg-mime missing, GIO names it", {false, "", ours}, false},
      {"GIO not asked", {true, ours, std::nullopt}, false},
  };
  // The cases share one data folder and depend on their order: the first writes the entry, and the
  // later ones find it unchanged, so only the answers decide there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    runner.ran.clear();
    bool done = false;
    registerDesktopUrlSchemeIfNeeded(
        {"/opt/zepo/zepo", "app.zepo.Test", &runner,
         [&c](std::function<void(SchemeHandlerAnswer)> reply) { reply(c.answer); }},
        [&] { done = true; });
    ASSERT_TRUE(runLoopUntil([&] { return done; }));
    EXPECT_EQ(runner.ran.empty(), !c.registers);
  }
}

TEST(DesktopEntry, TheRealQueryAnswersUnknownWithoutXdgMime) {
  TempDir data;
  ScopedEnvVar path("PATH", data / "nothing-here");
  std::optional<SchemeHandlerAnswer> answer;
  rt::LogCapture log;
  queryDesktopSchemeHandler([&](SchemeHandlerAnswer a) { answer = a; });
  // The answer comes through the main loop even when the tool is missing, so callers can rely on
  // the callback running after the call has returned.
  EXPECT_FALSE(answer) << "never inside the call";
  ASSERT_TRUE(runLoopUntil([&] { return answer.has_value(); }));
  EXPECT_FALSE(answer->known);
  EXPECT_TRUE(log.contains("package xdg-utils"));
}

TEST(DesktopEntry, RunningExecutableIsAbsolute) {
  std::string exe = runningExecutablePath();
  EXPECT_TRUE(g_path_is_absolute(exe.c_str()));
  // This is part of the test program's own name; renaming that program means changing it here.
  EXPECT_NE(exe.find("test_app_shell"), std::string::npos);
}

}  // namespace
}  // namespace zepo::shell
