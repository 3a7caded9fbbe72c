#include "app/rt/error_sink.hpp"

#include "app/rt/log.hpp"

namespace zepo::rt {
namespace {

class LoggingErrorSink : public ErrorSink {
 public:
  void report(std::string_view context, std::exception_ptr error) noexcept override {
    try {
      std::string line(context);
      line += ": ";
      line += describeError(error);
      debugPrint(line);
    } catch (...) {
      // The sink of last resort cannot report its own failure (out of memory).
    }
  }
};

LoggingErrorSink loggingSink;
ErrorSink* currentSink = nullptr;

}  // namespace

std::string describeError(std::exception_ptr error) {
  if (!error) return "no error";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

ErrorSink& errorSink() { return currentSink != nullptr ? *currentSink : loggingSink; }

ErrorSink* setErrorSink(ErrorSink* sink) {
  ErrorSink* previous = currentSink;
  currentSink = sink;
  return previous;
}

void RecordingErrorSink::report(std::string_view context, std::exception_ptr error) noexcept {
  try {
    entries_.push_back(Entry{std::string(context), describeError(error), error});
  } catch (...) {
    // Out of memory in the recorder itself: nowhere left to report it.
  }
}

}  // namespace zepo::rt
