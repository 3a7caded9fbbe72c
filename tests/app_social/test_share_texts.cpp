#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/social/share_facility.hpp"
#include "app/social/share_texts.hpp"

namespace zepo::social {
namespace {

class ShareTexts : public ::testing::Test {
 protected:
  void SetUp() override { previous_ = setShareSiteAddress("https://example.test"); }
  void TearDown() override { setShareSiteAddress(previous_); }
  std::string previous_;
};

TEST_F(ShareTexts, InviteCodeIsTrimmedAndUpperCased) {
  struct Case {
    std::string code, expected;
  };
  const std::vector<Case> cases = {
      {" abc123 ", "Join my Zepo match!\nCode: ABC123\nhttps://example.test/go/join?invite=ABC123"},
      {"XY7Q", "Join my Zepo match!\nCode: XY7Q\nhttps://example.test/go/join?invite=XY7Q"},
      {"\tq1w2\n", "Join my Zepo match!\nCode: Q1W2\nhttps://example.test/go/join?invite=Q1W2"},
  };
  for (const auto& c : cases) EXPECT_EQ(matchInviteShareMessage(c.code), c.expected) << c.code;
}

TEST_F(ShareTexts, QueltTexts) {
  struct Case {
    std::string got, expected;
  };
  const std::vector<Case> cases = {
      {queltMatchShareMessage(true, {7, 3}), "I just won a match of 2v2 7\u20133!\nhttps://example.test"},
      {queltMatchShareMessage(false, {5, 7}), "Full-time in 2v2 5\u20137\nhttps://example.test"},
      {queltRoundShareMessage(true, true, false, {13, 0}),
       "I just won 13\u20130 in 2v2 \u2014 G-Kot!\nhttps://example.test"},
      // G-Kot is chosen even when Kot is set as well.
      {queltRoundShareMessage(true, true, true, {13, 0}),
       "I just won 13\u20130 in 2v2 \u2014 G-Kot!\nhttps://example.test"},
      {queltRoundShareMessage(false, true, true, {8, 5}), "I just won 8\u20135 in 2v2!\nhttps://example.test"},
      {queltRoundShareMessage(false, true, false, {7, 4}), "I won this round of 2v2 7\u20134!\nhttps://example.test"},
      {queltRoundShareMessage(false, false, false, {3, 7}), "What a round \u2014 3\u20137 in 2v2\nhttps://example.test"},
      // A lost round reads the same whatever the sweep flags say.
      {queltRoundShareMessage(true, false, true, {0, 13}), "What a round \u2014 0\u201313 in 2v2\nhttps://example.test"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.expected);
}

TEST_F(ShareTexts, BoliTexts) {
  EXPECT_EQ(boliMatchShareMessage(true), "I just won a match of 3v3!\nhttps://example.test");
  EXPECT_EQ(boliMatchShareMessage(false), "Match over in 3v3\nhttps://example.test");
  EXPECT_EQ(boliHandShareMessage("+12", true), "+12 in 3v3 \u2014 good for us!\nhttps://example.test");
  EXPECT_EQ(boliHandShareMessage("-8", false), "-8 in 3v3\nhttps://example.test");
}

TEST(ShareSiteAddress, DefaultIsAnAbsoluteAddressWithoutTrailingSlash) {
  const std::string& site = shareSiteAddress();
  EXPECT_EQ(site.rfind("https://", 0), 0u);
  EXPECT_NE(site.back(), '/');
  EXPECT_EQ(boliMatchShareMessage(false), "Match over in 3v3\n" + site);
}

TEST(MailtoShareLink, PercentEncodesSubjectAndBody) {
  EXPECT_EQ(mailtoShareLink("Join my Zepo match!\nCode: AB", std::nullopt),
            "mailto:?body=Join%20my%20Zepo%20match%21%0ACode%3A%20AB");
  EXPECT_EQ(mailtoShareLink("a&b=c", std::string("3v3")), "mailto:?subject=3v3&body=a%26b%3Dc");
  // Non-ASCII text is encoded byte by byte (en dash, em dash).
  EXPECT_EQ(mailtoShareLink("7\u20133 \u2014 ok", std::nullopt), "mailto:?body=7%E2%80%933%20%E2%80%94%20ok");
  EXPECT_EQ(mailtoShareLink("x", std::string("")), "mailto:?subject=&body=x");
}

}  // namespace
}  // namespace zepo::social
