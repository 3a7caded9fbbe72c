// Two signed-in users against the fake game server through the application's
// own social objects: each has an auth controller, a game-server client with
// its own token, a friends controller and a match-invites controller. Ana
// finds Ben by username, befriends him, invites him to her table, and Ben's
// join of the invite lands him at that table.
#include <gtest/gtest.h>

#include <memory>

#include "app/shell/env.hpp"
#include "app/social/friends.hpp"
#include "app/social/game_server_requests.hpp"
#include "app/social/match_invites.hpp"
#include "app/social/supabase/fake_supabase_client.hpp"
#include "client_rig.hpp"

using namespace fakeserver_test;

namespace {

// Waits for a future; fails the test when it does not complete or fails.
template <class T>
bool settled(const rt::Future<T>& f) {
  EXPECT_TRUE(pumpUntil([&] { return f.ready(); }));
  if (!f.ready()) return false;
  EXPECT_TRUE(f.succeeded()) << rt::describeError(f.error());
  return f.succeeded();
}

// The game server's HTTP base for the scope's lifetime.
struct ScopedGameHttpUrl {
  explicit ScopedGameHttpUrl(const std::string& base) {
    shell::Env::overrideDefinesForTesting(std::map<std::string, std::string>{{"GAME_HTTP_URL", base}});
  }
  ~ScopedGameHttpUrl() { shell::Env::overrideDefinesForTesting(std::nullopt); }
};

// One signed-in user of the social side: the account session comes from a
// fake account service, the game-server requests carry a token the fake
// game server accepts for `id`.
struct SocialUser {
  std::string id;
  std::string token;
  std::shared_ptr<social::FakeSupabaseClient> account;
  social::AuthController auth;
  social::GameServerClient server;
  social::FriendsController friends;
  social::MatchInvitesController invites;

  SocialUser(rt::Scheduler& scheduler, social::HttpPoster& http, const std::string& userId)
      : id(userId),
        token(accessTokenFor(userId)),
        account(std::make_shared<social::FakeSupabaseClient>(scheduler)),
        auth(scheduler),
        server(scheduler, http, [t = token] { return std::optional<std::string>(t); }),
        friends(scheduler, auth, server),
        invites(scheduler, auth, server) {
    account->storedSession = social::AuthSession{token, id, id + "@mail.test"};
    // The auth controller takes the process-wide client's session when it
    // starts; each user's client is installed only for its own start.
    social::ScopedSupabaseClient installed(account);
    settled(account->initialize({}));
    settled(auth.start());
  }

  // Follows the signed-in user and waits for both first loads.
  void start() {
    friends.start().ignore();
    settled(invites.start());
    EXPECT_TRUE(pumpUntil([&] { return friends.loadedUserId() == id && !friends.loading(); }));
  }
};

TEST(FakeServerFriendsFlow, AFriendFoundByUsernameIsInvitedAndJoinsTheTable) {
  Rig rig;
  ScopedGameHttpUrl url(rig.server.httpBase());
  auto http = social::makeSoupHttpPoster(rig.scheduler);
  SocialUser ana(rig.scheduler, *http, "user-ana");
  SocialUser ben(rig.scheduler, *http, "user-ben");
  ASSERT_EQ(ana.auth.userId(), std::optional<std::string>("user-ana"));
  ASSERT_EQ(ben.auth.userId(), std::optional<std::string>("user-ben"));
  ana.start();
  ben.start();
  EXPECT_TRUE(ana.friends.friends().empty());
  EXPECT_TRUE(ben.invites.invites().empty());

  // Ana searches for Ben's username and sends him a request.
  auto found = social::searchUsers(ana.server, "user-ben");
  ASSERT_TRUE(settled(found));
  ASSERT_EQ(found.value().size(), 1u);
  const social::UserSearchResult hit = found.value()[0];
  EXPECT_EQ(hit.userId, "user-ben");
  EXPECT_EQ(hit.username, std::optional<std::string>("user-ben"));
  EXPECT_EQ(ana.friends.statusFor(hit.userId), social::FriendCardStatus::none);
  ASSERT_TRUE(settled(ana.friends.sendRequest(hit.userId)));
  ASSERT_EQ(ana.friends.outgoing().size(), 1u);
  EXPECT_EQ(ana.friends.outgoing()[0].userId, "user-ben");
  EXPECT_EQ(ana.friends.statusFor("user-ben"), social::FriendCardStatus::pending);

  // Ben's requests list shows it; he accepts.
  ASSERT_TRUE(settled(ben.friends.refetch()));
  ASSERT_EQ(ben.friends.incoming().size(), 1u);
  const social::FriendEntry request = ben.friends.incoming()[0];
  EXPECT_EQ(request.userId, "user-ana");
  EXPECT_EQ(request.username, std::optional<std::string>("user-ana"));
  EXPECT_EQ(ben.friends.statusFor("user-ana"), social::FriendCardStatus::pending);
  ASSERT_TRUE(settled(ben.friends.accept(request.friendshipId)));
  EXPECT_TRUE(ben.friends.incoming().empty());

  // Both friends lists show the friendship.
  ASSERT_TRUE(settled(ana.friends.refetch()));
  for (const SocialUser* u : {&ana, &ben}) {
    SCOPED_TRACE(u->id);
    const std::string other = u == &ana ? "user-ben" : "user-ana";
    ASSERT_EQ(u->friends.friends().size(), 1u);
    EXPECT_EQ(u->friends.friends()[0].userId, other);
    EXPECT_EQ(u->friends.friends()[0].friendshipId, request.friendshipId);
    EXPECT_TRUE(u->friends.incoming().empty());
    EXPECT_TRUE(u->friends.outgoing().empty());
    EXPECT_EQ(u->friends.statusFor(other), social::FriendCardStatus::friend_);
  }

  // Ana opens a table and invites Ben to it, as the lobby does.
  Client& anaTable = rig.client("user-ana");
  anaTable.await(anaTable.controller.create(session::GameType::boli, "male_1", std::string("Ana")));
  const std::string matchId = anaTable.controller.matchId().value_or("");
  const std::string code = anaTable.controller.inviteCode().value_or("");
  ASSERT_FALSE(matchId.empty());
  ASSERT_FALSE(code.empty());
  auto sent = social::sendMatchInvite(ana.server, matchId, "user-ben");
  ASSERT_TRUE(settled(sent));
  const std::string inviteId = sent.value();

  // Ben's invites list shows it, with who sent it and the game.
  ASSERT_TRUE(settled(ben.invites.refetch()));
  const auto invites = ben.invites.invites();
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0].inviteId, inviteId);
  EXPECT_EQ(invites[0].fromUsername, std::optional<std::string>("user-ana"));
  EXPECT_EQ(invites[0].fromDisplayName, "Ana");
  EXPECT_EQ(invites[0].gameType, "boli");
  EXPECT_EQ(social::inviteModeLabel(invites[0].gameType), "3v3");
  ASSERT_TRUE(settled(ana.invites.refetch()));
  EXPECT_TRUE(ana.invites.invites().empty());

  // Ben joins it from the invite dialog: the code it resolves to is Ana's
  // table code, and joining with it seats him at her table.
  bool closed = false;
  std::optional<std::string> joinCode;
  std::optional<std::string> error;
  social::MatchInviteJoin join(
      ben.server, inviteId, [&] { closed = true; }, [&](const std::string& c) { joinCode = c; },
      [&](const std::string& e) { error = e; });
  join.join();
  EXPECT_TRUE(join.joining());
  ASSERT_TRUE(pumpUntil([&] { return joinCode.has_value() || error.has_value(); }));
  ASSERT_FALSE(error) << *error;
  EXPECT_TRUE(closed);
  EXPECT_EQ(*joinCode, code);

  Client& benTable = rig.client("user-ben");
  benTable.await(benTable.controller.join(*joinCode, "female_2", std::string("Ben")));
  EXPECT_EQ(benTable.controller.matchId(), std::optional<std::string>(matchId));
  EXPECT_EQ(benTable.controller.seat(), 1);
  ASSERT_TRUE(pumpUntil([&] {
    const auto seats = anaTable.controller.seats();
    return std::any_of(seats.begin(), seats.end(), [](const session::LobbySeat& s) { return s.userId == "user-ben"; });
  }));
}

}  // namespace
