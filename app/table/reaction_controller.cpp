/*
 * Keeps the emotes and stickers on show at the seats and takes them down after a fixed time. A
 * show call stores its entry under a fresh serial, notifies the listeners and books an expiry with
 * the scheduler. The expiry removes the entry only if it still bears that serial, so the timer of
 * a replaced reaction leaves the newer one alone. After dispose() the show calls return at once.
 */
#include "app/table/reaction_controller.hpp"

#include <algorithm>

#include "app/shell/reactions.hpp"
#include "app/shell/sounds.hpp"

namespace zepo::table {

ReactionController::ReactionController(rt::Scheduler& scheduler, StickerSound stickerSound)
    : scheduler_(scheduler), stickerSound_(std::move(stickerSound)) {
  if (!stickerSound_) stickerSound_ = [](std::string_view code) { shell::playStickerSound(code); };
}

ReactionController::~ReactionController() { dispose(); }

void ReactionController::showEmote(int seat, const std::string& code) {
  if (disposed() || !shell::isEmoteCode(code)) return;
  const int serial = ++serial_;
  emotes_[seat] = ActiveEmote{code, serial};
  notifyListeners();
  expireLater([this, seat, serial] {
    // Shown at 0 ms as serial 1 and again at 1000 ms as serial 2, a seat keeps its emote at 4500
    // ms, as that task finds serial 2; the task at 5500 ms erases it.
    auto it = emotes_.find(seat);
    if (it == emotes_.end() || it->second.serial != serial) return;
    emotes_.erase(it);
    notifyListeners();
  });
}

void ReactionController::showSticker(int seat, const std::string& code) {
  if (disposed() || !shell::isStickerCode(code)) return;
  const int serial = ++serial_;
  stickers_[seat] = ActiveSticker{code, serial};
  stickerSound_(code);
  notifyListeners();
  expireLater([this, seat, serial] {
    auto it = stickers_.find(seat);
    if (it == stickers_.end() || it->second.serial != serial) return;
    stickers_.erase(it);
    notifyListeners();
  });
}

void ReactionController::expireLater(std::function<void()> expire) {
  // The id is only known once scheduled; the task drops it from the list.
  auto id = std::make_shared<rt::TaskId>(0);
  *id = scheduler_.schedule(kLifetime, lifetime_.guard([this, id, expire = std::move(expire)] {
    // The id leaves the list before expire(), which notifies listeners; nothing here touches the
    // controller after that call.
    timers_.erase(std::remove(timers_.begin(), timers_.end(), *id), timers_.end());
    expire();
  }));
  timers_.push_back(*id);
}

bool ReactionController::hasActiveReaction(int seat) const {
  return table::hasActiveReaction(emotes_, stickers_, seat);
}

void ReactionController::dispose() {
  if (disposed()) return;
  lifetime_.end();
  for (auto id : timers_) scheduler_.cancel(id);
  timers_.clear();
  disposeNotifier();
}

}  // namespace zepo::table
