// A GStreamer source that plays a PCM WAV file, read in pieces as it plays.
//
// The sound players play their sounds from 16-bit WAV files through this
// element straight into the output: no parser, decoder or file source plugin
// (and none of the libraries those bring) is loaded into the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace zepo::shell {

// Where a WAV file's samples lie and what they are.
struct WavLayout {
  int channels = 0;
  int rate = 0;            // frames per second
  int bitsPerSample = 0;   // 16: the one width the source plays
  std::uint64_t dataOffset = 0;  // of the first sample, from the file's start
  std::uint64_t dataBytes = 0;   // whole frames only
};

// Reads the RIFF header at the start of a WAV file (`head`: at least up to its
// "data" chunk's header). Null unless it is little-endian integer PCM with 1 or
// 2 channels.
std::optional<WavLayout> readWavLayout(std::string_view head);

// The element factory of the source ("zepowavsrc", with a "location"
// property), registered in this process at the first call. Needs GStreamer
// started.
const char* wavSourceFactory();

}  // namespace zepo::shell
