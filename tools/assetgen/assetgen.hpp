// The asset generator's parts: faces, stickers and sounds.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace zepo::assetgen {

// Draws the avatar `id` filling a size × size square.
void drawAvatar(cairo_t* cr, const std::string& id, double size);

// Draws the sticker with that code and caption filling a size × size square
// (transparent around the sticker).
void drawSticker(cairo_t* cr, const std::string& code, const std::string& caption, double size);

// Writes a PNG of size × size pixels drawn by `draw` (given the size).
void writePng(const std::string& path, int size, const std::function<void(cairo_t*, double)>& draw);

// Mono samples in [-1, 1] at kSampleRate.
inline constexpr int kSampleRate = 44100;
using Samples = std::vector<float>;

// The five sound effects by name ("taking", "playing", "tap", "kot", "g-kot").
Samples synthesiseEffect(const std::string& name);
// A sticker's spoken caption (espeak-ng shaped with sox); empty when those
// programs are missing.
Samples speakCaption(const std::string& caption, const std::string& key, const std::string& workDir);
// A short jingle standing in for a spoken caption.
Samples captionJingle(const std::string& key);

void writeWav(const std::string& path, const Samples& samples);
Samples readWav(const std::string& path);
// Encodes a WAV file as AAC in an MP4 container (.m4a) with GStreamer.
void encodeM4a(const std::string& wavPath, const std::string& m4aPath);
// The same sound as 16-bit PCM WAV, 44.1 kHz mono: the desktop player's twin
// of each .m4a (played with no decoder at all; the AAC one is large).
void encodeWavTwin(const std::string& wavPath, const std::string& twinPath);

// Runs a program from an argument vector (no shell); true when it exited 0.
bool runProgram(const std::vector<std::string>& argv);

}  // namespace zepo::assetgen
