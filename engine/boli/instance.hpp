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
#include <string>
#include <vector>

#include "engine/boli/types.hpp"
#include "engine/boli/view.hpp"
#include "engine/json.hpp"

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

struct InstanceResult {
  enum class Kind : uint8_t { Done, Rejected, UnknownHandle };
  Kind kind = Kind::UnknownHandle;
  MatchState match;               // Done: a copy of the updated match
  std::vector<GameEvent> events;  // Done: the step's events
  std::string error;              // Rejected: the rule operation's message
};

struct StepResult {
  bool unknown_handle = false;
  bool stepped = false;
  MatchState match;               // a copy, unchanged when not stepped
  std::vector<GameEvent> events;  // empty when not stepped
};

struct DefaultAction {
  bool has_action = false;
  ActionResult result;
};

struct Created {
  uint64_t handle = 0;
  MatchWithEvents value;
};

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

// The envelopes, as generic values (keys sorted at every depth).
zepo::json::Value instance_envelope(const InstanceResult& result);
zepo::json::Value step_envelope(const StepResult& result);
zepo::json::Value creation_envelope(const Created& created);
zepo::json::Value unknown_view_envelope();

inline constexpr const char* kUnknownHandle = "unknown match handle";

}  // namespace boli::instance

namespace boli_ffi {

// The instance envelope as a result string for free_string.
char* instance_result_json(const boli::instance::InstanceResult& result);

}  // namespace boli_ffi
