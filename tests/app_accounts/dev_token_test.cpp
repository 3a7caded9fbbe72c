// The development tokens the loopback servers share: a signed token reads
// back, anything altered, expired, unsigned or signed otherwise does not.
#include <gtest/gtest.h>

#include "tools/devtoken/dev_token.hpp"

namespace zepo::devtoken {
namespace {

// Every refused case starts from the one token that verifies at 1500, and the table changes a
// single condition or replaces the text outright, so a refusal points to that cause.
TEST(DevToken, OnlyUnalteredUnexpiredTokensUnderTheSecretVerify) {
  TokenClaims claims{"user-1", "u@zepo.test", 1000, 2000, "s1"};
  const std::string token = sign(claims, "secret");
  auto read = verify(token, "secret", 1500);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->subject, "user-1");
  EXPECT_EQ(read->email, "u@zepo.test");

  std::string tampered = token;
  // Flipping the lowest bit of the third character after the first dot keeps the token's length
  // and its dots.
  tampered[tampered.find('.') + 3] ^= 1;
  // The expired case asks at exactly 2000, so the expiry second itself is already refused.
  struct Case {
    const char* name;
    std::string token, secret;
    std::int64_t now;
  } refused[] = {{"other secret", token, "other", 1500},
                 {"expired", token, "secret", 2000},
                 {"altered payload", tampered, "secret", 1500},
                 {"plain text", "user-1", "secret", 1500},
                 {"no signature", token.substr(0, token.rfind('.') + 1), "secret", 1500},
                 {"empty", "", "secret", 1500}};
  for (const auto& c : refused) EXPECT_FALSE(verify(c.token, c.secret, c.now)) << c.name;
}

TEST(DevToken, TheSecretComesFromTheEnvironmentWithADefault) {
  // Cleared first, as the shell running the tests may have set it.
  unsetenv(kSecretVariable);
  EXPECT_EQ(secretFromEnvironment(), kDefaultSecret);
  setenv(kSecretVariable, "mine", 1);
  EXPECT_EQ(secretFromEnvironment(), "mine");
  unsetenv(kSecretVariable);
}

}  // namespace
}  // namespace zepo::devtoken
