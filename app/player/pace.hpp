// Catch-up pacing of beats. When the user's own move was played automatically
// by the game server, the beats queued before it shrink so the table catches
// up: to 30 % while that move is fewer than 12 events ahead, to 5 % beyond.
#pragma once

#include "app/rt/scheduler.hpp"

namespace zepo::player {

// A pacing factor, kept exactly in thousandths so that rounding a paced
// length never depends on binary fractions.
struct Pace {
  int perMille = 1000;

  double factor() const { return perMille / 1000.0; }
  friend bool operator==(const Pace&, const Pace&) = default;
};

inline constexpr Pace kNormalPace{1000};
inline constexpr Pace kCatchUpNearPace{300};
inline constexpr Pace kCatchUpFarPace{50};

// Distance from which the far pace applies.
inline constexpr int kCatchUpFarDistance = 12;

// The factor of one beat: normal unless catching up; near while the user's
// auto-played move is fewer than 12 events ahead, far otherwise.
Pace paceFor(bool catchingUp, int distance);

// A beat's length under a pace. Zero or negative lengths and factors of 1 or
// more leave it unchanged. Otherwise the whole milliseconds of `duration`
// times the factor, rounded to the nearest millisecond (halves away from
// zero), and at least 1 ms.
rt::Micros pacedDuration(rt::Micros duration, Pace pace);

}  // namespace zepo::player
