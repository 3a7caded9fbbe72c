// The subprocess runner's "not started" answers come through its scheduler,
// on a later turn of the loop, never inside run().
#include <gtest/gtest.h>

#include <optional>

#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/command_runner.hpp"

namespace zepo::shell {
namespace {

struct NotStartedCase {
  const char* name;
  std::vector<std::string> argv;
};

class SubprocessRunnerNotStarted : public ::testing::TestWithParam<NotStartedCase> {};

TEST_P(SubprocessRunnerNotStarted, AnswersFalseOnTheNextTurn) {
  rt::VirtualScheduler scheduler;
  SubprocessRunner runner(scheduler);
  std::optional<bool> started;
  runner.run(GetParam().argv, [&](bool s) { started = s; });
  EXPECT_FALSE(started.has_value());
  scheduler.runUntilIdle();
  ASSERT_TRUE(started.has_value());
  EXPECT_FALSE(*started);
}

INSTANTIATE_TEST_SUITE_P(Cases, SubprocessRunnerNotStarted,
                         ::testing::Values(NotStartedCase{"EmptyArgv", {}},
                                           NotStartedCase{"MissingProgram", {"/nonexistent/zepo-no-such-program"}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zepo::shell
