/*
 * Writes a last diagnostic straight to the file descriptor and aborts, going on after partial
 * writes but giving up on the first failed one so that the abort is still reached.
 */
#include "engine/stop.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace zepo {

void stop(std::string_view message, std::string_view detail) noexcept {
  std::string line;
  try {
    line.reserve(message.size() + detail.size() + 3);
    line.append(message);
    if (!detail.empty()) {
      line.append(": ");
      line.append(detail);
    }
    line.push_back('\n');
  } catch (...) {
    line.clear();
  }
  // An empty line means building it failed, as success leaves at least the line break.
  const char* data = line.empty() ? message.data() : line.data();
  size_t size = line.empty() ? message.size() : line.size();
  // One write, so the diagnostic is not interleaved with other threads' output.
  while (size > 0) {
    ssize_t n = ::write(STDERR_FILENO, data, size);
    if (n <= 0) break;
    data += n;
    size -= static_cast<size_t>(n);
  }
  std::abort();
}

}  // namespace zepo
