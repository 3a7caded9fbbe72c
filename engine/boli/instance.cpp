// Boli's handle registry and its thirteen exports.
#include "engine/boli/instance.hpp"

#include <utility>

#include "engine/boli/bots/level1.hpp"
#include "engine/boli/bots/level2.hpp"
#include "engine/boli/bots/level3.hpp"
#include "engine/boli/json_codec.hpp"
#include "engine/boli/match_engine.hpp"
#include "engine/boli/round.hpp"
#include "engine/boli_ffi.hpp"
#include "engine/export.hpp"

namespace boli::instance {

namespace {

using types::RoundPhase;

// The process-wide registry, created on first use and never destroyed.
zepo::handles::Registry<MatchState>& registry() {
  static auto* const r = new zepo::handles::Registry<MatchState>();
  return *r;
}

// Runs one hand operation on the stored match's hand and stores its hand when
// it is accepted; everything else of the match stays.
template <class Op>
InstanceResult hand_action(uint64_t handle, Op&& op) {
  return registry().with_match(handle, [&](MatchState* m) {
    if (!m) return InstanceResult::unknown();
    return InstanceResult::accept_round(*m, op(*m));
  });
}

// Boli's level table for the card play.
Card bot_card(const view::MatchView& v, uint8_t level) {
  switch (level) {
    case 1: return bots::level1::choose_card_level1(v);
    case 2: return bots::level2::choose_card_level2(v);
    default: return bots::level3::choose_card_level3(v);
  }
}

// The seat that acts next in the hand, if any.
std::optional<uint8_t> acting_seat(const types::RoundState& r) {
  switch (r.phase) {
    case RoundPhase::AwaitingCut:
      if (r.bid_order.empty()) return std::nullopt;
      return r.bid_order.front();
    case RoundPhase::Bidding: return r.bid_turn_seat;
    case RoundPhase::Playing:
      if (r.pending_quelt_seat) return r.bidder_seat;
      return r.turn_seat;
    default: return std::nullopt;
  }
}

}  // namespace

Created create_match(const Players& players) {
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
  return hand_action(handle, [&](const MatchState& m) { return round::cut_deck(m.round, seat, cut_index); });
}

InstanceResult place_bid(uint64_t handle, uint8_t seat, uint32_t amount) {
  return hand_action(handle, [&](const MatchState& m) { return round::place_bid(m.round, seat, amount); });
}

InstanceResult pass_bid(uint64_t handle, uint8_t seat) {
  return hand_action(handle, [&](const MatchState& m) { return round::pass_bid(m.round, seat); });
}

InstanceResult declare_quelt(uint64_t handle, uint8_t seat, Suit suit) {
  return hand_action(handle, [&](const MatchState& m) { return round::declare_quelt(m.round, seat, suit); });
}

InstanceResult play_card(uint64_t handle, uint8_t seat, const Card& card) {
  return hand_action(handle, [&](const MatchState& m) { return round::play_card(m.round, seat, card); });
}

InstanceResult advance_hand(uint64_t handle) {
  return registry().with_match(handle, [&](MatchState* m) {
    if (!m) return InstanceResult::unknown();
    return InstanceResult::accept_match(*m, match_engine::apply_hand_result(*m));
  });
}

DefaultAction default_action_for_seat(const MatchState& match, uint8_t seat, const Levels& levels) {
  DefaultAction a;
  if (seat > 5) return a;
  const types::RoundState& r = match.round;
  const uint8_t level = levels[seat];
  switch (r.phase) {
    case RoundPhase::AwaitingCut:
      if (r.bid_order.empty() || seat != r.bid_order.front()) return a;
      a.has_action = true;
      a.result = round::cut_deck(r, seat, bots::level1::choose_cut(static_cast<uint32_t>(r.remaining_deck.size())));
      return a;
    case RoundPhase::Bidding: {
      if (seat != r.bid_turn_seat) return a;
      const view::MatchView v = view::get_match_view(match, seat);
      const std::optional<uint32_t> bid = level == 3 ? bots::level3::choose_bid(v) : bots::level1::choose_bid(v);
      a.has_action = true;
      a.result = bid ? round::place_bid(r, seat, *bid) : round::pass_bid(r, seat);
      return a;
    }
    case RoundPhase::Playing: {
      if (r.pending_quelt_seat) {
        // Only the bidder acts while the quelt is asked for.
        if (!r.bidder_seat || *r.bidder_seat != seat) return a;
        const Suit suit = level == 3 ? bots::level3::choose_quelt(view::get_match_view(match, seat))
                                     : bots::level1::choose_quelt(r.hands[seat]);
        a.has_action = true;
        a.result = round::declare_quelt(r, seat, suit);
        return a;
      }
      if (seat != r.turn_seat) return a;
      const view::MatchView v = view::get_match_view(match, seat);
      a.has_action = true;
      a.result = round::play_card(r, seat, bot_card(v, level));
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

    // A finished hand, or one nobody bid on, is scored.
    if (m.round.phase == RoundPhase::Complete || m.round.phase == RoundPhase::NoBid) {
      return StepResult::step_match(m, match_engine::apply_hand_result(m));
    }

    const auto seat = acting_seat(m.round);
    if (!seat || *seat > 5 || !m.players[*seat].is_bot) return StepResult::not_stepped(m);
    DefaultAction a = default_action_for_seat(m, *seat, levels);
    if (!a.has_action) return StepResult::not_stepped(m);
    return StepResult::step_round(m, std::move(a.result));
  });
}

}  // namespace boli::instance

// ---- exports ----
//
// Each decodes its JSON arguments first (malformed input stops the process
// before the registry is touched), runs its operation under the registry's
// lock, and writes the result after the lock is released.

namespace {
namespace inst = boli::instance;
using boli_ffi::read_json_arg;
using zepo::handles::creation_result_json;
using zepo::handles::instance_result_json;
using zepo::handles::step_result_json;
using zepo::handles::unknown_view_json;
}  // namespace

ZEPO_EXPORT char* boli_create_match_instance_json(const char* players) noexcept {
  const auto seats = read_json_arg<inst::Players>(players);
  return creation_result_json(inst::create_match(seats));
}

ZEPO_EXPORT uint64_t boli_hydrate_match_json(const char* match) noexcept {
  auto state = read_json_arg<boli::types::MatchState>(match);
  return inst::hydrate_match(std::move(state));
}

ZEPO_EXPORT void boli_set_match_state_json(uint64_t handle, const char* match) noexcept {
  auto state = read_json_arg<boli::types::MatchState>(match);
  inst::set_match_state(handle, std::move(state));
}

ZEPO_EXPORT void boli_destroy_match(uint64_t handle) noexcept { inst::destroy_match(handle); }

ZEPO_EXPORT char* boli_get_player_view_instance_json(uint64_t handle, uint8_t seat) noexcept {
  const auto v = inst::get_player_view(handle, seat);
  if (!v) return unknown_view_json();
  return boli_ffi::json_to_c_string(*v);
}

ZEPO_EXPORT char* boli_cut_deck_instance_json(uint64_t handle, uint8_t seat, uint32_t cut_index) noexcept {
  return instance_result_json(inst::cut_deck(handle, seat, cut_index));
}

ZEPO_EXPORT char* boli_place_bid_instance_json(uint64_t handle, uint8_t seat, uint32_t amount) noexcept {
  return instance_result_json(inst::place_bid(handle, seat, amount));
}

ZEPO_EXPORT char* boli_pass_bid_instance_json(uint64_t handle, uint8_t seat) noexcept {
  return instance_result_json(inst::pass_bid(handle, seat));
}

ZEPO_EXPORT char* boli_declare_quelt_instance_json(uint64_t handle, uint8_t seat, const char* suit) noexcept {
  const auto named = read_json_arg<boli::types::Suit>(suit);
  return instance_result_json(inst::declare_quelt(handle, seat, named));
}

ZEPO_EXPORT char* boli_play_card_instance_json(uint64_t handle, uint8_t seat, const char* card) noexcept {
  const auto played = read_json_arg<boli::types::Card>(card);
  return instance_result_json(inst::play_card(handle, seat, played));
}

ZEPO_EXPORT char* boli_advance_hand_json(uint64_t handle) noexcept {
  return instance_result_json(inst::advance_hand(handle));
}

ZEPO_EXPORT char* boli_take_default_action_json(uint64_t handle, uint8_t seat, const char* levels) noexcept {
  const auto lv = read_json_arg<inst::Levels>(levels);
  return instance_result_json(inst::take_default_action(handle, seat, lv));
}

ZEPO_EXPORT char* boli_resolve_next_bot_step_json(uint64_t handle, const char* levels) noexcept {
  const auto lv = read_json_arg<inst::Levels>(levels);
  return step_result_json(inst::resolve_next_bot_step(handle, lv));
}
