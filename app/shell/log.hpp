// The shell's debug log.
#pragma once

#include <string>

namespace zepo::shell {

// Writes one line to the application's debug log.
void logDebug(const std::string& message);

}  // namespace zepo::shell
