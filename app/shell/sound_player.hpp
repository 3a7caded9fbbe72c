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

// The file a GStreamer player plays for an asset key: the WAV twin beside an
// .m4a asset when there is one (the AAC decoder alone would keep some 40 MiB
// of libraries resident for the rest of the run, a FLAC parser and decoder
// some 1.5 MiB), else the asset itself.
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
  // Completes with whether a sound played can be heard (an audio output
  // exists); asked before the first create(), and again after forgetOutput().
  virtual rt::Future<bool> findOutput() = 0;
  virtual std::unique_ptr<AudioPlayer> create() = 0;
  // Forgets that findOutput() found no output (one may have appeared since).
  virtual void forgetOutput() {}
};

// A GStreamer pipeline per sound, driven from the GLib main loop: a WAV file
// from the application's own source straight into the output, anything else
// through a playbin.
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
  bool sounding() const override { return playing_; }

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

  rt::Scheduler& scheduler_;
  std::string audioSink_;
  GstElement* pipeline_ = nullptr;
  unsigned busWatch_ = 0;
  std::optional<rt::Promise<void>> loading_;
  std::optional<rt::Micros> duration_;
  bool playing_ = false;
  int ended_ = 0;
};

// The program that tells whether autoaudiosink reaches an output
// (zepo-audio-probe beside the running executable).
std::string audioProbeProgram();

// Makes GstAudioPlayers. With "autoaudiosink", findOutput() asks whether the
// sink finds a usable output: where it finds none it would play into a fake
// sink, so nothing could be heard and no player is made. It asks the probe
// program, in a process of its own, so that a window without an output never
// loads GStreamer and the sink's candidates (each output's libraries); without
// the program, or when the program cannot tell, it asks GStreamer in process.
// Where an output is found, the players are made with the sink that output
// is (the probe's answer, e.g. "pulsesink"): an automatic sink in each player
// would try the outputs again and load every one's libraries. Where the probe
// also names the plugin files a WAV player needs, GStreamer is started with
// those alone (not the list of every installed plugin): .m4a sounds without
// their WAV twin then stay silent.
class GstAudioPlayerFactory : public AudioPlayerFactory {
 public:
  // How long the probe program may take before the answer is "no output".
  static constexpr rt::Millis kProbeTimeout{10'000};

  // `probeProgram`: empty for in-process probing only.
  explicit GstAudioPlayerFactory(rt::Scheduler& scheduler, std::string audioSink = "autoaudiosink",
                                 std::string probeProgram = {}, rt::Millis probeTimeout = kProbeTimeout);
  ~GstAudioPlayerFactory() override;
  GstAudioPlayerFactory(const GstAudioPlayerFactory&) = delete;
  GstAudioPlayerFactory& operator=(const GstAudioPlayerFactory&) = delete;

  rt::Future<bool> findOutput() override;
  std::unique_ptr<AudioPlayer> create() override;
  // Forgets a "no output" answer, and asks the probe program again at once.
  void forgetOutput() override;
  // The element factory create() makes players with: the output found, else
  // the sink given.
  const std::string& playerSink() const { return outputSink_.empty() ? audioSink_ : outputSink_; }

 private:
  struct Probe;
  void settle(bool output, const std::string& sink = {});
  void dropAnswer();
  void probeInProcess();

  rt::Scheduler& scheduler_;
  std::string audioSink_;
  std::string probeProgram_;
  rt::Millis probeTimeout_;
  std::string outputSink_;  // the sink of the output found, when known
  // The plugin files the probe program named for the players: GStreamer,
  // started by the first player, loads these alone.
  std::vector<std::string> pluginFiles_;
  std::optional<bool> hasOutput_;
  std::optional<rt::Promise<bool>> finding_;
  std::optional<rt::Future<bool>> found_;
  std::shared_ptr<Probe> probe_;
};

// Records calls; loads complete at once unless `holdLoads` keeps them open
// until completeLoads() (tests).
class FakeAudioPlayerFactory : public AudioPlayerFactory {
 public:
  struct Log {
    std::vector<std::string> calls;  // "setSource <key>", "seek <us>", "resume"
  };
  explicit FakeAudioPlayerFactory(rt::Scheduler& scheduler) : scheduler_(scheduler) {}
  rt::Future<bool> findOutput() override { return rt::makeReadyFuture(scheduler_, !noOutput); }
  std::unique_ptr<AudioPlayer> create() override;
  void forgetOutput() override { ++forgotten; }

  // Completes every held load, with an error when `fail`.
  void completeLoads(bool fail = false);

  bool holdLoads = false;
  bool failResume = false;
  // What every player's sounding() answers.
  bool sounding = false;
  // findOutput() answers false while true.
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
