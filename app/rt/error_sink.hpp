// Where failures go that have no caller left to receive them.
//
// Code that runs from the event loop (timers, posted tasks, listeners, future
// continuations) must never let an exception unwind into GLib. Such code runs
// through runGuarded(), which hands anything thrown to the current ErrorSink.
// The default sink logs "<context>: <message>" with debugPrint.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zepo::rt {

class ErrorSink {
 public:
  virtual ~ErrorSink() = default;
  virtual void report(std::string_view context, std::exception_ptr error) noexcept = 0;
};

// The message of an exception (what() for std::exception, else a fixed text).
std::string describeError(std::exception_ptr error);

// The process-wide sink; the logging sink unless one was installed.
ErrorSink& errorSink();
// Installs `sink` (nullptr restores the logging sink); returns the previous one.
ErrorSink* setErrorSink(ErrorSink* sink);

// Records reports in memory (tests, and callers that want to show them).
class RecordingErrorSink : public ErrorSink {
 public:
  struct Entry {
    std::string context;
    std::string message;
    std::exception_ptr error;
  };
  void report(std::string_view context, std::exception_ptr error) noexcept override;
  const std::vector<Entry>& entries() const { return entries_; }
  void clear() { entries_.clear(); }

 private:
  std::vector<Entry> entries_;
};

// Installs a sink for the scope's lifetime.
class ScopedErrorSink {
 public:
  explicit ScopedErrorSink(ErrorSink& sink) : previous_(setErrorSink(&sink)) {}
  ~ScopedErrorSink() { setErrorSink(previous_); }
  ScopedErrorSink(const ScopedErrorSink&) = delete;
  ScopedErrorSink& operator=(const ScopedErrorSink&) = delete;

 private:
  ErrorSink* previous_;
};

// Runs f(); anything it throws goes to errorSink() under `context`.
// Returns false when f threw.
template <class F>
bool runGuarded(std::string_view context, F&& f) noexcept {
  try {
    std::forward<F>(f)();
    return true;
  } catch (...) {
    errorSink().report(context, std::current_exception());
    return false;
  }
}

}  // namespace zepo::rt
