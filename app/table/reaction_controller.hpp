// The reactions on show at a table: one emote and one sticker at most per
// seat, each removed 4500 ms after it was shown unless a newer one of the
// same kind has taken the seat in the meantime.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/rt/change_notifier.hpp"
#include "app/rt/lifetime.hpp"
#include "app/rt/scheduler.hpp"
#include "app/table/seat_bubbles.hpp"

namespace zepo::table {

class ReactionController : public rt::ChangeNotifier {
 public:
  static constexpr rt::Millis kLifetime{4500};
  using StickerSound = std::function<void(std::string_view code)>;

  // `stickerSound` starts a sticker's sound; by default the shell's sticker
  // sounds (silent while sound effects are muted).
  explicit ReactionController(rt::Scheduler& scheduler, StickerSound stickerSound = {});
  ~ReactionController() override;

  // Unknown codes are ignored: no serial, no entry, no sound, no notification.
  void showEmote(int seat, const std::string& code);
  void showSticker(int seat, const std::string& code);

  std::map<int, ActiveEmote> emotes() const { return emotes_; }
  std::map<int, ActiveSticker> stickers() const { return stickers_; }
  bool hasActiveReaction(int seat) const;

  // Cancels every expiry; nothing is notified afterwards.
  void dispose();
  bool disposed() const { return !lifetime_.alive(); }

 private:
  void expireLater(std::function<void()> expire);

  rt::Scheduler& scheduler_;
  StickerSound stickerSound_;
  std::map<int, ActiveEmote> emotes_;
  std::map<int, ActiveSticker> stickers_;
  int serial_ = 0;
  std::vector<rt::TaskId> timers_;
  rt::Lifetime lifetime_;  // ended by dispose()
};

}  // namespace zepo::table
