// Quelt's handle registry: matches kept inside the library under 64-bit
// handles, acted on by handle, with a seat's default action (what its bot
// would do) and a single next bot step.
//
// There is one registry per process, created on first use and never cleared.
// Every operation holds its single lock from the lookup to the end of its work,
// bot decisions included, and hands back copies: nothing returned refers into
// the registry. Handles come from an atomic counter that starts at 1 and are
// never reused.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "engine/handle_registry.hpp"
#include "engine/match_engine.hpp"
#include "engine/types.hpp"
#include "engine/view.hpp"

namespace zepo::instance {

using types::ActionResult;
using types::Card;
using types::GameEvent;
using types::MatchState;
using types::MatchWithEvents;
using types::Suit;

// One bot level per seat. Only the card play reads it: 1, 2 and 4 pick those
// levels, any other value (0 included) level 3. Cuts and trump decisions are
// always level 1.
using Levels = std::array<uint8_t, 4>;

using InstanceResult = handles::InstanceResult<MatchState, GameEvent>;
using StepResult = handles::StepResult<MatchState, GameEvent>;
using DefaultAction = handles::DefaultAction<ActionResult>;
using Created = handles::Created<MatchWithEvents>;

Created create_match(const match_engine::Players& players);
uint64_t hydrate_match(MatchState match);
void set_match_state(uint64_t handle, MatchState match);
void destroy_match(uint64_t handle);
std::optional<view::PlayerView> get_player_view(uint64_t handle, uint8_t seat);

InstanceResult cut_deck(uint64_t handle, uint8_t seat, uint32_t cut_index);
InstanceResult declare_trump(uint64_t handle, uint8_t seat, Suit suit);
InstanceResult defer_trump(uint64_t handle, uint8_t seat, uint8_t position);
InstanceResult reveal_deferred_trump(uint64_t handle);
InstanceResult play_card(uint64_t handle, uint8_t seat, const Card& card);
InstanceResult advance_round(uint64_t handle);
InstanceResult take_default_action(uint64_t handle, uint8_t seat, const Levels& levels);
StepResult resolve_next_bot_step(uint64_t handle, const Levels& levels);

// The action of a seat's bot on a match; takes no lock (the two operations
// above call it under theirs). A seat above 3 has nothing to do.
DefaultAction default_action_for_seat(const MatchState& match, uint8_t seat, const Levels& levels);

}  // namespace zepo::instance
