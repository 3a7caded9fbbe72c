// The friend-request dialog (live entry, fallback while loading, no longer
// available, accept with its guard and errors), the match-invite dialog
// (texts, join, its failure) and the notices: the foreground handlers and
// the banners fed from the lists on the desktop.
#include <gtest/gtest.h>

#include "app/screens/friend_request_dialog.hpp"
#include "app/screens/in_app_banner.hpp"
#include "app/screens/match_invite_modal.hpp"
#include "app/screens/social_services.hpp"
#include "social_screen_support.hpp"

namespace zepo::screens {
namespace {

using std::chrono::milliseconds;
using test::friendEntry;
using test::inviteEntry;
using test::Json;
using test::lists;

// Opens either dialog over an empty page and watches it through the future it returns. Replies
// come from the fixture's scripted HTTP, where a held path stays unanswered until it is released,
// so a test can stop between a request and its reply.
class SocialDialogsTest : public test::SocialScreenFixture {
 protected:
  // The future of the dialog opened last; opening another replaces it. It becomes ready when that
  // dialog closes.
  std::optional<rt::Future<void>> closed;
  std::vector<std::string> joinedCodes;

  // The page gives the dialogs something to lie over. The controllers start before a test signs
  // in, so they see the session arrive.
  void SetUp() override {
    mountPage(ui::make<ui::SizedBox>(400.0, 800.0));
    startControllers();
  }
  // The current banner is reached through static functions and not owned by the fixture, so it is
  // dismissed before the tree beneath it goes away and cannot leak into the next test.
  void TearDown() override {
    InAppBanner::dismiss();
    test::SocialScreenFixture::TearDown();
  }
  // Also false when no dialog has been opened yet.
  bool isClosed() { return closed && closed->ready(); }
  std::string snack() { return shown("snack-bar") ? text("snack-bar-text") : "<no snack>"; }
  // The name "Cy", the user id and the username are what the caller knows of the sender, used
  // until the lists supply an entry. It does not settle, so that a test can inspect the loading
  // state.
  void openRequest(const std::string& friendshipId = "r1", std::optional<std::string> username = "cy") {
    closed = showFriendRequestModal(*nav, friends, friendshipId, std::nullopt, "Cy", "u3", username);
  }
  void openInvite(MatchInviteModalArgs args) {
    // Replaces any handler in `args`, which is why the tests pass nullptr there.
    args.onJoinCode = [this](const std::string& code) { joinedCodes.push_back(code); };
    closed = showMatchInviteModal(*nav, server, std::move(args));
    settle();
  }
};

// ---------------------------------------------------------------- friend request

TEST_F(SocialDialogsTest, RequestShowsTheSendersDataWhileTheListsLoadThenTheLiveEntry) {
  signInWith(lists());
  // Held after the sign-in has fetched its lists, so it catches the dialog's own refetch and
  // leaves the dialog in its loading state.
  http.hold("/v1/friends-list");
  openRequest();
  tree.flushLayout();
  scheduler.runUntilIdle();
  tree.flushLayout();
  // One fetch belongs to the sign-in and one to the dialog.
  EXPECT_EQ(http.countTo("/v1/friends-list"), 2u) << "the dialog refetches once it is shown";
  EXPECT_EQ(text(FriendRequestDialog::kNameKey), "Cy");
  EXPECT_EQ(text(FriendRequestDialog::kUsernameKey), "@cy");
  // The second array of lists() holds incoming requests, the first holds friends. The entry for r1
  // carries another name, which proves that the live entry replaces the sender's data.
  http.release("/v1/friends-list",
               {200, "OK", lists(Json::array(), Json::array({friendEntry("r1", "u3", "Cyrus", "cyrus")})).dump()});
  settle();
  EXPECT_EQ(text(FriendRequestDialog::kNameKey), "Cyrus");
  EXPECT_EQ(text(FriendRequestDialog::kUsernameKey), "@cyrus");
  EXPECT_EQ(buttonLabel(FriendRequestDialog::kAcceptKey), "Accept");
}

TEST_F(SocialDialogsTest, ARequestHandledElsewhereIsNoLongerAvailable) {
  signInWith(lists());
  struct Case {
    const char* name;
    social::HttpReply reply;
  };
  // Both cases end alike because the lists from the sign-in are empty too: whether the refetch
  // succeeds or fails, r1 is not found.
  for (const Case& c : {Case{"gone from the list", {200, "OK", lists().dump()}},
                        Case{"failed refetch", {500, "Internal Server Error", ""}}}) {
    SCOPED_TRACE(c.name);
    http.reply("/v1/friends-list", c.reply);
    openRequest();
    settle();
    EXPECT_TRUE(shown(FriendRequestDialog::kGoneKey));
    EXPECT_EQ(text(FriendRequestDialog::kGoneKey), "Request no longer available");
    // Closed in each round, so the next case opens a dialog of its own.
    tap(FriendRequestDialog::kCloseKey);
    EXPECT_TRUE(isClosed());
  }
}

TEST_F(SocialDialogsTest, EmptyUsernameAndNameShowNoAtLineAndAQuestionMark) {
  const Json withRequest = lists(Json::array(), Json::array({friendEntry("r1", "u3", "", "")}));
  signInWith(withRequest);
  http.replyJson("/v1/friends-list", 200, withRequest);
  openRequest("r1", "");
  settle();
  EXPECT_FALSE(shown(FriendRequestDialog::kUsernameKey));
  // The initial comes from the live entry with its empty name. The caller's "Cy" would have given
  // "C".
  EXPECT_EQ(text(FriendRequestDialog::kInitialKey), "?");
}

TEST_F(SocialDialogsTest, AcceptSendsOnceAndClosesAfterTheListsArrive) {
  signInWith(lists(Json::array(), Json::array({friendEntry("r1", "u3")})));
  // Answers the refetch made on opening, so the request is still there to accept.
  http.replyJson("/v1/friends-list", 200, lists(Json::array(), Json::array({friendEntry("r1", "u3")})));
  openRequest();
  settle();
  // Held separately, so the test can stop once after the accept and again before the new lists.
  http.hold("/v1/friend-accept");
  http.hold("/v1/friends-list");
  press(FriendRequestDialog::kAcceptKey);
  // The accept from the first press is still unanswered, so the guard has to drop this one; the
  // count below stays at 1.
  press(FriendRequestDialog::kAcceptKey);
  scheduler.runUntilIdle();
  tree.flushLayout();
  EXPECT_EQ(http.countTo("/v1/friend-accept"), 1u);
  EXPECT_EQ(buttonLabel(FriendRequestDialog::kAcceptKey), "Adding\u2026");
  EXPECT_FALSE(buttonEnabled(FriendRequestDialog::kIgnoreKey));
  http.release("/v1/friend-accept", {200, "OK", "{}"});
  settle();
  EXPECT_FALSE(isClosed()) << "waits for the lists";
  // r1 has moved from the requests to the friends, as the server would report it after the accept.
  // This reply is what lets the dialog close.
  http.release("/v1/friends-list", {200, "OK", lists(Json::array({friendEntry("r1", "u3")})).dump()});
  settle();
  EXPECT_TRUE(isClosed());
  EXPECT_EQ(friends.friends().size(), 1u);
}

TEST_F(SocialDialogsTest, AFailedAcceptKeepsTheDialogOpen) {
  signInWith(lists(Json::array(), Json::array({friendEntry("r1", "u3")})));
  http.replyJson("/v1/friends-list", 200, lists(Json::array(), Json::array({friendEntry("r1", "u3")})));
  openRequest();
  settle();
  // The message in the error body reaches the snack bar behind the prefix "Bad state: ".
  http.replyJson("/v1/friend-accept", 409, Json{{"error", "Request was withdrawn"}});
  tap(FriendRequestDialog::kAcceptKey);
  EXPECT_EQ(snack(), "Bad state: Request was withdrawn");
  EXPECT_FALSE(isClosed());
  // The guard is lifted after a failure, so the user can try again or leave.
  EXPECT_TRUE(buttonEnabled(FriendRequestDialog::kAcceptKey));
  EXPECT_EQ(buttonLabel(FriendRequestDialog::kAcceptKey), "Accept");
  tap(FriendRequestDialog::kIgnoreKey);
  EXPECT_TRUE(isClosed());
  EXPECT_EQ(http.countTo("/v1/friend-decline"), 0u) << "Ignore sends nothing";
}

// ---------------------------------------------------------------- match invite

TEST_F(SocialDialogsTest, InviteDialogTexts) {
  struct Case {
    const char* name;
    std::string gameType, displayName;
    std::optional<std::string> username;
    std::string mode, initial;
    bool usernameShown;
  };
  // boli gives 3v3, while quelt and an unknown game type both give 2v2. The initial is
  // upper-cased, "bo" to "B", and an empty name gives "?". A missing and an empty username both
  // hide the username line.
  const std::vector<Case> cases = {
      {"boli", "boli", "Ann", "ann", "3v3", "A", true},
      {"quelt", "quelt", "bo", std::nullopt, "2v2", "B", false},
      {"other", "whatever", "", "", "2v2", "?", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openInvite({std::nullopt, c.displayName, c.username, c.gameType, "i1", nullptr});
    EXPECT_EQ(text(MatchInviteDialog::kModeKey), c.mode + " invite");
    EXPECT_EQ(text(MatchInviteDialog::kTextKey), "invited you to play " + c.mode);
    EXPECT_EQ(text(MatchInviteDialog::kInitialKey), c.initial);
    EXPECT_EQ(shown(MatchInviteDialog::kUsernameKey), c.usernameShown);
    EXPECT_EQ(buttonLabel(MatchInviteDialog::kJoinKey), "Join match");
    // Ignoring closes the dialog, so the texts of the next case are not read from this one.
    tap(MatchInviteDialog::kIgnoreKey);
    EXPECT_TRUE(isClosed());
  }
}

TEST_F(SocialDialogsTest, InviteJoinClosesAndHandsTheCodeOn) {
  signInWith(lists());
  openInvite({std::nullopt, "Ann", "ann", "boli", "i1", nullptr});
  // Keeps the join in flight, so the busy label and the disabled button can be seen and the second
  // press meets the guard.
  http.hold("/v1/match-invite-resolve");
  press(MatchInviteDialog::kJoinKey);
  press(MatchInviteDialog::kJoinKey);
  scheduler.runUntilIdle();
  tree.flushLayout();
  EXPECT_EQ(http.countTo("/v1/match-invite-resolve"), 1u);
  EXPECT_EQ(buttonLabel(MatchInviteDialog::kJoinKey), "Joining\u2026");
  EXPECT_FALSE(buttonEnabled(MatchInviteDialog::kIgnoreKey));
  http.release("/v1/match-invite-resolve", {200, "OK", R"({"inviteCode":"QX7KP2"})"});
  settle();
  EXPECT_TRUE(isClosed());
  // The code is handed on once, although the button was pressed twice.
  EXPECT_EQ(joinedCodes, std::vector<std::string>{"QX7KP2"});
  // The request names the invite and nothing else; the code comes from the reply.
  EXPECT_EQ(Json::parse(lastBody("/v1/match-invite-resolve")), (Json{{"inviteId", "i1"}}));
}

TEST_F(SocialDialogsTest, AFailedInviteJoinShowsTheErrorAndEnablesTheButtons) {
  signInWith(lists());
  struct Case {
    const char* name;
    social::HttpReply reply;  // status 0: a transport failure
    std::string shown;
  };
  // Where the message comes from differs: a success without a code has its own text, the 404 uses
  // the error in its body, and the 500, whose body is not JSON, falls back to the reason phrase
  // "Internal Server Error".
  const std::vector<Case> cases = {
      {"empty code", {200, "OK", R"({"inviteCode":""})"}, "Bad state: Invite response missing inviteCode"},
      {"4xx", {404, "Not Found", R"({"error":"Invite expired"})"}, "Bad state: Invite expired"},
      {"5xx", {500, "Internal Server Error", "x"}, "Bad state: Internal Server Error"},
      {"nothing", {0, std::nullopt, ""}, "timed out"},
  };
  // Opened once, outside the loop: the same dialog has to survive four failures in a row and stay
  // usable.
  openInvite({std::nullopt, "Ann", std::nullopt, "quelt", "i1", nullptr});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Status 0 is no HTTP status, so it marks the case in which no reply arrives at all.
    if (c.reply.status == 0) {
      http.failTransport("/v1/match-invite-resolve", "timed out");
    } else {
      http.reply("/v1/match-invite-resolve", c.reply);
    }
    tap(MatchInviteDialog::kJoinKey);
    // A search for part of the text, because a transport error may carry more words around "timed
    // out".
    EXPECT_NE(snack().find(c.shown), std::string::npos) << snack();
    EXPECT_FALSE(isClosed());
    EXPECT_TRUE(buttonEnabled(MatchInviteDialog::kJoinKey));
    EXPECT_TRUE(buttonEnabled(MatchInviteDialog::kIgnoreKey));
    settle(2000);
  }
  // None of the failures, the empty code included, may call the join handler.
  EXPECT_TRUE(joinedCodes.empty());
}

// ---------------------------------------------------------------- notices

class SocialNoticesTest : public SocialDialogsTest {
 protected:
  // The messages announced so far, in order. They are never cleared, so later checks compare
  // against the running count.
  std::vector<Json> requestNotices, inviteNotices;
  std::unique_ptr<ListNotices> notices;

  void SetUp() override {
    SocialDialogsTest::SetUp();
    // Created before any sign-in, so it watches the first lists arrive and can take them as
    // already known. It needs the controllers that the base SetUp has started.
    notices = std::make_unique<ListNotices>(
        friends, invites, [this](const Json& m) { requestNotices.push_back(m); },
        [this](const Json& m) { inviteNotices.push_back(m); });
  }
};

TEST_F(SocialNoticesTest, OnlyRequestsAndInvitesNewToTheSameUserAreAnnounced) {
  signInWith(lists(Json::array(), Json::array({friendEntry("r1", "u3")})), Json::array({inviteEntry("i1")}));
  EXPECT_TRUE(requestNotices.empty()) << "the first lists after a sign-in only set what is known";
  EXPECT_TRUE(inviteNotices.empty());

  // r1 was in the first lists and r2 was not, so one notice is due. The invites below follow the
  // same pattern with i1 and i2.
  http.replyJson("/v1/friends-list", 200,
                 lists(Json::array(), Json::array({friendEntry("r1", "u3"), friendEntry("r2", "u4", "Di", "di")})));
  http.replyJson("/v1/match-invites-list", 200, Json{{"invites", Json::array({inviteEntry("i1"), inviteEntry("i2", "boli")})}});
  friends.refetch().ignore();
  invites.refetch().ignore();
  settle();
  ASSERT_EQ(requestNotices.size(), 1u);
  // The notice has the fields that the foreground handlers read, so a banner can be fed from it
  // directly.
  EXPECT_EQ(requestNotices[0], (Json{{"friendshipId", "r2"}, {"fromUserId", "u4"}, {"fromDisplayName", "Di"},
                                     {"fromUsername", "di"}}));
  ASSERT_EQ(inviteNotices.size(), 1u);
  EXPECT_EQ(inviteNotices[0]["inviteId"], "i2");
  EXPECT_EQ(inviteNotices[0]["gameType"], "boli");

  // The same lists again, a failed fetch or a dismissal announce nothing.
  http.reply("/v1/friends-list", {500, "Internal Server Error", ""});
  friends.refetch().ignore();
  // Removes i2 from the list. A list that shrinks is a change too, but nothing in it is new.
  invites.dismiss("i2");
  settle();
  EXPECT_EQ(requestNotices.size(), 1u);
  EXPECT_EQ(inviteNotices.size(), 1u);

  // Another user's first lists are not announced.
  signOut();
  // Queued before the sign-in, which fetches at once. r9 was never seen before, yet it belongs to
  // the first lists of another user and so counts as known.
  http.replyJson("/v1/friends-list", 200, lists(Json::array(), Json::array({friendEntry("r9", "u9")})));
  client->tables["profiles"] = {test::profileRow("other")};
  signIn("other");
  settle();
  EXPECT_EQ(requestNotices.size(), 1u);
}

TEST_F(SocialNoticesTest, TheFriendRequestBannerOpensTheRequestDialog) {
  signInWith(lists(Json::array(), Json::array({friendEntry("r1", "u3")})));
  // Taken after the sign-in, so any growth comes from the handler and not from the first load.
  const auto fetches = http.countTo("/v1/friends-list");
  // Without a root navigator nothing is shown.
  handleForegroundFriendRequest(nullptr, Json{{"friendshipId", "r1"}, {"fromUserId", "u3"}, {"fromDisplayName", "  Cy "}},
                                friends);
  EXPECT_FALSE(InAppBanner::current());

  struct Case {
    const char* name;
    Json message;
    bool banner;
  };
  // Each message lacks something the banner needs, and an array has no fields at all. They are
  // ignored without an exception.
  for (const Case& c : {Case{"no friendship id", Json{{"fromUserId", "u3"}}, false},
                        Case{"not an object", Json::array(), false},
                        Case{"no user id", Json{{"friendshipId", "r1"}}, false}}) {
    SCOPED_TRACE(c.name);
    handleForegroundFriendRequest(nav.get(), c.message, friends);
    EXPECT_EQ(static_cast<bool>(InAppBanner::current()), c.banner);
  }
  for (int i = 0; i < 2; ++i)  // the banner's refetch and the dialog's
    http.replyJson("/v1/friends-list", 200, lists(Json::array(), Json::array({friendEntry("r1", "u3")})));
  handleForegroundFriendRequest(nav.get(), Json{{"friendshipId", "r1"}, {"fromUserId", "u3"}, {"fromDisplayName", "  Cy "}},
                                friends);
  settle();
  auto card = InAppBanner::current();
  ASSERT_TRUE(card);
  EXPECT_EQ(card->title(), "Friend request");
  // The name in the message is "  Cy "; the spaces around it are trimmed before it goes into the
  // sentence.
  EXPECT_EQ(card->subtitle(), "Cy wants to be friends");
  // Showing the banner refreshes the lists, so the dialog behind it can find the request.
  EXPECT_GT(http.countTo("/v1/friends-list"), fetches);
  tap(InAppBannerCard::kKey);
  EXPECT_TRUE(shown(FriendRequestDialog::kKey));
  // The name comes from the fetched entry, not from the message, which said "Cy".
  EXPECT_EQ(text(FriendRequestDialog::kNameKey), "Name u3");
}

TEST_F(SocialNoticesTest, AcceptedAndInviteBanners) {
  signInWith(lists());
  // An empty name reads "Someone" in the banner.
  handleForegroundFriendAccepted(nav.get(), Json{{"fromDisplayName", ""}}, friends);
  ASSERT_TRUE(InAppBanner::current());
  EXPECT_EQ(InAppBanner::current()->title(), "Friend request accepted");
  EXPECT_EQ(InAppBanner::current()->subtitle(), "Someone accepted your friend request");

  handleForegroundMatchInvite(nav.get(), Json{{"inviteId", "i1"}}, server, nullptr);
  // The ignored invite leaves the earlier banner in place instead of dismissing it.
  EXPECT_EQ(InAppBanner::current()->title(), "Friend request accepted") << "no game type: ignored";
  std::vector<std::string> codes;
  // A complete invite replaces the banner on display. The handler given here travels through the
  // banner to the dialog, which calls it with the resolved code.
  handleForegroundMatchInvite(nav.get(), Json{{"inviteId", "i1"}, {"gameType", "boli"}, {"fromDisplayName", "Ann"}}, server,
                              [&](const std::string& code) { codes.push_back(code); });
  settle();
  EXPECT_EQ(InAppBanner::current()->title(), "3v3 invite");
  EXPECT_EQ(InAppBanner::current()->subtitle(), "Ann invited you to play");
  tap(InAppBannerCard::kKey);
  ASSERT_TRUE(shown(MatchInviteDialog::kKey));
  // Queued before the tap on Join, which sends the request.
  http.replyJson("/v1/match-invite-resolve", 200, Json{{"inviteCode", "ZZ9"}});
  tap(MatchInviteDialog::kJoinKey);
  EXPECT_EQ(codes, std::vector<std::string>{"ZZ9"});
}

// The sender's name is trimmed of every kind of white space a name field can
// carry (no-break and ideographic spaces too), so a blank name still reads
// "Someone".
TEST(NoticeSenderNameTest, TrimsUnicodeWhiteSpace) {
  const std::pair<Json, std::string> cases[] = {
      {Json{{"fromDisplayName", "  Ann \t"}}, "Ann"},
      {Json{{"fromDisplayName", "\u00A0Ann\u3000"}}, "Ann"},
      {Json{{"fromDisplayName", "\u00A0\u2003\u3000"}}, "Someone"},
      {Json{{"fromDisplayName", ""}}, "Someone"},
      {Json{{"other", "Ann"}}, "Someone"},
      {Json::array(), "Someone"},
  };
  for (const auto& [message, expected] : cases) {
    EXPECT_EQ(noticeSenderName(message), expected) << message.dump();
  }
}

}  // namespace
}  // namespace zepo::screens
