// Friends and invites replies that answer after their user signed out (or
// after another user signed in) are dropped: they would bring back the
// previous user's lists.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/social/friends.hpp"
#include "app/social/match_invites.hpp"

namespace zepo::social {
namespace {

class LateReplyTest : public test::AccountsFixture {
 protected:
  FriendsController friends{scheduler, auth, server};
  MatchInvitesController invites{scheduler, auth, server};
  void SetUp() override { startAuth(); }

  // Both lists of "u1" are asked for and held; `between` runs; then both
  // replies arrive, each with one entry.
  void answerLate(const std::function<void()>& between) {
    http.hold("/v1/friends-list");
    http.hold("/v1/match-invites-list");
    signIn("u1");
    between();
    http.release("/v1/friends-list",
                 HttpReply{200, "OK",
                           Json{{"incoming", Json::array({{{"friendshipId", "f1"}, {"userId", "u9"}}})}}.dump()});
    http.release("/v1/match-invites-list",
                 HttpReply{200, "OK",
                           Json{{"invites", Json::array({{{"inviteId", "i1"}, {"matchId", "m1"}, {"fromUserId", "u9"},
                                                          {"gameType", "quelt"}}})}}
                               .dump()});
    scheduler.runUntilIdle();
  }
};

TEST_F(LateReplyTest, AReplyAfterSignOutIsDropped) {
  answerLate([&] { signOut(); });
  EXPECT_TRUE(friends.incoming().empty());
  EXPECT_FALSE(friends.loadedUserId());
  EXPECT_FALSE(friends.loading());
  EXPECT_TRUE(invites.invites().empty());
  EXPECT_FALSE(invites.loadedUserId());
  EXPECT_FALSE(invites.loading());
}

TEST_F(LateReplyTest, AReplyForThePreviousUserIsDropped) {
  answerLate([&] { signIn("u2"); });
  EXPECT_TRUE(friends.incoming().empty()) << "u1's reply came while u2 is signed in";
  EXPECT_TRUE(invites.invites().empty());
  http.release("/v1/friends-list", HttpReply{200, "OK", "{}"});
  http.release("/v1/match-invites-list", HttpReply{200, "OK", "{}"});
  scheduler.runUntilIdle();
  EXPECT_EQ(friends.loadedUserId(), "u2");
  EXPECT_TRUE(friends.incoming().empty());
  EXPECT_EQ(invites.loadedUserId(), "u2");
  EXPECT_TRUE(invites.invites().empty());
}

TEST_F(LateReplyTest, AReplyForTheSameUserIsKept) {
  answerLate([] {});
  ASSERT_EQ(friends.incoming().size(), 1u);
  EXPECT_EQ(friends.loadedUserId(), "u1");
  EXPECT_EQ(invites.invites().size(), 1u);
}

}  // namespace
}  // namespace zepo::social
