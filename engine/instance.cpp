// Quelt's handle registry and its thirteen quelt_ exports. What both games do
// the same way by handle is engine/detail/instances.hpp; what is Quelt's is
// here: the level table, who acts in which phase, a seat's bot action and the
// phases that step without a seat (the deferred reveal, the round's scoring).
#include "engine/instance.hpp"

#include <utility>

#include "engine/bots/level1.hpp"
#include "engine/bots/level2.hpp"
#include "engine/bots/level3.hpp"
#include "engine/bots/level4.hpp"
#include "engine/detail/instances.hpp"
#include "engine/export.hpp"
#include "engine/ffi.hpp"
#include "engine/round.hpp"
#include "engine/stop.hpp"

namespace zepo::instance {

namespace {

using types::RoundPhase;

// The process-wide registry, created on first use. It is never destroyed, so
// a call on another thread while the process exits never meets a dead lock
// object.
handles::Instances<MatchState, GameEvent, MatchWithEvents>& instances() {
  static auto* const r = new handles::Instances<MatchState, GameEvent, MatchWithEvents>();
  return *r;
}

// Quelt's level table for the card play.
Card bot_card(const view::MatchView& v, uint8_t level) {
  switch (level) {
    case 1: return bots::level1::choose_card_level1(v);
    case 2: return bots::level2::choose_card_level2(v);
    case 4: return bots::level4::choose_card_level4(v);
    default: return bots::level3::choose_card_level3(v);
  }
}

// The seat whose turn it is in the round's phase, if any.
std::optional<uint8_t> acting_seat(const types::RoundState& r) {
  switch (r.phase) {
    case RoundPhase::AwaitingCut:
    case RoundPhase::AwaitingTrump: return r.hakem_seat;
    case RoundPhase::Playing: return r.turn_seat;
    default: return std::nullopt;
  }
}

// The phases that step without a seat: the deferred trump is revealed, a
// finished round is scored.
std::optional<StepResult> seatless_step(MatchState& m) {
  switch (m.round.phase) {
    case RoundPhase::AwaitingDeferredReveal: return StepResult::step_round(m, round::reveal_deferred_trump(m.round));
    case RoundPhase::Complete: return StepResult::step_match(m, match_engine::apply_round_result(m));
    default: return std::nullopt;
  }
}

}  // namespace

Created create_match(const match_engine::Players& players) {
  return instances().create(match_engine::create_match(players));
}

uint64_t hydrate_match(MatchState match) { return instances().hydrate(std::move(match)); }

void set_match_state(uint64_t handle, MatchState match) { instances().set_state(handle, std::move(match)); }

void destroy_match(uint64_t handle) { instances().destroy(handle); }

std::optional<view::PlayerView> get_player_view(uint64_t handle, uint8_t seat) {
  return instances().player_view(
      handle, seat, [](const MatchState& m, uint8_t s) { return view::get_player_view(m, s); });
}

InstanceResult cut_deck(uint64_t handle, uint8_t seat, uint32_t cut_index) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::cut_deck(m.round, seat, cut_index); });
}

InstanceResult declare_trump(uint64_t handle, uint8_t seat, Suit suit) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::declare_trump(m.round, seat, suit); });
}

InstanceResult defer_trump(uint64_t handle, uint8_t seat, uint8_t position) {
  return instances().round_action(handle,
                                  [&](const MatchState& m) { return round::defer_trump(m.round, seat, position); });
}

InstanceResult reveal_deferred_trump(uint64_t handle) {
  return instances().round_action(handle, [&](const MatchState& m) { return round::reveal_deferred_trump(m.round); });
}

InstanceResult play_card(uint64_t handle, uint8_t seat, const Card& card) {
  return instances().round_action(handle, [&](const MatchState& m) { return round::play_card(m.round, seat, card); });
}

InstanceResult advance_round(uint64_t handle) {
  return instances().match_action(handle, [](const MatchState& m) { return match_engine::apply_round_result(m); });
}

DefaultAction default_action_for_seat(const MatchState& match, uint8_t seat, const Levels& levels) {
  DefaultAction a;
  if (seat > 3) return a;
  const types::RoundState& r = match.round;
  switch (r.phase) {
    case RoundPhase::AwaitingCut:
      if (seat != r.hakem_seat) return a;
      a.has_action = true;
      a.result = round::cut_deck(
          r, seat, bots::level1::choose_cut_point(static_cast<uint32_t>(r.remaining_deck.size())));
      return a;
    case RoundPhase::AwaitingTrump: {
      if (seat != r.hakem_seat) return a;
      const auto decision = bots::level1::choose_trump_decision(r.hands[seat]);
      a.has_action = true;
      a.result = decision.kind == bots::level1::TrumpDecision::Kind::Declare
                     ? round::declare_trump(r, seat, decision.suit)
                     : round::defer_trump(r, seat, decision.position);
      return a;
    }
    case RoundPhase::Playing: {
      if (seat != r.turn_seat) return a;
      const view::MatchView v = view::get_match_view(match, seat);
      a.has_action = true;
      a.result = round::play_card(r, seat, bot_card(v, levels[seat]));
      return a;
    }
    default: return a;
  }
}

InstanceResult take_default_action(uint64_t handle, uint8_t seat, const Levels& levels) {
  return instances().take_default_action(
      handle, [&](const MatchState& m) { return default_action_for_seat(m, seat, levels); });
}

StepResult resolve_next_bot_step(uint64_t handle, const Levels& levels) {
  return instances().resolve_next_bot_step(handle, seatless_step, acting_seat, [&](const MatchState& m, uint8_t seat) {
    return default_action_for_seat(m, seat, levels);
  });
}

}  // namespace zepo::instance

// ---- exports ----
//
// Each decodes its JSON arguments first (malformed input stops the process
// before the registry is touched), runs its operation under the registry's
// lock, and writes the result after the lock is released.

using namespace zepo;

namespace {
namespace ex = handles::exports;
using handles::instance_result_json;
}  // namespace

ZEPO_EXPORT char* quelt_create_match_json(const char* players) noexcept {
  return ex::create<match_engine::Players, instance::create_match>(players);
}

ZEPO_EXPORT uint64_t quelt_hydrate_match_json(const char* match) noexcept {
  return ex::hydrate<types::MatchState, instance::hydrate_match>(match);
}

ZEPO_EXPORT void quelt_set_match_state_json(uint64_t handle, const char* match) noexcept {
  ex::set_state<types::MatchState, instance::set_match_state>(handle, match);
}

ZEPO_EXPORT void quelt_destroy_match(uint64_t handle) noexcept { instance::destroy_match(handle); }

ZEPO_EXPORT char* quelt_get_player_view_json(uint64_t handle, uint8_t seat) noexcept {
  return ex::player_view<instance::get_player_view>(handle, seat);
}

ZEPO_EXPORT char* quelt_cut_deck_json(uint64_t handle, uint8_t seat, uint32_t cut_index) noexcept {
  return instance_result_json(instance::cut_deck(handle, seat, cut_index));
}

ZEPO_EXPORT char* quelt_declare_trump_json(uint64_t handle, uint8_t seat, const char* suit) noexcept {
  return ex::action_with<types::Suit, instance::declare_trump>(handle, seat, suit);
}

ZEPO_EXPORT char* quelt_defer_trump_json(uint64_t handle, uint8_t seat, uint8_t position) noexcept {
  return instance_result_json(instance::defer_trump(handle, seat, position));
}

ZEPO_EXPORT char* quelt_reveal_deferred_trump_json(uint64_t handle) noexcept {
  return instance_result_json(instance::reveal_deferred_trump(handle));
}

ZEPO_EXPORT char* quelt_play_card_json(uint64_t handle, uint8_t seat, const char* card) noexcept {
  return ex::action_with<types::Card, instance::play_card>(handle, seat, card);
}

ZEPO_EXPORT char* quelt_advance_round_json(uint64_t handle) noexcept {
  return instance_result_json(instance::advance_round(handle));
}

ZEPO_EXPORT char* quelt_take_default_action_json(uint64_t handle, uint8_t seat, const char* levels) noexcept {
  return ex::take_default_action<instance::Levels, instance::take_default_action>(handle, seat, levels);
}

ZEPO_EXPORT char* quelt_resolve_next_bot_step_json(uint64_t handle, const char* levels) noexcept {
  return ex::resolve_next_bot_step<instance::Levels, instance::resolve_next_bot_step>(handle, levels);
}
