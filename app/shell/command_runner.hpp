// Running an external program from an argument vector: never through a shell,
// so no argument is ever split, expanded or interpreted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "app/rt/scheduler.hpp"

namespace zepo::shell {

class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  // Starts argv[0] (looked up on PATH) with the other elements as its
  // arguments, output discarded; `done` runs on the loop when it has ended,
  // with false when it could not be started at all. The exit code is not
  // examined.
  virtual void run(std::vector<std::string> argv, std::function<void(bool started)> done) = 0;
};

// GIO subprocesses, waited for on the main loop. A program that cannot be
// started reports through the scheduler, on a later turn of the loop; a
// finished one through GIO's completion; either way `done` runs guarded.
class SubprocessRunner : public CommandRunner {
 public:
  explicit SubprocessRunner(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  void run(std::vector<std::string> argv, std::function<void(bool started)> done) override;

 private:
  void notStarted(std::function<void(bool started)> done);

  rt::Scheduler& scheduler_;
};

CommandRunner& commandRunner();

}  // namespace zepo::shell
