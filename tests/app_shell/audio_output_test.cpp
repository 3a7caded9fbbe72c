// Whether the sound players look for an audio output through the probe
// program, and what they make of its answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "app/rt/glib_scheduler.hpp"
#include "app/shell/sound_player.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

// The factory's answer, waited for on the loop.
std::optional<bool> answer(GstAudioPlayerFactory& factory) {
  auto found = factory.findOutput();
  if (!testing::runLoopUntil([&] { return found.ready(); }) || !found.succeeded()) return std::nullopt;
  return found.value();
}

// A probe program: a shell script doing `body`.
std::string probeScript(const testing::TempDir& dir, const std::string& name, const std::string& body) {
  std::string path = dir / name;
  testing::writeFile(path, "#!/bin/sh\n" + body + "\n", 0755);
  return path;
}

TEST(AudioOutput, TheProbeProgramsAnswerIsTaken) {
  rt::GlibScheduler scheduler;
  GstAudioPlayerFactory inProcess(scheduler, "autoaudiosink");
  std::optional<bool> here = answer(inProcess);
  ASSERT_TRUE(here.has_value());

  testing::TempDir dir;
  struct Case {
    const char* name;
    std::string program;
    bool expected;
  };
  const Case cases[] = {
      {"found", probeScript(dir, "found", "exit 0"), true},
      {"none", probeScript(dir, "none", "exit 1"), false},
      // Cannot tell: GStreamer is asked in the process.
      {"cannot tell", probeScript(dir, "unsure", "exit 2"), *here},
      {"missing program", dir / "absent", *here},
      // A probe that crashed would crash the window too: nothing is heard.
      {"crashed", probeScript(dir, "crash", "kill -SEGV $$"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GstAudioPlayerFactory factory(scheduler, "autoaudiosink", c.program);
    EXPECT_EQ(answer(factory), std::optional<bool>(c.expected));
  }
}

TEST(AudioOutput, AProbeThatHangsMeansNoOutput) {
  rt::GlibScheduler scheduler;
  testing::TempDir dir;
  GstAudioPlayerFactory factory(scheduler, "autoaudiosink", probeScript(dir, "hang", "exec sleep 600"),
                                rt::Millis(300));
  EXPECT_EQ(answer(factory), std::optional<bool>(false));
}

// The answer is asked for once. Forgetting it asks again at once, in the
// background, so that the next play finds it there, where no output was
// found; an output found stays.
TEST(AudioOutput, OneProbeUntilANoOutputAnswerIsForgotten) {
  rt::GlibScheduler scheduler;
  for (bool output : {false, true}) {
    SCOPED_TRACE(output ? "output found" : "no output");
    testing::TempDir dir;
    std::string runs = dir / "runs";
    GstAudioPlayerFactory factory(
        scheduler, "autoaudiosink",
        probeScript(dir, "count", "echo run >> '" + runs + "'; exit " + (output ? "0" : "1")));
    auto countRuns = [&] {
      auto text = testing::readFile(runs);
      return text ? int(std::count(text->begin(), text->end(), '\n')) : 0;
    };
    auto first = factory.findOutput();
    auto second = factory.findOutput();
    ASSERT_TRUE(testing::runLoopUntil([&] { return first.ready() && second.ready(); }));
    EXPECT_EQ(first.value(), output);
    EXPECT_EQ(second.value(), output);
    EXPECT_EQ(answer(factory), std::optional<bool>(output));
    EXPECT_EQ(countRuns(), 1);

    factory.forgetOutput();
    int expected = output ? 1 : 2;
    ASSERT_TRUE(testing::runLoopUntil([&] { return countRuns() == expected; }));
    EXPECT_EQ(answer(factory), std::optional<bool>(output));
    EXPECT_EQ(countRuns(), expected);
  }
}

// Another sink than the automatic one is taken as it is, without a probe.
TEST(AudioOutput, AnExplicitSinkNeedsNoProbe) {
  rt::GlibScheduler scheduler;
  testing::TempDir dir;
  GstAudioPlayerFactory factory(scheduler, "fakesink", probeScript(dir, "none", "exit 1"));
  EXPECT_EQ(answer(factory), std::optional<bool>(true));
}

// The program built beside the launcher answers as GStreamer does in process.
TEST(AudioOutput, TheBuiltProbeAgreesWithGStreamer) {
  rt::GlibScheduler scheduler;
  GstAudioPlayerFactory inProcess(scheduler, "autoaudiosink");
  GstAudioPlayerFactory probed(scheduler, "autoaudiosink", ZEPO_AUDIO_PROBE);
  ASSERT_TRUE(g_file_test(ZEPO_AUDIO_PROBE, G_FILE_TEST_IS_EXECUTABLE));
  auto here = answer(inProcess);
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(answer(probed), here);
}

}  // namespace
}  // namespace zepo::shell
