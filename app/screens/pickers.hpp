// The modal pickers of closed sets: the first-run avatar dialog, the avatar
// dialog of the account view and the table-background dialog. Each keeps its
// own tentative selection, starting at the preference's value; a tile tap
// only moves it, and the dialog's button writes it through the preference
// and closes the dialog.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/rt/future.hpp"
#include "app/shell/preferences.hpp"
#include "app/ui/component.hpp"
#include "app/ui/navigator.hpp"
#include "app/ui/scroll.hpp"

namespace zepo::screens {

// A circle of `diameter` showing the avatar's image (empty when it cannot be read).
ui::NodePtr avatarCircle(const std::string& avatarId, double diameter);

// Four columns of round avatar tiles, one per catalogue id in catalogue
// order; tile "avatar-option-<id>".
class AvatarPickerGrid : public ui::Component {
 public:
  static constexpr double kSpacing = 8;
  static constexpr double kImageSize = 71;
  AvatarPickerGrid(std::string selected, std::function<void(const std::string&)> onSelect);
  void setSelected(std::string id);
  const std::string& selected() const { return selected_; }
  std::string typeName() const override { return "AvatarPickerGrid"; }

 protected:
  ui::NodePtr build() override;

 private:
  std::string selected_;
  std::function<void(const std::string&)> onSelect_;
};

// Two columns of table-background swatches, 1.35 times as wide as high, in
// the styles' order; cell "background-option-<name>".
class BackgroundPickerGrid : public ui::Component {
 public:
  static constexpr double kSpacing = 12;
  static constexpr double kAspect = 1.35;
  BackgroundPickerGrid(shell::TableBackgroundStyle selected, std::function<void(shell::TableBackgroundStyle)> onSelect);
  void setSelected(shell::TableBackgroundStyle style);
  shell::TableBackgroundStyle selected() const { return selected_; }
  std::string typeName() const override { return "BackgroundPickerGrid"; }

 protected:
  ui::NodePtr build() override;

 private:
  shell::TableBackgroundStyle selected_;
  std::function<void(shell::TableBackgroundStyle)> onSelect_;
  std::vector<ui::NodePtr> swatches_;
};

// The frame all three dialogs share: a dark panel with the title, an
// optional subtitle, the grid and the full-width button "picker-confirm".
ui::NodePtr pickerDialogFrame(const std::string& title, const std::string& subtitle, ui::NodePtr grid,
                              ui::NodePtr button);

// Each completes when its dialog has closed.
rt::Future<void> showAvatarPickerDialog(ui::Navigator& navigator, shell::UserAvatarPreference& preference);
rt::Future<void> showChangeAvatarDialog(ui::Navigator& navigator, shell::UserAvatarPreference& preference);
rt::Future<void> showChangeBackgroundDialog(ui::Navigator& navigator, shell::TableBackgroundPreference& preference);

}  // namespace zepo::screens
