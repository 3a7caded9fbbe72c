// Whether GStreamer's automatic audio sink reaches an output, shared by the
// sound players and the small program that asks it outside the application.
#pragma once

#include <string_view>

#include <gst/gst.h>

namespace zepo::shell {

// Exit codes of the asking program.
inline constexpr int kAudioOutputFound = 0;
inline constexpr int kAudioOutputNone = 1;

// Takes `sink` (an autoaudiosink) to READY, which makes it choose the first of
// the installed outputs that opens, else a fake sink to play into, and back to
// NULL. True when it chose a real one. Needs GStreamer started.
inline bool autoSinkReachesOutput(GstElement* sink) {
  bool output = false;
  if (gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE && GST_IS_BIN(sink)) {
    GstIterator* kids = gst_bin_iterate_elements(GST_BIN(sink));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(kids, &item) == GST_ITERATOR_OK) {
      GstElementFactory* made = gst_element_get_factory(GST_ELEMENT(g_value_get_object(&item)));
      if (made != nullptr && std::string_view(GST_OBJECT_NAME(made)) != "fakesink") output = true;
      g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(kids);
  }
  gst_element_set_state(sink, GST_STATE_NULL);
  return output;
}

}  // namespace zepo::shell
