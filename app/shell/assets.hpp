// Where the application's own assets are on disk.
//
// Asset keys are written as the screens name them: "audio/sfx/tap.m4a",
// "assets/images/stickers/kot.png", "assets/avatars/defaults/male_1.png" or
// ".env". All of them live in one assets folder; a leading "assets/" is part
// of some keys' names and not a folder of its own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zepo::shell {

// The assets folder: $ZEPO_ASSETS_DIR when set and non-empty, else the folder
// fixed at build time (the source tree's assets/ in a development build).
std::string assetsDir();

// The file of an asset key inside assetsDir().
std::string assetFile(std::string_view key);

// Points assetsDir() elsewhere (tests); std::nullopt restores the default.
void overrideAssetsDirForTesting(std::optional<std::string> dir);

// Reads a whole file; throws std::runtime_error naming the file on failure.
std::string readTextFile(const std::string& path);

}  // namespace zepo::shell
