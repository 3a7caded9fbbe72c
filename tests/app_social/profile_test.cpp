// The profile row, its calls through the account service, the profile
// controller following the signed-in user, and the account's deletion.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/social/profile.hpp"
#include "social_test_support.hpp"

namespace zepo::social {
namespace {

using test::AccountsFixture;
using test::NotifyCounter;

// Checks how profile rows are read and written, how the profile controller keeps up with the
// signed-in user, and how an account is deleted together with its local data. Rows are put into
// the fake client's tables, auth changes are sent through the same client, and the calls it
// records show what was asked. Work completes when the scheduler runs, so a test can look at the
// state between a call and its reply. The deletion tests depend on an order: the server must agree
// before local keys are cleared and the user is signed out.
Json row(const std::string& id, const std::string& username, const std::string& displayName,
         Json onboarded = nullptr) {
  return Json{{"id", id}, {"username", username}, {"display_name", displayName}, {"avatar_url", nullptr},
              {"onboarded", onboarded}};
}

// Changes a copy of the row, so one good row can serve several broken cases.
Json withKey(Json base, const std::string& key, Json value) {
  base[key] = std::move(value);
  return base;
}

TEST(ProfileRow, ReadsByTheColumnRules) {
  struct Case {
    const char* name;
    Json row;
    std::optional<Profile> profile;  // none: fails with TypeError
  };
  // Only onboarded and avatar_url may be null or absent: onboarded then reads as false and the
  // avatar as none. The three other columns must hold text. No value is converted, so the text
  // "yes" is not taken for true and the number 3 is not taken for a name.
  const std::vector<Case> cases = {
      {"onboarded true", row("u1", "ann", "Ann", true), Profile{"u1", "ann", "Ann", true}},
      {"onboarded null", row("u1", "ann", "Ann"), Profile{"u1", "ann", "Ann", false}},
      {"onboarded absent", Json{{"id", "u1"}, {"username", "ann"}, {"display_name", "Ann"}},
       Profile{"u1", "ann", "Ann", false}},
      {"avatar text", Json{{"id", "u"}, {"username", "a"}, {"display_name", "A"}, {"avatar_url", "male_1"}},
       Profile{"u", "a", "A", false, "male_1"}},
      {"username null", withKey(row("u1", "x", "Ann"), "username", nullptr), std::nullopt},
      {"id missing", Json{{"username", "ann"}, {"display_name", "Ann"}}, std::nullopt},
      {"display_name number", withKey(row("u1", "ann", "x"), "display_name", 3), std::nullopt},
      {"avatar_url number", withKey(row("u1", "ann", "Ann"), "avatar_url", 3), std::nullopt},
      {"onboarded text", row("u1", "ann", "Ann", "yes"), std::nullopt},
      {"not an object", Json::array(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.profile) {
      EXPECT_EQ(Profile::fromRow(c.row), *c.profile);
    } else {
      EXPECT_THROW(Profile::fromRow(c.row), game::TypeError);
    }
  }
}

class ProfileApiTest : public AccountsFixture {};

TEST_F(ProfileApiTest, FetchSelectsTheColumnListOfTheUsersRow) {
  client->tables["profiles"] = {row("u1", "ann", "Ann", true), row("u2", "bo", "Bo")};
  // A user without a row is not an error: the call for u3 succeeds with an empty result, which
  // callers have to tell apart from a failure.
  auto one = fetchProfile(*client, "u1");
  auto none = fetchProfile(*client, "u3");
  scheduler.runUntilIdle();
  ASSERT_TRUE(one.succeeded() && none.succeeded());
  EXPECT_EQ(one.value(), (Profile{"u1", "ann", "Ann", true}));
  EXPECT_FALSE(none.value());
  ASSERT_EQ(client->selects.size(), 2u);
  EXPECT_EQ(client->selects[0].table, "profiles");
  // Compared as text, so a changed order or spacing of the columns fails here too.
  EXPECT_EQ(client->selects[0].columns, "id, username, display_name, avatar_url, onboarded");
  EXPECT_EQ(client->selects[0].column, "id");
  EXPECT_EQ(client->selects[0].value, "u1");
}

TEST_F(ProfileApiTest, SaveSendsOnlyTheGivenColumnsThenTheMetadata) {
  client->tables["profiles"] = {row("u1", "ann", "Ann")};
  struct Case {
    const char* name;
    std::optional<std::string> displayName;
    std::optional<bool> onboarded;
    std::optional<std::string> username;
    // Holds the exact columns expected in the update. An absent argument must not appear as null,
    // since that would overwrite the stored value.
    std::optional<Json> update;  // none: no update
    std::vector<std::string> calls;
  };
  // The calls column also fixes the order: the row is updated first, and the account metadata
  // follows only when a username was given. With no arguments at all neither call is made, and the
  // save still succeeds.
  const std::vector<Case> cases = {
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt, {}},
      {"display name", "Annie", std::nullopt, std::nullopt, Json{{"display_name", "Annie"}}, {"update"}},
      {"all, in column order", "Annie", true, "annie",
       Json{{"username", "annie"}, {"display_name", "Annie"}, {"onboarded", true}}, {"update", "updateUserMetadata"}},
      {"onboarded only", std::nullopt, true, std::nullopt, Json{{"onboarded", true}}, {"update"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same client serves all the cases, so its records are emptied to let each case count its
    // own calls.
    client->calls.clear();
    client->updates.clear();
    client->metadataUpdates.clear();
    auto f = saveProfile(*client, scheduler, "u1", c.displayName, c.onboarded, c.username);
    scheduler.runUntilIdle();
    ASSERT_TRUE(f.succeeded());
    EXPECT_EQ(client->calls, c.calls);
    if (c.update) {
      ASSERT_EQ(client->updates.size(), 1u);
      EXPECT_EQ(client->updates[0].values.dump(), c.update->dump());  // key order included
      EXPECT_EQ(client->updates[0].value, "u1");
    }
    if (c.username) {
      EXPECT_EQ(client->metadataUpdates, (std::vector<Json>{Json{{"username", *c.username}}}));
    }
  }

  client->calls.clear();
  // The metadata holds a copy of the username. If it were written after this failure, it would
  // name "bo" while the row still says "ann".
  client->failNext("update", std::make_exception_ptr(DatabaseError("23505", "duplicate key value")));
  auto duplicate = saveProfile(*client, scheduler, "u1", std::nullopt, std::nullopt, "bo");
  scheduler.runUntilIdle();
  EXPECT_TRUE(duplicate.failed());
  EXPECT_EQ(client->calls, std::vector<std::string>{"update"});  // no metadata after a failed update
}

TEST_F(ProfileApiTest, UsernameAvailabilityAndInitialDisplayName) {
  // Answers with a boolean, except for "odd", which gets a text. That reply must surface as a
  // TypeError and not be read as available.
  client->rpcHandler = [](const std::string&, const Json& params) -> Json {
    if (params.at("p_username") == "odd") return "yes";
    return params.at("p_username") == "free";
  };
  auto free = isUsernameAvailable(*client, "free");
  auto taken = isUsernameAvailable(*client, "ann");
  auto odd = isUsernameAvailable(*client, "odd");
  auto named = setInitialDisplayName(*client, "u1", "Ann");
  scheduler.runUntilIdle();
  EXPECT_TRUE(free.value());
  EXPECT_FALSE(taken.value());
  EXPECT_THROW(odd.get(), game::TypeError);
  EXPECT_TRUE(named.succeeded());
  EXPECT_EQ(client->rpcCalls[0], (std::pair<std::string, Json>{"is_username_available", Json{{"p_username", "free"}}}));
  EXPECT_EQ(client->updates.back().values, (Json{{"display_name", "Ann"}}));
}

class ProfileControllerTest : public AccountsFixture {
 protected:
  ProfileController profiles{scheduler, auth};
  // Auth is not started here, because the first test needs a stored session in place before auth
  // starts.
  void SetUp() override {
    client->tables["profiles"] = {row("u1", "ann", "Ann", true), row("u2", "bo", "Bo")};
  }
};

TEST_F(ProfileControllerTest, StartFetchesTheKeptUsersProfile) {
  // Set before initialize and auth.start, so the user comes from the kept session and no sign-in
  // is made.
  client->storedSession = test::sessionFor("u1");
  client->initialize({}).ignore();
  auth.start().ignore();
  auto started = profiles.start();
  // Already true before the scheduler has run, so a screen can show the loading state at once.
  EXPECT_TRUE(profiles.loading());
  scheduler.runUntilIdle();
  EXPECT_TRUE(started.succeeded());
  EXPECT_EQ(profiles.profile(), (Profile{"u1", "ann", "Ann", true}));
  EXPECT_EQ(profiles.loadedUserId(), "u1");
  EXPECT_FALSE(profiles.loading());
  // Once loaded, further notifications for the same user ask nothing.
  const std::size_t asked = client->selects.size();
  client->emit(AuthChangeEvent::tokenRefreshed, test::sessionFor("u1", "fresh"));
  scheduler.runUntilIdle();
  EXPECT_EQ(client->selects.size(), asked);
}

TEST_F(ProfileControllerTest, FollowsSignInSignOutAndUserChanges) {
  startAuth();
  profiles.start().ignore();
  scheduler.runUntilIdle();
  EXPECT_FALSE(profiles.profile());
  // Starting without a user loads nothing and sends no query.
  EXPECT_TRUE(client->selects.empty());

  signIn("u2");
  EXPECT_EQ(profiles.profile(), (Profile{"u2", "bo", "Bo", false}));
  client->emit(AuthChangeEvent::tokenRefreshed, test::sessionFor("u2", "fresh"));
  scheduler.runUntilIdle();
  // The token refresh for u2 asked nothing, so the select made at sign-in is still the only one.
  EXPECT_EQ(client->selects.size(), 1u);

  NotifyCounter notified(profiles);
  signOut();
  EXPECT_FALSE(profiles.profile());
  EXPECT_FALSE(profiles.loadedUserId());
  // Sign-out must notify at least once; the exact number is left open.
  EXPECT_GE(notified.take(), 1);

  signIn("u1");
  EXPECT_EQ(profiles.profile()->id, "u1");
}

TEST_F(ProfileControllerTest, NoRowAndBadRows) {
  startAuth();
  // profiles.start() is not called in this test. The controller follows auth from its construction
  // on.
  signIn("u9");  // no row
  EXPECT_FALSE(profiles.profile());
  // The fetch worked and found no row, so u9 counts as loaded. This keeps later notifications from
  // asking again and again for a row that does not exist.
  EXPECT_EQ(profiles.loadedUserId(), "u9");
  client->emit(AuthChangeEvent::userUpdated, test::sessionFor("u9"));
  scheduler.runUntilIdle();
  EXPECT_EQ(client->selects.size(), 1u);  // nothing more until a change or a refetch

  // The row now exists but cannot be read, so the refetch fails in parsing and not in the query.
  client->tables["profiles"].push_back(withKey(row("u9", "x", "X"), "username", nullptr));
  rt::LogCapture log;
  profiles.refetch().ignore();
  scheduler.runUntilIdle();
  EXPECT_TRUE(log.contains("fetchProfile failed: "));
  EXPECT_FALSE(profiles.profile());
  // A failed refetch leaves the loaded user as it was, unlike a first fetch that fails.
  EXPECT_EQ(profiles.loadedUserId(), "u9");
  EXPECT_FALSE(profiles.loading());
}

TEST_F(ProfileControllerTest, AFailedFetchIsRetriedOnTheNextNotification) {
  startAuth();
  // Fails one select. No user is marked as loaded then, and the token refresh below makes the
  // controller ask again.
  client->failNext("select", std::make_exception_ptr(DatabaseError("", "timeout")));
  signIn("u1");
  EXPECT_FALSE(profiles.profile());
  EXPECT_FALSE(profiles.loadedUserId());
  client->emit(AuthChangeEvent::tokenRefreshed, test::sessionFor("u1", "fresh"));
  scheduler.runUntilIdle();
  EXPECT_EQ(profiles.profile()->id, "u1");
}

// A reply that arrives after its user signed out, or after another user
// signed in, would bring back that user's profile: it is dropped.
TEST_F(ProfileControllerTest, AReplyForAUserNoLongerSignedInIsDropped) {
  startAuth();
  // Keeps the select unanswered, so the user can change while the fetch is still running.
  client->holdSelects = true;
  signIn("u1");
  EXPECT_TRUE(profiles.loading());
  signOut();
  client->releaseSelects();
  scheduler.runUntilIdle();
  EXPECT_FALSE(profiles.profile());
  EXPECT_FALSE(profiles.loadedUserId());
  // The loading state must end as well, or it would stay on after the sign-out.
  EXPECT_FALSE(profiles.loading());

  signIn("u1");
  // Goes from one user to the next without a sign-out between them. Whatever arrives for u1, the
  // profile shown at the end must be u2's.
  signIn("u2");
  client->releaseSelects();
  scheduler.runUntilIdle();
  ASSERT_TRUE(profiles.profile());
  EXPECT_EQ(profiles.profile()->id, "u2");
  EXPECT_EQ(profiles.loadedUserId(), "u2");
}

TEST_F(AccountsFixture, ProfileRefetchWithoutAClientClearsTheProfile) {
  // Removed before the controller is built, so refetch finds no client. It then succeeds with no
  // profile and notifies once, although nothing had been loaded.
  installSupabaseClient(nullptr);
  ProfileController profiles(scheduler, auth);
  NotifyCounter notified(profiles);
  auto f = profiles.refetch();
  scheduler.runUntilIdle();
  EXPECT_TRUE(f.succeeded());
  EXPECT_FALSE(profiles.profile());
  EXPECT_EQ(notified.count(), 1);
}

class AccountDeletionTest : public AccountsFixture {
 protected:
  platform::MemoryPreferenceStore prefs{scheduler};
  void SetUp() override {
    startAuth();
    signIn("u1");
    // Five keys with the app's prefix and two without it make seven entries. The counts in the
    // tests below rest on these numbers.
    for (const char* key : {"quelt:soundMuted", "quelt:gc:2v2:roundsWon", "quelt:savedMatches", "quelt:pushEnabled",
                            "quelt:offlineMatchDraft"}) {
      prefs.put(key, 1);
    }
    prefs.put("sb-session", "kept by the account service");
    prefs.put("other", true);
  }
};

TEST_F(AccountDeletionTest, DeletesOnTheServerClearsQueltKeysAndSignsOut) {
  auto done = deleteAccountAndSignOut(server, prefs, auth);
  scheduler.runUntilIdle();
  ASSERT_TRUE(done.succeeded());
  ASSERT_EQ(http.requests.size(), 1u);
  EXPECT_EQ(http.requests[0].url, "https://game.test/v1/account-delete");
  EXPECT_EQ(http.requests[0].body, "{}");
  EXPECT_EQ(http.requests[0].headers[0].second, "Bearer tok-u1");
  // Seven entries less the five that start with "quelt:" leave two. The clearing goes by prefix,
  // so the account service's own session entry is not touched.
  EXPECT_EQ(prefs.data().size(), 2u);
  EXPECT_TRUE(prefs.data().count("sb-session") && prefs.data().count("other"));
  EXPECT_EQ(client->signOutCalls, 1);
  EXPECT_FALSE(auth.session());
}

TEST_F(AccountDeletionTest, AFailedDeletionClearsNothing) {
  struct Case {
    HttpReply reply;
    std::string message;
  };
  // The message is chosen in three steps: the error text of a JSON body, else the reason phrase of
  // the reply, else a fixed text. A body that is not JSON must not cause a failure of its own.
  const std::vector<Case> cases = {
      {{500, "Internal Server Error", R"({"error":"Account locked"})"}, "Account locked"},
      {{500, "Internal Server Error", "not json"}, "Internal Server Error"},
      {{500, std::nullopt, ""}, "Delete failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    http.reply("/v1/account-delete", c.reply);
    auto done = deleteAccountAndSignOut(server, prefs, auth);
    scheduler.runUntilIdle();
    EXPECT_EQ(failureOf(done), c.message);
    // Nothing is removed and the user stays signed in, so the deletion can be tried again; the
    // next case does so with the same session.
    EXPECT_EQ(prefs.data().size(), 7u);
    EXPECT_EQ(client->signOutCalls, 0);
  }
  signOut();
  // Without a session the call fails with its own message.
  auto notSignedIn = deleteAccount(server);
  scheduler.runUntilIdle();
  EXPECT_EQ(failureOf(notSignedIn), "Not signed in");
}

TEST_F(AccountDeletionTest, ClearingStopsAtAStoreFailureKeepingWhatWasRemoved) {
  int removals = 0;
  prefs.setFaultHook([&](platform::MemoryPreferenceStore::Op op, const std::string&) -> std::exception_ptr {
    // Counts removals only, as the test of the operation comes first. The first two go through and
    // the third fails.
    if (op == platform::MemoryPreferenceStore::Op::remove && ++removals == 3) return test::storeFailure();
    return nullptr;
  });
  auto cleared = clearAppLocalState(prefs);
  scheduler.runUntilIdle();
  EXPECT_TRUE(cleared.failed());
  // Seven less two is five. The removed keys are not put back.
  EXPECT_EQ(prefs.data().size(), 5u);  // two removed before the failure
  prefs.setFaultHook(nullptr);
  auto again = clearAppLocalState(prefs);
  scheduler.runUntilIdle();
  EXPECT_TRUE(again.succeeded());
  // The second run works on what is left: three prefixed keys go and the two foreign ones remain.
  EXPECT_EQ(prefs.data().size(), 2u);
}

}  // namespace
}  // namespace zepo::social
