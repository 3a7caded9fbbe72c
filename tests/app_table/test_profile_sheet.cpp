// The player profile sheet: what it shows for bots and humans, the local
// mute button following the voice controller, the friend section by the
// friends controller's status, and the add-friend request with its guard,
// its error snack bar and a dialog closed while the request runs.
#include <gtest/gtest.h>

#include "app/online/voice_chat_controller.hpp"
#include "app/table/profile_sheet.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/navigator.hpp"
#include "app_online/voice_test_support.hpp"
#include "app_social/accounts_test_support.hpp"
#include "app_table/table_fixture.hpp"
#include "app/social/friends.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;
using test::Json;

// Drives the player dialog through a laid-out widget tree, a scheduler the tests advance by hand
// and scripted HTTP replies, and reads the result back from keyed nodes. The fixture puts a
// navigator with one plain page in the tree, then starts auth and the friends controller. A test
// signs in with its friend lists, opens the sheet over that page and taps keyed nodes at their
// centres. Opening and tapping both end in settle(), so transitions and replies are done before
// anything is checked. The signed-in lists are built from rows that use the user id as the display
// name.
Json entry(const std::string& friendshipId, const std::string& userId) {
  return Json{{"friendshipId", friendshipId}, {"userId", userId}, {"displayName", userId}};
}

class ProfileSheetTest : public test::AccountsFixture {
 protected:
  // Order matters from here on: the scope refers to the ticker, and the voice controller to the
  // rooms and credentials, so each user is declared after what it uses and destroyed before it.
  ui::SchedulerTicker ticker{scheduler, milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{nullptr, &scheduler};
  social::FriendsController friends{scheduler, auth, server};
  online::UnavailableVoiceRooms rooms{scheduler};
  online::fakes::ScriptedCredentials credentials{scheduler};
  online::VoiceChatController voice{scheduler, rooms, credentials, true, [](bool) {}};
  std::shared_ptr<ui::Navigator> nav;
  std::shared_ptr<ui::SizedBox> page;
  rt::Micros now{0};
  // Empty until open() has run; each open replaces it with the future of the newest sheet.
  std::optional<rt::Future<void>> closed;

  // The page is pushed and settled first because the sheet is later shown from it. The friends
  // controller starts while nobody is signed in, so the lists arrive with signInWith().
  void SetUp() override {
    tree.setSize({390, 844});
    nav = ui::make<ui::Navigator>(scheduler);
    page = ui::make<ui::SizedBox>(390.0, 844.0);
    nav->push(ui::make<ui::PageRoute>([p = page] { return p; })).ignore();
    tree.setRoot(nav);
    settle();
    startAuth();
    friends.start().ignore();
  }
  // The tree goes first, while the controllers an open dialog points to are still alive. Draining
  // the scheduler last lets work left by the disposal finish inside the test.
  void TearDown() override {
    tree.setRoot(nullptr);
    tree.flushLayout();
    voice.dispose();
    scheduler.runUntilIdle();
  }
  // The signed-in user "me" with these lists.
  void signInWith(Json lists) {
    // The reply has to be in place before the sign-in that leads to the request for it.
    http.replyJson("/v1/friends-list", 200, lists);
    signIn("me");
  }
  // Each round applies pending rebuilds, lets 400 ms pass and lays out what that changed. Three
  // rounds give 1200 ms, and work started in one round can finish in the next.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      tree.flushLayout();
      scheduler.advance(milliseconds(400));
      tree.flushLayout();
    }
  }
  void open(PlayerProfileInfo info) {
    closed = showPlayerProfileSheet(*page, scheduler, info.name, info.friends, info.isBot, info.avatar, info.userId,
                                    info.username, info.voice);
    settle();
  }
  // A player with every part of the sheet available: both controllers, a user id and a username.
  // Tests take one thing away at a time.
  PlayerProfileInfo human(std::string userId = "u2") {
    PlayerProfileInfo info;
    info.name = "ann";
    info.friends = &friends;
    info.userId = std::move(userId);
    info.username = "ann_k";
    info.voice = &voice;
    return info;
  }
  bool shown(const std::string& key) { return tree.rectOf(key).has_value(); }
  std::string text(const std::string& key) {
    auto* t = dynamic_cast<ui::Text*>(tree.findByKey(key));
    return t ? t->text() : std::string("<none>");
  }
  // The key sits on the panel inside the dialog, so this climbs the parents to the dialog itself.
  // Null once the sheet is closed.
  PlayerProfileDialog* dialog() {
    auto* panel = tree.findByKey(PlayerProfileDialog::kDialogKey);
    for (auto* n = panel; n; n = n->parent()) {
      if (auto* d = dynamic_cast<PlayerProfileDialog*>(n)) return d;
    }
    return nullptr;
  }
  // Builds the label afresh from the button's current options and style instead of searching the
  // tree for it, so it tells what the button would show now.
  std::string buttonLabel(const std::string& key) {
    auto* b = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey(key));
    if (!b) return "<none>";
    auto node = b->options().child(b->contentStyle());
    auto* t = dynamic_cast<ui::Text*>(node.get());
    return t ? t->text() : "<none>";
  }
  void tap(ui::Point at) {
    test_support::spacedTap(tree, scheduler, now, at);
    settle();
  }
  void tap(const std::string& key) {
    auto r = tree.rectOf(key);
    // A failed assertion here returns only from this helper; the calling test is marked failed but
    // runs on.
    ASSERT_TRUE(r) << key;
    tap(ui::Point{r->left + r->width / 2, r->top + r->height / 2});
  }
};

TEST_F(ProfileSheetTest, ShowsWhoThePlayerIs) {
  signInWith(Json::object());
  struct Case {
    const char* name;
    PlayerProfileInfo info;
    std::string initial;  // "" when the picture is shown
    std::string username;  // "" when no username line
    bool mute, friendSection;
  };
  // The bot gets a username and both controllers, so what is absent from its sheet is absent
  // because of the bot flag or the missing id. With an id it gains the mute button but still no
  // friend section.
  PlayerProfileInfo bot{"Rook", &friends, true, std::nullopt, std::nullopt, "rook", &voice};
  PlayerProfileInfo botWithId = bot;
  botWithId.userId = "bot-1";
  PlayerProfileInfo noUsername = human();
  noUsername.username = "";
  PlayerProfileInfo nameless = human();
  nameless.name = "";
  PlayerProfileInfo pictured = human();
  pictured.avatar = ui::Image::create(8, 8);
  PlayerProfileInfo lower = human();
  // The first letter takes two bytes in UTF-8, so upper-casing a single byte would not give the
  // expected initial.
  lower.name = "élan";
  PlayerProfileInfo noControllers = human();
  noControllers.friends = nullptr;
  noControllers.voice = nullptr;
  PlayerProfileInfo noId = human();
  noId.userId.reset();
  const std::vector<Case> cases = {
      {"human", human(), "A", "@ann_k", true, true},
      {"bot", bot, "R", "", false, false},
      {"bot with an id", botWithId, "R", "", true, false},
      {"empty username", noUsername, "A", "", true, true},
      {"empty name", nameless, "?", "@ann_k", true, true},
      {"picture", pictured, "", "@ann_k", true, true},
      {"non-ascii initial", lower, "\u00c9", "@ann_k", true, true},
      {"no controllers", noControllers, "A", "@ann_k", false, false},
      {"no user id", noId, "A", "@ann_k", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.info);
    auto avatar = tree.rectOf(PlayerProfileDialog::kAvatarKey);
    ASSERT_TRUE(avatar);
    EXPECT_DOUBLE_EQ(avatar->width, 96);
    EXPECT_EQ(shown(PlayerProfileDialog::kInitialKey), !c.initial.empty());
    if (!c.initial.empty()) { EXPECT_EQ(text(PlayerProfileDialog::kInitialKey), c.initial); }
    // The name is shown as given, even when empty; only the initial falls back to "?".
    EXPECT_EQ(text(PlayerProfileDialog::kNameKey), c.info.name);
    EXPECT_EQ(shown(PlayerProfileDialog::kUsernameKey), !c.username.empty());
    if (!c.username.empty()) { EXPECT_EQ(text(PlayerProfileDialog::kUsernameKey), c.username); }
    EXPECT_EQ(shown(PlayerProfileDialog::kMuteKey), c.mute);
    // The lists are empty, so any player with a friend section is a stranger and the add button
    // stands for the section.
    EXPECT_EQ(shown(PlayerProfileDialog::kAddFriendKey), c.friendSection);
    // Top to bottom: avatar, name, close.
    EXPECT_LT(avatar->top, tree.rectOf(PlayerProfileDialog::kNameKey)->top);
    EXPECT_LT(tree.rectOf(PlayerProfileDialog::kNameKey)->top, tree.rectOf(PlayerProfileDialog::kCloseKey)->top);
    // Closing leaves the bare page for the next case and must also complete the future.
    tap(PlayerProfileDialog::kCloseKey);
    EXPECT_FALSE(shown(PlayerProfileDialog::kDialogKey));
    ASSERT_TRUE(closed);
    EXPECT_TRUE(closed->succeeded());
  }
}

TEST_F(ProfileSheetTest, TheMuteButtonTogglesTheLocalMuteAndFollowsTheController) {
  signInWith(Json::object());
  open(human());
  EXPECT_EQ(buttonLabel(PlayerProfileDialog::kMuteKey), "Mute");
  tap(PlayerProfileDialog::kMuteKey);
  EXPECT_TRUE(voice.isLocallyMuted("u2"));
  EXPECT_EQ(buttonLabel(PlayerProfileDialog::kMuteKey), "Unmute");
  // No tap is involved, so the label can go back to "Mute" only if the open sheet follows the
  // controller.
  voice.toggleParticipantMute("u2");  // changed elsewhere
  settle();
  EXPECT_EQ(buttonLabel(PlayerProfileDialog::kMuteKey), "Mute");
  EXPECT_TRUE(shown(PlayerProfileDialog::kDialogKey));
}

TEST_F(ProfileSheetTest, TheFriendSectionShowsTheStatus) {
  signInWith(Json{{"friends", Json::array({entry("f1", "pal")})},
                  {"incoming", Json::array({entry("f2", "asker")})},
                  {"outgoing", Json::array({entry("f3", "asked")})}});
  struct Case {
    std::string userId;
    const char* key;
    std::string label;
  };
  const std::vector<Case> cases = {
      {"pal", PlayerProfileDialog::kFriendsKey, "Friends"},
      {"asker", PlayerProfileDialog::kPendingKey, "Pending"},
      {"asked", PlayerProfileDialog::kPendingKey, "Pending"},
      {"stranger", PlayerProfileDialog::kAddFriendKey, "Add friend"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.userId);
    open(human(c.userId));
    EXPECT_TRUE(shown(c.key));
    // Stops the test before the null pointer would be used below.
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->friendLabel(), c.label);
    for (const char* other : {PlayerProfileDialog::kFriendsKey, PlayerProfileDialog::kPendingKey,
                              PlayerProfileDialog::kAddFriendKey}) {
      // Compared as strings, since two pointers to equal text need not be equal.
      if (std::string(other) != c.key) { EXPECT_FALSE(shown(other)) << other; }
    }
    tap(PlayerProfileDialog::kCloseKey);
  }
}

TEST_F(ProfileSheetTest, AddFriendSendsOneRequestAndTurnsPending) {
  signInWith(Json::object());
  open(human("u9"));
  // Keeps the request unanswered, so the state while it runs can be looked at.
  http.hold("/v1/friend-request");
  tap(PlayerProfileDialog::kAddFriendKey);
  tap(PlayerProfileDialog::kAddFriendKey);
  // Calls past the button, which is disabled by now: the dialog itself has to refuse a second
  // request.
  dialog()->addFriend();
  EXPECT_EQ(http.countTo("/v1/friend-request"), 1u);
  EXPECT_EQ(Json::parse(http.requests.back().body), (Json{{"userId", "u9"}}));
  EXPECT_TRUE(dialog()->adding());
  EXPECT_EQ(buttonLabel(PlayerProfileDialog::kAddFriendKey), "Adding\u2026");
  auto* button = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey(PlayerProfileDialog::kAddFriendKey));
  ASSERT_TRUE(button);
  EXPECT_FALSE(button->enabled());

  // Must be set before the release: this list names u9 as asked, and without it the player would
  // still be a stranger in the lists.
  http.replyJson("/v1/friends-list", 200, Json{{"outgoing", Json::array({entry("f7", "u9")})}});
  http.release("/v1/friend-request", social::HttpReply{200, "OK", "{}"});
  settle();
  EXPECT_FALSE(dialog()->adding());
  EXPECT_TRUE(shown(PlayerProfileDialog::kPendingKey));
  EXPECT_FALSE(shown(PlayerProfileDialog::kAddFriendKey));
  EXPECT_FALSE(shown("snack-bar"));
}

TEST_F(ProfileSheetTest, AFailedRequestShowsTheErrorInRedAndOffersTheButtonAgain) {
  signInWith(Json::object());
  open(human("u9"));
  // The server's error text reaches the snack bar behind the prefix "Bad state: ".
  http.replyJson("/v1/friend-request", 409, Json{{"error", "Already asked"}});
  tap(PlayerProfileDialog::kAddFriendKey);
  ASSERT_TRUE(shown("snack-bar"));
  EXPECT_EQ(text("snack-bar-text"), "Bad state: Already asked");
  auto* bar = dynamic_cast<ui::Box*>(tree.findByKey("snack-bar"));
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->decoration().color.argb, PlayerProfileDialog::kErrorColor.argb);
  // The failure has to lift the guard too, or the player could not try again.
  EXPECT_FALSE(dialog()->adding());
  EXPECT_EQ(buttonLabel(PlayerProfileDialog::kAddFriendKey), "Add friend");
  auto* button = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey(PlayerProfileDialog::kAddFriendKey));
  ASSERT_TRUE(button);
  EXPECT_TRUE(button->enabled());
  // The bar was still up after the 1200 ms inside tap(); these 5000 ms outlast it.
  scheduler.advance(std::chrono::seconds(5));
  settle();
  EXPECT_FALSE(shown("snack-bar"));
}

TEST_F(ProfileSheetTest, ClosingWhileARequestRunsShowsNoSnackBarAfterwards) {
  signInWith(Json::object());
  open(human("u9"));
  http.hold("/v1/friend-request");
  tap(PlayerProfileDialog::kAddFriendKey);
  tap(ui::Point{10, 10});  // outside the dialog: dismissed
  EXPECT_FALSE(shown(PlayerProfileDialog::kDialogKey));
  ASSERT_TRUE(closed);
  EXPECT_TRUE(closed->succeeded());
  // The failure arrives when its dialog is gone. The same kind of failure shows a bar while the
  // dialog is open, so here it has to be dropped.
  http.release("/v1/friend-request", social::HttpReply{500, "Server Error", "{}"});
  settle();
  EXPECT_FALSE(shown("snack-bar"));
}

// An empty name gives "?", a two-byte letter is raised as a whole, and a character without an
// upper case stays as it is.
TEST(ProfileInitial, UpperCasesTheFirstCharacter) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ann", "A"}, {"", "?"}, {"Zed", "Z"}, {"\u00e9lan", "\u00c9"}, {"7even", "7"}};
  for (const auto& [name, initial] : cases) EXPECT_EQ(profileInitial(name), initial) << name;
}

}  // namespace
}  // namespace zepo::table
