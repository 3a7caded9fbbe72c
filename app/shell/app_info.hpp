// What the application knows of its own installation.
#pragma once

#include <string>

namespace zepo::shell {

// The installed version's name, without a build number ("0.1.0").
std::string installedAppVersion();

}  // namespace zepo::shell
