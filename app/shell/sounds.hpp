// The application's short sound effects and the sticker sounds.
//
// Each sound has one player, created at its first use and kept until the
// screen it played on is left (ui::releaseFreedMemory, once no screen keeps
// them: keepSoundPlayers), unless it is still heard then; concurrent first requests share one load. Nothing plays, and no
// player is created, while the sound preference says muted. Failures are
// swallowed: the sound is simply not heard, and stays unheard until the next
// release (a missing audio output is looked for again then).
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/rt/future.hpp"
#include "app/rt/lifetime.hpp"
#include "app/shell/sound_player.hpp"

namespace zepo::shell {

enum class SoundEffect { taking, playing, tap, kot, gKot };

// "audio/sfx/taking.m4a", ...
std::string_view soundEffectAsset(SoundEffect effect);

class SoundBoard {
 public:
  SoundBoard(rt::Scheduler& scheduler, AudioPlayerFactory& factory) : scheduler_(scheduler), factory_(factory) {}

  // Completes when the effect has started or been skipped; never fails.
  rt::Future<void> play(SoundEffect effect);
  // Loads the effect's player (finding the audio output first) without
  // playing it, so that its first play only starts it; nothing while muted.
  void prepare(SoundEffect effect);
  // Starts a sticker's sound in the background; an unknown code does nothing.
  void playSticker(std::string_view code);

  // Ready players (effects and stickers).
  std::size_t playerCount() const { return players_.size(); }

  // Drops the players not heard now and the failed loads; the factory looks
  // for an audio output again at the next play.
  void release();

 private:
  using PlayerFuture = rt::Future<std::shared_ptr<AudioPlayer>>;
  PlayerFuture playerFor(const std::string& key, const std::string& asset);
  rt::Future<void> start(const std::string& key, const std::string& asset);

  rt::Scheduler& scheduler_;
  AudioPlayerFactory& factory_;
  std::map<std::string, std::shared_ptr<AudioPlayer>> players_;
  std::map<std::string, PlayerFuture> loading_;
  rt::Lifetime lifetime_;
};

// The process-wide board: the installed one, else one over GStreamer's
// default audio output on the default main loop.
SoundBoard& soundBoard();
// While a handle lives (a match's screen is mounted), a screen left for good
// elsewhere (a hand's end rebuilding much of the table) keeps the board's
// players and the audio output it found.
std::shared_ptr<const void> keepSoundPlayers();
// Installs a board (nullptr restores the default); returns the previous one.
SoundBoard* setSoundBoard(SoundBoard* board);

rt::Future<void> playTakingSound();
rt::Future<void> playPlayingSound();
rt::Future<void> playTapSound();
// Loads the tap sound ahead of its first play (see SoundBoard::prepare).
void prepareTapSound();
rt::Future<void> playKotSound();
rt::Future<void> playGKotSound();
void playStickerSound(std::string_view code);

}  // namespace zepo::shell
