// The friends tab fetches its lists again without a pull (there are no push
// messages on this desktop): when a sub-tab or the tab itself comes into
// view, and when the window gets the focus back. A found user shows
// "@username" only when the server gives one.
#include <algorithm>

#include "app/screens/friends_screen.hpp"
#include "app/screens/main_tab_shell.hpp"
#include "app/screens/social_parts.hpp"
#include "screen_harness.hpp"
#include "social_screen_support.hpp"

namespace zepo::screens {
namespace {

using test::Json;
using test::lists;

// Starts each test signed in with the first lists already asked for. Requests are counted as
// differences between running totals, so a step in a test can state just what it caused itself.
class FriendsRefresh : public test::SocialScreenFixture {
 protected:
  void SetUp() override {
    FriendsScreen::Options o;
    o.scheduler = &scheduler;
    o.auth = &auth;
    o.profile = &profile;
    o.friends = &friends;
    o.invites = &invites;
    o.recentPlayers = &recent;
    o.server = &server;
    o.signInScreen = [](std::function<void()>, std::function<void()>) { return ui::make<ui::SizedBox>(); };
    o.onboardingScreen = [](const social::Profile&, std::function<void()>) { return ui::make<ui::SizedBox>(); };
    screen = ui::make<FriendsScreen>(o);
    // signInWith() sends the first list requests while friendsSeen and invitesSeen are still zero.
    // That is why the refresh tests begin with a fetchesSince() call and drop its result.
    mountPage(screen);
    startControllers();
    signInWith(lists());
  }
  void TearDown() override {
    // The shown tab is reached through a free function and not through the fixture, so a value
    // left behind would reach the next test.
    shownMainTab().set(std::nullopt);
    test::SocialScreenFixture::TearDown();
  }
  // Requests to both lists since the last call.
  std::pair<std::size_t, std::size_t> fetchesSince() {
    // The pair is always {friends list, invites list}. With totals of 3 and 1 and seen values of 2
    // and 1 it returns {1, 0}, then remembers 3 and 1.
    const std::size_t f = http.countTo("/v1/friends-list"), i = http.countTo("/v1/match-invites-list");
    std::pair<std::size_t, std::size_t> since{f - friendsSeen, i - invitesSeen};
    friendsSeen = f;
    invitesSeen = i;
    return since;
  }
  // Past the time within which a loaded list is not fetched again.
  void waitForStaleLists() {
    scheduler.advance(FriendsScreen::kRefreshAfter);
    settle();
  }
  void answerLists() {
    http.replyJson("/v1/friends-list", 200, lists());
    http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array()}});
  }

  std::shared_ptr<FriendsScreen> screen;
  std::size_t friendsSeen = 0, invitesSeen = 0;
};

TEST_F(FriendsRefresh, ASubTabComingIntoViewFetchesItsList) {
  fetchesSince();
  struct Case {
    const char* chip;
    std::pair<std::size_t, std::size_t> fetched;
  };
  // The order matters: each row starts on the sub-tab the row before left selected. Requests
  // expects {1, 0} because it is fed by the friends list endpoint. In the last row the lists are
  // stale too, so the zeros come from the chip being selected already.
  const Case cases[] = {{"friends-chip-requests", {1, 0}},
                        {"friends-chip-invites", {0, 1}},
                        {"friends-chip-friends", {1, 0}},
                        {"friends-chip-friends", {0, 0}}};  // already shown: nothing
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    waitForStaleLists();
    answerLists();
    tap(c.chip);
    EXPECT_EQ(fetchesSince(), c.fetched);
  }
  // A list loaded moments ago is not asked for again.
  answerLists();
  // The last row of the loop let the lists go stale without fetching, so this tap fetches. Friends
  // then needs the same endpoint, which has just answered.
  tap("friends-chip-requests");
  EXPECT_EQ(fetchesSince(), (std::pair<std::size_t, std::size_t>{1, 0}));
  tap("friends-chip-friends");
  EXPECT_EQ(fetchesSince(), (std::pair<std::size_t, std::size_t>{0, 0}));
}

TEST_F(FriendsRefresh, TheTabShownAndTheWindowFocusedFetchBothLists) {
  fetchesSince();
  struct Case {
    const char* name;
    std::function<void()> act;
    std::pair<std::size_t, std::size_t> fetched;
  };
  // Each row builds on the tab set before it: the second runs with settings shown, the fourth with
  // friends shown.
  const Case cases[] = {
      {"another tab shown", [] { shownMainTab().set(MainTab::settings); }, {0, 0}},
      {"focus while another tab is shown", [] { windowFocus().gained(); }, {0, 0}},
      {"the friends tab shown", [] { shownMainTab().set(MainTab::friends); }, {1, 1}},
      {"focus while it is shown", [] { windowFocus().gained(); }, {1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    waitForStaleLists();
    answerLists();
    c.act();
    settle();
    EXPECT_EQ(fetchesSince(), c.fetched);
  }
  // There is no waitForStaleLists() here, so the lists loaded by the last row are still fresh.
  windowFocus().gained();
  settle();
  EXPECT_EQ(fetchesSince(), (std::pair<std::size_t, std::size_t>{0, 0})) << "just loaded";
  signOut();
  // The lists are made old enough first, so their age cannot be what holds the requests back. The
  // extra fetchesSince() drops whatever was sent up to here.
  waitForStaleLists();
  fetchesSince();
  windowFocus().gained();
  settle();
  EXPECT_EQ(fetchesSince(), (std::pair<std::size_t, std::size_t>{0, 0})) << "signed out: nothing asked";
}

TEST_F(FriendsRefresh, AFoundUserShowsTheUsernameTheServerGives) {
  tap("friends-search-open");
  http.replyJson("/v1/friend-search", 200,
                 Json{{"results", Json::array({Json{{"userId", "u1"}, {"username", "anna"}, {"displayName", "Anna"}},
                                               Json{{"userId", "u2"}, {"username", ""}, {"displayName", "Bo"}}})}});
  screen->searchField().textEdited("an");
  settle();
  ASSERT_EQ(http.countTo("/v1/friend-search"), 1u);
  std::vector<std::string> texts;
  testing::collectTexts(*tree.findByKey("search-row-u2"), texts);
  // rfind with position 0 matches only at the start of a text, so an "@" further inside would not
  // count.
  EXPECT_TRUE(std::none_of(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind('@', 0) == 0; }))
      << "no bare \"@\"";
  texts.clear();
  testing::collectTexts(*tree.findByKey("search-row-u1"), texts);
  EXPECT_NE(std::find(texts.begin(), texts.end(), "@anna"), texts.end());
}

}  // namespace
}  // namespace zepo::screens
