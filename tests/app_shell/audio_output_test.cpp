// Whether the sound players look for an audio output through the probe
// program, and what they make of its answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include <gst/gst.h>

#include "app/rt/glib_scheduler.hpp"
#include "app/shell/audio_output.hpp"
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

// Plays `key` to its end with a player `factory` made; empty when it did, else
// what went wrong.
std::string playsToTheEnd(GstAudioPlayerFactory& factory, const std::string& key) {
  std::unique_ptr<AudioPlayer> made = factory.create();
  auto* player = dynamic_cast<GstAudioPlayer*>(made.get());
  if (player == nullptr) return "not a GStreamer player";
  auto loaded = player->setSource(key);
  if (!testing::runLoopUntil([&] { return loaded.ready(); })) return "load timed out";
  if (!loaded.succeeded()) return "load failed: " + rt::describeError(loaded.error());
  auto started = player->resume();
  if (!testing::runLoopUntil([&] { return player->endedCount() == 1; })) return "never ended";
  return started.succeeded() ? "" : "resume failed";
}

// Where an output is found, the players are made with the sink the probe
// names on its first line (not an automatic sink, which would try every
// output again); a name that is no name, or no name, leaves the sink given.
TEST(AudioOutput, PlayersAreMadeWithTheSinkTheProbeNames) {
  rt::GlibScheduler scheduler;
  gst_init(nullptr, nullptr);
  testing::TempDir dir;
  struct Case {
    const char* name;
    const char* body;
    bool output;
    const char* sink;
  };
  const Case cases[] = {
      {"named", "echo fakesink; exit 0", true, "fakesink"},
      {"no name", "exit 0", true, "autoaudiosink"},
      {"not a name", "echo 'fake sink; rm -rf x'; exit 0", true, "autoaudiosink"},
      {"no output", "echo fakesink; exit 1", false, "autoaudiosink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GstAudioPlayerFactory factory(scheduler, "autoaudiosink", probeScript(dir, c.name, c.body));
    EXPECT_EQ(answer(factory), std::optional<bool>(c.output));
    EXPECT_EQ(factory.playerSink(), c.sink);
  }
  // The named sink plays.
  GstAudioPlayerFactory named(scheduler, "autoaudiosink", probeScript(dir, "fake", "echo fakesink"));
  ASSERT_EQ(answer(named), std::optional<bool>(true));
  EXPECT_EQ(playsToTheEnd(named, "audio/sfx/tap.m4a"), "");
  // A sink not installed here: the players fall back to the automatic one.
  GstAudioPlayerFactory absent(scheduler, "autoaudiosink", probeScript(dir, "absent", "echo nosuchsinkhere"));
  ASSERT_EQ(answer(absent), std::optional<bool>(true));
  EXPECT_EQ(absent.playerSink(), "nosuchsinkhere");
  EXPECT_NE(absent.create(), nullptr);
  EXPECT_EQ(absent.playerSink(), "autoaudiosink");
}

// Where the probe also names the plugin files a WAV player needs, the first
// player starts GStreamer with those alone (the list of every installed
// plugin is never read) and plays; a list with a line that is not a plugin
// file is not taken. Each case in a fresh process, as GStreamer starts once.
TEST(AudioOutputDeathTest, PlayersStartGStreamerWithThePluginsTheProbeNames) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static const std::string kNamed = "audioconvert audioresample coreelements staticelements ";
  const std::string dir = ZEPO_GST_PLUGINS_DIR;
  std::string files;
  // The conversions, and the sink's plugin (fakesink's) last.
  for (const char* plugin : {"audioconvert", "audioresample", "coreelements"})
    files += dir + "/libgst" + plugin + ".so\n";
  struct Case {
    const char* name;
    std::string lines;
    bool alone;
  };
  const Case cases[] = {
      {"plugin files", files, true},
      {"a line that is no plugin file", files + "libgstpulseaudio.so\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&c] {
      std::string fault;
      {
        rt::GlibScheduler scheduler;
        testing::TempDir temp;
        GstAudioPlayerFactory factory(scheduler, "autoaudiosink",
                                      probeScript(temp, "probe", "printf 'fakesink\\n" + c.lines + "'"));
        fault = answer(factory) == std::optional<bool>(true) ? playsToTheEnd(factory, "audio/sfx/tap.m4a")
                                                             : "no output found";
        // Known to GStreamer: the plugins named (and its built-in elements),
        // or every installed one.
        std::string others;
        GList* plugins = gst_registry_get_plugin_list(gst_registry_get());
        for (GList* at = plugins; at != nullptr; at = at->next) {
          std::string name = gst_plugin_get_name(GST_PLUGIN(at->data));
          if (kNamed.find(name + " ") == std::string::npos) others += name + " ";
        }
        gst_plugin_list_free(plugins);
        if (fault.empty() && others.empty() != c.alone) fault = "other plugins known: " + others;
      }
      if (!fault.empty()) std::fprintf(stderr, "%s\n", fault.c_str());
      std::fflush(stderr);
      std::_Exit(fault.empty() ? 0 : 1);
    };
    EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "");
  }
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
