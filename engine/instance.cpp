// Quelt's handle registry and its thirteen quelt_ exports.
#include "engine/instance.hpp"

#include <utility>

#include "engine/bots/level1.hpp"
#include "engine/bots/level2.hpp"
#include "engine/bots/level3.hpp"
#include "engine/bots/level4.hpp"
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
handles::Registry<MatchState>& registry() {
  static auto* const r = new handles::Registry<MatchState>();
  return *r;
}

// Runs one round operation on the stored match's round and stores its round
// when it is accepted; everything else of the match stays.
template <class Op>
InstanceResult round_action(uint64_t handle, Op&& op) {
  return registry().with_match(handle, [&](MatchState* m) {
    if (!m) return InstanceResult::unknown();
    return InstanceResult::accept_round(*m, op(*m));
  });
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

}  // namespace

Created create_match(const match_engine::Players& players) {
  Created c;
  c.value = match_engine::create_match(players);
  c.handle = registry().add(c.value.match);
  return c;
}

uint64_t hydrate_match(MatchState match) { return registry().add(std::move(match)); }

void set_match_state(uint64_t handle, MatchState match) { registry().replace(handle, std::move(match)); }

void destroy_match(uint64_t handle) { registry().remove(handle); }

std::optional<view::PlayerView> get_player_view(uint64_t handle, uint8_t seat) {
  return registry().with_match(handle, [&](const MatchState* m) -> std::optional<view::PlayerView> {
    if (!m) return std::nullopt;
    return view::get_player_view(*m, seat);
  });
}

InstanceResult cut_deck(uint64_t handle, uint8_t seat, uint32_t cut_index) {
  return round_action(handle, [&](const MatchState& m) { return round::cut_deck(m.round, seat, cut_index); });
}

InstanceResult declare_trump(uint64_t handle, uint8_t seat, Suit suit) {
  return round_action(handle, [&](const MatchState& m) { return round::declare_trump(m.round, seat, suit); });
}

InstanceResult defer_trump(uint64_t handle, uint8_t seat, uint8_t position) {
  return round_action(handle, [&](const MatchState& m) { return round::defer_trump(m.round, seat, position); });
}

InstanceResult reveal_deferred_trump(uint64_t handle) {
  return round_action(handle, [&](const MatchState& m) { return round::reveal_deferred_trump(m.round); });
}

InstanceResult play_card(uint64_t handle, uint8_t seat, const Card& card) {
  return round_action(handle, [&](const MatchState& m) { return round::play_card(m.round, seat, card); });
}

InstanceResult advance_round(uint64_t handle) {
  return registry().with_match(handle, [&](MatchState* m) {
    if (!m) return InstanceResult::unknown();
    return InstanceResult::accept_match(*m, match_engine::apply_round_result(*m));
  });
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
  return registry().with_match(handle, [&](MatchState* m) {
    if (!m) return InstanceResult::unknown();
    DefaultAction a = default_action_for_seat(*m, seat, levels);
    if (!a.has_action) return InstanceResult::done(*m, {});
    return InstanceResult::accept_round(*m, std::move(a.result));
  });
}

StepResult resolve_next_bot_step(uint64_t handle, const Levels& levels) {
  return registry().with_match(handle, [&](MatchState* found) {
    if (!found) return StepResult::unknown();
    MatchState& m = *found;
    if (m.status == types::MatchStatus::Complete) return StepResult::not_stepped(m);

    switch (m.round.phase) {
      case RoundPhase::AwaitingDeferredReveal:
        return StepResult::step_round(m, round::reveal_deferred_trump(m.round));
      case RoundPhase::Complete: return StepResult::step_match(m, match_engine::apply_round_result(m));
      default: break;
    }

    const auto seat = acting_seat(m.round);
    if (!seat || *seat > 3 || !m.players[*seat].is_bot) return StepResult::not_stepped(m);
    DefaultAction a = default_action_for_seat(m, *seat, levels);
    if (!a.has_action) return StepResult::not_stepped(m);
    return StepResult::step_round(m, std::move(a.result));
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
using QueltLevels = instance::Levels;
}  // namespace

ZEPO_EXPORT char* quelt_create_match_json(const char* players) noexcept {
  const auto seats = ffi::read_json_arg<match_engine::Players>(players);
  const instance::Created created = instance::create_match(seats);
  return handles::creation_result_json(created);
}

ZEPO_EXPORT uint64_t quelt_hydrate_match_json(const char* match) noexcept {
  auto state = ffi::read_json_arg<types::MatchState>(match);
  return instance::hydrate_match(std::move(state));
}

ZEPO_EXPORT void quelt_set_match_state_json(uint64_t handle, const char* match) noexcept {
  auto state = ffi::read_json_arg<types::MatchState>(match);
  instance::set_match_state(handle, std::move(state));
}

ZEPO_EXPORT void quelt_destroy_match(uint64_t handle) noexcept { instance::destroy_match(handle); }

ZEPO_EXPORT char* quelt_get_player_view_json(uint64_t handle, uint8_t seat) noexcept {
  const auto v = instance::get_player_view(handle, seat);
  if (!v) return handles::unknown_view_json();
  return ffi::json_to_c_string(*v);
}

ZEPO_EXPORT char* quelt_cut_deck_json(uint64_t handle, uint8_t seat, uint32_t cut_index) noexcept {
  return handles::instance_result_json(instance::cut_deck(handle, seat, cut_index));
}

ZEPO_EXPORT char* quelt_declare_trump_json(uint64_t handle, uint8_t seat, const char* suit) noexcept {
  const auto trump = ffi::read_json_arg<types::Suit>(suit);
  return handles::instance_result_json(instance::declare_trump(handle, seat, trump));
}

ZEPO_EXPORT char* quelt_defer_trump_json(uint64_t handle, uint8_t seat, uint8_t position) noexcept {
  return handles::instance_result_json(instance::defer_trump(handle, seat, position));
}

ZEPO_EXPORT char* quelt_reveal_deferred_trump_json(uint64_t handle) noexcept {
  return handles::instance_result_json(instance::reveal_deferred_trump(handle));
}

ZEPO_EXPORT char* quelt_play_card_json(uint64_t handle, uint8_t seat, const char* card) noexcept {
  const auto played = ffi::read_json_arg<types::Card>(card);
  return handles::instance_result_json(instance::play_card(handle, seat, played));
}

ZEPO_EXPORT char* quelt_advance_round_json(uint64_t handle) noexcept {
  return handles::instance_result_json(instance::advance_round(handle));
}

ZEPO_EXPORT char* quelt_take_default_action_json(uint64_t handle, uint8_t seat, const char* levels) noexcept {
  const auto lv = ffi::read_json_arg<QueltLevels>(levels);
  return handles::instance_result_json(instance::take_default_action(handle, seat, lv));
}

ZEPO_EXPORT char* quelt_resolve_next_bot_step_json(uint64_t handle, const char* levels) noexcept {
  const auto lv = ffi::read_json_arg<QueltLevels>(levels);
  return handles::step_result_json(instance::resolve_next_bot_step(handle, lv));
}
