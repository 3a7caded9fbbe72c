// Players for short asset sounds, and the fakes tests use.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/rt/future.hpp"
#include "app/rt/scheduler.hpp"

typedef struct _GstElement GstElement;

namespace zepo::shell {

// The file a GStreamer player plays for an asset key: the FLAC twin beside an
// .m4a asset when there is one (the AAC decoder alone would keep some 40 MiB
// of libraries resident for the rest of the run), else the asset itself.
std::string playableSoundFile(const std::string& assetKey);

// One sound. After playback ends the source stays loaded, so the sound can be
// replayed with a seek and a resume.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // Loads an asset (by asset key); fails when it cannot be loaded.
  virtual rt::Future<void> setSource(const std::string& assetKey) = 0;
  virtual rt::Future<void> seek(rt::Micros position) = 0;
  virtual rt::Future<void> resume() = 0;
};

class AudioPlayerFactory {
 public:
  virtual ~AudioPlayerFactory() = default;
  virtual std::unique_ptr<AudioPlayer> create() = 0;
};

// A GStreamer pipeline per sound, driven from the GLib main loop: a FLAC file
// through its parser and decoder alone, anything else through a playbin.
class GstAudioPlayer : public AudioPlayer {
 public:
  // `audioSink`: the element factory of the output ("autoaudiosink"; tests
  // use "fakesink", which then plays as fast as it can).
  GstAudioPlayer(rt::Scheduler& scheduler, std::string audioSink);
  ~GstAudioPlayer() override;
  GstAudioPlayer(const GstAudioPlayer&) = delete;
  GstAudioPlayer& operator=(const GstAudioPlayer&) = delete;

  rt::Future<void> setSource(const std::string& assetKey) override;
  rt::Future<void> seek(rt::Micros position) override;
  rt::Future<void> resume() override;

  // Length of the loaded sound, when known.
  std::optional<rt::Micros> duration() const;
  // How many times playback reached the end.
  int endedCount() const { return ended_; }

 private:
  friend struct GstAudioPlayerBus;
  void handleMessage(void* message);
  void failLoad(const std::string& message);
  GstElement* makeSink() const;
  void dropPipeline();
  rt::Future<void> noSource() const;

  rt::Scheduler& scheduler_;
  std::string audioSink_;
  GstElement* pipeline_ = nullptr;
  unsigned busWatch_ = 0;
  std::optional<rt::Promise<void>> loading_;
  int ended_ = 0;
};

class GstAudioPlayerFactory : public AudioPlayerFactory {
 public:
  explicit GstAudioPlayerFactory(rt::Scheduler& scheduler, std::string audioSink = "autoaudiosink");
  std::unique_ptr<AudioPlayer> create() override;

 private:
  rt::Scheduler& scheduler_;
  std::string audioSink_;
};

// Records calls; loads complete at once unless `holdLoads` keeps them open
// until completeLoads() (tests).
class FakeAudioPlayerFactory : public AudioPlayerFactory {
 public:
  struct Log {
    std::vector<std::string> calls;  // "setSource <key>", "seek <us>", "resume"
  };
  explicit FakeAudioPlayerFactory(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  std::unique_ptr<AudioPlayer> create() override;

  // Completes every held load, with an error when `fail`.
  void completeLoads(bool fail = false);

  bool holdLoads = false;
  bool failResume = false;
  int created = 0;
  std::shared_ptr<Log> log = std::make_shared<Log>();

 private:
  friend class FakeAudioPlayer;
  rt::Scheduler& scheduler_;
  std::vector<rt::Promise<void>> held_;
};

}  // namespace zepo::shell
