// The avatar the user picked goes into the profile others read: stored once
// per user and avatar, again after a failure or for another user.
#include <gtest/gtest.h>

#include "accounts_test_support.hpp"
#include "app/social/profile.hpp"

namespace zepo::social {
namespace {

class ProfileAvatarTest : public test::AccountsFixture {
 protected:
  ProfileController profiles{scheduler, auth};
  void SetUp() override {
    for (const char* id : {"u1", "u2"})
      client->tables["profiles"].push_back(
          Json{{"id", id}, {"username", id}, {"display_name", id}, {"avatar_url", nullptr}, {"onboarded", true}});
    startAuth();
    profiles.start().ignore();
    scheduler.runUntilIdle();
  }
  void store(const std::string& avatar) {
    profiles.storeAvatar(avatar).ignore();
    scheduler.runUntilIdle();
  }
};

TEST_F(ProfileAvatarTest, ThePickedAvatarReachesTheRowOncePerUserAndAvatar) {
  store("female_3");
  EXPECT_TRUE(avatarWrites().empty()) << "signed out: no profile to write";
  signIn("u1");
  ASSERT_TRUE(profiles.profile());
  store("female_3");
  store("female_3");
  EXPECT_EQ(avatarWrites(), (std::vector<std::string>{"u1:female_3"}));
  EXPECT_EQ(client->updates.back().values, (Json{{"avatar_url", "female_3"}})) << "only the avatar column";

  client->failNext("update", std::make_exception_ptr(std::runtime_error("offline")));
  store("male_2");
  store("male_2");  // the failure lets it be tried again
  EXPECT_EQ(avatarWrites(), (std::vector<std::string>{"u1:female_3", "u1:male_2", "u1:male_2"}));

  signIn("u2");
  store("male_2");
  EXPECT_EQ(avatarWrites().back(), "u2:male_2");
}

}  // namespace
}  // namespace zepo::social
