// Avatar and sticker images decoded at the size they are shown at.
//
// An image is decoded once per pixel size and kept: the pixel size is the
// logical size times the device pixel ratio, rounded up, never above 256
// (avatars) or 640 (stickers). Every asset is square, so the same decode
// serves a box that covers (avatars) or fits (stickers) it.
#pragma once

#include <string>

#include "app/ui/image.hpp"

namespace zepo::shell {

// The avatar asset at avatarCachePx × avatarCachePx; an empty image when the
// asset cannot be read.
ui::Image avatarAssetImage(const std::string& assetPath, double logicalSize, double devicePixelRatio);

// The sticker asset at stickerCachePx × stickerCachePx; empty when unreadable.
ui::Image stickerAssetImage(const std::string& assetPath, double logicalSize, double devicePixelRatio);

// Decoded images held (tests).
std::size_t cachedAssetImageCount();
void clearAssetImageCache();

}  // namespace zepo::shell
