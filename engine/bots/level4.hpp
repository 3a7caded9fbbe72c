// Level 4 of the four-seat game plays exactly as level 3.
#pragma once

#include "engine/bots/level3.hpp"

namespace zepo::bots::level4 {

inline Card choose_card_level4(const View& v) { return level3::choose_card_level3(v); }

}  // namespace zepo::bots::level4
