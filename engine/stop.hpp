// Ending the process on malformed input or a broken internal guard.
//
// The engine never returns an error code across its C interface: input that is
// not UTF-8 or not of the expected shape, and states the engine can never
// produce itself, end the process after the message is written to standard
// error. Nothing unwinds into the caller.
#pragma once

#include <string_view>

namespace zepo {

// The texts of the shared stops. Keep them exactly as they are: callers and
// tests match on them.
namespace stop_text {
inline constexpr std::string_view kNotUtf8 = "FFI input must be valid UTF-8";
inline constexpr std::string_view kBadShape = "FFI input must decode to the expected shape";
inline constexpr std::string_view kSerialization = "serialization of engine data cannot fail";
inline constexpr std::string_view kInteriorNul = "engine JSON never contains an interior NUL";
}  // namespace stop_text

// Writes "message" (or "message: detail" when a detail is given) and a line
// break to standard error, then aborts the process.
[[noreturn]] void stop(std::string_view message, std::string_view detail = {}) noexcept;

}  // namespace zepo
