// An online table as its host opens it: the host hands the table the voice
// controller and preference, the friends controller, invite sharing, the
// sound preference and the share facility, and the seats' maps follow the
// live roster. At such a table the Options card offers Voice Chat and Share
// Invite, its sound switch writes the stored preference, and another seat's
// profile sheet has the mute button and the friend section.
#include <gtest/gtest.h>

#include "app/net/scripted_transport.hpp"
#include "app/online/match_controller.hpp"
#include "app/online/scripted_voice_rooms.hpp"
#include "app/session/online_sessions.hpp"
#include "app/social/friends.hpp"
#include "app/social/share_facility.hpp"
#include "app/social/share_texts.hpp"
#include "app/table/options_menu.hpp"
#include "app/table/profile_sheet.hpp"
#include "app/table/voice_chat_button.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "app/ui/navigator.hpp"
#include "app_online/voice_test_support.hpp"
#include "app_social/accounts_test_support.hpp"
#include "app_table/partial_frames.hpp"
#include "test_quelt_support.hpp"

namespace zepo::tablescreens {
namespace {

using game::Json;
using namespace std::chrono_literals;
using testing::TableHarness;

Json seatJson(int n, const std::string& userId, bool muted) {
  Json j = {{"seat", n}, {"userId", userId}, {"displayName", userId}, {"username", userId + "_name"}};
  j["muted"] = muted;
  return j;
}

void collectTexts(const ui::Node& node, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<const ui::Text*>(&node)) out.push_back(t->text());
  for (const auto& c : node.children()) collectTexts(*c, out);
}

template <class T>
T* findIn(ui::Node& node) {
  if (auto* c = dynamic_cast<T*>(&node)) return c;
  for (const auto& child : node.children())
    if (auto* c = findIn<T>(*child)) return c;
  return nullptr;
}

struct OnlineTableTest : TableHarness {
  bool shows(const std::string& text) {
    std::vector<std::string> texts;
    if (tree.root()) collectTexts(*tree.root(), texts);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }
  template <class T>
  T* findComponent() {
    return tree.root() ? findIn<T>(*tree.root()) : nullptr;
  }

  net::ScriptedTransport transport{sched};
  net::FixedAccessTokenSource tokens{true, std::string("user-token")};
  online::ScriptedVoiceRooms rooms{sched};
  online::fakes::ScriptedCredentials credentials{sched};
  shell::VoiceChatPreference voicePreference{sched, preferences};
  shell::SoundPreference sound{sched, preferences};
  social::RecordingShareFacility share{sched};
  social::AuthController auth{sched};
  zepo::test::RecordingHttpPoster http{sched};
  social::GameServerClient server{sched, http};
  social::FriendsController friends{sched, auth, server};
  std::shared_ptr<online::MatchController> match;

  ~OnlineTableTest() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    match.reset();
    sched.runUntilIdle();
  }

  void serverSends(const Json& m) {
    transport.channel()->serverSend(m);
    sched.runUntilIdle();
  }
  void lobby(Json seats) {
    serverSends({{"type", "lobby_update"}, {"matchId", "m1"}, {"inviteCode", "AB12"}, {"seat", 0}, {"seats", seats}});
  }

  // A table in its lobby with another human at seat 1.
  PlayerHostOptions onlineOptions(session::GameType game) {
    online::MatchServices services{sched, transport, tokens, rooms, credentials, lifecycle};
    services.serverConfig = [] {
      net::GameServerConfig c;
      c.url = "ws://game.test/ws";
      c.httpBase = [] { return std::string("http://game.test"); };
      c.urlWithClient = [] { return std::string("ws://game.test/ws?client=desktop"); };
      return c;
    };
    match = online::MatchController::create(services, voicePreference);
    match->session().start();
    sched.runUntilIdle();
    serverSends({{"type", "authed"}});
    lobby(Json::array({seatJson(0, "me", false), seatJson(1, "u2", false)}));
    PlayerHostOptions o;
    o.scheduler = &sched;
    o.matchController = match;
    o.voicePreference = &voicePreference;
    o.friendsController = &friends;
    o.sound = &sound;
    o.share = &share;
    auto& s = match->session();
    if (game == session::GameType::boli)
      o.onlineSession = std::make_shared<session::OnlineBoliSession>(sched, s, s.inviteCode(), "m1", 0);
    else
      o.onlineSession = std::make_shared<session::OnlineQueltSession>(sched, s, s.inviteCode(), "m1", 0);
    return o;
  }

  template <class Host>
  void expectEverythingHandedOver(session::GameType game) {
    auto host = std::make_shared<Host>(onlineOptions(game));
    mount(host);
    settle(50);
    ASSERT_NE(host->screen(), nullptr);
    const TableScreenOptions& t = host->screen()->config();
    EXPECT_EQ(t.voiceChat, &match->voice());
    EXPECT_EQ(t.voicePreference, &voicePreference);
    EXPECT_EQ(t.friends, &friends);
    EXPECT_EQ(t.sound, &sound);
    EXPECT_EQ(t.share, &share);
    EXPECT_EQ(t.mode, SessionMode::online);
    EXPECT_FALSE(t.onRestart);
    EXPECT_EQ(t.seatUserIds, (std::map<int, std::string>{{0, "me"}, {1, "u2"}}));
    EXPECT_EQ(t.seatMuted, (std::map<int, bool>{{0, false}, {1, false}}));
    ASSERT_TRUE(t.onShareInvite);
    t.onShareInvite();
    sched.runUntilIdle();
    ASSERT_EQ(share.requests.size(), 1u);
    EXPECT_EQ(share.requests[0].text, social::matchInviteShareMessage("AB12"));

    // The roster changes while the table is up: the seats' maps follow.
    lobby(Json::array({seatJson(0, "me", false), seatJson(1, "u2", true), seatJson(2, "u3", false)}));
    settle(50);
    EXPECT_EQ(host->screen()->config().seatUserIds, (std::map<int, std::string>{{0, "me"}, {1, "u2"}, {2, "u3"}}));
    EXPECT_EQ(host->screen()->config().seatMuted, (std::map<int, bool>{{0, false}, {1, true}, {2, false}}));
    tree.setRoot(nullptr);
    tree.flushLayout();
    share.requests.clear();
  }

  // An online table over `port`, with what the online host hands its
  // screen, pushed on a navigator and settled.
  std::shared_ptr<PlayerGameScreen> pushOnlineTable(testing::ScriptedPort& port) {
    PlayerGameScreenConfig config;
    static_cast<TableScreenOptions&>(config) = TableScreenOptions{};
    config.scheduler = &sched;
    config.port = &port;
    config.mode = SessionMode::online;
    config.voiceChat = &match->voice();
    config.voicePreference = &voicePreference;
    config.friends = &friends;
    config.sound = &sound;
    config.share = &share;
    config.onShareInvite = [] {};
    config.seatUserIds = {{0, "u0"}, {1, "me"}};
    config.seatUsernames = {{0, "ada"}, {1, "bo"}};
    config.seatMuted = {{0, false}, {1, false}};
    auto screen = std::make_shared<PlayerGameScreen>(config);
    auto nav = ui::make<ui::Navigator>(sched);
    mount(nav);
    nav->push(ui::make<ui::PageRoute>([screen] { return screen; })).ignore();
    settle(400);
    return screen;
  }
};

TEST_F(OnlineTableTest, TheHostHandsBothTablesEverythingAndTheSeatsFollowTheRoster) {
  {
    SCOPED_TRACE("quelt");
    expectEverythingHandedOver<QueltPlayerHost>(session::GameType::quelt);
  }
  match.reset();
  sched.runUntilIdle();
  {
    SCOPED_TRACE("boli");
    expectEverythingHandedOver<BoliPlayerHost>(session::GameType::boli);
  }
}

// The online table itself, over a scripted port with the options its host
// gives: the Options card, the sound switch and another seat's sheet.
TEST_F(OnlineTableTest, OptionsAndProfileSheetAtAnOnlineTable) {
  auto options = onlineOptions(session::GameType::quelt);
  testing::ScriptedPort port;
  auto screen = pushOnlineTable(port);
  port.snapshot(testing::payloadOf(testing::midRoundView()));
  settle(100);

  ASSERT_TRUE(tap(table::GameOptionsButton::kKey));
  settle(100);
  EXPECT_TRUE(shows("Voice Chat"));
  EXPECT_TRUE(shows("Share Invite"));
  EXPECT_TRUE(shows("Quit to Home"));
  EXPECT_FALSE(shows("Restart Match"));
  const bool mutedBefore = sound.muted();
  ASSERT_TRUE(tap(table::OptionsMenu::kSoundSwitchKey));
  settle(100);
  EXPECT_EQ(sound.muted(), !mutedBefore);
  screen->closeMenu();
  settle(100);

  // Seat 0 is another human with an account: mute and friend section.
  ASSERT_TRUE(tap(quelt_keys::seat(0)));
  settle(400);
  auto* dialog = findComponent<table::PlayerProfileDialog>();
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->showsMute());
  EXPECT_TRUE(dialog->showsFriendSection());
  EXPECT_TRUE(hasKey(table::PlayerProfileDialog::kMuteKey));
  EXPECT_TRUE(hasKey(table::PlayerProfileDialog::kAddFriendKey));
  ASSERT_TRUE(tap(table::PlayerProfileDialog::kCloseKey));
  settle(400);
  EXPECT_EQ(findComponent<table::PlayerProfileDialog>(), nullptr);
  EXPECT_TRUE(hasKey(quelt_keys::kHand));
  // The table goes before its port.
  tree.setRoot(nullptr);
  tree.flushLayout();
  (void)options;
}

// An online table waiting on another human's 30 s clock, the voice button
// shown: for ten seconds only the turn ring moves. Its steps are the only
// frames (none for the voice button or anything else, nothing kept on the
// frame clock), each repaints a few pixels round the arc's end, and the
// window stays what a whole repaint shows (but where a step's edge cuts the
// seat's round picture).
TEST_F(OnlineTableTest, AnOnlineTableWaitingOnAClockRepaintsOnlyTheRingsSteps) {
  auto options = onlineOptions(session::GameType::quelt);
  testing::ScriptedPort port;
  pushOnlineTable(port);
  auto payload = testing::payloadOf(testing::midRoundView());
  payload.turn = session::TurnInfo{1, 0, session::TurnPhase::awaitingMove, sched.nowEpochMs() + 30000, 30000};
  port.snapshot(payload);
  settle(2000);
  ASSERT_TRUE(tree.rectOf(table::VoiceChatButton::kKey).has_value()) << "the voice button shows";

  table::test_support::PartialFrames frames(tree, tree.size());
  frames.frame();
  tree.clearFrameRequest();
  int repaints = 0, tickingSlices = 0;
  double largest = 0;
  for (int ms = 0; ms < 10000; ms += 10) {
    sched.advance(10ms);
    if (ticker.activeCount() > 0) ++tickingSlices;
    if (!tree.frameRequested()) continue;
    const auto painted = frames.frame();
    tree.clearFrameRequest();
    ASSERT_FALSE(frames.lastWasFull()) << ms;
    if (painted.empty()) continue;
    ++repaints;
    largest = std::max(largest, table::test_support::PartialFrames::area(painted));
    if (repaints % 10 == 0) {
      // A step's edge cuts the seat's round picture under the ring.
      ASSERT_LE(frames.differenceFromFullRepaint(), table::test_support::kClipPathEdgeLevels) << ms;
    }
  }
  EXPECT_EQ(tickingSlices, 0);
  // Half a pixel along a ring of about 50 to 70 px a step: 5 to 15 a second.
  EXPECT_GE(repaints, 50);
  EXPECT_LE(repaints, 150);
  EXPECT_LE(largest, 16 * 16);
  tree.setRoot(nullptr);
  tree.flushLayout();
  (void)options;
}

}  // namespace
}  // namespace zepo::tablescreens
