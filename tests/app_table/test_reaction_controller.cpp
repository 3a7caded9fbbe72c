// The per-table reaction controller: lifetimes, replacement per seat, the
// serial that keeps late expiries harmless, sounds and disposal.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/platform/memory_preference_store.hpp"
#include "app/rt/virtual_scheduler.hpp"
#include "app/shell/preferences.hpp"
#include "app/shell/sounds.hpp"
#include "app/table/reaction_controller.hpp"

namespace zepo::table {
namespace {

using std::chrono::milliseconds;

// Steps a virtual clock to one millisecond before an expiry and then onto it, to pin when
// reactions come and go. The fixture records the code of each sound and counts notifications: one
// when a reaction shows and one when it leaves, none for a replaced reaction's old expiry. Emotes
// and stickers are kept per seat but draw their serials from one counter, which tells a newer
// reaction from the one a timer was started for. The last test gives the controller no sound
// callback and listens at the shell's sound board instead.
struct ReactionControllerTest : ::testing::Test {
  rt::VirtualScheduler sched;
  std::vector<std::string> sounds;
  ReactionController rc{sched, [this](std::string_view code) { sounds.emplace_back(code); }};
  int notes = 0;
  ReactionControllerTest() { rc.addListener([this] { ++notes; }); }
};

TEST_F(ReactionControllerTest, AnEmoteShowsAtOnceAndLeavesAfter4500ms) {
  rc.showEmote(2, "nice");
  EXPECT_EQ(notes, 1);
  EXPECT_EQ(rc.emotes().at(2), (ActiveEmote{"nice", 1}));
  EXPECT_TRUE(rc.hasActiveReaction(2));
  EXPECT_FALSE(rc.hasActiveReaction(1));
  // At 4499 ms the emote must still be there; the single millisecond after it ends the lifetime.
  sched.advance(milliseconds(4499));
  EXPECT_EQ(rc.emotes().size(), 1u);
  sched.advance(milliseconds(1));
  EXPECT_TRUE(rc.emotes().empty());
  EXPECT_FALSE(rc.hasActiveReaction(2));
  EXPECT_EQ(notes, 2);
  EXPECT_TRUE(sounds.empty());  // emotes are silent
}

// The first emote would end at 4500 ms and the second, shown at 2000, ends at 6500. The steps land
// on 4500, 6499 and 6500, and the old expiry in between sends no notification.
TEST_F(ReactionControllerTest, ANewerEmoteReplacesTheOlderAndKeepsItsFullLifetime) {
  rc.showEmote(0, "nice");
  sched.advance(milliseconds(2000));
  rc.showEmote(0, "gg");
  EXPECT_EQ(rc.emotes().at(0), (ActiveEmote{"gg", 2}));
  sched.advance(milliseconds(2500));  // the first one's expiry: removes nothing
  EXPECT_EQ(rc.emotes().at(0).code, "gg");
  EXPECT_EQ(notes, 2);
  sched.advance(milliseconds(1999));
  EXPECT_TRUE(rc.hasActiveReaction(0));
  sched.advance(milliseconds(1));
  EXPECT_FALSE(rc.hasActiveReaction(0));
  EXPECT_EQ(notes, 3);
}

// Shown at 0 and again at 3000, so the sticker ends at 7500 ms. The step to 7499 passes the first
// expiry at 4500, which must not take the repeated sticker away although its code is the same.
TEST_F(ReactionControllerTest, TheSameCodeTwiceTakesANewSerialAndRestartsTheLifetime) {
  rc.showSticker(1, "sticker:kot");
  sched.advance(milliseconds(3000));
  rc.showSticker(1, "sticker:kot");
  EXPECT_EQ(rc.stickers().at(1), (ActiveSticker{"sticker:kot", 2}));
  EXPECT_EQ(sounds, (std::vector<std::string>{"sticker:kot", "sticker:kot"}));
  sched.advance(milliseconds(4499));
  EXPECT_TRUE(rc.hasActiveReaction(1));
  sched.advance(milliseconds(1));
  EXPECT_FALSE(rc.hasActiveReaction(1));
}

TEST_F(ReactionControllerTest, AnEmoteAndAStickerShareASeatAndExpireOnTheirOwn) {
  rc.showEmote(3, "wow");
  sched.advance(milliseconds(1000));
  rc.showSticker(3, "sticker:g_kot");
  EXPECT_EQ(rc.emotes().at(3).serial, 1);
  EXPECT_EQ(rc.stickers().at(3).serial, 2);  // one counter for both kinds
  // Now at 4500 ms: the emote from 0 is over, while the sticker from 1000 lasts until 5500.
  sched.advance(milliseconds(3500));
  EXPECT_TRUE(rc.emotes().empty());
  EXPECT_TRUE(rc.hasActiveReaction(3));  // the sticker still shows
  sched.advance(milliseconds(1000));
  EXPECT_FALSE(rc.hasActiveReaction(3));
}

TEST_F(ReactionControllerTest, SeatsAreIndependent) {
  rc.showEmote(0, "laugh");
  rc.showEmote(5, "oh_no");
  EXPECT_EQ(rc.emotes().size(), 2u);
  sched.advance(milliseconds(4500));
  EXPECT_TRUE(rc.emotes().empty());
}

TEST_F(ReactionControllerTest, UnknownCodesChangeNothing) {
  // Beside plainly unknown codes, each kind is given a valid code of the other kind, which it must
  // reject. A bare "sticker:" and a name without that prefix are no stickers either.
  for (const char* code : {"", "thumbs", "sticker:kot"}) rc.showEmote(0, code);
  for (const char* code : {"", "nice", "sticker:", "kot"}) rc.showSticker(0, code);
  EXPECT_EQ(notes, 0);
  EXPECT_TRUE(rc.emotes().empty());
  EXPECT_TRUE(rc.stickers().empty());
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(sched.pendingCount(), 0u);
  rc.showEmote(0, "hurry_up");
  EXPECT_EQ(rc.emotes().at(0).serial, 1);  // rejected codes took no serial
}

TEST_F(ReactionControllerTest, DisposingStopsEveryTimerAndNotification) {
  rc.showEmote(0, "nice");
  rc.showSticker(1, "sticker:cutcutcut");
  EXPECT_EQ(sched.pendingCount(), 2u);
  rc.dispose();
  // The timers are cancelled at once, not left to run out and find nothing to do.
  EXPECT_EQ(sched.pendingCount(), 0u);
  sched.advance(milliseconds(5000));
  EXPECT_EQ(notes, 2);
  rc.showEmote(0, "gg");  // ignored after dispose
  EXPECT_EQ(notes, 2);
  EXPECT_EQ(sched.pendingCount(), 0u);
}

// Without a sound of its own the controller plays the shell's sticker sounds,
// which stay silent while sound effects are muted.
TEST(ReactionControllerSound, StickersPlayTheShellSoundUnlessMuted) {
  rt::VirtualScheduler sched;
  platform::MemoryPreferenceStore store(sched);
  shell::SoundPreference preference(sched, store);
  shell::FakeAudioPlayerFactory audio(sched);
  shell::SoundBoard board(sched, audio);
  shell::registerSoundPreference(&preference);
  // The board and the preference are reached through globals, so the previous board is kept and
  // put back at the end.
  auto* previous = shell::setSoundBoard(&board);
  auto played = [&](const std::string& asset) {
    return std::count(audio.log->calls.begin(), audio.log->calls.end(), "setSource " + asset);
  };
  {
    // Lives in an inner block so that it is destroyed before the board it plays through is
    // unhooked.
    ReactionController rc(sched);
    rc.showEmote(0, "nice");
    rc.showSticker(1, "sticker:haath_bandh");
    sched.runUntilIdle();
    // The code has an underscore where the asset name has a hyphen.
    EXPECT_EQ(played("audio/stickers/haath-bandh.m4a"), 1);
    EXPECT_EQ(audio.created, 1);  // the emote made no sound
    // Run to idle before the next sticker, so that the setting is in force when it shows.
    preference.setMuted(true).ignore();
    sched.runUntilIdle();
    rc.showSticker(2, "sticker:kot");
    sched.runUntilIdle();
    EXPECT_EQ(played("audio/stickers/kot.m4a"), 0);
    EXPECT_EQ(rc.stickers().at(2).code, "sticker:kot");  // shown all the same
  }
  // Both globals point at locals of this test and must let go of them before they are destroyed.
  shell::setSoundBoard(previous);
  shell::registerSoundPreference(nullptr);
  sched.runUntilIdle();
}

}  // namespace
}  // namespace zepo::table
