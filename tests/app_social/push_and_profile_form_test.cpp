// The push-notification preference and controller, the username rules and
// the profile form's availability checks and save, in virtual time.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/social/push_notifications.hpp"
#include "app/social/username_rules.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

using test::AccountsFixture;
using test::NotifyCounter;

// Drives the push preference, the username rules and the profile form with a scheduler whose clock
// moves only when a test advances it. That makes the delay before a username check exact, and lets
// a test change the text or drop the form while work is pending. The preference tests look at the
// order of notifying and writing and at store failures. The form tests go from typing through the
// check to the save, and read the fake client's calls to see what was sent.
TEST(NotificationPreferenceTest, LoadsSwitchesAndWritesOnlyChanges) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore prefs(scheduler);
  NotificationPreference push(scheduler, prefs);
  NotifyCounter notified(push);
  push.load().ignore();
  scheduler.runUntilIdle();
  // An empty store means enabled. The load notifies once even though it found no value.
  EXPECT_TRUE(push.enabled());
  EXPECT_EQ(notified.take(), 1);
  EXPECT_TRUE(prefs.data().empty());  // first launch writes nothing

  // Becomes true only if the listener runs while the new value is already visible and the store is
  // still empty.
  bool seenBeforeWrite = false;
  auto sub = push.listen([&] { seenBeforeWrite = !push.enabled() && prefs.data().empty(); });
  auto off = push.setEnabled(false);
  EXPECT_TRUE(seenBeforeWrite);  // listeners see the value before the write
  scheduler.runUntilIdle();
  EXPECT_EQ(prefs.data().at("quelt:pushEnabled"), false);
  // Ends the subscription, so the later switches no longer run the listener.
  sub.reset();

  push.setEnabled(true).ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(prefs.data().at("quelt:pushEnabled"), true);
  // Takes the notifications counted so far, so the zero expected below belongs to the repeated
  // value alone.
  notified.take();
  const std::size_t writes = prefs.writeLog().size();
  // Setting the value it already has neither notifies nor writes.
  push.setEnabled(true).ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(notified.take(), 0);
  EXPECT_EQ(prefs.writeLog().size(), writes);

  NotificationPreference reloaded(scheduler, prefs);
  // Put into the store after the object was built. The value is read at load, not in the
  // constructor.
  prefs.put("quelt:pushEnabled", false);
  reloaded.load().ignore();
  scheduler.runUntilIdle();
  EXPECT_FALSE(reloaded.enabled());
}

TEST(NotificationPreferenceTest, AnUnavailableStoreIsIgnoredOtherFailuresReachTheCaller) {
  rt::VirtualScheduler scheduler;
  platform::MemoryPreferenceStore prefs(scheduler);
  prefs.setUnavailable(true);
  NotificationPreference push(scheduler, prefs);
  NotifyCounter notified(push);
  auto loaded = push.load();
  scheduler.runUntilIdle();
  EXPECT_TRUE(loaded.succeeded());
  // With the store unavailable the load succeeds but changes nothing, so listeners are not called.
  EXPECT_EQ(notified.take(), 0);
  auto off = push.setEnabled(false);
  scheduler.runUntilIdle();
  EXPECT_TRUE(off.succeeded());
  // The switch takes effect in memory although it could not be stored.
  EXPECT_FALSE(push.enabled());

  prefs.setUnavailable(false);
  prefs.failNext(platform::MemoryPreferenceStore::Op::set, test::storeFailure());
  auto on = push.setEnabled(true);
  scheduler.runUntilIdle();
  EXPECT_TRUE(on.failed());
  // The write failed and the caller is told, yet the value is not rolled back: memory says enabled
  // while the store does not have it.
  EXPECT_TRUE(push.enabled());
}

TEST_F(AccountsFixture, PushControllerOnlyListensOnThisPlatform) {
  platform::MemoryPreferenceStore prefs(scheduler);
  NotificationPreference preference(scheduler, prefs);
  ProfileController profiles(scheduler, auth);
  {
    // Lives in its own block, so it is destroyed before the checks below and before the objects it
    // was given.
    PushNotificationController push(scheduler, auth, preference, profiles);
    EXPECT_TRUE(auth.hasListeners());
    auto started = push.start();
    startAuth();
    signIn("u1");
    signOut();
    EXPECT_TRUE(started.succeeded());
  }
  EXPECT_TRUE(prefs.data().empty());  // nothing written ("quelt:pushPermissionAsked" included)
  EXPECT_TRUE(http.requests.empty());
}

TEST(UsernameRules, NormalisingAndFormat) {
  // Letters become lower case; characters other than letters, digits and underscore are dropped,
  // not replaced. The accented letter is two bytes in UTF-8 and both go, so "mile" is left.
  const std::vector<std::pair<std::string, std::string>> normalised = {
      {"Ab_C", "ab_c"}, {"a-b", "ab"}, {"  Jo Jo  ", "jojo"}, {"\xC3\xA9mile", "mile"}, {"", ""}, {"__", "__"},
  };
  for (const auto& [typed, out] : normalised) EXPECT_EQ(normalizeUsername(typed), out) << typed;

  // Valid names have 3 to 20 characters and are already in lower case; this check does not
  // normalise. A name may not begin with "bot", which also rules out "botany", while "robot"
  // passes.
  const std::vector<std::pair<std::string, bool>> formats = {
      {"ab", false},   {"abc", true},       {"bot_mike", false}, {"bot", false},     {"robot", true},
      {"a_1", true},   {"ABC", false},      {"a b", false},      {"abc-d", false},   {std::string(20, 'a'), true},
      {std::string(21, 'a'), false},        {"_bo", true},       {"bo", false},      {"botany", false},
  };
  for (const auto& [text, valid] : formats) EXPECT_EQ(isValidUsernameFormat(text), valid) << text;

  // Of the 26 letters the first 20 stay, in lower case.
  EXPECT_EQ(filterUsernameInput("Abcdefghijklmnopqrstuvwxyz"), "abcdefghijklmnopqrst");  // a 21st cannot be typed
}

TEST(UsernameRules, DuplicateFailures) {
  // A duplicate is recognised by the database code or by words in the message, whatever their
  // case. A plain exception that merely mentions the code counts too, while a timeout does not.
  const std::vector<std::pair<std::exception_ptr, bool>> cases = {
      {std::make_exception_ptr(DatabaseError("23505", "duplicate key value")), true},
      {std::make_exception_ptr(std::runtime_error("violates UNIQUE constraint")), true},
      {std::make_exception_ptr(std::runtime_error("Duplicate entry")), true},
      {std::make_exception_ptr(std::runtime_error("code 23505")), true},
      {std::make_exception_ptr(std::runtime_error("timeout")), false},
  };
  for (const auto& [error, duplicate] : cases) EXPECT_EQ(isDuplicateUsernameError(error), duplicate);
}

class ProfileFormTest : public AccountsFixture {
 protected:
  int saved = 0;
  // The names the fake availability call reports as free; it answers false for all others.
  std::set<std::string> free{"alicia", "carol"};
  void SetUp() override {
    client->tables["profiles"] = {Json{{"id", "u1"}, {"username", "user_1"}, {"display_name", "Ann"}, {"onboarded", false}}};
    // Looks the name up when the call is made, so the answer follows the set as it is at that
    // moment.
    client->rpcHandler = [this](const std::string&, const Json& params) -> Json {
      return free.count(params.at("p_username").get<std::string>()) > 0;
    };
  }
  // Onboarding forms mark the user as onboarded on save. Settings forms do not, and they lock the
  // username.
  std::unique_ptr<ProfileForm> makeForm(bool onboarding) {
    ProfileForm::Config config{"u1", "user_1", "Ann", std::nullopt, true};
    if (onboarding) config.markOnboarded = true;
    if (!onboarding) config.usernameEditable = false;
    return std::make_unique<ProfileForm>(scheduler, *client, config, [this] { ++saved; });
  }
};

TEST_F(ProfileFormTest, AvailabilityFollowsTheTypedUsername) {
  auto form = makeForm(true);
  EXPECT_EQ(form->availability(), UsernameAvailability::unchanged);
  // The user's own name needs no check, so the form can be saved without any call.
  EXPECT_TRUE(form->canSave());

  // Lowered to "ab", which is one character short of the minimum. It is refused at once, without
  // asking the server.
  form->setUsername("Ab");
  EXPECT_EQ(form->username(), "ab");
  EXPECT_EQ(form->availability(), UsernameAvailability::invalid);
  EXPECT_FALSE(form->canSave());

  form->setUsername("alice");
  EXPECT_EQ(form->availability(), UsernameAvailability::checking);
  // The check waits for 400 ms without typing: at 399 nothing has been sent, and one millisecond
  // later the call for "alice" goes out.
  scheduler.advance(std::chrono::milliseconds(399));
  EXPECT_TRUE(client->rpcCalls.empty());
  scheduler.advance(std::chrono::milliseconds(1));
  // The reply for "alice" arrives after the text changed: dropped.
  form->setUsername("alicia");
  scheduler.runUntilIdle();
  EXPECT_EQ(client->rpcCalls.size(), 1u);
  // Still checking, because the new text has its own 400 ms to wait and runUntilIdle does not move
  // the clock. "alice" is not a free name, so using its reply would show taken here.
  EXPECT_EQ(form->availability(), UsernameAvailability::checking);
  scheduler.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(form->availability(), UsernameAvailability::available);
  EXPECT_TRUE(form->canSave());

  form->setUsername("bobby");
  scheduler.advance(std::chrono::milliseconds(400));
  EXPECT_EQ(form->availability(), UsernameAvailability::taken);
  EXPECT_FALSE(form->canSave());

  // Typing back the initial name cancels a pending check.
  form->setUsername("carol");
  // Normalised to "user_1" before it is compared, so the different case still counts as the
  // initial name.
  form->setUsername("User_1");
  scheduler.advance(std::chrono::seconds(1));
  EXPECT_EQ(form->availability(), UsernameAvailability::unchanged);
  // The three calls are for "alice", "alicia" and "bobby"; "carol" was replaced before its delay
  // ended.
  EXPECT_EQ(client->rpcCalls.size(), 3u);

  // Blanks alone do not count as a display name, so saving is blocked.
  form->setDisplayName("   ");
  EXPECT_FALSE(form->canSave());
  form->setDisplayName(std::string(45, 'x'));
  // Longer input is cut to 40 characters, not refused.
  EXPECT_EQ(form->displayName().size(), 40u);
}

TEST_F(ProfileFormTest, OnboardingWithNothingChangedStillMarksOnboardedAndTracks) {
  auto form = makeForm(true);
  auto done = form->save();
  // Set within save itself, before any reply, and it turns canSave off so that a second save is
  // not offered.
  EXPECT_TRUE(form->saving());
  EXPECT_FALSE(form->canSave());
  scheduler.runUntilIdle();
  EXPECT_TRUE(done.succeeded());
  ASSERT_EQ(client->updates.size(), 1u);
  // The unchanged names are left out of the update, and so no metadata is written either.
  EXPECT_EQ(client->updates[0].values, (Json{{"onboarded", true}}));
  EXPECT_TRUE(client->metadataUpdates.empty());
  EXPECT_EQ(analytics.names(), std::vector<std::string>{"sign_up_completed"});
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(form->saving());
}

TEST_F(ProfileFormTest, OnboardingSendsTheChangedUsernameAndTrimmedDisplayName) {
  auto form = makeForm(true);
  form->setUsername("carol");
  // Lets the availability check for "carol" finish before the save.
  scheduler.advance(std::chrono::milliseconds(400));
  form->setDisplayName("  Carol  ");
  form->save().ignore();
  scheduler.runUntilIdle();
  ASSERT_EQ(client->updates.size(), 1u);
  // Compared as text, so the column order is checked as well as the trimmed name.
  EXPECT_EQ(client->updates[0].values.dump(), R"({"username":"carol","display_name":"Carol","onboarded":true})");
  EXPECT_EQ(client->metadataUpdates, std::vector<Json>{(Json{{"username", "carol"}})});
}

TEST_F(ProfileFormTest, SettingsWithNothingChangedSendsNothing) {
  auto form = makeForm(false);
  form->setUsername("ignored");  // not editable here
  EXPECT_EQ(form->username(), "user_1");
  form->save().ignore();
  scheduler.runUntilIdle();
  // Even with nothing to write the save reads the row once, and it still reports success through
  // the callback.
  EXPECT_EQ(client->selects.size(), 1u);
  EXPECT_TRUE(client->updates.empty());
  EXPECT_TRUE(analytics.events.empty());
  EXPECT_EQ(saved, 1);
}

TEST_F(ProfileFormTest, SaveFailures) {
  auto form = makeForm(true);
  form->setUsername("carol");
  scheduler.advance(std::chrono::milliseconds(400));
  // The check found "carol" free, but the update says the name is taken, as happens when another
  // user takes it in between.
  client->failNext("update", std::make_exception_ptr(DatabaseError("23505", "duplicate key value")));
  form->save().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(form->error(), std::optional<std::string>(kUsernameJustTakenMessage));
  // The failed update overrides the earlier answer of the check, which blocks another save until
  // the name changes.
  EXPECT_EQ(form->availability(), UsernameAvailability::taken);
  EXPECT_FALSE(form->canSave());
  EXPECT_EQ(saved, 0);

  form->setUsername("alicia");
  scheduler.advance(std::chrono::milliseconds(400));
  client->failNext("select", std::make_exception_ptr(game::StateError("offline")));
  form->save().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(form->error(), std::optional<std::string>("Bad state: offline"));
  // An error that is not about a duplicate leaves the check's answer alone, so the user can try
  // again with the same name.
  EXPECT_EQ(form->availability(), UsernameAvailability::available);
  EXPECT_FALSE(form->saving());

  // An exception without text would show an empty error, so the form uses a fixed message.
  client->failNext("update", std::make_exception_ptr(std::runtime_error("")));
  form->save().ignore();
  scheduler.runUntilIdle();
  EXPECT_EQ(form->error(), std::optional<std::string>("Could not save profile"));
}

TEST_F(ProfileFormTest, NothingHappensAfterDispose) {
  auto form = makeForm(true);
  form->setUsername("alicia");
  // Comes before the 400 ms are over, so the pending check must be cancelled and never sent.
  form->dispose();
  scheduler.advance(std::chrono::seconds(1));
  EXPECT_TRUE(client->rpcCalls.empty());
  form->save().ignore();
  // The form is destroyed before the scheduler runs again. Work left over from save must not touch
  // it or call the saved callback.
  form.reset();
  scheduler.runUntilIdle();
  EXPECT_EQ(saved, 0);
}

}  // namespace
}  // namespace zepo::social
