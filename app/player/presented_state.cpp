/*
 * Holds the shown payload and the running beat, and tells listeners only after both members are
 * settled.
 */
#include "app/player/presented_state.hpp"

namespace zepo::player {

int PresentedState::begin(GamePlayPtr play, MatchViewPayload target, rt::Micros duration) {
  ++beat_;
  tween_ = ActiveTween{beat_, std::move(play), std::move(target), duration};
  notifyListeners();
  return beat_;
}

// The counter stays put, since begin() already counted this beat.
void PresentedState::commit() {
  if (!tween_) return;
  // The target must be moved out before the reset below destroys it.
  payload_ = std::move(tween_->target);
  tween_.reset();
  notifyListeners();
}

void PresentedState::commitSilently(MatchViewPayload payload) {
  ++beat_;
  payload_ = std::move(payload);
  notifyListeners();
}

void PresentedState::seek(MatchViewPayload payload) {
  ++beat_;
  tween_.reset();
  payload_ = std::move(payload);
  notifyListeners();
}

}  // namespace zepo::player
