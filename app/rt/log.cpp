/*
 * Hands each debug line to the innermost capture, or to stderr when none is installed; previous_
 * links the captures into a stack.
 */
#include "app/rt/log.hpp"

#include <cstdio>

namespace zepo::rt {
namespace {
LogCapture* currentCapture = nullptr;

void writeLine(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace

void debugPrint(std::string_view line) {
  if (currentCapture != nullptr) {
    currentCapture->lines_.emplace_back(line);
    if (!currentCapture->echo_) return;
  }
  writeLine(line);
}

LogCapture::LogCapture(bool echo) : previous_(currentCapture), echo_(echo) { currentCapture = this; }

// Restores the capture that was current at construction, so captures must be destroyed in reverse
// order of creation.
LogCapture::~LogCapture() { currentCapture = previous_; }

std::size_t LogCapture::count(std::string_view fragment) const {
  std::size_t n = 0;
  for (const auto& line : lines_) {
    if (line.find(fragment) != std::string::npos) ++n;
  }
  return n;
}

}  // namespace zepo::rt
