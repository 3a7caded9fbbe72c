// A private desktop session for launcher tests: a session bus of its own
// (dbus-daemon, optionally with a custom policy) and a virtual X display of
// its own (Xvfb; the current DISPLAY only when Xvfb is missing).
#pragma once

#include <glib.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zepo::test {

// How long a test waits for a state before it fails. Only a bound: every
// wait ends as soon as its state is there. Generous, so that a machine with
// every core busy (or a sanitizer build) is slow but not failing.
inline constexpr int kPatienceMs = 90000;

class PrivateSession {
 public:
  PrivateSession() = default;
  ~PrivateSession();
  PrivateSession(const PrivateSession&) = delete;
  PrivateSession& operator=(const PrivateSession&) = delete;

  // Starts the bus (with `busConfig` as its configuration file contents when
  // given) and a display of `screen` pixels ("WxH") when needed. False, with
  // `error()`, when the tools are missing.
  bool start(const std::string& busConfig = "", const std::string& screen = "1600x1000");
  const std::string& error() const { return error_; }
  const std::string& busAddress() const { return bus_; }
  const std::string& display() const { return display_; }
  // The current environment with this session's display and bus.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // Also sets them in this process (for in-process GTK), until destroyed.
  void exportToProcess() const;

 private:
  std::string error_, bus_, display_, configPath_;
  // Data and state folders of the launched application, so the tests never
  // write the user's own preferences.
  std::string home_;

  mutable std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  GPid busPid_ = 0, xvfbPid_ = 0;
};

// The session of in-process GTK tests (one per process, exported to the
// environment); null when it cannot start.
PrivateSession* processSession();

struct Process {
  GPid pid = 0;
  std::string stderrPath;
  // Set once everything the process wrote to stderr is in the file (the
  // pipe reached its end).
  std::shared_ptr<std::atomic<bool>> stderrComplete = std::make_shared<std::atomic<bool>>(false);
};
// Starts `argv` with `env`; stderr goes to a temporary file.
Process spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Runs to the end (up to `timeoutMs`); returns the exit status (-1 on timeout) and the stderr text.
int runToEnd(const std::vector<std::string>& argv, const std::vector<std::string>& env, std::string* err,
             int timeoutMs = kPatienceMs);
void terminate(Process& p);
std::string readFile(const std::string& path);
// Output of a command (stdout), empty on failure.
std::string commandOutput(const std::vector<std::string>& argv, const std::vector<std::string>& env);
// Whether `name` is a program on PATH.
bool hasProgram(const char* name);
// Polls `pred` every 20 ms up to `timeoutMs`.
bool waitFor(const std::function<bool()>& pred, int timeoutMs = kPatienceMs);

}  // namespace zepo::test
