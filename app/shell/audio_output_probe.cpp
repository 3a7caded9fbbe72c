// zepo-audio-probe: exits 0 when GStreamer's automatic audio sink reaches an
// output, 1 when it finds none, 2 when it cannot tell. The application asks it
// before it starts GStreamer itself: where no output exists, the sink's
// candidates (and the libraries they bring) are never loaded into the
// long-running window.
#include "app/shell/audio_output.hpp"

int main() {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return 2;
  GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
  if (sink == nullptr) return zepo::shell::kAudioOutputNone;
  gst_object_ref_sink(sink);
  bool output = zepo::shell::autoSinkReachesOutput(sink);
  gst_object_unref(sink);
  return output ? zepo::shell::kAudioOutputFound : zepo::shell::kAudioOutputNone;
}
