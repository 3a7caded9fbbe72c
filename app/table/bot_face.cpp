/*
 * Turns a name into an image path and, once layout gives the constraints, into a picture decoded
 * for that space.
 */
#include "app/table/bot_face.hpp"

#include <algorithm>

#include "app/session/bot_avatars.hpp"
#include "app/shell/image_assets.hpp"
#include "app/ui/component.hpp"

namespace zepo::table {

using ui::make;

std::string BotFace::assetPath() const { return session::botFaceAssetPath(name); }

ui::NodePtr BotFace::build() const {
  const std::string path = assetPath();
  return make<ui::LayoutBuilder>([path](const ui::BoxConstraints& c) -> ui::NodePtr {
    const ui::Size s = c.biggest();
    // An unbounded side counts as 0, so 40 by unbounded decodes for 40; with both unbounded the
    // request below is 1.
    const double side = std::max(s.width < INFINITY ? s.width : 0.0, s.height < INFINITY ? s.height : 0.0);
    ui::Image img = shell::avatarAssetImage(path, std::max(side, 1.0), kAvatarDecodeRatio);
    if (!img) return make<ui::SizedBox>(INFINITY, INFINITY);
    return make<ui::ImageNode>(img, s, ui::BoxFit::cover);
  });
}

}  // namespace zepo::table
