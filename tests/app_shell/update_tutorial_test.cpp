/*
 * Drives the update notice, the tutorial flow, analytics and the account settings over an
 * in-memory preference store, with analytics events recorded where a test reads them. The
 * asynchronous calls hand back futures, so a test starts the work, runs the virtual scheduler
 * until idle, and then reads the result. Preferences are put straight into the store beforehand
 * and inspected through its data and write log afterwards. Analytics calls need no scheduler:
 * their events can be read as soon as the call returns. The sink, the environment and its defines
 * are process-wide, so tests that replace them also restore them.
 */
#include <gtest/gtest.h>

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/log.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/account_settings.hpp"
#include "app/shell/analytics.hpp"
#include "app/shell/env.hpp"
#include "app/shell/tutorial.hpp"
#include "app/shell/update_availability.hpp"
#include "app/shell/version_compare.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

using nlohmann::json;

TEST(VersionCompare, Cases) {
  struct Case {
    const char* candidate;
    const char* installed;
    bool newer;
  };
  const Case cases[] = {
      {"1.2.10", "1.2.9", true},   {"1.2.9", "1.2.10", false}, {"1.3", "1.2.99", true},
      {"1.2", "1.2.0", false},     {"1.2.0", "1.2", false},    {"1.2.0.1", "1.2", true},
      {"2.0.0+5", "2.0.0", false}, {"2.1beta", "2.0", false},  {"2.0.1", "2.0.0+5", true},
      {"", "", false},             {"1", "", true},            {"abc", "0", false},
      {" 3 .1", "3.0", true},      {"10.0", "9.9.9", true},    {"99999999999999999999", "1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(isNewerVersion(c.candidate, c.installed), c.newer) << c.candidate << " vs " << c.installed;
  }
}

// A lookup that answers at once. It passes on whatever `answer` holds when check() is called, so a
// test may fill it in after construction. The scheduler is held by reference and has to outlive
// the lookup.
class FakeLookup : public StoreVersionLookup {
 public:
  explicit FakeLookup(rt::Scheduler& s) : scheduler(s) {}
  rt::Future<Answer> check() override {
    ++checks;
    return rt::makeReadyFuture(scheduler, answer);
  }
  rt::Scheduler& scheduler;
  Answer answer;
  int checks = 0;
};

TEST(UpdateAvailability, RestoreCases) {
  struct Case {
    const char* name;
    std::optional<std::string> version, url;
    bool shown;
    bool keysAfter;  // both keys still stored
    // True while keysAfter is false means half a pair was left where it was. A lone key shows
    // nothing but is not erased; a full pair whose version is no longer newer loses both keys.
    bool anyKeyAfter;
  };
  const Case cases[] = {
      {"stored newer than installed", "1.5.0", "https://store.example/zepo", true, true, true},
      {"stored equal to installed (updated)", "1.4.2", "https://store.example/zepo", false, false, false},
      {"stored older", "1.4.1", "https://store.example/zepo", false, false, false},
      {"only the version", "9.0.0", std::nullopt, false, false, true},
      {"only the url", std::nullopt, "https://store.example/zepo", false, false, true},
      {"nothing", std::nullopt, std::nullopt, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Store and scheduler are new for each row, so keys left by one row cannot satisfy the next.
    rt::VirtualScheduler scheduler;
    platform::MemoryPreferenceStore store(scheduler);
    if (c.version) store.put(UpdateAvailability::kVersionKey, *c.version);
    if (c.url) store.put(UpdateAvailability::kUrlKey, *c.url);
    // This lookup brings no version of its own, so whatever the notice shows must come from the
    // stored pair.
    NoStoreVersionLookup lookup(scheduler);
    UpdateAvailability update(scheduler, store, lookup, [] { return "1.4.2"; });
    int notified = 0;
    // Registered before load(), otherwise the notification sent while restoring would be missed.
    update.addListener([&] { ++notified; });
    auto done = update.load();
    scheduler.runUntilIdle();
    EXPECT_TRUE(done.succeeded());
    EXPECT_EQ(update.available(), c.shown);
    // Erasing an outdated pair is silent: listeners hear only of an update that is shown.
    EXPECT_EQ(notified, c.shown ? 1 : 0);
    if (c.shown) {
      EXPECT_EQ(update.version(), c.version);
      EXPECT_EQ(update.storeUrl(), c.url);
    }
    bool both = store.data().count(UpdateAvailability::kVersionKey) && store.data().count(UpdateAvailability::kUrlKey);
    bool any = store.data().count(UpdateAvailability::kVersionKey) || store.data().count(UpdateAvailability::kUrlKey);
    EXPECT_EQ(both, c.keysAfter);
    EXPECT_EQ(any, c.anyKeyAfter);
  }
}

TEST(UpdateAvailability, StoreAnswerIsTakenAndRemembered) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore store(scheduler);
  FakeLookup lookup(scheduler);
  lookup.answer = {true, "2.0.0", "https://store.example/zepo"};
  UpdateAvailability update(scheduler, store, lookup, [] { return "1.0.0"; });
  update.load().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(lookup.checks, 1);
  EXPECT_EQ(update.version(), "2.0.0");
  EXPECT_EQ(store.data().at(UpdateAvailability::kVersionKey), "2.0.0");
  EXPECT_EQ(store.data().at(UpdateAvailability::kUrlKey), "https://store.example/zepo");
  // The log pins the order, version before url, and also that each key is written exactly once.
  EXPECT_EQ(store.writeLog(), (std::vector<std::string>{UpdateAvailability::kVersionKey, UpdateAvailability::kUrlKey}));

  // Failures of the store never reach anyone.
  store.setUnavailable(true);
  // A second instance starts with nothing in memory and cannot read the pair saved above, so its
  // version can only come from the lookup.
  UpdateAvailability again(scheduler, store, lookup, [] { return "1.0.0"; });
  auto done = again.load();
  scheduler.runUntilIdle();
  EXPECT_TRUE(done.succeeded());
  EXPECT_EQ(again.version(), "2.0.0");  // the store's answer, kept in memory
}

TEST(UpdateAvailability, DesktopLookupNeverReportsAnUpdate) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore store(scheduler);
  NoStoreVersionLookup lookup(scheduler);
  UpdateAvailability update(scheduler, store, lookup);
  update.load().ignore();
  scheduler.runUntilIdle();
  EXPECT_FALSE(update.available());
  // Finding no update must not touch the store, not even to write blank values.
  EXPECT_TRUE(store.writeLog().empty());
}

// The order of members matters: the store is built on the scheduler, and analytics_ comes after
// events_ so that it is destroyed first, while the sink it refers to still exists.
class TutorialTest : public ::testing::Test {
 protected:
  TutorialTest() : store_(scheduler_), analytics_(events_) {}
  rt::VirtualScheduler scheduler_;
  platform::MemoryPreferenceStore store_;
  RecordingAnalyticsSink events_;
  ScopedAnalyticsSink analytics_;
};

TEST_F(TutorialTest, CompletedFlagCases) {
  struct Case {
    std::optional<json> stored;
    bool completed;
  };
  // Only the JSON string "1" counts as completed. The number 1, the word true and a 1 with a
  // leading space all read as not completed. The absent row has to come first, because the rows
  // share one store and a later one would find the key left behind.
  const Case cases[] = {{std::nullopt, false}, {json("1"), true}, {json("0"), false},
                        {json("true"), false}, {json(1), false},  {json(" 1"), false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored->dump() : "absent");
    if (c.stored) {
      store_.put(kTutorialCompletedKey, *c.stored);
    }
    auto read = getTutorialCompleted(store_);
    scheduler_.runUntilIdle();
    EXPECT_EQ(read.value(), c.completed);
  }
}

TEST_F(TutorialTest, SkipTracksStoresThenCallsDone) {
  bool flagSeenByDone = false;
  // The callback looks into the store at the moment it is called, which proves the flag was
  // written before onDone ran and not merely by the end of the test.
  TutorialChoice choice(store_, "welcome", [&] { flagSeenByDone = store_.data().count(kTutorialCompletedKey) > 0; });
  choice.shown();
  choice.skip().ignore();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(flagSeenByDone);
  EXPECT_EQ(store_.data().at(kTutorialCompletedKey), "1");
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"tutorial_prompt_shown", "tutorial_skipped"}));
  EXPECT_EQ(events_.events[1].properties, (json{{"source", "welcome"}}));
}

TEST_F(TutorialTest, VideoLeavesOnceHoweverItIsLeft) {
  int done = 0;
  TutorialChoice choice(store_, "settings", [&] { ++done; });
  choice.shown();
  // The mode is checked here because an event below expects 3v3; a reordered list then fails at
  // its cause.
  const TutorialVideo& boli = tutorialVideos()[1];
  EXPECT_EQ(boli.mode, "3v3");
  choice.watch(boli);
  // Two objects share the exit: the session tracks the completion and then calls back, and the
  // choice passes that on to its own onDone.
  TutorialVideoSession video(store_, "abc123", [&] { choice.videoLeft(); });
  RecordingUrlLauncher browser;
  video.open(browser);
  EXPECT_EQ(browser.opened, (std::vector<std::string>{"https://www.youtube.com/watch?v=abc123"}));

  // Two calls come before the scheduler runs and a third after everything has settled, so both a
  // leave in progress and a finished one must absorb repeats. Each returned future still succeeds.
  auto ended = video.leave();  // the video ended
  auto closed = video.leave();  // then the close button
  scheduler_.runUntilIdle();
  video.leave().ignore();  // and a back action
  scheduler_.runUntilIdle();
  EXPECT_TRUE(ended.succeeded() && closed.succeeded());
  EXPECT_EQ(done, 1);
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"tutorial_prompt_shown", "tutorial_started", "tutorial_completed"}));
  EXPECT_EQ(events_.events[1].properties, (json{{"source", "settings"}, {"mode", "3v3"}}));
  EXPECT_EQ(events_.events[2].properties, json::object());
  EXPECT_EQ(store_.data().at(kTutorialCompletedKey), "1");

  TutorialVideoSession noId(store_, "", [] {});
  noId.open(browser);
  EXPECT_EQ(browser.opened.size(), 1u);
}

TEST_F(TutorialTest, UnavailableStoreStillEndsTheFlowOtherFailuresDoNot) {
  store_.setUnavailable(true);
  int done = 0;
  TutorialChoice choice(store_, "home", [&] { ++done; });
  auto skipped = choice.skip();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(skipped.succeeded());
  EXPECT_EQ(done, 1);

  int left = 0;
  TutorialVideoSession video(store_, "abc123", [&] { ++left; });
  auto leaving = video.leave();
  scheduler_.runUntilIdle();
  video.leave().ignore();  // a later close does nothing more
  scheduler_.runUntilIdle();
  EXPECT_TRUE(leaving.succeeded());
  EXPECT_EQ(left, 1);
  EXPECT_EQ(events_.names(), (std::vector<std::string>{"tutorial_skipped", "tutorial_completed"}));

  // With the store unavailable, the read succeeds with false instead of failing, so the tutorial
  // counts as not completed.
  auto read = getTutorialCompleted(store_);
  scheduler_.runUntilIdle();
  EXPECT_FALSE(read.value());

  // Any other failure of the store reaches the caller, and onDone is not called.
  store_.setUnavailable(false);
  // The store has to be available again first, since unavailability is swallowed and would hide
  // this error. The same choice is reused: a second skip() tries the write again, and `done` stays
  // at 1 from the first.
  store_.failNext(platform::MemoryPreferenceStore::Op::set,
                  std::make_exception_ptr(platform::PreferenceStoreError("disk full")));
  auto failing = choice.skip();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(failing.failed());
  failing.ignore();
  EXPECT_EQ(done, 1);
  store_.failNext(platform::MemoryPreferenceStore::Op::get,
                  std::make_exception_ptr(platform::PreferenceStoreError("unreadable")));
  auto unreadable = getTutorialCompleted(store_);
  scheduler_.runUntilIdle();
  EXPECT_TRUE(unreadable.failed());
  unreadable.ignore();
}

TEST(Analytics, IdentifyAndResetAroundSignInAndOut) {
  RecordingAnalyticsSink sink;
  ScopedAnalyticsSink scope(sink);
  track("game_started", {{"game_type", "quelt"}, {"mode", "offline"}, {"ai_level", 2}});
  identifyUser("user-1");
  track("invite_shared", {{"game_type", "boli"}});
  resetUser();
  track("round_completed", {{"game_type", "boli"}, {"mode", "online"}});
  identifyUser("user-2");
  track("game_completed", {{"game_type", "boli"}, {"mode", "online"}, {"won", true}});
  // An assertion rather than an expectation, so that a short list ends the test before the
  // indexing below runs past it.
  ASSERT_EQ(sink.events.size(), 4u);
  EXPECT_EQ(sink.events[0].userId, std::nullopt);
  EXPECT_EQ(sink.events[1].userId, "user-1");
  EXPECT_EQ(sink.events[2].userId, std::nullopt);
  EXPECT_EQ(sink.events[3].userId, "user-2");
}

TEST(Analytics, SetUpOnlyWithAProjectKey) {
  RecordingAnalyticsSink sink;
  ScopedAnalyticsSink scope(sink);
  {
    // Unset explicitly, so a key in the environment of the machine running the tests cannot change
    // the outcome.
    testing::ScopedEnvVar key("ZEPO_ANALYTICS_PROJECT_KEY", std::nullopt);
    bootstrapPostHog();
    EXPECT_TRUE(sink.setUpWith.empty());
  }
  testing::ScopedEnvVar key("ZEPO_ANALYTICS_PROJECT_KEY", "phc_0123456789");
  testing::ScopedEnvVar host("ZEPO_ANALYTICS_HOST", "https://ingest.example");
  bootstrapPostHog();
  EXPECT_EQ(sink.setUpWith,
            (std::vector<std::pair<std::string, std::string>>{{"phc_0123456789", "https://ingest.example"}}));
}

TEST(Analytics, InertByDefaultAndFailuresStayInside) {
  // Only capture() is overridden, so the exception can come from nowhere but the event itself;
  // track() has to keep it from its caller.
  class Throwing : public InertAnalyticsSink {
    void capture(const std::string&, const AnalyticsProperties&) override { throw std::runtime_error("boom"); }
  } throwing;
  track("tutorial_completed");  // the inert sink accepts it
  ScopedAnalyticsSink scope(throwing);
  EXPECT_NO_THROW(track("tutorial_completed"));
}


TEST(AccountSettings, SupabaseNeedsBothKeys) {
  // With an empty set of defines, the keys can only come from the dotenv text loaded below.
  Env::overrideDefinesForTesting(std::map<std::string, std::string>{});
  Env::loadDotenv("SUPABASE_URL=https://p.example.co\n");
  {
    rt::LogCapture log;
    EXPECT_FALSE(accountServiceConfigured());
    EXPECT_TRUE(log.contains("Supabase not configured \u2014 set SUPABASE_URL / SUPABASE_ANON_KEY"));
  }
  Env::loadDotenv("SUPABASE_URL=https://p.example.co\nSUPABASE_ANON_KEY=anon\n");
  EXPECT_TRUE(accountServiceConfigured());
  Env::unloadDotenv();
  Env::overrideDefinesForTesting(std::nullopt);
}

TEST(AccountSettings, NotificationPreferenceAndClearingLocalState) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore store(scheduler);
  NotificationPreference push(scheduler, store);
  push.load().ignore();
  scheduler.runUntilIdle();
  EXPECT_TRUE(push.enabled());
  EXPECT_TRUE(store.data().empty());  // nothing written back
  push.setEnabled(false).ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(store.data().at("quelt:pushEnabled"), false);

  // Clearing goes by prefix: of the three keys now stored, the two that start with quelt: go and
  // other:key stays.
  store.put("quelt:tutorialCompleted", "1");
  store.put("other:key", 1);
  auto cleared = clearAppLocalState(store);
  scheduler.runUntilIdle();
  EXPECT_TRUE(cleared.succeeded());
  EXPECT_EQ(store.data().size(), 1u);
  EXPECT_EQ(store.data().count("other:key"), 1u);
  EXPECT_FALSE(push.enabled());  // memory is not told
}

}  // namespace
}  // namespace zepo::shell
