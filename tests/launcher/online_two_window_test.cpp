// Online play in two real windows against the loopback game server, each
// window signed in as its own user (zepo_signed_in): alice opens
// a private Quelt table, bob joins it by its invite code (pasted from the
// lobby, where a tap copies it), alice starts the match with computers in the
// empty seats. At the table:
// - the profile sheet of another player, opened and closed (by its button
//   and by Escape), leaves both players seated in both windows (the sheet of
//   the other human still offers the human-only rows) and the table on
//   screen, not black;
// - the options menu offers "Voice Chat" and "Share Invite", and its sound
//   switch changes the stored preference;
// - the game server is killed and started again on the same port: both
//   windows say "This match is no longer available." and go home. The time
//   from the kill to each dialog is printed.
//
// With ZEPO_TABLE_SHOTS naming a folder the pictures are kept there.
#include <gtest/gtest.h>

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "table_window.hpp"

extern char** environ;

#if defined(ZEPO_SIGNED_IN_PATH) && defined(ZEPO_FAKESERVER_PATH)

namespace zepo::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// Two windows side by side on one display, each at the table's smallest
// comfortable size.
constexpr const char* kScreen = "2000x760";
constexpr const char* kWindowSize = "980x700";
constexpr int kSecondWindowX = 1010;

// A loopback server executable with its standard output in a file, where it
// says the address it listens on ("listening on http://127.0.0.1:PORT").
class LoopbackServer {
 public:
  ~LoopbackServer() { stop(); }

  // Starts `argv`; false when it exits or never says where it listens.
  ::testing::AssertionResult start(const std::vector<std::string>& argv, const fs::path& out) {
    out_ = out;
    std::error_code ignored;
    fs::remove(out_, ignored);
    std::vector<std::string> sh{"/bin/sh", "-c", "exec \"$@\" >\"$ZEPO_SERVER_OUT\"", "sh"};
    sh.insert(sh.end(), argv.begin(), argv.end());
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back("ZEPO_SERVER_OUT=" + out_.string());
    process_ = spawn(sh, env);
    if (!process_.pid) return ::testing::AssertionFailure() << "cannot start " << argv.front();
    static const std::regex listening("listening on http://127\\.0\\.0\\.1:([0-9]+)");
    std::smatch m;
    const bool up = waitFor([&] {
      if (waitpid(process_.pid, nullptr, WNOHANG) == process_.pid) {
        process_.pid = 0;
        return true;
      }
      const std::string text = readFile(out_.string());
      return std::regex_search(text, m, listening);
    }, 30000);
    if (!up || !process_.pid)
      return ::testing::AssertionFailure() << argv.front() << " did not start: " << readFile(process_.stderrPath);
    port_ = std::stoi(m[1].str());
    return ::testing::AssertionSuccess();
  }
  // Ends it at once, as a crash would.
  void kill() {
    if (!process_.pid) return;
    ::kill(process_.pid, SIGKILL);
    waitpid(process_.pid, nullptr, 0);
    process_.pid = 0;
  }
  void stop() { terminate(process_); }
  int port() const { return port_; }

 private:
  Process process_;
  fs::path out_;
  int port_ = 0;
};

class OnlineTwoWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!session_.start("", kScreen)) GTEST_SKIP() << session_.error();
    if (!hasProgram("xdotool")) GTEST_SKIP() << "needs xdotool";
    gchar* dir = g_dir_make_tmp("zepo-online-two-XXXXXX", nullptr);
    work_ = dir;
    g_free(dir);

    // No kicks: a player whose turns run out while the other window is
    // driven keeps the seat.
    gameArgs_ = {ZEPO_FAKESERVER_PATH, "--kick-after", "0", "--port"};
    ASSERT_TRUE(startGameServer(0));

    // The application's configuration: the assets with a .env of our own
    // that names the game server. No account service: zepo_signed_in signs
    // in through the account fake, which a configured service would replace.
    fs::create_directories(work_ / "assets");
    for (const auto& entry : fs::directory_iterator(fs::path(ZEPO_SOURCE_DIR) / "assets"))
      if (entry.path().filename() != ".env") fs::create_symlink(entry.path(), work_ / "assets" / entry.path().filename());
    const std::string game = "127.0.0.1:" + std::to_string(game_.port());
    std::ofstream(work_ / "assets/.env") << "GAME_WS_URL=ws://" << game << "/ws\n"
                                         << "GAME_HTTP_URL=http://" << game << "\n";
    const std::vector<std::string> env{"ZEPO_ASSETS_DIR=" + (work_ / "assets").string()};
    alice_ = std::make_unique<TableWindow>(session_, "quelt", kWindowSize, "alice", env);
    bob_ = std::make_unique<TableWindow>(session_, "quelt", kWindowSize, "bob", env);
    ASSERT_TRUE(alice_->launch({ZEPO_SIGNED_IN_PATH, "alice"}));
    ASSERT_TRUE(bob_->launch({ZEPO_SIGNED_IN_PATH, "bob"}));
    ASSERT_TRUE(alice_->place(kWindowSize, "home-play-online", 0, 0));
    ASSERT_TRUE(bob_->place(kWindowSize, "home-play-online", kSecondWindowX, 0));
  }

  void TearDown() override {
    alice_.reset();
    bob_.reset();
    game_.stop();
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  ::testing::AssertionResult startGameServer(int port) {
    auto argv = gameArgs_;
    argv.push_back(std::to_string(port));
    return game_.start(argv, work_ / "fakeserver.out");
  }

  // Each window's log and the keys it shows now.
  std::string logs() const {
    std::string text;
    for (const TableWindow* w : {alice_.get(), bob_.get()}) {
      text += "--- " + w->name() + "\n" + w->log() + "keys:";
      const json keys = w->keys();
      for (auto& [key, _] : keys.items()) text += " " + key;
      text += "\n";
    }
    return text;
  }

  // alice opens a private table, bob joins it by the code alice's lobby
  // copies, alice starts the match: both windows at the table.
  void seatBothAtATable() {
    TableWindow& a = *alice_;
    TableWindow& b = *bob_;
    ASSERT_TRUE(a.open("home-play-online", "online-start-quelt")) << logs();
    ASSERT_TRUE(a.open("online-start-quelt", "lobby-start")) << logs();
    ASSERT_TRUE(waitFor([&] {
      auto code = a.rect(a.keys(), "lobby-code");
      return code && code->width > 0;
    })) << "no invite code in alice's lobby\n" << logs();
    ASSERT_TRUE(b.open("home-play-online", "online-code-field")) << logs();
    // Two humans in alice's lobby: the note about bots filling the table goes.
    auto bothInLobby = [&] { return a.has("lobby-start") && !a.has("lobby-bots-note") && b.has("lobby-start"); };
    ASSERT_TRUE(waitFor([&] {
      if (b.has("online-code-field")) {
        a.click("lobby-code");  // copies the code
        b.click("online-code-field");
        b.press("ctrl+a");
        b.press("ctrl+v");
        b.click("online-join");
      }
      return waitFor(bothInLobby, 10000);
    })) << "bob did not join alice's table\n" << logs();
    a.shoot("lobby-two-humans");
    ASSERT_TRUE(a.open("lobby-start", a.key("hand"))) << logs();
    ASSERT_TRUE(waitFor([&] { return b.has(b.key("hand")); })) << logs();
  }

  // The seat in `w` whose profile sheet is a human's (the mute button and
  // the friend section are for humans only), opened and closed by its
  // button; empty when no other seat is a human's.
  static std::vector<std::string> humanSeats(TableWindow& w) {
    std::vector<std::string> humans;
    for (const auto& seat : w.otherSeats()) {
      if (!w.open(seat, "profile-dialog")) continue;
      if (w.has("profile-mute") || w.has("profile-add-friend")) humans.push_back(seat);
      w.click("profile-close");
      waitFor([&] { return !w.has("profile-dialog"); });
    }
    return humans;
  }

  // Both players are seated: each window shows the table and the other
  // human at it.
  void expectBothSeated(const std::string& after) {
    SCOPED_TRACE(after);
    alice_->expectTable(after);
    bob_->expectTable(after);
    EXPECT_EQ(humanSeats(*alice_).size(), 1u) << "alice does not see bob seated\n" << logs();
    EXPECT_EQ(humanSeats(*bob_).size(), 1u) << "bob does not see alice seated\n" << logs();
  }

  // The stored sound preference ("quelt:soundMuted") of `w`, as written.
  static std::string soundMuted(const TableWindow& w) {
    json prefs = json::parse(readFile(w.preferencesFile().string()), nullptr, false);
    if (!prefs.is_object() || !prefs.contains("quelt:soundMuted")) return "";
    return prefs["quelt:soundMuted"].dump();
  }

  PrivateSession session_;
  fs::path work_;
  LoopbackServer game_;
  std::vector<std::string> gameArgs_;
  std::unique_ptr<TableWindow> alice_, bob_;
};

TEST_F(OnlineTwoWindows, ProfileSheetAndOptionsKeepBothSeatedAndARestartedServerSendsBothHome) {
  ASSERT_NO_FATAL_FAILURE(seatBothAtATable());
  TableWindow& a = *alice_;
  TableWindow& b = *bob_;
  ASSERT_TRUE(a.answerPrompts());
  expectBothSeated("start");

  // bob's profile sheet in alice's window, closed by its button, then by
  // Escape; each time both are still seated.
  const auto bobSeats = humanSeats(a);
  ASSERT_EQ(bobSeats.size(), 1u) << logs();
  const std::string bobSeat = bobSeats.front();
  ASSERT_TRUE(a.open(bobSeat, "profile-dialog")) << logs();
  EXPECT_GT(a.shoot("profile-over-online-table"), 0.2) << "the sheet over a black window";
  ASSERT_TRUE(a.click("profile-close"));
  ASSERT_TRUE(waitFor([&] { return !a.has("profile-dialog"); }));
  expectBothSeated("profile closed");
  ASSERT_TRUE(a.open(bobSeat, "profile-dialog")) << logs();
  a.escape();
  ASSERT_TRUE(waitFor([&] { return !a.has("profile-dialog"); })) << "the sheet stays after Escape";
  expectBothSeated("profile escaped");

  // The options menu of an online table, and its sound switch.
  ASSERT_TRUE(a.open("options-button", "options-card")) << logs();
  EXPECT_TRUE(a.has("options-voice-row")) << "no Voice Chat row";
  EXPECT_TRUE(a.has("options-share")) << "no Share Invite row";
  EXPECT_GT(a.shoot("options-menu"), 0.2) << "the menu over a black window";
  const std::string before = soundMuted(a);
  ASSERT_TRUE(a.click("options-sound-switch"));
  EXPECT_TRUE(waitFor([&] { return soundMuted(a) != before && !soundMuted(a).empty(); }))
      << "the sound preference stayed " << before;
  std::printf("sound preference: %s -> %s\n", before.c_str(), soundMuted(a).c_str());
  a.escape();
  ASSERT_TRUE(waitFor([&] { return !a.has("options-card"); })) << "the menu stays after Escape";
  expectBothSeated("options closed");

  // The game server goes away and comes back on its port without the table.
  const int port = game_.port();
  const auto killed = Clock::now();
  game_.kill();
  ASSERT_TRUE(startGameServer(port)) << "the game server did not start again on port " << port;
  std::optional<double> seen[2];
  TableWindow* windows[2] = {&a, &b};
  const bool bothSaw = waitFor([&] {
    for (int i = 0; i < 2; ++i)
      if (!seen[i] && windows[i]->has("match-gone-dialog"))
        seen[i] = std::chrono::duration<double>(Clock::now() - killed).count();
    return seen[0] && seen[1];
  }, 120000);
  for (int i = 0; i < 2; ++i) {
    if (seen[i]) std::printf("%s: the match-gone dialog %.1f s after the server was killed\n",
                             windows[i]->name().c_str(), *seen[i]);
  }
  ASSERT_TRUE(bothSaw) << "a window never said the match is gone\n" << logs();
  for (TableWindow* w : windows) {
    SCOPED_TRACE(w->name());
    EXPECT_TRUE(w->has("match-gone-dialog-title"));
    // The dialog of a table the server no longer has (the same dialog also
    // tells of a refused resume).
    EXPECT_NE(w->log().find("the game server no longer has this match"), std::string::npos) << w->log();
    EXPECT_GT(w->shoot("match-gone"), 0.1) << "the dialog over a black window";
    ASSERT_TRUE(w->click("match-gone-dialog-ok"));
    EXPECT_TRUE(waitFor([&] { return !w->has("match-gone-dialog") && w->has("home-play-online"); }))
        << "not home after the dialog\n" << w->log();
    EXPECT_FALSE(w->has(w->key("hand"))) << "the table is still there";
    EXPECT_TRUE(waitFor([&] { return !w->has("home-continue"); })) << "home still offers the match that is gone";
  }
}

// A player removed for letting the clock run out is told so, and home no
// longer offers to continue that match.
TEST_F(OnlineTwoWindows, AKickedPlayerIsNotOfferedTheMatchAgain) {
  // The game server again on its port, now removing a player after one
  // turn the clock played, with short turns.
  const int port = game_.port();
  game_.kill();
  gameArgs_ = {ZEPO_FAKESERVER_PATH, "--kick-after", "1", "--turn-ms", "1500", "--port"};
  ASSERT_TRUE(startGameServer(port)) << "the game server did not start again on port " << port;

  TableWindow& a = *alice_;
  ASSERT_TRUE(a.open("home-play-online", "online-start-quelt")) << logs();
  ASSERT_TRUE(a.open("online-start-quelt", "lobby-start")) << logs();
  ASSERT_TRUE(a.open("lobby-start", a.key("hand"))) << logs();
  ASSERT_TRUE(waitFor([&] { return a.has("kicked-dialog"); }, 60000)) << "alice was never kicked\n" << logs();
  EXPECT_GT(a.shoot("kicked"), 0.1) << "the dialog over a black window";
  ASSERT_TRUE(a.click("kicked-dialog-ok"));
  ASSERT_TRUE(waitFor([&] { return !a.has("kicked-dialog") && a.has("home-play-online"); })) << logs();
  EXPECT_NE(a.log().find("is over (kicked)"), std::string::npos) << a.log();
  // Home draws without the continue card, and it does not come back.
  EXPECT_FALSE(a.has("home-continue")) << "home offers the match alice was kicked from";
  a.shoot("home-after-kick");
  EXPECT_FALSE(waitFor([&] { return a.has("home-continue"); }, 3000));
}

}  // namespace
}  // namespace zepo::test

#endif
