// A whole online match through the real game host and table screen against
// the loopback game server: a headless tree on the real GLib main loop, an
// automatic user tapping keyed rectangles (cards, the cut, the trump), and a
// dropped connection in the middle. Bounded in real time.
#include <gtest/gtest.h>

#include <glib.h>

#include <regex>

#include "app/net/soup_transport.hpp"
#include "app/online/match_banners.hpp"
#include "app/online/match_notices.hpp"
#include "app/online/voice_services.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/glib_scheduler.hpp"
#include "app/rt/log.hpp"
#include "app/session/online_sessions.hpp"
#include "app/tablescreens/player_host.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/node.hpp"
#include "app/ui/widgets.hpp"
#include "tools/devtoken/dev_token.hpp"
#include "tools/fakeserver/fake_server.hpp"

using namespace zepo;

namespace {

// How long a wait for a state may take before the test fails: only a bound,
// generous so that a loaded machine or a sanitizer build is slow, not failing.
constexpr int kPatienceSeconds = 90;

bool pumpUntil(const std::function<bool()>& done, int seconds = kPatienceSeconds) {
  const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
  guint tick = g_timeout_add(5, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
  return done();
}

// An access token of the loopback account server for `userId`.
std::string accessToken(const std::string& userId) {
  devtoken::TokenClaims claims;
  claims.subject = userId;
  claims.issuedAt = devtoken::nowEpochSeconds();
  claims.expiresAt = claims.issuedAt + 3600;
  return devtoken::sign(claims, devtoken::secretFromEnvironment());
}

struct NoCredentials : online::VoiceCredentialsSource {
  explicit NoCredentials(rt::Scheduler& s) : s_(s) {}
  rt::Future<online::VoiceCredentials> fetch(const std::string&) override {
    return rt::makeFailedFuture<online::VoiceCredentials>(s_, std::make_exception_ptr(std::runtime_error("none")));
  }
  rt::Scheduler& s_;
};

struct OnlineMatchRun : ::testing::Test {
  OnlineMatchRun()
      : server(std::make_unique<fakeserver::FakeServer>(options())), transport(sched),
        tokens(true, accessToken("player-a")), credentials(sched), rooms(sched), lifecycle(sched), store(sched),
        voicePref(sched, store) {
    server->start();
    ui::setAnimationsDisabled(true);
  }
  ~OnlineMatchRun() override {
    tree.setRoot(nullptr);
    host.reset();
    nav.reset();
    session.reset();
    // The match's end goes on asynchronously (voice left, quit sent, socket
    // closed): let it finish while the scheduler and the transport are here,
    // until the server has let the table go and nothing is left to run.
    if (match) {
      rt::Future<void> ended = match->end();
      match.reset();
      pumpUntil([&] { return ended.ready() && server->tableCount() == 0; });
    }
    for (int i = 0; i < 1000 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
    ui::setAnimationsDisabled(false);
  }
  static fakeserver::FakeServerOptions options() {
    fakeserver::FakeServerOptions o;
    o.enginePath = ZEPO_ENGINE_PATH;
    o.botLevel = 1;
    o.botDelayMs = 0;
    o.turnMs = 60000;
    o.kickAfterTimeouts = 0;
    return o;
  }
  online::MatchServices services() {
    return online::MatchServices{sched, transport, tokens, rooms, credentials, lifecycle, online::defaultCrashCapture(),
                                 [this] {
                                   net::GameServerConfig c;
                                   c.url = server->wsUrl();
                                   c.httpBase = [this] { return server->httpBase(); };
                                   c.urlWithClient = [this] { return server->wsUrl() + "?client=desktop"; };
                                   return c;
                                 }};
  }
  template <class T>
  T await(rt::Future<T> f) {
    EXPECT_TRUE(pumpUntil([&] { return f.ready(); }));
    EXPECT_TRUE(f.succeeded());
    return f.value();
  }
  void press(const ui::Point& p) {
    for (auto kind : {ui::PointerKind::down, ui::PointerKind::up}) {
      ui::PointerEvent e;
      e.kind = kind;
      e.position = p;
      e.time = sched.monotonic();
      e.buttons = kind == ui::PointerKind::up ? 0 : 1;
      tree.dispatchPointer(e);
    }
    tree.flushLayout();
  }
  // One step of the automatic user: the cut, the trump, or the next card of
  // the hand tapped twice (illegal taps do nothing).
  void autoUserStep() {
    tree.flushLayout();
    const std::string keys = tree.keyedRectsJson();
    const game::Json all = game::Json::parse(keys);
    std::vector<std::string> cards;
    for (auto it = all.begin(); it != all.end(); ++it) {
      const std::string k = it.key();
      const game::Json& r = it.value();
      const ui::Point centre{r["left"].get<double>() + r["width"].get<double>() / 2,
                             r["top"].get<double>() + r["height"].get<double>() / 2};
      if (std::regex_match(k, std::regex("cut-deck-[0-9]+"))) {
        press({centre.x, r["top"].get<double>() + 3});
        return;
      }
      if (std::regex_search(k, std::regex("-(spades|hearts|diamonds|clubs)$")) && k.rfind("hand", 0) != 0) {
        press(centre);
        return;
      }
      if (k.rfind("hand-face-", 0) == 0) cards.push_back(k);
      if (k.size() > 4 && k.compare(k.size() - 4, 4, "-bid") == 0) bid = k;
      if (k.size() > 5 && k.compare(k.size() - 5, 5, "-pass") == 0) pass = k;
    }
    // Bidding: the lowest bid first, a pass when that went nowhere.
    if (!bid.empty() && !pass.empty()) {
      auto r = tree.rectOf(++bids % 2 == 1 ? bid : pass);
      bid.clear();
      pass.clear();
      if (r) press(r->center());
      return;
    }
    if (cards.empty()) return;
    const std::string& k = cards[nextCard++ % cards.size()];
    auto r = tree.rectOf(k);
    if (!r) return;
    press({r->center().x, r->top + 12});
    press({r->center().x, r->top + 12});
  }

  std::unique_ptr<fakeserver::FakeServer> server;
  rt::GlibScheduler sched;
  ui::SchedulerTicker ticker{sched, std::chrono::milliseconds(16)};
  ui::ScopedTicker scopedTicker{ticker};
  ui::Tree tree{&ticker, &sched};
  net::SoupTransport transport;
  net::FixedAccessTokenSource tokens;
  NoCredentials credentials;
  online::UnavailableVoiceRooms rooms;
  online::AppLifecycle lifecycle;
  platform::MemoryPreferenceStore store;
  shell::VoiceChatPreference voicePref;
  std::shared_ptr<online::MatchController> match;
  std::shared_ptr<session::GameSession> session;
  std::shared_ptr<ui::Navigator> nav;
  std::shared_ptr<ui::Node> host;
  std::size_t nextCard = 0;
  std::string bid, pass;
  int bids = 0;

  // Plays the match that `host` shows until `bannerKey` appears, dropping
  // the user's connection once after 20 moves; checks the move log and that
  // the user made more than `fewestUserMoves` moves by tapping.
  void playToTheEnd(const std::string& bannerKey, int seconds, int fewestUserMoves) {
    bool dropped = false;
    std::size_t movesAtDrop = 0;
    bool sawReconnecting = false;
    // The reconnecting banner is looked for after every event, so that a
    // quick reconnection cannot slip between two looks.
    auto iterate = [&](bool block) {
      g_main_context_iteration(nullptr, block);
      tree.flushLayout();
      if (tree.rectOf(online::kConnectionBannerKey)) sawReconnecting = true;
    };
    const gint64 deadline = g_get_monotonic_time() + seconds * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline && !tree.rectOf(bannerKey)) {
      for (int i = 0; i < 5; ++i) iterate(false);
      autoUserStep();
      // The user's pace: a step every 20 ms, with what comes in between
      // handled as it comes.
      bool paced = false;
      GSource* pace = g_timeout_source_new(20);
      g_source_set_callback(
          pace, [](gpointer done) -> gboolean { return *static_cast<bool*>(done) = true, G_SOURCE_REMOVE; }, &paced,
          nullptr);
      g_source_attach(pace, nullptr);
      while (!paced) iterate(true);
      g_source_unref(pace);
      if (!dropped && server->acceptedMoves().size() > 20) {
        dropped = true;
        movesAtDrop = server->acceptedMoves().size();
        server->dropConnection("player-a");
      }
    }
    ASSERT_TRUE(tree.rectOf(bannerKey).has_value()) << "no match banner; moves " << server->acceptedMoves().size();
    EXPECT_TRUE(dropped);
    EXPECT_TRUE(sawReconnecting);
    EXPECT_GT(server->acceptedMoves().size(), movesAtDrop);
    const auto& moves = server->acceptedMoves();
    int humanMoves = 0;
    for (std::size_t i = 0; i < moves.size(); ++i) {
      if (i > 0) {
        EXPECT_EQ(moves[i].firstSeq, moves[i - 1].lastSeq + 1);
      }
      if (moves[i].by == "human") ++humanMoves;
    }
    // The user's own moves came from taps (the clock never ran out: 60 s turns).
    EXPECT_GT(humanMoves, fewestUserMoves);
    EXPECT_TRUE(std::none_of(moves.begin(), moves.end(), [](const auto& m) { return m.by == "clock"; }));
  }

  // A table of `game` created and started by the user, shown by its host.
  // With `homeBelow` the table's page goes over a first page, as in the
  // application.
  template <class Host, class Session>
  void openHost(session::GameType game, bool homeBelow = false) {
    match = online::MatchController::create(services(), voicePref);
    auto& controller = match->session();
    controller.start();
    await(controller.create(game, "male_1", std::string("Ana")));
    await(controller.startMatch());
    ASSERT_TRUE(pumpUntil([&] { return controller.phase() == net::MatchPhase::playing && controller.seat(); }));
    tablescreens::PlayerHostOptions o;
    o.scheduler = &sched;
    o.matchController = match;
    o.voicePreference = &voicePref;
    o.onlineSession = std::make_shared<Session>(sched, controller, controller.inviteCode(), *controller.matchId(),
                                                *controller.seat());
    o.onExit = [this] { exited = true; };
    o.onMatchGone = [this] { ++goneReports; };
    nav = ui::make<ui::Navigator>(sched);
    if (homeBelow) {
      auto home = ui::make<ui::SizedBox>(10.0, 10.0);
      home->setKey("test-home");
      nav->push(ui::make<ui::PageRoute>([home]() -> ui::NodePtr { return home; }, false, "home")).ignore();
    }
    host = ui::make<Host>(o);
    nav->push(ui::make<ui::PageRoute>([this]() -> ui::NodePtr { return host; }, false, "game")).ignore();
    tree.setSize({1280, 720});
    tree.setRoot(nav);
    tree.flushLayout();
  }
  bool exited = false;
  int goneReports = 0;
};

TEST_F(OnlineMatchRun, AQueltMatchPlaysToItsEndThroughTheTableAndSurvivesADrop) {
  openHost<tablescreens::QueltPlayerHost, session::OnlineQueltSession>(session::GameType::quelt);
  playToTheEnd("quelt-banner", 240, 5);
  EXPECT_FALSE(exited);
}

TEST_F(OnlineMatchRun, ABoliMatchPlaysToItsEndThroughTheTableAndSurvivesADrop) {
  openHost<tablescreens::BoliPlayerHost, session::OnlineBoliSession>(session::GameType::boli);
  // A Boli hand ends as soon as its bid is decided, so some deals leave the
  // user only a few turns before the banner.
  playToTheEnd("boli-banner", 420, 0);
  EXPECT_FALSE(exited);
}

// Escape at an online table closes its menu and nothing else: the match and
// the seat stay. With no menu open it leaves the match as the menu's Quit
// does.
TEST_F(OnlineMatchRun, TheBackActionClosesTheTableMenuAndKeepsTheSeat) {
  openHost<tablescreens::QueltPlayerHost, session::OnlineQueltSession>(session::GameType::quelt, true);
  auto shown = [&](const char* key) {
    tree.flushLayout();
    return tree.rectOf(key).has_value();
  };
  ASSERT_TRUE(pumpUntil([&] {
    if (auto button = tree.rectOf("options-button"); button && !tree.rectOf("options-card")) press(button->center());
    return shown("options-card");
  }));
  EXPECT_TRUE(nav->handleBack());
  ASSERT_TRUE(pumpUntil([&] { return !shown("options-card"); }));
  EXPECT_TRUE(shown("quelt-root")) << "the table's page went with the menu";
  EXPECT_TRUE(shown("quelt-hand"));
  EXPECT_FALSE(exited);
  EXPECT_FALSE(match->ended());
  EXPECT_EQ(match->session().phase(), net::MatchPhase::playing);

  EXPECT_TRUE(nav->handleBack());
  EXPECT_TRUE(pumpUntil([&] { return exited; })) << "the back action did not leave the match";
}

TEST_F(OnlineMatchRun, AServerRestartMidMatchSaysTheMatchIsGoneAndLeavesTheTable) {
  openHost<tablescreens::QueltPlayerHost, session::OnlineQueltSession>(session::GameType::quelt);
  const gint64 playing = g_get_monotonic_time() + 20 * G_USEC_PER_SEC;
  while (server->acceptedMoves().size() < 4 && g_get_monotonic_time() < playing) {
    for (int i = 0; i < 5; ++i) g_main_context_iteration(nullptr, FALSE);
    autoUserStep();
    g_usleep(20000);
  }
  ASSERT_GE(server->acceptedMoves().size(), 4u);

  // The server goes down and comes back on the same port without the table.
  const unsigned port = server->port();
  server->dropConnections();
  server.reset();
  fakeserver::FakeServerOptions again = options();
  again.port = port;
  server = std::make_unique<fakeserver::FakeServer>(again);
  server->start();
  const gint64 restarted = g_get_monotonic_time();
  ASSERT_TRUE(pumpUntil(
      [&] {
        tree.flushLayout();
        return exited && tree.rectOf(online::kMatchGoneDialogKey).has_value();
      },
      30))
      << "the table never said that its match is gone";
  EXPECT_LT(g_get_monotonic_time() - restarted, 30 * G_USEC_PER_SEC);
  auto* title = dynamic_cast<ui::Text*>(tree.findByKey("match-gone-dialog-title"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), online::kMatchGoneTitle);
  EXPECT_TRUE(match->session().matchGone().has_value());
  EXPECT_EQ(goneReports, 1) << "the saved match must be forgotten once";
}

}  // namespace
