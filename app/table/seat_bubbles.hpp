// The emote and sticker bubbles that float over a seat for a while after a
// player sends a reaction.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "app/ui/animation.hpp"
#include "app/ui/component.hpp"
#include "app/ui/widgets.hpp"

namespace zepo::table {

// One reaction on show at a seat: its code and the serial it was shown with
// (one counter for emotes and stickers, so every reaction shown differs).
struct ActiveEmote {
  std::string code;
  int serial = 0;
  bool operator==(const ActiveEmote&) const = default;
};
struct ActiveSticker {
  std::string code;
  int serial = 0;
  bool operator==(const ActiveSticker&) const = default;
};

// True when the seat shows an emote or a sticker (also one without a picture).
bool hasActiveReaction(const std::map<int, ActiveEmote>& emotes, const std::map<int, ActiveSticker>& stickers,
                       int seat);

inline constexpr double kEmoteBubbleBox = 129;
inline constexpr double kStickerBubbleBox = 154;

// The bubble's look at animation value v of its 4200 ms run: it grows from
// 0.4 with a slight overshoot and rises `rise` px into place over the first
// 7 %, and fades out over the last 6 %.
struct BubbleFrame {
  double scale = 1;
  double offsetY = 0;
  double opacity = 0;
  static BubbleFrame at(double v, double rise);
};

// Shared by both bubbles: one 4200 ms run per reaction serial.
class ReactionBubble : public ui::Component {
 public:
  static constexpr ui::Millis kRun{4200};
  // Where a bubble stands while animations are disabled: fully shown.
  static constexpr double kStillValue = 0.5;
  ~ReactionBubble() override;
  double value() const { return controller_->value(); }
  bool running() const { return controller_->isAnimating(); }
  BubbleFrame frame() const;
  std::string typeName() const override { return "ReactionBubble"; }

 protected:
  ReactionBubble(double rise, std::optional<int> serial);
  // A new serial of a present reaction restarts the run.
  void setSerial(std::optional<int> serial);
  // The content centred in the box; none draws nothing.
  virtual ui::NodePtr content() = 0;
  ui::NodePtr build() override;
  void didUnmount() override;

 private:
  void play();
  double rise_;
  std::optional<int> serial_;
  std::unique_ptr<ui::AnimationController> controller_;
};

// The emote's glyph at 93 px, line height 1; nothing for a code without one.
class EmoteBubble : public ReactionBubble {
 public:
  explicit EmoteBubble(std::optional<ActiveEmote> emote);
  void update(std::optional<ActiveEmote> emote);
  const std::optional<ActiveEmote>& emote() const { return emote_; }
  // The glyph shown, empty when nothing is.
  std::string glyph() const;
  std::string typeName() const override { return "EmoteBubble"; }

 protected:
  ui::NodePtr content() override;

 private:
  std::optional<ActiveEmote> emote_;
};

// The sticker's picture fitted into the box; nothing for a code without one.
class StickerBubble : public ReactionBubble {
 public:
  explicit StickerBubble(std::optional<ActiveSticker> sticker);
  void update(std::optional<ActiveSticker> sticker);
  const std::optional<ActiveSticker>& sticker() const { return sticker_; }
  bool hasPicture() const;
  std::string typeName() const override { return "StickerBubble"; }

 protected:
  ui::NodePtr content() override;

 private:
  std::optional<ActiveSticker> sticker_;
};

}  // namespace zepo::table
