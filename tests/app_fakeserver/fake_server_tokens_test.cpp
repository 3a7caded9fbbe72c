// The loopback game server takes only the loopback account server's access
// tokens: a signed, unexpired token is the user; plain text, another
// secret's token or an expired one is refused.
#include <gtest/gtest.h>

#include "app/net/http_client.hpp"
#include "client_rig.hpp"

namespace fakeserver_test {
namespace {

std::string tokenWith(const std::string& secret, std::int64_t expiresIn) {
  devtoken::TokenClaims claims;
  claims.subject = "u1";
  claims.issuedAt = devtoken::nowEpochSeconds();
  claims.expiresAt = claims.issuedAt + expiresIn;
  return devtoken::sign(claims, secret);
}

TEST(FakeServerTokens, OnlyTokensOfTheAccountServerAreTaken) {
  Rig rig;
  net::HttpRequestClient http(rig.scheduler);
  auto status = [&](const std::string& token) {
    auto reply = http.send({"POST", rig.server.httpBase() + "/v1/friends-list",
                            {{"Authorization", "Bearer " + token}}, std::string("{}")});
    EXPECT_TRUE(pumpUntil([&] { return reply.ready(); }));
    return reply.succeeded() ? reply.value().status : -1;
  };
  EXPECT_EQ(status(accessTokenFor("u1")), 200);
  struct Case {
    const char* name;
    std::string token;
  } refused[] = {{"plain text", "u1"},
                 {"another secret", tokenWith("not-the-secret", 600)},
                 {"expired", tokenWith(devtoken::secretFromEnvironment(), -5)}};
  for (const auto& c : refused) EXPECT_EQ(status(c.token), 401) << c.name;
}

}  // namespace
}  // namespace fakeserver_test
