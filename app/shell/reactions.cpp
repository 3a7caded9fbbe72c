/*
 * Finds reaction codes by scanning the sticker and emote tables, and computes the pixel size at
 * which stickers are decoded. Codes match exactly, including case.
 */
#include "app/shell/reactions.hpp"

#include <algorithm>
#include <cmath>

namespace zepo::shell {

// The pointer leads into a constant table, so it stays valid for the whole run.
const StickerDef* stickerDefFor(std::string_view code) {
  for (const StickerDef& sticker : kStickers) {
    if (sticker.code == code) return &sticker;
  }
  return nullptr;
}

bool isStickerCode(std::string_view code) { return stickerDefFor(code) != nullptr; }

std::string_view stickerImageByCode(std::string_view code) {
  const StickerDef* sticker = stickerDefFor(code);
  return sticker != nullptr ? sticker->image : std::string_view();
}

std::string_view emoteSymbolByCode(std::string_view code) {
  for (const EmoteDef& emote : kEmotes) {
    if (emote.code == code) return emote.symbol;
  }
  return {};
}

bool isEmoteCode(std::string_view code) { return !emoteSymbolByCode(code).empty(); }

int stickerCachePx(double logicalSize, double devicePixelRatio) {
  double px = std::ceil(logicalSize * devicePixelRatio);
  // Written as a negation so that NaN, which fails every ordered comparison, also gives 1. For
  // ordinary input, 44.2 units at 2x are 88.4, hence 89.
  if (!(px >= 1)) return 1;
  return static_cast<int>(std::min(px, 640.0));
}

}  // namespace zepo::shell
