#include "app/online/crash_capture.hpp"

#include "app/rt/error_sink.hpp"

namespace zepo::online {

const char* crashLevelName(CrashLevel level) { return level == CrashLevel::fatal ? "fatal" : "error"; }

void ErrorSinkCrashCapture::capture(std::exception_ptr error, CrashLevel level, const CrashTags& tags) noexcept {
  try {
    std::string context = crashLevelName(level);
    if (!tags.empty()) {
      context += " [";
      for (std::size_t i = 0; i < tags.size(); ++i) {
        if (i > 0) context += ' ';
        context += tags[i].first + "=" + tags[i].second;
      }
      context += "]";
    }
    rt::errorSink().report(context, error);
  } catch (...) {
  }
}

CrashCapture& defaultCrashCapture() {
  static ErrorSinkCrashCapture capture;
  return capture;
}

void RecordingCrashCapture::capture(std::exception_ptr error, CrashLevel level, const CrashTags& tags) noexcept {
  try {
    entries_.push_back({rt::describeError(error), level, tags});
  } catch (...) {
  }
}

}  // namespace zepo::online
