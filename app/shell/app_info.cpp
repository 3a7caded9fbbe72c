/*
 * Returns the build's version string, or "0.0.0" when none is defined.
 */
#include "app/shell/app_info.hpp"

#ifndef ZEPO_APP_VERSION
#define ZEPO_APP_VERSION "0.0.0"
#endif

namespace zepo::shell {

std::string installedAppVersion() { return ZEPO_APP_VERSION; }

}  // namespace zepo::shell
