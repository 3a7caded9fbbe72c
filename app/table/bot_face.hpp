// The face of a computer player, drawn from its name.
#pragma once

#include <string>

#include "app/ui/widgets.hpp"

namespace zepo::table {

// Avatar pictures are decoded for twice their logical size.
inline constexpr double kAvatarDecodeRatio = 2;

// Fills all the space its parent gives it with the image at the name's
// `session::botFaceAssetPath`, scaled to cover. Nothing is drawn when the
// picture cannot be read.
struct BotFace {
  std::string name;
  std::string assetPath() const;
  ui::NodePtr build() const;
};

}  // namespace zepo::table
