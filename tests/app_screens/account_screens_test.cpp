// The sign-in page and the onboarding page over the in-memory account
// service: the Google button's busy state and its failures, a failed browser
// return shown on the page, onSignedIn on every notification with a
// session; the username field's filtering and status line, a username taken
// at save time, and the completion.
#include <algorithm>
#include <functional>

#include "app/chrome/chrome_buttons.hpp"
#include "app/paint/brand_logo.hpp"
#include "app/screens/account_screens.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/ui/navigator.hpp"
#include "app/screens/onboarding_screen.hpp"
#include "app/screens/sign_in_screen.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

using ui::make;

// The in-memory service with a browser return that tests can fail.
class ReturningClient : public social::FakeSupabaseClient {
 public:
  using FakeSupabaseClient::FakeSupabaseClient;
  // Keeps the listener in a public field so that a test can play the part of a failed browser
  // return by calling it. There is room for one: a second registration replaces the first.
  // Cancelling the subscription empties the field through the captured `this`, so the client has
  // to outlive the subscription.
  social::AuthSubscription onSignInFailure(std::function<void(const std::string&)> listener) override {
    failureListener = std::move(listener);
    return social::AuthSubscription([this] { failureListener = nullptr; });
  }
  std::function<void(const std::string&)> failureListener;
};

// Walks depth first, a parent before its children. The pointer cast gives null for nodes that are
// not texts, which are passed over but still searched below.
void collectTexts(const ui::Node& n, std::vector<std::string>& out) {
  if (auto* t = dynamic_cast<const ui::Text*>(&n)) out.push_back(t->text());
  for (auto& c : n.children()) collectTexts(*c, out);
}

// Compares the name a node reports, so a test can look for a node type without including its
// header. The starting node counts as well.
bool containsType(const ui::Node& n, const std::string& type) {
  if (n.typeName() == type) return true;
  for (auto& c : n.children())
    if (containsType(*c, type)) return true;
  return false;
}

// The members are built in this order on purpose: the client needs the harness's scheduler, and it
// is installed as the current service before the controller is created. `installed` is optional so
// that a test can take the service away again.
struct AccountPages : testing::ScreenHarness {
  std::shared_ptr<ReturningClient> client = std::make_shared<ReturningClient>(sched);
  std::optional<social::ScopedSupabaseClient> installed{client};
  social::AuthController auth{sched};
  std::shared_ptr<SignInScreen> signIn;
  int backs = 0, signedIn = 0, done = 0;

  // Both calls finish through the scheduler and their futures are dropped, so the loop is run
  // here; tests then begin with a started controller and no session.
  AccountPages() {
    client->initialize({}).ignore();
    auth.start().ignore();
    sched.runUntilIdle();
  }
  // Builds a new page on each call and mounts it in place of the previous one, so one test can
  // compare both variants. Leaving onBack empty is what removes the back button.
  void showSignIn(bool withBack) {
    SignInScreen::Options o{&auth, nullptr, [this] { ++signedIn; }};
    if (withBack) o.onBack = [this] { ++backs; };
    signIn = make<SignInScreen>(o);
    mount(signIn);
    settle(50);
  }
  // Reads the tree as it stands at the moment. After a change, the test has to settle or flush the
  // layout first, or it sees the old texts.
  std::vector<std::string> texts() {
    std::vector<std::string> out;
    collectTexts(*tree.root(), out);
    return out;
  }
  // Matches a whole text node; part of a longer message does not count.
  bool shows(const std::string& s) {
    auto t = texts();
    return std::find(t.begin(), t.end(), s) != t.end();
  }
  // The result of the cast is dereferenced unchecked, so the key must be in the tree and belong to
  // a button. Use hasKey when the question is whether it is there at all.
  chrome::PhysicalButton& button(const std::string& key) {
    return *dynamic_cast<chrome::PhysicalButton*>(tree.findByKey(key));
  }
};

TEST_F(AccountPages, SignInPageWithAndWithoutBack) {
  showSignIn(false);
  EXPECT_FALSE(hasKey("sign-in-back"));
  EXPECT_TRUE(shows("Sign in for multiplayer"));
  EXPECT_TRUE(shows("Continue with Google"));
  showSignIn(true);
  tap("sign-in-back");
  EXPECT_EQ(backs, 1);
}

TEST_F(AccountPages, GoogleShowsTheLoaderUntilTheBrowserIsOpen) {
  showSignIn(true);
  signIn->signInWithGoogle();
  // Updates the layout without running the scheduler, so the page can be inspected while the
  // sign-in call is still under way. Running the loop at this point would finish the call and hide
  // the busy state.
  tree.flushLayout();
  EXPECT_EQ(signIn->busyProvider(), std::optional<std::string>("google"));
  EXPECT_TRUE(containsType(*tree.root(), "BrandSpadeLoader"));
  EXPECT_FALSE(button("sign-in-google").enabled());
  tap("sign-in-back");
  EXPECT_EQ(backs, 0) << "back is disabled while a sign-in runs";
  sched.runUntilIdle();
  settle(10);
  // Opening the browser ends the busy state, although the sign-in itself is not finished; the user
  // may come back without having signed in and must be able to try again.
  EXPECT_FALSE(signIn->busyProvider());
  EXPECT_TRUE(shows("Continue with Google"));
  EXPECT_TRUE(button("sign-in-google").enabled());
  ASSERT_EQ(client->oauthRequests.size(), 1u);
  EXPECT_EQ(client->oauthRequests[0], std::make_pair(std::string("google"), std::string("mirvanta://login-callback")));
  EXPECT_EQ(signedIn, 0) << "nobody is signed in until the return link";
}

TEST_F(AccountPages, AFailedCallShowsItsMessageUntilTheNextAttempt) {
  showSignIn(false);
  // The error applies to the next call of that name, so the later attempt is free to succeed.
  client->failNext("signInWithOAuth", std::make_exception_ptr(social::AuthError("Could not open the browser: none")));
  tap("sign-in-google");
  settle(10);
  EXPECT_TRUE(shows("Could not open the browser: none"));
  // The old message goes away as soon as a new attempt starts; the loop has not run yet, so this
  // does not depend on how the attempt ends.
  signIn->signInWithGoogle();
  tree.flushLayout();
  EXPECT_FALSE(shows("Could not open the browser: none"));
}

TEST_F(AccountPages, AFailedBrowserReturnIsShownOnThePage) {
  showSignIn(false);
  tap("sign-in-google");
  settle(10);
  // Fatal, because calling an empty std::function would throw and obscure the real cause: that the
  // page or controller had not registered.
  ASSERT_TRUE(client->failureListener);
  client->failureListener("Sign-in failed: Invalid or expired sign-in code");
  sched.runUntilIdle();
  settle(10);
  EXPECT_TRUE(shows("Sign-in failed: Invalid or expired sign-in code"));
  EXPECT_FALSE(auth.session());
  // Starting again clears it.
  tap("sign-in-google");
  settle(10);
  EXPECT_FALSE(shows("Sign-in failed: Invalid or expired sign-in code"));
}

// The second event concerns the same user with a refreshed token and still calls back, so
// onSignedIn has to tolerate repeated calls. The loop runs between the two so that each is
// delivered separately.
TEST_F(AccountPages, EveryNotificationWithASessionCallsOnSignedIn) {
  showSignIn(false);
  client->emit(social::AuthChangeEvent::signedIn, social::AuthSession{"t1", "u1", std::nullopt});
  sched.runUntilIdle();
  client->emit(social::AuthChangeEvent::tokenRefreshed, social::AuthSession{"t2", "u1", std::nullopt});
  sched.runUntilIdle();
  EXPECT_EQ(signedIn, 2);
}

TEST_F(AccountPages, WithoutTheServiceTheNotConfiguredMessageShows) {
  // The service goes away before the page is built. The button still responds, and the page
  // explains the problem when it is tapped.
  installed.reset();
  showSignIn(false);
  tap("sign-in-google");
  settle(10);
  EXPECT_TRUE(shows(social::kSupabaseNotConfiguredMessage));
}

// Adds a stored profile that has not finished onboarding and a page for it. The base constructor
// has already run, so the client is ready to receive the table and the handler.
struct Onboarding : AccountPages {
  std::shared_ptr<OnboardingScreen> page;
  Onboarding() {
    client->tables["profiles"] = {
        {{"id", "u1"}, {"username", "player_1"}, {"display_name", "Player"}, {"onboarded", false}}};
    // Plays the availability check on the server: any name is free except "alice".
    client->rpcHandler = [](const std::string&, const social::Json& p) {
      return social::Json(p["p_username"] != "alice");
    };
    page = make<OnboardingScreen>(sched, *client, social::Profile{"u1", "player_1", "Player", false},
                                  [this] { ++done; });
    mount(page);
    settle(50);
  }
  ui::TextField& username() { return page->fields().usernameField(); }
  // Sends the text as if the user had typed it, then updates the layout. The scheduler is not run
  // here, so the page shows its immediate reaction and not yet the answer to a name check.
  void type(ui::TextField& field, const std::string& text) {
    field.textEdited(text);
    tree.flushLayout();
  }
};

TEST_F(Onboarding, ThePageAndTheUsernameFieldsFiltering) {
  EXPECT_TRUE(shows("Welcome!"));
  EXPECT_TRUE(shows("Pick how other players will see you"));
  EXPECT_TRUE(shows("DISPLAY NAME"));
  EXPECT_TRUE(shows("USERNAME"));
  EXPECT_TRUE(shows("Get Started"));
  EXPECT_EQ(page->fields().displayNameField().text(), "Player");
  // Capitals are turned into lowercase, while a character that is not allowed is dropped: "a-b"
  // becomes "ab". That leaves two characters, under the minimum of three, so the hint appears and
  // saving is off.
  type(username(), "Ab_C");
  EXPECT_EQ(username().text(), "ab_c");
  type(username(), "a-b");
  EXPECT_EQ(username().text(), "ab");
  EXPECT_TRUE(shows("3-20 lowercase letters, numbers, underscores"));
  EXPECT_FALSE(button("profile-save").enabled());
}

TEST_F(Onboarding, TheStatusLineFollowsTheChecks) {
  type(username(), "alice");
  EXPECT_TRUE(containsType(*tree.findByKey("profile-username-status"), "CustomPaint")) << "the small spinner";
  // Gives the name check time to start, runs the loop to deliver its answer, and settles once more
  // so that the answer is laid out. The other tests that type a username repeat these steps.
  settle(400);
  sched.runUntilIdle();
  settle(10);
  EXPECT_TRUE(shows("That username is taken"));
  EXPECT_FALSE(button("profile-save").enabled());
  type(username(), "alicia");
  settle(400);
  sched.runUntilIdle();
  settle(10);
  EXPECT_TRUE(shows("Available"));
  EXPECT_TRUE(button("profile-save").enabled());
  // A display name of spaces alone counts as empty, so saving is off even though the username is
  // available.
  type(page->fields().displayNameField(), "   ");
  EXPECT_FALSE(button("profile-save").enabled());
}

TEST_F(Onboarding, AUsernameTakenAtSaveTimeAndThenASave) {
  type(username(), "newname");
  settle(400);
  sched.runUntilIdle();
  settle(10);
  // The check has just reported the name as free, and the save then hits the unique constraint, as
  // happens when another player takes the name in between. The page must treat this as a taken
  // name and not as a general failure, and must not complete.
  client->failNext("update", std::make_exception_ptr(social::DatabaseError(
                                 "23505", "duplicate key value violates unique constraint \"profiles_username_key\"")));
  tap("profile-save");
  settle(10);
  EXPECT_TRUE(shows("That username was just taken \u2014 try another."));
  EXPECT_TRUE(shows("That username is taken"));
  EXPECT_FALSE(button("profile-save").enabled());
  EXPECT_EQ(done, 0);

  // Editing the name again leaves the taken state, and the injected failure is used up, so this
  // save reaches the table.
  type(username(), "newname2");
  settle(400);
  sched.runUntilIdle();
  settle(10);
  tap("profile-save");
  settle(10);
  EXPECT_EQ(done, 1);
  // The save updates the existing row and also marks the profile as onboarded, which was false at
  // the start.
  EXPECT_EQ(client->tables["profiles"][0]["username"], "newname2");
  EXPECT_EQ(client->tables["profiles"][0]["onboarded"], true);
  // Fatal, because back() on an empty list is undefined.
  ASSERT_FALSE(analytics.events.empty());
  EXPECT_EQ(analytics.events.back().name, "sign_up_completed");
}

TEST_F(AccountPages, TheBuildersKeepThePageWhileItIsShown) {
  auto builders = makeAccountScreenBuilders(sched, auth);
  auto first = builders.signIn(nullptr, [] {});
  mount(first);
  // Asking again while the page is mounted returns the same object, so typed text or a running
  // sign-in survives a rebuild of the host.
  EXPECT_EQ(builders.signIn(nullptr, [] {}), first) << "a host's rebuild keeps the page and its state";
  mount(make<ui::SizedBox>());
  settle(10);
  // `first` still keeps the old page alive, so the new one cannot reuse its address and the
  // comparison is reliable.
  EXPECT_NE(builders.signIn(nullptr, [] {}), first) << "a page shown again starts afresh";
}


// Onboarding pages on several pages at once (the settings tab, the friends
// tab and an online entry above them): the entries float over the window,
// so only the page shown has its fields; what is typed there is what its
// button saves.
TEST_F(AccountPages, OnlyTheShownOnboardingPageHasItsEntries) {
  client->tables["profiles"] = {
      {{"id", "u1"}, {"username", "anna_trial"}, {"display_name", "Anna Trial"}, {"onboarded", false}}};
  client->rpcHandler = [](const std::string&, const social::Json&) { return social::Json(true); };
  const social::Profile profile{"u1", "anna_trial", "Anna Trial", false};
  int doneBelow = 0, doneAbove = 0;
  auto below = make<OnboardingScreen>(sched, *client, profile, [&] { ++doneBelow; });
  auto hidden = make<OnboardingScreen>(sched, *client, profile, [] {});
  // Two tab pages: the one shown (index 1) and a hidden one (index 2).
  auto tabs = make<ui::IndexedStack>(std::vector<ui::NodePtr>{make<ui::SizedBox>(), below, hidden}, 1);
  auto nav = make<ui::Navigator>(sched);
  nav->push(make<ui::PageRoute>([tabs] { return tabs; }));
  mount(nav);
  settle(400);
  auto fieldsOf = [](OnboardingScreen& page) {
    return std::vector<ui::TextField*>{&page.fields().displayNameField(), &page.fields().usernameField()};
  };
  // Sorted by address, as is the expected list, so the comparison asks which fields are present
  // and not in what order the tree lists them.
  auto entries = [&] {
    std::vector<ui::TextField*> out(tree.textFields().begin(), tree.textFields().end());
    std::sort(out.begin(), out.end());
    return out;
  };
  auto sorted = [](std::vector<ui::TextField*> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(entries(), sorted(fieldsOf(*below))) << "the hidden tab page has no entries";

  auto above = make<OnboardingScreen>(sched, *client, profile, [&] { ++doneAbove; });
  // The new route covers the tabs without unmounting them. Being mounted is therefore not enough
  // for a page to keep its entries; it has to be the one on show.
  nav->push(make<ui::PageRoute>([above] { return above; }));
  settle(400);
  EXPECT_EQ(entries(), sorted(fieldsOf(*above))) << "the covered page gives its entries up";
  EXPECT_TRUE(below->isMounted());

  // What is typed on the page shown is what its button saves.
  above->fields().displayNameField().textEdited("Anna");
  above->fields().usernameField().textEdited("anna");
  settle(400);
  sched.runUntilIdle();
  settle(10);
  tap("profile-save");
  settle(10);
  sched.runUntilIdle();
  // Both pages edit the same profile and have a save button with the same key, so separate
  // counters are needed to tell which page handled the tap.
  EXPECT_EQ(doneAbove, 1);
  EXPECT_EQ(doneBelow, 0);
  EXPECT_EQ(client->tables["profiles"][0]["username"], "anna");
  EXPECT_EQ(client->tables["profiles"][0]["display_name"], "Anna");

  nav->pop();
  settle(400);
  EXPECT_EQ(entries(), sorted(fieldsOf(*below))) << "back on top: the entries return";
  // Changing the index switches the stack, and the change of the shown tab below is the signal
  // that goes with it in the shell.
  tabs->setIndex(2);
  const std::optional<MainTab> before = shownMainTab().value();
  // Picks a tab other than the current one, so that setting it is a real change. The value lives
  // outside this test, which is why it is put back at the end.
  shownMainTab().set(before == MainTab::settings ? MainTab::friends : MainTab::settings);  // the shell switching
  settle(10);
  sched.runUntilIdle();
  settle(10);
  EXPECT_EQ(entries(), sorted(fieldsOf(*hidden))) << "the tab page shown now has them";
  shownMainTab().set(before);
}

}  // namespace
}  // namespace zepo::screens
