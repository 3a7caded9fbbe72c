#include "app/online/crash_capture.hpp"

#include "app/rt/error_sink.hpp"

namespace zepo::online {

const char* crashLevelName(CrashLevel level) { return level == CrashLevel::fatal ? "fatal" : "error"; }

namespace {

// "<level> [key=value ...]".
std::string captureContext(CrashLevel level, const CrashTags& tags) {
  std::string context = crashLevelName(level);
  if (!tags.empty()) {
    context += " [";
    for (std::size_t i = 0; i < tags.size(); ++i) {
      if (i > 0) context += ' ';
      context += tags[i].first + "=" + tags[i].second;
    }
    context += "]";
  }
  return context;
}

}  // namespace

void ErrorSinkCrashCapture::capture(std::exception_ptr error, CrashLevel level, const CrashTags& tags) noexcept {
  try {
    rt::errorSink().report(captureContext(level, tags), error);
  } catch (...) {
    // Only naming the tags can throw (out of memory): the report goes out
    // under the bare level instead.
    rt::errorSink().report(crashLevelName(level), error);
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
    // Out of memory in the test recorder itself: nowhere left to report it.
  }
}

}  // namespace zepo::online
