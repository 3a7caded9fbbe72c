// zepo_assetgen ASSETS_DIR: writes the application's own images and sounds.
//
//   avatars/defaults/<id>.png        every avatar of the catalogue
//   images/stickers/<name>.png       each sticker, and <name>-thumb.png
//   audio/sfx/<effect>.m4a           the five sound effects
//   audio/stickers/<name>.m4a        the four sticker sounds
//   audio/**/<name>.wav              each sound again, played in place of its .m4a
#include <cstdio>
#include <stdexcept>
#include <string>

#include <glib.h>
#include <glib/gstdio.h>
#include <gst/gst.h>

#include "app/shell/avatar_catalog.hpp"
#include "app/shell/reactions.hpp"
#include "tools/assetgen/assetgen.hpp"

namespace {

using namespace zepo::assetgen;

// Draws the pictures and synthesises the sounds into one root directory, images first, then
// sticker sounds, then effects. Each sound passes through one temporary WAV, from which both its
// .m4a and its .wav are made. Failures travel as exceptions to main, which prints the message and
// returns 1; a caption that could not be spoken is no failure and gets a jingle instead.
std::string baseName(std::string_view assetKey) {
  std::string key(assetKey);
  std::size_t slash = key.rfind('/');
  std::size_t dot = key.rfind('.');
  return key.substr(slash + 1, dot - slash - 1);
}

void makeDir(const std::string& path) {
  if (g_mkdir_with_parents(path.c_str(), 0755) != 0) throw std::runtime_error("cannot create " + path);
}

// Both outputs are read from the same intermediate WAV, so they hold the same sound. The twin's
// path swaps the extension: "sfx/tap.m4a" gives "sfx/tap.wav", so out must have an extension.
void encode(const Samples& samples, const std::string& work, const std::string& name, const std::string& out) {
  std::string wav = work + "/" + name + ".wav";
  writeWav(wav, samples);
  encodeM4a(wav, out);
  std::string twin = out.substr(0, out.rfind('.')) + ".wav";
  encodeWavTwin(wav, twin);
  std::printf("%s\n%s\n", out.c_str(), twin.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s ASSETS_DIR\n", argv[0]);
    return 2;
  }
  // GStreamer has to be initialised before encode builds its first pipeline.
  gst_init(nullptr, nullptr);
  const std::string root = argv[1];
  gchar* workDir = g_dir_make_tmp("zepo-assetgen-XXXXXX", nullptr);
  const std::string work = workDir;
  g_free(workDir);
  try {
    makeDir(root + "/avatars/defaults");
    makeDir(root + "/images/stickers");
    makeDir(root + "/audio/sfx");
    makeDir(root + "/audio/stickers");

    auto avatar = [&](std::string_view id) {
      std::string path = root + "/avatars/defaults/" + std::string(id) + ".png";
      writePng(path, zepo::shell::kAvatarImagePx, [id](cairo_t* cr, double size) { drawAvatar(cr, std::string(id), size); });
      std::printf("%s\n", path.c_str());
    };
    for (auto id : zepo::shell::kGenericAvatarIds) avatar(id);
    for (auto id : zepo::shell::kCharacterAvatarIds) avatar(id);
    for (auto id : zepo::shell::kSpecialAvatarIds) avatar(id);

    for (const auto& sticker : zepo::shell::kStickers) {
      std::string code(sticker.code), caption(sticker.caption);
      auto draw = [code, caption](cairo_t* cr, double size) { drawSticker(cr, code, caption, size); };
      std::string image = root + "/" + std::string(sticker.image.substr(7));  // without "assets/"
      std::string thumb = root + "/" + std::string(sticker.thumbnail.substr(7));
      writePng(image, zepo::shell::kStickerImagePx, draw);
      // The same drawing runs again at the smaller size rather than shrinking the first image, so
      // the thumbnail's edges stay sharp.
      writePng(thumb, zepo::shell::kStickerThumbPx, draw);
      std::printf("%s\n%s\n", image.c_str(), thumb.c_str());

      std::string name = baseName(sticker.sound);
      Samples spoken = speakCaption(caption, name, work);
      if (spoken.empty()) {
        std::fprintf(stderr, "espeak-ng or sox missing: %s gets a jingle\n", name.c_str());
        spoken = captionJingle(name);
      }
      // The prefix keeps a sticker's WAV apart from an effect of the same name in the shared work
      // directory: "sticker-kot.wav" beside "kot.wav".
      encode(spoken, work, "sticker-" + name, root + "/" + std::string(sticker.sound));
    }

    // Each name must have a branch in synthesiseEffect, which throws on others; it also becomes
    // the file name.
    for (const char* effect : {"taking", "playing", "tap", "kot", "g-kot"}) {
      encode(synthesiseEffect(effect), work, effect, root + "/audio/sfx/" + effect + ".m4a");
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "zepo_assetgen: %s\n", error.what());
    return 1;
  }
  // The intermediate WAVs go first because g_rmdir removes only an empty directory.
  if (GDir* dir = g_dir_open(work.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) g_unlink((work + "/" + name).c_str());
    g_dir_close(dir);
  }
  g_rmdir(work.c_str());
  return 0;
}
