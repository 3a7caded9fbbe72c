// Haptic feedback. The desktop has none: the default layer does nothing.
#pragma once

namespace zepo::shell {

class Haptics {
 public:
  virtual ~Haptics() = default;
  virtual void selectionClick() {}
  virtual void lightImpact() {}
  virtual void mediumImpact() {}
  virtual void heavyImpact() {}
};

// Counts each kind of call (tests).
class CountingHaptics : public Haptics {
 public:
  void selectionClick() override { ++selectionClicks; }
  void lightImpact() override { ++lightImpacts; }
  void mediumImpact() override { ++mediumImpacts; }
  void heavyImpact() override { ++heavyImpacts; }
  int selectionClicks = 0;
  int lightImpacts = 0;
  int mediumImpacts = 0;
  int heavyImpacts = 0;
};

// The application's haptics: the no-op layer unless replaced.
Haptics& haptics();
// Installs `layer` (nullptr restores the no-op one); returns the previous one.
Haptics* setHaptics(Haptics* layer);

// Marks the start of the local player's turn with a light impact: once per
// turn, re-armed by an update that says it is not the player's turn.
class TurnPlayHaptic {
 public:
  void update(bool isMyTurn);

 private:
  bool wasMyTurn_ = false;
};

}  // namespace zepo::shell
