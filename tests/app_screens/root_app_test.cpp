// The root application: the first-run state, the routes it opens for the
// screens and what it gives them, and the exit request.
#include "app/screens/root_app.hpp"

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/error_sink.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/tutorial.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "root_app_support.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using namespace std::chrono_literals;
using testing::keyedBox;
using ui::make;

// Mounts the root with routes that record what they are given. The tests then play the part of the
// opened page by calling the recorded callbacks. The harness base comes first because the other
// base is built on its scheduler.
struct Root : testing::ScreenHarness, testing::RootAppObjects {
  Root() : RootAppObjects(sched) {}

  online::AppLifecycle lifecycle{sched};
  std::vector<std::string> tutorialSources;
  // The callback the root passed with the latest tutorial request; calling it stands for the
  // tutorial coming to its end.
  std::function<void()> tutorialDone;
  std::vector<OfflineHostRequest> hosts;
  std::vector<MultiplayerEntryRequest> entries;
  int recentMatchesOpened = 0;
  RecentMatchChoice recentPick;  // what the saved-matches chooser picks
  int feedbackOpened = 0;
  std::shared_ptr<QueltApp> app;
  // Has to be set before start(), which then leaves the tutorial route empty so that the root
  // shows its own.
  bool useRealTutorial = false;

  // Starts from the plain routes and replaces those the tests look at. Tests that need stored
  // choices or a completed tutorial write them before this call, since the root reads them as it
  // starts.
  void start(ui::Size size = {420, 860}) {
    AppObjects o = appObjects(&lifecycle);
    RootRoutes r = testing::plainRoutes(sched);
    if (!useRealTutorial)
      r.tutorialChoice = [this](ui::Navigator&, const std::string& source, std::function<void()> done) {
        tutorialSources.push_back(source);
        tutorialDone = done;
        // This future is ready at once, while the end of the tutorial is told separately through
        // `done`.
        return rt::makeReadyFuture(sched);
      };
    r.offlineHost = [this](const OfflineHostRequest& req) {
      // The request is copied, so its callbacks can still be called after the page has gone.
      hosts.push_back(req);
      return keyedBox("fake-host");
    };
    r.multiplayerEntry = [this](const MultiplayerEntryRequest& req) {
      entries.push_back(req);
      return keyedBox("fake-entry");
    };
    r.recentMatches = [this](ui::Navigator&) {
      ++recentMatchesOpened;
      return rt::makeReadyFuture(sched, recentPick);
    };
    r.sendFeedback = [this] { ++feedbackOpened; };
    app = make<QueltApp>(o, r);
    mount(app, size);
    settle(500);
  }
  // Ends a recorded tutorial. The flag must be in the store before the callback runs, because the
  // callback makes the root read it again; the other way round the root would find it unset and
  // stay in onboarding.
  void finishTutorial() {
    (void)shell::setTutorialCompleted(store);
    sched.runUntilIdle();
    tutorialDone();
    settle(500);
  }
};

TEST_F(Root, FirstLaunchOnboardsThroughAvatarAndTutorial) {
  start();
  EXPECT_EQ(rootNavigator(), &app->navigator());
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::yes);
  EXPECT_FALSE(app->tabShell().barShown());
  tap("home-start");
  settle(400);
  EXPECT_TRUE(hittable("picker-confirm"));  // the first-run avatar picker
  // The avatar comes first: no tutorial is requested while the picker is open.
  EXPECT_TRUE(tutorialSources.empty());
  tap("picker-confirm");
  settle(400);
  EXPECT_TRUE(avatar.hasPicked());
  EXPECT_EQ(tutorialSources, std::vector<std::string>{"welcome"});
  finishTutorial();
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::no);
  EXPECT_TRUE(app->tabShell().barShown());
  EXPECT_TRUE(hittable("home-play-online"));
}

TEST_F(Root, FailingTutorialFlagReadReachesTheErrorSinkAndKeepsTheState) {
  rt::RecordingErrorSink errors;
  rt::ScopedErrorSink scopedErrors{errors};
  bool failReads = true;
  // Fails just the reads of the tutorial flag; a null result lets an operation go ahead.
  // `failReads` is captured by reference, so the test can switch the fault on and off.
  store.setFaultHook([&](platform::MemoryPreferenceStore::Op op, const std::string& key) -> std::exception_ptr {
    if (failReads && op == platform::MemoryPreferenceStore::Op::get && key == "quelt:tutorialCompleted")
      return std::make_exception_ptr(std::runtime_error("disk on fire"));
    return nullptr;
  });
  start();
  // A failed read is not taken for an unfinished tutorial: the state stays unknown.
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::unknown);
  ASSERT_EQ(errors.entries().size(), 1u);
  EXPECT_EQ(errors.entries()[0].message, "disk on fire");
  // A later read that works updates the state; one that fails again keeps it.
  failReads = false;
  app->openTutorial("home");
  // Makes the root read the flag again. The read works now and the flag was never set, so the
  // state becomes yes.
  tutorialDone();
  settle(100);
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::yes);
  failReads = true;
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  tutorialDone();
  settle(100);
  // The store now says completed, but the read failed, so the last known answer stands and a
  // second error is reported.
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::yes);
  EXPECT_EQ(errors.entries().size(), 2u);
}

TEST_F(Root, StartWithAPickedAvatarGoesStraightToTheTutorial) {
  (void)avatar.setAvatarKey("female_3");
  // Lets the avatar write finish, so that the root starts with the pick in place.
  sched.runUntilIdle();
  start();
  tap("home-start");
  settle(400);
  EXPECT_FALSE(hasKey("picker-confirm"));
  EXPECT_EQ(tutorialSources, std::vector<std::string>{"welcome"});
}

TEST_F(Root, TutorialSourcesFromHomeAndSettings) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  // 1400 high instead of the usual 860, as the settings row below is tapped without scrolling.
  start({420, 1400});
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::no);
  tap("home-how-to-play");
  tap("main-tab-settings");
  settle(500);
  tap("settings-replay-tutorial");
  // Each entry point names itself, so the two requests can be told apart.
  EXPECT_EQ(tutorialSources, (std::vector<std::string>{"home", "settings"}));
}

TEST_F(Root, TutorialSkipEndsTheFirstRun) {
  useRealTutorial = true;
  start();
  app->openTutorial("welcome");
  settle(400);
  tap("tutorial-skip");
  settle(400);
  // Skipping counts as done: the state turns to no although the tutorial wasn't played through.
  EXPECT_EQ(app->needsOnboarding(), NeedsOnboarding::no);
  EXPECT_FALSE(hasKey("tutorial-skip"));
  EXPECT_EQ(analytics.names(), (std::vector<std::string>{"tutorial_prompt_shown", "tutorial_skipped"}));
}

// The stored choices differ from the defaults here, so a host given defaults would fail the
// checks.
TEST_F(Root, OfflineHostsGetTheCurrentChoices) {
  (void)shell::setTutorialCompleted(store);
  (void)difficulty.setLevel(2);
  (void)background.setStyle(shell::TableBackgroundStyle::greenFelt);
  (void)avatar.setAvatarKey("leo-lion");
  sched.runUntilIdle();
  start();
  tap("home-quick-quelt");
  settle(400);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].gameType, session::GameType::quelt);
  EXPECT_EQ(hosts[0].aiLevel, 2);
  EXPECT_EQ(hosts[0].tableStyle, shell::TableBackgroundStyle::greenFelt);
  EXPECT_EQ(hosts[0].avatarId, "leo-lion");
  EXPECT_EQ(hosts[0].avatarAssetPath, shell::avatarCatalogAssetPath("leo-lion"));
  EXPECT_EQ(hosts[0].displayName, std::nullopt);  // no profile
  // Compared by address: the host must work on the very draft store the root uses, or a draft it
  // saves wouldn't be found for resuming.
  EXPECT_EQ(hosts[0].offlineStore, &drafts);
  // A quick game is a fresh start, so no draft comes with it.
  EXPECT_FALSE(hosts[0].draft);
  EXPECT_TRUE(hittable("fake-host"));
  // Plays the host's own way out, which has to bring back the home page before the next game can
  // be tapped.
  hosts[0].onExit();
  settle(400);
  EXPECT_TRUE(hittable("home-play-online"));
  tap("home-quick-boli");
  settle(400);
  ASSERT_EQ(hosts.size(), 2u);
  EXPECT_EQ(hosts[1].gameType, session::GameType::boli);
}

TEST_F(Root, ResumingABoliDraftUsesItsOwnLevel) {
  (void)shell::setTutorialCompleted(store);
  // The draft's level 1 differs from the preference's default 3, which shows which of the two
  // reaches the host.
  session::OfflineMatchDraft d;
  d.gameType = session::GameType::boli;
  d.aiLevel = 1;
  d.savedAt = 1;
  (void)drafts.save(d);
  sched.runUntilIdle();
  start();
  tap("home-continue");
  settle(400);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].gameType, session::GameType::boli);
  EXPECT_EQ(hosts[0].aiLevel, 1);
  // Resuming borrows the draft's level for this match and leaves the preference as it was.
  EXPECT_EQ(difficulty.level(), 3);
  ASSERT_TRUE(hosts[0].draft);
  EXPECT_EQ(*hosts[0].draft, d);
}

TEST_F(Root, OnlineEntryWithAndWithoutASavedMatch) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  tap("home-play-online");
  settle(400);
  ASSERT_EQ(entries.size(), 1u);
  // Neither a match to resume nor a friend to invite: a plain visit to the online entry.
  EXPECT_FALSE(entries[0].resume);
  EXPECT_FALSE(entries[0].inviteFriend);
  entries[0].onExit();
  settle(400);
  (void)saved.remember(session::GameType::quelt, "WXYZ", "m9", 2);
  sched.runUntilIdle();
  // Time for the home page to show its continue button for the match just remembered.
  settle(10);
  tap("home-continue");
  settle(400);
  ASSERT_EQ(entries.size(), 2u);
  ASSERT_TRUE(entries[1].resume);
  EXPECT_EQ(entries[1].resume->matchId, "m9");
}

TEST_F(Root, JoinCodesOpenTheOnlineEntryOnTopOfEachOther) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  EXPECT_EQ(rootApp(), app.get());
  app->openJoinCode("ABC123");
  // Sent without waiting for the first entry's transition; the second must neither replace it nor
  // be dropped.
  app->openJoinCode("XYZ789");
  settle(400);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].joinCode, "ABC123");
  EXPECT_EQ(entries[1].joinCode, "XYZ789");
  EXPECT_FALSE(entries[1].resume);
  // Home and the two entries.
  EXPECT_EQ(app->navigator().routes().size(), 3u);
  // The back action leaves the top entry.
  EXPECT_TRUE(app->navigator().handleBack());
  settle(400);
  EXPECT_EQ(app->navigator().routes().size(), 2u);
}

// Each entry's back leaves its own page, also when another entry (a second
// invite link) lies above it.
TEST_F(Root, AnEntrysBackLeavesItsOwnPage) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  tap("home-play-online");
  app->openJoinCode("ABC123");
  settle(400);
  ASSERT_EQ(entries.size(), 2u);
  // Remembered to check that closing the entry beneath leaves this same route on top.
  const ui::Route* top = app->navigator().current();
  // The lower entry leaves from under the upper one. An exit that simply popped the top route
  // would close the wrong page.
  entries[0].onExit();
  settle(400);
  ASSERT_EQ(app->navigator().routes().size(), 2u);
  EXPECT_EQ(app->navigator().current(), top) << "the entry above stays";
  // Calling the exit twice must do nothing the second time, or it would take the other entry with
  // it.
  entries[0].onExit();  // gone already: nothing more
  settle(400);
  EXPECT_EQ(app->navigator().routes().size(), 2u);
  entries[1].onExit();
  settle(400);
  EXPECT_EQ(app->navigator().routes().size(), 1u);
  EXPECT_TRUE(hittable("home-play-online"));
}

// An invite link during an offline match: the entry's full page ends the
// table's match (its host saves the draft). Once the entry is left, the
// match goes on from that draft; without a draft the ended table closes.
TEST_F(Root, LeavingAnEntryOpenedOverAnOfflineTableLandsOnALivePage) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  // Both cases run in one app, so each pass has to end on the home page, where the next one taps
  // its button.
  for (bool withDraft : {true, false}) {
    SCOPED_TRACE(withDraft ? "with a draft" : "without a draft");
    // Emptied so that index 0 is this pass's first table and entry.
    hosts.clear();
    entries.clear();
    tap("home-quick-boli");
    settle(400);
    ASSERT_EQ(hosts.size(), 1u);
    session::OfflineMatchDraft d;
    d.gameType = session::GameType::boli;
    d.aiLevel = 2;
    d.savedAt = 7;
    app->openJoinCode("ABC123");
    // What the host's teardown does under the entry.
    if (withDraft) (void)drafts.save(d);
    else (void)drafts.clear();
    // The draft has to be settled before the entry is left, since that is when the root decides
    // between continuing the match and closing the table.
    sched.runUntilIdle();
    settle(400);
    ASSERT_EQ(entries.size(), 1u);
    entries[0].onExit();
    settle(400);
    if (withDraft) {
      // The first request is the table the entry ended; the second is a new table opened from the
      // draft.
      ASSERT_EQ(hosts.size(), 2u) << "the match continued from its draft";
      ASSERT_TRUE(hosts[1].draft);
      EXPECT_EQ(*hosts[1].draft, d);
      EXPECT_EQ(hosts[1].gameType, session::GameType::boli);
      EXPECT_EQ(hosts[1].aiLevel, 2);
      // Home and the new table. The entry and the ended table are both gone, so leaving once leads
      // home.
      ASSERT_EQ(app->navigator().routes().size(), 2u);
      EXPECT_EQ(app->navigator().current()->name(), "offline-host");
      EXPECT_TRUE(hittable("fake-host"));
      hosts[1].onExit();
      settle(400);
    } else {
      // No second table was requested: with nothing to continue from, the ended one is just
      // closed.
      EXPECT_EQ(hosts.size(), 1u);
      EXPECT_EQ(app->navigator().routes().size(), 1u) << "home, offering what there is to continue";
    }
    EXPECT_TRUE(hittable("home-play-online"));
  }
}

// A dialog over an offline table (its menu, a profile sheet) ends nothing.
TEST_F(Root, ADialogOverAnOfflineTableLeavesItAsItIs) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  tap("home-quick-quelt");
  settle(400);
  app->navigator().push(make<ui::DialogRoute>([] { return keyedBox("a-dialog"); })).ignore();
  settle(400);
  // Closing a dialog must not be treated like leaving a full page: the table keeps running and
  // isn't requested again.
  app->navigator().pop();
  settle(400);
  EXPECT_EQ(hosts.size(), 1u);
  EXPECT_EQ(app->navigator().routes().size(), 2u);
}

TEST_F(Root, BackOnAnOfflineHostRunsItsBackAction) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  tap("home-quick-quelt");
  settle(400);
  ASSERT_EQ(hosts.size(), 1u);
  int quits = 0;
  *hosts[0].backAction = [&] { ++quits; };
  // The back action is a slot that the host fills in, and the copied request still reaches the
  // same slot. The navigator reports the back as handled although no route is removed.
  EXPECT_TRUE(app->navigator().handleBack());
  EXPECT_EQ(quits, 1);
  EXPECT_EQ(app->navigator().routes().size(), 2u);  // the host leaves through its own exit
  hosts[0].onExit();
  settle(400);
  EXPECT_EQ(app->navigator().routes().size(), 1u);
  // False tells the caller that the app didn't use the back.
  EXPECT_FALSE(app->navigator().handleBack());  // nothing to leave on the home page
}

TEST_F(Root, ExitWaitsForTheDraftFlush) {
  start();
  // No host open: the exit is immediate.
  auto first = lifecycle.requestExit();
  sched.runUntilIdle();
  EXPECT_TRUE(first.succeeded());
  bool flushed = false;
  // Optional because the promise is made when the exit asks for the flush. It lives out here so
  // that the test decides when the flush ends.
  std::optional<rt::Promise<void>> flush;
  drafts.setExitFlush([&] {
    flush.emplace(sched);
    return flush->future().then([&] { flushed = true; });
  });
  auto exit = lifecycle.requestExit();
  sched.runUntilIdle();
  // The flush has begun but its promise is open, so the exit has to wait.
  EXPECT_FALSE(exit.ready());
  flush->setValue();
  sched.runUntilIdle();
  EXPECT_TRUE(flushed);
  EXPECT_TRUE(exit.succeeded());
  // A draft save that never ends is cut off after about 2 s.
  drafts.setExitFlush([&] { return rt::Promise<void>(sched).future(); });
  auto slow = lifecycle.requestExit();
  // Just past the limit of about 2 s, so the exit has to go through without the flush.
  sched.advance(2100ms);
  EXPECT_TRUE(slow.succeeded());
}

TEST_F(Root, RoutesGetTheOfflineLevelTheSavedMatchPickAndTheFeedbackTap) {
  (void)shell::setTutorialCompleted(store);
  sched.runUntilIdle();
  start();
  tap("home-quick-boli");
  settle(400);
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].gameType, session::GameType::boli);
  // No level was stored, so the default 3 applies.
  EXPECT_EQ(offlineLevelLabel(hosts[0].aiLevel), "Level 3");
  EXPECT_FALSE(hosts[0].draft);
  hosts[0].onExit();
  settle(400);
  EXPECT_TRUE(hittable("home-play-online"));
  // A draft and a saved match: the chooser's pick opens the online entry.
  session::OfflineMatchDraft d;
  d.savedAt = 5;
  (void)drafts.save(d);
  (void)saved.remember(session::GameType::quelt, "ABCD", "m1", 0);
  sched.runUntilIdle();
  settle(10);
  // Set before the tap, because the chooser route answers at once with whatever this holds.
  recentPick = saved.matches().front();
  tap("home-continue");
  settle(400);
  // With both a draft and a saved match the continue button asks which one is meant; with just one
  // of them the earlier tests go straight to it.
  EXPECT_EQ(recentMatchesOpened, 1);
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].resume);
  EXPECT_EQ(entries[0].resume->inviteCode, "ABCD");
  entries[0].onExit();
  settle(400);
  // Feedback goes to its route.
  tree.setSize({420, 1400});
  tree.flushLayout();
  tap("main-tab-settings");
  settle(400);
  tap("settings-send-feedback");
  settle(400);
  EXPECT_EQ(feedbackOpened, 1);
  // Feedback opens no page of the root's own, so the settings stay in front and usable.
  EXPECT_TRUE(hittable("settings-send-feedback"));
}

TEST_F(Root, EveryRequiredRouteMustBeGiven) {
  using Clear = void (*)(RootRoutes&);
  // Pairs a route's name with a function that clears it. The name is also the end of the expected
  // message, so an error that blames the wrong route fails.
  const std::pair<const char*, Clear> cases[] = {
      {"offlineHost", [](RootRoutes& r) { r.offlineHost = nullptr; }},
      {"multiplayerEntry", [](RootRoutes& r) { r.multiplayerEntry = nullptr; }},
      {"recentMatches", [](RootRoutes& r) { r.recentMatches = nullptr; }},
      {"friendsTab", [](RootRoutes& r) { r.friendsTab = nullptr; }},
      {"sendFeedback", [](RootRoutes& r) { r.sendFeedback = nullptr; }},
      {"deleteAccount", [](RootRoutes& r) { r.deleteAccount = nullptr; }},
  };
  for (const auto& [name, clear] : cases) {
    // Fresh routes for each case, so that exactly one is missing.
    RootRoutes r = testing::plainRoutes(sched);
    clear(r);
    try {
      // Nothing is mounted: the constructor itself must refuse, long before a user could tap into
      // the missing route.
      auto built = make<QueltApp>(appObjects(), r);
      // Reached if the constructor didn't throw.
      ADD_FAILURE() << "built without " << name;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("QueltApp needs the route ") + name);
    }
  }
  // A friends tab route that gives no page is refused too.
  RootRoutes r = testing::plainRoutes(sched);
  r.friendsTab = [](const RootRoutes::FriendsTabHooks&) -> ui::NodePtr { return nullptr; };
  // The throw during construction means the friends route is called there and its result checked,
  // not when the tab is first opened.
  EXPECT_THROW(make<QueltApp>(appObjects(), r), std::invalid_argument);
  // The optional ones may stay empty.
  EXPECT_NO_THROW(make<QueltApp>(appObjects(), testing::plainRoutes(sched)));
}

}  // namespace
}  // namespace zepo::screens
