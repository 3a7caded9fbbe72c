// Whether GStreamer's automatic audio sink reaches an output, shared by the
// sound players and the small program that asks it outside the application.
#pragma once

#include <string>
#include <string_view>

#include <gst/gst.h>

namespace zepo::shell {

// Exit codes of the asking program.
inline constexpr int kAudioOutputFound = 0;
inline constexpr int kAudioOutputNone = 1;

// Takes `sink` (an autoaudiosink) to READY, which makes it choose the first of
// the installed outputs that opens, else a fake sink to play into, and back to
// NULL. The element factory of the real output it chose ("pulsesink",
// "alsasink", ...), empty when it found none. Needs GStreamer started.
inline std::string autoSinkOutput(GstElement* sink) {
  std::string output;
  if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && GST_IS_BIN(sink)) {
    GstIterator* kids = gst_bin_iterate_elements(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(kids, &item) == GST_ITERATOR_OK) {
      GstElementFactory* made = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
      if (made != nullptr && std::string_view(GST_OBJECT_NAME(made)) != "fakesink") output = GST_OBJECT_NAME(made);
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(kids);
  }
  gst_element_set_state(sink, GST_STATE_NULL);
  return output;
}

inline bool autoSinkReachesOutput(GstElement* sink) { return !autoSinkOutput(sink).empty(); }

// The elements a WAV sound is played through between its source (the
// application's own, see wav_source.hpp) and an output that needs them.
inline constexpr const char* kWavPlayerConversions[] = {"audioconvert", "audioresample"};

// Whether output `sink` takes a decoder's samples as they come (any sample
// format and rate; the sound server converts them), so a player needs no
// conversion before it.
inline bool sinkConvertsItself(std::string_view sink) { return sink == "pulsesink"; }

// The file of the plugin that provides element factory `name`, empty when
// there is none. Needs GStreamer started.
inline std::string pluginFileOf(const char* name) {
  std::string file;
  if (GstElementFactory* factory = gst_element_factory_find(name)) {
    if (GstPlugin* plugin = gst_plugin_feature_get_plugin(GST_PLUGIN_FEATURE(factory))) {
      if (const gchar* path = gst_plugin_get_filename(plugin)) file = path;
      gst_object_unref(plugin);
    }
    gst_object_unref(factory);
  }
  return file;
}

// Whether `name` may be an element factory's name as the probe program
// prints it (anything else in its output is ignored).
inline bool plausibleSinkName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace zepo::shell
