// The friends tab as the running application builds it: SocialServices
// fills the root's friends slot; signing in shows the lists, "Play" opens
// the online entry inviting that friend, and a joined invite reaches the
// root's join-code action.
#include <gtest/gtest.h>

#include "app/online/app_lifecycle.hpp"
#include "app/screens/in_app_banner.hpp"
#include "app/screens/root_app.hpp"
#include "app/screens/social_services.hpp"
#include "app/session/offline_match_store.hpp"
#include "app/shell/preferences.hpp"
#include "app/shell/tutorial.hpp"
#include "app/social/saved_matches.hpp"
#include "root_app_support.hpp"
#include "social_screen_support.hpp"

namespace zepo::screens {
namespace {

using test::friendEntry;
using test::inviteEntry;
using test::Json;
using test::lists;

// Mounts a whole QueltApp whose friends slot is filled by a real SocialServices, while entry
// requests and join codes land in two vectors that the tests read. SetUp writes the preferences
// first, then builds and mounts the app, and only then starts auth, profile and services. The
// tests open the tab signed out and sign in underneath it. HTTP replies have to be queued before
// the tap, drag or sign-in that uses them up.
class FriendsTabInAppTest : public test::SocialScreenFixture, public testing::AppPreferenceObjects {
 protected:
  FriendsTabInAppTest() : AppPreferenceObjects(scheduler, preferences) {}

  online::AppLifecycle lifecycle{scheduler};
  SocialServices services{scheduler, preferences, auth, profile, server, push};
  std::vector<MultiplayerEntryRequest> entries;
  std::vector<std::string> joinCodes;
  std::shared_ptr<QueltApp> app;

  void SetUp() override {
    (void)shell::setTutorialCompleted(preferences);
    // Has to be stored before services.load() below, since the recent-row-u8 check relies on this
    // entry being read back.
    preferences.put(social::RecentPlayersStore::kKey,
                    Json(social::encodeRecentPlayers({{"u8", "hal", "Hal", std::nullopt, 1}})));
    scheduler.runUntilIdle();
    AppObjects o = appObjects(scheduler, preferences, auth, profile, &lifecycle,
                              [this](const std::string& code) { joinCodes.push_back(code); });
    RootRoutes r = testing::plainRoutes(scheduler);
    // The request is kept by copy, so a test can call its onExit later, long after this builder
    // has returned.
    r.multiplayerEntry = [this](const MultiplayerEntryRequest& req) {
      entries.push_back(req);
      auto page = ui::Box::color(ui::Color(0xFF202020));
      page->setKey("fake-entry");
      return page;
    };
    r.friendsTab = [this](const RootRoutes::FriendsTabHooks& h) { return services.friendsTab(h); };
    app = ui::make<QueltApp>(o, r);
    tree.setSize({420, 860});
    tree.setRoot(app);
    settle();
    startAuth();
    // startAfterProfile waits for the profile's future, while load() starts at once; the settle
    // below lets both run.
    profile.start().listen([this](const rt::Future<void>&) { services.startAfterProfile(); });
    services.load().ignore();
    settle();
  }
  // The fixture's own controllers follow the sign-in too: every fetch of
  // the sign-in gets the same reply.
  void signInAll(const Json& friendLists, const Json& inviteList = Json::array()) {
    http.replyJson("/v1/friends-list", 200, friendLists);
    http.replyJson("/v1/match-invites-list", 200, Json{{"invites", inviteList}});
    signInWith(friendLists, inviteList);
  }
  void TearDown() override {
    // The banner is reached through static calls, not through a member, so one left showing could
    // reach the next test, which expects none at first.
    InAppBanner::dismiss();
    test::SocialScreenFixture::TearDown();
  }
};

TEST_F(FriendsTabInAppTest, TheTabShowsTheListsAndStartsTablesWithFriends) {
  tap("main-tab-friends");
  EXPECT_TRUE(shown("friends-sign-in-screen"));
  // The placeholder's absence proves that the slot was really filled.
  EXPECT_FALSE(shown("friends-placeholder-detail"));

  signInAll(lists(Json::array({friendEntry("f1", "u1", "Ann")})), Json::array({inviteEntry("i1", "boli")}));
  EXPECT_TRUE(shown("friend-row-u1"));
  tap("friend-play-u1");
  ASSERT_EQ(entries.size(), 1u);
  ASSERT_TRUE(entries[0].inviteFriend);
  EXPECT_EQ(*entries[0].inviteFriend, std::make_pair(std::string("u1"), std::string("Ann")));
  EXPECT_FALSE(entries[0].resume);
  EXPECT_TRUE(shown("fake-entry"));
  // Leaves the fake entry page, so that the tab's chips can be tapped again.
  entries[0].onExit();
  settle();

  tap("friends-chip-recent");
  EXPECT_TRUE(shown("recent-row-u8")) << "the stored recent players are loaded at start";
  tap("friends-chip-invites");
  // The tap on invite i1 only knows its id; the code comes from this reply and must reach
  // joinCodes unchanged.
  http.replyJson("/v1/match-invite-resolve", 200, Json{{"inviteCode", "QX7KP2"}});
  tap("invite-join-i1");
  EXPECT_EQ(joinCodes, std::vector<std::string>{"QX7KP2"});
}

TEST_F(FriendsTabInAppTest, ANewRequestOnARefreshShowsItsBannerWhichOpensTheDialog) {
  tap("main-tab-friends");
  signInAll(lists());
  // Baseline: the sign-in lists hold no request, so the banner seen later comes from r1 arriving
  // with the refresh.
  EXPECT_FALSE(InAppBanner::current());
  const Json withRequest = lists(Json::array(), Json::array({friendEntry("r1", "u3", "Cy")}));
  http.replyJson("/v1/friends-list", 200, withRequest);
  http.replyJson("/v1/friends-list", 200, withRequest);  // the dialog's own refetch
  drag("friends-pull", 150);
  settle();
  ASSERT_TRUE(InAppBanner::current());
  EXPECT_EQ(InAppBanner::current()->subtitle(), "Cy wants to be friends");
  EXPECT_TRUE(shown("friends-chip-requests-dot"));
  tap(InAppBannerCard::kKey);
  EXPECT_TRUE(shown("friend-request-dialog"));
  // Answers the fetch after accepting: r1 has moved from the requests to the friends, which makes
  // the row for u3 appear.
  http.replyJson("/v1/friends-list", 200, lists(Json::array({friendEntry("r1", "u3", "Cy")})));
  tap("friend-request-accept");
  EXPECT_FALSE(shown("friend-request-dialog"));
  // Accepting posts the friendship's id, r1, whereas rows are keyed by the player's id, u3.
  EXPECT_EQ(Json::parse(lastBody("/v1/friend-accept")), (Json{{"friendshipId", "r1"}}));
  tap("friends-chip-friends");
  EXPECT_TRUE(shown("friend-row-u3"));
}

}  // namespace
}  // namespace zepo::screens
