// The sticker and emote catalogues: the one list of valid reaction codes.
#pragma once

#include <array>
#include <string_view>

namespace zepo::shell {

struct StickerDef {
  std::string_view code;
  std::string_view image;      // asset key
  std::string_view thumbnail;  // asset key
  std::string_view sound;      // asset key
  std::string_view caption;
};

inline constexpr std::array<StickerDef, 4> kStickers = {{
    {"sticker:kot", "assets/images/stickers/kot.png", "assets/images/stickers/kot-thumb.png",
     "audio/stickers/kot.m4a", "Kot!"},
    {"sticker:g_kot", "assets/images/stickers/g-kot.png", "assets/images/stickers/g-kot-thumb.png",
     "audio/stickers/g-kot.m4a", "G-Kot!"},
    {"sticker:haath_bandh", "assets/images/stickers/haath-bandh.png",
     "assets/images/stickers/haath-bandh-thumb.png", "audio/stickers/haath-bandh.m4a", "Haath bandh!"},
    {"sticker:cutcutcut", "assets/images/stickers/cutcutcut.png", "assets/images/stickers/cutcutcut-thumb.png",
     "audio/stickers/cutcutcut.m4a", "Cut cut cut!"},
}};

struct EmoteDef {
  std::string_view code;
  std::string_view symbol;  // UTF-8
  std::string_view label;
};

inline constexpr std::array<EmoteDef, 6> kEmotes = {{
    {"nice", "\U0001F44D", "Nice!"},
    {"oh_no", "\U0001F631", "Oh no!"},
    {"laugh", "\U0001F602", "Laugh"},
    {"wow", "\U0001F62E", "Wow"},
    {"hurry_up", "\U000023F0", "Hurry up"},
    {"gg", "\U0001F91D", "GG"},
}};

bool isStickerCode(std::string_view code);
bool isEmoteCode(std::string_view code);
// The sticker row with that code, or null.
const StickerDef* stickerDefFor(std::string_view code);
// The image asset of a sticker code, or an empty view.
std::string_view stickerImageByCode(std::string_view code);
// The symbol of an emote code, or an empty view.
std::string_view emoteSymbolByCode(std::string_view code);

// Decode size of sticker images: logical size × device pixel ratio, rounded
// up, clamped to [1, 640].
int stickerCachePx(double logicalSize, double devicePixelRatio);

// Pixel sizes of the sticker image assets and their thumbnails.
inline constexpr int kStickerImagePx = 640;
inline constexpr int kStickerThumbPx = 192;

}  // namespace zepo::shell
