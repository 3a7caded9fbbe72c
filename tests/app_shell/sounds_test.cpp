#include <gtest/gtest.h>

#include <algorithm>

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/preferences.hpp"
#include "app/shell/sounds.hpp"
#include "app/ui/effects.hpp"

namespace zepo::shell {
namespace {

class SoundsTest : public ::testing::Test {
 protected:
  SoundsTest() : store_(scheduler_), preference_(scheduler_, store_), factory_(scheduler_), board_(scheduler_, factory_) {
    registerSoundPreference(&preference_);
    previous_ = setSoundBoard(&board_);
  }
  ~SoundsTest() override {
    setSoundBoard(previous_);
    registerSoundPreference(nullptr);
    scheduler_.runUntilIdle();
  }

  rt::VirtualScheduler scheduler_;
  platform::MemoryPreferenceStore store_;
  SoundPreference preference_;
  FakeAudioPlayerFactory factory_;
  SoundBoard board_;
  SoundBoard* previous_ = nullptr;
};

TEST_F(SoundsTest, MutedCreatesNoPlayer) {
  preference_.setMuted(true).ignore();
  auto done = playKotSound();
  playStickerSound("sticker:kot");
  scheduler_.runUntilIdle();
  EXPECT_TRUE(done.succeeded());
  EXPECT_EQ(factory_.created, 0);
  EXPECT_TRUE(factory_.log->calls.empty());
}

TEST_F(SoundsTest, EachEffectHasOnePlayerAndReplaysWithSeekAndResume) {
  const std::pair<rt::Future<void> (*)(), const char*> effects[] = {
      {playTakingSound, "audio/sfx/taking.m4a"}, {playPlayingSound, "audio/sfx/playing.m4a"},
      {playTapSound, "audio/sfx/tap.m4a"},       {playKotSound, "audio/sfx/kot.m4a"},
      {playGKotSound, "audio/sfx/g-kot.m4a"},
  };
  for (auto [play, asset] : effects) {
    SCOPED_TRACE(asset);
    factory_.log->calls.clear();
    int before = factory_.created;
    auto first = play();
    scheduler_.runUntilIdle();
    auto second = play();
    scheduler_.runUntilIdle();
    EXPECT_TRUE(first.succeeded() && second.succeeded());
    EXPECT_EQ(factory_.created - before, 1);
    EXPECT_EQ(factory_.log->calls, (std::vector<std::string>{"setSource " + std::string(asset), "seek 0", "resume",
                                                              "seek 0", "resume"}));
  }
  EXPECT_EQ(board_.playerCount(), 5u);
}

TEST_F(SoundsTest, TwoRequestsDuringTheFirstLoadShareOnePlayer) {
  factory_.holdLoads = true;
  auto a = playTapSound();
  auto b = playTapSound();
  scheduler_.runUntilIdle();
  EXPECT_EQ(factory_.created, 1);
  EXPECT_FALSE(a.ready());
  factory_.completeLoads();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(a.succeeded() && b.succeeded());
  EXPECT_EQ(factory_.created, 1);
  const auto& calls = factory_.log->calls;
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "setSource audio/sfx/tap.m4a"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "seek 0"), 2);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "resume"), 2);
}

TEST_F(SoundsTest, FailuresStaySilent) {
  factory_.holdLoads = true;
  auto a = playKotSound();
  scheduler_.runUntilIdle();
  factory_.completeLoads(/*fail=*/true);
  scheduler_.runUntilIdle();
  EXPECT_TRUE(a.succeeded());  // swallowed
  // A failed load stays: a later request gets the same failure, no new player.
  auto b = playKotSound();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(b.succeeded());
  EXPECT_EQ(factory_.created, 1);
  EXPECT_EQ(board_.playerCount(), 0u);

  factory_.holdLoads = false;
  factory_.failResume = true;
  auto c = playGKotSound();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(c.succeeded());
}

TEST_F(SoundsTest, StickerSounds) {
  playStickerSound("sticker:unknown");
  playStickerSound("nice");
  scheduler_.runUntilIdle();
  EXPECT_EQ(factory_.created, 0);
  EXPECT_EQ(board_.playerCount(), 0u);

  playStickerSound("sticker:haath_bandh");
  playStickerSound("sticker:haath_bandh");
  scheduler_.runUntilIdle();
  EXPECT_EQ(factory_.created, 1);
  EXPECT_EQ(factory_.log->calls.front(), "setSource audio/stickers/haath-bandh.m4a");
  EXPECT_EQ(std::count(factory_.log->calls.begin(), factory_.log->calls.end(), "resume"), 2);
}

// Where nothing can be heard no player is made; the answer holds until the
// next release, which asks again.
TEST_F(SoundsTest, NoAudioOutputMakesNoPlayerUntilTheNextRelease) {
  factory_.noOutput = true;
  auto silent = playKotSound();
  playStickerSound("sticker:kot");
  scheduler_.runUntilIdle();
  EXPECT_TRUE(silent.succeeded());
  EXPECT_EQ(factory_.created, 0);
  EXPECT_TRUE(factory_.log->calls.empty());

  factory_.noOutput = false;
  playKotSound();
  scheduler_.runUntilIdle();
  EXPECT_EQ(factory_.created, 0);

  board_.release();
  EXPECT_EQ(factory_.forgotten, 1);
  auto heard = playKotSound();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(heard.succeeded());
  EXPECT_EQ(factory_.created, 1);
  EXPECT_EQ(factory_.log->calls, (std::vector<std::string>{"setSource audio/sfx/kot.m4a", "seek 0", "resume"}));
}

// A screen left for good lets go of the players, except one still heard; the
// next play of a sound loads it again.
TEST_F(SoundsTest, LeavingAScreenDropsThePlayersNotHeard) {
  playTapSound();
  playStickerSound("sticker:kot");
  scheduler_.runUntilIdle();
  ASSERT_EQ(board_.playerCount(), 2u);

  factory_.sounding = true;
  ui::releaseFreedMemory();
  EXPECT_EQ(board_.playerCount(), 2u);
  factory_.sounding = false;
  // A match's screen still mounted (much of it rebuilt when a hand ends)
  // keeps them and the output found.
  auto kept = keepSoundPlayers();
  ui::releaseFreedMemory();
  EXPECT_EQ(board_.playerCount(), 2u);
  kept.reset();
  ui::releaseFreedMemory();
  EXPECT_EQ(board_.playerCount(), 0u);
  EXPECT_EQ(factory_.forgotten, 2);

  factory_.log->calls.clear();
  auto again = playTapSound();
  scheduler_.runUntilIdle();
  EXPECT_TRUE(again.succeeded());
  EXPECT_EQ(factory_.created, 3);
  EXPECT_EQ(factory_.log->calls, (std::vector<std::string>{"setSource audio/sfx/tap.m4a", "seek 0", "resume"}));
  EXPECT_EQ(board_.playerCount(), 1u);
}

TEST(SoundsWithoutPreference, PlayWhileNoneIsRegistered) {
  rt::VirtualScheduler scheduler;
  FakeAudioPlayerFactory factory(scheduler);
  SoundBoard board(scheduler, factory);
  registerSoundPreference(nullptr);
  auto done = board.play(SoundEffect::taking);
  scheduler.runUntilIdle();
  EXPECT_TRUE(done.succeeded());
  EXPECT_EQ(factory.created, 1);
}

}  // namespace
}  // namespace zepo::shell
