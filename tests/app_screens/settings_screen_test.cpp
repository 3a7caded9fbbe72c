// The settings screen: the account section's four cases, the switches, the
// background and level rows, the level confirmation, the account view, the
// deletion and its confirmation, sign-in and onboarding in the tab's place.
#include "app/screens/settings_screen.hpp"

#include <cstdlib>
#include <functional>

#include "app/chrome/chrome_buttons.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/rt/error_sink.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "app/ui/navigator.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using namespace std::chrono_literals;
using testing::collectTexts;
using testing::keyedBox;
using ui::make;

// `onboarded` decides what the tab shows after a sign-in: true for u1 leads to the account row,
// false for u2 to onboarding.
nlohmann::json profileRow(const std::string& id, const std::string& username, const std::string& name,
                          bool onboarded) {
  return {{"id", id}, {"username", username}, {"display_name", name}, {"onboarded", onboarded}};
}

// Builds the real settings screen over in-memory preferences and a fake client. Declaration order
// matters: the store comes before the preferences that take it, the client before the guard that
// installs it, and both before the auth and profile controllers, which start against that client.
struct Settings : testing::ScreenHarness {
  platform::MemoryPreferenceStore store{sched};
  shell::OfflineAiDifficulty difficulty{sched, store};
  shell::TableBackgroundPreference background{sched, store};
  shell::UserAvatarPreference avatar{sched, store};
  shell::SoundPreference sound{sched, store};
  shell::VoiceChatPreference voice{sched, store};
  shell::NotificationPreference push{sched, store};
  std::shared_ptr<social::FakeSupabaseClient> client = std::make_shared<social::FakeSupabaseClient>(sched);
  social::ScopedSupabaseClient installed{client};
  social::AuthController auth{sched};
  social::ProfileController profiles{sched, auth};
  std::shared_ptr<ui::Navigator> nav = make<ui::Navigator>(sched);
  std::shared_ptr<SettingsScreen> screen;
  int tutorials = 0, feedbacks = 0, deletions = 0;
  // Empty until a deletion begins. The test settles this promise by hand, so it can look at the
  // screen while the deletion is still running.
  std::optional<rt::Promise<void>> deletion;
  // Callbacks the screen handed to its fake sub-pages. A test calls them to play the page that
  // finished; they are empty until the screen has built that page.
  std::function<void()> signedIn, onboarded, saved;

  // Ends with started controllers and no session, so each test begins signed out. The profile rows
  // go in first because a later sign-in reads them.
  Settings() {
    client->tables["profiles"] = {profileRow("u1", "ann", "Ann", true), profileRow("u2", "bo", "Bo", false)};
    client->initialize({}).ignore();
    auth.start().ignore();
    profiles.start().ignore();
    sched.runUntilIdle();
  }
  // Kept apart from the constructor so that a test can install an error sink or change a
  // preference before the screen exists. Must run before anything that touches `screen` or taps a
  // key.
  void start() {
    SettingsScreen::Options o;
    o.scheduler = &sched;
    o.difficulty = &difficulty;
    o.background = &background;
    o.avatar = &avatar;
    o.sound = &sound;
    o.voiceChat = &voice;
    o.push = &push;
    o.profile = &profiles;
    o.auth = &auth;
    o.replayTutorial = [this] { ++tutorials; };
    o.sendFeedback = [this] { ++feedbacks; };
    // Each call replaces the promise, so a second deletion in one test gets a fresh unsettled one
    // instead of the result of the first.
    o.deleteAccount = [this] {
      ++deletions;
      deletion.emplace(sched);
      return deletion->future();
    };
    o.signInScreen = [this](std::function<void()> back, std::function<void()> done) {
      signedIn = done;
      auto b = make<ui::GestureDetector>(ui::Box::color(ui::Color(0xFF202020)), ui::HitBehavior::opaque);
      b->onTap = back;
      b->setKey("fake-sign-in");
      return b;
    };
    o.onboardingScreen = [this](const social::Profile&, std::function<void()> done) {
      onboarded = done;
      return keyedBox("fake-onboarding");
    };
    o.profileEditor = [this](const social::Profile&, std::function<void()> onSaved) {
      saved = onSaved;
      return make<ui::SizedBox>(std::nullopt, 40.0, keyedBox("fake-editor"));
    };
    screen = make<SettingsScreen>(o);
    // The page is 2000 high, not the harness's 800, because taps go to the laid-out centre of a
    // row, however far down it is.
    mount(nav, {420, 2000});
    // The route hands out the one shared screen, so `screen->view()` and the other queries
    // describe exactly what is on display.
    nav->push(make<ui::PageRoute>([this] { return screen; }));
    settle(400);
  }
  void signIn(const std::string& user) {
    client->emit(social::AuthChangeEvent::signedIn, social::AuthSession{"tok", user, user + "@mail.test"});
    sched.runUntilIdle();
    settle(10);
  }
  // Walks the whole tree from the root, so texts of dialogs and snack bars count as well as those
  // of the page.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    collectTexts(*tree.root(), out);
    return out;
  }
  // Compares whole texts, not parts: "Level 1" does not match "Level 1 · Friendly".
  bool shows(const std::string& s) {
    auto t = texts();
    return std::find(t.begin(), t.end(), s) != t.end();
  }
};

TEST_F(Settings, SignedOutShowsSignInWhichReplacesTheTab) {
  start();
  EXPECT_TRUE(shows("Settings"));
  EXPECT_TRUE(shows("Sign In"));
  tap("settings-sign-in");
  EXPECT_TRUE(screen->showingSignIn());
  EXPECT_TRUE(hittable("fake-sign-in"));
  EXPECT_FALSE(hasKey("settings-sound-switch"));
  tap("fake-sign-in");  // its back handler
  EXPECT_FALSE(screen->showingSignIn());
  EXPECT_TRUE(hasKey("settings-sound-switch"));
  // A successful sign-in leaves the sign-in screen and loads the profile.
  tap("settings-sign-in");
  signIn("u1");
  // Session first, then the page's success handler, the order in which a real sign-in page would
  // report it.
  signedIn();
  sched.runUntilIdle();
  settle(10);
  EXPECT_FALSE(screen->showingSignIn());
  EXPECT_TRUE(shows("Ann"));
  EXPECT_TRUE(shows("@ann"));
}

TEST_F(Settings, ProfileThatFailedToLoadShowsTheAddressAndRetries) {
  start();
  // Armed before the sign-in, because signIn() already runs the profile load. One select fails, so
  // the retry further down gets its row.
  client->failNext("select", std::make_exception_ptr(std::runtime_error("offline")));
  signIn("u1");
  EXPECT_TRUE(shows("u1@mail.test"));
  EXPECT_TRUE(shows("Profile unavailable"));
  // Counted just before the tap, so the check below proves that the retry makes exactly one more
  // query.
  auto before = client->selects.size();
  tap("settings-account-row");
  sched.runUntilIdle();
  settle(10);
  EXPECT_EQ(client->selects.size(), before + 1);
  EXPECT_TRUE(shows("Ann"));
  // With no profile loaded, the row retries and does not open the account view.
  EXPECT_EQ(screen->view(), SettingsScreen::View::main);
}

TEST_F(Settings, NotOnboardedProfileShowsOnboardingInTheTab) {
  start();
  signIn("u2");
  EXPECT_TRUE(hittable("fake-onboarding"));
  EXPECT_FALSE(hasKey("settings-sound-switch"));
  // Index 1 is u2's row. It changes before the handler runs, so that a profile read set off by the
  // handler finds the new value.
  client->tables["profiles"][1]["onboarded"] = true;
  onboarded();
  sched.runUntilIdle();
  settle(10);
  EXPECT_FALSE(hasKey("fake-onboarding"));
  EXPECT_TRUE(shows("Bo"));
}

TEST_F(Settings, SwitchesFollowAndWriteTheirPreferences) {
  start();
  EXPECT_TRUE(shows("Table and sticker sounds on"));
  tap("settings-sound-switch");
  EXPECT_TRUE(sound.muted());
  EXPECT_TRUE(shows("Table and sticker sounds off"));
  tap("settings-voice-switch");
  EXPECT_FALSE(voice.enabled());
  EXPECT_TRUE(shows("Off \u2014 never connects to voice"));
  tap("settings-push-switch");
  EXPECT_FALSE(push.enabled());
  EXPECT_TRUE(shows("Off \u2014 never asks for or sends push"));
  // A change from elsewhere shows at once.
  push.setEnabled(true).ignore();
  // Layout alone, without running the scheduler: the switch must follow the preference before the
  // pending write has finished.
  tree.flushLayout();
  EXPECT_TRUE(shows("Friend requests and match invites"));
  EXPECT_TRUE(dynamic_cast<SettingsSwitch*>(tree.findByKey("settings-push-switch"))->value());
  sched.runUntilIdle();
  // The two stored values have opposite senses. Sound stores whether it is muted, so switching it
  // off gives true; voice chat stores whether it is enabled, so switching it off gives false.
  EXPECT_EQ(store.data().at(shell::SoundPreference::kKey), true);
  EXPECT_EQ(store.data().at(shell::VoiceChatPreference::kKey), false);
}

TEST_F(Settings, FailedWritesReachTheErrorSink) {
  rt::RecordingErrorSink errors;
  // Installed before the screen starts and removed at the end of the scope, so failed writes land
  // in `errors`.
  rt::ScopedErrorSink scopedErrors{errors};
  start();
  using Op = platform::MemoryPreferenceStore::Op;
  // Arms a single failure for the next set, so it is called again before each write that should
  // fail.
  auto fail = [&] { store.failNext(Op::set, std::make_exception_ptr(std::runtime_error("disk full"))); };
  fail();
  tap("settings-sound-switch");
  fail();
  tap("settings-voice-switch");
  // This failure outlives the tap on level 3, which writes nothing, and is used up by the
  // confirmed change to level 1.
  fail();
  tap("settings-level-3");  // already 3: nothing is written
  tap("settings-level-1");
  settle(400);
  tap("confirm-ok");
  settle(400);
  sched.runUntilIdle();
  // Sound, voice chat and the level: each failure reported once.
  ASSERT_EQ(errors.entries().size(), 3u);
  for (const auto& e : errors.entries()) EXPECT_EQ(e.message, "disk full");
  // An unavailable store stays quiet.
  store.setUnavailable(true);
  // This tap would be the fourth failure, yet the count stays at 3.
  tap("settings-sound-switch");
  sched.runUntilIdle();
  EXPECT_EQ(errors.entries().size(), 3u);
}

TEST_F(Settings, BackgroundRowAndItsDialog) {
  start();
  EXPECT_TRUE(shows("Matte \u00b7 Ghost suits"));
  EXPECT_TRUE(shows("In-game & lobby only"));
  tap("settings-background-change");
  settle(400);
  tap("background-option-engravedSuits");
  tap("picker-confirm");
  settle(400);
  EXPECT_EQ(background.style(), shell::TableBackgroundStyle::engravedSuits);
  EXPECT_TRUE(shows("Engraved \u00b7 Suit pattern"));
}

TEST_F(Settings, LowerLevelAsksForConfirmation) {
  start();
  EXPECT_TRUE(shows("Level 3 \u00b7 Expert"));
  // The hint about leaderboards appears below level 3, so it is absent at the start and present
  // after the change to level 1.
  EXPECT_FALSE(shows("Leaderboards & achievements: Level 3 only"));
  tap("settings-level-1");
  settle(400);
  EXPECT_TRUE(shows("Practice difficulty"));
  EXPECT_TRUE(shows("Use Level 1"));
  EXPECT_TRUE(shows("Offline Game Center leaderboards and achievements only count on Level 3 \u00b7 Expert.\n\n"
                    "Level 1 \u00b7 Friendly is for practice \u2014 wins will not be submitted."));
  tap("confirm-cancel");
  settle(400);
  EXPECT_EQ(difficulty.level(), 3);
  // An empty write log is stronger than the level check: the cancelled change never reached the
  // store, not even to be undone.
  EXPECT_TRUE(store.writeLog().empty());
  // Tapping outside counts as no.
  tap("settings-level-2");
  settle(400);
  // A point in the top left corner, clear of the centred dialog.
  tapAt({3, 3});
  settle(400);
  EXPECT_EQ(difficulty.level(), 3);
  tap("settings-level-1");
  settle(400);
  tap("confirm-ok");
  settle(400);
  EXPECT_EQ(difficulty.level(), 1);
  EXPECT_TRUE(shows("Level 1 \u00b7 Friendly"));
  EXPECT_TRUE(shows("Leaderboards & achievements: Level 3 only"));
  // Back to 3 needs no confirmation.
  tap("settings-level-3");
  EXPECT_EQ(difficulty.level(), 3);
  // Two events for four attempts: 3 to 1 and 1 back to 3. The cancelled level 1 and the dismissed
  // level 2 record nothing.
  EXPECT_EQ(analytics.names(),
            (std::vector<std::string>{"offline_ai_difficulty_changed", "offline_ai_difficulty_changed"}));
}

TEST_F(Settings, TutorialAndFeedbackRows) {
  start();
  tap("settings-replay-tutorial");
  tap("settings-send-feedback");
  EXPECT_EQ(tutorials, 1);
  EXPECT_EQ(feedbacks, 1);
}

TEST_F(Settings, AccountViewSavesAndSignsOut) {
  start();
  signIn("u1");
  tap("settings-account-row");
  EXPECT_EQ(screen->view(), SettingsScreen::View::account);
  EXPECT_TRUE(shows("Account"));
  EXPECT_TRUE(hasKey("fake-editor"));
  tap("settings-back");
  EXPECT_EQ(screen->view(), SettingsScreen::View::main);
  tap("settings-account-row");
  // Stands for the editor reporting a finished save, which returns to the main view and shows the
  // snack bar.
  saved();
  sched.runUntilIdle();
  settle(10);
  EXPECT_EQ(screen->view(), SettingsScreen::View::main);
  EXPECT_TRUE(shows("Profile saved"));
  // Long enough in virtual time for the snack bar to run out and remove itself.
  settle(4100);
  EXPECT_FALSE(hasKey("snack-bar"));
  tap("settings-account-row");
  tap("settings-sign-out");
  sched.runUntilIdle();
  settle(10);
  EXPECT_EQ(client->signOutCalls, 1);
  EXPECT_FALSE(auth.session());
  // Signing out from the row resets the view, unlike a session that is lost from outside, which
  // the next test covers.
  EXPECT_EQ(screen->view(), SettingsScreen::View::main);
  EXPECT_TRUE(shows("Sign In"));
}

TEST_F(Settings, LosingTheSessionShowsMainButRemembersTheAccountView) {
  start();
  signIn("u1");
  tap("settings-account-row");
  // The session ends without the sign-out row being used, as when it expires.
  client->emit(social::AuthChangeEvent::signedOut, std::nullopt);
  sched.runUntilIdle();
  settle(10);
  EXPECT_TRUE(shows("Settings"));
  // view() keeps the chosen view while the main one is displayed for lack of a session, so the
  // next sign-in returns to the editor without a tap.
  EXPECT_EQ(screen->view(), SettingsScreen::View::account);
  signIn("u1");
  EXPECT_TRUE(hasKey("fake-editor"));
}

// Surrounding white space and case are ignored, but the rest must be the whole word: "  Delete\t"
// passes, "DELETE now" does not.
TEST(DeleteConfirmation, WordMatching) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {{"DELETE", true}, {"delete ", true}, {"  Delete\t", true}, {"DELET", false},
               {"DELETE now", false}, {"", false}, {"   ", false}};
  for (auto& c : cases) EXPECT_EQ(deleteConfirmationMatches(c.text), c.ok) << c.text;
}

TEST_F(Settings, DeletionAfterTypingTheWord) {
  start();
  signIn("u1");
  tap("settings-account-row");
  tap("settings-delete-account");
  EXPECT_TRUE(screen->confirmingDelete());
  EXPECT_TRUE(shows("Confirm Account Deletion"));
  auto* confirm = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey("settings-delete-confirm"));
  ASSERT_NE(confirm, nullptr);
  EXPECT_FALSE(confirm->enabled());
  // Feeds the field directly, as the keyboard would. The trailing space and lower case still
  // enable the button.
  screen->confirmationField().textEdited("delete ");
  tree.flushLayout();
  // Looked up again because the edit can rebuild the overlay and leave the earlier pointer stale.
  confirm = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey("settings-delete-confirm"));
  EXPECT_TRUE(confirm->enabled());
  tap("settings-delete-confirm");
  EXPECT_EQ(deletions, 1);
  EXPECT_TRUE(screen->deleting());
  EXPECT_FALSE(screen->confirmingDelete());
  // The field is emptied, so the next attempt has to type the word again.
  EXPECT_EQ(screen->confirmationField().text(), "");
  // While it runs, the row takes no taps.
  tap("settings-delete-account");
  EXPECT_FALSE(screen->confirmingDelete());
  // The server refuses: a warning snack bar with its message.
  deletion->setException(std::runtime_error("Delete failed"));
  sched.runUntilIdle();
  settle(10);
  EXPECT_FALSE(screen->deleting());
  EXPECT_TRUE(shows("Delete failed"));
  auto* bar = dynamic_cast<ui::Box*>(tree.findByKey("snack-bar"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->decoration().color, kWarningColor);
  EXPECT_EQ(screen->view(), SettingsScreen::View::account);
  // Cancel hides the overlay.
  tap("settings-delete-account");
  tap("settings-delete-cancel");
  EXPECT_FALSE(screen->confirmingDelete());
  // A deletion that succeeds goes back to the main view.
  tap("settings-delete-account");
  screen->confirmationField().textEdited("DELETE");
  tree.flushLayout();
  tap("settings-delete-confirm");
  // Settles the promise made by the second confirmation; the first one already holds its
  // exception.
  deletion->setValue();
  sched.runUntilIdle();
  settle(10);
  EXPECT_EQ(screen->view(), SettingsScreen::View::main);
  EXPECT_TRUE(shows("Account deleted"));
}

TEST_F(Settings, Screenshot) {
  (void)difficulty.setLevel(2);
  sched.runUntilIdle();
  start();
  signIn("u1");
  // Shortened from 2000 to give the picture a smaller page, then settled so that the new layout is
  // painted.
  tree.setSize({420, 1400});
  settle(100);
  EXPECT_TRUE(shows("Ann"));
  auto img = paintTree();
  ASSERT_TRUE(img);
  // The backdrop covers the whole page and the rows are drawn over it.
  EXPECT_EQ(img.pixel(5, 5).alpha(), 255);
  EXPECT_EQ(img.pixel(img.width() - 5, img.height() - 5).alpha(), 255);
  // Counts samples, every fourth pixel in both directions, that differ from the corner pixel taken
  // as backdrop. One differing sample is enough to show that something was drawn over it.
  int overBackdrop = 0;
  for (int y = 0; y < img.height(); y += 4) {
    for (int x = 0; x < img.width(); x += 4) overBackdrop += img.pixel(x, y).argb != img.pixel(5, 5).argb;
  }
  EXPECT_GT(overBackdrop, 0);
  // Written to the screenshots folder only when asked for.
  if (std::getenv("ZEPO_WRITE_SCREENSHOTS")) {
    EXPECT_TRUE(img.writePng(std::string(ZEPO_SOURCE_DIR) + "/docs/screenshots/settings-screen.png"));
  }
}

}  // namespace
}  // namespace zepo::screens
