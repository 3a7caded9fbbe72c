// The friends tab: its gates (signed out, profile loading, onboarding), the
// four sub-tabs in each state, the actions with their guards and error
// snack bars (the server answering 4xx, 5xx, garbage or nothing), the
// search with its debounce in virtual time, and the pull to refresh.
#include <gtest/gtest.h>

#include "app/screens/friends_screen.hpp"
#include "social_screen_support.hpp"

namespace zepo::screens {
namespace {

using std::chrono::milliseconds;
using test::friendEntry;
using test::inviteEntry;
using test::Json;
using test::lists;

// Starts each test with the page mounted and signed out. The callbacks given to the screen only
// record what they get, so a test can check what would have left the tab.
class FriendsScreenTest : public test::SocialScreenFixture {
 protected:
  std::shared_ptr<FriendsScreen> screen;
  std::vector<std::string> joinedCodes;
  std::vector<std::pair<std::string, std::string>> playedWith;
  int signInBuilt = 0;
  // Starts as true, so a false later proves that the builder ran and was given no back action.
  bool signInHadBack = true;
  int onboardingBuilt = 0;
  // Kept so that a test decides when onboarding ends.
  std::function<void()> onboardingDone;

  void SetUp() override {
    FriendsScreen::Options o;
    o.scheduler = &scheduler;
    o.auth = &auth;
    o.profile = &profile;
    o.friends = &friends;
    o.invites = &invites;
    o.recentPlayers = &recent;
    o.server = &server;
    o.onJoinCode = [this](const std::string& code) { joinedCodes.push_back(code); };
    o.onPlayWithFriend = [this](const std::string& id, const std::string& name) { playedWith.emplace_back(id, name); };
    o.signInScreen = [this](std::function<void()> onBack, std::function<void()>) {
      ++signInBuilt;
      // A std::function converts to true only when it holds something to call.
      signInHadBack = static_cast<bool>(onBack);
      return ui::make<ui::SizedBox>();
    };
    o.onboardingScreen = [this](const social::Profile&, std::function<void()> done) {
      ++onboardingBuilt;
      onboardingDone = done;
      return ui::make<ui::SizedBox>();
    };
    screen = ui::make<FriendsScreen>(o);
    mountPage(screen);
    startControllers();
    settle();
  }
  void TearDown() override {
    // This flag lives outside the fixture, so it must not stay raised for the next test.
    requestedFriendsRequestsTab().set(false);
    test::SocialScreenFixture::TearDown();
  }
  // Lays the tree out but does not move the clock, so the debounce of the search is still pending
  // when this returns. Tests that want the request must advance the scheduler or settle.
  void type(const std::string& text) {
    screen->searchField().textEdited(text);
    tree.flushLayout();
  }
  // The fallback text matches no expected message, and a failed check then prints that no bar was
  // there.
  std::string snack() { return shown("snack-bar") ? text("snack-bar-text") : "<no snack>"; }
  // Two seconds of virtual time let the bar go away, so the next case cannot read the message of
  // the one before.
  void clearSnack() { settle(2000); }
};

// ---------------------------------------------------------------- gates

TEST_F(FriendsScreenTest, SignedOutShowsTheSignInScreenAndOpensOnceSignedIn) {
  EXPECT_TRUE(shown("friends-sign-in-screen"));
  EXPECT_EQ(signInBuilt, 1);
  EXPECT_FALSE(signInHadBack);
  settle();
  EXPECT_EQ(signInBuilt, 1) << "the sign-in screen is kept while signed out";
  signInWith(lists());
  EXPECT_FALSE(shown("friends-sign-in-screen"));
  EXPECT_EQ(text("friends-title"), "Friends");
  EXPECT_TRUE(shown("friends-search-open"));
}

TEST_F(FriendsScreenTest, ProfileGates) {
  // The false makes this the row of a user who has not been through onboarding.
  client->tables["profiles"] = {test::profileRow("me", false)};
  signIn("me");
  settle();
  EXPECT_TRUE(shown("friends-onboarding-screen"));
  EXPECT_EQ(onboardingBuilt, 1);
  ASSERT_TRUE(onboardingDone);
  // The row is changed before the callback runs, so a profile read started by the callback finds
  // the finished one. In the other order the gate could stay closed.
  client->tables["profiles"] = {test::profileRow("me", true)};
  onboardingDone();
  settle();
  EXPECT_FALSE(shown("friends-onboarding-screen"));
  EXPECT_TRUE(shown("friends-chip-friends"));
}

TEST_F(FriendsScreenTest, WhileTheProfileLoadsOnlyTheTitleAndASpinner) {
  client->tables["profiles"] = {test::profileRow("me")};
  // Looks at the screen at the moment the profile fetch starts.
  bool looked = false;
  // The loading state can be over by the time signIn() returns, so it is checked from inside the
  // listener. The looked flag limits the checks to the first notice that says loading, and the
  // check after signIn() fails if no such notice came. The subscription is held in sub for the
  // length of the test.
  auto sub = profile.listen([&] {
    if (!profile.loading() || looked) return;
    looked = true;
    tree.flushLayout();
    EXPECT_EQ(text("friends-title"), "Friends");
    EXPECT_FALSE(shown("friends-search-open"));
    EXPECT_TRUE(shown("friends-spinner"));
    EXPECT_FALSE(shown("friends-chip-friends"));
  });
  signIn("me");
  EXPECT_TRUE(looked);
}

TEST_F(FriendsScreenTest, NoProfileStillShowsThePage) {
  // No row at all is a different case from a row without onboarding: it opens the page and not the
  // onboarding screen.
  client->tables["profiles"] = {};
  signIn("me");
  settle();
  EXPECT_TRUE(shown("friends-chip-friends"));
}

// ---------------------------------------------------------------- sub-tabs

TEST_F(FriendsScreenTest, EmptySubTabs) {
  signInWith(lists());
  struct Case {
    const char* chip;
    FriendsEmptyText text;
  };
  // The expected texts are the constants themselves, so new wording does not break this test,
  // while a mix-up between two sub-tabs does.
  for (const Case& c : {Case{"friends-chip-friends", kNoFriends}, Case{"friends-chip-requests", kNoRequests},
                        Case{"friends-chip-invites", kNoInvites}, Case{"friends-chip-recent", kNoRecent}}) {
    SCOPED_TRACE(c.chip);
    tap(c.chip);
    EXPECT_EQ(text("friends-empty-title"), c.text.title);
    EXPECT_EQ(text("friends-empty-text"), c.text.explanation);
  }
}

TEST_F(FriendsScreenTest, SpinnersWhileTheFirstListsLoad) {
  client->tables["profiles"] = {test::profileRow("me")};
  // The holds must be in place before the sign-in, since that is what starts both fetches. An
  // answered fetch would leave no spinner to look at.
  http.hold("/v1/friends-list");
  http.hold("/v1/match-invites-list");
  signIn("me");
  settle();
  for (const char* chip : {"friends-chip-friends", "friends-chip-requests", "friends-chip-invites"}) {
    SCOPED_TRACE(chip);
    tap(chip);
    EXPECT_TRUE(shown("friends-spinner"));
  }
  tap("friends-chip-recent");
  EXPECT_FALSE(shown("friends-spinner")) << "the Recent sub-tab has no spinner";
  EXPECT_EQ(text("friends-empty-title"), kNoRecent.title);
  // Only now do the first lists arrive, and the row for u1 shows that the spinner gave way to
  // them.
  http.release("/v1/friends-list", {200, "OK", lists(Json::array({friendEntry("f1", "u1")})).dump()});
  http.release("/v1/match-invites-list", {200, "OK", "{}"});
  settle();
  tap("friends-chip-friends");
  EXPECT_TRUE(shown("friend-row-u1"));
}

TEST_F(FriendsScreenTest, AFailedFirstFetchShowsTheEmptyStateWithoutASnackBar) {
  struct Case {
    const char* name;
    social::HttpReply reply;
  };
  // The three replies fail in different ways: a refusal, a server error, and a success status
  // whose "friends" is a number and not a list. Signing out at the end of each round makes the
  // next sign-in a first fetch again.
  for (const Case& c : {Case{"4xx", {403, "Forbidden", R"({"error":"nope"})"}},
                        Case{"5xx", {502, "Bad Gateway", ""}},
                        Case{"garbage", {200, "OK", R"({"friends": 3})"}}}) {
    SCOPED_TRACE(c.name);
    client->tables["profiles"] = {test::profileRow("me")};
    http.reply("/v1/friends-list", c.reply);
    signIn("me");
    settle();
    EXPECT_EQ(text("friends-empty-title"), kNoFriends.title);
    EXPECT_FALSE(shown("snack-bar"));
    signOut();
    settle();
  }
  client->tables["profiles"] = {test::profileRow("me")};
  // A transport failure brings no reply at all, so it is set up through its own call and cannot be
  // a row of the table.
  http.failTransport("/v1/friends-list", "no route to host");
  signIn("me");
  settle();
  EXPECT_EQ(text("friends-empty-title"), kNoFriends.title);
}

TEST_F(FriendsScreenTest, AFailedRefetchKeepsTheListsShown) {
  signInWith(lists(Json::array({friendEntry("f1", "u1")})));
  ASSERT_TRUE(shown("friend-row-u1"));
  // The first fetch has succeeded by now, so there is something to lose. A failed refresh must
  // neither empty the list nor raise a message.
  http.reply("/v1/friends-list", {500, "Internal Server Error", "<html>"});
  screen->refreshSelected().ignore();
  settle();
  EXPECT_TRUE(shown("friend-row-u1"));
  EXPECT_FALSE(shown("snack-bar"));
}

TEST_F(FriendsScreenTest, FriendsRowsPlayAndRemove) {
  // The first argument of friendEntry is the friendship and the second the user. Friend rows are
  // keyed by the user, request rows by the friendship. The second entry has a null in place of a
  // name and must still get its row.
  signInWith(lists(Json::array({friendEntry("f1", "u1", "Ann", "ann"), friendEntry("f2", "u2", nullptr)})));
  EXPECT_TRUE(shown("friend-row-u1"));
  EXPECT_TRUE(shown("friend-row-u2"));
  EXPECT_EQ(buttonLabel("friend-play-u1"), "Play");
  tap("friend-play-u1");
  ASSERT_EQ(playedWith.size(), 1u);
  EXPECT_EQ(playedWith[0], std::make_pair(std::string("u1"), std::string("Ann")));

  // Cancel sends nothing; Remove sends the unfriend and refetches.
  tap("friend-more-u1");
  EXPECT_EQ(text("unfriend-text"), "Remove Ann from your friends?");
  tap("unfriend-cancel");
  EXPECT_FALSE(shown("unfriend-dialog"));
  EXPECT_EQ(http.countTo("/v1/friend-unfriend"), 0u);
  // Counted after the cancelled dialog, so the one extra fetch below can only come from Remove.
  const auto fetches = http.countTo("/v1/friends-list");
  tap("friend-more-u1");
  // The shorter list must be ready before Remove is tapped, because the refetch follows the
  // unfriend call within the same tap.
  http.replyJson("/v1/friends-list", 200, lists(Json::array({friendEntry("f2", "u2")})));
  tap("unfriend-remove");
  EXPECT_EQ(http.countTo("/v1/friend-unfriend"), 1u);
  // The call names the user u1, not the friendship f1. Declining a request does the opposite and
  // sends the friendship.
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-unfriend")), (Json{{"userId", "u1"}}));
  EXPECT_EQ(http.countTo("/v1/friends-list"), fetches + 1);
  EXPECT_FALSE(shown("friend-row-u1"));
}

TEST_F(FriendsScreenTest, MutationFailuresShowTheRedSnackBar) {
  struct Case {
    const char* name;
    social::HttpReply reply;  // status 0: a transport failure
    std::string shown;
  };
  // The message is taken from the first source there is: the "error" field of the body, then the
  // reason of the status line, then a fixed text. So the 503 with an HTML body shows "Service
  // Unavailable", and the 500 with neither shows "Request failed".
  const std::vector<Case> cases = {
      {"4xx with an error", {400, "Bad Request", R"({"error":"Already friends"})"}, "Bad state: Already friends"},
      {"5xx with a reason", {503, "Service Unavailable", "<html>down</html>"}, "Bad state: Service Unavailable"},
      {"garbage, no reason", {500, std::nullopt, "\x01\x02"}, "Bad state: Request failed"},
      {"nothing", {0, std::nullopt, ""}, "connection refused"},
  };
  signInWith(lists(Json::array({friendEntry("f1", "u1")}), Json::array({friendEntry("r1", "u3")})));
  tap("friends-chip-requests");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply.status == 0) {
      http.failTransport("/v1/friend-accept", "connection refused");
    } else {
      http.reply("/v1/friend-accept", c.reply);
    }
    // Taken anew in each round, just before the tap, so that the check covers this one call.
    const auto fetches = http.countTo("/v1/friends-list");
    tap("request-accept-r1");
    // Looks for a part of the text and not the whole, so wording around a transport error does not
    // matter here.
    EXPECT_NE(snack().find(c.shown), std::string::npos) << snack();
    EXPECT_EQ(http.countTo("/v1/friends-list"), fetches) << "no refetch after a failed call";
    // The row must survive the failure, and the next round depends on it: all the cases tap the
    // same request.
    EXPECT_TRUE(shown("request-row-r1"));
    clearSnack();
  }
}

TEST_F(FriendsScreenTest, RequestsSubTab) {
  signInWith(lists(Json::array(), Json::array({friendEntry("r1", "u3", "Cy", "cy")}),
                   Json::array({friendEntry("s1", "u4", "Di")})));
  // Checked while the Friends sub-tab is still open, since the dot is there to point at a sub-tab
  // not yet visited.
  EXPECT_TRUE(shown("friends-chip-requests-dot"));
  EXPECT_FALSE(shown("friends-chip-invites-dot"));
  tap("friends-chip-requests");
  EXPECT_TRUE(shown("friends-caption-requests"));
  EXPECT_TRUE(shown("friends-caption-sent"));
  EXPECT_EQ(buttonLabel("request-accept-r1"), "Accept");
  EXPECT_EQ(buttonLabel("request-decline-r1"), "Decline");
  EXPECT_EQ(text("sent-status-s1"), "Pending");

  // No guard: two quick taps on Decline send two calls.
  http.hold("/v1/friend-decline");
  press("request-decline-r1");
  press("request-decline-r1");
  scheduler.runUntilIdle();
  EXPECT_EQ(http.countTo("/v1/friend-decline"), 2u);
  EXPECT_TRUE(buttonEnabled("request-decline-r1"));
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-decline")), (Json{{"friendshipId", "r1"}}));
}

TEST_F(FriendsScreenTest, SentRequestsAloneLightNoDot) {
  // Only the third list, the sent requests, has an entry. The dot and the requests caption depend
  // on incoming requests, so both must be missing while the sent row is shown.
  signInWith(lists(Json::array(), Json::array(), Json::array({friendEntry("s1", "u4")})));
  EXPECT_FALSE(shown("friends-chip-requests-dot"));
  tap("friends-chip-requests");
  EXPECT_FALSE(shown("friends-caption-requests"));
  EXPECT_TRUE(shown("sent-row-s1"));
}

TEST_F(FriendsScreenTest, InvitesSubTab) {
  // The second argument decides the label of the join button: "boli" gives "Join 3v3", and the
  // null in i2 falls back to "Join 2v2".
  signInWith(lists(), Json::array({inviteEntry("i1", "boli"), inviteEntry("i2", nullptr), inviteEntry("i3", "quelt")}));
  EXPECT_TRUE(shown("friends-chip-invites-dot"));
  tap("friends-chip-invites");
  EXPECT_EQ(buttonLabel("invite-join-i1"), "Join 3v3");
  EXPECT_EQ(buttonLabel("invite-join-i2"), "Join 2v2");
  EXPECT_EQ(buttonLabel("invite-ignore-i3"), "Ignore");

  // Ignore hides it on this device only, also after a refetch.
  tap("invite-ignore-i3");
  EXPECT_FALSE(shown("invite-row-i3"));
  // The reply still contains i3 and no resolve call goes out, so the server knows nothing of the
  // ignoring. Only the client can be keeping the row away.
  http.replyJson("/v1/match-invites-list", 200,
                 Json{{"invites", Json::array({inviteEntry("i1", "boli"), inviteEntry("i2"), inviteEntry("i3")})}});
  screen->refreshSelected().ignore();
  settle();
  EXPECT_FALSE(shown("invite-row-i3"));
  EXPECT_EQ(http.countTo("/v1/match-invite-resolve"), 0u);

  // A join resolves once however often it is tapped, then hands the code on.
  http.hold("/v1/match-invite-resolve");
  press("invite-join-i1");
  press("invite-join-i1");
  scheduler.runUntilIdle();
  tree.flushLayout();
  EXPECT_EQ(http.countTo("/v1/match-invite-resolve"), 1u);
  EXPECT_EQ(buttonLabel("invite-join-i1"), "Joining\u2026");
  EXPECT_FALSE(buttonEnabled("invite-join-i1"));
  EXPECT_FALSE(buttonEnabled("invite-ignore-i1"));
  http.release("/v1/match-invite-resolve", {200, "OK", R"({"inviteCode":"QX7KP2"})"});
  settle();
  EXPECT_EQ(joinedCodes, std::vector<std::string>{"QX7KP2"});
  // A finished join does not remove the row. Its label and buttons come back, so the same invite
  // can be joined again.
  EXPECT_EQ(buttonLabel("invite-join-i1"), "Join 3v3");
  EXPECT_TRUE(buttonEnabled("invite-join-i1"));
}

TEST_F(FriendsScreenTest, AFailedJoinShowsTheErrorAndEnablesTheButtonsAgain) {
  signInWith(lists(), Json::array({inviteEntry("i1")}));
  tap("friends-chip-invites");
  struct Case {
    const char* name;
    social::HttpReply reply;
    std::string shown;
  };
  // A success status is not enough: a body that cannot be parsed ends in the same message as a
  // missing code. For the 404 the "error" field wins over the reason, so "Invite expired" is shown
  // and not "Not Found".
  for (const Case& c : {Case{"empty code", {200, "OK", R"({"inviteCode":""})"}, "Bad state: Invite response missing inviteCode"},
                        Case{"gone", {404, "Not Found", R"({"error":"Invite expired"})"}, "Bad state: Invite expired"},
                        Case{"garbage", {200, "OK", "not json"}, "Bad state: Invite response missing inviteCode"}}) {
    SCOPED_TRACE(c.name);
    http.reply("/v1/match-invite-resolve", c.reply);
    tap("invite-join-i1");
    EXPECT_EQ(snack(), c.shown);
    // The guard must be released on failure too, or the next round could not tap the same invite.
    EXPECT_TRUE(buttonEnabled("invite-join-i1"));
    EXPECT_TRUE(joinedCodes.empty());
    clearSnack();
  }
}

TEST_F(FriendsScreenTest, RecentSubTab) {
  // The stored players must be in place before load() reads them. Together with the lists below
  // they cover the three outcomes: u1 is a friend and left out, u2 has a sent request and is
  // pending, u3 is neither and can be added.
  preferences.put(social::RecentPlayersStore::kKey,
                  Json(social::encodeRecentPlayers({{"u1", "ann", "Ann", std::nullopt, 1},
                                                    {"u2", std::nullopt, "Bo", std::nullopt, 2},
                                                    {"u3", std::nullopt, "Cy", std::nullopt, 3}})));
  recent.load().ignore();
  signInWith(lists(Json::array({friendEntry("f1", "u1")}), Json::array(), Json::array({friendEntry("s1", "u2")})));
  tap("friends-chip-recent");
  EXPECT_FALSE(shown("recent-row-u1")) << "a friend is not offered";
  EXPECT_EQ(text("recent-status-u2"), "Pending");
  EXPECT_EQ(buttonLabel("recent-add-u3"), "Add");

  // Two quick taps send one request; the row turns to Pending with the new lists.
  http.hold("/v1/friend-request");
  press("recent-add-u3");
  press("recent-add-u3");
  scheduler.runUntilIdle();
  tree.flushLayout();
  EXPECT_EQ(http.countTo("/v1/friend-request"), 1u);
  EXPECT_EQ(buttonLabel("recent-add-u3"), "Adding\u2026");
  // The new lists are set while the friend request is still held, so the refetch that follows its
  // release already finds s2. The row turns to Pending through these lists, not through the reply
  // to the request, which is just "{}".
  http.replyJson("/v1/friends-list", 200,
                 lists(Json::array({friendEntry("f1", "u1")}), Json::array(),
                       Json::array({friendEntry("s1", "u2"), friendEntry("s2", "u3")})));
  http.release("/v1/friend-request", {200, "OK", "{}"});
  settle();
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-request")), (Json{{"userId", "u3"}}));
  EXPECT_EQ(text("recent-status-u3"), "Pending");
}

TEST_F(FriendsScreenTest, TheRequestsTabFlagSelectsRequests) {
  signInWith(lists());
  // The flag works once: the screen selects the sub-tab and lowers the flag itself. Left raised,
  // it could not signal a second wish for the same sub-tab.
  requestedFriendsRequestsTab().set(true);
  tree.flushLayout();
  EXPECT_EQ(screen->tab(), FriendsTab::requests);
  EXPECT_FALSE(requestedFriendsRequestsTab().value());
}

TEST_F(FriendsScreenTest, PullingDownRefreshesTheSelectedSubTab) {
  signInWith(lists(Json::array({friendEntry("f1", "u1")})));
  struct Case {
    const char* chip;
    const char* path;
  };
  // Requests and Recent refresh the friends list, since their rows are worked out from it. Only
  // Invites has an endpoint of its own.
  for (const Case& c : {Case{"friends-chip-friends", "/v1/friends-list"},
                        Case{"friends-chip-requests", "/v1/friends-list"},
                        Case{"friends-chip-invites", "/v1/match-invites-list"},
                        Case{"friends-chip-recent", "/v1/friends-list"}}) {
    SCOPED_TRACE(c.chip);
    tap(c.chip);
    // Counted after the tap, because bringing a sub-tab into view can fetch by itself and must not
    // be taken for the pull.
    const auto before = http.countTo(c.path);
    drag("friends-pull", 20);
    settle();
    EXPECT_EQ(http.countTo(c.path), before) << "a short pull does nothing";
    // Held before the long pull, so that refreshing() can be seen as true. With an instant answer
    // the refresh could be over before the check.
    http.hold(c.path);
    drag("friends-pull", 150);
    tree.flushLayout();
    EXPECT_EQ(http.countTo(c.path), before + 1);
    EXPECT_TRUE(screen->refreshing());
    // One side is made a std::string so that the characters are compared. Two const char pointers
    // would compare addresses.
    http.release(c.path, {200, "OK", c.path == std::string("/v1/friends-list")
                                         ? lists(Json::array({friendEntry("f1", "u1")})).dump()
                                         : "{}"});
    settle();
    EXPECT_FALSE(screen->refreshing());
  }
}

TEST_F(FriendsScreenTest, TurningTheWheelUpPastTheTopRefreshes) {
  signInWith(lists(Json::array({friendEntry("f1", "u1")})));
  // Sends one notch of the wheel over the list. The pause is added to the shared pointer time
  // before the event is stamped, so pauseMs is the gap to the notch before it. The rectangle is
  // looked up each time, as the layout may have changed.
  auto wheel = [&](double dy, int pauseMs) {
    auto r = tree.rectOf("friends-pull");
    ASSERT_TRUE(r);
    pointerTime += std::chrono::milliseconds(pauseMs);
    ui::PointerEvent e;
    e.kind = ui::PointerKind::scroll;
    e.position = r->center();
    e.scrollDelta = {0, dy};
    e.time = pointerTime;
    tree.dispatchPointer(e);
    settle();
  };
  const auto before = http.countTo("/v1/friends-list");
  wheel(50, 20);
  wheel(50, 20);
  EXPECT_EQ(http.countTo("/v1/friends-list"), before) << "downwards";
  // The gaps decide the outcome. The first upward notch stands alone, and the one 1000 ms later
  // starts a new movement, so neither refreshes. The third comes 20 ms after the second, joins it,
  // and together they set off one refresh.
  wheel(-50, 20);
  wheel(-50, 1000);
  EXPECT_EQ(http.countTo("/v1/friends-list"), before) << "two notches far apart";
  wheel(-50, 20);
  EXPECT_EQ(http.countTo("/v1/friends-list"), before + 1) << "two notches in one movement";
}

// ---------------------------------------------------------------- search

TEST_F(FriendsScreenTest, SearchDebouncesInVirtualTime) {
  // The lists are chosen to give each search result below its own state: u1 is a friend, u2 has an
  // open request, u9 is in neither list.
  signInWith(lists(Json::array({friendEntry("f1", "u1")}), Json::array({friendEntry("r1", "u2")})));
  tap("friends-search-open");
  EXPECT_TRUE(screen->searchOpen());
  EXPECT_FALSE(shown("friends-chip-friends"));
  EXPECT_EQ(text("friends-empty-title"), kSearchPrompt.title);

  http.replyJson("/v1/friend-search", 200,
                 Json{{"results", Json::array({Json{{"userId", "u1"}, {"displayName", "Ann"}},
                                               Json{{"userId", "u2"}, {"displayName", "Bo"}},
                                               Json{{"userId", "u9"}, {"displayName", nullptr}}})}});
  // Each edit restarts a wait of 300 ms. "ab" is typed at 0 and would be sent at 300, but "abc "
  // at 200 moves that to 500. At 499 nothing has gone out, and one millisecond later the single
  // request goes. searching() is true from the first edit on, so the spinner covers the wait as
  // well.
  type("ab");
  EXPECT_TRUE(screen->searching());
  scheduler.advance(milliseconds(200));
  type("abc ");
  scheduler.advance(milliseconds(299));
  tree.flushLayout();
  EXPECT_EQ(http.countTo("/v1/friend-search"), 0u);
  EXPECT_TRUE(shown("friends-spinner"));
  scheduler.advance(milliseconds(1));
  settle();
  ASSERT_EQ(http.countTo("/v1/friend-search"), 1u);
  // The space typed at the end is trimmed before the query is sent.
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-search")), (Json{{"query", "abc"}}));
  // The reply carries only ids and names, so the status of a row comes from the lists loaded at
  // sign-in. A request received from u2 counts as pending, just like a sent one.
  EXPECT_EQ(text("search-status-u1"), "Friends");
  EXPECT_EQ(text("search-status-u2"), "Pending");
  EXPECT_EQ(buttonLabel("search-add-u9"), "Add");
  tap("search-add-u9");
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-request")), (Json{{"userId", "u9"}}));

  // The clear button cancels a pending search and shows the prompt again.
  type("zed");
  ASSERT_TRUE(shown("friends-search-clear"));
  tap("friends-search-clear");
  // One second is well past the 300 ms wait, so a timer that survived the clear button would have
  // sent "zed" by now.
  settle(1000);
  EXPECT_EQ(http.countTo("/v1/friend-search"), 1u);
  EXPECT_EQ(text("friends-empty-title"), kSearchPrompt.title);
  EXPECT_FALSE(shown("friends-search-clear"));

  tap("friends-search-close");
  EXPECT_FALSE(screen->searchOpen());
  EXPECT_TRUE(shown("friends-chip-friends"));
}

TEST_F(FriendsScreenTest, AStaleSearchReplyIsDropped) {
  signInWith(lists());
  tap("friends-search-open");
  // Both searches are held, so the first is still unanswered when the second goes out. Each has
  // passed its 300 ms wait, which means the debounce cannot help here and the late reply itself
  // must be told apart.
  http.hold("/v1/friend-search");
  type("ab");
  scheduler.advance(milliseconds(300));
  type("abc");
  scheduler.advance(milliseconds(300));
  ASSERT_EQ(http.countTo("/v1/friend-search"), 2u);
  // The reply for "ab" arrives after the search for "abc" has started.
  http.release("/v1/friend-search", {200, "OK", R"({"results":[{"userId":"old","displayName":"Old"}]})"});
  settle();
  EXPECT_TRUE(screen->searchResults().empty());
  // Dropping the old reply must not end the search either: the spinner belongs to "abc", which is
  // still waiting.
  EXPECT_TRUE(screen->searching());
  http.release("/v1/friend-search", {200, "OK", R"({"results":[{"userId":"new","displayName":"New"}]})"});
  settle();
  ASSERT_EQ(screen->searchResults().size(), 1u);
  EXPECT_EQ(screen->searchResults()[0].userId, "new");
}

TEST_F(FriendsScreenTest, SearchOutcomes) {
  signInWith(lists());
  tap("friends-search-open");
  struct Case {
    const char* name;
    social::HttpReply reply;  // status 0: a transport failure
    std::string title, explanation;
  };
  // A reply without any hits is a result, while "results" holding an object and not a list is an
  // error. As with the other calls, the "error" field comes before the reason: the 429 shows "Slow
  // down" and not "Too Many Requests".
  const std::vector<Case> cases = {
      {"no hits", {200, "OK", R"({"results":[]})"}, kNoUsersFound.title, kNoUsersFound.explanation},
      {"empty body", {200, "OK", ""}, kNoUsersFound.title, kNoUsersFound.explanation},
      {"4xx", {429, "Too Many Requests", R"({"error":"Slow down"})"}, kSearchFailedTitle, "Bad state: Slow down"},
      {"5xx", {500, "Internal Server Error", "oops"}, kSearchFailedTitle, "Bad state: Internal Server Error"},
      {"not a list", {200, "OK", R"({"results":{}})"}, kSearchFailedTitle, ""},
      {"nothing", {0, std::nullopt, ""}, kSearchFailedTitle, "unreachable"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.reply.status == 0) {
      http.failTransport("/v1/friend-search", "unreachable");
    } else {
      http.reply("/v1/friend-search", c.reply);
    }
    // The texts run from "query1" to "query6", one for each case, so the Retry check below can
    // tell that the last one is sent again.
    type("query" + std::to_string(++n));
    settle();
    EXPECT_EQ(text("friends-empty-title"), c.title);
    EXPECT_NE(text("friends-empty-text").find(c.explanation), std::string::npos) << text("friends-empty-text");
  }
  // An error stays until a later search succeeds; Retry sends the same query again.
  ASSERT_TRUE(shown("friends-search-retry"));
  const auto sent = http.countTo("/v1/friend-search");
  // The new reply replaces the failure before Retry is tapped. Its user has an id and no name, and
  // must still get a row.
  http.reply("/v1/friend-search", {200, "OK", R"({"results":[{"userId":"u5"}]})"});
  tap("friends-search-retry");
  EXPECT_EQ(http.countTo("/v1/friend-search"), sent + 1);
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-search")), (Json{{"query", "query6"}}));
  EXPECT_FALSE(screen->searchError());
  EXPECT_TRUE(shown("search-row-u5"));
}

// Leaves two things unfinished, a held join and a search inside its debounce, and then takes the
// screen away. Neither may have any effect afterwards.
TEST_F(FriendsScreenTest, NothingHappensAfterTheScreenIsGone) {
  signInWith(lists(), Json::array({inviteEntry("i1")}));
  tap("friends-chip-invites");
  http.hold("/v1/match-invite-resolve");
  tap("invite-join-i1");
  tap("friends-chip-friends");
  tap("friends-search-open");
  type("abc");
  // Both owners must let go: the tree gives up its root and the fixture resets its own pointer.
  // With either still holding on, the screen would live and could rightly act on the reply.
  tree.setRoot(nullptr);
  tree.flushLayout();
  screen.reset();
  http.release("/v1/match-invite-resolve", {200, "OK", R"({"inviteCode":"AAAA"})"});
  // The late reply is handled and the 300 ms of the search run out within this time, so both
  // leftovers get their chance to act.
  settle(1000);
  EXPECT_TRUE(joinedCodes.empty());
  EXPECT_EQ(http.countTo("/v1/friend-search"), 0u);
}

}  // namespace
}  // namespace zepo::screens
