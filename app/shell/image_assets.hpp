// Avatar and sticker images decoded at the size they are shown at.
//
// An image is decoded once per pixel size and kept while it is among the
// kAssetImageCacheBytes most recently asked for (a node showing an image holds
// its pixels whatever the cache drops), until a screen is left for good with
// no node showing it (ui::releaseFreedMemory). The pixel size is the logical
// size times the device pixel ratio, rounded up, never above 256 (avatars) or
// 640 (stickers). Every asset is square, so the same decode serves a box that
// covers (avatars) or fits (stickers) it.
#pragma once

#include <cstddef>
#include <string>

#include "app/ui/image.hpp"

namespace zepo::shell {

// The avatar asset at avatarCachePx × avatarCachePx; an empty image when the
// asset cannot be read.
ui::Image avatarAssetImage(const std::string& assetPath, double logicalSize, double devicePixelRatio);

// The sticker asset at stickerCachePx × stickerCachePx; empty when unreadable.
ui::Image stickerAssetImage(const std::string& assetPath, double logicalSize, double devicePixelRatio);

// What the cache keeps: the avatars and stickers of a screen (the avatar
// picker's grid is the largest), not every size of every one shown so far.
inline constexpr std::size_t kAssetImageCacheBytes = std::size_t(4) << 20;

// Decoded images held (tests).
std::size_t cachedAssetImageCount();
void clearAssetImageCache();

}  // namespace zepo::shell
