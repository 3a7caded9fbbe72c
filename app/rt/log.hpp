// Debug log lines of the application.
//
// debugPrint writes one line to stderr. Tests install a LogCapture to collect
// the lines instead (captures nest; the innermost one receives the lines).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zepo::rt {

void debugPrint(std::string_view line);

class LogCapture {
 public:
  // echo: also write captured lines to stderr.
  explicit LogCapture(bool echo = false);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }
  // Number of lines that contain `fragment`.
  std::size_t count(std::string_view fragment) const;
  bool contains(std::string_view fragment) const { return count(fragment) > 0; }
  void clear() { lines_.clear(); }

 private:
  friend void debugPrint(std::string_view line);
  std::vector<std::string> lines_;
  LogCapture* previous_;
  bool echo_;
};

}  // namespace zepo::rt
