// The reaction picker at the bottom right of a table: a round trigger that
// opens a tray of the six emotes and the four stickers. Picking one reports
// its code and closes the tray. Fills the table's stacking area; while open,
// a transparent layer over the area closes the tray on a tap outside it and
// keeps that tap from the table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

class ReactionPicker : public ui::Component {
 public:
  using Pick = std::function<void(const std::string& code)>;

  static constexpr double kRightInset = 12;
  static constexpr double kBottomInset = 128;
  static constexpr double kTriggerSize = 52;
  static constexpr double kEmoteCell = 56;
  static constexpr double kStickerCell = 68;
  static constexpr double kStickerThumb = 58;

  // `voiceButton`, when given, sits between the tray and the trigger.
  ReactionPicker(Pick onEmote, Pick onSticker, ui::NodePtr voiceButton = nullptr);

  bool isOpen() const { return open_; }
  void setOpen(bool open);
  // Keyed boxes the open tray keeps clear of (the seats' names): when the
  // tray above the trigger would cover one, it opens to the trigger's left,
  // beside the leftmost of those it would cover.
  void setKeepClear(std::vector<std::string> keys) { keepClear_ = std::move(keys); }
  // The tray's size (two emotes and two stickers a row, the divider).
  static constexpr double kTrayWidth = 144 + 2 * 12;
  static constexpr double kTrayHeight = 3 * kEmoteCell + 2 * 8 + 17 + 2 * kStickerCell + 8 + 2 * 12;
  // The trigger's accessibility label: "Send a reaction" closed,
  // "Close reactions" open.
  std::string triggerLabel() const;

  // Keys of the parts (for hit areas and tests).
  static constexpr const char* kTriggerKey = "reaction-trigger";
  static constexpr const char* kTrayKey = "reaction-tray";
  static constexpr const char* kBarrierKey = "reaction-barrier";
  static std::string emoteKey(std::string_view code) { return "reaction-emote:" + std::string(code); }
  static std::string stickerKey(std::string_view code) { return "reaction-sticker:" + std::string(code); }

  std::string typeName() const override { return "ReactionPicker"; }

 protected:
  ui::NodePtr build() override;

 private:
  ui::NodePtr tray();
  ui::NodePtr trigger();
  // The tray's right inset when it must open beside the trigger; none: above.
  std::optional<double> trayBesideInset(bool withVoice) const;
  void pickEmote(const std::string& code);
  void pickSticker(const std::string& code);

  Pick onEmote_;
  Pick onSticker_;
  ui::NodePtr voiceButton_;
  std::vector<std::string> keepClear_;
  bool open_ = false;
};

}  // namespace zepo::table
