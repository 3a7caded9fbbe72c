// The committed assets: every image decodes at the size its decode rule
// needs, every sound decodes and plays through GStreamer into a fake sink.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <gdk-pixbuf/gdk-pixbuf.h>

#include "app/rt/glib_scheduler.hpp"
#include "app/shell/assets.hpp"
#include "app/shell/avatar_catalog.hpp"
#include "app/shell/image_assets.hpp"
#include "app/shell/preferences.hpp"
#include "app/shell/reactions.hpp"
#include "app/shell/sound_player.hpp"
#include "app/shell/sounds.hpp"
#include "app/ui/effects.hpp"
#include "shell_test_support.hpp"

namespace zepo::shell {
namespace {

void expectImage(const std::string& key, int size) {
  SCOPED_TRACE(key);
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(assetFile(key).c_str(), &error);
  ASSERT_NE(image, nullptr) << (error != nullptr ? error->message : "");
  EXPECT_EQ(gdk_pixbuf_get_width(image), size);
  EXPECT_EQ(gdk_pixbuf_get_height(image), size);
  g_object_unref(image);
}

TEST(Assets, EveryAvatarDecodesAtItsSize) {
  for (std::string_view id : avatarCatalogIds()) expectImage(avatarCatalogAssetPath(id), kAvatarImagePx);
  EXPECT_EQ(kAvatarImagePx, avatarCachePx(1000, 3));  // the largest decode size
}

TEST(Assets, EveryStickerImageAndThumbnailDecodes) {
  for (const StickerDef& sticker : kStickers) {
    expectImage(std::string(sticker.image), kStickerImagePx);
    expectImage(std::string(sticker.thumbnail), kStickerThumbPx);
  }
  EXPECT_EQ(kStickerImagePx, stickerCachePx(1000, 3));
}

// Loads, plays to the end and replays one sound with a GStreamer player.
void playThrough(rt::Scheduler& scheduler, const std::string& key) {
  SCOPED_TRACE(key);
  GstAudioPlayer player(scheduler, "fakesink");
  auto loaded = player.setSource(key);
  ASSERT_TRUE(testing::runLoopUntil([&] { return loaded.ready(); }));
  ASSERT_TRUE(loaded.succeeded()) << rt::describeError(loaded.error());
  auto duration = player.duration();
  ASSERT_TRUE(duration.has_value());
  EXPECT_GT(duration->count(), 50'000);  // more than 50 ms
  EXPECT_LT(duration->count(), 3'000'000);
  for (int round = 1; round <= 2; ++round) {
    auto started = player.seek(rt::Micros(0)).then([&player] { return player.resume(); });
    ASSERT_TRUE(testing::runLoopUntil([&] { return player.endedCount() == round; })) << "round " << round;
    EXPECT_TRUE(started.succeeded());
    // Heard until the end; the length stays known.
    EXPECT_FALSE(player.sounding());
    EXPECT_EQ(player.duration(), duration);
  }
}

TEST(Assets, EverySoundDecodesAndPlaysIntoAFakeSink) {
  rt::GlibScheduler scheduler;
  for (SoundEffect effect :
       {SoundEffect::taking, SoundEffect::playing, SoundEffect::tap, SoundEffect::kot, SoundEffect::gKot}) {
    playThrough(scheduler, std::string(soundEffectAsset(effect)));
  }
  for (const StickerDef& sticker : kStickers) playThrough(scheduler, std::string(sticker.sound));
}

// The length of a sound as a GStreamer player loads it from `assetsDir`.
std::optional<rt::Micros> loadedDuration(rt::Scheduler& scheduler, const std::string& assetsDir,
                                         const std::string& key) {
  overrideAssetsDirForTesting(assetsDir);
  GstAudioPlayer player(scheduler, "fakesink");
  auto loaded = player.setSource(key);
  bool done = testing::runLoopUntil([&] { return loaded.ready(); });
  overrideAssetsDirForTesting(std::nullopt);
  if (!done || !loaded.succeeded()) return std::nullopt;
  return player.duration();
}

// Every .m4a sound is played from its WAV twin, the same sound: a sound
// added or regenerated without its twin would bring the AAC decoder (and its
// libraries) back into the running application.
TEST(Assets, EverySoundPlaysFromItsWavTwinOfTheSameLength) {
  rt::GlibScheduler scheduler;
  std::vector<std::string> keys;
  for (SoundEffect effect :
       {SoundEffect::taking, SoundEffect::playing, SoundEffect::tap, SoundEffect::kot, SoundEffect::gKot}) {
    keys.emplace_back(soundEffectAsset(effect));
  }
  for (const StickerDef& sticker : kStickers) keys.emplace_back(sticker.sound);
  testing::TempDir aacOnly;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key);
    std::string twin = assetFile(key.substr(0, key.size() - 4) + ".wav");
    EXPECT_EQ(playableSoundFile(key), twin);
    // Beside the .m4a alone, the player takes the .m4a.
    std::string copy = aacOnly / key;
    g_mkdir_with_parents(copy.substr(0, copy.rfind('/')).c_str(), 0755);
    testing::writeFile(copy, readTextFile(assetFile(key)));
    overrideAssetsDirForTesting(aacOnly.path());
    EXPECT_EQ(playableSoundFile(key), copy);
    overrideAssetsDirForTesting(std::nullopt);
    auto twinLength = loadedDuration(scheduler, assetsDir(), key);
    auto aacLength = loadedDuration(scheduler, aacOnly.path(), key);
    ASSERT_TRUE(twinLength && aacLength);
    EXPECT_NEAR(double(twinLength->count()), double(aacLength->count()), 30'000.0);  // within 30 ms
  }
}

TEST(Assets, MissingSoundFailsItsLoad) {
  rt::GlibScheduler scheduler;
  GstAudioPlayer player(scheduler, "fakesink");
  auto loaded = player.setSource("audio/sfx/none.m4a");
  ASSERT_TRUE(testing::runLoopUntil([&] { return loaded.ready(); }));
  EXPECT_TRUE(loaded.failed());
}

TEST(Assets, SoundBoardOverGStreamerKeepsOnePlayerPerSound) {
  rt::GlibScheduler scheduler;
  GstAudioPlayerFactory factory(scheduler, "fakesink");
  SoundBoard board(scheduler, factory);
  registerSoundPreference(nullptr);
  auto first = board.play(SoundEffect::tap);
  auto second = board.play(SoundEffect::tap);
  ASSERT_TRUE(testing::runLoopUntil([&] { return first.ready() && second.ready(); }));
  EXPECT_EQ(board.playerCount(), 1u);
  board.playSticker("sticker:kot");
  ASSERT_TRUE(testing::runLoopUntil([&] { return board.playerCount() == 2u; }));
}

TEST(Assets, ImagesAreDecodedAtTheirShownSizeOnce) {
  clearAssetImageCache();
  struct Case {
    bool avatar;
    double size, ratio;
    int px;
  };
  const Case cases[] = {{true, 44, 2, 88}, {true, 71, 1, 71}, {true, 200, 2, 256}, {true, 0, 2, 1},
                        {false, 154, 2, 308}, {false, 400, 2, 640}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.ratio));
    ui::Image image = c.avatar ? avatarAssetImage("assets/avatars/defaults/felix-fox.png", c.size, c.ratio)
                               : stickerAssetImage("assets/images/stickers/kot.png", c.size, c.ratio);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width(), c.px);
    EXPECT_EQ(image.height(), c.px);
    EXPECT_GT(image.totalAlpha(), 0);
  }
  std::size_t held = cachedAssetImageCount();
  avatarAssetImage("assets/avatars/defaults/felix-fox.png", 44, 2);
  EXPECT_EQ(cachedAssetImageCount(), held);
  EXPECT_FALSE(avatarAssetImage("assets/avatars/defaults/nobody.png", 44, 2));
  clearAssetImageCache();
}

// Every catalogue avatar at the largest size is more than the cache keeps: the
// least recently asked for go, the most recent stay, and an image already
// handed out keeps its pixels.
TEST(Assets, DecodedImagesStayWithinTheirBound) {
  clearAssetImageCache();
  const std::size_t bytesEach = std::size_t(kAvatarImagePx) * kAvatarImagePx * 4;
  const std::size_t fits = kAssetImageCacheBytes / bytesEach;
  std::vector<std::string> paths;
  for (std::string_view id : avatarCatalogIds()) paths.push_back(avatarCatalogAssetPath(id));
  ASSERT_GT(paths.size(), fits + 1);
  ui::Image first = avatarAssetImage(paths[0], kAvatarImagePx, 1);
  for (const std::string& path : paths) ASSERT_TRUE(avatarAssetImage(path, kAvatarImagePx, 1));
  EXPECT_EQ(cachedAssetImageCount(), fits);
  EXPECT_GT(first.totalAlpha(), 0);
  // The most recent is still held; the first is decoded again.
  avatarAssetImage(paths.back(), kAvatarImagePx, 1);
  EXPECT_EQ(cachedAssetImageCount(), fits);
  clearAssetImageCache();
}

// A screen left for good lets go of the images only the cache still holds;
// what a node shows stays decoded.
TEST(Assets, LeavingAScreenDropsTheImagesNoNodeShows) {
  clearAssetImageCache();
  ui::Image shown = avatarAssetImage("assets/avatars/defaults/felix-fox.png", 44, 2);
  ui::Image otherRatio = avatarAssetImage("assets/avatars/defaults/felix-fox.png", 88, 1);  // the same pixels
  avatarAssetImage("assets/images/stickers/kot.png", 44, 2);
  stickerAssetImage("assets/images/stickers/kot.png", 154, 2);
  ASSERT_EQ(cachedAssetImageCount(), 3u);
  ui::releaseFreedMemory();
  EXPECT_EQ(cachedAssetImageCount(), 1u);
  shown = ui::Image();
  ui::releaseFreedMemory();
  EXPECT_EQ(cachedAssetImageCount(), 1u);  // still shown at the other ratio
  EXPECT_GT(otherRatio.totalAlpha(), 0);
  otherRatio = ui::Image();
  ui::releaseFreedMemory();
  EXPECT_EQ(cachedAssetImageCount(), 0u);
  EXPECT_TRUE(avatarAssetImage("assets/avatars/defaults/felix-fox.png", 44, 2));  // decoded again
  clearAssetImageCache();
}

TEST(Assets, OneDecodeServesEveryRatioOfTheSamePixelSize) {
  clearAssetImageCache();
  struct Case {
    double size, ratio;
  };
  // 88 pixels each time: the image measures the logical size it was asked for.
  const Case cases[] = {{44, 2}, {88, 1}, {29.3, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " x " + std::to_string(c.ratio));
    ui::Image image = avatarAssetImage("assets/avatars/defaults/male_2.png", c.size, c.ratio);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.width(), 88);
    EXPECT_DOUBLE_EQ(image.pixelRatio(), c.ratio);
    EXPECT_NEAR(image.logicalSize().width, 88 / c.ratio, 1e-9);
  }
  EXPECT_EQ(cachedAssetImageCount(), 1u);
  clearAssetImageCache();
}

}  // namespace
}  // namespace zepo::shell
