// zepo-audio-probe: exits 0 when GStreamer's automatic audio sink reaches an
// output, printing the element factory of that output (the application then
// builds that sink alone rather than the automatic one, which would try every
// installed output again and keep their libraries) and, on the lines after,
// the plugin files a WAV sound's player needs with that sink (the
// application then loads those alone rather than the list of every installed
// plugin); 1 when it finds none, 2 when it cannot tell. The application asks it
// before it starts GStreamer itself: where no output exists, the sink's
// candidates (and the libraries they bring) are never loaded into the
// long-running window.
#include <cstdio>

#include "app/shell/audio_output.hpp"

int main() {
  if (!gst_init_check(nullptr, nullptr, nullptr)) return 2;
  GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr);
  if (sink == nullptr) return zepo::shell::kAudioOutputNone;
  gst_object_ref_sink(sink);
  std::string output = zepo::shell::autoSinkOutput(sink);
  gst_object_unref(sink);
  if (output.empty()) return zepo::shell::kAudioOutputNone;
  std::printf("%s\n", output.c_str());
  std::string files;
  for (const char* element : zepo::shell::kWavPlayerConversions) {
    if (zepo::shell::sinkConvertsItself(output)) break;
    std::string file = zepo::shell::pluginFileOf(element);
    if (file.empty()) return zepo::shell::kAudioOutputFound;  // the whole list, then
    files += file + "\n";
  }
  std::string sinkFile = zepo::shell::pluginFileOf(output.c_str());
  if (sinkFile.empty()) return zepo::shell::kAudioOutputFound;
  std::printf("%s%s\n", files.c_str(), sinkFile.c_str());
  return zepo::shell::kAudioOutputFound;
}
