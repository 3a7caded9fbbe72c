// The offline game hosts: session choice, draft saves on pause, teardown and
// exit, analytics, rejection toasts, quitting and the route pushed over them.
#include <gtest/gtest.h>

#include "app/table/options_menu.hpp"
#include "app/tablescreens/boli_table_screen.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/offscreen.hpp"
#include "app/ui/widgets.hpp"
#include "test_quelt_support.hpp"

namespace zepo::tablescreens {
namespace {

using testing::AutoUserLog;
using testing::TableHarness;
using std::chrono::milliseconds;

// Runs the offline Quelt and Boli hosts on a virtual clock and checks what reaches the world
// around them: drafts in the store, analytics events, exits, toasts and the lifetime of session
// and screen. A test builds a host from hostOptions(), mounts it directly or through a navigator,
// and lets time pass with settle(). Taking the root away and flushing the layout is what unmounts
// a host, so checks on teardown and the final draft come after both calls. Tests that need the
// user's turn get there with playUntilHandEnabled().
struct PlayerHostTest : TableHarness {
  // Plays as the automatic user until the hand is enabled (the user's card
  // is asked for); false when that does not happen in time.
  bool playUntilHandEnabled(PlayerGameScreen& screen, int maxSteps = 5000) {
    AutoUserLog log;
    for (int i = 0; i < maxSteps; ++i) {
      // Both are needed: the hand must accept a card and the event player must let the user act.
      if (screen.hand().config().enabled && screen.eventPlayer().canAct()) return true;
      // When the step reports that it did nothing, time moves on by 100 ms. With 5000 tries that
      // adds at most 500 seconds of virtual waiting.
      if (!testing::autoUserStep(*this, screen, log, false, true)) settle(100);
    }
    return false;
  }
  // Searches from the newest event back and returns null if there is none. The pointer leads into
  // the sink's own list, so read it before more events are recorded.
  const shell::RecordingAnalyticsSink::Event* lastEvent(const std::string& name) const {
    for (auto it = analytics.events.rbegin(); it != analytics.events.rend(); ++it)
      if (it->name == name) return &*it;
    return nullptr;
  }
};

TEST(PlayerHostToast, RejectionTexts) {
  struct Case {
    std::optional<std::string> error;
    std::string reason;
    std::string text;
  };
  // The error text wins once trimmed. A blank or absent one falls back to the reason, where
  // "stale" has its own wording and the other reasons tried here give "Illegal move."
  for (const Case& c : {Case{"  Not your turn \n", "illegal", "Not your turn"}, Case{"   ", "stale", "Action was out of date."},
                        Case{std::nullopt, "stale", "Action was out of date."},
                        Case{std::nullopt, "illegal", "Illegal move."}, Case{"", "other", "Illegal move."}}) {
    session::MatchRejection r;
    r.requestId = "1";
    r.reason = c.reason;
    r.error = c.error;
    EXPECT_EQ(rejectionToastText(r), c.text);
  }
}

TEST_F(PlayerHostTest, StartPauseTeardownAndDraft) {
  // The host creates its session when constructed, so the seed has to come first.
  testing::seedEngine(11);
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  const auto* started = lastEvent("game_started");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->properties, (shell::AnalyticsProperties{{"game_type", "quelt"}, {"mode", "offline"}, {"ai_level", 3}}));
  // While mounted, the host holds the store's exit slot, but nothing is saved until a pause, an
  // exit or the teardown.
  EXPECT_TRUE(store.hasExitFlush());
  EXPECT_FALSE(store.draft().has_value());

  // Two pauses save twice, each with the time of the save.
  lifecycle.pause();
  ASSERT_TRUE(store.draft().has_value());
  EXPECT_EQ(store.draft()->savedAt, sched.nowEpochMs());
  // Stays usable after the unmount below, because the test's own pointer keeps the host, and with
  // it the session, alive.
  auto& session = host->core().session();
  ASSERT_EQ(store.draft()->players.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(store.draft()->players[i].toPlayer(), session.players()[i]);
  EXPECT_EQ(store.draft()->players[0].name, "Ada");
  // Moves the clock so that the second save must carry a later time than the first; a skipped save
  // would show.
  settle(5000);
  lifecycle.pause();
  EXPECT_EQ(store.draft()->savedAt, sched.nowEpochMs());

  // The route goes away: saved once more, session disposed, slot released.
  settle(1000);
  tree.setRoot(nullptr);
  tree.flushLayout();
  EXPECT_TRUE(host->core().tornDown());
  EXPECT_TRUE(session.disposed());
  EXPECT_FALSE(store.hasExitFlush());
  auto savedAt = store.draft()->savedAt;
  EXPECT_EQ(savedAt, sched.nowEpochMs());
  EXPECT_EQ(store.draft()->match, session.match().toJson());
  // A pause after teardown saves nothing.
  settle(2000);
  lifecycle.pause();
  EXPECT_EQ(store.draft()->savedAt, savedAt);
}

TEST_F(PlayerHostTest, TheEventPlayerStandsStillWhileTheAppIsPaused) {
  testing::seedEngine(5);
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(10);
  ASSERT_NE(host->screen(), nullptr);
  auto& player = host->screen()->eventPlayer();
  // Waits up to 500 x 10 ms, or 5 seconds, for a beat to be running. Pausing between beats would
  // not show that a running one is held.
  for (int i = 0; i < 500 && !player.beating(); ++i) settle(10);
  ASSERT_TRUE(player.beating());
  lifecycle.pause();
  EXPECT_TRUE(player.paused());
  EXPECT_TRUE(store.draft().has_value());
  const auto queued = player.queueLength();
  // Twenty seconds in which an unpaused player would move on; the queue length must not change,
  // and after the resume a beat is still in progress.
  settle(20000);
  EXPECT_TRUE(player.paused());
  EXPECT_EQ(player.queueLength(), queued);
  lifecycle.resume();
  EXPECT_FALSE(player.paused());
  EXPECT_TRUE(player.beating());
}

TEST_F(PlayerHostTest, BackClosesTheMenuThenQuits) {
  struct Case {
    const char* game;
    std::function<std::shared_ptr<ui::Node>(PlayerHostTest&)> make;
    const char* optionsKey;
  } cases[] = {
      {"quelt", [](PlayerHostTest& t) -> std::shared_ptr<ui::Node> {
         return std::make_shared<QueltPlayerHost>(t.hostOptions());
       }, table::GameOptionsButton::kKey},
      {"boli", [](PlayerHostTest& t) -> std::shared_ptr<ui::Node> {
         return std::make_shared<BoliPlayerHost>(t.hostOptions());
       }, table::GameOptionsButton::kKey},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.game);
    // The counter belongs to the fixture and is shared by both games, so each case starts it at
    // zero.
    exits = 0;
    auto node = c.make(*this);
    mount(node);
    settle(600);
    auto back = [&] {
      // The node is held as a plain ui::Node, so the cast tells the hosts apart: whatever is not a
      // Quelt host is the Boli host.
      if (auto* q = dynamic_cast<QueltPlayerHost*>(node.get())) return q->back();
      static_cast<BoliPlayerHost&>(*node).back();
    };
    auto menuOpen = [&] {
      if (auto* q = dynamic_cast<QueltPlayerHost*>(node.get())) return q->screen()->menuOpen();
      return static_cast<BoliPlayerHost&>(*node).screen()->menuOpen();
    };
    ASSERT_TRUE(hasKey(c.optionsKey));
    tap(c.optionsKey);
    settle(300);
    ASSERT_TRUE(menuOpen());
    // The first back is used up by the open menu and leaves exits at 0; only the second one, with
    // the menu closed, leaves the match.
    back();
    settle(300);
    EXPECT_FALSE(menuOpen());
    EXPECT_EQ(exits, 0);
    back();
    settle(300);
    EXPECT_EQ(exits, 1);
    tree.setRoot(nullptr);
    tree.flushLayout();
  }
}

TEST_F(PlayerHostTest, ExitRequestSavesThroughTheStoreSlot) {
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  // Asks through the store, not the host, so the draft can only come from the save the host
  // registered there. The result is ready once the scheduler is idle.
  auto done = store.flushForExit();
  sched.runUntilIdle();
  EXPECT_TRUE(done.ready());
  EXPECT_TRUE(store.draft().has_value());
}

TEST_F(PlayerHostTest, ResumesTheSavedMatch) {
  testing::seedEngine(12);
  std::optional<session::OfflineMatchDraft> saved;
  {
    auto host = std::make_shared<QueltPlayerHost>(hostOptions());
    mount(host);
    settle(50);
    // Stops at the user's turn, so the saved match is one that waits for a card and the restored
    // table can be checked for the same.
    ASSERT_TRUE(playUntilHandEnabled(*host->screen()));
    tree.setRoot(nullptr);
    tree.flushLayout();
    // Read after the unmount, because the teardown writes the final draft.
    saved = store.draft();
  }
  ASSERT_TRUE(saved.has_value());
  auto options = hostOptions();
  options.draft = saved;
  // The level is passed on separately from the draft, so it is copied over to match the saved
  // game.
  options.aiLevel = saved->aiLevel;
  auto host = std::make_shared<QueltPlayerHost>(options);
  // Compared before mounting: the constructor has already restored the match, and no bot or timer
  // has had a chance to move it on.
  EXPECT_EQ(host->core().session().match().toJson(), saved->match);
  mount(host);
  settle(50);
  // The restored table asks for the user's card again.
  EXPECT_TRUE(host->screen()->hand().config().enabled);
}

TEST_F(PlayerHostTest, UnusableDraftStartsANewMatch) {
  session::OfflineMatchDraft draft;
  draft.gameType = session::GameType::quelt;
  draft.players = {{0, "Ada", false, std::nullopt}};
  // Neither the match JSON nor the single player fits a Quelt game. The host is expected to start
  // afresh with four players and not to fail.
  draft.match = game::Json{{"nonsense", true}};
  auto options = hostOptions();
  options.draft = draft;
  auto host = std::make_shared<QueltPlayerHost>(options);
  mount(host);
  settle(50);
  EXPECT_EQ(host->core().session().players().size(), 4u);
  ASSERT_NE(host->screen()->presented().payload(), nullptr);
}

TEST_F(PlayerHostTest, QuittingBeforeTheEndAbandonsOnce) {
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  ASSERT_TRUE(tap(table::GameOptionsButton::kKey));
  ASSERT_TRUE(tap(table::OptionsMenu::kQuitKey));
  sched.runUntilIdle();
  EXPECT_EQ(exits, 1);
  EXPECT_EQ(countEvents("match_abandoned"), 1);
  const auto* e = lastEvent("match_abandoned");
  // Unlike game_started, this event carries no ai_level; the comparison is exact, so an added
  // property would fail it.
  EXPECT_EQ(e->properties, (shell::AnalyticsProperties{{"game_type", "quelt"}, {"mode", "offline"}}));
}

TEST_F(PlayerHostTest, RejectionsShowAToastForThreeSeconds) {
  testing::seedEngine(13);
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  ASSERT_TRUE(playUntilHandEnabled(*host->screen()));
  auto& session = host->core().session();
  // A card the user does not hold: the engine refuses it.
  auto hand = host->screen()->hand().config().cards;
  std::optional<game::Card> foreign;
  // Walks suits 0 to 3 and ranks 2 to 14 and stops at the first card not in the hand.
  for (int suit = 0; suit < 4 && !foreign; ++suit)
    for (int rank = 2; rank <= 14 && !foreign; ++rank) {
      game::Card c{game::Suit(suit), rank};
      if (std::find(hand.begin(), hand.end(), c) == hand.end()) foreign = c;
    }
  // Goes straight to the session, past the hand widget, so that the refusal comes from the rules
  // and not from the table.
  session.playCard(*foreign);
  tree.flushLayout();
  ASSERT_TRUE(session.lastRejection().has_value());
  ASSERT_TRUE(hasKey(kHostToastKey));
  EXPECT_EQ(host->core().toast(), rejectionToastText(*session.lastRejection()));
  settle(2000);
  // A newer rejection restarts the three seconds.
  session.playCard(*foreign);
  tree.flushLayout();
  // Now 4000 ms after the first rejection but 2000 ms after the second, so a timer that was not
  // restarted would have removed the toast at 3000. The next 1100 ms bring it to 3100 after the
  // second, and it is gone.
  settle(2000);
  EXPECT_TRUE(hasKey(kHostToastKey));
  settle(1100);
  EXPECT_FALSE(hasKey(kHostToastKey));
  // The table shows the refused state again: the user may still play.
  EXPECT_TRUE(host->screen()->hand().config().enabled);

  // After a restart the session counts its rejections from "1" again; the
  // first one is shown all the same.
  host->core().restart();
  settle(50);
  ASSERT_TRUE(playUntilHandEnabled(*host->screen()));
  hand = host->screen()->hand().config().cards;
  // The new hand may hold the earlier foreign card, so it must be chosen again. With foreign
  // already set there is no early stop: each card not held overwrites it, and the last one in
  // order remains.
  for (int suit = 0; suit < 4; ++suit)
    for (int rank = 2; rank <= 14; ++rank) {
      game::Card c{game::Suit(suit), rank};
      if (std::find(hand.begin(), hand.end(), c) == hand.end()) foreign = c;
    }
  session.playCard(*foreign);
  tree.flushLayout();
  ASSERT_TRUE(session.lastRejection().has_value());
  EXPECT_EQ(session.lastRejection()->requestId, "1");
  EXPECT_TRUE(hasKey(kHostToastKey));
}

TEST_F(PlayerHostTest, APagePushedOverTheHostEndsTheMatch) {
  auto nav = ui::make<ui::Navigator>(sched);
  mount(nav);
  auto host = std::make_shared<QueltPlayerHost>(hostOptions());
  nav->push(ui::make<ui::PageRoute>([host] { return host; })).ignore();
  settle(600);
  ASSERT_TRUE(hasKey(quelt_keys::kRoot));
  nav->push(ui::make<ui::PageRoute>([] { return ui::make<ui::SizedBox>(10.0, 10.0); })).ignore();
  settle(600);
  // The test still owns the host, so this shows that being covered by a page ends the match, not
  // the host's destruction.
  EXPECT_TRUE(host->core().tornDown());
  EXPECT_TRUE(host->core().session().disposed());
  EXPECT_TRUE(store.draft().has_value());
  // Coming back shows an empty page.
  nav->pop();
  settle(600);
  EXPECT_FALSE(hasKey(quelt_keys::kRoot));
}

// Dialogs, sheets and popups over a match leave it running: the host, its
// session and its table stay, for both games, however the dialog closes.
template <class Host>
struct DialogOverHost {
  // A failed ASSERT here returns from run() only, so the caller still goes on to the next game.
  static void run(PlayerHostTest& t, const std::string& tableKey) {
    auto nav = ui::make<ui::Navigator>(t.sched);
    t.mount(nav);
    auto host = std::make_shared<Host>(t.hostOptions());
    nav->push(ui::make<ui::PageRoute>([host] { return host; })).ignore();
    t.settle(600);
    ASSERT_TRUE(t.hasKey(tableKey));
    struct Case {
      const char* name;
      bool dismissible;
      bool closeByBack;
    };
    // Between them the cases cover a barrier that dismisses and one that does not, and closing by
    // a pop and by the back action.
    for (const Case& c : {Case{"sheet closed by its button", true, false}, Case{"dialog closed by Escape", false, true},
                          Case{"popup closed by Escape", true, true}}) {
      SCOPED_TRACE(c.name);
      nav->push(ui::make<ui::DialogRoute>([] { return ui::make<ui::SizedBox>(100.0, 100.0); }, ui::Color(0x8A000000),
                                          c.dismissible))
          .ignore();
      t.settle(400);
      EXPECT_FALSE(host->core().tornDown());
      EXPECT_FALSE(host->core().session().disposed());
      EXPECT_TRUE(t.hasKey(tableKey));
      if (c.closeByBack) {
        // A dialog its barrier does not dismiss keeps the back action too.
        nav->handleBack();
        // The back action alone closes the dismissible popup, and a further pop there would remove
        // the host's own route. The other dialog ignores it and needs this pop.
        if (!c.dismissible) nav->pop();
      } else {
        nav->pop();
      }
      t.settle(400);
      EXPECT_FALSE(host->core().tornDown());
      EXPECT_FALSE(host->core().session().disposed());
      EXPECT_TRUE(t.hasKey(tableKey));
    }
    EXPECT_EQ(t.exits, 0);
  }
};

TEST_F(PlayerHostTest, ADialogOverTheHostLeavesTheMatchRunning) {
  DialogOverHost<QueltPlayerHost>::run(*this, quelt_keys::kRoot);
  // Unmounts the Quelt host before the Boli host is built, so that the two do not share the store
  // and lifecycle at the same time.
  tree.setRoot(nullptr);
  tree.flushLayout();
  DialogOverHost<BoliPlayerHost>::run(*this, "boli-root");
}

TEST_F(PlayerHostTest, BoliHostBuildsTheBoliTable) {
  auto host = std::make_shared<BoliPlayerHost>(hostOptions());
  mount(host);
  settle(50);
  EXPECT_NE(host->screen(), nullptr);
  const auto* started = lastEvent("game_started");
  ASSERT_NE(started, nullptr);
  EXPECT_EQ(started->properties["game_type"], "boli");
  lifecycle.pause();
  ASSERT_TRUE(store.draft().has_value());
  EXPECT_EQ(store.draft()->gameType, session::GameType::boli);
  // Boli seats six where Quelt seats four, so the roster size also shows that the right game was
  // saved.
  EXPECT_EQ(store.draft()->players.size(), 6u);
}

// The host leaves with its route (dropped, not only unmounted): later pushes
// must not reach it, and its screen lets go of the session first (both
// checked under valgrind).
TEST_F(PlayerHostTest, PoppedHostHearsNoLaterPushes) {
  auto nav = ui::make<ui::Navigator>(sched);
  mount(nav);
  nav->push(ui::make<ui::PageRoute>([] { return ui::make<ui::SizedBox>(10.0, 10.0); })).ignore();
  settle(600);
  {
    auto options = hostOptions();
    options.onExit = [nav] { nav->pop(); };
    // The route's builder creates the host and the test keeps no pointer to it, so popping the
    // route can really destroy it.
    nav->push(ui::make<ui::PageRoute>([options] { return std::make_shared<QueltPlayerHost>(options); })).ignore();
  }
  settle(600);
  ASSERT_TRUE(tap(table::GameOptionsButton::kKey));
  ASSERT_TRUE(tap(table::OptionsMenu::kQuitKey));
  settle(600);
  EXPECT_FALSE(hasKey(quelt_keys::kRoot));
  EXPECT_TRUE(store.draft().has_value());
  // A push after the host is gone: were the host still registered with the navigator, this would
  // call into a destroyed object.
  nav->push(ui::make<ui::PageRoute>([] { return ui::make<ui::SizedBox>(10.0, 10.0); })).ignore();
  settle(600);
}

TEST_F(PlayerHostTest, HostsDroppedWithoutUnmountLetGoInOrder) {
  auto nav = ui::make<ui::Navigator>(sched);
  mount(nav);
  nav->push(ui::make<ui::PageRoute>([] { return ui::make<ui::SizedBox>(10.0, 10.0); })).ignore();
  settle(600);
  auto options = hostOptions();
  nav->push(ui::make<ui::PageRoute>([options] { return std::make_shared<QueltPlayerHost>(options); })).ignore();
  // Pushed with no settle after the Quelt host, so the second route arrives before any time has
  // passed for the first.
  nav->push(ui::make<ui::PageRoute>([options] { return std::make_shared<BoliPlayerHost>(options); })).ignore();
  settle(600);
  // Both routes go at once, without a frame in between.
  nav->popToFirst();
  // No layout flush follows, unlike in the other tests: the hosts must save and let go without the
  // usual unmount pass.
  tree.setRoot(nullptr);
  sched.runUntilIdle();
  EXPECT_TRUE(store.draft().has_value());
}

// Quitting a match lets go of its host and table screen (nothing keeps them
// once the route has gone), and a moment later of the shadow masks painted
// while it played.
TEST_F(PlayerHostTest, AQuitMatchLetsGoOfItsObjectsAndItsMasks) {
  struct Case {
    const char* game;
    std::function<std::shared_ptr<ui::Node>(const PlayerHostOptions&)> make;
    std::function<ui::Node*(ui::Node&)> screen;
  } cases[] = {
      {"quelt", [](const PlayerHostOptions& o) -> std::shared_ptr<ui::Node> { return std::make_shared<QueltPlayerHost>(o); },
       [](ui::Node& host) -> ui::Node* { return static_cast<QueltPlayerHost&>(host).screen(); }},
      {"boli", [](const PlayerHostOptions& o) -> std::shared_ptr<ui::Node> { return std::make_shared<BoliPlayerHost>(o); },
       [](ui::Node& host) -> ui::Node* { return static_cast<BoliPlayerHost&>(host).screen(); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.game);
    auto nav = ui::make<ui::Navigator>(sched);
    mount(nav);
    nav->push(ui::make<ui::PageRoute>([] { return ui::make<ui::SizedBox>(10.0, 10.0); })).ignore();
    settle(600);
    // Weak pointers, so that the test itself does not keep alive what it expects to be freed.
    std::weak_ptr<ui::Node> host, screen;
    {
      auto options = hostOptions();
      options.onExit = [nav] { nav->pop(); };
      // Writes to host by reference from the builder, which is fine because host outlives the
      // route's building in settle() below.
      nav->push(ui::make<ui::PageRoute>([&host, options, make = c.make] {
        auto made = make(options);
        host = made;
        return made;
      })).ignore();
    }
    settle(600);
    ASSERT_FALSE(host.expired());
    // Only a plain pointer is kept; the owner from lock() is gone at the end of the statement and
    // cannot hold up the release.
    ui::Node* shown = c.screen(*host.lock());
    ASSERT_NE(shown, nullptr);
    screen = shown->weak_from_this();
    // Paints a shadow directly so that the cache surely has an entry to lose, whatever the table
    // itself has painted.
    ui::renderPainter(ui::Size(60, 60), [](cairo_t* cr) {
      ui::paintBoxShadow(cr, ui::Rect(10, 10, 30, 30), 6, ui::BoxShadow{ui::Color(0x66000000), {0, 2}, 6, 0});
    });
    ASSERT_GT(ui::blurCacheStats().entries, 0u);

    ASSERT_TRUE(tap(table::GameOptionsButton::kKey));
    ASSERT_TRUE(tap(table::OptionsMenu::kQuitKey));
    settle(600);
    EXPECT_TRUE(host.expired());
    EXPECT_TRUE(screen.expired());
    // The masks go a set delay after the match, so the wait is that delay plus 100 ms of margin.
    settle(int(ui::Tree::kReleaseDelay.count()) + 100);
    EXPECT_EQ(ui::blurCacheStats().entries, 0u);
    tree.setRoot(nullptr);
    tree.flushLayout();
  }
}

// Analytics sends the mode as these exact words, also when the enum itself
// goes into the properties.
TEST(SessionModeTest, AnalyticsNames) {
  const std::pair<SessionMode, const char*> cases[] = {{SessionMode::offline, "offline"}, {SessionMode::online, "online"}};
  for (const auto& [mode, name] : cases) {
    EXPECT_STREQ(analyticsName(mode), name);
    // Puts the enum itself into the properties, so the implicit conversion is tested and not only
    // analyticsName().
    EXPECT_EQ((shell::AnalyticsProperties{{"mode", mode}})["mode"], name);
  }
  EXPECT_EQ(gcConnectivity(SessionMode::online), social::GcConnectivity::online);
  EXPECT_EQ(gcConnectivity(SessionMode::offline), social::GcConnectivity::offline);
}

}  // namespace
}  // namespace zepo::tablescreens
