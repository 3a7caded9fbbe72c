// With the account server's profile store, the game server knows every
// account by its username, as the real service does: a user is found by
// username before anyone met them at a table, and friends, requests,
// invites and seats show usernames, not user ids.
#include <gtest/gtest.h>

#include <filesystem>

#include "client_rig.hpp"
#include "tools/fakeauth/fake_auth_server.hpp"

using namespace fakeserver_test;

namespace {

struct ProfilesRig {
  std::filesystem::path folder;
  std::unique_ptr<fakeauth::FakeAuthServer> auth;
  std::unique_ptr<Rig> game;

  ProfilesRig() {
    gchar* made = g_dir_make_tmp("zepo-profiles-XXXXXX", nullptr);
    folder = made;
    g_free(made);
    fakeauth::FakeAuthOptions authOptions;
    authOptions.profileStore = (folder / "profiles.json").string();
    auth = std::make_unique<fakeauth::FakeAuthServer>(authOptions);
    auth->start();
    auto options = fastOptions();
    options.profileStore = authOptions.profileStore;
    game = std::make_unique<Rig>(options);
  }
  ~ProfilesRig() {
    game.reset();
    auth.reset();
    std::filesystem::remove_all(folder);
  }

  static net::HttpHeaders bearer(const std::string& userId) {
    return {{"Authorization", "Bearer " + accessTokenFor(userId)}};
  }
};

TEST(FakeServerProfiles, UsersAreFoundAndShownByTheirUsernames) {
  ProfilesRig rig;
  const std::string ana = rig.auth->seedUser("ana@zepo.test", "anna_k", "Anna", true);
  const std::string ben = rig.auth->seedUser("ben@zepo.test", "benny", "Benjamin", true);
  Caller asAna(rig.game->server.httpBase(), ProfilesRig::bearer(ana));
  Caller asBen(rig.game->server.httpBase(), ProfilesRig::bearer(ben));

  // Ben has never been at a table: Ana finds him by (part of) his username.
  const Json found = asAna.json("/v1/friend-search", {{"query", " ENN "}});
  ASSERT_EQ(found["results"].size(), 1u) << found.dump();
  EXPECT_EQ(found["results"][0]["userId"], ben);
  EXPECT_EQ(found["results"][0]["username"], "benny");
  EXPECT_EQ(found["results"][0]["displayName"], "Benjamin");
  EXPECT_TRUE(found["results"][0]["avatarUrl"].is_null());
  // Display names and user ids are not usernames; nobody finds themselves.
  for (const char* query : {"jamin", "0000", "anna"})
    EXPECT_TRUE(asAna.json("/v1/friend-search", {{"query", query}})["results"].empty()) << query;

  // The request shows Ana's username; a changed profile shows at once.
  EXPECT_EQ(asAna.status("POST", "/v1/friend-request", Json{{"userId", ben}}.dump()), 200);
  Json incoming = asBen.json("/v1/friends-list", Json::object())["incoming"];
  ASSERT_EQ(incoming.size(), 1u);
  EXPECT_EQ(incoming[0]["username"], "anna_k");
  EXPECT_EQ(incoming[0]["displayName"], "Anna");
  rig.auth->seedUser("ana@zepo.test", "anna_b", "Anna B", true);
  incoming = asBen.json("/v1/friends-list", Json::object())["incoming"];
  EXPECT_EQ(incoming[0]["username"], "anna_b");
  EXPECT_EQ(incoming[0]["displayName"], "Anna B");

  // At a table, the seats carry the username too.
  Client& table = rig.game->client(ana);
  table.await(table.controller.create(session::GameType::quelt, "male_1", std::string("Anna")));
  const Json invite =
      asAna.json("/v1/match-invite", {{"matchId", table.controller.matchId().value_or("")}, {"userId", ben}});
  ASSERT_TRUE(invite.contains("inviteId")) << invite.dump();
  const Json invites = asBen.json("/v1/match-invites-list", Json::object())["invites"];
  ASSERT_EQ(invites.size(), 1u);
  EXPECT_EQ(invites[0]["fromUsername"], "anna_b");
  ASSERT_EQ(table.controller.seats().size(), 1u);
  EXPECT_EQ(table.controller.seats()[0].username, "anna_b");
}

}  // namespace
