/*
 * Joins the three avatar groups into one ordered list, checks ids against it, and derives asset
 * paths and decode sizes.
 */
#include "app/shell/avatar_catalog.hpp"

#include <algorithm>
#include <cmath>

namespace zepo::shell {

const std::array<std::string_view, 45>& avatarCatalogIds() {
  static const std::array<std::string_view, 45> ids = [] {
    std::array<std::string_view, 45> all{};
    // Each copy starts where the last one ended: 14 + 22 + 9 = 45. std::copy checks no bounds, so
    // the array size must change with the groups.
    auto out = std::copy(kGenericAvatarIds.begin(), kGenericAvatarIds.end(), all.begin());
    out = std::copy(kCharacterAvatarIds.begin(), kCharacterAvatarIds.end(), out);
    std::copy(kSpecialAvatarIds.begin(), kSpecialAvatarIds.end(), out);
    return all;
  }();
  return ids;
}

bool isAvatarCatalogId(std::string_view id) {
  const auto& ids = avatarCatalogIds();
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string avatarCatalogAssetPath(std::string_view id) {
  return "assets/avatars/defaults/" + std::string(id) + ".png";
}

std::optional<std::string> resolvedAvatarAssetPath(const std::optional<std::string>& id) {
  if (!id || !isAvatarCatalogId(*id)) return std::nullopt;
  return avatarCatalogAssetPath(*id);
}

int avatarCachePx(double logicalSize, double devicePixelRatio) {
  double px = std::ceil(logicalSize * devicePixelRatio);
  if (!(px >= 1)) return 1;  // also NaN
  // Clamping before the cast keeps huge values within int's range. For example, 40.5 × 1.25 =
  // 50.625 gives 51, and 200 × 2 = 400 gives 256.
  return static_cast<int>(std::min(px, 256.0));
}

}  // namespace zepo::shell
