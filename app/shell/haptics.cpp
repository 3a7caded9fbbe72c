/*
 * Keeps a borrowed pointer to the active layer, which must outlive its installation, and fires a
 * light impact as a turn starts.
 */
#include "app/shell/haptics.hpp"

namespace zepo::shell {
namespace {
Haptics* installed = nullptr;
}

Haptics& haptics() {
  static Haptics none;
  return installed != nullptr ? *installed : none;
}

Haptics* setHaptics(Haptics* layer) {
  Haptics* previous = installed;
  installed = layer;
  return previous;
}

void TurnPlayHaptic::update(bool isMyTurn) {
  if (isMyTurn && !wasMyTurn_) haptics().lightImpact();
  wasMyTurn_ = isMyTurn;
}

}  // namespace zepo::shell
