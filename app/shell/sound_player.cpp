#include "app/shell/sound_player.hpp"

#include <stdexcept>
#include <string_view>

#include <gst/gst.h>

#include "app/shell/assets.hpp"

namespace zepo::shell {

struct GstAudioPlayerBus {
  static gboolean onMessage(GstBus*, GstMessage* message, gpointer data) {
    static_cast<GstAudioPlayer*>(data)->handleMessage(message);
    return G_SOURCE_CONTINUE;
  }
};

namespace {
void ensureGstreamer() {
  static const bool ready = [] {
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
      std::string message = error != nullptr ? error->message : "GStreamer cannot start";
      g_clear_error(&error);
      throw std::runtime_error(message);
    }
    return true;
  }();
  (void)ready;
}
}  // namespace

std::string playableSoundFile(const std::string& assetKey) {
  std::string path = assetFile(assetKey);
  constexpr std::string_view kAac = ".m4a";
  if (path.size() > kAac.size() && path.compare(path.size() - kAac.size(), kAac.size(), kAac) == 0) {
    std::string flac = path.substr(0, path.size() - kAac.size()) + ".flac";
    if (g_file_test(flac.c_str(), G_FILE_TEST_IS_REGULAR)) return flac;
  }
  return path;
}

GstAudioPlayer::GstAudioPlayer(rt::Scheduler& scheduler, std::string audioSink) : scheduler_(scheduler) {
  ensureGstreamer();
  playbin_ = gst_element_factory_make("playbin", nullptr);
  if (playbin_ == nullptr) throw std::runtime_error("GStreamer has no playbin");
  gst_object_ref_sink(playbin_);
  GstElement* sink = gst_element_factory_make(audioSink.c_str(), nullptr);
  if (sink == nullptr) throw std::runtime_error("GStreamer has no " + audioSink);
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(sink), "sync") != nullptr && audioSink == "fakesink") {
    g_object_set(sink, "sync", FALSE, nullptr);
  }
  g_object_set(playbin_, "audio-sink", sink, nullptr);
  // Sound effects have no picture and no subtitles.
  GstElement* noVideo = gst_element_factory_make("fakesink", nullptr);
  if (noVideo != nullptr) g_object_set(playbin_, "video-sink", noVideo, nullptr);
  GstBus* bus = gst_element_get_bus(playbin_);
  busWatch_ = gst_bus_add_watch(bus, &GstAudioPlayerBus::onMessage, this);
  gst_object_unref(bus);
}

GstAudioPlayer::~GstAudioPlayer() {
  if (busWatch_ != 0) g_source_remove(busWatch_);
  if (playbin_ != nullptr) {
    gst_element_set_state(playbin_, GST_STATE_NULL);
    gst_object_unref(playbin_);
  }
  if (loading_) loading_->setException(std::runtime_error("player disposed"));
}

rt::Future<void> GstAudioPlayer::setSource(const std::string& assetKey) {
  if (loading_) loading_->setException(std::runtime_error("replaced by another source"));
  loading_.emplace(scheduler_);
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
  if (!g_file_test(path.c_str(), G_FILE_TEST_IS_REGULAR)) {
    g_free(uri);
    failLoad("missing asset " + assetKey);
    return done;
  }
  gst_element_set_state(playbin_, GST_STATE_NULL);
  g_object_set(playbin_, "uri", uri, nullptr);
  g_free(uri);
  GstStateChangeReturn change = gst_element_set_state(playbin_, GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_FAILURE) {
    failLoad("cannot load " + assetKey);
  } else if (change == GST_STATE_CHANGE_SUCCESS || change == GST_STATE_CHANGE_NO_PREROLL) {
    loading_->setValue();
    loading_.reset();
  }
  return done;
}

rt::Future<void> GstAudioPlayer::seek(rt::Micros position) {
  gint64 at = static_cast<gint64>(position.count()) * GST_USECOND;
  if (!gst_element_seek_simple(playbin_, GST_FORMAT_TIME,
                               static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), at)) {
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error("seek refused")));
  }
  return rt::makeReadyFuture(scheduler_);
}

rt::Future<void> GstAudioPlayer::resume() {
  if (gst_element_set_state(playbin_, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    return rt::makeFailedFuture<void>(scheduler_, std::make_exception_ptr(std::runtime_error("cannot play")));
  }
  return rt::makeReadyFuture(scheduler_);
}

std::optional<rt::Micros> GstAudioPlayer::duration() const {
  gint64 length = 0;
  if (!gst_element_query_duration(playbin_, GST_FORMAT_TIME, &length) || length <= 0) return std::nullopt;
  return rt::Micros(length / GST_USECOND);
}

void GstAudioPlayer::failLoad(const std::string& message) {
  if (!loading_) return;
  loading_->setException(std::runtime_error(message));
  loading_.reset();
}

void GstAudioPlayer::handleMessage(void* raw) {
  auto* message = static_cast<GstMessage*>(raw);
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (loading_) {
        loading_->setValue();
        loading_.reset();
      }
      break;
    case GST_MESSAGE_ERROR: {
      GError* error = nullptr;
      gst_message_parse_error(message, &error, nullptr);
      std::string text = error != nullptr ? error->message : "playback error";
      g_clear_error(&error);
      failLoad(text);
      gst_element_set_state(playbin_, GST_STATE_READY);
      break;
    }
    case GST_MESSAGE_EOS:
      // Stop at the end but keep the source loaded for the next replay.
      ++ended_;
      gst_element_set_state(playbin_, GST_STATE_PAUSED);
      break;
    default:
      break;
  }
}

GstAudioPlayerFactory::GstAudioPlayerFactory(rt::Scheduler& scheduler, std::string audioSink)
    : scheduler_(scheduler), audioSink_(std::move(audioSink)) {}

std::unique_ptr<AudioPlayer> GstAudioPlayerFactory::create() {
  return std::make_unique<GstAudioPlayer>(scheduler_, audioSink_);
}

class FakeAudioPlayer : public AudioPlayer {
 public:
  explicit FakeAudioPlayer(FakeAudioPlayerFactory& factory) : factory_(factory), log_(factory.log) {}
  rt::Future<void> setSource(const std::string& assetKey) override {
    log_->calls.push_back("setSource " + assetKey);
    if (factory_.holdLoads) {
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

 private:
  FakeAudioPlayerFactory& factory_;
  std::shared_ptr<FakeAudioPlayerFactory::Log> log_;
};

std::unique_ptr<AudioPlayer> FakeAudioPlayerFactory::create() {
  ++created;
  return std::make_unique<FakeAudioPlayer>(*this);
}

void FakeAudioPlayerFactory::completeLoads(bool fail) {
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
