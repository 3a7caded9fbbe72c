// Incoming links: invite links open the online entry for their code, other
// web links open in the browser, everything else is left alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/link_source.hpp"
#include "app/shell/url_launcher.hpp"

namespace zepo::shell {

// The join code of a link: when its host is "join" or one of its path
// segments is "join", its "invite" query value, trimmed and upper-cased;
// none when that is empty or absent, or when the link does not parse.
std::optional<std::string> parseJoinCode(std::string_view link);

// Whether the link's scheme is http or https.
bool isWebLink(std::string_view link);

using JoinCodeAction = std::function<void(const std::string& code)>;

// Turns the links the launcher hands over into join codes and browser launches.
class DeepLinkListener {
 public:
  DeepLinkListener(LinkSource& links, UrlLauncher& launcher) : links_(links), launcher_(launcher) {}

  // Handles the link the application was launched with, then every later
  // link in arrival order. `done` runs once the subscription is made.
  void start(JoinCodeAction onJoinCode, std::function<void()> done = {});

  // One link.
  void handle(std::string_view link, const JoinCodeAction& onJoinCode);

 private:
  LinkSource& links_;
  UrlLauncher& launcher_;
};

}  // namespace zepo::shell
