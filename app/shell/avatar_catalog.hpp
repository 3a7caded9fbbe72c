// The avatars a user may wear: 45 ids in the order the picker shows them.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zepo::shell {

// 14 generic faces, then the 22 character faces that named computer players
// wear (the same tokens the bot avatar assignment hands out), then 9 special
// faces.
inline constexpr std::array<std::string_view, 14> kGenericAvatarIds = {
    "male_1",   "male_2",   "male_3",   "male_4",    "male_5",    "female_1",  "female_2",
    "female_3", "female_4", "female_5", "neutral_1", "neutral_2", "neutral_3", "neutral_4",
};

inline constexpr std::array<std::string_view, 22> kCharacterAvatarIds = {
    "aria-ace",     "milo-maverick", "nora-north",  "leo-lion",   "zara-zephyr",  "omar-oak",
    "lina-lark",    "theo-tinker",   "maya-moon",   "kian-kite",  "sofia-sage",   "ravi-river",
    "elena-ember",  "hugo-harbor",   "ines-ivy",    "yara-yonder", "felix-fox",   "noor-nova",
    "luca-lantern", "amir-atlas",    "clara-comet", "dario-drum",
};

inline constexpr std::array<std::string_view, 9> kSpecialAvatarIds = {
    "special_crown", "special_robot", "special_cat",   "special_fox",    "special_panda",
    "special_ghost", "special_alien", "special_joker", "special_dragon",
};

// The whole catalogue, in order.
const std::array<std::string_view, 45>& avatarCatalogIds();

bool isAvatarCatalogId(std::string_view id);

// "assets/avatars/defaults/<id>.png", whether or not the id is in the catalogue.
std::string avatarCatalogAssetPath(std::string_view id);

// The asset path when `id` is given and in the catalogue; otherwise none.
std::optional<std::string> resolvedAvatarAssetPath(const std::optional<std::string>& id);

// Decode sizes in pixels: logical size × device pixel ratio, rounded up,
// clamped to [1, 256] for avatars.
int avatarCachePx(double logicalSize, double devicePixelRatio);

// The pixel size of every avatar image asset (the largest decode size).
inline constexpr int kAvatarImagePx = 256;

}  // namespace zepo::shell
