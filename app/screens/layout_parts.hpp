// Layout one-liners the screens share: a keyed node, vertical space, centred
// text and a centred column as tall as its content.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/ui/widgets.hpp"

namespace zepo::screens {

// `node` with `key` set.
inline ui::NodePtr keyed(ui::NodePtr node, const std::string& key) {
  node->setKey(key);
  return node;
}

// Vertical space of `height`.
inline ui::NodePtr gap(double height) { return ui::make<ui::SizedBox>(std::nullopt, height); }

// Centred text, keyed when `key` is given.
inline ui::NodePtr centredText(const std::string& text, ui::TextStyle style, const char* key = nullptr) {
  auto node = ui::make<ui::Text>(text, style, ui::TextAlign::center);
  if (key) node->setKey(key);
  return node;
}

// `items` stacked from the top, centred across, as tall as they are.
inline ui::NodePtr centredColumn(std::vector<ui::NodePtr> items) {
  return ui::make<ui::Column>(std::move(items), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                ui::CrossAxisAlignment::center, ui::MainAxisSize::min});
}

}  // namespace zepo::screens
