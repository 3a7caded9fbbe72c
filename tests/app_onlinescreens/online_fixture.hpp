// The pages of online play in a headless tree in virtual time, against a
// scripted game server: a signed-in user (the account fake), the app-wide
// objects on an in-memory preference store, and a root navigator.
#pragma once

#include <gtest/gtest.h>

#include "app/net/scripted_transport.hpp"
#include "app/online/match_banners.hpp"
#include "app/online/scripted_voice_rooms.hpp"
#include "app/onlinescreens/multiplayer_entry.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "app/ui/navigator.hpp"
#include "app_online/voice_test_support.hpp"
#include "app_screens/screen_harness.hpp"

namespace zepo::testing {

using game::Json;

inline Json lobbySeatJson(int n, const std::string& userId, bool bot = false) {
  Json j = {{"seat", n}, {"userId", userId}, {"username", userId}, {"displayName", userId}, {"avatarId", "male_1"}};
  if (bot) j["isBot"] = true;
  return j;
}

struct OnlineFixture : ScreenHarness {
  OnlineFixture()
      : transport(sched), tokens(true, std::string("token-a")), rooms(sched), credentials(sched), lifecycle(sched),
        store(sched), tableBackground(sched, store), avatar(sched, store), voice(sched, store), saved(sched, store),
        auth(sched), profile(sched, auth) {
    client = std::make_shared<social::FakeSupabaseClient>(sched);
    scopedClient = std::make_unique<social::ScopedSupabaseClient>(client);
  }
  // The pages, the hosts' options and the matches go first, and the work
  // their ends queued runs while the transport is still here.
  ~OnlineFixture() override {
    tree.setRoot(nullptr);
    if (nav) nav->removeObserver(&online::matchRouteObserver());
    nav.reset();
    hostOptions = {};
    matches.clear();
    sched.runUntilIdle();
  }

  void signIn(bool signedIn = true) {
    if (signedIn) client->storedSession = social::AuthSession{"token-a", "user-a", std::nullopt};
    client->initialize({}).ignore();
    auth.start().ignore();
    sched.runUntilIdle();
  }

  online::MatchServices services() {
    return online::MatchServices{sched, transport, tokens, rooms, credentials, lifecycle, crashes, [] {
                                   net::GameServerConfig c;
                                   c.url = "ws://game.test/ws";
                                   c.httpBase = [] { return std::string("http://game.test"); };
                                   c.urlWithClient = [] { return std::string("ws://game.test/ws?client=desktop"); };
                                   return c;
                                 }};
  }

  // The root navigator with a home page, the entry pushed above it; then
  // `settleMs` of virtual time pass.
  void openEntry(onlinescreens::EntryRequest request = {}, int settleMs = 1000) {
    play.scheduler = &sched;
    play.newMatch = [this] {
      std::shared_ptr<online::MatchController> m = online::MatchController::create(services(), voice);
      matches.push_back(m);
      return m;
    };
    play.auth = &auth;
    play.profile = &profile;
    play.tableBackground = &tableBackground;
    play.avatar = &avatar;
    play.voice = &voice;
    play.savedMatches = &saved;
    play.copyText = [this](const std::string& t) {
      copied.push_back(t);
      return rt::makeReadyFuture(sched);
    };
    play.gameHost = [this](session::GameType game, tablescreens::PlayerHostOptions o) -> ui::NodePtr {
      hostGame = game;
      hostOptions = o;
      auto page = ui::make<ui::SizedBox>(0.0, 0.0);
      page->setKey("test-game-host");
      return page;
    };
    nav = ui::make<ui::Navigator>(sched);
    nav->addObserver(&online::matchRouteObserver());
    auto home = ui::make<ui::SizedBox>(0.0, 0.0);
    home->setKey("test-home");
    nav->push(ui::make<ui::PageRoute>([home]() -> ui::NodePtr { return home; }, false, "home")).ignore();
    mount(nav);
    settle();
    request.onBack = [this] { nav->pop(); };
    entryRequest = request;
    nav->push(ui::make<ui::PageRoute>(
                  [this]() -> ui::NodePtr { return ui::make<onlinescreens::MultiplayerEntry>(play, entryRequest); },
                  false, "entry"))
        .ignore();
    settle(settleMs);
  }

  // Signed in, the saved Quelt match `matchId` (code "ZZ99", seat 2) is
  // resumed from the entry and the server takes the token: the rejoin has
  // gone out. Call it under ASSERT_NO_FATAL_FAILURE.
  void resumeSavedMatch(const std::string& matchId) {
    signIn();
    saved.remember(session::GameType::quelt, "ZZ99", matchId, 2).ignore();
    sched.runUntilIdle();
    onlinescreens::EntryRequest r;
    r.savedMatch = saved.matches().at(0);
    openEntry(r);
    authenticate();
    settle();
    ASSERT_EQ(ch()->sentOfType("join").size(), 1u) << "the rejoin";
  }

  std::shared_ptr<net::ScriptedChannel> ch() { return transport.channel(); }
  void server(const Json& m) {
    ch()->serverSend(m);
    sched.runUntilIdle();
    settle(50);
  }
  // The server accepts the connection and the token.
  void authenticate() {
    sched.runUntilIdle();
    ASSERT_TRUE(ch());
    server({{"type", "authed"}});
  }
  std::string textOf(const std::string& key) {
    auto* n = dynamic_cast<ui::Text*>(tree.findByKey(key));
    return n ? n->text() : std::string("<no text at ") + key + ">";
  }
  std::vector<std::string> sentTypes() {
    std::vector<std::string> out;
    for (const Json& m : ch()->sent())
      if (m.value("type", "") != "ping") out.push_back(m.value("type", ""));
    return out;
  }

  net::ScriptedTransport transport;
  net::FixedAccessTokenSource tokens;
  online::ScriptedVoiceRooms rooms;
  online::fakes::ScriptedCredentials credentials;
  online::AppLifecycle lifecycle;
  online::RecordingCrashCapture crashes;
  platform::MemoryPreferenceStore store;
  shell::TableBackgroundPreference tableBackground;
  shell::UserAvatarPreference avatar;
  shell::VoiceChatPreference voice;
  social::LastOnlineMatch saved;
  std::shared_ptr<social::FakeSupabaseClient> client;
  std::unique_ptr<social::ScopedSupabaseClient> scopedClient;
  social::AuthController auth;
  social::ProfileController profile;
  onlinescreens::OnlinePlay play;
  onlinescreens::EntryRequest entryRequest;
  std::shared_ptr<ui::Navigator> nav;
  std::vector<std::shared_ptr<online::MatchController>> matches;
  std::vector<std::string> copied;
  std::optional<session::GameType> hostGame;
  tablescreens::PlayerHostOptions hostOptions;
};

}  // namespace zepo::testing
