/*
 * Parses a WAV header and feeds the samples to GStreamer through a GstBaseSrc subclass registered
 * at run time. start() opens the file and stores its descriptor and layout; create() then reads
 * one buffer after another from the current position, which doSeek() moves, until stop() closes
 * the file. A descriptor of -1 means not started, and the callbacks that need the layout test for
 * it or run after start(). The position counts bytes from the first sample and stays on a frame
 * boundary, since every step that changes it works in whole frames.
 */
#include "app/shell/wav_source.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include <gst/base/gstbasesrc.h>
#include <gst/gst.h>

namespace zepo::shell {

namespace {

// The cast to unsigned char keeps bytes above 0x7F from being sign-extended over the higher ones.
// The caller must make sure that four bytes are there.
std::uint32_t le32(std::string_view at) {
  auto b = [&](int i) { return std::uint32_t(static_cast<unsigned char>(at[i])); };
  return b(0) | b(1) << 8 | b(2) << 16 | b(3) << 24;
}
std::uint16_t le16(std::string_view at) {
  return std::uint16_t(static_cast<unsigned char>(at[0]) | static_cast<unsigned char>(at[1]) << 8);
}

}  // namespace

// Walks the chunks after the 12-byte RIFF header. With a 16-byte "fmt " chunk at 12, its body
// starts at 20 and the next chunk at 36; if that is "data", the samples start at 44.
std::optional<WavLayout> readWavLayout(std::string_view head) {
  if (head.size() < 12 || head.substr(0, 4) != "RIFF" || head.substr(8, 4) != "WAVE") return std::nullopt;
  WavLayout layout;
  bool format = false;
  // The 64-bit offset cannot wrap when a 32-bit chunk size is added; a huge size just ends the
  // loop, and the file is refused.
  for (std::uint64_t at = 12; at + 8 <= head.size();) {
    std::string_view id = head.substr(at, 4);
    std::uint64_t size = le32(head.substr(at + 4, 4));
    std::uint64_t body = at + 8;
    if (id == "fmt ") {
      // A longer format chunk is accepted, but only its first 16 bytes are read; the chunk's own
      // size still decides where the next one starts.
      if (size < 16 || body + 16 > head.size()) return std::nullopt;
      std::string_view fmt = head.substr(body, 16);
      // 1: integer PCM; 0xFFFE: the extensible header, whose sub-format is
      // not read here (the players' files use the plain one).
      if (le16(fmt) != 1) return std::nullopt;
      layout.channels = le16(fmt.substr(2));
      // A rate beyond the range of int comes out negative and is refused at the "data" chunk.
      layout.rate = int(le32(fmt.substr(4)));
      layout.bitsPerSample = le16(fmt.substr(14));
      format = true;
    } else if (id == "data") {
      // The format must come before the samples, because the frame size below depends on it.
      if (!format || layout.channels < 1 || layout.channels > 2 || layout.rate <= 0 || layout.bitsPerSample != 16)
        return std::nullopt;
      const std::uint64_t frame = std::uint64_t(layout.channels) * 2;
      layout.dataOffset = body;
      // Drops a trailing partial frame: 1003 bytes of stereo, at 4 bytes a frame, become 1000.
      layout.dataBytes = size - size % frame;
      return layout;
    }
    // Chunks are padded to an even length.
    at = body + size + (size & 1);
  }
  return std::nullopt;
}

namespace {

// Samples per buffer pushed: 20 ms, so that a seek back to the start and a
// replay never wait on much reading.
constexpr int kBuffersPerSecond = 50;

// GObject allocates this struct and hands it around as its parent type, so the parent must stay
// the first member for self() to be valid.
struct WavSource {
  GstBaseSrc parent;
  gchar* location;
  int fd;
  WavLayout layout;
  std::uint64_t position;  // bytes into the samples
};

struct WavSourceClass {
  GstBaseSrcClass parent;
};

enum { kPropLocation = 1 };

GstBaseSrcClass* parentClass = nullptr;

WavSource* self(gpointer object) { return reinterpret_cast<WavSource*>(object); }

// GstBaseSrc's type, from GStreamer's base library loaded when the first source
// is made rather than linked: linked, it would be loaded (and part of it kept
// resident) at every start, with or without sound. 0 when it cannot be loaded.
GType baseSourceType() {
  // The handle is never closed, because the registered type keeps using the library's code.
  void* library = dlopen("libgstbase-1.0.so.0", RTLD_LAZY);
  if (library == nullptr) return 0;
  auto getType = reinterpret_cast<GType (*)()>(dlsym(library, "gst_base_src_get_type"));
  return getType != nullptr ? getType() : 0;
}

std::uint64_t frameBytes(const WavLayout& layout) { return std::uint64_t(layout.channels) * 2; }

// Start time of the frame at a byte offset: 176400 bytes of 44100 Hz stereo are 44100 frames, so
// one second. The scaling helper avoids overflow in the product of frames and nanoseconds.
GstClockTime timeAt(const WavLayout& layout, std::uint64_t bytes) {
  return gst_util_uint64_scale(bytes / frameBytes(layout), GST_SECOND, std::uint64_t(layout.rate));
}

void setProperty(GObject* object, guint id, const GValue* value, GParamSpec* spec) {
  if (id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  WavSource* src = self(object);
  // The lock keeps getProperty() on another thread from copying the string while it is being
  // freed.
  GST_OBJECT_LOCK(src);
  g_free(src->location);
  src->location = g_value_dup_string(value);
  GST_OBJECT_UNLOCK(src);
}

void getProperty(GObject* object, guint id, GValue* value, GParamSpec* spec) {
  if (id != kPropLocation) {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, spec);
    return;
  }
  WavSource* src = self(object);
  GST_OBJECT_LOCK(src);
  g_value_set_string(value, src->location);
  GST_OBJECT_UNLOCK(src);
}

void finalize(GObject* object) {
  WavSource* src = self(object);
  // Covers an element destroyed without stop(). The parent's finalize must run last, as it goes on
  // to release the instance.
  if (src->fd >= 0) close(src->fd);
  g_free(src->location);
  G_OBJECT_CLASS(parentClass)->finalize(object);
}

// The descriptor is stored only after every check has passed, so each failing path leaves the
// element as not started and closes what it opened.
gboolean start(GstBaseSrc* base) {
  WavSource* src = self(base);
  if (src->location == nullptr) {
    GST_ELEMENT_ERROR(src, RESOURCE, NOT_FOUND, ("No file to play"), (nullptr));
    return FALSE;
  }
  int fd = open(src->location, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    GST_ELEMENT_ERROR(src, RESOURCE, OPEN_READ, ("Cannot open %s", src->location), (nullptr));
    return FALSE;
  }
  // The header with its chunks before the samples: a few hundred bytes.
  std::string head(4096, '\0');
  ssize_t got = pread(fd, head.data(), head.size(), 0);
  // A failed read gives an empty view, which the parser refuses like any other non-WAV input.
  std::optional<WavLayout> layout = readWavLayout(std::string_view(head.data(), got > 0 ? std::size_t(got) : 0));
  if (!layout) {
    close(fd);
    GST_ELEMENT_ERROR(src, STREAM, WRONG_TYPE, ("%s is no 16-bit PCM WAV file", src->location), (nullptr));
    return FALSE;
  }
  // The header's size may exceed what the file holds. With samples at 44 and a file of 545 bytes,
  // 501 are present, and stereo plays 500 of them. Later reads use pread with explicit offsets, so
  // moving the file position here does no harm.
  off_t end = lseek(fd, 0, SEEK_END);
  if (end >= 0 && std::uint64_t(end) < layout->dataOffset + layout->dataBytes) {
    // A file cut short: its samples to where it ends.
    std::uint64_t present = std::uint64_t(end) > layout->dataOffset ? std::uint64_t(end) - layout->dataOffset : 0;
    layout->dataBytes = present - present % frameBytes(*layout);
  }
  src->fd = fd;
  src->layout = *layout;
  src->position = 0;
  return TRUE;
}

gboolean stop(GstBaseSrc* base) {
  WavSource* src = self(base);
  if (src->fd >= 0) close(src->fd);
  // Marks the file as closed, so that finalize() does not close the same descriptor number again.
  src->fd = -1;
  return TRUE;
}

// Once the file is open the exact rate and channel count are offered; before that, the full range
// of the pad template.
GstCaps* getCaps(GstBaseSrc* base, GstCaps* filter) {
  WavSource* src = self(base);
  GstCaps* caps = nullptr;
  if (src->fd >= 0) {
    caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "layout", G_TYPE_STRING, "interleaved",
                               "rate", G_TYPE_INT, src->layout.rate, "channels", G_TYPE_INT, src->layout.channels,
                               nullptr);
  } else {
    caps = gst_pad_get_pad_template_caps(base->srcpad);
  }
  if (filter != nullptr) {
    // Keeps the filter's order of preference. The result is a new reference, so the old caps are
    // released; the caller owns what is returned.
    GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(caps);
    caps = both;
  }
  return caps;
}

gboolean isSeekable(GstBaseSrc*) { return TRUE; }

gboolean doSeek(GstBaseSrc* base, GstSegment* segment) {
  WavSource* src = self(base);
  if (segment->format != GST_FORMAT_TIME || src->fd < 0) return FALSE;
  // The time is rounded down to a whole frame: 0.5 s at 44100 Hz is frame 22050, byte 88200 in
  // stereo. A target past the end is clamped to the data size, and the next create() then reports
  // the end of the stream.
  std::uint64_t frame = gst_util_uint64_scale(segment->start, std::uint64_t(src->layout.rate), GST_SECOND);
  src->position = std::min(frame * frameBytes(src->layout), src->layout.dataBytes);
  return TRUE;
}

// Answers only the duration in time, and only with an open file; all other queries go to the base
// class.
gboolean query(GstBaseSrc* base, GstQuery* query) {
  WavSource* src = self(base);
  if (GST_QUERY_TYPE(query) == GST_QUERY_DURATION && src->fd >= 0) {
    GstFormat format;
    gst_query_parse_duration(query, &format, nullptr);
    if (format == GST_FORMAT_TIME) {
      gst_query_set_duration(query, GST_FORMAT_TIME, gint64(timeAt(src->layout, src->layout.dataBytes)));
      return TRUE;
    }
  }
  return parentClass->query(base, query);
}

// The offset and size arguments are ignored: the element's own position decides what is read. At
// 44100 Hz stereo a buffer holds 882 frames, 3528 bytes, and the last one holds whatever remains.
GstFlowReturn create(GstBaseSrc* base, guint64, guint, GstBuffer** out) {
  WavSource* src = self(base);
  const WavLayout& layout = src->layout;
  if (src->position >= layout.dataBytes) return GST_FLOW_EOS;
  // At least one frame, since a rate below 50 would otherwise divide to 0 and give empty buffers
  // without end.
  std::uint64_t frames = std::max<std::uint64_t>(1, std::uint64_t(layout.rate) / kBuffersPerSecond);
  gsize size = gsize(std::min(frames * frameBytes(layout), layout.dataBytes - src->position));
  GstBuffer* buffer = gst_buffer_new_allocate(nullptr, size, nullptr);
  if (buffer == nullptr) return GST_FLOW_ERROR;
  GstMapInfo map;
  gst_buffer_map(buffer, &map, GST_MAP_WRITE);
  gsize done = 0;
  // One read may return less than asked or be interrupted, so it repeats until the buffer is full.
  // A result of 0 means the file ended earlier than start() measured, and is reported as a read
  // error.
  while (done < size) {
    ssize_t got = pread(src->fd, map.data + done, size - done, off_t(layout.dataOffset + src->position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += gsize(got);
  }
  gst_buffer_unmap(buffer, &map);
  if (done < size) {
    gst_buffer_unref(buffer);
    GST_ELEMENT_ERROR(src, RESOURCE, READ, ("Cannot read %s", src->location), (nullptr));
    return GST_FLOW_ERROR;
  }
  GST_BUFFER_PTS(buffer) = timeAt(layout, src->position);
  // Taken as the difference of two rounded times, so each buffer ends exactly where the next
  // begins and rounding errors do not add up.
  GST_BUFFER_DURATION(buffer) = timeAt(layout, src->position + size) - GST_BUFFER_PTS(buffer);
  GST_BUFFER_OFFSET(buffer) = src->position / frameBytes(layout);
  GST_BUFFER_OFFSET_END(buffer) = (src->position + size) / frameBytes(layout);
  // Advanced only after a complete read, so a failed one leaves the position unchanged.
  src->position += size;
  *out = buffer;
  return GST_FLOW_OK;
}

void classInit(gpointer klass, gpointer) {
  // Saved for finalize() and query(), which pass calls on to the base class.
  parentClass = static_cast<GstBaseSrcClass*>(g_type_class_peek_parent(klass));
  auto* object = G_OBJECT_CLASS(klass);
  object->set_property = setProperty;
  object->get_property = getProperty;
  object->finalize = finalize;
  g_object_class_install_property(
      object, kPropLocation,
      g_param_spec_string("location", "Location", "The WAV file to play", nullptr,
                          static_cast<GParamFlags>(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS)));
  auto* element = GST_ELEMENT_CLASS(klass);
  gst_element_class_set_static_metadata(element, "WAV file source", "Source/File/Audio",
                                        "Plays a 16-bit PCM WAV file", "Zepo");
  // The ranges match what readWavLayout() lets through; widening one side means widening the
  // other.
  static GstStaticPadTemplate pad = GST_STATIC_PAD_TEMPLATE(
      "src", GST_PAD_SRC, GST_PAD_ALWAYS,
      GST_STATIC_CAPS("audio/x-raw, format = (string) S16LE, layout = (string) interleaved, "
                      "rate = (int) [ 1, MAX ], channels = (int) [ 1, 2 ]"));
  gst_element_class_add_static_pad_template(element, &pad);
  auto* base = static_cast<GstBaseSrcClass*>(klass);
  base->start = start;
  base->stop = stop;
  base->get_caps = getCaps;
  base->is_seekable = isSeekable;
  base->do_seek = doSeek;
  base->query = query;
  base->create = create;
}

void instanceInit(GTypeInstance* instance, gpointer) {
  WavSource* src = self(instance);
  src->location = nullptr;
  // Zeroed memory would mean descriptor 0, a valid one, which finalize() would close.
  src->fd = -1;
  src->layout = WavLayout{};
  src->position = 0;
  // In time, as gst_base_src_set_format() would set it.
  gst_segment_init(&src->parent.segment, GST_FORMAT_TIME);
}

}  // namespace

const char* wavSourceFactory() {
  // Runs once, even with several threads calling, so the type is registered a single time. A
  // failed load of the base library is not tried again either.
  static const char* const name = [] {
    GType base = baseSourceType();
    if (base == 0) return "zepowavsrc";  // not registered: making one fails
    GType type = g_type_register_static_simple(base, "ZepoWavSrc", sizeof(WavSourceClass), classInit,
                                               sizeof(WavSource), instanceInit, GTypeFlags(0));
    gst_element_register(nullptr, "zepowavsrc", GST_RANK_NONE, type);
    return "zepowavsrc";
  }();
  return name;
}

}  // namespace zepo::shell
