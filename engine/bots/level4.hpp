// Level 4 of the four-seat game plays exactly as level 3.
#pragma once

#include "engine/bots/level3.hpp"

namespace zepo::bots::level4 {

// The same functions as level 3, run by the same bodies.
using level3::all_higher_accounted;
using level3::all_plays_so_far;
using level3::card_is_sure_winner;
using level3::choose_lead;
using level3::discard_from;
using level3::feed_partner_ruff_lead;
using level3::follow_or_ruff_medium;
using level3::is_highest_remaining_of_suit;
using level3::Knowledge;
using level3::lead_card_for;
using level3::lead_preserving_side_honors;
using level3::lose_cheap;
using level3::opponents_of;
using level3::opponents_void_in;
using level3::partner_strength_suits;
using level3::risky_suits;
using level3::suit_ace_has_fallen;
using level3::sure_suit_winners;
using level3::throw_away;

inline Card choose_card_level4(const View& v) { return level3::choose_card_level3(v); }

}  // namespace zepo::bots::level4
