// Boli's handle registry: the six-seat twin of Quelt's (engine/instance.hpp).
// Matches are kept inside the library under 64-bit handles of their own, acted
// on by handle, with a seat's default action and a single next bot step.
//
// One registry per process, created on first use and never cleared, behind its
// own lock (separate from Quelt's) that each operation holds from the lookup to
// the end of its work, bot decisions included. Handles come from a counter of
// its own that starts at 1 and are never reused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/boli/types.hpp"
#include "engine/boli/view.hpp"
#include "engine/handle_registry.hpp"

namespace boli::instance {

using types::ActionResult;
using types::Card;
using types::GameEvent;
using types::MatchState;
using types::MatchWithEvents;
using types::PlayerInfo;
using types::Suit;

using Players = std::array<PlayerInfo, 6>;

// One bot level per seat. Level 3 bids, names the quelt and plays at level 3;
// 1 and 2 bid and name the quelt at level 1 and play at their level; any other
// value bids and names at level 1 and plays at level 3. The cut is always
// level 1.
using Levels = std::array<uint8_t, 6>;

using InstanceResult = zepo::handles::InstanceResult<MatchState, GameEvent>;
using StepResult = zepo::handles::StepResult<MatchState, GameEvent>;
using DefaultAction = zepo::handles::DefaultAction<ActionResult>;
using Created = zepo::handles::Created<MatchWithEvents>;

Created create_match(const Players& players);
uint64_t hydrate_match(MatchState match);
void set_match_state(uint64_t handle, MatchState match);
void destroy_match(uint64_t handle);
std::optional<view::PlayerView> get_player_view(uint64_t handle, uint8_t seat);

InstanceResult cut_deck(uint64_t handle, uint8_t seat, uint32_t cut_index);
InstanceResult place_bid(uint64_t handle, uint8_t seat, uint32_t amount);
InstanceResult pass_bid(uint64_t handle, uint8_t seat);
InstanceResult declare_quelt(uint64_t handle, uint8_t seat, Suit suit);
InstanceResult play_card(uint64_t handle, uint8_t seat, const Card& card);
InstanceResult advance_hand(uint64_t handle);
InstanceResult take_default_action(uint64_t handle, uint8_t seat, const Levels& levels);
StepResult resolve_next_bot_step(uint64_t handle, const Levels& levels);

// The action of a seat's bot on a match; takes no lock. A seat above 5 has
// nothing to do.
DefaultAction default_action_for_seat(const MatchState& match, uint8_t seat, const Levels& levels);

}  // namespace boli::instance
