// Crash-worthy conditions of online play, with a level and tags, for the
// crash-report client. The default hands them to the application's error
// sink (the crash reporter in the product) under a context naming the
// level and tags; tests record them.
#pragma once

#include <exception>
#include <string>
#include <utility>
#include <vector>

namespace zepo::online {

enum class CrashLevel { error, fatal };
const char* crashLevelName(CrashLevel level);

using CrashTags = std::vector<std::pair<std::string, std::string>>;

class CrashCapture {
 public:
  virtual ~CrashCapture() = default;
  virtual void capture(std::exception_ptr error, CrashLevel level, const CrashTags& tags = {}) noexcept = 0;
};

// To rt::errorSink() as "<level> [key=value ...]".
class ErrorSinkCrashCapture : public CrashCapture {
 public:
  void capture(std::exception_ptr error, CrashLevel level, const CrashTags& tags = {}) noexcept override;
};

// The process-wide default.
CrashCapture& defaultCrashCapture();

class RecordingCrashCapture : public CrashCapture {
 public:
  struct Entry {
    std::string message;
    CrashLevel level;
    CrashTags tags;
  };
  void capture(std::exception_ptr error, CrashLevel level, const CrashTags& tags = {}) noexcept override;
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

}  // namespace zepo::online
