// The default crash capture names the level and tags for the error sink.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/online/crash_capture.hpp"
#include "app/rt/error_sink.hpp"

namespace zepo::online {
namespace {

// Captures two exceptions, with and without tags, while a scoped sink records the reports, and
// checks that level and tags form the context and the exception text the message.
TEST(ErrorSinkCrashCapture, ReportsUnderTheLevelAndItsTags) {
  rt::RecordingErrorSink sink;
  rt::ScopedErrorSink scope(sink);
  ErrorSinkCrashCapture capture;
  capture.capture(std::make_exception_ptr(std::runtime_error("socket gone")), CrashLevel::fatal,
                  {{"matchId", "m1"}, {"phase", "lobby"}});
  capture.capture(std::make_exception_ptr(std::runtime_error("no tags")), CrashLevel::error);
  ASSERT_EQ(sink.entries().size(), 2u);
  EXPECT_EQ(sink.entries()[0].context, "fatal [matchId=m1 phase=lobby]");
  EXPECT_EQ(sink.entries()[0].message, "socket gone");
  // Without tags the context is the bare level, with no empty brackets after it.
  EXPECT_EQ(sink.entries()[1].context, "error");
  EXPECT_EQ(sink.entries()[1].message, "no tags");
}

}  // namespace
}  // namespace zepo::online
