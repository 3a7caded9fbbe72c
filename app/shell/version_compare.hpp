// Comparing dotted version numbers.
#pragma once

#include <cstdint>
#include <string_view>

namespace zepo::shell {

// One dotted part as a whole number: optional surrounding white space and an
// optional sign, then decimal digits; anything else (letters, a build
// suffix, an overflow) counts as 0.
std::int64_t versionPartValue(std::string_view part);

// Whether `candidate` is a newer version than `installed`: parts compared
// from the left, a missing part counting as 0.
bool isNewerVersion(std::string_view candidate, std::string_view installed);

}  // namespace zepo::shell
