// The sign-in page while the browser has the user: it says that it waits,
// says so when the browser's return link never comes (in virtual time), and
// stops waiting when a session or a failed return arrives.
#include "app/screens/sign_in_screen.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "screen_harness.hpp"

namespace zepo::screens {
namespace {

struct BrowserWait : testing::ScreenHarness {
  std::shared_ptr<social::FakeSupabaseClient> client = std::make_shared<social::FakeSupabaseClient>(sched);
  social::ScopedSupabaseClient installed{client};
  social::AuthController auth{sched};
  std::shared_ptr<SignInScreen> page;
  int signedIn = 0;

  BrowserWait() {
    client->initialize({}).ignore();
    auth.start().ignore();
    sched.runUntilIdle();
    page = ui::make<SignInScreen>(SignInScreen::Options{&auth, nullptr, [this] { ++signedIn; }, &sched});
    mount(page);
    settle(50);
  }
  std::string errorShown() { return testing::textOf(tree, "sign-in-error"); }
};

TEST_F(BrowserWait, ItSaysItWaitsAndWhenTheReturnNeverComes) {
  tap("sign-in-google");
  settle(10);
  ASSERT_TRUE(page->waitingForBrowser());
  EXPECT_TRUE(hasKey("sign-in-waiting"));
  EXPECT_FALSE(hasKey("sign-in-error"));

  sched.advance(SignInScreen::kBrowserReturnTimeout - std::chrono::seconds(1));
  settle(10);
  EXPECT_TRUE(page->waitingForBrowser()) << "still within the time";
  sched.advance(std::chrono::seconds(2));
  settle(10);
  EXPECT_FALSE(page->waitingForBrowser());
  EXPECT_FALSE(hasKey("sign-in-waiting"));
  EXPECT_EQ(errorShown(), SignInScreen::kNoReturnText);

  // Trying again clears it and starts a new wait with its own time.
  tap("sign-in-google");
  settle(10);
  EXPECT_TRUE(page->waitingForBrowser());
  EXPECT_FALSE(hasKey("sign-in-error"));
}

TEST_F(BrowserWait, ASessionOrAFailedReturnEndsTheWait) {
  tap("sign-in-google");
  settle(10);
  client->emit(social::AuthChangeEvent::signedIn, social::AuthSession{"t1", "u1", std::nullopt});
  sched.runUntilIdle();
  EXPECT_EQ(signedIn, 1);
  EXPECT_FALSE(page->waitingForBrowser());
  sched.advance(SignInScreen::kBrowserReturnTimeout * 2);
  settle(10);
  EXPECT_FALSE(hasKey("sign-in-error")) << "a late time-out says nothing";
}

TEST_F(BrowserWait, ABrowserThatCannotBeOpenedIsNoWait) {
  client->failNext("signInWithOAuth", std::make_exception_ptr(social::AuthError("Could not open the browser: none")));
  tap("sign-in-google");
  settle(10);
  EXPECT_FALSE(page->waitingForBrowser());
  EXPECT_FALSE(hasKey("sign-in-waiting"));
  EXPECT_EQ(errorShown(), "Could not open the browser: none");
}

}  // namespace
}  // namespace zepo::screens
