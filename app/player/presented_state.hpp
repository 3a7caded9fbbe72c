// What a game screen draws: the payload shown now and, while a beat runs,
// the beat being animated. The beat counter grows by one with every change
// of what is shown (a beat begun, a silent commit, a seek) and never resets.
#pragma once

#include <optional>

#include "app/player/playbook.hpp"
#include "app/rt/change_notifier.hpp"

namespace zepo::player {

class PresentedState : public rt::ChangeNotifier {
 public:
  // None until the first snapshot or event arrives. While a beat runs this is
  // still the state before it.
  const MatchViewPayload* payload() const { return payload_ ? &*payload_ : nullptr; }
  const std::optional<ActiveTween>& activeTween() const { return tween_; }
  int beatCounter() const { return beat_; }

  // Starts a beat towards `target`; returns its beat number.
  int begin(GamePlayPtr play, MatchViewPayload target, rt::Micros duration);
  // Ends the active beat: its target becomes the payload. Nothing without one.
  void commit();
  // Shows `payload` at once, without a beat.
  void commitSilently(MatchViewPayload payload);
  // Replaces what is shown (a snapshot): the active beat is dropped.
  void seek(MatchViewPayload payload);

  void dispose() { disposeNotifier(); }

 private:
  std::optional<MatchViewPayload> payload_;
  std::optional<ActiveTween> tween_;
  int beat_ = 0;
};

}  // namespace zepo::player
