// The WAV source the sound players play from: the header it reads, the samples
// it pushes (all of them, unchanged, from where a seek puts it) and a player
// over it loading, ending and playing again.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gst/gst.h>

#include "app/rt/glib_scheduler.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/sound_player.hpp"
#include "app/shell/wav_source.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

// Low byte first, as WAV headers and samples need: 8000 is 0x1F40 and becomes 40 1F. Bits above
// the sixteenth are dropped. The braces build a string of exactly two characters, so zero bytes
// survive.
std::string le16(int v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
// The low half goes first: 44100 is 0xAC44 and becomes 44 AC 00 00.
std::string le32(std::uint32_t v) { return le16(int(v & 0xFFFF)) + le16(int(v >> 16)); }

std::string fmtChunk(int format, int channels, int rate, int bits) {
  // Bytes per frame, over all channels: 16-bit stereo gives 2 * 16 / 8 = 4, and at 8000 Hz a byte
  // rate of 32000.
  int align = channels * bits / 8;
  return "fmt " + le32(16) + le16(format) + le16(channels) + le32(std::uint32_t(rate)) +
         le32(std::uint32_t(rate * align)) + le16(align) + le16(bits);
}

// A RIFF file of `chunks` (the size in its header is not read).
std::string riff(const std::string& chunks) { return "RIFF" + le32(std::uint32_t(chunks.size() + 4)) + "WAVE" + chunks; }

// No padding is added after an odd size, so a caller that puts another chunk behind it must append
// the zero byte itself.
std::string dataChunk(const std::string& samples) { return "data" + le32(std::uint32_t(samples.size())) + samples; }

TEST(WavSource, ReadsTheLayoutOfPcmFilesAlone) {
  const std::string four(4, '\x01');
  struct Case {
    const char* name;
    std::string file;
    std::optional<WavLayout> layout;
  };
  // The expected offsets add up from 12 bytes of RIFF header, 24 of format chunk and 8 of data
  // header, which makes 44. The LIST chunk adds 8 + 3 and one byte of padding, hence 56. In the
  // row cut short, 7 bytes at 4 per frame hold one whole frame, so dataBytes is 4.
  const Case cases[] = {
      {"mono", riff(fmtChunk(1, 1, 44100, 16) + dataChunk(four)), WavLayout{1, 44100, 16, 44, 4}},
      {"stereo after an odd chunk, padded", riff(fmtChunk(1, 2, 8000, 16) + "LIST" + le32(3) + "abc" + '\0' +
                                                 dataChunk(std::string(8, '\x02'))),
       WavLayout{2, 8000, 16, 56, 8}},
      {"a last frame cut short", riff(fmtChunk(1, 2, 8000, 16) + dataChunk(std::string(7, '\x02'))),
       WavLayout{2, 8000, 16, 44, 4}},
      {"floats", riff(fmtChunk(3, 1, 44100, 32) + dataChunk(four)), std::nullopt},
      {"24-bit", riff(fmtChunk(1, 1, 44100, 24) + dataChunk(std::string(6, '\x01'))), std::nullopt},
      {"three channels", riff(fmtChunk(1, 3, 44100, 16) + dataChunk(std::string(6, '\x01'))), std::nullopt},
      {"samples before their format", riff(dataChunk(four) + fmtChunk(1, 1, 44100, 16)), std::nullopt},
      {"no samples chunk", riff(fmtChunk(1, 1, 44100, 16)), std::nullopt},
      {"not RIFF", "RIFX" + riff(fmtChunk(1, 1, 44100, 16) + dataChunk(four)).substr(4), std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<WavLayout> got = readWavLayout(c.file);
    ASSERT_EQ(got.has_value(), c.layout.has_value());
    if (!got) continue;
    EXPECT_EQ(got->channels, c.layout->channels);
    EXPECT_EQ(got->rate, c.layout->rate);
    EXPECT_EQ(got->bitsPerSample, c.layout->bitsPerSample);
    EXPECT_EQ(got->dataOffset, c.layout->dataOffset);
    EXPECT_EQ(got->dataBytes, c.layout->dataBytes);
  }
}

// `frames` of mono 16-bit samples, each frame's value its index.
std::string rampSamples(int frames) {
  std::string samples;
  // Values are distinct up to 65536 frames, so a lost, repeated or shifted frame changes the
  // bytes.
  for (int i = 0; i < frames; ++i) samples += le16(i);
  return samples;
}

struct Pushed {
  std::string bytes;
  GstClockTime firstPts = GST_CLOCK_TIME_NONE;
};

// The samples the source pushes into a fake sink from `from` on.
std::optional<Pushed> pushedFrom(const std::string& path, GstClockTime from) {
  // Prerolls the pipeline, seeks if asked to, then plays to the end while the handoff callback
  // gathers the bytes. A failed state change or seek, an error on the bus or a wait of more than
  // ten seconds gives nullopt.
  GstElement* pipeline = gst_pipeline_new(nullptr);
  GstElement* src = gst_element_factory_make(wavSourceFactory(), nullptr);
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  g_object_set(src, "location", path.c_str(), nullptr);
  // Without sync the sink does not wait for the clock, so the samples pass as fast as they are
  // pushed. The handoff signal is emitted only when it is switched on.
  g_object_set(sink, "sync", FALSE, "signal-handoffs", TRUE, nullptr);
  // The bin takes over both elements, which is why only the pipeline is released at the end.
  gst_bin_add_many(GST_BIN(pipeline), src, sink, nullptr);
  gst_element_link(src, sink);
  Pushed pushed;
  // Off until a seek has settled, so that data from the start of the file is not counted as coming
  // from the seek position.
  bool collecting = from == 0;
  // A signal carries a single data pointer, so the two addresses travel together. They point at
  // locals, which must live until the pipeline has stopped.
  struct Hand {
    Pushed* pushed;
    bool* collecting;
  } hand{&pushed, &collecting};
  g_signal_connect(sink, "handoff", G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                     auto* h = static_cast<Hand*>(data);
                     if (!*h->collecting) return;
                     if (h->pushed->bytes.empty()) h->pushed->firstPts = GST_BUFFER_PTS(buffer);
                     GstMapInfo map;
                     gst_buffer_map(buffer, &map, GST_MAP_READ);
                     h->pushed->bytes.append(reinterpret_cast<const char*>(map.data), map.size);
                     gst_buffer_unmap(buffer, &map);
                   }),
                   &hand);
  std::optional<Pushed> result;
  GstBus* bus = gst_element_get_bus(pipeline);
  // Pausing may finish asynchronously. The wait is needed because the seek below requires a
  // prerolled pipeline.
  if (gst_element_set_state(pipeline, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
      gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS) {
    bool sought = true;
    if (from != 0) {
      // The flush discards what was already queued, and the accurate flag asks for the exact
      // position. The seek prerolls again, hence the second wait.
      sought = gst_element_seek_simple(pipeline, GST_FORMAT_TIME,
                                       GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), gint64(from)) &&
               gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) == GST_STATE_CHANGE_SUCCESS;
      collecting = true;
    }
    if (sought) {
      // The buffer prerolled after the seek was handed off already.
      gst_element_set_state(pipeline, GST_STATE_PLAYING);
      GstMessage* end = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                                   GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
      // The bytes count only after end of stream. On a timeout `end` is null, and neither that nor
      // an error yields a partial result.
      if (end != nullptr && GST_MESSAGE_TYPE(end) == GST_MESSAGE_EOS) result = pushed;
      if (end != nullptr) gst_message_unref(end);
    }
  }
  gst_object_unref(bus);
  // An element must be in the NULL state before its last reference goes. This also stops the
  // streaming thread while `hand` and `pushed` still exist.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  return result;
}

TEST(WavSource, PushesEverySampleUnchangedFromWhereASeekPutsIt) {
  gst_init(nullptr, nullptr);
  testing::TempDir dir;
  const std::string samples = rampSamples(12000);  // 1.5 s at 8 kHz
  const std::string path = dir / "ramp.wav";
  // The LIST chunk moves the samples to byte 54, so a source that assumed the usual 44 would push
  // header bytes as sound.
  testing::writeFile(path, riff(fmtChunk(1, 1, 8000, 16) + "LIST" + le32(2) + "ab" + dataChunk(samples)));
  struct Case {
    GstClockTime from;
    std::size_t firstFrame;
  };
  // At 8000 frames a second, half a second is frame 4000 and 1.25 seconds is frame 10000. With two
  // bytes per frame, the last case skips 20000 of 24000 bytes.
  for (Case c : {Case{0, 0}, Case{GST_SECOND / 2, 4000}, Case{GST_SECOND * 5 / 4, 10000}}) {
    SCOPED_TRACE(c.firstFrame);
    std::optional<Pushed> pushed = pushedFrom(path, c.from);
    ASSERT_TRUE(pushed.has_value());
    EXPECT_EQ(pushed->firstPts, c.from);
    // Compared inside EXPECT_TRUE so that a failure prints a size instead of thousands of raw
    // bytes.
    EXPECT_TRUE(pushed->bytes == samples.substr(c.firstFrame * 2)) << pushed->bytes.size() << " bytes";
  }
}

// A player over the source: loads with the sound's length, plays to the end,
// and plays again from the start; a file that is not one it plays fails its
// load.
TEST(WavSource, APlayerLoadsPlaysAndReplaysAWavSound) {
  rt::GlibScheduler scheduler;
  testing::TempDir dir;
  g_mkdir_with_parents((dir / "audio").c_str(), 0755);
  testing::writeFile(dir / "audio/ramp.wav", riff(fmtChunk(1, 1, 8000, 16) + dataChunk(rampSamples(2000))));
  testing::writeFile(dir / "audio/floats.wav", riff(fmtChunk(3, 1, 8000, 32) + dataChunk(std::string(8, '\0'))));
  overrideAssetsDirForTesting(dir.path());
  {
    // The inner block destroys both players before the assets directory is switched back.
    GstAudioPlayer player(scheduler, "fakesink");
    auto loaded = player.setSource("audio/ramp.wav");
    ASSERT_TRUE(testing::runLoopUntil([&] { return loaded.ready(); }));
    ASSERT_TRUE(loaded.succeeded());
    // 2000 frames at 8000 a second last a quarter of a second.
    EXPECT_EQ(player.duration(), std::optional<rt::Micros>(rt::Micros(250'000)));
    EXPECT_TRUE(player.resume().succeeded());
    ASSERT_TRUE(testing::runLoopUntil([&] { return player.endedCount() == 1; }));
    EXPECT_FALSE(player.sounding());
    // The rewind comes before the second resume, since the player stands at the end of the sound.
    // The count of endings carries on to 2.
    EXPECT_TRUE(player.seek(rt::Micros(0)).succeeded());
    EXPECT_TRUE(player.resume().succeeded());
    ASSERT_TRUE(testing::runLoopUntil([&] { return player.endedCount() == 2; }));

    GstAudioPlayer other(scheduler, "fakesink");
    auto refused = other.setSource("audio/floats.wav");
    ASSERT_TRUE(testing::runLoopUntil([&] { return refused.ready(); }));
    EXPECT_TRUE(refused.failed());
  }
  overrideAssetsDirForTesting(std::nullopt);
}

}  // namespace
}  // namespace zepo::shell
