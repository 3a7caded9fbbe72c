// Ending the process on malformed input or a broken internal guard.
//
// The engine never returns an error code across its C interface: input that is
// not UTF-8 or not of the expected shape, and states the engine can never
// produce itself, end the process after the message is written to standard
// error. Nothing unwinds into the caller.
#pragma once

#include <new>
#include <stdexcept>
#include <string_view>

namespace zepo {

// The texts of the shared stops. Keep them exactly as they are: callers and
// tests match on them.
namespace stop_text {
inline constexpr std::string_view kNotUtf8 = "FFI input must be valid UTF-8";
inline constexpr std::string_view kBadShape = "FFI input must decode to the expected shape";
inline constexpr std::string_view kSerialization = "serialization of engine data cannot fail";
inline constexpr std::string_view kInteriorNul = "engine JSON never contains an interior NUL";
inline constexpr std::string_view kOutOfMemory = "engine could not allocate memory";
}  // namespace stop_text

// Writes "message" (or "message: detail" when a detail is given) and a line
// break to standard error, then aborts the process.
[[noreturn]] void stop(std::string_view message, std::string_view detail = {}) noexcept;

// Runs `work`; an allocation that fails inside it stops the process with
// kOutOfMemory ("engine could not allocate memory: <what>") instead of
// escaping an export (every export is noexcept, so it would terminate with
// the runtime's own text).
template <class Work>
decltype(auto) stop_if_out_of_memory(std::string_view what, Work&& work) noexcept {
  try {
    return work();
  } catch (const std::bad_alloc&) {
    stop(stop_text::kOutOfMemory, what);
  } catch (const std::length_error&) {
    // A size beyond what a container can ever hold.
    stop(stop_text::kOutOfMemory, what);
  }
}

}  // namespace zepo
