// The pieces the friends tab is drawn with: its icons, the person rows with
// their trailing buttons and status words, the section captions, the empty
// states and the spinner.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/widgets.hpp"

namespace zepo::screens::friends_ui {

constexpr double kRowGap = 8;

// The icons of the tab, drawn on a 24-unit grid.
enum class Icon { search, back, close, more, people, mail, history, personSearch, error };

ui::NodePtr hgap(double width);
ui::NodePtr label(const std::string& text, double size, int weight, ui::Color color, int maxLines = 0,
                  ui::TextAlign align = ui::TextAlign::start);
ui::NodePtr column(std::vector<ui::NodePtr> items,
                   ui::CrossAxisAlignment cross = ui::CrossAxisAlignment::stretch);

ui::NodePtr iconNode(Icon icon, double size, ui::Color color);
// A round icon button (40 px target), keyed by `key`.
ui::NodePtr iconButton(Icon icon, std::function<void()> onTap, const std::string& key);

// A trailing button of a row: 36 px high, fully rounded, 13 px text; no
// `onTap`: disabled.
ui::NodePtr trailingButton(const std::string& text, std::function<void()> onTap, bool inverted,
                           const std::string& key);
ui::NodePtr statusWord(const std::string& text, const std::string& key);
ui::NodePtr trailingRow(std::vector<ui::NodePtr> items);
// One person on a rounded card: avatar, name, "@username", trailing control.
ui::NodePtr personRow(const std::optional<std::string>& avatarId, const std::string& name,
                      const std::optional<std::string>& username, ui::NodePtr trailing, const std::string& key);
// A section's caption in spaced capitals ("REQUESTS", "SENT").
ui::NodePtr caption(const std::string& text, const std::string& key);
// An icon, a title and an explanation, centred ("friends-empty").
ui::NodePtr emptyState(Icon icon, const std::string& title, const std::string& explanation);
// The list's spinner ("friends-spinner").
ui::NodePtr centredSpinner();

}  // namespace zepo::screens::friends_ui
