// What the social screen tests share: the accounts fixture (fake account
// service, recording game server) with the profile, friends and invites
// controllers and the recent players, a headless tree in virtual time whose
// root navigator holds one page, and helpers that read and tap keyed nodes.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/chrome/chrome_buttons.hpp"
#include "app/platform/memory_preference_store.hpp"
#include "app/social/friends.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/profile.hpp"
#include "app/social/recent_players.hpp"
#include "app/ui/animation.hpp"
#include "app/ui/gestures.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/widgets.hpp"
#include "app_social/accounts_test_support.hpp"

namespace zepo::test {

// Builds fake service answers and a fixture that runs the social controllers against them in
// virtual time. The JSON helpers produce the rows and lists that signInWith puts into the fake
// table and the HTTP replies before it signs in. mountPage shows a page under a navigator, press
// and drag send pointer events to keyed nodes, and settle moves layout and time forward so the
// results can be read back by key. The scheduler, the tree and the pointer clock are shared by all
// these helpers.
inline Json profileRow(const std::string& id, bool onboarded = true) {
  return Json{{"id", id}, {"username", id + "_name"}, {"display_name", "User " + id}, {"avatar_url", nullptr},
              {"onboarded", onboarded}};
}

inline Json friendEntry(const std::string& friendshipId, const std::string& userId, Json displayName = nullptr,
                        Json username = nullptr) {
  Json e{{"friendshipId", friendshipId}, {"userId", userId}, {"displayName", displayName}, {"username", username}};
  // A null name is replaced: friendEntry("f1", "u2") gets "Name u2". The username stays null
  // unless the caller gives one.
  if (displayName.is_null()) e["displayName"] = "Name " + userId;
  return e;
}

inline Json lists(Json friends = Json::array(), Json incoming = Json::array(), Json outgoing = Json::array()) {
  return Json{{"friends", friends}, {"incoming", incoming}, {"outgoing", outgoing}};
}

// The other ids derive from inviteId: "i1" gives match "m-i1" and sender "from-i1". gameType is
// Json rather than a string, so a test can also pass null or another type.
inline Json inviteEntry(const std::string& inviteId, Json gameType = "quelt", const std::string& from = "Cy") {
  return Json{{"inviteId", inviteId}, {"matchId", "m-" + inviteId}, {"fromUserId", "from-" + inviteId},
              {"fromDisplayName", from}, {"fromUsername", nullptr}, {"gameType", gameType}};
}

class SocialScreenFixture : public AccountsFixture {
 protected:
  // Declared ahead of scope and tree, which both refer to it, so it is destroyed after them.
  ui::SchedulerTicker ticker{scheduler, std::chrono::milliseconds(10)};
  ui::ScopedTicker scope{ticker};
  ui::Tree tree{&ticker, &scheduler};
  platform::MemoryPreferenceStore preferences{scheduler};
  social::ProfileController profile{scheduler, auth};
  social::FriendsController friends{scheduler, auth, server};
  social::MatchInvitesController invites{scheduler, auth, server};
  social::RecentPlayersStore recent{scheduler, preferences};
  std::shared_ptr<ui::Navigator> nav;
  // Pointer events carry this time, not the scheduler's. press and drag only move it forward, so
  // events stay in order even when the loop does not run between them.
  rt::Micros pointerTime{0};

  // Mounts `page` as the navigator's first page in a 400 x 800 window.
  void mountPage(ui::NodePtr page) {
    tree.setSize({400, 800});
    nav = ui::make<ui::Navigator>(scheduler);
    // The builder hands out the same node on each call, so a test can keep its own pointer to the
    // mounted page.
    nav->push(ui::make<ui::PageRoute>([page] { return page; })).ignore();
    tree.setRoot(nav);
    settle();
  }
  void startControllers() {
    startAuth();
    profile.start().ignore();
    friends.start().ignore();
    invites.start().ignore();
    scheduler.runUntilIdle();
  }
  // Signs "me" in with an onboarded profile and these lists and invites.
  void signInWith(Json friendLists, Json inviteList = Json::array()) {
    // The table and both replies are set before signIn, because the settle after it runs whatever
    // requests the sign-in starts.
    client->tables["profiles"] = {profileRow("me")};
    http.replyJson("/v1/friends-list", 200, friendLists);
    http.replyJson("/v1/match-invites-list", 200, Json{{"invites", inviteList}});
    signIn("me");
    settle();
  }
  void TearDown() override {
    // Takes the page out while the controllers and the scheduler still exist, then runs the work
    // left in the queue before the members are destroyed.
    tree.setRoot(nullptr);
    tree.flushLayout();
    scheduler.runUntilIdle();
  }
  void settle(int ms = 400) {
    // Three rounds, so 1200 ms by default. Work that one round's layout starts gets time to run in
    // the next.
    for (int i = 0; i < 3; ++i) {
      tree.flushLayout();
      scheduler.advance(std::chrono::milliseconds(ms));
      tree.flushLayout();
    }
  }
  bool shown(const std::string& key) { return tree.rectOf(key).has_value(); }
  std::string text(const std::string& key) {
    auto* t = dynamic_cast<ui::Text*>(tree.findByKey(key));
    return t ? t->text() : std::string("<none>");
  }
  std::string buttonLabel(const std::string& key) {
    auto* b = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey(key));
    if (!b) return "<none>";
    // Builds the label afresh from the button's options instead of reading the mounted child. node
    // owns what t points to, so the text is copied out before it goes.
    auto node = b->options().child(b->contentStyle());
    auto* t = dynamic_cast<ui::Text*>(node.get());
    return t ? t->text() : "<none>";
  }
  bool buttonEnabled(const std::string& key) {
    // A missing key and a disabled button both give false, so a test that expects false should
    // also check that the button is shown.
    auto* b = dynamic_cast<chrome::PhysicalButton*>(tree.findByKey(key));
    return b && b->enabled();
  }
  // A press and release at the keyed node's centre, without running the
  // loop afterwards (two quick taps).
  void press(const std::string& key) {
    auto r = tree.rectOf(key);
    ASSERT_TRUE(r) << "no key " << key;
    // Two press calls lie 400 ms apart in pointer time although the scheduler has not moved. The
    // down and the up of one press share the same time.
    pointerTime += std::chrono::milliseconds(400);
    ui::PointerEvent e;
    e.kind = ui::PointerKind::down;
    e.position = r->center();
    e.time = pointerTime;
    e.buttons = 1;
    tree.dispatchPointer(e);
    e.kind = ui::PointerKind::up;
    e.buttons = 0;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
  void tap(const std::string& key) {
    press(key);
    settle();
  }
  // A vertical drag of the keyed node by `dy`.
  void drag(const std::string& key, double dy) {
    auto r = tree.rectOf(key);
    ASSERT_TRUE(r) << "no key " << key;
    ui::Point p = r->center();
    ui::PointerEvent e;
    e.kind = ui::PointerKind::down;
    e.position = p;
    e.buttons = 1;
    // Step 0 is the down at the centre, steps 1 to 10 are moves 16 ms apart. With dy = 100, step 3
    // lies 30 below the start. The up repeats the last move's place and time.
    for (int i = 0; i <= 10; ++i) {
      pointerTime += std::chrono::milliseconds(16);
      e.time = pointerTime;
      e.position = {p.x, p.y + dy * i / 10};
      if (i > 0) e.kind = ui::PointerKind::move;
      tree.dispatchPointer(e);
    }
    e.kind = ui::PointerKind::up;
    e.buttons = 0;
    tree.dispatchPointer(e);
    tree.flushLayout();
  }
  std::string lastBody(const std::string& path) {
    // Searches from the newest request back, so repeated posts to one path give the latest body.
    for (auto it = http.requests.rbegin(); it != http.requests.rend(); ++it)
      if (RecordingHttpPoster::pathOf(it->url) == path) return it->body;
    return "<none>";
  }
};

}  // namespace zepo::test
