/*
 * Plays short sounds by key, with one loaded player for each key. A request checks the mute
 * preference, takes a player from the map of ready ones or from the map of loads under way or
 * failed, then rewinds and resumes it. The free functions act on one process-wide board, either an
 * installed one or a default built when first needed. The first request for that board also
 * registers a memory releaser, which drops idle players unless a usage handle is still held.
 */
#include "app/shell/sounds.hpp"

#include "app/rt/glib_scheduler.hpp"
#include "app/shell/preferences.hpp"
#include "app/shell/reactions.hpp"
#include "app/ui/effects.hpp"

namespace zepo::shell {
namespace {
SoundBoard* installed = nullptr;
SoundBoard* made = nullptr;  // the default board, once made

// Held by the screens that play sounds while they are mounted.
const std::shared_ptr<const int>& soundPlayersUse() {
  static const auto use = std::make_shared<const int>(0);
  return use;
}

// The static handle counts as one owner, so a use count of 2 or more means that a screen still
// holds one. The board pointers are read directly because soundBoard() would build the default
// board just to empty it.
void releaseSoundPlayers() {
  if (soundPlayersUse().use_count() > 1) return;
  if (SoundBoard* board = installed != nullptr ? installed : made) board->release();
}
}  // namespace

std::string_view soundEffectAsset(SoundEffect effect) {
  switch (effect) {
    case SoundEffect::taking: return "audio/sfx/taking.m4a";
    case SoundEffect::playing: return "audio/sfx/playing.m4a";
    case SoundEffect::tap: return "audio/sfx/tap.m4a";
    case SoundEffect::kot: return "audio/sfx/kot.m4a";
    case SoundEffect::gKot: return "audio/sfx/g-kot.m4a";
  }
  return "";
}

SoundBoard::PlayerFuture SoundBoard::playerFor(const std::string& key, const std::string& asset) {
  if (auto ready = players_.find(key); ready != players_.end()) {
    return rt::makeReadyFuture(scheduler_, ready->second);
  }
  if (auto pending = loading_.find(key); pending != loading_.end()) return pending->second;

  // A failed load stays in place: later requests get the same failure and
  // stay silent rather than building a new player each time.
  PlayerFuture load;
  try {
    load = factory_.findOutput().then([this, token = lifetime_.token(), key, asset](bool output) -> PlayerFuture {
      // Nothing could be heard: no player, and the sound stays silent.
      if (!output) throw std::runtime_error("no audio output");
      // The board may have been destroyed while the output was being looked for, so the token is
      // checked before factory_ is reached through this.
      if (!token.alive()) throw std::runtime_error("sound board gone");
      std::shared_ptr<AudioPlayer> player(factory_.create());
      return player->setSource(asset).then([this, token, key, player]() -> std::shared_ptr<AudioPlayer> {
        if (token.alive()) {
          players_[key] = player;
          loading_.erase(key);
        }
        return player;
      });
    });
  } catch (...) {
    load = rt::makeFailedFuture<std::shared_ptr<AudioPlayer>>(scheduler_, std::current_exception());
  }
  load.ignore();
  loading_[key] = load;
  return load;
}

rt::Future<void> SoundBoard::start(const std::string& key, const std::string& asset) {
  return playerFor(key, asset)
      .then([](const std::shared_ptr<AudioPlayer>& player) {
        // A sound that has played stands at its end, hence the seek to 0 before each resume. The
        // inner lambda holds the player, so a release() during the seek cannot destroy it before
        // resume() is called.
        return player->seek(rt::Micros(0)).then([player] { return player->resume(); });
      })
      .onError([](std::exception_ptr) {});
}

rt::Future<void> SoundBoard::play(SoundEffect effect) {
  if (isSoundMuted()) return rt::makeReadyFuture(scheduler_);
  std::string asset(soundEffectAsset(effect));
  // The prefix keeps effect keys apart from the sticker codes in the same maps: the tap is
  // "sfx:audio/sfx/tap.m4a". prepare() must build the same key, or its player would not be found
  // here.
  return start("sfx:" + asset, asset);
}

void SoundBoard::prepare(SoundEffect effect) {
  if (isSoundMuted()) return;
  std::string asset(soundEffectAsset(effect));
  playerFor("sfx:" + asset, asset).ignore();
}

void SoundBoard::playSticker(std::string_view code) {
  if (isSoundMuted()) return;
  const StickerDef* sticker = stickerDefFor(code);
  if (sticker == nullptr) return;
  start(std::string(code), std::string(sticker->sound)).ignore();
}

void SoundBoard::release() {
  for (auto it = players_.begin(); it != players_.end();) it = it->second->sounding() ? std::next(it) : players_.erase(it);
  // A load still pending stays, and puts its player into players_ when it completes; erasing it
  // would let the next request start a second load of the same sound.
  for (auto it = loading_.begin(); it != loading_.end();) it = it->second.ready() ? loading_.erase(it) : std::next(it);
  factory_.forgetOutput();
}

SoundBoard& soundBoard() {
  // The players a match made go with it: a match's screen left for good
  // releases them (the next match makes its own at their first play).
  static const bool registered = (ui::addMemoryReleaser(&releaseSoundPlayers), true);
  (void)registered;
  if (installed != nullptr) return *installed;
  // Built in this order and destroyed in reverse, so the scheduler and the factory outlive the
  // board that refers to them. An installed board returns above, before any of them is made.
  static rt::GlibScheduler scheduler;
  static GstAudioPlayerFactory factory(scheduler, "autoaudiosink", audioProbeProgram());
  static SoundBoard board(scheduler, factory);
  made = &board;
  return board;
}

SoundBoard* setSoundBoard(SoundBoard* board) {
  SoundBoard* previous = installed;
  installed = board;
  return previous;
}

std::shared_ptr<const void> keepSoundPlayers() { return soundPlayersUse(); }

rt::Future<void> playTakingSound() { return soundBoard().play(SoundEffect::taking); }
rt::Future<void> playPlayingSound() { return soundBoard().play(SoundEffect::playing); }
rt::Future<void> playTapSound() { return soundBoard().play(SoundEffect::tap); }
void prepareTapSound() { soundBoard().prepare(SoundEffect::tap); }
rt::Future<void> playKotSound() { return soundBoard().play(SoundEffect::kot); }
rt::Future<void> playGKotSound() { return soundBoard().play(SoundEffect::gKot); }
void playStickerSound(std::string_view code) { soundBoard().playSticker(code); }

}  // namespace zepo::shell
