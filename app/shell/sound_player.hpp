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
  // True while the sound is being heard (dropping the player would cut it).
  virtual bool sounding() const = 0;
};

class AudioPlayerFactory {
 public:
  virtual ~AudioPlayerFactory() = default;
  // Throws when no player can be made (no audio output).
  virtual std::unique_ptr<AudioPlayer> create() = 0;
  // Forgets what the factory learnt about the audio output: the next create()
  // looks again (an output may have appeared since).
  virtual void forgetOutput() {}
};

// A GStreamer pipeline per sound, driven from the GLib main loop: a FLAC file
// through its parser and decoder alone, anything else through a playbin.
// Between plays the pipeline rests in READY: its streaming thread, decoder
// state and output stream are let go, and a play starts it again from the
// beginning of the file.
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
  bool sounding() const override { return pipeline_ != nullptr && !resting_; }

  // Length of the loaded sound, when known (read when the load completes).
  std::optional<rt::Micros> duration() const { return duration_; }
  // How many times playback reached the end.
  int endedCount() const { return ended_; }

 private:
  friend struct GstAudioPlayerBus;
  void handleMessage(void* message);
  void failLoad(const std::string& message);
  GstElement* makeSink() const;
  void dropPipeline();
  rt::Future<void> noSource() const;
  void loaded();
  void rest();

  rt::Scheduler& scheduler_;
  std::string audioSink_;
  GstElement* pipeline_ = nullptr;
  unsigned busWatch_ = 0;
  std::optional<rt::Promise<void>> loading_;
  std::optional<rt::Micros> duration_;
  bool resting_ = false;
  int ended_ = 0;
};

// Makes GstAudioPlayers. With "autoaudiosink" it first asks, once, whether
// the sink finds a usable output: where it finds none it would play into a
// fake sink, so nothing could be heard, and create() throws instead of
// building pipelines and loading their decoders for silence.
class GstAudioPlayerFactory : public AudioPlayerFactory {
 public:
  explicit GstAudioPlayerFactory(rt::Scheduler& scheduler, std::string audioSink = "autoaudiosink");
  std::unique_ptr<AudioPlayer> create() override;
  void forgetOutput() override { hasOutput_.reset(); }

  // Whether the sink reaches an audio output (asked at most once until
  // forgetOutput()).
  bool hasOutput();

 private:
  rt::Scheduler& scheduler_;
  std::string audioSink_;
  std::optional<bool> hasOutput_;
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
  void forgetOutput() override { ++forgotten; }

  // Completes every held load, with an error when `fail`.
  void completeLoads(bool fail = false);

  bool holdLoads = false;
  bool failResume = false;
  // What every player's sounding() answers.
  bool sounding = false;
  // create() throws while true (no audio output).
  bool noOutput = false;
  int forgotten = 0;
  int created = 0;
  std::shared_ptr<Log> log = std::make_shared<Log>();

 private:
  friend class FakeAudioPlayer;
  rt::Scheduler& scheduler_;
  std::vector<rt::Promise<void>> held_;
};

}  // namespace zepo::shell
