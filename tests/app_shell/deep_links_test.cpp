/*
 * Checks how links handed to the app become join codes or opened web pages. The table tests call
 * the parser and the web check directly, while the listener tests drive the same choice through a
 * queued link source and a recording launcher, so no real browser is involved. A link with a code
 * goes to the callback, a web link without one goes to the launcher, and other links are dropped.
 * Links that arrive before start are kept and handled too.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/shell/deep_links.hpp"

namespace zepo::shell {
namespace {

TEST(DeepLinks, JoinCodeCases) {
  struct Case {
    const char* link;
    std::optional<std::string> code;
  };
  // The value is decoded before it is trimmed, so escaped spaces and plus signs at the ends go as
  // well: %20%20ab12cd%20 gives AB12CD. Upper case follows Unicode and can make a code longer, as
  // the sharp s turns into SS. A value of white space alone counts as no code.
  const Case cases[] = {
      {"mirvanta://join?invite=%20%20ab12cd%20", "AB12CD"},
      {"mirvanta://join?invite=+xy9+", "XY9"},
      {"mirvanta://JOIN?invite=q1", "Q1"},
      {"mirvanta://join", std::nullopt},
      {"mirvanta://join?other=1", std::nullopt},
      {"mirvanta://join?invite=", std::nullopt},
      {"mirvanta://join?invite=%20%09", std::nullopt},
      {"mirvanta://join?invite=%C2%A0ab1%E3%80%80", "AB1"},  // no-break and ideographic spaces
      {"mirvanta://join?invite=%EF%BB%BF%E2%80%83", std::nullopt},
      {"mirvanta://join?invite=stra%C3%9Fe", "STRASSE"},
      {"https://zepo.example/join?invite=k7", "K7"},
      {"https://zepo.example/t/join/now?from=a&invite=k8", "K8"},
      {"https://zepo.example/joinme?invite=k9", std::nullopt},
      {"https://zepo.example/?invite=k9", std::nullopt},
      {"mirvanta://login-callback?code=abc", std::nullopt},
      {"not a link at all", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(parseJoinCode(c.link), c.code);
  }
}

TEST(DeepLinks, WebLinkCases) {
  EXPECT_TRUE(isWebLink("https://zepo.example/rules"));
  EXPECT_TRUE(isWebLink("http://zepo.example"));
  EXPECT_TRUE(isWebLink("HTTPS://zepo.example"));
  EXPECT_FALSE(isWebLink("mirvanta://join?invite=x"));
  EXPECT_FALSE(isWebLink("file:///etc/passwd"));
  EXPECT_FALSE(isWebLink("javascript:alert(1)"));
  EXPECT_FALSE(isWebLink("zepo.example/rules"));
}

TEST(DeepLinks, ListenerHandlesTheLaunchLinkThenLaterLinksInOrder) {
  QueuedLinkSource links;
  RecordingUrlLauncher browser;
  links.setInitialLink("mirvanta://join?invite=first");
  links.deliver("https://zepo.example/page");  // handed over before the listener started

  std::vector<std::string> codes;
  bool started = false;
  DeepLinkListener listener(links, browser);
  listener.start([&](const std::string& code) { codes.push_back(code); }, [&] { started = true; });
  EXPECT_TRUE(started);

  links.deliver("https://zepo.example/join?invite=");    // no code: a web link opens
  links.deliver("https://zepo.example/a/join?invite=z2");  // code: no browser
  links.deliver("mirvanta://login-callback?code=1");     // ignored here
  links.deliver("mirvanta://join?invite=second");

  EXPECT_EQ(codes, (std::vector<std::string>{"FIRST", "Z2", "SECOND"}));
  EXPECT_EQ(browser.opened,
            (std::vector<std::string>{"https://zepo.example/page", "https://zepo.example/join?invite="}));
}

TEST(DeepLinks, ListenerWithoutLaunchLink) {
  QueuedLinkSource links;
  RecordingUrlLauncher browser;
  std::vector<std::string> codes;
  DeepLinkListener listener(links, browser);
  // The second callback is optional and left out here.
  listener.start([&](const std::string& code) { codes.push_back(code); });
  EXPECT_TRUE(codes.empty());
  // Has the form of a join link but no code, and is no web link, so neither the callback nor the
  // browser gets it.
  links.deliver("mirvanta://join");
  EXPECT_TRUE(codes.empty());
  EXPECT_TRUE(browser.opened.empty());
}

}  // namespace
}  // namespace zepo::shell
