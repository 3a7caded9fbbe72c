/*
 * Plays short sounds through GStreamer, after finding out whether there is an output to hear them
 * on. The factory asks a probe program, or GStreamer in process, and keeps the answer with the
 * sink's name and plugin files; create() starts GStreamer with those and builds a player. A
 * player's setSource prepares a paused pipeline, whose bus messages reach handleMessage through a
 * watch and so need a running main loop; seek and resume work on that pipeline. The fake player
 * and factory at the end only record calls and answer as they are told.
 */
#include "app/shell/sound_player.hpp"

#include <iterator>
#include <stdexcept>
#include <string_view>
#include <vector>

#include <gio/gio.h>
#include <gst/gst.h>

#include "app/shell/assets.hpp"
#include "app/shell/audio_output.hpp"
#include "app/shell/wav_source.hpp"

namespace zepo::shell {

// Leads the C callback of the bus watch to handleMessage. `data` is the bare player, so the watch
// must be removed before the player goes, as dropPipeline does. G_SOURCE_CONTINUE keeps the watch
// installed for later messages.
struct GstAudioPlayerBus {
  static gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
    static_cast<GstAudioPlayer*>(data)->handleMessage(message);
    return G_SOURCE_CONTINUE;
  }
};

namespace {
// Starts GStreamer once. With `plugins` (the files a player needs, from the
// probe program), and GStreamer not started yet, it starts without reading
// the list of every installed plugin (some 2-3 MiB kept for the whole run)
// and loads those files alone; only WAV sounds can then be played (the sound
// players are the application's only use of GStreamer).
void ensureGstreamer(const std::vector<std::string>& plugins = {}) {
  // The initializer of a static local runs once, so only the plugin list of the call that starts
  // GStreamer counts and later ones are ignored. If it throws, the static stays uninitialized and
  // the next call tries again.
  static const bool ready = [&plugins] {
    bool own = !plugins.empty() && !gst_is_initialized();
    if (own) g_setenv("GST_REGISTRY_DISABLE", "yes", TRUE);
    GError* error = nullptr;
    bool started = gst_init_check(nullptr, nullptr, &error);
    // Removed right after the start, so that programs launched later do not inherit it.
    if (own) g_unsetenv("GST_REGISTRY_DISABLE");
    if (!started) {
      std::string message = error != nullptr ? error->message : "GStreamer cannot start";
      g_clear_error(&error);
      throw std::runtime_error(message);
    }
    if (own) {
      for (const std::string& file : plugins) {
        // A file that does not load is passed over; the gap shows when a pipeline lacks an
        // element. The registry keeps its own reference to a loaded plugin, so this one can go.
        if (GstPlugin* plugin = gst_plugin_load_file(file.c_str(), nullptr)) gst_object_unref(plugin);
      }
    }
    return true;
  }();
  (void)ready;
}
}  // namespace

// Prefers the WAV twin beside an .m4a asset: kot.m4a becomes kot.wav when that file exists.
// Otherwise the path is unchanged, and setSource plays it with a playbin.
std::string playableSoundFile(const std::string& assetKey) {
  std::string path = assetFile(assetKey);
  constexpr std::string_view kAac = ".m4a";
  if (path.size() > kAac.size() && path.compare(path.size() - kAac.size(), kAac.size(), kAac) == 0) {
    std::string wav = path.substr(0, path.size() - kAac.size()) + ".wav";
    if (g_file_test(wav.c_str(), G_FILE_TEST_IS_REGULAR)) return wav;
  }
  return path;
}

namespace {

bool endsWith(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// WAV file -> conversion -> `sink`: the file's samples straight into the
// output (a playbin would also bring its type finding, its decoders and
// their libraries); no conversion before a sink that converts itself. Null
// when an element is missing.
GstElement* wavPipeline(const std::string& path, GstElement* sink, bool convert) {
  // Takes over `sink` whatever happens: the pipeline adopts it, or a failure path releases it.
  if (sink == nullptr) return nullptr;
  GstElement* pipeline = gst_pipeline_new(nullptr);
  std::vector<GstElement*> parts{gst_element_factory_make(wavSourceFactory(), nullptr)};
  if (convert)
    for (const char* element : kWavPlayerConversions) parts.push_back(gst_element_factory_make(element, nullptr));
  bool complete = pipeline != nullptr;
  for (GstElement* part : parts) complete = complete && part != nullptr;
  // New elements carry a floating reference. Sinking it first gives an ordinary reference, which
  // the unref then releases, freeing whatever was created before the gap was noticed.
  if (!complete) {
    for (GstElement* part : parts)
      if (part != nullptr) gst_object_unref(gst_object_ref_sink(part));
    if (pipeline != nullptr) gst_object_unref(gst_object_ref_sink(pipeline));
    gst_object_unref(gst_object_ref_sink(sink));
    return nullptr;
  }
  g_object_set(parts[0], "location", path.c_str(), nullptr);
  parts.push_back(sink);
  bool linked = true;
  // An element must be in the bin before it is linked to its neighbour. The loop goes on adding
  // after a failed link, so that the pipeline owns all the parts and releasing it frees them too.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    gst_bin_add(GST_BIN(pipeline), parts[i]);
    if (i > 0) linked = linked && gst_element_link(parts[i - 1], parts[i]);
  }
  if (!linked) {
    gst_object_unref(gst_object_ref_sink(pipeline));
    return nullptr;
  }
  // The caller gets a full reference, which dropPipeline releases.
  return GST_ELEMENT(gst_object_ref_sink(pipeline));
}

// A playbin for any other file (an .m4a without its twin).
GstElement* playbinPipeline(const std::string& uri, GstElement* sink) {
  if (sink == nullptr) return nullptr;
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  if (playbin == nullptr) {
    gst_object_unref(gst_object_ref_sink(sink));
    return nullptr;
  }
  gst_object_ref_sink(playbin);
  g_object_set(playbin, "audio-sink", sink, "uri", uri.c_str(), nullptr);
  // Sound effects have no picture and no subtitles.
  if (GstElement* noVideo = gst_element_factory_make("fakesink", nullptr))
    g_object_set(playbin, "video-sink", noVideo, nullptr);
  return playbin;
}

}  // namespace

GstAudioPlayer::GstAudioPlayer(rt::Scheduler& scheduler, std::string audioSink)
    : scheduler_(scheduler), audioSink_(std::move(audioSink)) {
  ensureGstreamer();
  // A trial sink, made only to learn whether the element exists. Throwing here rather than at the
  // first load is what lets create() fall back to the automatic sink.
  GstElement* sink = makeSink();
  if (sink == nullptr) throw std::runtime_error("GStreamer has no " + audioSink_);
  gst_object_unref(gst_object_ref_sink(sink));
}

// The pipeline goes first, so no bus message can arrive any more; an unfinished load is then
// failed, so that whoever waits for it gets an answer.
GstAudioPlayer::~GstAudioPlayer() {
  dropPipeline();
  if (loading_) loading_->setException(std::runtime_error("player disposed"));
}

GstElement* GstAudioPlayer::makeSink() const {
  GstElement* sink = gst_element_factory_make(audioSink_.c_str(), nullptr);
  // Without sync a fakesink takes samples as fast as they come instead of at playback pace.
  if (sink != nullptr && audioSink_ == "fakesink") g_object_set(sink, "sync", FALSE, nullptr);
  return sink;
}

void GstAudioPlayer::dropPipeline() {
  // The watch goes before the pipeline, so that no message of the old sound reaches handleMessage.
  // GStreamer wants an element in the NULL state before its last reference is dropped.
  if (busWatch_ != 0) g_source_remove(busWatch_);
  busWatch_ = 0;
  if (pipeline_ != nullptr) {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
    pipeline_ = nullptr;
  }
}

rt::Future<void> GstAudioPlayer::setSource(const std::string& assetKey) {
  // Only one load is pending at a time, so a newer request fails the older one.
  if (loading_) loading_->setException(std::runtime_error("replaced by another source"));
  loading_.emplace(scheduler_);
  // Taken now because failLoad and loaded() both reset loading_, possibly before this method
  // returns.
  rt::Future<void> done = loading_->future();
  std::string path = playableSoundFile(assetKey);
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
  if (uri == nullptr) {
    std::string message = error != nullptr ? error->message : "bad path";
    g_clear_error(&error);
    failLoad(message);
    return done;
  }
  std::string uriText = uri;
  g_free(uri);
  // Checked before dropPipeline, so a bad or missing file fails the load but leaves the previous
  // sound's pipeline in place.
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    failLoad("missing asset " + assetKey);
    return done;
  }
  dropPipeline();
  duration_.reset();
  playing_ = false;
  if (endsWith(path, ".wav")) pipeline_ = wavPipeline(path, makeSink(), !sinkConvertsItself(audioSink_));
  // Also the fallback for a WAV whose pipeline could not be built; it needs a new sink because the
  // failed attempt released its own.
  if (pipeline_ == nullptr) pipeline_ = playbinPipeline(uriText, makeSink());
  if (pipeline_ == nullptr) {
    failLoad("cannot load " + assetKey);
    return done;
  }
  GstBus* bus = gst_element_get_bus(pipeline_);
  busWatch_ = gst_bus_add_watch(bus, &GstAudioPlayerBus::onMessage, this);
  gst_object_unref(bus);
  GstStateChangeReturn change = gst_element_set_state(pipeline_, GST_STATE_PAUSED);
  // An asynchronous change matches neither branch: the load then stays pending until handleMessage
  // sees ASYNC_DONE or an error.
  if (change == GST_STATE_CHANGE_FAILURE) {
    failLoad("cannot load " + assetKey);
  } else if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) {
    loaded();
  }
  return done;
}

// Needs a pending load and a prerolled pipeline, which can tell its length. Nanoseconds become
// microseconds: 1,500,000,000 / 1,000 gives 1,500,000. An unknown length leaves duration_ empty.
void GstAudioPlayer::loaded() {
  gint64 length = 0;
  if (gst_element_query_duration(pipeline_, GST_FORMAT_TIME, &length) && length > 0)
    duration_ = rt::Micros(length / GST_USECOND);
  // Left prerolled: the sound is loaded to be played at once.
  loading_->setValue();
  loading_.reset();
}

rt::Future<void> GstAudioPlayer::seek(rt::Micros position) {
  if (pipeline_ == nullptr) return noSource();
  // Microseconds to nanoseconds: 250,000 becomes 250,000,000.
  gint64 at = static_cast<gint64>(position.count()) * GST_USECOND;
  // FLUSH discards what is already queued, so the jump takes effect at once and also works after
  // the end of the stream. Success means the seek was accepted, not that it has finished.
  if (!gst_element_seek_simple(pipeline_, GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at)) {
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error("seek refused")));
  }
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> GstAudioPlayer::resume() {
  if (pipeline_ == nullptr) return noSource();
  // Only an immediate refusal fails the future; an error that comes later arrives on the bus.
  if (gst_element_set_state(pipeline_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    playing_ = false;
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error("cannot play")));
  }
  playing_ = true;
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> GstAudioPlayer::noSource() const {
  return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error("no sound loaded")));
}

void GstAudioPlayer::failLoad(const std::string& message) {
  // Playback errors come here too, when no load is pending and there is nobody to tell.
  if (!loading_) return;
  loading_->setException(std::runtime_error(message));
  loading_.reset();
}

void GstAudioPlayer::handleMessage(void* raw) {
  auto* message = static_cast<GstMessage*>(raw);
  switch (GST_MESSAGE_TYPE(message)) {
    // A flushing seek ends with this message as well, so it completes a load only while one is
    // pending.
    case GST_MESSAGE_ASYNC_DONE:
      if (loading_) loaded();
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      std::string text = error != nullptr ? error->message : "playback error";
      g_clear_error(&error);
      failLoad(text);
      playing_ = false;
      gst_element_set_state(pipeline_, GST_STATE_READY);
      break;
    }
    case GST_MESSAGE_EOS:
      // Stop at the end but keep the source loaded for the next replay.
      ++ended_;
      // Pausing does not rewind, so a replay has to seek to the start before resume().
      playing_ = false;
      gst_element_set_state(pipeline_, GST_STATE_PAUSED);
      break;
    default:
      break;
  }
}

// Looks beside the running executable, whatever the working directory: /a/b/app gives
// /a/b/zepo-audio-probe. An empty answer means there is no program to run.
std::string audioProbeProgram() {
  gchar* self = g_file_read_link("/proc/self/exe", nullptr);
  if (self == nullptr) return {};
  gchar* dir = g_path_get_dirname(self);
  std::string program = std::string(dir) + "/zepo-audio-probe";
  g_free(dir);
  g_free(self);
  return g_file_test(program.c_str(), G_FILE_TEST_IS_EXECUTABLE) ? program : std::string();
}

// A running probe program; `owner` is cleared when the factory stops caring.
struct GstAudioPlayerFactory::Probe {
  GstAudioPlayerFactory* owner = nullptr;
  // Owned, and released with the Probe by its last holder: the factory, the timeout task or the
  // pending callback.
  GSubprocess* process = nullptr;
  rt::TaskId timeout = 0;

  // Runs when the program's output has been read to its end. `data` is a heap-allocated shared_ptr
  // that keeps the Probe alive even if the factory has gone meanwhile; it is freed before any
  // return.
  static void finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* held = static_cast<std::shared_ptr<Probe>*>(data);
    std::shared_ptr<Probe> probe = *held;
    delete held;
    gchar* printed = nullptr;
    bool waited = g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &printed, nullptr, nullptr);
    std::string said = printed != nullptr ? printed : "";
    g_free(printed);
    GstAudioPlayerFactory* owner = probe->owner;
    // The factory was destroyed, dropped this probe, or already settled through the timeout.
    if (owner == nullptr) return;
    // Cancelled before settling, so that the timeout cannot answer a second time.
    owner->scheduler_.cancel(probe->timeout);
    owner->probe_.reset();
    GSubprocess* process = G_SUBPROCESS(source);
    if (!waited || !g_subprocess_get_if_exited(process)) {
      // Killed (a crash while it probed the outputs): the same probe would
      // bring the window down, so nothing is heard.
      owner->settle(false);
      return;
    }
    int code = g_subprocess_get_exit_status(process);
    if (code == kAudioOutputFound) {
      // Its first line names the output's sink (without one the automatic
      // sink is used); the lines after, the plugin files a player needs.
      std::vector<std::string> lines;
      // A last line without a newline counts too: "pulsesink\n/a/x.so" is cut at 9, and the second
      // line starts at 10.
      for (std::size_t at = 0; at < said.size();) {
        std::size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        lines.push_back(said.substr(at, end - at));
        at = end + 1;
      }
      std::string sink = lines.empty() ? std::string() : lines.front();
      // An implausible name is dropped, and the plugin files with it, since the loop below does
      // not run without a sink.
      if (!plausibleSinkName(sink)) sink.clear();
      std::vector<std::string> plugins;
      for (std::size_t i = 1; i < lines.size() && !sink.empty(); ++i) {
        const std::string& file = lines[i];
        // All or nothing: one unusable path empties the list, because a partial one could leave a
        // player short of an element. With an empty list GStreamer starts the ordinary way.
        if (!g_path_is_absolute(file.c_str()) || !endsWith(file, ".so") ||
            !g_file_test(file.c_str(), G_FILE_TEST_IS_REGULAR)) {
          plugins.clear();
          break;
        }
        plugins.push_back(file);
      }
      // Stored before settling, because whoever receives the answer may call create(), which reads
      // it.
      owner->pluginFiles_ = std::move(plugins);
      owner->settle(true, sink);
    } else if (code == kAudioOutputNone) {
      owner->settle(false);
    } else {
      // Any other code: the program could not tell; GStreamer is asked here.
      owner->probeInProcess();
    }
  }
  ~Probe() {
    if (process != nullptr) g_object_unref(process);
  }
};

GstAudioPlayerFactory::GstAudioPlayerFactory(rt::Scheduler& scheduler, std::string audioSink, std::string probeProgram,
                                             rt::Millis probeTimeout)
    : scheduler_(scheduler),
      audioSink_(std::move(audioSink)),
      probeProgram_(std::move(probeProgram)),
      probeTimeout_(probeTimeout) {}

// Also detaches a running probe, so that its callback does not touch the destroyed factory.
GstAudioPlayerFactory::~GstAudioPlayerFactory() { dropAnswer(); }

void GstAudioPlayerFactory::forgetOutput() {
  // An output found stays (its players fall silent if it goes); a probe
  // under way goes on.
  if (!hasOutput_.has_value() || *hasOutput_) return;
  dropAnswer();
  // With the program, look again now in the background, so that the answer
  // is there by the next play; in process, at the next play.
  if (!probeProgram_.empty()) findOutput().ignore();
}

void GstAudioPlayerFactory::dropAnswer() {
  hasOutput_.reset();
  found_.reset();
  if (probe_) {
    // The callback still comes when the program ends; without an owner it only cleans up. The
    // program itself is left to finish.
    probe_->owner = nullptr;
    scheduler_.cancel(probe_->timeout);
    probe_.reset();
  }
  if (finding_) {
    // Waiting callers hear "no output" rather than nothing.
    finding_->setValue(false);
    finding_.reset();
  }
}

void GstAudioPlayerFactory::probeInProcess() {
  // Started without a plugin list, which then holds for the whole process: create() cannot narrow
  // it afterwards.
  ensureGstreamer();
  GstElement* sink = gst_element_factory_make(audioSink_.c_str(), nullptr);
  if (sink == nullptr) {
    settle(false);
    return;
  }
  gst_object_ref_sink(sink);
  std::string output = autoSinkOutput(sink);
  gst_object_unref(sink);
  settle(!output.empty(), output);
}

// Records the result before completing the promise, so that code woken by it already sees the
// answer. An empty sink name makes create() use audioSink_.
void GstAudioPlayerFactory::settle(bool output, const std::string& sink) {
  hasOutput_ = output;
  outputSink_ = output ? sink : std::string();
  if (finding_) {
    finding_->setValue(output);
    finding_.reset();
  }
}

rt::Future<bool> GstAudioPlayerFactory::findOutput() {
  if (hasOutput_) return rt::makeReadyFuture(scheduler_, *hasOutput_);
  // A search under way is shared, so several callers cause one probe.
  if (found_ && (finding_ || probe_)) return *found_;
  finding_.emplace(scheduler_);
  found_ = finding_->future();
  rt::Future<bool> answer = *found_;
  // Only the automatic sink needs a search. A sink named outright is taken as present, and
  // create() throws if it is not.
  if (audioSink_ != "autoaudiosink") {
    settle(true);
    return answer;
  }
  GSubprocess* process = nullptr;
  if (!probeProgram_.empty()) {
    const char* argv[] = {probeProgram_.c_str(), nullptr};
    process = g_subprocess_newv(argv, static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                                                     G_SUBPROCESS_FLAGS_STDERR_SILENCE),
                                nullptr);
  }
  // Also the way out when the program could not be started.
  if (process == nullptr) {
    probeInProcess();
    return answer;
  }
  probe_ = std::make_shared<Probe>();
  probe_->owner = this;
  probe_->process = process;
  // A probe that hangs (an output that never answers) counts as no output.
  probe_->timeout = scheduler_.schedule(probeTimeout_, [this, probe = probe_] {
    if (probe->owner == nullptr) return;
    g_subprocess_force_exit(probe->process);
    // Killing the program still triggers finished(); the cleared owner keeps it from settling
    // again.
    probe->owner = nullptr;
    probe_.reset();
    settle(false);
  });
  g_subprocess_communicate_utf8_async(process, nullptr, nullptr, &Probe::finished,
                                      new std::shared_ptr<Probe>(probe_));
  return answer;
}

std::unique_ptr<AudioPlayer> GstAudioPlayerFactory::create() {
  // The files matter only if GStreamer has not started yet. Before findOutput() has answered, the
  // list is empty.
  ensureGstreamer(pluginFiles_);
  if (!outputSink_.empty()) {
    try {
      return std::make_unique<GstAudioPlayer>(scheduler_, outputSink_);
    } catch (const std::runtime_error&) {
      // Not installed here after all: the automatic sink finds it.
      outputSink_.clear();
    }
  }
  return std::make_unique<GstAudioPlayer>(scheduler_, audioSink_);
}

// Writes each call to the factory's log, such as "seek 0" with the position in microseconds. It
// holds a reference to the factory, which must outlive it.
class FakeAudioPlayer : public AudioPlayer {
 public:
  explicit FakeAudioPlayer(FakeAudioPlayerFactory& factory) : factory_(factory), log_(factory.log) {}
  rt::Future<void> setSource(const std::string& assetKey) override {
    log_->calls.push_back("setSource " + assetKey);
    if (factory_.holdLoads) {
      // The promise stays with the factory, so the load ends when completeLoads() is called.
      factory_.held_.emplace_back(factory_.scheduler_);
      return factory_.held_.back().future();
    }
    return rt::makeReadyFuture(factory_.scheduler_);
  }
  rt::Future<void> seek(rt::Micros position) override {
    log_->calls.push_back("seek " + std::to_string(position.count()));
    return rt::makeReadyFuture(factory_.scheduler_);
  }
  rt::Future<void> resume() override {
    log_->calls.push_back("resume");
    if (factory_.failResume) {
      return rt::makeFailedFuture<void>(factory_.scheduler_,
                                        std::make_exception_ptr(std::runtime_error("no audio output")));
    }
    return rt::makeReadyFuture(factory_.scheduler_);
  }
  bool sounding() const override { return factory_.sounding; }

 private:
  FakeAudioPlayerFactory& factory_;
  std::shared_ptr<FakeAudioPlayerFactory::Log> log_;
};

std::unique_ptr<AudioPlayer> FakeAudioPlayerFactory::create() {
  ++created;
  return std::make_unique<FakeAudioPlayer>(*this);
}

void FakeAudioPlayerFactory::completeLoads(bool fail) {
  // Taken out first, so that a load begun in response to a completion waits for the next call
  // instead of growing the vector being walked.
  auto held = std::move(held_);
  held_.clear();
  for (auto& promise : held) {
    if (fail) {
      promise.setException(std::runtime_error("cannot load"));
    } else {
      promise.setValue();
    }
  }
}

}  // namespace zepo::shell
