/*
 * Builds the trigger, the tray of emotes and stickers and the barrier behind them, and decides
 * where the open tray goes. One flag, changed through setOpen(), drives the picture: the trigger
 * toggles it, while a pick or a tap on the barrier clears it. build() first asks trayBesideInset()
 * whether the tray would cover a box to keep clear, then puts it either in the column above the
 * trigger or in a layer of its own to the left.
 */
#include "app/table/reaction_picker.hpp"

#include "app/shell/image_assets.hpp"
#include "app/shell/reactions.hpp"
#include "app/table/bot_face.hpp"
#include "app/ui/effects.hpp"
#include "app/ui/gestures.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

namespace {

constexpr ui::Color kTrayColor = 0xF0181C22;
constexpr ui::Color kCellColor = 0x22FFFFFF;
constexpr ui::Color kDividerColor = 0x33FFFFFF;
constexpr ui::Color kTriggerColor = 0x8A000000;

// Cells two to a row, `spacing` apart both ways, right-aligned.
NodePtr pairs(std::vector<NodePtr> cells, double width, double spacing) {
  std::vector<NodePtr> rows;
  for (std::size_t i = 0; i < cells.size(); i += 2) {
    std::vector<NodePtr> row{cells[i]};
    // With an odd number of cells the last row holds one, which the end alignment puts under the
    // right-hand column.
    if (i + 1 < cells.size()) row.push_back(cells[i + 1]);
    rows.push_back(make<ui::Row>(std::move(row), ui::FlexOptions{ui::MainAxisAlignment::end,
                                                                 ui::CrossAxisAlignment::center,
                                                                 ui::MainAxisSize::max, spacing}));
  }
  return make<ui::SizedBox>(width, std::nullopt,
                            make<ui::Column>(std::move(rows), ui::FlexOptions{ui::MainAxisAlignment::start,
                                                                               ui::CrossAxisAlignment::end,
                                                                               ui::MainAxisSize::min, spacing}));
}

NodePtr tappable(NodePtr child, std::string key, std::function<void()> onTap) {
  auto tap = make<ui::GestureDetector>(std::move(child), ui::HitBehavior::opaque);
  tap->onTap = std::move(onTap);
  tap->setKey(std::move(key));
  return tap;
}

}  // namespace

ReactionPicker::ReactionPicker(Pick onEmote, Pick onSticker, ui::NodePtr voiceButton)
    : onEmote_(std::move(onEmote)), onSticker_(std::move(onSticker)), voiceButton_(std::move(voiceButton)) {}

void ReactionPicker::setOpen(bool open) {
  // An unchanged value returns before setState(), so closing a closed tray causes no rebuild.
  if (open_ == open) return;
  setState([&] { open_ = open; });
}

std::string ReactionPicker::triggerLabel() const { return open_ ? "Close reactions" : "Send a reaction"; }

void ReactionPicker::pickEmote(const std::string& code) {
  // The callback gets the code before the tray closes; an empty callback is skipped and the tray
  // closes all the same.
  if (onEmote_) onEmote_(code);
  setOpen(false);
}

void ReactionPicker::pickSticker(const std::string& code) {
  if (onSticker_) onSticker_(code);
  setOpen(false);
}

NodePtr ReactionPicker::tray() {
  std::vector<NodePtr> emotes;
  for (const auto& e : shell::kEmotes) {
    ui::Decoration d;
    d.color = kCellColor;
    d.circle = true;
    auto glyph = make<ui::Center>(make<ui::Text>(std::string(e.symbol), ui::TextStyle{}.with(28, 400, 0xFFFFFFFF)));
    auto cell = make<ui::SizedBox>(kEmoteCell, kEmoteCell, make<ui::Box>(d, glyph));
    // The tap handler outlives this loop, so it captures its own string.
    std::string code(e.code);
    emotes.push_back(tappable(cell, emoteKey(code), [this, code] { pickEmote(code); }));
  }
  std::vector<NodePtr> stickers;
  for (const auto& s : shell::kStickers) {
    ui::Decoration d;
    d.color = kCellColor;
    d.radius = 14;
    // Without an image the thumb stays null: the cell keeps its size and its tap around an empty
    // box.
    NodePtr thumb;
    if (ui::Image img = shell::stickerAssetImage(std::string(s.thumbnail), kStickerThumb, kAvatarDecodeRatio))
      thumb = make<ui::ImageNode>(img, ui::Size(kStickerThumb, kStickerThumb), ui::BoxFit::contain);
    auto cell = make<ui::SizedBox>(kStickerCell, kStickerCell,
                                   make<ui::Box>(d, make<ui::Center>(make<ui::SizedBox>(kStickerThumb, kStickerThumb,
                                                                                         thumb))));
    std::string code(s.code);
    stickers.push_back(tappable(cell, stickerKey(code), [this, code] { pickSticker(code); }));
  }
  ui::Decoration divider;
  divider.color = kDividerColor;
  // The widths are two cells and the 8 between them: 2 * 56 + 8 = 120 and 2 * 68 + 8 = 144. The
  // divider takes 1 plus 8 above and below, 17 in the tray's height of 369. kTrayWidth and
  // kTrayHeight repeat these sums for trayBesideInset(), so a change here needs one there.
  auto column = make<ui::Column>(
      std::vector<NodePtr>{pairs(std::move(emotes), 120, 8),
                           make<ui::Padding>(ui::EdgeInsets::symmetric(0, 8),
                                             make<ui::SizedBox>(144.0, 1.0, make<ui::Box>(divider))),
                           pairs(std::move(stickers), 144, 8)},
      ui::FlexOptions{ui::MainAxisAlignment::start, ui::CrossAxisAlignment::end, ui::MainAxisSize::min, 0});
  ui::Decoration panel;
  panel.color = kTrayColor;
  panel.radius = 18;
  panel.shadows = {ui::BoxShadow{0x66000000, {0, 6}, 18, 0}};
  // The panel takes the taps that miss a cell, so they do not close the tray.
  auto box = make<ui::GestureDetector>(make<ui::Box>(panel, column, ui::EdgeInsets::all(12)),
                                       ui::HitBehavior::opaque);
  box->onTap = [] {};
  box->setKey(kTrayKey);
  return box;
}

NodePtr ReactionPicker::trigger() {
  ui::Decoration d;
  d.color = kTriggerColor;
  d.circle = true;
  auto label = open_ ? make<ui::Text>("\u2715", ui::TextStyle{}.with(20, 600, 0xFFFFFFFF))
                     : make<ui::Text>("\U0001F642", ui::TextStyle{}.with(26, 400, 0xFFFFFFFF));
  auto button = make<ui::SizedBox>(kTriggerSize, kTriggerSize, make<ui::Box>(d, make<ui::Center>(label)));
  // The flag is read when the tap comes, not when the trigger is built.
  return tappable(button, kTriggerKey, [this] { setOpen(!open_); });
}

std::optional<double> ReactionPicker::trayBesideInset(bool withVoice) const {
  auto mine = rectInRoot();
  // The test needs positions from an earlier layout. Without them, or with no keys set, the answer
  // is none and the tray opens above the trigger.
  if (keepClear_.empty() || !tree() || !mine || !hasSize()) return std::nullopt;
  const ui::Size area = size();
  // In an area of 400 by 800 without a voice button, bottom is 800 - 128 - 52 - 8 = 612, and the
  // tray would span 220 to 388 across and 243 to 612 down. A voice button lifts it by another 60.
  // The 8s are the spacers that build() puts into the column.
  const double bottom = area.height - kBottomInset - kTriggerSize - 8 - (withVoice ? kTriggerSize + 8 : 0);
  const ui::Rect above{area.width - kRightInset - kTrayWidth, bottom - kTrayHeight, kTrayWidth, kTrayHeight};
  std::optional<double> leftmost;
  for (const auto& key : keepClear_) {
    auto r = tree()->rectOf(key);
    if (!r) continue;
    // Both rectangles are relative to the root; the difference brings the box into this
    // component's own coordinates, in which the tray's is given.
    const ui::Rect local{r->left - mine->left, r->top - mine->top, r->width, r->height};
    // The comparisons are strict, so a box that merely touches the tray's edge does not count as
    // covered.
    const bool covered = local.left < above.left + above.width && above.left < local.left + local.width &&
                         local.top < above.top + above.height && above.top < local.top + local.height;
    if (covered) leftmost = std::min(leftmost.value_or(local.left), local.left);
  }
  if (!leftmost) return std::nullopt;
  // A distance from the right edge: for a covered box starting at 230 in a width of 400 it is 178,
  // which ends the tray at 222, 8 short of the box.
  return area.width - *leftmost + 8;
}

NodePtr ReactionPicker::build() {
  std::vector<NodePtr> controls;
  const auto beside = open_ ? trayBesideInset(voiceButton_ != nullptr) : std::nullopt;
  if (open_ && !beside) {
    controls.push_back(tray());
    controls.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
  }
  if (voiceButton_) {
    controls.push_back(voiceButton_);
    controls.push_back(make<ui::SizedBox>(std::nullopt, 8.0));
  }
  controls.push_back(trigger());
  auto column = make<ui::Column>(std::move(controls), ui::FlexOptions{ui::MainAxisAlignment::end,
                                                                     ui::CrossAxisAlignment::end,
                                                                     ui::MainAxisSize::min, 0});
  std::vector<NodePtr> layers;
  // The barrier goes in first, so the trigger, the voice button and the tray lie above it and get
  // their own taps.
  if (open_) {
    auto barrier = make<ui::GestureDetector>(nullptr, ui::HitBehavior::opaque);
    barrier->onTap = [this] { setOpen(false); };
    barrier->setKey(kBarrierKey);
    layers.push_back(ui::Positioned::fill(barrier));
  }
  layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{{}, {}, kRightInset, kBottomInset, {}, {}}, column));
  // Beside the trigger the tray shares its bottom inset, so the two stand on the same line.
  if (beside) layers.push_back(make<ui::Positioned>(ui::Positioned::Edges{{}, {}, *beside, kBottomInset, {}, {}}, tray()));
  return make<ui::Stack>(std::move(layers), ui::Alignment::topLeft(), ui::StackFit::expand);
}

}  // namespace zepo::table
