/*
 * Plays one timed run per reaction. A new serial restarts the shared controller, its ticks ask for
 * a rebuild, and build() turns the current value into scale, offset and opacity. The two bubble
 * classes add only the serial and the node to draw, a glyph or a picture. Their update() stores
 * the reaction before it calls setSerial, so the rebuild requested there already finds the new
 * code.
 */
#include "app/table/seat_bubbles.hpp"

#include <algorithm>

#include "app/shell/image_assets.hpp"
#include "app/shell/reactions.hpp"
#include "app/table/bot_face.hpp"

namespace zepo::table {

using ui::make;
using ui::NodePtr;

bool hasActiveReaction(const std::map<int, ActiveEmote>& emotes, const std::map<int, ActiveSticker>& stickers,
                       int seat) {
  return emotes.count(seat) > 0 || stickers.count(seat) > 0;
}

BubbleFrame BubbleFrame::at(double v, double rise) {
  // e is the entry and f the exit. With rise 4, v = 0.035 gives e = 0.5: offset 2 px, opacity 0.5.
  // v = 0.97 gives f = 0.5. Only the scale takes the overshooting curve; at v = 1 the opacity is
  // 0, so a finished run stays invisible without being removed.
  const double e = std::clamp(v / 0.07, 0.0, 1.0);
  const double f = v < 0.94 ? 1.0 : std::clamp(1 - (v - 0.94) / 0.06, 0.0, 1.0);
  return {0.4 + 0.6 * ui::curves::easeOutBack(e), rise * (1 - e), std::clamp(e * f, 0.0, 1.0)};
}

ReactionBubble::ReactionBubble(double rise, std::optional<int> serial) : rise_(rise) {
  controller_ = std::make_unique<ui::AnimationController>(std::chrono::duration_cast<ui::Micros>(kRun));
  controller_->addListener([this] { markNeedsBuild(); });
  // serial_ is still empty here, so a reaction passed to the constructor counts as new and plays.
  // The derived part does not exist yet, so this call must not reach content().
  setSerial(serial);
}

ReactionBubble::~ReactionBubble() = default;

BubbleFrame ReactionBubble::frame() const { return BubbleFrame::at(value(), rise_); }

void ReactionBubble::setSerial(std::optional<int> serial) {
  const bool changed = serial != serial_;
  serial_ = serial;
  // The same serial again does not replay. Clearing leaves the controller running, but build()
  // then shows an empty box.
  if (serial && changed) play();
  markNeedsBuild();
}

void ReactionBubble::play() {
  controller_->stop();
  controller_->setDuration(std::chrono::duration_cast<ui::Micros>(kRun));
  // Without animations the bubble stands at full size and opacity until the
  // reaction is taken away.
  if (ui::animationsDisabled()) return controller_->setValue(kStillValue);
  controller_->reset();
  controller_->forward();
}

// The serial is kept, so passing the same one after a remount does not start the run again.
void ReactionBubble::didUnmount() { controller_->stop(); }

NodePtr ReactionBubble::build() {
  NodePtr inner = serial_ ? content() : nullptr;
  if (!inner) return make<ui::SizedBox>(0.0, 0.0);
  const auto f = frame();
  NodePtr shown = make<ui::Transform>(ui::Matrix::translation(0, f.offsetY) * ui::Matrix::scaling(f.scale),
                                      make<ui::Center>(inner));
  return make<ui::IgnorePointer>(make<ui::Opacity>(f.opacity, shown));
}

// ---------------------------------------------------------------- emote

EmoteBubble::EmoteBubble(std::optional<ActiveEmote> emote)
    : ReactionBubble(4, emote ? std::optional<int>(emote->serial) : std::nullopt), emote_(std::move(emote)) {}

void EmoteBubble::update(std::optional<ActiveEmote> emote) {
  emote_ = std::move(emote);
  setSerial(emote_ ? std::optional<int>(emote_->serial) : std::nullopt);
}

std::string EmoteBubble::glyph() const {
  if (!emote_) return {};
  return std::string(shell::emoteSymbolByCode(emote_->code));
}

NodePtr EmoteBubble::content() {
  const std::string g = glyph();
  if (g.empty()) return nullptr;
  ui::TextStyle style = ui::TextStyle{}.with(93, 400, ui::Color(0xFFFFFFFF));
  style.height = 1.0;
  return make<ui::Text>(g, style, ui::TextAlign::center, 1);
}

// ---------------------------------------------------------------- sticker

StickerBubble::StickerBubble(std::optional<ActiveSticker> sticker)
    : ReactionBubble(6, sticker ? std::optional<int>(sticker->serial) : std::nullopt), sticker_(std::move(sticker)) {}

void StickerBubble::update(std::optional<ActiveSticker> sticker) {
  sticker_ = std::move(sticker);
  setSerial(sticker_ ? std::optional<int>(sticker_->serial) : std::nullopt);
}

bool StickerBubble::hasPicture() const {
  return sticker_ && !shell::stickerImageByCode(sticker_->code).empty();
}

NodePtr StickerBubble::content() {
  // This test also guards the dereference of sticker_ below.
  if (!hasPicture()) return nullptr;
  ui::Image img = shell::stickerAssetImage(std::string(shell::stickerImageByCode(sticker_->code)), kStickerBubbleBox,
                                           kAvatarDecodeRatio);
  if (!img) return nullptr;
  return make<ui::ImageNode>(img, ui::Size(kStickerBubbleBox, kStickerBubbleBox), ui::BoxFit::contain);
}

}  // namespace zepo::table
