#include "app/player/pace.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace zepo::player {

Pace paceFor(bool catchingUp, int distance) {
  if (!catchingUp) return kNormalPace;
  return distance < kCatchUpFarDistance ? kCatchUpNearPace : kCatchUpFarPace;
}

rt::Micros pacedDuration(rt::Micros duration, Pace pace) {
  if (duration <= rt::Micros::zero()) return duration;
  if (pace.perMille >= 1000) return duration;
  const std::int64_t ms = std::chrono::duration_cast<rt::Millis>(duration).count();
  // ms * perMille / 1000, halves away from zero; every operand is
  // non-negative here, so that is "add half and truncate".
  const std::int64_t scaled = ms * std::max(pace.perMille, 0);
  const std::int64_t rounded = (scaled * 2 + 1000) / 2000;
  return rt::Millis(std::max<std::int64_t>(rounded, 1));
}

}  // namespace zepo::player
