// Catch-up pacing of beat lengths.
#include <gtest/gtest.h>

#include "app/player/pace.hpp"

namespace zepo::player {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;

TEST(PaceFor, NormalNearAndFar) {
  struct Case {
    bool catchingUp;
    int distance;
    Pace expected;
  };
  const Case cases[] = {
      {false, 1, kNormalPace},      {false, 40, kNormalPace},     {true, 1, kCatchUpNearPace},
      {true, 11, kCatchUpNearPace}, {true, 12, kCatchUpFarPace},  {true, 14, kCatchUpFarPace},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(paceFor(c.catchingUp, c.distance), c.expected)
        << "catchingUp " << c.catchingUp << " distance " << c.distance;
  }
  EXPECT_DOUBLE_EQ(kCatchUpNearPace.factor(), 0.3);
  EXPECT_DOUBLE_EQ(kCatchUpFarPace.factor(), 0.05);
}

TEST(PacedDuration, Table) {
  struct Case {
    microseconds duration;
    Pace pace;
    microseconds expected;
  };
  const Case cases[] = {
      // 32.5 rounds away from zero.
      {milliseconds(650), kCatchUpFarPace, milliseconds(33)},
      // 0.2 rounds to 0 and is raised to the 1 ms minimum.
      {milliseconds(4), kCatchUpFarPace, milliseconds(1)},
      {milliseconds(650), kCatchUpNearPace, milliseconds(195)},
      {milliseconds(1550), kCatchUpFarPace, milliseconds(78)},  // 77.5
      {milliseconds(5), kCatchUpNearPace, milliseconds(2)},     // 1.5
      {milliseconds(2370), kCatchUpNearPace, milliseconds(711)},
      {milliseconds(2370), kCatchUpFarPace, milliseconds(119)},  // 118.5
      {milliseconds(1700), kCatchUpFarPace, milliseconds(85)},
      {milliseconds(3), kCatchUpNearPace, milliseconds(1)},  // 0.9
      {milliseconds(1), kCatchUpFarPace, milliseconds(1)},
      // Only whole milliseconds are paced.
      {microseconds(1999), kCatchUpNearPace, milliseconds(1)},   // 1 ms * 0.3
      {microseconds(650'900), kCatchUpFarPace, milliseconds(33)},
      // Sub-millisecond beats still last at least 1 ms when paced.
      {microseconds(500), kCatchUpNearPace, milliseconds(1)},
      // The normal pace and empty or negative lengths are left alone.
      {microseconds(650'900), kNormalPace, microseconds(650'900)},
      {milliseconds(650), kNormalPace, milliseconds(650)},
      {microseconds(0), kCatchUpFarPace, microseconds(0)},
      {microseconds(-5), kCatchUpNearPace, microseconds(-5)},
      {milliseconds(400), Pace{1500}, milliseconds(400)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pacedDuration(c.duration, c.pace).count(), c.expected.count())
        << c.duration.count() << " us at " << c.pace.perMille << "/1000";
  }
}

}  // namespace
}  // namespace zepo::player
