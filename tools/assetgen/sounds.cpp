// Sound effects synthesised from sines and filtered noise, sticker captions
// spoken with espeak-ng and shaped with sox, all encoded as AAC in MP4
// (.m4a) with GStreamer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <glib.h>
#include <gst/gst.h>

#include "tools/assetgen/assetgen.hpp"

namespace zepo::assetgen {
namespace {

// Builds sounds as mono float buffers and turns them into audio files. Effects and jingles are
// mixed by adding tones and noise into a buffer, which finish then scales and fades; spoken
// captions come from two external programs and are read back from a WAV. A buffer reaches its
// final form by writeWav, followed by a GStreamer pipeline that reads that WAV. GStreamer must be
// initialised before either encoder is called.
constexpr double kRate = kSampleRate;

// A small deterministic noise source.
struct Noise {
  // Unsigned arithmetic wraps modulo 2^32, so a given seed yields the same sequence on each run.
  std::uint32_t state;
  explicit Noise(std::uint32_t seed) : state(seed) {}
  float next() {
    state = state * 1664525u + 1013904223u;
    // Reading the state as signed centres the noise on zero: 0x80000000 becomes -1, 0x40000000
    // becomes 0.5.
    return static_cast<float>(static_cast<std::int32_t>(state) / 2147483648.0);
  }
};

Samples silence(double seconds) { return Samples(static_cast<std::size_t>(seconds * kRate), 0.0f); }

// Adds to what the buffer already holds, so tones can overlap, and lengthens it with zeros when
// the tone ends past the end. Times are in seconds. Each partial is a pair of frequency multiple
// and gain: 880 Hz with {1.5, 0.5} adds 1320 Hz at half strength.
void addTone(Samples& out, double start, double freq, double length, double amp, double decay,
             std::initializer_list<std::pair<double, double>> partials = {{1, 1}}) {
  std::size_t first = static_cast<std::size_t>(start * kRate);
  std::size_t n = static_cast<std::size_t>(length * kRate);
  if (out.size() < first + n) out.resize(first + n, 0.0f);
  for (std::size_t i = 0; i < n; ++i) {
    double t = i / kRate;
    // The 4 ms ramp starts the tone from zero, which avoids a click. decay is a time constant, not
    // a length: after decay seconds the level is down to about 37%.
    double env = std::min(1.0, t / 0.004) * std::exp(-t / decay);
    double v = 0;
    for (auto [mult, gain] : partials) v += gain * std::sin(2 * M_PI * freq * mult * t);
    out[first + i] += static_cast<float>(amp * env * v);
  }
}

// Noise through a resonant band-pass whose centre moves from f0 to f1.
void addNoiseSweep(Samples& out, double start, double length, double f0, double f1, double amp, double attack,
                   double decay, std::uint32_t seed) {
  std::size_t first = static_cast<std::size_t>(start * kRate);
  std::size_t n = static_cast<std::size_t>(length * kRate);
  if (out.size() < first + n) out.resize(first + n, 0.0f);
  Noise noise(seed);
  double low = 0, band = 0;
  // Damping of the filter: a smaller value makes the band narrower and the resonance stronger.
  const double q = 0.35;
  for (std::size_t i = 0; i < n; ++i) {
    double t = i / kRate;
    double f = f0 + (f1 - f0) * (t / length);
    // Tuning coefficient for the current centre frequency, recomputed per sample so that the sweep
    // is smooth. At 44100 Hz, a centre of 1800 Hz gives about 0.256.
    double k = 2 * std::sin(M_PI * f / kRate);
    double x = noise.next();
    // low and band carry the filter's state from one sample to the next. The order matters: low
    // takes the previous band, high takes the new low, and band is updated last.
    low += k * band;
    double high = x - low - q * band;
    band += k * high;
    double env = std::min(1.0, t / attack) * std::exp(-t / decay);
    out[first + i] += static_cast<float>(amp * env * band);
  }
}

// Run once after all mixing, since the sums may exceed 1 until they are scaled here. The loudest
// sample is brought to peak, whatever its sign.
void finish(Samples& s, double peak = 0.8) {
  float max = 0;
  for (float v : s) max = std::max(max, std::fabs(v));
  // An empty or silent buffer has no peak to scale by and would cause a division by zero.
  if (max > 0) {
    for (float& v : s) v = static_cast<float>(v * peak / max);
  }
  std::size_t fade = static_cast<std::size_t>(0.004 * kRate);
  for (std::size_t i = 0; i < fade && i < s.size(); ++i) {
    // Walks backwards from the last sample, which is multiplied by 0, so the sound ends without a
    // click. The size check in the loop keeps a buffer shorter than the fade from being indexed
    // before its start.
    s[s.size() - 1 - i] *= static_cast<float>(i) / fade;
  }
}

// Low byte first, as WAV requires, whatever the byte order of the machine: 0x1234 is written as 34
// 12.
void put16(std::ofstream& out, std::uint16_t v) { out.put(static_cast<char>(v & 255)).put(static_cast<char>(v >> 8)); }
void put32(std::ofstream& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
  put16(out, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

// The short effects begin with silence of their full length, while "kot" and "g-kot" begin empty
// and grow as tones are added. Noise seeds are fixed, so the noise repeats from run to run. An
// unknown name throws.
Samples synthesiseEffect(const std::string& name) {
  Samples s;
  if (name == "taking") {
    // A card lifted off the table: a short rising swish.
    s = silence(0.16);
    addNoiseSweep(s, 0, 0.16, 1800, 5200, 1.0, 0.02, 0.05, 7);
  } else if (name == "playing") {
    // A card put down: a crisp snap over a soft thump.
    s = silence(0.14);
    addNoiseSweep(s, 0, 0.05, 4200, 2600, 1.0, 0.001, 0.012, 11);
    addTone(s, 0, 150, 0.14, 0.7, 0.035);
  } else if (name == "tap") {
    // A wooden tap on the deck.
    s = silence(0.1);
    addTone(s, 0, 880, 0.1, 0.6, 0.018, {{1, 1}, {1.5, 0.5}, {2.76, 0.25}});
    addNoiseSweep(s, 0, 0.015, 3000, 3000, 0.4, 0.0005, 0.004, 3);
  } else if (name == "kot") {
    // A bright arpeggio for a sweep of all tricks.
    const double notes[] = {523.25, 659.25, 783.99, 1046.5};
    // Notes start 0.1 s apart but last 0.6 s, so they ring over one another. The closing note
    // below ends at 0.4 + 0.6 = 1.0 s, which sets the length of the effect.
    for (int i = 0; i < 4; ++i) addTone(s, i * 0.1, notes[i], 0.6, 0.5, 0.22, {{1, 1}, {2, 0.3}, {3, 0.12}});
    addTone(s, 0.4, 1046.5, 0.6, 0.25, 0.3, {{1, 1}, {1.5, 0.3}});
  } else if (name == "g-kot") {
    // A bigger fanfare: two climbing runs and a held chord with a shimmer.
    const double run1[] = {392.0, 493.88, 587.33, 783.99};
    const double run2[] = {523.25, 659.25, 783.99, 1046.5};
    for (int i = 0; i < 4; ++i) addTone(s, i * 0.08, run1[i], 0.4, 0.45, 0.15, {{1, 1}, {2, 0.3}});
    // The second run enters at 0.36 s, while the first run's last note, started at 0.24 s, is
    // still sounding until 0.64 s.
    for (int i = 0; i < 4; ++i) addTone(s, 0.36 + i * 0.08, run2[i], 0.4, 0.45, 0.15, {{1, 1}, {2, 0.3}});
    for (double f : {523.25, 659.25, 783.99, 1046.5}) addTone(s, 0.7, f, 0.9, 0.3, 0.4, {{1, 1}, {2, 0.25}, {3, 0.1}});
    addNoiseSweep(s, 0.7, 0.6, 7000, 9000, 0.15, 0.05, 0.2, 5);
  } else {
    throw std::runtime_error("no sound effect " + name);
  }
  finish(s);
  return s;
}

// The key picks the pitch, so a key gives the same three notes each time. Every character adds 0
// to 72 Hz to 440: for "ab", 'a' (97) adds 6 * 12 = 72 and 'b' (98) adds 0, giving 512 Hz. Each
// following note is 1.26 times higher, about four semitones: 645 and 813 Hz.
Samples captionJingle(const std::string& key) {
  Samples s;
  double base = 440;
  for (char c : key) base += static_cast<unsigned char>(c) % 7 * 12;
  for (int i = 0; i < 3; ++i) addTone(s, i * 0.09, base * std::pow(1.26, i), 0.35, 0.5, 0.12, {{1, 1}, {2, 0.2}});
  finish(s);
  return s;
}

// Waits for the program to end. No shell is involved, so spaces and quotes in a caption need no
// escaping. True means that it started and exited with status 0.
bool runProgram(const std::vector<std::string>& argv) {
  std::vector<gchar*> args;
  // The pointers borrow the strings of argv, which outlive the call; the list must end in a null
  // pointer.
  for (const std::string& a : argv) args.push_back(const_cast<gchar*>(a.c_str()));
  args.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr,
                              static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL), nullptr,
                              nullptr, nullptr, nullptr, &status, &error);
  if (!ran) {
    std::fprintf(stderr, "cannot run %s: %s\n", argv[0].c_str(), error->message);
    g_clear_error(&error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr);
}

// An empty result means that one of the programs could not be run or failed, and the caller must
// supply another sound. key names the two intermediate files, so it must be unique within workDir.
Samples speakCaption(const std::string& text, const std::string& key, const std::string& workDir) {
  std::string spoken = workDir + "/" + key + "-spoken.wav";
  std::string shaped = workDir + "/" + key + "-shaped.wav";
  // An excited voice, a little higher and faster than the default.
  if (!runProgram({"espeak-ng", "-v", "en-us+m3", "-s", "165", "-p", "62", "-a", "120", "-w", spoken, text})) return {};
  // Shaped: mono 44.1 kHz, rumble removed, brighter, a touch of room, a
  // short tail, normalised just under full scale.
  if (!runProgram({"sox", "-G", spoken, "-r", "44100", "-c", "1", "-b", "16", shaped, "highpass", "120", "treble", "+4",
                   "pad", "0", "0.15", "reverb", "18", "gain", "-n", "-1.5", "fade", "0.005", "-0", "0.08"})) {
    return {};
  }
  return readWav(shaped);
}

void writeWav(const std::string& path, const Samples& samples) {
  std::ofstream out(path, std::ios::binary);
  if (!out) throw std::runtime_error("cannot write " + path);
  // One channel of 16-bit samples takes two bytes per sample.
  std::uint32_t bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36. Three samples give 36 + 6 = 42 in a file of 50 bytes.
  put32(out, 36 + bytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  // Format tag 1 is plain PCM; the 1 after it is the channel count.
  put16(out, 1);
  put16(out, 1);
  put32(out, kSampleRate);
  put32(out, kSampleRate * 2);
  put16(out, 2);
  put16(out, 16);
  out.write("data", 4);
  put32(out, bytes);
  for (float v : samples) {
    // Clamping comes first because a value beyond full scale would not fit in 16 bits. 1.0 becomes
    // 32767 and -1.0 becomes -32767.
    auto q = static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767));
    put16(out, static_cast<std::uint16_t>(q));
  }
}

// Walks the chunks and returns the samples of the first "data" chunk, keeping only the first
// channel. The sample rate is not examined, so the file must already have the right one. A file
// that cannot be opened reads as empty and throws.
Samples readWav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || std::memcmp(data.data(), "RIFF", 4) != 0) throw std::runtime_error("not a WAV: " + path);
  std::size_t pos = 12;
  int channels = 1, bits = 16;
  while (pos + 8 <= data.size()) {
    std::uint32_t len;
    std::memcpy(&len, data.data() + pos + 4, 4);
    if (std::memcmp(data.data() + pos, "fmt ", 4) == 0) {
      std::uint16_t c, b;
      // Past the 8-byte chunk header, the channel count is at offset 2 and the bit depth at offset
      // 14.
      std::memcpy(&c, data.data() + pos + 10, 2);
      std::memcpy(&b, data.data() + pos + 22, 2);
      channels = c;
      bits = b;
    } else if (std::memcmp(data.data() + pos, "data", 4) == 0) {
      if (bits != 16) throw std::runtime_error("expected 16-bit samples: " + path);
      Samples out;
      // The stated length is capped by the bytes present, in case the header claims more. 400
      // bytes of stereo make 400 / (2 * 2) = 100 frames.
      std::size_t frames = std::min<std::size_t>(len, data.size() - pos - 8) / (2 * channels);
      for (std::size_t i = 0; i < frames; ++i) {
        std::int16_t v;
        std::memcpy(&v, data.data() + pos + 8 + i * 2 * channels, 2);
        out.push_back(v / 32768.0f);
      }
      return out;
    }
    // Chunks are padded to an even length, and the padding is not counted in len: a length of 5
    // advances by 8 + 5 + 1 = 14.
    pos += 8 + len + (len & 1);
  }
  throw std::runtime_error("no samples in " + path);
}

namespace {

// Runs `description` (with a filesrc "src" and a filesink "sink") from
// `inPath` to `outPath`.
void transcode(const char* description, const std::string& inPath, const std::string& outPath) {
  GError* error = nullptr;
  GstElement* pipeline = gst_parse_launch(description, &error);
  if (pipeline == nullptr) {
    std::string message = error != nullptr ? error->message : "no pipeline";
    g_clear_error(&error);
    throw std::runtime_error("GStreamer: " + message);
  }
  GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
  GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
  g_object_set(src, "location", inPath.c_str(), nullptr);
  g_object_set(sink, "location", outPath.c_str(), nullptr);
  // The lookups by name returned references of their own; the pipeline still holds the elements.
  gst_object_unref(src);
  gst_object_unref(sink);
  gst_element_set_state(pipeline, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipeline);
  // End of stream arrives once the sink has handled everything, including what the muxer writes
  // last. A null message means the time ran out.
  GstMessage* message = gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  std::string failure;
  if (message == nullptr) {
    failure = "timed out";
  } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
    GError* err = nullptr;
    gst_message_parse_error(message, &err, nullptr);
    failure = err != nullptr ? err->message : "error";
    g_clear_error(&err);
  }
  if (message != nullptr) gst_message_unref(message);
  gst_object_unref(bus);
  // An element must be back in the NULL state before its last reference is dropped; this also
  // closes the files.
  gst_element_set_state(pipeline, GST_STATE_NULL);
  gst_object_unref(pipeline);
  // Thrown only now, so that the failing path releases the pipeline too.
  if (!failure.empty()) throw std::runtime_error("encoding " + outPath + ": " + failure);
}

}  // namespace

// The elements must be named src and sink, as transcode looks them up. faststart places the index
// before the audio data, so a player can begin without reading to the end.
void encodeM4a(const std::string& wavPath, const std::string& m4aPath) {
  transcode(
      "filesrc name=src ! wavparse ! audioconvert ! audioresample ! audio/x-raw,rate=44100,channels=1 ! "
      "avenc_aac bitrate=96000 ! aacparse ! mp4mux faststart=true ! filesink name=sink",
      wavPath, m4aPath);
}

void encodeWavTwin(const std::string& wavPath, const std::string& twinPath) {
  transcode(
      "filesrc name=src ! wavparse ! audioconvert ! audioresample ! "
      "audio/x-raw,format=S16LE,rate=44100,channels=1 ! wavenc ! filesink name=sink",
      wavPath, twinPath);
}

}  // namespace zepo::assetgen
