/*
 * Forwards the shell's debug messages to the runtime's debug print.
 */
#include "app/shell/log.hpp"

#include "app/rt/log.hpp"

namespace zepo::shell {

void logDebug(const std::string& message) { rt::debugPrint(message); }

}  // namespace zepo::shell
